/*
 * Splits a molecule into its parts by repeated halving and calls the visitor on each. A counting
 * sort first groups the atoms by part; the recursion then copies each half out of its parent's
 * copy until one part is left. Every level carries its own index table back to the original
 * molecule, so the visitor gets original atom numbers however deep the copy is.
 */
#include "molecule/molecule_parts.h"

#include "foundation/auto_ptr.h"
#include "foundation/reusable_obj.h"
#include "molecule/molecule.h"

namespace tavrel
{

namespace
{
   // m holds the parts first .. first + starts.size() - 2, whose atoms atoms
   // lists in m's indices, part after part (starts: one offset per part and the end).
   void visitParts(BaseMolecule &m, const Array<int> &to_whole, const Array<int> &atoms, const Array<int> &starts,
                   int first, const MoleculeParts::Visitor &visit)
   {
      int count = starts.size() - 1;
      if (count == 1)
      {
         visit(m, to_whole, first);
         return;
      }
      // For 5 parts the halves hold 2 and 3. Neither is empty when count is at least 2, so the
      // recursion ends, and taking the lower half first keeps the visits in part order.
      int half = count / 2;
      for (int side = 0; side < 2; side++)
      {
         int lo = side == 0 ? 0 : half;
         int hi = side == 0 ? half : count;
         TAVREL_POOL_LOCAL(Array<int>, list);
         TAVREL_POOL_LOCAL(Array<int>, mapping);
         TAVREL_POOL_LOCAL(Array<int>, sub_to_whole);
         TAVREL_POOL_LOCAL(Array<int>, sub_atoms);
         TAVREL_POOL_LOCAL(Array<int>, sub_starts);
         // a plain molecule's copies come from the pool; a query's are its own kind
         TAVREL_POOL_LOCAL(Molecule, pooled);
         AutoPtr<BaseMolecule> owned;
         if (m.isQueryMolecule())
            owned.reset(m.neu());
         BaseMolecule &sub = m.isQueryMolecule() ? owned.ref() : pooled;
         list.clear();
         for (int k = starts[lo]; k < starts[hi]; k++)
            list.push(atoms[k]);
         sub.makeSubmolecule(m, list, &mapping, 0);
         sub_to_whole.clear_resize(sub.vertexEnd());
         sub_atoms.clear_resize(list.size());
         for (int k = 0; k < list.size(); k++)
         {
            // Chains two mappings: if atom 7 of m is atom 12 of the whole and becomes atom 2 here,
            // sub_to_whole[2] = 12.
            sub_to_whole[mapping[list[k]]] = to_whole[list[k]];
            sub_atoms[k] = mapping[list[k]];
         }
         sub_starts.clear();
         // Offsets are rebased to the half's own list: starts 0, 3, 5, 9 with lo = 1 and hi = 3
         // give 0, 2, 6.
         for (int u = lo; u <= hi; u++)
            sub_starts.push(starts[u] - starts[lo]);
         visitParts(sub, sub_to_whole, sub_atoms, sub_starts, first + lo, visit);
      }
   }
} // namespace

void MoleculeParts::forEach(BaseMolecule &mol, const Array<int> &part_of, int parts, const Visitor &visit)
{
   TAVREL_POOL_LOCAL(Array<int>, atoms);
   TAVREL_POOL_LOCAL(Array<int>, starts);
   TAVREL_POOL_LOCAL(Array<int>, fill);
   TAVREL_POOL_LOCAL(Array<int>, to_whole);
   // With zero parts visitParts would keep halving zero and never reach its single-part end.
   if (parts <= 0)
      return;
   starts.clear_resize(parts + 1);
   starts.zerofill();
   // Counts go one slot up so that the running sum turns them into start offsets: part_of 0, 1, 0
   // gives 0, 2, 1 and then 0, 2, 3.
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      starts[part_of[v] + 1]++;
   for (int u = 0; u < parts; u++)
      starts[u + 1] += starts[u];
   // fill advances as atoms are placed, while starts must stay intact for the recursion.
   fill.copy(starts);
   atoms.clear_resize(starts[parts]);
   to_whole.clear_resize(mol.vertexEnd());
   for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
   {
      atoms[fill[part_of[v]]++] = v;
      to_whole[v] = v;
   }
   visitParts(mol, to_whole, atoms, starts, 0, visit);
}

} // namespace tavrel
