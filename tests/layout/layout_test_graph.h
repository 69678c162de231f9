#ifndef TAVREL_TESTS_LAYOUT_LAYOUT_TEST_GRAPH_H
#define TAVREL_TESTS_LAYOUT_LAYOUT_TEST_GRAPH_H

// A layout graph with its working methods opened for tests, and builders of
// drawn graphs from point and edge lists (edge i of the list is edge i).

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "layout/molecule_layout_graph.h"
#include "molecule/base_molecule.h"

namespace tavrel_test
{
   class TestLayoutGraph : public tavrel::MoleculeLayoutGraph
   {
   public:
      using MoleculeLayoutGraph::_border_cb;
      using MoleculeLayoutGraph::_buildOutline;
      using MoleculeLayoutGraph::_calcIntersection;
      using MoleculeLayoutGraph::_calcMorganCodes;
      using MoleculeLayoutGraph::_calculatePos;
      using MoleculeLayoutGraph::_drawRegularCurve;
      using MoleculeLayoutGraph::_drawRegularCurveEx;
      using MoleculeLayoutGraph::_findAngles;
      using MoleculeLayoutGraph::_getBorder;
      using MoleculeLayoutGraph::_isPointOutside;
      using MoleculeLayoutGraph::_isPointOutsideCycle;
      using MoleculeLayoutGraph::_isPointOutsideCycleEx;
      using MoleculeLayoutGraph::_isRayIntersectWithCheck;
      using MoleculeLayoutGraph::_isVertexOnEdge;
      using MoleculeLayoutGraph::_isVertexOnSomeEdge;
      using MoleculeLayoutGraph::_makeComponentsTree;
      using MoleculeLayoutGraph::_shiftEdge;
      using MoleculeLayoutGraph::_splitBorder;

      using MoleculeLayoutGraph::_allowRotateAroundVertex;
      using MoleculeLayoutGraph::_assignAbsoluteCoordinates;
      using MoleculeLayoutGraph::_assignFinalCoordinates;
      using MoleculeLayoutGraph::_assignFirstCycle;
      using MoleculeLayoutGraph::_attachCrossingEdges;
      using MoleculeLayoutGraph::_attachCycleInside;
      using MoleculeLayoutGraph::_attachCycleOutside;
      using MoleculeLayoutGraph::_attachCycleWithIntersections;
      using MoleculeLayoutGraph::_attachDandlingVertices;
      using MoleculeLayoutGraph::_attachEars;
      using MoleculeLayoutGraph::_calculatePositionsOneNotDrawn;
      using MoleculeLayoutGraph::_calculatePositionsSingleDrawn;
      using MoleculeLayoutGraph::_drawEdgesWithoutIntersection;
      using MoleculeLayoutGraph::_excludeDandlingIntersections;
      using MoleculeLayoutGraph::_getAnchor;
      using MoleculeLayoutGraph::_initPatterns;
      using MoleculeLayoutGraph::_loadPatterns;
      using MoleculeLayoutGraph::_makeBranches;
      using MoleculeLayoutGraph::_match_pattern_bond;
      using MoleculeLayoutGraph::_orderByEnergy;
      using MoleculeLayoutGraph::_pattern_cmp;
      using MoleculeLayoutGraph::_refineCoordinates;
      using MoleculeLayoutGraph::_sessionPatterns;
      using MoleculeLayoutGraph::_splitCycle;
      using MoleculeLayoutGraph::_splitCycle2;
      using MoleculeLayoutGraph::_tryToFindPattern;

      tavrel::LayoutVertex &vertexRecord(int idx)
      {
         return _layout_vertices[idx];
      }
      tavrel::LayoutEdge &edgeRecord(int idx)
      {
         return _layout_edges[idx];
      }
      tavrel::Obj<tavrel::Array<tavrel::Vec2f>> &outline()
      {
         return _outline;
      }
      int &firstVertexIdx()
      {
         return _first_vertex_idx;
      }
      int &totalMorganCode()
      {
         return _total_morgan_code;
      }
      int &nFixed()
      {
         return _n_fixed;
      }
      tavrel::Array<int> &fixedVertices()
      {
         return _fixed_vertices;
      }
      bool &flipped()
      {
         return _flipped;
      }
      // Binds the molecule with identity mappings, as the driver does for a
      // graph built on it without holes.
      void bindMolecule(tavrel::BaseMolecule &mol)
      {
         _test_edge_mapping.clear();
         _test_vertex_mapping.clear();
         for (int i = 0; i < mol.edgeEnd(); i++)
            _test_edge_mapping.push_back(i);
         for (int i = 0; i < mol.vertexEnd(); i++)
            _test_vertex_mapping.push_back(i);
         _molecule = &mol;
         _molecule_edge_mapping = _test_edge_mapping.data();
         _molecule_vertex_mapping = _test_vertex_mapping.data();
      }
      // Members of another layout graph (a component), reached the way a
      // derived class may: through a member pointer of its own.
      static bool &flippedOf(tavrel::MoleculeLayoutGraph &g)
      {
         return g.*(&TestLayoutGraph::_flipped);
      }
      static tavrel::Obj<tavrel::Array<tavrel::Vec2f>> &outlineOf(tavrel::MoleculeLayoutGraph &g)
      {
         return g.*(&TestLayoutGraph::_outline);
      }
      using MoleculeLayoutGraph::_assignComponentsRelativeCoordinates;
      using MoleculeLayoutGraph::_assignRelativeCoordinates;
      using MoleculeLayoutGraph::_findFirstVertexIdx;
      using MoleculeLayoutGraph::_copyLayout;
      using MoleculeLayoutGraph::_findFixedComponents;

      int &maxIterations()
      {
         return max_iterations;
      }
      int layoutVertexRecords() const
      {
         return _layout_vertices.size();
      }
      int layoutEdgeRecords() const
      {
         return _layout_edges.size();
      }

   private:
      std::vector<int> _test_edge_mapping;
      std::vector<int> _test_vertex_mapping;
   };

   typedef std::vector<std::pair<float, float>> Points;
   typedef std::vector<std::pair<int, int>> Edges;

   // Vertex i at points[i], edge i joining edges[i]; every record of the given type.
   inline void drawGraph(tavrel::MoleculeLayoutGraph &g, const Points &points, const Edges &edges,
                         int type = tavrel::LAYOUT_BOUNDARY)
   {
      g.clear();
      for (size_t i = 0; i < points.size(); i++)
      {
         int v = g.addLayoutVertex((int)i, type);
         g.getPos(v).set(points[i].first, points[i].second);
      }
      for (size_t i = 0; i < edges.size(); i++)
         g.addLayoutEdge(edges[i].first, edges[i].second, (int)i, type);
   }

   // Regular n-gon with unit edges, vertex 0 at the origin, running
   // counter-clockwise; edge i joins i and i + 1.
   inline Points regularPolygon(int n, float cx_shift = 0, float cy_shift = 0)
   {
      Points p;
      const double pi = 3.14159265358979323846;
      double r = 0.5 / std::sin(pi / n);
      for (int i = 0; i < n; i++)
      {
         double a = -pi / 2 - pi / n + 2 * pi * i / n;
         p.push_back({(float)(r * std::cos(a) + 0.5 + cx_shift), (float)(r * std::sin(a) + r * std::cos(pi / n) + cy_shift)});
      }
      // the base exactly, not up to rounding
      p[0] = {cx_shift, cy_shift};
      p[1] = {1 + cx_shift, cy_shift};
      return p;
   }

   inline Edges ringEdges(int n, int offset = 0)
   {
      Edges e;
      for (int i = 0; i < n; i++)
         e.push_back({offset + i, offset + (i + 1) % n});
      return e;
   }

   // Results must not depend on the process-wide generator: run with several seeds.
   inline const std::vector<unsigned> &seeds()
   {
      static const std::vector<unsigned> s = {1u, 7u, 42u, 1234u, 99991u, 2718281u};
      return s;
   }

   // The edges and positions of the drawing of "1293.mol" in the pattern library:
   // a five-ring and a four-ring drawn with the crossing of bonds 0-1 and 4-2.
   inline Points drawing1293()
   {
      return {{-0.940215f, 0.340581f}, {-0.983873f, 2.311095f}, {-1.956171f, 0.363857f}, {0.0f, 0.0f},
              {-0.553083f, 1.411770f}, {0.861581f, 0.308624f},  {0.442365f, 1.117740f}};
   }
   inline Edges edges1293()
   {
      return {{0, 1}, {0, 2}, {0, 3}, {4, 1}, {3, 5}, {4, 6}, {4, 2}, {5, 6}};
   }
} // namespace tavrel_test

#endif
