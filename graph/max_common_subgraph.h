#ifndef TAVREL_GRAPH_MAX_COMMON_SUBGRAPH_H
#define TAVREL_GRAPH_MAX_COMMON_SUBGRAPH_H

#include "foundation/array.h"
#include "foundation/d_bitset.h"
#include "foundation/exception.h"
#include "foundation/obj_array.h"
#include "foundation/obj_list.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "graph/graph.h"

namespace tavrel
{

class CancellationHandler;

// Large common subgraphs of two graphs: a partial map of the vertices and
// edges of the first graph (the "subgraph") onto the second (the
// "supergraph") that keeps incidence and satisfies the caller's vertex and
// edge conditions.
//
// Every stored solution is one record of ints:
//    [0]                 nv = vertex end of the first graph
//    [1]                 ne = edge end of the first graph (0 for trivial cases)
//    [2 .. nv+1]         vertex map (partner index or -1)
//    [nv+2 .. nv+ne+1]   edge map (partner index or -1)
// Records are sorted best first after every run.
class MaxCommonSubgraph
{
public:
   TAVREL_DECLARE_ERROR;

   MaxCommonSubgraph(Graph &sub, Graph &super);
   ~MaxCommonSubgraph();

   MaxCommonSubgraph(const MaxCommonSubgraph &) = delete;
   MaxCommonSubgraph &operator=(const MaxCommonSubgraph &) = delete;

   void setGraphs(Graph &sub, Graph &super);

   void findExactMCS();
   void findApproximateMCS();

   // Either output may be null.
   void getSolutionMaps(ObjArray<Array<int>> *v_maps, ObjArray<Array<int>> *e_maps) const;
   void getMaxSolutionMap(Array<int> *v_map, Array<int> *e_map) const;

   // Default order: more (mapped edges - mapped vertices) first, then more
   // mapped edges.
   static int ringsSolutionTerm(Array<int> &a, Array<int> &b, void *userdata);

   // --- options and callbacks (absent conditions accept every pair) -------

   bool (*cb_edge_condition)(Graph &graph1, Graph &graph2, int edge1, int edge2, void *userdata);
   // core_sub is always null here.
   bool (*cb_vertex_condition)(Graph &graph1, Graph &graph2, const int *core_sub, int vertex1, int vertex2,
                               void *userdata);

   bool exact_stopped;
   int exact_max_iterations;
   int exact_solution_count;

   int approximate_error;
   int approximate_iterations;
   int approximate_solution_count;
   bool randomize;
   // Draw from the process-wide rand() instead of this object's generator.
   // Such runs are serialised process-wide and reseed rand().
   bool use_standard_rand;

   // Optional fixed pairs: first graph vertex -> second graph vertex or -1.
   Array<int> exact_input_map;

   int (*cb_solution_compare)(Array<int> &a, Array<int> &b, void *userdata);
   void *userdata;

   // Called for each solution the exact search stores (seeds excluded);
   // the first and third arguments are always null; 0 stops the search.
   int (*cb_exact_solution)(void *first, int *edge_map, void *third, void *context);
   void *exact_solution_userdata;

   // --- search parts --------------------------------------------------------

   // Resolution graph point: a pair (first-graph edge, second-graph edge).
   class RePoint
   {
   public:
      RePoint(int edge_g1, int edge_g2);

      void setSizes(int points, int edges_g1, int edges_g2);

      Dbitset neighbours;
      Dbitset conflicts;
      Dbitset compatible_g1;
      Dbitset compatible_g2;
      int edge_g1;
      int edge_g2;
   };

   class Solution
   {
   public:
      int edge_count;
      Dbitset points;
      Dbitset edges_g1;
      Dbitset edges_g2;
   };

   class ReGraph
   {
   public:
      ReGraph();
      explicit ReGraph(MaxCommonSubgraph &mcs);
      ~ReGraph();

      ReGraph(const ReGraph &) = delete;
      ReGraph &operator=(const ReGraph &) = delete;

      void setSizes(int edges_g1, int edges_g2);
      void clear();
      int getPointIndex(int edge_g1, int edge_g2) const;
      void parse(bool unseeded);
      void insertSolution(int position, bool after, const Dbitset &points, const Dbitset &edges_g1,
                          const Dbitset &edges_g2, int edge_count);

      int (*cb_exact_solution)(void *first, int *edge_map, void *third, void *context);
      void *exact_solution_userdata;

      CancellationHandler *_cancellation_handler;
      PtrArray<RePoint> _points;
      int _point_count;
      int _iterations;
      int max_iterations;
      int _size_g1;
      int _size_g2;
      bool _unseeded;
      bool _stopped;
      // edge_count never increases from head to tail
      ObjList<Solution> _solutions;
      // The graphs whose edges the points pair, set by ReCreation. When both
      // are set, the search also keeps every point set consistent on
      // vertices (pairwise compatible edge pairs can still put a triangle
      // onto a three-edge star).
      Graph *_graph_g1;
      Graph *_graph_g2;

      void _solution(const Dbitset &points, Dbitset &edges_g1, Dbitset &edges_g2);
      bool _mustContinue(const Dbitset &bound_g1, const Dbitset &bound_g2) const;
   };

   class ReCreation
   {
   public:
      ReCreation(ReGraph &regraph, MaxCommonSubgraph &mcs);

      void createRegraph();
      bool setMapping();
      bool insertSolution(const Array<int> &map);
      int createSolutionMaps();
      void setCorrespondence(const Dbitset &points, Array<int> &v_map) const;
      void getSolutionListsSub(ObjArray<Array<int>> &v_lists, ObjArray<Array<int>> &e_lists) const;
      void getSolutionListsSuper(ObjArray<Array<int>> &v_lists, ObjArray<Array<int>> &e_lists) const;

      void _nodeConstructor();
      void _edgesConstructor();
      void _createList(const Dbitset &edges, Graph &graph, Array<int> &vertices, Array<int> &edge_list) const;
      int _getCommonVertex(int x, int y, Graph &graph) const;
      bool _hasCommonVertex(int x, int y, Graph &graph) const;
      bool _hasCommonSymbol(int a, int c, int b, int d) const;
      // Maps the ends of one point's first-graph edge onto its second-graph
      // edge; a fixed input pair at either end decides the orientation.
      void _orientPoint(const RePoint &point, Array<int> &v_map) const;
      // Unmaps the vertices that no mapped edge touches.
      void _dropUnsupportedVertices(Array<int> &v_map, const Array<int> &e_map) const;

      ReGraph &_regraph;
      MaxCommonSubgraph &_mcs;
   };

   class AdjMatricesStore
   {
   public:
      AdjMatricesStore(MaxCommonSubgraph &context, int maxSize);

      AdjMatricesStore(const AdjMatricesStore &) = delete;
      AdjMatricesStore &operator=(const AdjMatricesStore &) = delete;

      void create(Graph &graph1, Graph &graph2);
      bool getVColorOneCondition(int i, int j);
      bool getVerticesColorCondition(int i, int j);
      bool getEdgeWeightCondition(int i, int j);
      int countErrorAtEdges(int i, int j);
      void getSolutions(ObjArray<Array<int>> &vertexMaps);
      int createSolutionMaps();

      MaxCommonSubgraph &context;
      int firstSize;
      int secondSize;
      PtrArray<Array<bool>> secondAdjacency;
      PtrArray<Array<int>> firstEdges;
      PtrArray<Array<int>> secondEdges;
      PtrArray<Array<int>> labelLists;
      PtrArray<Dbitset> firstNeighbours;
      PtrArray<Dbitset> secondNeighbours;
      Array<int> firstMap;
      Array<int> secondMap;
      Array<int> firstVertices;
      Array<int> secondVertices;
      Array<int> firstDegrees;
      Array<int> secondDegrees;
      PtrArray<Array<int>> errorEdges;
      Array<int> firstVertexMap;
      Array<int> secondVertexMap;
      int maxSize;
      bool swapped;
      Graph *firstGraph;
      Graph *secondGraph;

   private:
      bool _checkSize(Graph &graph1, Graph &graph2);
      void _createMaps();
      void _createCorrespondence();
      void _createAdjacencyMatrices();
      void _createLabelMatrices();
      void _createErrorEdgesMatrix();
      void _createConnectedGraph(Graph &graph, Array<int> &map_gr);
      void _makeInvertMap(Array<int> &map, Array<int> &inverse);
      void _setFirstElement(int i, int j, int edge);
      void _setSecondElement(int a, int b, int edge);
      int _getFirstC(int vertex);
      int _getSecondC(int vertex);
      bool _vertexCondition(Graph &g1, Graph &g2, int v1, int v2);
      bool _edgeCondition(Graph &g1, Graph &g2, int e1, int e2);
   };

   class Greedy
   {
   public:
      explicit Greedy(AdjMatricesStore &store);

      Greedy(const Greedy &) = delete;
      Greedy &operator=(const Greedy &) = delete;

      void greedyMethod();

      static int _compareFirstDegree(int &a, int &b, void *store);
      static int _compareSecondDegree(int &a, int &b, void *store);

      AdjMatricesStore &store;
      Array<int> lg;
      PtrArray<Array<int>> lh;
      Array<int> frontier;
      int *assignment;
      int *inverseAssignment;
      int firstSize;
      int secondSize;

   private:
      void _createLgLh();
      int _matchedEdges();
   };

   class RandomDisDec
   {
   public:
      explicit RandomDisDec(AdjMatricesStore &store);

      RandomDisDec(const RandomDisDec &) = delete;
      RandomDisDec &operator=(const RandomDisDec &) = delete;

      void setIterationNumber(int n);
      void refinementStage();

      CancellationHandler *cancellation;
      AdjMatricesStore &store;
      int *assignment;
      int *inverseAssignment;
      TAVREL_POOL_MEMBER(Array<int>, errorList);
      TAVREL_POOL_MEMBER(Array<int>, listErrVertices);
      int firstSize;
      int secondSize;
      int currentError;
      int newError;
      bool stop;
      int iterationNumber;
      Array<int> savedState;
      int bestError;
      int stagnation;

   private:
      int _goalFunction();
      int _errorAround(int v);
      bool _acceptanceMove(int v);
      bool _acceptanceSwap(int u, int v);
      void _makeLe();
      void _saveState();
      void _loadState();
   };

   // --- shared by the search parts ------------------------------------------

   bool _getEdgeColorCondition(Graph &graph1, Graph &graph2, int edge1, int edge2) const;
   bool _findTrivialMcs();
   void _addSolutionMap(Array<int> &v_map, Array<int> &e_map);
   void _clearSolutionMaps();
   void _getSolutionMaps(int count, ObjArray<Array<int>> &v_maps, ObjArray<Array<int>> &e_maps) const;
   // Sorts the stored records with cb_solution_compare or ringsSolutionTerm.
   void _sortSolutionMaps();
   // Random index in [0, n) from this object's generator or from rand().
   int _randomIndex(int n);

   Graph *_subgraph;
   Graph *_supergraph;
   ObjArray<Array<int>> _solution_maps;

   // Lagged Fibonacci generator with carry (Marsaglia, Zaman, Tsang).
   double _rand_c;
   double _rand_cd;
   double _rand_cm;
   Array<double> _rand_u;
   int _rand_i97;
   int _rand_j97;
   bool _standard_rand_active;

private:
   void _initRandom();
};

// Finds the smaller of two graphs inside the larger one; the map returned is
// always indexed by the first graph given to setGraphs.
class SubstructureMcs
{
public:
   SubstructureMcs();
   SubstructureMcs(Graph &graph1, Graph &graph2);
   virtual ~SubstructureMcs();

   void setGraphs(Graph &graph1, Graph &graph2);
   virtual bool searchSubstructure(Array<int> *map);

   static int _embedding(Graph &sub, Graph &super, int *core_sub, int *core_super, void *userdata);

   bool (*cb_match_edge)(Graph &sub, Graph &super, int sub_edge, int super_edge, void *userdata);
   bool (*cb_match_vertex)(Graph &sub, Graph &super, const int *core_sub, int sub_vertex, int super_vertex,
                           void *userdata);
   void *userdata;

protected:
   Graph *_sub;
   Graph *_super;
   // true when the first graph of setGraphs became _super
   bool _invert;
};

} // namespace tavrel

#endif
