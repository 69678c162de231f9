/*
 * Stores embeddings of one graph in another and rejects repeats. Each record holds begin and count
 * slices into three shared arrays, so the newest record lies at their tails and can be cut off
 * again. addEmbedding appends the data first, then hashes it and walks the chain of records with
 * the same key, linked through next, while the map keeps the head of each chain. unique_by_edges
 * must not change while records are stored, as it decides what goes into the key.
 */
#include "graph/embeddings_storage.h"

#include "graph/graph.h"

namespace tavrel {

TAVREL_IMPLEMENT_ERROR(GraphEmbeddingsStorage, "embeddings storage")

namespace {

// The stored vertex and edge indices are non-negative, so the difference cannot overflow.
int _intCmp(int a, int b, void *)
{
    return a - b;
}

} // namespace

GraphEmbeddingsStorage::GraphEmbeddingsStorage()
    : unique_by_edges(false), check_uniqueness(true), save_edges(false), save_mapping(false)
{
}

// A list may be sorted after its key was taken and the key still fits. Different sets can share a
// key, so _compareEmbedding has the last word.
unsigned int GraphEmbeddingsStorage::_calcSetHash(const Array<int> &set, int offset, int size)
{
    // XOR does not depend on order, so the lists are hashed as stored.
    unsigned int hash = 0;
    const int *data = set.data() + offset;
    for (int i = 0; i < size; i++)
        hash ^= (unsigned int)data[i] * 134775813u + 1u;
    return hash;
}

// Works for the last record alone: cutting the arrays back to its begin offsets would destroy the
// data of a later one. data may be the popped element itself, so pop comes last.
void GraphEmbeddingsStorage::_dropLast(const EmbeddingData &data)
{
    _all_vertices.resize(data.vertex_begin);
    _all_edges.resize(data.edge_begin);
    _all_mappings.resize(data.sub_mapping_begin);
    _embedding_data.pop();
}

bool GraphEmbeddingsStorage::addEmbedding(const Graph &super, const Graph &sub, int *core_sub)
{
    int added_index = _embedding_data.size();
    EmbeddingData data;
    data.sorted = false;
    data.vertex_begin = _all_vertices.size();
    data.edge_begin = _all_edges.size();
    data.sub_mapping_begin = _all_mappings.size();
    data.vertex_count = 0;
    data.edge_count = 0;
    data.sub_mapping_count = 0;
    data.next = -1;
    _embedding_data.push(data);

    int sub_end = sub.vertexEnd();

    if (save_mapping)
    {
        // The whole mapping is kept, negative entries included, so that entry i still belongs to
        // vertex slot i of sub.
        int old = _all_mappings.size();
        _all_mappings.resize(old + sub_end);
        for (int i = 0; i < sub_end; i++)
            _all_mappings[old + i] = core_sub[i];
    }

    for (int v = sub.vertexBegin(); v != sub.vertexEnd(); v = sub.vertexNext(v))
        if (core_sub[v] >= 0)
            _all_vertices.push(core_sub[v]);

    if (unique_by_edges || save_edges)
    {
        for (int e = sub.edgeBegin(); e != sub.edgeEnd(); e = sub.edgeNext(e))
        {
            const Edge &edge = sub.getEdge(e);
            if (core_sub[edge.begin] < 0 || core_sub[edge.end] < 0)
                continue;

            // Both ends are mapped here, so -1 means that super lacks the edge; the half-built
            // record is taken back before the throw.
            int super_edge = Graph::findMappedEdge(sub, super, e, core_sub);
            if (super_edge == -1)
            {
                _dropLast(data);
                throw Error("Edge should be mapped");
            }
            _all_edges.push(super_edge);
        }
    }

    EmbeddingData &rec = _embedding_data[added_index];
    rec.vertex_count = _all_vertices.size() - rec.vertex_begin;
    rec.edge_count = _all_edges.size() - rec.edge_begin;
    rec.sub_mapping_count = _all_mappings.size() - rec.sub_mapping_begin;
    rec.sorted = false;

    unsigned int key = _calcSetHash(_all_vertices, rec.vertex_begin, rec.vertex_count);
    if (unique_by_edges)
        key ^= _calcSetHash(_all_edges, rec.edge_begin, rec.edge_count);

    int *first = _map_hash_to_id.at2(key);
    if (first == nullptr)
    {
        rec.next = -1;
        _map_hash_to_id.insert(key, added_index);
        return true;
    }

    int cur = *first;
    while (true)
    {
        // With check_uniqueness off the walk still runs to the end of the chain, where the new
        // record is linked.
        if (check_uniqueness && _compareEmbedding(cur, added_index))
        {
            // The new record is not linked yet, so no next points to it when it goes.
            _dropLast(_embedding_data[added_index]);
            return false;
        }
        int next = _embedding_data[cur].next;
        if (next == -1)
            break;
        cur = next;
    }

    _embedding_data[cur].next = added_index;
    _embedding_data[added_index].next = -1;
    return true;
}

void GraphEmbeddingsStorage::_prepareForCompare(int index)
{
    EmbeddingData &data = _embedding_data[index];
    if (data.sorted)
        return;
    // qsort takes an inclusive last index: begin 4 and count 3 sort slots 4 to 6. An empty list
    // has no last index, hence the count checks.
    if (data.edge_count > 0)
        _all_edges.qsort(data.edge_begin, data.edge_begin + data.edge_count - 1, _intCmp, nullptr);
    if (data.vertex_count > 0)
        _all_vertices.qsort(data.vertex_begin, data.vertex_begin + data.vertex_count - 1, _intCmp,
                            nullptr);
    data.sorted = true;
}

// Sorting both lists first turns set equality into an element-by-element check. It may reorder the
// slices of a record stored long ago.
bool GraphEmbeddingsStorage::_compareEmbedding(int index1, int index2)
{
    _prepareForCompare(index1);
    _prepareForCompare(index2);

    const EmbeddingData &d1 = _embedding_data[index1];
    const EmbeddingData &d2 = _embedding_data[index2];

    if (d1.vertex_count != d2.vertex_count)
        return false;
    const int *v1 = _all_vertices.data() + d1.vertex_begin;
    const int *v2 = _all_vertices.data() + d2.vertex_begin;
    for (int i = 0; i < d1.vertex_count; i++)
        if (v1[i] != v2[i])
            return false;

    if (unique_by_edges)
    {
        if (d1.edge_count != d2.edge_count)
            return false;
        const int *e1 = _all_edges.data() + d1.edge_begin;
        const int *e2 = _all_edges.data() + d2.edge_begin;
        for (int i = 0; i < d1.edge_count; i++)
            if (e1[i] != e2[i])
                return false;
    }
    return true;
}

int GraphEmbeddingsStorage::count() const
{
    return _embedding_data.size();
}

bool GraphEmbeddingsStorage::isEmpty() const
{
    // An embedding that maps no vertex still is an embedding.
    return _embedding_data.size() == 0;
}

const int *GraphEmbeddingsStorage::getVertices(int index, int &count) const
{
    const EmbeddingData &data = _embedding_data[index];
    count = data.vertex_count;
    return _all_vertices.data() + data.vertex_begin;
}

// Gives count 0 for a record added while both unique_by_edges and save_edges were off.
const int *GraphEmbeddingsStorage::getEdges(int index, int &count) const
{
    const EmbeddingData &data = _embedding_data[index];
    count = data.edge_count;
    return _all_edges.data() + data.edge_begin;
}

const int *GraphEmbeddingsStorage::getMappingSub(int index, int &count) const
{
    const EmbeddingData &data = _embedding_data[index];
    count = data.sub_mapping_count;
    return _all_mappings.data() + data.sub_mapping_begin;
}

// The hash map holds indices into _embedding_data, so the two must be emptied together. The option
// flags keep their values.
void GraphEmbeddingsStorage::clear()
{
    _all_vertices.clear();
    _all_edges.clear();
    _all_mappings.clear();
    _embedding_data.clear();
    _map_hash_to_id.clear();
}

} // namespace tavrel
