/*
 * Sums, for each atom, its bond orders to a fixed set of metals and the size of its charge, and
 * separately highlights in g2 the atoms and bonds covered by a chain numbering or a core mapping.
 * The two tasks share no state: one fills the caller's array, the other changes only the
 * highlighting of g2.
 */
#include "molecule/matching/molecule_tautomer.h"

#include <cstdlib>

#include "molecule/base_molecule.h"

namespace tavrel
{
   bool MoleculeTautomerUtils::_isRepMetal(int elem)
   {
      static const int metals[] = {3, 4, 11, 12, 19, 20, 37, 38, 55, 56};

      for (int metal : metals)
         if (elem == metal)
            return true;
      return false;
   }

   void MoleculeTautomerUtils::countHReplacements(BaseMolecule &molecule, Array<int> &counts)
   {
      counts.clear_resize(molecule.vertexEnd());

      for (int i = molecule.vertexBegin(); i != molecule.vertexEnd(); i = molecule.vertexNext(i))
      {
         const Vertex &vertex = molecule.getVertex(i);
         int count = 0;

         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            if (!_isRepMetal(molecule.getAtomNumber(vertex.neiVertex(j))))
               continue;
            int order = molecule.getBondOrder(vertex.neiEdge(j));
            // An aromatic bond has no whole order to add. An oxygen singly bonded to sodium with
            // charge 0 counts 1, and so does a free oxygen with charge -1.
            if (order != AROMATIC_BOND_ORDER)
               count += order;
         }

         int charge = molecule.getAtomCharge(i);
         if (charge != BaseMolecule::CHARGE_UNKNOWN)
            count += std::abs(charge);

         counts[i] = count;
      }
   }

   void MoleculeTautomerUtils::highlightChains(BaseMolecule &g1, BaseMolecule &g2, const Array<int> &chains_2,
                                               const int *core_2)
   {
      for (int i = g2.vertexBegin(); i != g2.vertexEnd(); i = g2.vertexNext(i))
         if (chains_2[i] > 0 || (core_2 != 0 && core_2[i] >= 0))
            g2.highlightAtom(i);

      for (int i = g2.edgeBegin(); i != g2.edgeEnd(); i = g2.edgeNext(i))
      {
         // attached bonds have no counterpart in the target
         if (g2.getBondOrder(i) == -1 && g2.possibleBondOrder(i, 1))
            continue;

         const Edge &edge = g2.getEdge(i);
         int c1 = chains_2[edge.begin];
         int c2 = chains_2[edge.end];

         // Consecutive chain atoms carry positive numbers one apart. A bond between atoms numbered
         // 2 and 4 is no chain step and is left to the core test, which wants a matching edge in
         // g1.
         if (c1 > 0 && c2 > 0 && std::abs(c1 - c2) == 1)
            g2.highlightBond(i);
         else if (core_2 != 0 && core_2[edge.begin] >= 0 && core_2[edge.end] >= 0)
         {
            if (g1.findEdgeIndex(core_2[edge.begin], core_2[edge.end]) != -1)
               g2.highlightBond(i);
         }
      }
   }
} // namespace tavrel
