/*
 * Caches a graph's adjacency as flat arrays so that searches avoid walking neighbour lists again.
 * setGraph binds the graph and marks every record unbuilt with -1, so it must come before the
 * other calls. A vertex's block is then appended to the two shared data arrays on first request
 * and found again through its start offsets.
 */
#include "graph/graph_fast_access.h"

#include "graph/graph.h"

namespace tavrel {

GraphFastAccess::GraphFastAccess() : _graph(nullptr)
{
}

void GraphFastAccess::setGraph(Graph &graph)
{
    _graph = &graph;
    _vertices.clear();

    // Every field of every record becomes -1 (all bytes 0xFF).
    _vertex_blocks.resize(graph.vertexEnd());
    _vertex_blocks.fffill();
    _nei_vertices.clear();
    _nei_edges.clear();
}

const int *GraphFastAccess::prepareVertices(int &count)
{
    // An empty list doubles as the mark for not yet built, so vertexCount and getVertex need this
    // call first.
    if (_vertices.size() == 0)
    {
        for (int v = _graph->vertexBegin(); v != _graph->vertexEnd(); v = _graph->vertexNext(v))
            _vertices.push(v);
    }
    count = _vertices.size();
    return _vertices.data();
}

int GraphFastAccess::vertexCount() const
{
    return _vertices.size();
}

int GraphFastAccess::getVertex(int i) const
{
    return _vertices.data()[i];
}

// Both arrays are filled in lockstep, so equal positions describe one neighbour entry;
// findEdgeIndex relies on that.
void GraphFastAccess::prepareVertexNeiVerticesAndEdges(int vertex)
{
    _VertexBlock &block = _vertex_blocks[vertex];
    if (block.nei_vertices_start != -1 && block.nei_edges_start != -1)
        return;

    // Only the two data arrays grow here, so the record reference stays good.
    int start_v = _nei_vertices.size();
    int start_e = _nei_edges.size();
    block.nei_vertices_start = start_v;
    block.nei_edges_start = start_e;

    const Vertex &vert = _graph->getVertex(vertex);
    for (int j = vert.neiBegin(); j != vert.neiEnd(); j = vert.neiNext(j))
    {
        _nei_vertices.push(vert.neiVertex(j));
        _nei_edges.push(vert.neiEdge(j));
    }

    block.nei_vertices_count = _nei_vertices.size() - start_v;
    block.nei_edges_count = _nei_edges.size() - start_e;
}

} // namespace tavrel
