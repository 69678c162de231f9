#ifndef TAVREL_LAYOUT_ATTACHMENT_LAYOUT_H
#define TAVREL_LAYOUT_ATTACHMENT_LAYOUT_H

#include "foundation/array.h"
#include "foundation/obj_array.h"
#include "foundation/reusable_obj.h"
#include "foundation/vec2f.h"

namespace tavrel
{

class BiconnectedDecomposer;
class MoleculeLayoutGraph;

// The components meeting at one drawn articulation vertex, the angle each
// occupies there, and one candidate arrangement of the undrawn ones with its
// energy. The drawn component is the last entry.
class AttachmentLayout
{
public:
   AttachmentLayout(const BiconnectedDecomposer &bc_decom, ObjArray<MoleculeLayoutGraph> &bc_components,
                    const Array<int> &bc_tree, MoleculeLayoutGraph &graph, int src_vertex);

   // Repulsion of the drawn and the placed vertices, weighted by Morgan code.
   double calculateEnergy();
   void applyLayout();
   // Copies the types of every attached component into the graph.
   void markDrawnVertices();

   int componentCount() const
   {
      return _attached_bc.size();
   }

protected:
   friend class LayoutChooser;

   int _src_vertex;
   TAVREL_POOL_MEMBER(Array<int>, _src_vertex_map);
   TAVREL_POOL_MEMBER(Array<int>, _attached_bc);
   TAVREL_POOL_MEMBER(Array<float>, _bc_angles);
   TAVREL_POOL_MEMBER(Array<int>, _vertices_l);
   float _gap;
   TAVREL_POOL_MEMBER(Array<int>, _new_vertices);
   TAVREL_POOL_MEMBER(Array<Vec2f>, _layout);
   double _energy;

   ObjArray<MoleculeLayoutGraph> &_bc_components;
   MoleculeLayoutGraph &_graph;

private:
   AttachmentLayout(const AttachmentLayout &) = delete;
   AttachmentLayout &operator=(const AttachmentLayout &) = delete;
};

// Tries every order of the undrawn components around the vertex, with equal
// free gaps between neighbours, and writes the order of lowest energy into
// the graph.
class LayoutChooser
{
public:
   explicit LayoutChooser(AttachmentLayout &layout);

   // The caller starts with k = the number of components to place.
   void _perform(int k);

protected:
   void _makeLayout();

   int _n_components;
   double _best_energy;
   TAVREL_POOL_MEMBER(Array<int>, _comp_permutation);
   TAVREL_POOL_MEMBER(Array<int>, _rest_numbers);
   AttachmentLayout &_layout;

private:
   LayoutChooser(const LayoutChooser &) = delete;
   LayoutChooser &operator=(const LayoutChooser &) = delete;
};

} // namespace tavrel

#endif
