/*
 * Spreads existing map numbers to unmapped atoms where a structure occurs more than once. One pass
 * works inside each molecule and copies the numbers of its mapped part onto unmapped repeats. The
 * other works on a reduced copy of the reaction, in which reactants keep their mapped atoms and
 * products their unmapped ones, and fits reactant fragments into what is left of each product.
 * Both write their results to _mappedReaction, and one number may end up on several atoms. Neither
 * invents a number, so they have an effect only once a first mapping exists.
 */
#include "foundation/auto_ptr.h"
#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"
#include "reaction/base_reaction.h"
#include "reaction/reaction_automapper.h"
#include "reaction/rsubstructure_mcs.h"

namespace tavrel
{

namespace
{
   const int HYDROGEN = 1;
   // parts must be larger than this to count as a repeated fragment
   const int MIN_REPEATED_PART = 3;
} // namespace

// Repeated parts inside one molecule take the numbers of their mapped twin.
void ReactionAutomapper::_considerDissociation()
{
   BaseReaction &rxn = _mappedReaction;

   TAVREL_POOL_LOCAL(Array<int>, removed);
   TAVREL_POOL_LOCAL(Array<int>, map);

   for (int m = rxn.begin(); m != rxn.end(); m = rxn.next(m))
   {
      BaseMolecule &mol = rxn.getBaseMolecule(m);
      Array<int> &aam = rxn.getAAMArray(m);

      int mapped = 0, unmapped = 0;
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         if (aam[a] > 0)
            mapped++;
         else
            unmapped++;

      // At least 4 mapped atoms and as many unmapped ones are needed. With 5 mapped and 12
      // unmapped atoms, and all five placed each time, the loop below leaves 7, then 2, and stops
      // because 5 exceeds 2.
      if (mapped <= MIN_REPEATED_PART || unmapped < mapped)
         continue;

      AutoPtr<BaseMolecule> mapped_part(mol.neu());
      // Indices are kept so that aam, which belongs to mol, can be read with atoms of the copy.
      // The part is built once: new numbers go only to atoms outside it, so it stays the pattern
      // for each round.
      mapped_part->clone_KeepIndices(mol, 0);
      mapped_part->aromatize();
      removed.clear();
      for (int a = mapped_part->vertexBegin(); a != mapped_part->vertexEnd(); a = mapped_part->vertexNext(a))
         if (aam[a] <= 0)
            removed.push(a);
      mapped_part->removeAtoms(removed);
      if (mapped_part->vertexCount() == 0)
         continue;

      // The unmapped part is cut anew each round, so atoms numbered in the last one are not
      // matched again. Hydrogens are left out of it but still count in unmapped; the loop may
      // therefore end through an empty part or a failed search instead of the count.
      while (mapped <= unmapped)
      {
         AutoPtr<BaseMolecule> unmapped_part(mol.neu());
         unmapped_part->clone_KeepIndices(mol, 0);
         unmapped_part->aromatize();
         removed.clear();
         for (int a = unmapped_part->vertexBegin(); a != unmapped_part->vertexEnd(); a = unmapped_part->vertexNext(a))
            if (aam[a] > 0 || unmapped_part->getAtomNumber(a) == HYDROGEN)
               removed.push(a);
         unmapped_part->removeAtoms(removed);
         if (unmapped_part->vertexCount() == 0)
            break;

         RSubstructureMcs rmcs(rxn, mapped_part.ref(), unmapped_part.ref(), *this);
         rmcs.userdata = &rmcs;
         if (!rmcs.searchSubstructure(&map))
            break;

         // both parts keep the molecule's indices, so map entries are atoms of mol
         for (int i = mapped_part->vertexBegin(); i != mapped_part->vertexEnd(); i = mapped_part->vertexNext(i))
         {
            if (i >= map.size())
               break;
            int j = map[i];
            if (j >= 0 && j < aam.size())
               aam[j] = aam[i];
         }

         unmapped = 0;
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            if (aam[a] == 0)
               unmapped++;
      }
   }
}

// Unmapped parts of products that repeat a mapped part of a reactant take
// its numbers.
void ReactionAutomapper::_considerDimerization()
{
   BaseReaction &rxn = _mappedReaction;

   AutoPtr<BaseReaction> reduced(rxn.neu());
   TAVREL_POOL_LOCAL(Array<int>, slots);
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, atoms);
   // slots and atoms lead from components and atoms of rxn to those of the copy. They are needed
   // at the end, as only the copy is cut down and numbered until then.
   reduced->clone(rxn, &slots, nullptr, &atoms);

   BaseReaction &red = reduced.ref();
   int end = red.end();

   for (int r = red._nextElement(BaseReaction::ROLE_REACTANT, -1); r != end;
        r = red._nextElement(BaseReaction::ROLE_REACTANT, r))
   {
      // Passing false keeps the numbered atoms: the reactant fragments are the source of the
      // numbers.
      _removeUnusedInfo(red, r, false);
      _removeSmallComponents(red.getBaseMolecule(r));
   }

   TAVREL_POOL_LOCAL(Array<int>, map);
   TAVREL_POOL_LOCAL(Array<int>, best_map);
   bool numbered = false;

   for (int p = red._nextElement(BaseReaction::ROLE_PRODUCT, -1); p != end;
        p = red._nextElement(BaseReaction::ROLE_PRODUCT, p))
   {
      BaseMolecule &pmol = red.getBaseMolecule(p);
      pmol.aromatize();

      while (true)
      {
         // Passing true strips the numbered atoms, including those numbered in the previous round,
         // so each round sees only the rest. The loop ends when 2 or fewer atoms are left or no
         // reactant fits.
         _removeUnusedInfo(red, p, true);
         _removeSmallComponents(pmol);
         if (pmol.vertexCount() <= 2)
            break;

         // Starting at 3 with a strict comparison asks for a score of at least 4. Scores of 4, 6
         // and 6 pick the second reactant, as a tie keeps the earlier one.
         int best = MIN_REPEATED_PART, best_reactant = -1;
         for (int r = red._nextElement(BaseReaction::ROLE_REACTANT, -1); r != end;
              r = red._nextElement(BaseReaction::ROLE_REACTANT, r))
         {
            int found = _validMapFound(red, r, p, map);
            if (found > best)
            {
               best = found;
               best_reactant = r;
               // Copied because the search for the next reactant writes into the same map.
               best_map.copy(map);
            }
         }
         if (best_reactant < 0)
            break;

         BaseMolecule &rmol = red.getBaseMolecule(best_reactant);
         Array<int> &paam = red.getAAMArray(p);
         for (int i = rmol.vertexBegin(); i != rmol.vertexEnd(); i = rmol.vertexNext(i))
         {
            if (i >= best_map.size())
               break;
            // The map runs from reactant atoms to product atoms; a negative entry is a reactant
            // atom with no place in the product.
            int j = best_map[i];
            if (j >= 0)
            {
               paam[j] = red.getAAM(best_reactant, i);
               numbered = true;
            }
         }
      }
   }

   if (!numbered)
      return;

   // Only product numbers changed in the copy, so only products are written back, and only to
   // atoms whose number is still 0.
   for (int g = rxn._nextElement(BaseReaction::ROLE_PRODUCT, -1); g != rxn.end();
        g = rxn._nextElement(BaseReaction::ROLE_PRODUCT, g))
   {
      BaseMolecule &mol = rxn.getBaseMolecule(g);
      Array<int> &aam = rxn.getAAMArray(g);
      int t = slots[g];
      const Array<int> &to_reduced = atoms[t];
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      {
         if (aam[a] != 0 || to_reduced[a] < 0)
            continue;
         // An atom numbered above has since been stripped from the copy's graph, yet its number is
         // still read from the copy's map, so that entry has to outlive the removal.
         int number = red.getAAM(t, to_reduced[a]);
         if (number > 0)
            aam[a] = number;
      }
   }
}

int ReactionAutomapper::_validMapFound(BaseReaction &reaction, int reactant, int product, Array<int> &map) const
{
   BaseMolecule &rmol = reaction.getBaseMolecule(reactant);
   BaseMolecule &pmol = reaction.getBaseMolecule(product);
   if (rmol.vertexCount() <= 2)
      return 0;

   RSubstructureMcs rmcs(reaction, reactant, product, *this);
   rmcs.cb_match_vertex = RSubstructureMcs::atomConditionReact;
   rmcs.cb_match_edge = RSubstructureMcs::bondConditionReact;
   rmcs.userdata = &rmcs;

   if (!rmcs.searchSubstructure(&map))
      return 0;
   // The smaller atom count is the score, as a one-to-one match cannot cover more: 7 reactant
   // atoms against 5 product atoms give 5. A score of 0 means no match.
   int r = rmol.vertexCount(), p = pmol.vertexCount();
   return r < p ? r : p;
}

// The mapped argument names the atoms to drop: true drops the numbered ones, false the unnumbered
// ones, and hydrogens go either way. Indices are gathered first and removed together, so the walk
// never runs over a changing graph.
void ReactionAutomapper::_removeUnusedInfo(BaseReaction &reaction, int slot, bool mapped) const
{
   BaseMolecule &mol = reaction.getBaseMolecule(slot);
   const Array<int> &aam = reaction.getAAMArray(slot);

   TAVREL_POOL_LOCAL(Array<int>, removed);
   removed.clear();
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
   {
      bool numbered = aam[a] > 0;
      if (numbered == mapped || mol.getAtomNumber(a) == HYDROGEN)
         removed.push(a);
   }
   if (removed.size() > 0)
      mol.removeAtoms(removed);

   // Without these bonds the pieces on either side can count as separate components. Only a mark
   // equal to RC_MADE_OR_BROKEN cuts; one with further bits leaves the bond in place.
   const Array<int> &centres = reaction.getReactingCenterArray(slot);
   removed.clear();
   for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      if (centres[b] == BaseReaction::RC_MADE_OR_BROKEN)
         removed.push(b);
   if (removed.size() > 0)
      mol.removeBonds(removed);
}

void ReactionAutomapper::_removeSmallComponents(BaseMolecule &mol) const
{
   int components = mol.countComponents();
   const Array<int> &decomposition = mol.getDecomposition();

   TAVREL_POOL_LOCAL(Array<int>, removed);
   removed.clear();
   // Of components with 1, 2 and 5 atoms only the last stays. Callers strip atoms and bonds first,
   // so the sizes counted here are those of the remaining fragments.
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
   {
      int c = decomposition[a];
      if (c >= 0 && c < components && mol.countComponentVertices(c) <= 2)
         removed.push(a);
   }
   if (removed.size() > 0)
      mol.removeAtoms(removed);
}

} // namespace tavrel
