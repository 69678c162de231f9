#ifndef TAVREL_GRAPH_EMBEDDINGS_STORAGE_H
#define TAVREL_GRAPH_EMBEDDINGS_STORAGE_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/red_black.h"

namespace tavrel {

class Graph;

// Collects the embeddings reported by a graph search and tells for each whether
// it is new. Two embeddings are the same when they cover the same set of
// super-graph vertices (and, with unique_by_edges, the same set of edges),
// whatever the mapping between them.
class GraphEmbeddingsStorage
{
public:
    TAVREL_DECLARE_ERROR;

    GraphEmbeddingsStorage();

    bool unique_by_edges;
    bool check_uniqueness;
    bool save_edges;
    bool save_mapping;

    // core_sub: per vertex slot of sub, the super vertex it maps to or a
    // negative value. Returns false when an equal embedding is stored already.
    bool addEmbedding(const Graph &super, const Graph &sub, int *core_sub);

    int count() const;
    bool isEmpty() const;

    // Pointers stay valid until the next addEmbedding or clear. Lists are
    // sets: their order changes once the embedding took part in a comparison.
    const int *getVertices(int index, int &count) const;
    const int *getEdges(int index, int &count) const;
    const int *getMappingSub(int index, int &count) const;

    void clear();

private:
    struct EmbeddingData
    {
        bool sorted;
        int vertex_begin;
        int vertex_count;
        int edge_begin;
        int edge_count;
        int sub_mapping_begin;
        int sub_mapping_count;
        int next;
    };

    Array<int> _all_vertices;
    Array<int> _all_edges;
    Array<int> _all_mappings;
    Array<EmbeddingData> _embedding_data;
    RedBlackMap<unsigned int, int> _map_hash_to_id;

    static unsigned int _calcSetHash(const Array<int> &set, int offset, int size);
    void _prepareForCompare(int index);
    bool _compareEmbedding(int index1, int index2);
    void _dropLast(const EmbeddingData &data);

    GraphEmbeddingsStorage(const GraphEmbeddingsStorage &);
    GraphEmbeddingsStorage &operator=(const GraphEmbeddingsStorage &);
};

} // namespace tavrel

#endif
