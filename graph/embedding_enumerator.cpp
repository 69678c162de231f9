/*
 * Searches for embeddings by depth-first backtracking, kept as an explicit stack of levels instead
 * of recursive calls. processStart first walks the subgraph alone to settle the order in which its
 * vertices are placed; processNext then asks the top level for a partner, pushes a level for each
 * accepted pair and pops a level that has run out. The levels share the two mapping arrays and the
 * two logs of frontier changes, so a level has to be undone with restore() before the search goes
 * on below it. Expected order of calls: setSubgraph, then exclusions and fixed pairs, then
 * processStart, then processNext until it returns false.
 */
#include "graph/embedding_enumerator.h"

#include <algorithm>

#include "foundation/cancellation_handler.h"
#include "graph/graph.h"

namespace tavrel {

TAVREL_IMPLEMENT_ERROR(EmbeddingEnumerator, "embedding enumerator")
TAVREL_IMPLEMENT_NESTED_EXCEPTION(EmbeddingEnumerator, TimeoutException, "embedding enumerator timeout")

// ---------------------------------------------------------------------------
// EmbeddingEnumerator

EmbeddingEnumerator::EmbeddingEnumerator(Graph &supergraph)
    : allow_many_to_one(false),
      cb_embedding(nullptr),
      cb_match_vertex(nullptr),
      cb_match_edge(nullptr),
      cb_vertex_remove(nullptr),
      cb_edge_add(nullptr),
      cb_vertex_add(nullptr),
      cb_allow_many_to_one(nullptr),
      userdata(nullptr),
      _g1(nullptr),
      _g2(supergraph),
      _equivalence_handler(nullptr),
      TAVREL_POOL_MEMBER_INIT(_core_1),
      TAVREL_POOL_MEMBER_INIT(_core_2),
      TAVREL_POOL_MEMBER_INIT(_term2),
      TAVREL_POOL_MEMBER_INIT(_unterm2),
      TAVREL_POOL_MEMBER_INIT(_s_pool),
      TAVREL_POOL_MEMBER_INIT(_g1_fast),
      TAVREL_POOL_MEMBER_INIT(_g2_fast),
      TAVREL_POOL_MEMBER_INIT(_query_match_state),
      TAVREL_POOL_MEMBER_INIT(_placement),
      TAVREL_POOL_MEMBER_INIT(_placement_core1),
      _placement_frontier1_count(0),
      _placement_valid(false),
      _frontier1_count(0),
      TAVREL_POOL_MEMBER_INIT(_enumerators),
      _step_counter(0),
      _cancellation_handler(nullptr)
{
    // Stays empty until setSubgraph gives it the size of a subgraph, which is why methods that
    // index it test _g1 first.
    _core_1.clear();
    _core_2.clear_resize(_g2.vertexEnd());
    _core_2.fffill();
    _term2.clear();
    _unterm2.clear();
    _query_match_state.clear();
    _placement.clear();
    _placement_core1.clear();
    _g2_fast.setGraph(_g2);

    _cancellation_handler = getCancellationHandler();

    // Levels are always discarded before the stack goes back to its pool, so
    // no set lives on the node pool any more and it can be emptied.
    _enumerators.clear();
    _s_pool.clear();
    _enumerators.push(*this);
    // A newly built level has _current_node1 == -1, which nextPair takes as a complete embedding.
    // reset() turns that into the finished state until processStart names a first vertex.
    _enumerators[0].reset();
}

EmbeddingEnumerator::~EmbeddingEnumerator()
{
    // The levels' sets live on _s_pool and point back to this object.
    _enumerators.clear();
}

void EmbeddingEnumerator::setSubgraph(Graph &subgraph)
{
    // Only the address is kept, so the subgraph must outlive the searches made on it.
    _g1 = &subgraph;
    // processStart compares a stored walk by mapping and frontier count, not by graph. Two
    // different subgraphs of five unmapped vertices would look the same, so the walk has to be
    // dropped here.
    _placement_valid = false;
    _core_1.clear_resize(subgraph.vertexEnd());
    _core_1.fffill();
    _frontier1_count = 0;

    _terminatePreviousMatch();

    _g1_fast.setGraph(subgraph);
}

void EmbeddingEnumerator::restart()
{
    if (_g1 == nullptr)
        throw Error("subgraph not set");

    // The levels go without restore(), because the arrays they changed are refilled below;
    // cb_vertex_remove is therefore not called for their pairs. The stored placement walk stays
    // valid, as the subgraph is the same.
    while (_enumerators.size() > 1)
        _enumerators.pop();

    _core_1.clear_resize(_g1->vertexEnd());
    _core_1.fffill();
    _frontier1_count = 0;
    _core_2.clear_resize(_g2.vertexEnd());
    _core_2.fffill();
    _term2.clear();
    _unterm2.clear();
    _query_match_state.clear();
    // Must come after the two logs are emptied: reset() records their sizes as the point to which
    // the base level belongs.
    _enumerators[0].reset();
    _g2_fast.setGraph(_g2);
}

void EmbeddingEnumerator::_terminatePreviousMatch()
{
    // Supergraph vertices still held by a previous run or by fixed pairs of a
    // previous subgraph stay out of every later run.
    int *core2 = _core_2.data();
    int n = _core_2.size();
    for (int i = 0; i < n; i++)
    {
        // For example, entries 4, -2, -1, -3 become -3, -1, -1, -3: a partner is shut out, a
        // frontier mark is taken back, and the rest stay.
        if (core2[i] >= 0)
            core2[i] = -3;
        else if (core2[i] == -2)
            core2[i] = -1;
    }

    _term2.clear();
    _unterm2.clear();
    _enumerators[0].reset();
    _query_match_state.clear();
}

void EmbeddingEnumerator::ignoreSubgraphVertex(int vertex)
{
    if (_g1 == nullptr)
        throw Error("no subgraph");

    // A frontier mark made by a fixed pair is being overwritten: keep the
    // frontier count true, or the visiting order would stop early (leaving
    // vertices unmapped) and the frontier pruning would cut valid branches.
    if (_core_1[vertex] == -2)
        _frontier1_count--;
    // The walk passes over a vertex marked -3, and _checkPair skips subgraph edges leading to it,
    // so such edges need no counterpart in the supergraph.
    _core_1[vertex] = -3;
}

void EmbeddingEnumerator::ignoreSupergraphVertex(int vertex)
{
    // Same for a supergraph frontier mark of a fixed pair.
    if (_core_2[vertex] == -2)
        _enumerators[0]._frontier2_size--;
    // The count corrected above belongs to the base level, and higher levels carry their own
    // copies, so exclusions belong before the search starts.
    _core_2[vertex] = -3;
}

void EmbeddingEnumerator::setEquivalenceHandler(GraphVertexEquivalence *handler)
{
    // The handler is borrowed, not owned. Whether the base level uses it is decided in
    // processStart, and null switches the class test off there.
    _equivalence_handler = handler;
}

void EmbeddingEnumerator::validate()
{
    int old = _core_2.size();
    int n = _g2.vertexEnd();
    // Only growth is handled: existing entries keep their partners and marks, and the added
    // vertices start as unmapped.
    if (n > old)
    {
        _core_2.resize(n);
        for (int i = old; i < n; i++)
            _core_2[i] = -1;
    }
    _g2_fast.setGraph(_g2);
}

// Pins a pair on the base level, which the search does not undo. The result is false if either
// vertex is already mapped or excluded, or if a callback or a missing edge rejects the pair.
bool EmbeddingEnumerator::fix(int node1, int node2)
{
    if (_g1 == nullptr)
        throw Error("subgraph not set");
    return _enumerators[0].fix(node1, node2, true);
}

// Skips _checkPair, so neither the match callbacks nor cb_edge_add and cb_vertex_add are called
// for this pair; the caller vouches for it.
bool EmbeddingEnumerator::unsafeFix(int node1, int node2)
{
    if (_g1 == nullptr)
        throw Error("subgraph not set");
    return _enumerators[0].fix(node1, node2, false);
}

// Does the subgraph half of placing a pair, for fixed pairs as well as for the placement walk. It
// keeps _frontier1_count equal to the number of -2 entries: on a path 0-1-2, placing 1 gives 2,
// and then placing 0 gives 1.
void EmbeddingEnumerator::_fixNode1(int node1, int node2)
{
    int *core1 = _core_1.data();
    if (core1[node1] == -2)
        _frontier1_count--;
    core1[node1] = node2;

    int count;
    const int *nei = _g1_fast.getVertexNeiVertices(node1, count);
    for (int i = 0; i < count; i++)
    {
        // Neighbours that are mapped, excluded or already on the frontier are left alone, so none
        // is counted twice.
        if (core1[nei[i]] == -1)
        {
            core1[nei[i]] = -2;
            _frontier1_count++;
        }
    }
}

void EmbeddingEnumerator::processStart()
{
    if (_g1 == nullptr)
        throw Error("subgraph not set");

    _Enumerator &base = _enumerators[0];
    if (_equivalence_handler != nullptr)
    {
        // The handler gets to prepare itself before it is asked whether its classes should be
        // used.
        _equivalence_handler->prepare();
        base._use_equivalence = _equivalence_handler->useHeuristic();
    }
    else
        base._use_equivalence = false;

    while (_enumerators.size() > 1)
        _enumerators.pop();

    // The walk reads of a mapped vertex only that it is mapped, so a search
    // that pins its first vertex to another partner (a recursive fragment
    // checked at the next atom) walks the same way.
    int n1 = _core_1.size();
    const int *core1 = _core_1.data();
    bool same = _placement_valid && _placement_frontier1_count == _frontier1_count && _placement_core1.size() == n1;
    // Mapped entries are folded to 0 on both sides, so only which vertices are mapped matters: a
    // vertex pinned to 7 in one search and to 9 in the next still matches.
    for (int i = 0; same && i < n1; i++)
        same = _placement_core1[i] == (core1[i] >= 0 ? 0 : core1[i]);
    if (same)
        _query_match_state.copy(_placement);
    else
    {
        // Cleared before the walk so that an exception halfway through cannot leave an incomplete
        // placement marked as usable.
        _placement_valid = false;
        _walkPlacement();
        _placement.copy(_query_match_state);
        _placement_core1.clear_resize(n1);
        for (int i = 0; i < n1; i++)
            _placement_core1[i] = core1[i] >= 0 ? 0 : core1[i];
        _placement_frontier1_count = _frontier1_count;
        _placement_valid = true;
    }

    _Enumerator &base2 = _enumerators[0];
    // The base level takes the first recorded vertex. If nothing is left to place, that is the
    // closing -1 entry, and nextPair reports the fixed pairs as an embedding at once.
    base2.initForFirstSearch(_frontier1_count);

    // The fixed pairs may have left supergraph marks while no subgraph frontier
    // remains (a marked subgraph vertex was excluded afterwards). Clear them as
    // for a completed component, so the first component starts from all
    // unmapped supergraph vertices.
    if (base2._frontier1_size == 0 && base2._frontier2_size != 0)
        base2.clearSupergraphFrontier();
}

void EmbeddingEnumerator::_walkPlacement()
{
    // Walk the placement order on a copy of the mapping, then put it back:
    // the walk must leave no trace.
    TAVREL_POOL_LOCAL(Array<int>, core1_pre);
    core1_pre.copy(_core_1);
    _query_match_state.clear();

    int saved_frontier1_count = _frontier1_count;
    // Non-negative (counts as placed) but names no supergraph vertex.
    int placeholder = _g2.vertexEnd();

    // The walk takes the first frontier vertex of the placement list, else (no frontier left) its first
    // free vertex, as _getNextNode1 does; a heap of list positions holds the frontier (entries that
    // stopped being frontier are dropped when met) and free vertices are met by one pass, so a huge
    // subgraph costs n log n instead of n squared.
    int listed;
    const int *order = _g1_fast.prepareVertices(listed);
    TAVREL_POOL_LOCAL(Array<int>, list_pos);
    TAVREL_POOL_LOCAL(Array<int>, frontier);
    list_pos.clear_resize(_core_1.size() > 0 ? _core_1.size() : 1);
    // Vertices missing from the placement list keep position -1 and are not pushed on the heap.
    list_pos.fffill();
    frontier.clear();
    // The standard heap functions put the largest element first; the reversed comparison brings
    // the smallest list position to the front instead.
    auto later = [](int a, int b) { return a > b; };
    for (int i = 0; i < listed; i++)
    {
        list_pos[order[i]] = i;
        if (_core_1[order[i]] == -2)
            frontier.push(i);
    }
    std::make_heap(frontier.data(), frontier.data() + frontier.size(), later);
    int free_pos = 0;

    while (true)
    {
        int node1 = -1;
        while (frontier.size() > 0)
        {
            int top = order[frontier[0]];
            // The chosen entry stays on the heap. By the next round its vertex is placed, so this
            // test fails and the entry is dropped, as are duplicates pushed through several
            // neighbours.
            if (_core_1[top] == -2)
            {
                node1 = top;
                break;
            }
            std::pop_heap(frontier.data(), frontier.data() + frontier.size(), later);
            frontier.pop();
        }
        // A vertex off the frontier may be chosen only when no frontier is left, which means that
        // a new connected part of the subgraph begins.
        if (node1 == -1 && _frontier1_count == 0)
        {
            // The position need not go back: during the walk a vertex can leave the -1 state but
            // not return to it.
            while (free_pos < listed && _core_1[order[free_pos]] != -1)
                free_pos++;
            if (free_pos < listed)
                node1 = order[free_pos];
        }
        if (node1 == -1)
            break;

        // A placed neighbour, if there is one, lets nextPair try only the neighbours of that
        // vertex's partner. It stays -1 for the first vertex of a new component.
        int parent = -1;
        int count;
        const int *nei = _g1_fast.getVertexNeiVertices(node1, count);
        for (int i = 0; i < count; i++)
        {
            if (_core_1[nei[i]] >= 0)
            {
                parent = nei[i];
                break;
            }
        }
        // The count is taken before node1 is placed and so still includes it. For an unmapped path
        // 0-1-2 listed in that order the entries are (0, -1, 0), (1, 0, 1), (2, 1, 1) and the
        // closing (-1, -1, -1).
        _query_match_state.push(_QuertMatchState(node1, parent, _frontier1_count));
        _fixNode1(node1, placeholder);
        for (int i = 0; i < count; i++)
            if (_core_1[nei[i]] == -2 && list_pos[nei[i]] >= 0)
            {
                frontier.push(list_pos[nei[i]]);
                std::push_heap(frontier.data(), frontier.data() + frontier.size(), later);
            }
    }
    // The closing entry lets addPair read the state after the last vertex and tells nextPair that
    // everything is placed.
    _query_match_state.push(_QuertMatchState(-1, -1, -1));

    _core_1.copy(core1_pre);
    _frontier1_count = saved_frontier1_count;
}

void EmbeddingEnumerator::_pollCancellation()
{
    if (_cancellation_handler == nullptr)
        return;
    // The handler is asked at steps 0, 100, 200 and so on, to keep the check cheap. The counter
    // runs on from one search to the next.
    if (_step_counter % 100 == 0 && _cancellation_handler->isCancelled())
        throw TimeoutException("%s", _cancellation_handler->cancelledRequestMessage());
    _step_counter++;
}

bool EmbeddingEnumerator::processNext()
{
    // The top level is the one that reported the embedding, so its pair is undone and the level
    // below goes on from its cursor. With only the base level present there is no pair to undo,
    // and its finished state ends the search.
    if (_enumerators.size() > 1)
    {
        // Resume behind the embedding that stopped the previous call.
        _enumerators.top().restore();
        _enumerators.pop();
    }

    while (true)
    {
        int top_index = _enumerators.size() - 1;
        int outcome = _enumerators[top_index].nextPair();

        if (outcome == _Enumerator::NEXT_PAIR_STOP)
            return true;

        if (outcome == _Enumerator::NEXT_PAIR_EXHAUSTED)
        {
            // The base level is not restored, so fixed pairs remain in the mapping after the
            // search has run out.
            if (top_index == 0)
                return false;
            _enumerators.top().restore();
            _enumerators.pop();
        }
        else
        {
            // push() may move the stack; read the level below afterwards.
            _enumerators.push(*this);
            _Enumerator &below = _enumerators[top_index];
            _Enumerator &level = _enumerators[top_index + 1];
            // initFromBelow must come first: it notes the log sizes before addPair appends to
            // them, and it copies the state index that addPair checks and advances.
            level.initFromBelow(below);
            level.addPair(below._current_node1, below._current_node2);
        }

        _pollCancellation();
    }
}

bool EmbeddingEnumerator::process()
{
    processStart();
    // The two results have opposite senses: processNext returns true for a stop at an embedding,
    // process returns true for a search that ran to its end.
    return !processNext();
}

const int *EmbeddingEnumerator::getSubgraphMapping()
{
    // This is the live array, not a copy: resuming the search changes its contents, and
    // setSubgraph or restart may move it.
    return _core_1.data();
}

const int *EmbeddingEnumerator::getSupergraphMapping()
{
    return _core_2.data();
}

int EmbeddingEnumerator::countUnmappedSubgraphVertices()
{
    if (_g1 == nullptr)
        throw Error("subgraph not set");

    int res = 0;
    for (int v = _g1->vertexBegin(); v != _g1->vertexEnd(); v = _g1->vertexNext(v))
        if (_isUnmapped(_core_1[v]))
            res++;
    return res;
}

int EmbeddingEnumerator::countUnmappedSupergraphVertices()
{
    int res = 0;
    for (int v = _g2.vertexBegin(); v != _g2.vertexEnd(); v = _g2.vertexNext(v))
        if (_isUnmapped(_core_2[v]))
            res++;
    return res;
}

int EmbeddingEnumerator::countUnmappedSubgraphEdges()
{
    if (_g1 == nullptr)
        throw Error("subgraph not set");

    int res = 0;
    for (int e = _g1->edgeBegin(); e != _g1->edgeEnd(); e = _g1->edgeNext(e))
    {
        const Edge &edge = _g1->getEdge(e);
        // Both ends must be unmapped. With vertex 0 of a path 0-1-2 mapped, edge 0-1 is left out
        // and edge 1-2 is counted, which gives 1.
        if (_isUnmapped(_core_1[edge.begin]) && _isUnmapped(_core_1[edge.end]))
            res++;
    }
    return res;
}

int EmbeddingEnumerator::countUnmappedSupergraphEdges()
{
    int res = 0;
    for (int e = _g2.edgeBegin(); e != _g2.edgeEnd(); e = _g2.edgeNext(e))
    {
        const Edge &edge = _g2.getEdge(e);
        if (_isUnmapped(_core_2[edge.begin]) && _isUnmapped(_core_2[edge.end]))
            res++;
    }
    return res;
}

// ---------------------------------------------------------------------------
// _Enumerator

EmbeddingEnumerator::_Enumerator::_Enumerator(EmbeddingEnumerator &context)
    : _current_node1(-1),
      _current_node2(-1),
      _context(context),
      _use_equivalence(false),
      _tried_classes(context._s_pool),
      _term2_saved(0),
      _unterm2_saved(0),
      _frontier1_size(0),
      _frontier2_size(0),
      _added_node1(-1),
      _added_node2(-1),
      _added_node1_prev(-1),
      _added_node2_prev(-1),
      _state_index(0),
      _vertex_cursor(-1),
      _current_node2_parent(-1),
      _nei_cursor(-1)
{
    _term2_saved = context._term2.size();
    _unterm2_saved = context._unterm2.size();
}

void EmbeddingEnumerator::_Enumerator::initFromBelow(const _Enumerator &below)
{
    _current_node1 = below._current_node1;
    _current_node2 = -1;
    // The handler is asked again for each new level. Once a level has the heuristic off, the
    // levels built on top of it have it off too.
    _use_equivalence = below._use_equivalence && _context._equivalence_handler != nullptr &&
                       _context._equivalence_handler->useHeuristic();
    // Entries logged from here on belong to this level; restore() undoes them and cuts the logs
    // back to these sizes.
    _term2_saved = _context._term2.size();
    _unterm2_saved = _context._unterm2.size();
    _frontier1_size = below._frontier1_size;
    _frontier2_size = below._frontier2_size;
    _added_node1 = below._added_node1;
    _added_node2 = below._added_node2;
    _added_node1_prev = below._added_node1_prev;
    _added_node2_prev = below._added_node2_prev;
    _state_index = below._state_index;
    _vertex_cursor = -1;
    _current_node2_parent = -1;
    _nei_cursor = -1;
}

void EmbeddingEnumerator::_Enumerator::reset()
{
    _tried_classes.clear();
    // -2 marks a finished level, for which nextPair gives NEXT_PAIR_EXHAUSTED; -1 would mean a
    // complete embedding.
    _current_node1 = -2;
    _current_node2 = -1;
    _frontier1_size = 0;
    _frontier2_size = 0;
    _added_node1 = -1;
    _added_node2 = -1;
    _added_node1_prev = -1;
    _added_node2_prev = -1;
    _state_index = 0;
    _vertex_cursor = -1;
    _current_node2_parent = -1;
    _nei_cursor = -1;
    _term2_saved = _context._term2.size();
    _unterm2_saved = _context._unterm2.size();
}

// Leaves _frontier2_size and the supergraph marks as the fixed pairs made them, since the first
// candidates are drawn from them.
void EmbeddingEnumerator::_Enumerator::initForFirstSearch(int frontier1_size)
{
    _frontier1_size = frontier1_size;
    _state_index = 0;
    _current_node1 = _context._query_match_state[0].node1;
}

bool EmbeddingEnumerator::_Enumerator::fix(int node1, int node2, bool safe)
{
    EmbeddingEnumerator &ctx = _context;
    if (!ctx._isUnmapped(ctx._core_1[node1]) || !ctx._isUnmapped(ctx._core_2[node2]))
        return false;

    if (safe && !_checkPair(node1, node2))
        return false;

    // The subgraph side goes first because _addPairNode2 decides by the remaining subgraph
    // frontier whether to extend the supergraph frontier or clear it.
    ctx._fixNode1(node1, node2);
    _frontier1_size = ctx._frontier1_count;
    _addPairNode2(node1, node2);
    return true;
}

bool EmbeddingEnumerator::_Enumerator::_checkNode2(int node2, int for_node1)
{
    EmbeddingEnumerator &ctx = _context;
    int c = ctx._core_2.data()[node2];

    if (c == -2)
        return true;
    // An unmarked vertex is acceptable only at the start of a component; otherwise the partner
    // must touch the mapped part.
    if (c == -1 && _frontier2_size == 0)
        return true;
    if (!ctx.allow_many_to_one)
        return false;
    if (c == -3)
        return false;
    if (ctx.cb_allow_many_to_one == nullptr)
        return true;
    if (!ctx.cb_allow_many_to_one(*ctx._g1, for_node1, ctx.userdata))
        return false;
    // Here c is the subgraph vertex that already holds node2, so both sharers must be allowed to
    // share.
    if (c >= 0 && !ctx.cb_allow_many_to_one(*ctx._g1, c, ctx.userdata))
        return false;
    return true;
}

bool EmbeddingEnumerator::_Enumerator::_checkPair(int node1, int node2)
{
    EmbeddingEnumerator &ctx = _context;
    Graph &g1 = *ctx._g1;
    Graph &g2 = ctx._g2;

    // The callback sees the mapping before this pair is entered, so node1 does not yet have node2
    // as its partner unless unusual state was left by the caller.
    if (ctx.cb_match_vertex != nullptr &&
        !ctx.cb_match_vertex(g1, g2, ctx._core_1.data(), node1, node2, ctx.userdata))
        return false;

    // Only _g2_fast grows during the loop, so the two block pointers of the
    // subgraph cache stay valid.
    int count;
    const int *edges = ctx._g1_fast.getVertexNeiEdges(node1, count);
    const int *nei = ctx._g1_fast.getVertexNeiVertices(node1, count);
    const int *core1 = ctx._core_1.data();

    bool edge_accepted = false;
    bool ok = true;

    for (int i = 0; i < count; i++)
    {
        // An edge to an unplaced neighbour is left for the moment when that neighbour is placed,
        // so a subgraph edge is tested once its second end gets a partner.
        int m = core1[nei[i]];
        if (m < 0)
            continue;

        int e2 = ctx._g2_fast.findEdgeIndex(node2, m);
        if (e2 == -1)
        {
            ok = false;
            break;
        }
        if (ctx.cb_match_edge != nullptr && !ctx.cb_match_edge(g1, g2, edges[i], e2, ctx.userdata))
        {
            ok = false;
            break;
        }
        if (ctx.cb_edge_add != nullptr)
            ctx.cb_edge_add(g1, g2, edges[i], e2, ctx.userdata);
        edge_accepted = true;
    }

    // The class is looked up only after the other tests, so that a rejected candidate does not use
    // up its class for this level.
    if (ok && _use_equivalence)
    {
        int cls = ctx._equivalence_handler->getVertexClass(node2);
        if (cls != -1)
        {
            // Class 3 and vertex 2 give 3 + 65536 * 2 = 131075. Keys are distinct while both
            // numbers are below 65536, and the unsigned arithmetic wraps instead of overflowing.
            int key = (int)((unsigned int)cls + 65536u * (unsigned int)node1);
            if (_tried_classes.find(key) != -1)
                ok = false;
            else
                _tried_classes.insert(key);
        }
    }

    if (!ok)
    {
        // Users release per-edge state of the candidate here.
        if (edge_accepted && ctx.cb_vertex_remove != nullptr)
            ctx.cb_vertex_remove(g1, node1, ctx.userdata);
        return false;
    }

    if (ctx.cb_vertex_add != nullptr)
        ctx.cb_vertex_add(g1, g2, node1, node2, ctx.userdata);
    return true;
}

int EmbeddingEnumerator::_Enumerator::nextPair()
{
    EmbeddingEnumerator &ctx = _context;

    if (_current_node1 == -1)
    {
        // Set before the callback so that the level is finished whatever the callback answers, and
        // the same embedding is not reported again on resuming.
        _current_node1 = -2;
        if (ctx.cb_embedding == nullptr)
            return NEXT_PAIR_STOP;
        if (ctx.cb_embedding(*ctx._g1, ctx._g2, ctx._core_1.data(), ctx._core_2.data(), ctx.userdata) == 0)
            return NEXT_PAIR_STOP;
        return NEXT_PAIR_EXHAUSTED;
    }

    if (_current_node1 == -2)
        return NEXT_PAIR_EXHAUSTED;

    // Fewer free supergraph vertices next to the mapped part than subgraph
    // vertices: no embedding can extend this level.
    if (_frontier1_size > _frontier2_size && !ctx.allow_many_to_one)
        return NEXT_PAIR_EXHAUSTED;

    if (_frontier2_size != 0)
    {
        // Looked up once per level: the parent was placed further down the stack, so its partner
        // does not change while this level exists.
        if (_current_node2_parent == -1)
        {
            int parent = ctx._query_match_state[_state_index].node1_parent;
            if (parent == -1)
                throw Error("internal error: node1_parent == -1");
            _current_node2_parent = ctx._core_1[parent];
            if (_current_node2_parent < 0)
                throw Error("_current_node2_parent < 0");
        }

        // Tests may build other blocks and move the cache storage, so the
        // block is read through its offset.
        int count;
        int offset = ctx._g2_fast.prepareVertexNeiVertices(_current_node2_parent, count);
        // The cursor starts at -1 and is advanced before use, so a later call continues behind the
        // last candidate: after one at index 2 it goes on with index 3.
        for (_nei_cursor++; _nei_cursor < count; _nei_cursor++)
        {
            int node2 = ctx._g2_fast.getVertexNeiVertiex(offset, _nei_cursor);
            _current_node2 = node2;
            if (_checkNode2(node2, _current_node1) && _checkPair(_current_node1, node2))
                return NEXT_PAIR_CANDIDATE;
        }
        _nei_cursor = count;
        return NEXT_PAIR_EXHAUSTED;
    }

    // Without a supergraph frontier a new component begins, and the whole vertex list supplies the
    // candidates.
    int count;
    const int *vertices = ctx._g2_fast.prepareVertices(count);
    for (_vertex_cursor++; _vertex_cursor < count; _vertex_cursor++)
    {
        int node2 = vertices[_vertex_cursor];
        _current_node2 = node2;
        if (_checkNode2(node2, _current_node1) && _checkPair(_current_node1, node2))
            return NEXT_PAIR_CANDIDATE;
    }
    _vertex_cursor = count;
    return NEXT_PAIR_EXHAUSTED;
}

void EmbeddingEnumerator::_Enumerator::addPair(int node1, int node2)
{
    EmbeddingEnumerator &ctx = _context;

    // The partner was tested for the vertex of the current state; placing another vertex would put
    // the recorded parents and frontier counts out of step.
    if (ctx._query_match_state[_state_index].node1 != node1)
        throw Error("internal error: query atom %d is unexpected in addPair", node1);

    _state_index++;
    const _QuertMatchState &next = ctx._query_match_state[_state_index];
    _current_node1 = next.node1;
    // The count comes from the walk, as the search does not mark subgraph neighbours itself. It
    // must be set before _addPairNode2, which branches on it.
    _frontier1_size = next.frontier1_count;

    _addPairNode2(node1, node2);
}

void EmbeddingEnumerator::_Enumerator::_addPairNode2(int node1, int node2)
{
    EmbeddingEnumerator &ctx = _context;
    int *core1 = ctx._core_1.data();
    int *core2 = ctx._core_2.data();

    if (core2[node2] == -2)
        _frontier2_size--;

    _added_node1 = node1;
    _added_node2 = node2;
    // The old values are saved before they are overwritten, so restore() can bring back a frontier
    // mark or, with many-to-one, the earlier holder of node2.
    _added_node1_prev = core1[node1];
    _added_node2_prev = core2[node2];
    core1[node1] = node2;
    core2[node2] = node1;

    if (_frontier1_size > 0)
    {
        int count;
        const int *nei = ctx._g2_fast.getVertexNeiVertices(node2, count);
        for (int i = 0; i < count; i++)
        {
            int w = nei[i];
            if (core2[w] == -1)
            {
                core2[w] = -2;
                _frontier2_size++;
                // Logged so that restore() can return the vertex to -1.
                ctx._term2.push(w);
            }
        }
    }
    else
        clearSupergraphFrontier();

    if (_use_equivalence)
        ctx._equivalence_handler->fixVertex(node2);
}

void EmbeddingEnumerator::_Enumerator::clearSupergraphFrontier()
{
    // The current subgraph component is complete: the next one starts with
    // every unmapped supergraph vertex as a candidate.
    EmbeddingEnumerator &ctx = _context;
    int *core2 = ctx._core_2.data();
    int n = ctx._term2.size();
    for (int i = 0; i < n; i++)
    {
        int w = ctx._term2.data()[i];
        // The log covers lower levels too, so an entry may have been mapped, excluded or cleared
        // since it was written; only current frontier marks are changed.
        if (core2[w] == -2)
        {
            core2[w] = -1;
            ctx._unterm2.push(w);
        }
    }
    _frontier2_size = 0;
}

// Must run on the top level, newest first, because it cuts the shared logs back. The frontier
// counts need no repair: the level below has kept its own.
void EmbeddingEnumerator::_Enumerator::restore()
{
    EmbeddingEnumerator &ctx = _context;
    int *core2 = ctx._core_2.data();

    const int *term2 = ctx._term2.data();
    // With a saved size of 3 and five entries in the log, entries 3 and 4 are set back to -1 and
    // the first three stay for the lower levels.
    for (int i = _term2_saved; i < ctx._term2.size(); i++)
        core2[term2[i]] = -1;
    ctx._term2.resize(_term2_saved);

    const int *unterm2 = ctx._unterm2.data();
    for (int i = _unterm2_saved; i < ctx._unterm2.size(); i++)
        core2[unterm2[i]] = -2;
    ctx._unterm2.resize(_unterm2_saved);

    if (_added_node1 >= 0)
    {
        ctx._core_1[_added_node1] = _added_node1_prev;
        core2[_added_node2] = _added_node2_prev;
        // Called after the pair has left both arrays, and balances the cb_vertex_add sent when
        // _checkPair accepted it.
        if (ctx.cb_vertex_remove != nullptr)
            ctx.cb_vertex_remove(*ctx._g1, _added_node1, ctx.userdata);
        if (_use_equivalence)
            ctx._equivalence_handler->unfixVertex(_added_node2);
    }
}

} // namespace tavrel
