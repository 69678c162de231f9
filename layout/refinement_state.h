#ifndef TAVREL_LAYOUT_REFINEMENT_STATE_H
#define TAVREL_LAYOUT_REFINEMENT_STATE_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "foundation/vec2f.h"

namespace tavrel
{

class Filter;
class MoleculeLayoutGraph;

// One candidate drawing during refinement: a private copy of the vertex
// positions with the numbers it is judged by. Moves read another state and
// write this one; the graph is touched only by copyFromGraph / applyToGraph.
// Angles of the moves are in degrees.
class RefinementState
{
public:
   DECL_ERROR;

   explicit RefinementState(MoleculeLayoutGraph &graph);

   void copyFromGraph();
   void applyToGraph();
   void copy(const RefinementState &other);

   // Repulsion: the sum over vertex pairs of 1 / d^2 (5e6 for coincident ones).
   void calcEnergy();
   void calcHeight();
   void calcDistance(int v1, int v2);

   void rotateLayout(const RefinementState &state, int v_idx, float angle);
   // The moves below change only the vertices that the filter rejects.
   void rotateBranch(const Filter &branch, const RefinementState &state, int v_idx, float angle);
   void flipBranch(const Filter &branch, const RefinementState &state, int v1_idx, int v2_idx);
   // Slides so that bond v1-v2 gets 0.1 * d shorter.
   void stretchBranch(const Filter &branch, const RefinementState &state, int v1, int v2, int d);

   float dist_sq;
   double energy;
   float height;

   // per vertex index of the graph; holes are never read
   TAVREL_POOL_MEMBER(Array<Vec2f>, layout);

protected:
   MoleculeLayoutGraph &_graph;

private:
   RefinementState(const RefinementState &) = delete;
   RefinementState &operator=(const RefinementState &) = delete;
};

} // namespace tavrel

#endif
