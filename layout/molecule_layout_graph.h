#ifndef TAVREL_LAYOUT_MOLECULE_LAYOUT_GRAPH_H
#define TAVREL_LAYOUT_MOLECULE_LAYOUT_GRAPH_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/list.h"
#include "foundation/obj.h"
#include "foundation/obj_array.h"
#include "foundation/obj_pool.h"
#include "foundation/reusable_obj.h"
#include "foundation/vec2f.h"
#include "graph/graph.h"

namespace tavrel
{

class BaseMolecule;
class BiconnectedDecomposer;
class Filter;
class PatternLayout;
struct PatternTable;
template <typename T> class PtrArray;

// Drawing state of a layout vertex or edge.
enum
{
   LAYOUT_NOT_DRAWN = 0,
   // placed, inside the drawn part
   LAYOUT_INTERNAL = 1,
   // placed, on the outer border of the drawn part
   LAYOUT_BOUNDARY = 2,
   // placed regardless of crossings; neither border nor inside
   LAYOUT_CROSSING = 3,
   // placed, border membership still undecided
   LAYOUT_PENDING = 4
};

struct LayoutVertex
{
   int ext_idx = 0;
   int morgan_code = 0;
   bool is_cyclic = false;
   int type = LAYOUT_NOT_DRAWN;
   Vec2f pos;
};

struct LayoutEdge
{
   int ext_idx = 0;
   bool is_cyclic = false;
   int type = LAYOUT_NOT_DRAWN;
};

// Chord functions of a regular arc with 2m (f1) or 2m + 1 (f2) interior
// vertices and unit edges: zero where the chord is `ratio` edges long.
float f1(float x, int m, float ratio);
float f2(float x, int m, float ratio);

// Working graph of the 2D layout: every vertex and edge carries a layout
// record. ext_idx leads to the graph this one was made from (the molecule for
// makeOnGraph, the parent layout graph for subgraphs and clones). Geometry is
// in bond-length units, single precision, angles in radians counter-clockwise.
//
// The drawing steps are further methods of this class; each family lives in
// its own source file (molecule_layout_graph_*.cpp).
class MoleculeLayoutGraph : public Graph
{
public:
   DECL_ERROR;

   // How two drawn edges meet. Exactly the acceptable contacts end in the
   // digit 1: callers accept a pair when code % 10 == 1.
   enum
   {
      INTERSECTION_NOT_DRAWN = 0,
      INTERSECTION_NONE = 1,
      INTERSECTION_OVERLAP = 3,
      INTERSECTION_SAME_EDGE = 4,
      INTERSECTION_BORDERLINE = 5,
      INTERSECTION_END_TOUCH = 21,
      INTERSECTION_CROSS = 23,
      INTERSECTION_BEGIN_ON_SECOND = 222,
      INTERSECTION_END_ON_SECOND = 223,
      INTERSECTION_SECOND_BEGIN_ON_FIRST = 224,
      INTERSECTION_SECOND_END_ON_FIRST = 225
   };

   // One ring of a layout graph: vertices in walking order and the edges
   // between them, edge k joining vertex k and vertex (k + 1) mod n.
   class Cycle
   {
   public:
      Cycle();
      Cycle(const Array<int> &vertices, const Array<int> &edges);
      Cycle(const List<int> &edges, const MoleculeLayoutGraph &graph);
      ~Cycle();

      // The lists must already satisfy the edge relation.
      void copy(const Array<int> &vertices, const Array<int> &edges);
      // From a ring's edges in walking order.
      void copy(const List<int> &edges, const MoleculeLayoutGraph &graph);

      int vertexCount() const
      {
         return _vertices.size();
      }
      int getVertex(int idx) const
      {
         return _vertices[idx];
      }
      int getEdge(int idx) const
      {
         return _edges[idx];
      }
      // Any idx >= 0; an empty cycle raises the array's index error.
      int getVertexCyclic(int idx) const
      {
         int n = _vertices.size();
         return _vertices[n > 0 ? idx % n : idx];
      }
      int getEdgeCyclic(int idx) const
      {
         int n = _edges.size();
         return _edges[n > 0 ? idx % n : idx];
      }
      int getMorganCode() const
      {
         return _morgan_code;
      }
      int maxVertexIndex() const
      {
         return _max_vertex_index;
      }

      // Starts at the smallest vertex index and picks the direction from the
      // entries beside it in the list (not around the ring). A fixed start and
      // direction for the drawing order only: two walks of one ring may still
      // differ, so rings are never compared by it.
      void canonize();

      // Vertex-set inclusion; edges are not compared.
      bool contains(const Cycle &other) const;

      // Sum (modulo 2^32) of the vertices' Morgan codes in the graph.
      void calcMorganCode(const MoleculeLayoutGraph &graph);

      // Drawing order of cycles held in the ObjPool<Cycle> given as context:
      // six-membered first, then 5, 7, 8, 4, 3, then larger by size; on a tie
      // the larger Morgan code first.
      static int compare_cb(int &idx1, int &idx2, void *context);

   protected:
      void _updateMaxVertexIndex();

      TAVREL_POOL_MEMBER(Array<int>, _vertices);
      TAVREL_POOL_MEMBER(Array<int>, _edges);

      int _max_vertex_index;
      int _morgan_code;

   private:
      Cycle(const Cycle &) = delete;
      Cycle &operator=(const Cycle &) = delete;
   };

   MoleculeLayoutGraph();
   ~MoleculeLayoutGraph() override;

   // Keeps max_iterations, the outline, the molecule binding and _flipped.
   void clear() override;

   // --- records ---------------------------------------------------------

   LayoutVertex &registerLayoutVertex(int idx, const LayoutVertex &vertex);
   LayoutEdge &registerLayoutEdge(int idx, const LayoutEdge &edge);
   int addLayoutVertex(int ext_idx, int type);
   int addLayoutEdge(int beg, int end, int ext_idx, int type);

   const LayoutVertex &getLayoutVertex(int idx) const
   {
      return _layout_vertices[idx];
   }
   const LayoutEdge &getLayoutEdge(int idx) const
   {
      return _layout_edges[idx];
   }
   Vec2f &getPos(int idx)
   {
      return _layout_vertices[idx].pos;
   }

   int findVertexByExtIdx(int ext_idx) const;
   bool isSingleEdge() const;

   // --- building from other graphs --------------------------------------

   void makeOnGraph(const Graph &graph);
   // Positions are not copied.
   void makeLayoutSubgraph(const MoleculeLayoutGraph &graph, const Filter &filter);
   void cloneLayoutGraph(const MoleculeLayoutGraph &other, Array<int> *mapping);
   // mapping: vertex of the target -> vertex of this graph. Writes types and
   // positions of the vertices, types of the edges.
   void copyLayoutTo(MoleculeLayoutGraph &target, const Array<int> &mapping) const;

   // Angle the drawing occupies at vertex v: the occupied sector runs
   // counter-clockwise from neighbour `first` to neighbour `second`.
   float calculateAngle(int v, int &first, int &second) const;

   // Lays out the whole graph built on `molecule` (makeOnGraph): every vertex
   // gets its final position, `bond_length` long bonds. Vertices that
   // `filter` rejects keep their positions; with `respect_existing` the
   // current positions orient the drawing. An empty molecule is left alone.
   void layout(BaseMolecule &molecule, float bond_length, const Filter *filter, bool respect_existing);

   // Refinement budget; 0 means no limit.
   int max_iterations;

protected:
   friend class AttachmentLayout;
   friend class LayoutChooser;

   // --- driver ----------------------------------------------------------

   void _layoutSingleComponent(BaseMolecule &molecule, bool respect_existing, const Filter *filter,
                               float bond_length);
   void _layoutMultipleComponents(BaseMolecule &molecule, bool respect_existing, const Filter *filter,
                                  float bond_length);

   // --- coordinates of one connected graph ------------------------------

   void _assignAbsoluteCoordinates(float bond_length);
   void _findFixedComponents(BiconnectedDecomposer &decon, Array<int> &fixed_components,
                             ObjArray<MoleculeLayoutGraph> &bc_components);
   // True when every component is a single edge.
   bool _assignComponentsRelativeCoordinates(ObjArray<MoleculeLayoutGraph> &bc_components,
                                             Array<int> &fixed_components, BiconnectedDecomposer &decon);
   void _assignRelativeCoordinates(int &fixed_component, const MoleculeLayoutGraph &supergraph);
   void _assignRelativeSingleEdge(int &fixed_component, const MoleculeLayoutGraph &supergraph);
   void _assignFirstCycle(const Cycle &cycle);
   void _attachCrossingEdges();
   void _findFirstVertexIdx(int n_comp, Array<int> &fixed_components, ObjArray<MoleculeLayoutGraph> &bc_components,
                            bool all_trivial);
   void _copyLayout(MoleculeLayoutGraph &component);
   // False when nothing is left to attach; the drawing is then settled and
   // refined.
   bool _prepareAssignedList(Array<int> &assigned_list, BiconnectedDecomposer &decon,
                             ObjArray<MoleculeLayoutGraph> &bc_components, Array<int> &bc_tree);
   // A pooled component graph comes back with the state of its last layout.
   void _resetComponent();

   // --- ring attachment -------------------------------------------------

   // n_common: the number of drawn ring edges required, 0 for any.
   bool _attachCycleOutside(const Cycle &cycle, float length, int n_common);
   bool _attachCycleInside(const Cycle &cycle, float length);
   bool _attachCycleWithIntersections(const Cycle &cycle, float length);
   bool _drawEdgesWithoutIntersection(const Cycle &cycle, const Array<int> &cycle_vertex_types);
   // Draws the missing edges of a ring whose vertices are all drawn, each as
   // `type`; false (and the rest left undrawn) at the first that would cut a
   // drawn edge.
   bool _drawMissingEdgesInside(const Cycle &cycle);
   bool _splitCycle(const Cycle &cycle, const Array<int> &cycle_vertex_types, bool check_boundary,
                    Array<int> &chain_ext, Array<int> &chain_int, int &c_beg, int &c_end) const;
   void _splitCycle2(const Cycle &cycle, const Array<int> &cycle_vertex_types, ObjArray<Array<int>> &chains_ext) const;
   void _setChainType(const Array<int> &chain, const Array<int> &mapping, int type);
   bool _checkBadTryChainOutside(const Array<int> &chain_ext, MoleculeLayoutGraph &next_bc,
                                 const Array<int> &mapping) const;
   bool _checkBadTryBorderIntersection(const Array<int> &chain_ext, MoleculeLayoutGraph &next_bc,
                                       const Array<int> &mapping) const;
   // Counts the drawn ring vertices and edges and records the vertex types.
   void _cycleTypes(const Cycle &cycle, Array<int> &cycle_vertex_types, int &n_drawn_vertices,
                    int &n_drawn_edges) const;

   // --- chain atoms -----------------------------------------------------

   void _attachDandlingVertices(int vert_idx, Array<int> &adjacent_list);
   void _calculatePositionsSingleDrawn(int vert_idx, Array<int> &adjacent_list, int &n_pos, int drawn_idx,
                                       bool &two_ears, Array<Vec2f> &positions, int &parity);
   void _calculatePositionsOneNotDrawn(Array<Vec2f> &positions, int n_pos, int vert_idx, int not_drawn_idx);
   void _orderByEnergy(Array<Vec2f> &positions);
   void _attachEars(int vert_idx, int drawn_idx, const int *ear_vertices, const Vec2f &rest_pos);

   // --- refinement ------------------------------------------------------

   void _refineCoordinates(const BiconnectedDecomposer &decomposer, const ObjArray<MoleculeLayoutGraph> &bc_components);
   void _makeBranches(Array<int> &branch, int edge, Filter &filter) const;
   bool _allowRotateAroundVertex(int idx) const;
   static bool _path_handle(Graph &graph, const Array<int> &vertices, const Array<int> &edges, void *context);
   static bool _edge_check(Graph &graph, int e_idx, void *context);
   void _excludeDandlingIntersections();
   // The edge stands for a double bond with a stored cis-trans parity.
   bool _isCisTransEdge(int edge) const;

   // --- final placement -------------------------------------------------

   void _assignFinalCoordinates(float bond_length, const Array<Vec2f> &src_layout);
   void _getAnchor(int &v1, int &v2, int &v3) const;

   // --- ring-system patterns --------------------------------------------

   static PtrArray<PatternLayout> &_sessionPatterns();
   static void _initPatterns();
   // Appends the tables' patterns to `patterns` in table order, then sorts
   // the whole list by key (equal keys keep their order).
   static void _loadPatterns(PtrArray<PatternLayout> &patterns, const PatternTable *tables, int count);
   static int _pattern_cmp(const PatternLayout &p1, const PatternLayout &p2, void *context);
   static int _pattern_cmp2(const PatternLayout &p, int n_v, int n_e, int morgan_code);
   bool _tryToFindPattern(int &fixed_component);
   static bool _match_pattern_bond(Graph &subgraph, Graph &supergraph, int self_idx, int other_idx, void *userdata);
   // An isomorphism keeps Morgan codes: pairs of unequal codes are refused
   // early, which spares the search of regular cages most of its dead ends
   // without changing the embedding it finds first.
   static bool _match_pattern_vertex(Graph &subgraph, Graph &supergraph, const int *core_sub, int sub_idx,
                                     int super_idx, void *userdata);
   static int _pattern_embedding(Graph &subgraph, Graph &supergraph, int *core_sub, int *core_super,
                                 void *userdata);

   // --- the bound molecule ----------------------------------------------

   // The molecule's atom and bond for a vertex and an edge of this graph.
   int _atomOf(int vertex) const;
   int _bondOf(int edge) const;
   // 0 without a bound molecule.
   int _bondOrder(int edge) const;
   // --- codes and components --------------------------------------------

   void _calcMorganCodes();
   // tree[x] = the last component containing articulation vertex x that is
   // not one of x's incoming components; -1 elsewhere. The caller sizes tree.
   static void _makeComponentsTree(const BiconnectedDecomposer &decon, const ObjArray<MoleculeLayoutGraph> &components,
                                   Array<int> &tree);

   // --- geometry --------------------------------------------------------

   // Unit step from v1 in the direction v1 -> v2 turned by angle.
   static void _calculatePos(float angle, const Vec2f &v1, const Vec2f &v2, Vec2f &p);
   static float _dichotomy1(float lower, float upper, int m, float ratio);
   static float _dichotomy2(float lower, float upper, int m, float ratio);
   // Interior angle x and first turn y of the flattest regular arc of k
   // interior vertices whose chord is `ratio` edges long.
   static void _findAngles(int k, float ratio, float &x, float &y);

   bool _drawRegularCurve(const Array<int> &chain, int begin, int end, float length, bool ccw, int type);
   bool _drawRegularCurveEx(const Array<int> &chain, int begin, int end, float length, bool ccw, int type,
                            const Array<int> &mapping);
   void _shiftEdge(int edge_idx, float delta);
   bool _isVertexOnEdge(int vert_idx, int edge_beg, int edge_end) const;
   bool _isVertexOnSomeEdge(int vert_idx) const;
   int _calcIntersection(int edge1, int edge2) const;

   // --- border and point location ---------------------------------------

   void _getBorder(Cycle &border) const;
   void _splitBorder(int v1, int v2, Array<int> &left, Array<int> &left_edges, Array<int> &right,
                     Array<int> &right_edges) const;
   // Cycle-enumerator handler: accepts (and marks as the border) the first
   // cycle that encloses every other vertex and edge midpoint.
   static bool _border_cb(Graph &graph, const Array<int> &vertices, const Array<int> &edges, void *context);

   bool _isPointOutside(const Vec2f &p) const;
   bool _isPointOutsideCycle(const Cycle &cycle, const Vec2f &p) const;
   bool _isPointOutsideCycleEx(const Cycle &cycle, const Vec2f &p, const Array<int> &mapping) const;

   // 1 when the ray p + t(dx, dy), t >= 0, meets segment a-b, else 0; with
   // `check`, -1 when the ray's line passes through an end of the segment.
   static int _isRayIntersectWithCheck(float dx, float dy, const Vec2f &p, const Vec2f &a, const Vec2f &b,
                                       bool check);

   // --- outline ---------------------------------------------------------

   void _buildOutline();

   ObjArray<LayoutVertex> _layout_vertices;
   ObjArray<LayoutEdge> _layout_edges;
   // per vertex index: 1 keeps its input position; empty without a filter
   Array<int> _fixed_vertices;
   // in a component graph: sum of its vertices' codes in the parent
   int _total_morgan_code;
   int _first_vertex_idx;
   int _n_fixed;
   Obj<Array<Vec2f>> _outline;
   BaseMolecule *_molecule;
   // edge ext_idx -> bond of _molecule
   const int *_molecule_edge_mapping;
   // vertex ext_idx -> atom of _molecule; bound with the edge mapping. A
   // component's ext_idx names a vertex of the whole graph, which is the
   // atom only when the molecule has no holes.
   const int *_molecule_vertex_mapping;
   // drawn mirror-inverted relative to its own coordinates
   bool _flipped;
   // the graph's own vertex codes while a pattern is searched for
   const int *_pattern_search_codes;
};

} // namespace tavrel

#endif
