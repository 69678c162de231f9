/*
 * Compares the atom map of a reaction with the reacting-centre marks of its bonds. Map numbers
 * without a partner on the other side are dropped first. Each bond is then held against its
 * counterparts in the molecules matched to its own, and the changes it shows are gathered as bits,
 * one array per component. A last pass sets these bits against the marks and, depending on the
 * flags, rewrites the marks, collects numbers to drop or stops at the first conflict. Aromaticity
 * is read from a separate aromatized copy, so the reaction's own bonds stay as given.
 */
#include "foundation/cancellation_handler.h"
#include "foundation/reusable_obj.h"
#include "foundation/reusable_obj_array.h"
#include "molecule/base_molecule.h"
#include "reaction/base_reaction.h"
#include "reaction/reaction_automapper.h"
#include "reaction/rsubstructure_mcs.h"

namespace tavrel
{

namespace
{
   // -1 (not a centre) reads as "unchanged" when marks are taken as bits
   int markBits(int mark)
   {
      return mark == BaseReaction::RC_NOT_CENTER ? BaseReaction::RC_UNCHANGED : mark;
   }

   // Compared rather than subtracted, as the difference of two far-apart ints can overflow:
   // 2000000000 minus -2000000000 does not fit.
   int cmpInt(int &a, int &b, void *)
   {
      return (a > b) - (a < b);
   }

   // Binary search, so the array must be ascending; duplicates do no harm. For 4 in {3, 5, 9}, mid
   // is 1 (5, too large), hi becomes 0, then 3 is too small, lo becomes 1 and the loop ends with
   // false.
   bool isListed(const Array<int> &sorted, int value)
   {
      int lo = 0, hi = sorted.size() - 1;
      while (lo <= hi)
      {
         int mid = (lo + hi) / 2;
         if (sorted[mid] == value)
            return true;
         if (sorted[mid] < value)
            lo = mid + 1;
         else
            hi = mid - 1;
      }
      return false;
   }

   // The aromatized copy of the reaction, made only when a bond pair needs
   // it: reactions without linked bonds (most index records) never pay for it.
   class AromatizedTwin
   {
   public:
      explicit AromatizedTwin(BaseReaction &source)
          : _source(source), TAVREL_POOL_MEMBER_INIT(_slots), TAVREL_POOL_MEMBER_INIT(_atoms)
      {
      }

      AromatizedTwin(const AromatizedTwin &) = delete;
      AromatizedTwin &operator=(const AromatizedTwin &) = delete;

      bool isAromatic(int slot, int bond)
      {
         if (_twin.get() == nullptr)
         {
            _twin.reset(_source.neu());
            // _slots and _atoms lead from slots and atoms of the source to those of the copy, and
            // later lookups go through them.
            _twin->clone(_source, &_slots, nullptr, &_atoms);
            _twin->aromatize();
         }
         const Edge &edge = _source.getBaseMolecule(slot).getEdge(bond);
         int t = _slots[slot];
         BaseMolecule &mol = _twin->getBaseMolecule(t);
         // The bond is found by its translated end atoms, so the copy need not number its bonds
         // alike. A pair with no bond there counts as not aromatic.
         int e = mol.findEdgeIndex(_atoms[t][edge.begin], _atoms[t][edge.end]);
         return e >= 0 && mol.getBondOrder(e) == AROMATIC_BOND_ORDER;
      }

   private:
      BaseReaction &_source;
      AutoPtr<BaseReaction> _twin;
      TAVREL_POOL_MEMBER(Array<int>, _slots);
      TAVREL_POOL_MEMBER(ObjArray<Array<int>>, _atoms);
   };
} // namespace

bool ReactionAutomapper::_checkAtomMapping(bool fix_centres, bool fix_numbers, bool include_partial_bonds)
{
   BaseReaction &rxn = _mappedReaction;
   int end = rxn.end();

   // The check compares every pair of a reactant and a product, which takes
   // seconds for thousands of components; a cancel cuts it short. Numbers
   // the final check could not verify are not kept.
   auto cutShort = [&]() {
      if (fix_numbers)
         rxn.clearAAM();
      return false;
   };
   auto cancelled = [&]() { return cancellation_handler != nullptr && cancellation_handler->isCancelled(); };
   if (cancelled())
      return cutShort();

   ReactionMapMatchingData matching(rxn);
   matching.createBondMatchingData();

   TAVREL_POOL_LOCAL(ReusableObjArray<Array<int>>, observed);
   observed.clear();
   observed.resize(end);
   for (int m = rxn.begin(); m != end; m = rxn.next(m))
   {
      // Flags are looked up by bond index, hence the size is edgeEnd() and not the number of
      // bonds.
      observed[m].clear_resize(rxn.getBaseMolecule(m).edgeEnd());
      observed[m].zerofill();
   }

   AromatizedTwin twin(rxn);
   // No search is run on this object; it is only the context handed to atomConditionReact below.
   RSubstructureMcs conditions(rxn, *this);

   TAVREL_POOL_LOCAL(Array<int>, removal);
   TAVREL_POOL_LOCAL(Array<int>, linked);
   TAVREL_POOL_LOCAL(Array<int>, atoms);
   TAVREL_POOL_LOCAL(Array<int>, is_reactant);
   removal.clear();
   is_reactant.clear_resize(end);
   is_reactant.zerofill();
   for (int r = rxn._nextElement(BaseReaction::ROLE_REACTANT, -1); r != end;
        r = rxn._nextElement(BaseReaction::ROLE_REACTANT, r))
      is_reactant[r] = 1;

   // numbers without a partner on the other side
   for (int m = rxn.begin(); m != end; m = rxn.next(m))
   {
      BaseMolecule &mol = rxn.getBaseMolecule(m);
      Array<int> &aam = rxn.getAAMArray(m);
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         if (aam[a] > 0 && matching.nextAtomMap(m, -1, a) == matching.endAtomMap())
            aam[a] = 0;
   }

   // the changes each bond shows under the map
   for (int m = rxn.begin(); m != end; m = rxn.next(m))
   {
      if (cancelled())
         return cutShort();
      BaseMolecule &mol = rxn.getBaseMolecule(m);
      Array<int> &flags = observed[m];
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
      {
         // Bits from all matched molecules add up, so a bond kept in one product and broken in
         // another carries both.
         for (int m2 = matching.nextMap(m, -1); m2 != matching.endMap(); m2 = matching.nextMap(m, m2))
         {
            BaseMolecule &mol2 = rxn.getBaseMolecule(m2);
            if (matching.getBondMap(m, m2, i, &linked))
            {
               for (int k = 0; k < linked.size(); k++)
               {
                  int j = linked[k];
                  bool arom1 = twin.isAromatic(m, i);
                  bool arom2 = twin.isAromatic(m2, j);
                  // While numbers are being fixed, a pair with an aromatic bond just repeats the
                  // bond's own mark and so cannot contradict it.
                  if (fix_numbers && (arom1 || arom2))
                  {
                     flags[i] |= markBits(rxn.getReactingCenter(m, i));
                     continue;
                  }
                  bool same = RSubstructureMcs::bondConditionReactSimple(mol, mol2, i, j, nullptr);
                  // Differing bonds count as a change unless both are aromatic, where single
                  // against double is only another way to draw the ring. A matching pair with one
                  // aromatic side sets both bits, so a mark that lacks either of them is
                  // contradicted.
                  if (!same && !(arom1 && arom2))
                     flags[i] |= BaseReaction::RC_ORDER_CHANGED;
                  else
                  {
                     flags[i] |= BaseReaction::RC_UNCHANGED;
                     if (same && arom1 != arom2)
                        flags[i] |= BaseReaction::RC_ORDER_CHANGED;
                  }
               }
               continue;
            }

            // no counterpart: made or broken unless an unmapped neighbour of
            // the linked atoms could stand for the other end
            const Edge &edge = mol.getEdge(i);
            int ends[2][2] = {{edge.begin, edge.end}, {edge.end, edge.begin}};
            // Each end is tried in turn: pair[0] needs a mapped atom in m2, and pair[1] is looked
            // for among the unmapped neighbours there. One fitting neighbour leaves this end
            // without a verdict, but the other end may still set the bit.
            for (auto &pair : ends)
            {
               if (!matching.getAtomMap(m, m2, pair[0], &atoms))
                  continue;
               bool ok = true;
               const Array<int> &aam2 = rxn.getAAMArray(m2);
               for (int k = 0; k < atoms.size() && ok; k++)
               {
                  const Vertex &vx = mol2.getVertex(atoms[k]);
                  for (int n = vx.neiBegin(); n != vx.neiEnd(); n = vx.neiNext(n))
                  {
                     int y = vx.neiVertex(n);
                     if (aam2[y] != 0)
                        continue;
                     if (RSubstructureMcs::atomConditionReact(mol, mol2, nullptr, pair[1], y, &conditions))
                     {
                        ok = false;
                        break;
                     }
                  }
               }
               if (ok)
                  flags[i] |= BaseReaction::RC_MADE_OR_BROKEN;
            }
         }
      }
   }

   bool result = true;
   for (int m = rxn.begin(); m != end; m = rxn.next(m))
   {
      BaseMolecule &mol = rxn.getBaseMolecule(m);
      Array<int> &flags = observed[m];
      Array<int> &aam = rxn.getAAMArray(m);
      Array<int> &centres = rxn.getReactingCenterArray(m);
      bool reactant = is_reactant[m] != 0;
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
      {
         int h = markBits(centres[i]);
         const Edge &edge = mol.getEdge(i);
         if (!include_partial_bonds && (aam[edge.begin] <= 0 || aam[edge.end] <= 0))
            continue;
         // Passes when the mark covers every observed bit. If RC_UNCHANGED and RC_ORDER_CHANGED
         // were observed and only RC_UNCHANGED is marked, the order bit remains and the bond goes
         // on to the handling below. A bond with nothing observed passes under any nonzero mark; a
         // zero mark never passes here.
         if ((flags[i] & ~h) == 0 && h != 0)
            continue;

         // fix_centres takes precedence over fix_numbers. The result is false even though the mark
         // now agrees with the map.
         if (fix_centres)
         {
            centres[i] = flags[i];
            result = false;
         }
         else if (!fix_numbers)
            return false;
         else if (h != 0 && reactant)
         {
            // Numbers are only collected here. Zeroing them at once would make later bonds look
            // partly mapped, and without include_partial_bonds those would skip their test.
            removal.push(aam[edge.begin]);
            removal.push(aam[edge.end]);
            result = false;
         }
      }
   }

   if (fix_numbers && removal.size() > 0)
   {
      // Sorted for isListed. A listed number is dropped from reactants and products alike, so no
      // half of a pair stays behind. A 0 collected from a partly mapped bond has no effect, as
      // only positive numbers are looked up.
      removal.qsort(cmpInt, nullptr);
      for (int m = rxn.begin(); m != end; m = rxn.next(m))
      {
         BaseMolecule &mol = rxn.getBaseMolecule(m);
         Array<int> &aam = rxn.getAAMArray(m);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            if (aam[a] > 0 && isListed(removal, aam[a]))
               aam[a] = 0;
      }
   }

   return result;
}

} // namespace tavrel
