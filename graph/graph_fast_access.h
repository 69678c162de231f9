#ifndef TAVREL_GRAPH_GRAPH_FAST_ACCESS_H
#define TAVREL_GRAPH_GRAPH_FAST_ACCESS_H

#include "foundation/array.h"

namespace tavrel {

class Graph;

// Read cache over one graph: its vertex list and, per vertex, contiguous
// blocks of neighbour vertices and incident edges. Blocks are built lazily on
// first request, so a search that touches a small part of a large graph only
// pays for that part. The cache does not watch the graph: call setGraph again
// after the graph changes.
class GraphFastAccess
{
public:
    GraphFastAccess();

    void setGraph(Graph &graph);

    // The used vertex indices in increasing order (built on first use).
    const int *prepareVertices(int &count);
    int vertexCount() const;
    int getVertex(int i) const;

    void prepareVertexNeiVerticesAndEdges(int vertex);

    // Pointers into the blocks stay valid only until blocks of another vertex
    // are built; offsets stay valid until the next setGraph.
    // The enumerator calls these in its innermost loops, so the paths for
    // already built blocks are inline.
    const int *getVertexNeiEdges(int vertex, int &count)
    {
        const _VertexBlock &block = _vertex_blocks[vertex];
        if (block.nei_edges_start == -1)
            prepareVertexNeiVerticesAndEdges(vertex);
        count = block.nei_edges_count;
        return _nei_edges.data() + block.nei_edges_start;
    }

    int prepareVertexNeiVertices(int vertex, int &count)
    {
        getVertexNeiEdges(vertex, count);
        return _vertex_blocks.data()[vertex].nei_vertices_start;
    }

    const int *getVertexNeiVertices(int vertex, int &count)
    {
        int offset = prepareVertexNeiVertices(vertex, count);
        return _nei_vertices.data() + offset;
    }

    int getVertexNeiVertiex(int offset, int j) const
    {
        return _nei_vertices.data()[offset + j];
    }

    int findEdgeIndex(int vertex, int other)
    {
        int count;
        const int *edges = getVertexNeiEdges(vertex, count);
        const int *vertices = _nei_vertices.data() + _vertex_blocks.data()[vertex].nei_vertices_start;
        for (int i = 0; i < count; i++)
            if (vertices[i] == other)
                return edges[i];
        return -1;
    }

private:
    struct _VertexBlock
    {
        int nei_vertices_start;
        int nei_vertices_count;
        int nei_edges_start;
        int nei_edges_count;
    };

    Graph *_graph;
    Array<int> _vertices;
    Array<_VertexBlock> _vertex_blocks;
    Array<int> _nei_vertices;
    Array<int> _nei_edges;

    GraphFastAccess(const GraphFastAccess &);
    GraphFastAccess &operator=(const GraphFastAccess &);
};

} // namespace tavrel

#endif
