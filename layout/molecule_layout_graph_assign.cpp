/*
 * Computes the 2D layout of a molecule graph by splitting it into biconnected blocks, drawing each
 * in its own frame and joining them. _assignAbsoluteCoordinates sets the order: build the blocks,
 * decide which keep their input coordinates, draw them, place a starting piece, then grow outward
 * from drawn vertices. Progress is carried by the type of vertices and edges, where
 * LAYOUT_NOT_DRAWN means still to be placed. Blocks refer back to the whole graph through ext_idx,
 * and the fixed marks must be settled before the starting piece is chosen.
 */
#include "foundation/cancellation_handler.h"
#include "foundation/obj_pool.h"
#include "foundation/reusable_obj.h"
#include "graph/biconnected_decomposer.h"
#include "graph/cycle_enumerator.h"
#include "graph/filter.h"
#include "layout/attachment_layout.h"
#include "layout/molecule_layout_graph.h"

namespace tavrel
{

namespace
{

// Chain vertices before ring vertices, then by Morgan code: the attachment
// takes the last entry, so ring vertices of high code are extended first.
int _vertex_cmp(int &a, int &b, void *context)
{
   // Needs the is_cyclic marks set by _assignComponentsRelativeCoordinates. A ring vertex of code
   // 40 and chain vertices of codes 90 and 10 sort as 10, 90, 40.
   const MoleculeLayoutGraph &graph = *(const MoleculeLayoutGraph *)context;
   const LayoutVertex &va = graph.getLayoutVertex(a);
   const LayoutVertex &vb = graph.getLayoutVertex(b);

   if (va.is_cyclic != vb.is_cyclic)
      return va.is_cyclic ? 1 : -1;

   return va.morgan_code - vb.morgan_code;
}

// Shifts of one undrawn edge before it is drawn as crossing all the same:
// each shift moves two drawn vertices, which can keep an end touching
// another edge indefinitely.
const int MAX_CROSSING_SHIFTS = 100;

} // namespace

// Block graphs are reused from a pool, so the outline, molecule links and iteration limit of the
// last layout must go before makeLayoutSubgraph refills them. The parent's max_iterations is
// handed over later, just before the block is drawn.
void MoleculeLayoutGraph::_resetComponent()
{
   _outline.free();
   _flipped = false;
   _molecule = nullptr;
   _molecule_edge_mapping = nullptr;
   _molecule_vertex_mapping = nullptr;
   max_iterations = 0;
}

// Works in rounds: _prepareAssignedList collects drawn vertices that have undrawn neighbours, and
// the inner loop attaches around them. The call that finds none also refines the coordinates, so a
// normal exit from the loop completes the layout.
void MoleculeLayoutGraph::_assignAbsoluteCoordinates(float)
{
   BiconnectedDecomposer bc_decom(*this);

   TAVREL_POOL_LOCAL(ObjArray<MoleculeLayoutGraph>, bc_components);
   TAVREL_POOL_LOCAL(Array<int>, bc_tree);
   TAVREL_POOL_LOCAL(Array<int>, fixed_components);
   TAVREL_POOL_LOCAL(Array<int>, assigned_list);
   TAVREL_POOL_LOCAL(Array<int>, adjacent_list);

   const int n_comp = bc_decom.decompose();

   fixed_components.clear_resize(n_comp);
   fixed_components.zerofill();

   // the graphs of earlier layouts are refilled, not rebuilt
   bc_components.resize(n_comp);

   // each block's subgraph is taken by a pass over the whole graph, and a chain has a block per bond
   CancellationHandler *cancellation = getCancellationHandler();
   for (int i = 0; i < n_comp; i++)
   {
      // Polls at i = 15, 31, 47 and so on; a graph of fewer than 16 blocks gets through without
      // polling here.
      if (cancellation != nullptr && (i & 15) == 15 && cancellation->isCancelled())
         throw Error("%s", cancellation->cancelledRequestMessage());
      Filter filter;

      bc_decom.getComponent(i, filter);
      bc_components[i]._resetComponent();
      bc_components[i].makeLayoutSubgraph(*this, filter);
   }

   bc_tree.clear_resize(vertexEnd());
   _makeComponentsTree(bc_decom, bc_components, bc_tree);

   _findFixedComponents(bc_decom, fixed_components, bc_components);

   // Has to precede _findFirstVertexIdx, which copies the drawings made here and reads
   // fixed_components, whose entries may change during this call.
   bool all_trivial = _assignComponentsRelativeCoordinates(bc_components, fixed_components, bc_decom);

   _findFirstVertexIdx(n_comp, fixed_components, bc_components, all_trivial);

   // No vertex count equals -1, so the first round passes the progress test. Later, 7 undrawn
   // vertices followed by 7 again raises the error.
   int undrawn_before = -1;
   // every round passes over the whole graph and a tree takes about one round per branch point

   while (_prepareAssignedList(assigned_list, bc_decom, bc_components, bc_tree))
   {
      if (cancellation != nullptr && cancellation->isCancelled())
         throw Error("%s", cancellation->cancelledRequestMessage());

      // A round that places nothing would be repeated for ever: a component
      // whose own drawing left vertices out hands them over undrawn.
      int undrawn = 0;

      for (int v = vertexBegin(); v != vertexEnd(); v = vertexNext(v))
         if (_layout_vertices[v].type == LAYOUT_NOT_DRAWN)
            undrawn++;

      if (undrawn == undrawn_before)
         throw Error("cannot attach the remaining %d vertices", undrawn);

      undrawn_before = undrawn;

      while (assigned_list.size() > 0)
      {
         const int v = assigned_list.pop();
         const Vertex &vert = getVertex(v);

         // Collected anew because an attachment earlier in this round may have drawn some of these
         // neighbours. When none is left, the inner loop ends and the outer one makes a fresh
         // list.
         adjacent_list.clear();

         for (int i = vert.neiBegin(); i != vert.neiEnd(); i = vert.neiNext(i))
            if (_layout_vertices[vert.neiVertex(i)].type == LAYOUT_NOT_DRAWN)
               adjacent_list.push(vert.neiVertex(i));

         // the list is rebuilt from scratch
         if (adjacent_list.size() == 0)
            break;

         // Becomes true when a block meeting at v is more than one bond. Such a block has its own
         // drawing to be fitted as a whole, while single bonds are spread around v directly.
         bool arrange = false;

         if (bc_decom.getIncomingCount(v) > 0)
         {
            const Array<int> &incoming = bc_decom.getIncomingComponents(v);

            for (int k = 0; k < incoming.size(); k++)
               if (!bc_components[incoming[k]].isSingleEdge())
                  arrange = true;
         }

         if (bc_tree[v] != -1 && !bc_components[bc_tree[v]].isSingleEdge())
            arrange = true;

         if (arrange)
         {
            AttachmentLayout att(bc_decom, bc_components, bc_tree, *this, v);
            LayoutChooser chooser(att);

            chooser._perform(att.componentCount() - 1);
            att.markDrawnVertices();
         }
         else
         {
            adjacent_list.qsort(_vertex_cmp, this);
            _attachDandlingVertices(v, adjacent_list);
         }
      }
   }
}

// Turns fixed vertices into fixed blocks, then reduces those to one connected group. A block of 6
// with 4 fixed vertices qualifies (3 < 4), with 3 it does not, and a single bond needs both ends
// (1 < 2).
void MoleculeLayoutGraph::_findFixedComponents(BiconnectedDecomposer &decon, Array<int> &fixed_components,
                                               ObjArray<MoleculeLayoutGraph> &bc_components)
{
   if (_n_fixed == 0)
      return;

   for (int i = 0; i < bc_components.size(); i++)
   {
      Filter filter;
      int count = 0;

      decon.getComponent(i, filter);

      for (int v = vertexBegin(); v != vertexEnd(); v = vertexNext(v))
         if (filter.valid(v) && _fixed_vertices[v] == 1)
            count++;

      // more than half of it keeps its input coordinates
      if (bc_components[i].vertexCount() / 2 < count)
         fixed_components[i] = 1;
   }

   // The marks are rebuilt from the chosen blocks: a fixed vertex outside them loses its mark, and
   // a free vertex inside one gains it.
   _fixed_vertices.zerofill();

   for (int i = 0; i < bc_components.size(); i++)
   {
      if (!fixed_components[i])
         continue;

      const MoleculeLayoutGraph &comp = bc_components[i];

      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
         _fixed_vertices[comp.getLayoutVertex(v).ext_idx] = 1;
   }

   TAVREL_POOL_LOCAL(Graph, fixed_graph);
   TAVREL_POOL_LOCAL(Array<int>, fixed_mapping);
   TAVREL_POOL_LOCAL(Array<int>, fixed_count);

   Filter marked(_fixed_vertices.data(), Filter::EQUAL, 1);

   fixed_graph.makeSubgraph(*this, marked, &fixed_mapping, nullptr);

   if (Graph::isConnected(fixed_graph))
   {
      _n_fixed = fixed_graph.vertexCount();
      return;
   }

   // only the largest connected group keeps its coordinates
   const int n_groups = fixed_graph.countComponents();
   const Array<int> &groups = fixed_graph.getDecomposition();

   fixed_count.clear_resize(n_groups);
   fixed_count.zerofill();

   for (int v = fixed_graph.vertexBegin(); v != fixed_graph.vertexEnd(); v = fixed_graph.vertexNext(v))
      fixed_count[groups[v]]++;

   // On a tie the lower group number stays: sizes 5, 8, 8 select group 1.
   int largest = 0;

   for (int i = 1; i < n_groups; i++)
      if (fixed_count[i] > fixed_count[largest])
         largest = i;

   _fixed_vertices.zerofill();
   _n_fixed = 0;

   for (int v = fixed_graph.vertexBegin(); v != fixed_graph.vertexEnd(); v = fixed_graph.vertexNext(v))
      if (groups[v] == largest)
      {
         _fixed_vertices[fixed_mapping[v]] = 1;
         _n_fixed++;
      }

   for (int i = 0; i < bc_components.size(); i++)
   {
      if (!fixed_components[i])
         continue;

      // One vertex decides for the whole block, because a block is connected and therefore lies
      // entirely within one group.
      const MoleculeLayoutGraph &comp = bc_components[i];

      if (!_fixed_vertices[comp.getLayoutVertex(comp.vertexBegin()).ext_idx])
         fixed_components[i] = 0;
   }
}

bool MoleculeLayoutGraph::_assignComponentsRelativeCoordinates(ObjArray<MoleculeLayoutGraph> &bc_components,
                                                               Array<int> &fixed_components,
                                                               BiconnectedDecomposer &decon)
{
   bool all_trivial = true;

   for (int j = 0; j < bc_components.size(); j++)
   {
      MoleculeLayoutGraph &comp = bc_components[j];
      // Unsigned, so that a sum of large codes wraps around instead of overflowing a signed int.
      // _findFirstVertexIdx compares the totals.
      unsigned int code = 0;

      comp.max_iterations = max_iterations;

      for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
         code += (unsigned int)_layout_vertices[comp.getLayoutVertex(v).ext_idx].morgan_code;

      comp._total_morgan_code = (int)code;

      if (!comp.isSingleEdge())
      {
         all_trivial = false;

         for (int v = comp.vertexBegin(); v != comp.vertexEnd(); v = comp.vertexNext(v))
         {
            comp._layout_vertices[v].is_cyclic = true;
            _layout_vertices[comp._layout_vertices[v].ext_idx].is_cyclic = true;
         }

         for (int e = comp.edgeBegin(); e != comp.edgeEnd(); e = comp.edgeNext(e))
         {
            comp._layout_edges[e].is_cyclic = true;
            _layout_edges[comp._layout_edges[e].ext_idx].is_cyclic = true;
         }
      }

      int fixed = fixed_components[j];

      comp._assignRelativeCoordinates(fixed, *this);

      if (fixed == fixed_components[j])
         continue;

      fixed_components[j] = fixed;

      // Rebuilt from the blocks now fixed instead of clearing this block's vertices, since a
      // vertex shared with another fixed block must stay marked.
      _fixed_vertices.clear_resize(vertexEnd());
      _fixed_vertices.zerofill();
      _n_fixed = 0;

      for (int k = 0; k < bc_components.size(); k++)
      {
         if (!fixed_components[k])
            continue;

         Filter filter;

         decon.getComponent(k, filter);

         // Testing the mark first counts a shared vertex once: two fixed six-membered rings joined
         // at one vertex give 11, not 12.
         for (int v = vertexBegin(); v != vertexEnd(); v = vertexNext(v))
            if (filter.valid(v) && !_fixed_vertices[v])
            {
               _fixed_vertices[v] = 1;
               _n_fixed++;
            }
      }
   }

   return all_trivial;
}

// Uses the first source of coordinates that fits: a single bond, the input drawing, a known
// pattern, or else ring by ring placement. The ring steps run from strict to loose, so crossings
// are accepted only for what the earlier steps could not place.
void MoleculeLayoutGraph::_assignRelativeCoordinates(int &fixed_component, const MoleculeLayoutGraph &supergraph)
{
   if (isSingleEdge())
   {
      _assignRelativeSingleEdge(fixed_component, supergraph);
      return;
   }

   if (fixed_component)
   {
      for (int v = vertexBegin(); v != vertexEnd(); v = vertexNext(v))
         _layout_vertices[v].pos = supergraph.getLayoutVertex(_layout_vertices[v].ext_idx).pos;

      // the input drawing is kept when one ring encloses all of it
      CycleEnumerator ce(*this);

      ce.context = this;
      ce.cb_handle_cycle = _border_cb;

      if (ce.process())
         return;

      // The cleared flag makes the caller rebuild its fixed marks. Control falls through to ring
      // placement, which replaces the copied positions; patterns are not tried on this path.
      fixed_component = 0;
   }
   else if (_tryToFindPattern(fixed_component))
      return;

   // sorted_cycles holds indices into the cycles pool, and the loops below rely on those indices
   // staying valid while other cycles are removed.
   TAVREL_POOL_LOCAL(ObjPool<Cycle>, cycles);
   TAVREL_POOL_LOCAL(Array<int>, sorted_cycles);

   cycles.clear();
   sorted_cycles.clear();

   for (int i = 0; i < sssrCount(); i++)
   {
      int idx = cycles.add(sssrEdges(i), *this);

      cycles[idx].canonize();
   }

   for (int i = cycles.begin(); i != cycles.end(); i = cycles.next(i))
   {
      cycles[i].calcMorganCode(*this);
      sorted_cycles.push(i);
   }

   sorted_cycles.qsort(Cycle::compare_cb, &cycles);

   // A block of more than one edge contains a ring, so entry 0 is expected. This ring supplies the
   // outline that later ones attach to.
   _assignFirstCycle(cycles[sorted_cycles[0]]);
   cycles.remove(sorted_cycles[0]);
   sorted_cycles.remove(0);

   // fused rings: outside with one shared edge first, then two, then any
   const int required[3] = {1, 2, 0};

   // After a success the search starts again at one shared edge, because the new ring changes the
   // counts: a ring that shared one drawn edge may now share two.
   while (sorted_cycles.size() > 0)
   {
      bool placed = false;

      for (int r = 0; r < 3 && !placed; r++)
         for (int i = 0; i < sorted_cycles.size(); i++)
            if (_attachCycleOutside(cycles[sorted_cycles[i]], 1.f, required[r]))
            {
               cycles.remove(sorted_cycles[i]);
               sorted_cycles.remove(i);
               placed = true;
               break;
            }

      if (!placed)
         break;
   }

   const float inside_lengths[2] = {1.f, 0.75f};

   // Removal moves the next ring into position i, so i advances only on failure. The second pass
   // retries what is left with edges of 0.75.
   for (int pass = 0; pass < 2; pass++)
      for (int i = 0; i < sorted_cycles.size();)
      {
         if (_attachCycleInside(cycles[sorted_cycles[i]], inside_lengths[pass]))
         {
            cycles.remove(sorted_cycles[i]);
            sorted_cycles.remove(i);
         }
         else
            i++;
      }

   // Restarts from the first ring after each success, since the outline has changed, and stops
   // when a full scan places nothing.
   for (bool placed = true; placed;)
   {
      placed = false;

      for (int i = 0; i < sorted_cycles.size(); i++)
         if (_attachCycleOutside(cycles[sorted_cycles[i]], 1.5f, 0))
         {
            cycles.remove(sorted_cycles[i]);
            sorted_cycles.remove(i);
            placed = true;
            break;
         }
   }

   // Rings whose vertices are all drawn are refused here and stay in the list;
   // _attachCrossingEdges draws their missing edges.
   for (bool placed = true; placed;)
   {
      placed = false;

      for (int i = 0; i < sorted_cycles.size(); i++)
         if (_attachCycleWithIntersections(cycles[sorted_cycles[i]], 1.f))
         {
            cycles.remove(sorted_cycles[i]);
            sorted_cycles.remove(i);
            placed = true;
            break;
         }
   }

   _attachCrossingEdges();

   for (int e = edgeBegin(); e != edgeEnd(); e = edgeNext(e))
      if (_layout_edges[e].type == LAYOUT_CROSSING)
      {
         _buildOutline();
         break;
      }
}

void MoleculeLayoutGraph::_assignRelativeSingleEdge(int &fixed_component, const MoleculeLayoutGraph &supergraph)
{
   const int beg = vertexBegin();
   const int end = vertexNext(beg);

   _layout_vertices[beg].type = LAYOUT_BOUNDARY;
   _layout_vertices[end].type = LAYOUT_BOUNDARY;
   _layout_edges[edgeBegin()].type = LAYOUT_BOUNDARY;

   if (fixed_component)
   {
      _layout_vertices[beg].pos = supergraph.getLayoutVertex(_layout_vertices[beg].ext_idx).pos;
      _layout_vertices[end].pos = supergraph.getLayoutVertex(_layout_vertices[end].ext_idx).pos;
   }
   else
   {
      _layout_vertices[beg].pos.set(0, 0);
      _layout_vertices[end].pos.set(0, 1);
   }
}

// The ring becomes the whole outline, hence the boundary types. Its vertex 0 is remembered so that
// _findFirstVertexIdx can start from it if this block is chosen.
void MoleculeLayoutGraph::_assignFirstCycle(const Cycle &cycle)
{
   const int n = cycle.vertexCount();

   for (int i = 0; i < n; i++)
   {
      _layout_vertices[cycle.getVertex(i)].type = LAYOUT_BOUNDARY;
      _layout_edges[cycle.getEdge(i)].type = LAYOUT_BOUNDARY;
   }

   _first_vertex_idx = cycle.getVertex(0);

   getPos(cycle.getVertex(0)).set(0, 0);
   getPos(cycle.getVertex(1)).set(1, 0);

   // a regular polygon of side 1 below its first edge, walked clockwise
   const float angle = ((float)(n - 2) * 3.1415927f) / n;

   // Turns vertex i - 1 about vertex i by the inner angle to get vertex i + 1. For n = 6 the angle
   // is 4 * pi / 6, or 120 degrees, and i = 1 to 4 places vertices 2 to 5.
   for (int i = 1; i < n - 1; i++)
      getPos(cycle.getVertex(i + 1))
          .rotateAroundSegmentEnd(getPos(cycle.getVertex(i - 1)), getPos(cycle.getVertex(i)), angle);
}

// Draws edges whose ends are both placed but which the ring steps left out. Plain crossings are
// accepted; only an end resting on an edge, or two edges overlapping, leads to a shift.
void MoleculeLayoutGraph::_attachCrossingEdges()
{
   for (int e = edgeBegin(); e != edgeEnd(); e = edgeNext(e))
   {
      const Edge &edge = getEdge(e);

      if (_layout_vertices[edge.begin].type == LAYOUT_NOT_DRAWN || _layout_vertices[edge.end].type == LAYOUT_NOT_DRAWN ||
          _layout_edges[e].type != LAYOUT_NOT_DRAWN)
         continue;

      for (int shifts = 0; shifts < MAX_CROSSING_SHIFTS; shifts++)
      {
         bool shifted = false;

         for (int f = edgeBegin(); f != edgeEnd(); f = edgeNext(f))
         {
            // Edge e is still undrawn here, so this test also keeps it from being compared with
            // itself.
            if (_layout_edges[f].type == LAYOUT_NOT_DRAWN)
               continue;

            int res = _calcIntersection(e, f);

            // an end inside the other edge, or the two edges overlap
            if (res == INTERSECTION_BEGIN_ON_SECOND || res == INTERSECTION_END_ON_SECOND)
            {
               // An end of e rests on f, so f is moved; in the case below it is e. A move can
               // create new contacts, so the scan starts over.
               _shiftEdge(f, 0.2f);
               shifted = true;
               break;
            }

            if (res == INTERSECTION_SECOND_BEGIN_ON_FIRST || res == INTERSECTION_SECOND_END_ON_FIRST ||
                res == INTERSECTION_OVERLAP || res == INTERSECTION_SAME_EDGE)
            {
               _shiftEdge(e, 0.2f);
               shifted = true;
               break;
            }
         }

         if (!shifted)
            break;
      }

      _layout_edges[e].type = LAYOUT_CROSSING;
   }
}

// Places the first piece, from which the rounds grow: the fixed blocks if there are any, else the
// ring block with the largest total code, else one bond of a tree. It also sets _first_vertex_idx
// in the numbering of this graph.
void MoleculeLayoutGraph::_findFirstVertexIdx(int, Array<int> &fixed_components,
                                              ObjArray<MoleculeLayoutGraph> &bc_components, bool all_trivial)
{
   if (_n_fixed > 0)
   {
      int last = 0;

      for (int i = 0; i < bc_components.size(); i++)
         if (fixed_components[i])
         {
            // Fixed blocks are copied without aligning them to one another, which relies on their
            // positions sharing the frame of the input drawing.
            _copyLayout(bc_components[i]);
            last = i;
         }

      const MoleculeLayoutGraph &comp = bc_components[last];

      _first_vertex_idx = comp.getLayoutVertex(comp.vertexBegin()).ext_idx;
      return;
   }

   if (!all_trivial)
   {
      int best = -1;

      for (int i = 0; i < bc_components.size(); i++)
         if (!bc_components[i].isSingleEdge() &&
             (best == -1 || bc_components[i]._total_morgan_code > bc_components[best]._total_morgan_code))
            best = i;

      if (best == -1)
         throw Error("Internal error: cannot find nontrivial component");

      MoleculeLayoutGraph &comp = bc_components[best];

      _copyLayout(comp);
      _first_vertex_idx = comp.getLayoutVertex(comp._first_vertex_idx).ext_idx;
      return;
   }

   // a tree: its heaviest vertex and that one's heaviest neighbour
   int v = vertexBegin();

   for (int i = vertexNext(v); i != vertexEnd(); i = vertexNext(i))
      if (_layout_vertices[i].morgan_code > _layout_vertices[v].morgan_code)
         v = i;

   // nei is a position in the neighbour list, not a vertex number, so it yields both the neighbour
   // and the connecting edge. The vertex v must have a neighbour.
   const Vertex &vert = getVertex(v);
   int nei = vert.neiBegin();

   for (int i = vert.neiNext(nei); i != vert.neiEnd(); i = vert.neiNext(i))
      if (_layout_vertices[vert.neiVertex(i)].morgan_code > _layout_vertices[vert.neiVertex(nei)].morgan_code)
         nei = i;

   const int w = vert.neiVertex(nei);

   _first_vertex_idx = v;
   _layout_vertices[v].type = LAYOUT_BOUNDARY;
   _layout_vertices[w].type = LAYOUT_BOUNDARY;
   _layout_edges[vert.neiEdge(nei)].type = LAYOUT_BOUNDARY;
   _layout_vertices[v].pos.set(0, 0);
   _layout_vertices[w].pos.set(1, 0);
}

// Overwrites position and type through ext_idx. A vertex shared by two fixed blocks is written
// twice and keeps the type of the later one.
void MoleculeLayoutGraph::_copyLayout(MoleculeLayoutGraph &component)
{
   for (int v = component.vertexBegin(); v != component.vertexEnd(); v = component.vertexNext(v))
   {
      const LayoutVertex &rec = component.getLayoutVertex(v);
      LayoutVertex &dest = _layout_vertices[rec.ext_idx];

      dest.pos = rec.pos;
      dest.type = rec.type;
   }

   for (int e = component.edgeBegin(); e != component.edgeEnd(); e = component.edgeNext(e))
   {
      const LayoutEdge &rec = component.getLayoutEdge(e);

      _layout_edges[rec.ext_idx].type = rec.type;
   }
}

// More than a query: when no drawn vertex has an undrawn neighbour, it turns pending vertices into
// boundary ones, refines the coordinates and returns false. Calling it again after that would
// refine again.
bool MoleculeLayoutGraph::_prepareAssignedList(Array<int> &assigned_list, BiconnectedDecomposer &decon,
                                               ObjArray<MoleculeLayoutGraph> &bc_components, Array<int> &)
{
   assigned_list.clear();

   for (int v = vertexBegin(); v != vertexEnd(); v = vertexNext(v))
   {
      if (_layout_vertices[v].type == LAYOUT_NOT_DRAWN)
         continue;

      const Vertex &vert = getVertex(v);

      for (int i = vert.neiBegin(); i != vert.neiEnd(); i = vert.neiNext(i))
         if (_layout_vertices[vert.neiVertex(i)].type == LAYOUT_NOT_DRAWN)
         {
            assigned_list.push(v);
            break;
         }
   }

   if (assigned_list.size() > 0)
   {
      assigned_list.qsort(_vertex_cmp, this);
      return true;
   }

   for (int v = vertexBegin(); v != vertexEnd(); v = vertexNext(v))
      if (_layout_vertices[v].type == LAYOUT_PENDING)
         _layout_vertices[v].type = LAYOUT_BOUNDARY;

   _refineCoordinates(decon, bc_components);
   return false;
}

} // namespace tavrel
