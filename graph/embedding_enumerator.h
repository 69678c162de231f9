#ifndef TAVREL_GRAPH_EMBEDDING_ENUMERATOR_H
#define TAVREL_GRAPH_EMBEDDING_ENUMERATOR_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj_array.h"
#include "foundation/pool.h"
#include "foundation/red_black.h"
#include "foundation/reusable_obj.h"
#include "graph/graph_fast_access.h"

namespace tavrel {

class Graph;
class CancellationHandler;

// Optional hook through which a caller declares supergraph vertices
// interchangeable: at each search level only one candidate per class is tried
// for a subgraph vertex.
class GraphVertexEquivalence
{
public:
    virtual void prepare() = 0;
    // Class number of a supergraph vertex, or -1 for none.
    virtual int getVertexClass(int vertex) = 0;
    virtual void fixVertex(int vertex) = 0;
    virtual void unfixVertex(int vertex) = 0;
    virtual bool useHeuristic() = 0;

    virtual ~GraphVertexEquivalence() {}
};

// Enumerates the embeddings of a subgraph in a supergraph: every subgraph
// vertex that is not excluded gets a distinct supergraph partner, and every
// subgraph edge between mapped vertices has a supergraph edge between their
// partners (extra supergraph edges are allowed). Everything that depends on
// what vertices and edges stand for comes in through the callbacks.
//
// Mapping arrays hold per vertex index: the partner (>= 0), -1 unmapped,
// -2 unmapped and next to the mapped part, -3 excluded.
class EmbeddingEnumerator
{
public:
    TAVREL_DECLARE_ERROR;
    TAVREL_DECLARE_EXCEPTION(TimeoutException);

    explicit EmbeddingEnumerator(Graph &supergraph);
    ~EmbeddingEnumerator();

    bool allow_many_to_one;

    // Returns 0 to stop the search at this embedding; when not set, the
    // search stops at the first embedding.
    int (*cb_embedding)(Graph &sub, Graph &super, int *core_sub, int *core_super, void *userdata);
    bool (*cb_match_vertex)(Graph &sub, Graph &super, const int *core_sub, int sub_vertex,
                            int super_vertex, void *userdata);
    bool (*cb_match_edge)(Graph &sub, Graph &super, int sub_edge, int super_edge, void *userdata);
    void (*cb_vertex_remove)(Graph &sub, int sub_vertex, void *userdata);
    void (*cb_edge_add)(Graph &sub, Graph &super, int sub_edge, int super_edge, void *userdata);
    void (*cb_vertex_add)(Graph &sub, Graph &super, int sub_vertex, int super_vertex, void *userdata);
    bool (*cb_allow_many_to_one)(Graph &sub, int sub_vertex, void *userdata);

    void *userdata;

    void setSubgraph(Graph &subgraph);

    // Forgets every pair (fixed or found) and every excluded vertex, as a new
    // enumerator on the same graphs would, keeping the subgraph's prepared
    // data; the subgraph must be unchanged since setSubgraph, the supergraph
    // may have changed.
    void restart();

    void ignoreSubgraphVertex(int vertex);
    void ignoreSupergraphVertex(int vertex);

    bool fix(int node1, int node2);
    bool unsafeFix(int node1, int node2);

    void setEquivalenceHandler(GraphVertexEquivalence *handler);

    // Call after vertices were added to the supergraph.
    void validate();

    void processStart();
    // True when an embedding stopped the search, false when it is exhausted.
    bool processNext();
    // True when the search ran to its end, false when an embedding stopped it.
    bool process();

    const int *getSubgraphMapping();
    const int *getSupergraphMapping();

    int countUnmappedSubgraphVertices();
    int countUnmappedSupergraphVertices();
    int countUnmappedSubgraphEdges();
    int countUnmappedSupergraphEdges();

private:
    struct _QuertMatchState
    {
        _QuertMatchState() {}
        _QuertMatchState(int n1, int parent, int count)
            : node1(n1), node1_parent(parent), frontier1_count(count)
        {
        }

        int node1;
        int node1_parent;
        int frontier1_count;
    };

    // One level of the depth-first search.
    class _Enumerator
    {
    public:
        enum
        {
            NEXT_PAIR_STOP = 0,
            NEXT_PAIR_EXHAUSTED = 1,
            NEXT_PAIR_CANDIDATE = 2
        };

        explicit _Enumerator(EmbeddingEnumerator &context);
        // A fresh level built on top of this one (the pair is set by addPair).
        void initFromBelow(const _Enumerator &below);

        void reset();
        void initForFirstSearch(int frontier1_size);

        bool fix(int node1, int node2, bool safe);
        int nextPair();
        void addPair(int node1, int node2);
        void restore();

        void clearSupergraphFrontier();

        int _current_node1;
        int _current_node2;

    private:
        friend class EmbeddingEnumerator;

        EmbeddingEnumerator &_context;
        bool _use_equivalence;
        RedBlackSet<int> _tried_classes;

        int _term2_saved;
        int _unterm2_saved;

        int _frontier1_size;
        int _frontier2_size;

        int _added_node1;
        int _added_node2;
        int _added_node1_prev;
        int _added_node2_prev;

        int _state_index;

        int _vertex_cursor;
        int _current_node2_parent;
        int _nei_cursor;

        bool _checkNode2(int node2, int for_node1);
        bool _checkPair(int node1, int node2);
        void _addPairNode2(int node1, int node2);

        _Enumerator(const _Enumerator &);
        _Enumerator &operator=(const _Enumerator &);
    };

    friend class _Enumerator;

    typedef RedBlackSet<int>::NodePool _SetPool;

    Graph *_g1;
    Graph &_g2;
    GraphVertexEquivalence *_equivalence_handler;

    TAVREL_POOL_MEMBER(Array<int>, _core_1);
    TAVREL_POOL_MEMBER(Array<int>, _core_2);
    TAVREL_POOL_MEMBER(Array<int>, _term2);
    TAVREL_POOL_MEMBER(Array<int>, _unterm2);
    TAVREL_POOL_MEMBER(_SetPool, _s_pool);
    TAVREL_POOL_MEMBER(GraphFastAccess, _g1_fast);
    TAVREL_POOL_MEMBER(GraphFastAccess, _g2_fast);
    TAVREL_POOL_MEMBER(Array<_QuertMatchState>, _query_match_state);
    // The last placement walk and the subgraph mapping (mapped entries as 0)
    // and frontier count it started from: a search restarted from the same
    // state (the next target of one query) takes it as it is.
    TAVREL_POOL_MEMBER(Array<_QuertMatchState>, _placement);
    TAVREL_POOL_MEMBER(Array<int>, _placement_core1);
    int _placement_frontier1_count;
    bool _placement_valid;

    int _frontier1_count;

    TAVREL_POOL_MEMBER(ObjArray<_Enumerator>, _enumerators);

    int _step_counter;
    CancellationHandler *_cancellation_handler;

    void _terminatePreviousMatch();
    // Fills _query_match_state from the current subgraph mapping.
    void _walkPlacement();
    void _fixNode1(int node1, int node2);
    void _pollCancellation();
    bool _isUnmapped(int value) const
    {
        return value == -1 || value == -2;
    }

    EmbeddingEnumerator(const EmbeddingEnumerator &);
    EmbeddingEnumerator &operator=(const EmbeddingEnumerator &);
};

} // namespace tavrel

#endif
