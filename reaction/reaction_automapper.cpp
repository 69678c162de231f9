/*
 * Finds which product atoms come from which reactant atoms and writes matching map numbers into
 * the reaction. automap splits the molecules into connected components in a work copy, numbers the
 * reactant atoms there, and explains each product by matching reactants against it in several
 * orders, keeping the best result. _setupReactionInvMap then carries the numbers back through the
 * index tables made during copying. _reactantNumbers and _numberUsed are shared along the way:
 * they turn a map number into a compact slot and record which numbers the products already use.
 */
#include "reaction/reaction_automapper.h"

#include "foundation/cancellation_handler.h"
#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule_parts.h"
#include "reaction/base_reaction.h"
#include "reaction/rsubstructure_mcs.h"

namespace tavrel
{

IMPL_ERROR(ReactionAutomapper, "Reaction automapper")

namespace
{
   const int HYDROGEN = 1;

   // Whatever does not have atomic number 1 counts, so a molecule of explicit hydrogens alone
   // gives 0.
   int heavyAtomCount(BaseMolecule &mol)
   {
      int count = 0;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         if (mol.getAtomNumber(i) != HYDROGEN)
            count++;
      return count;
   }
} // namespace

// Installs the handler for the lifetime of the object and restores the previous one in the
// destructor, so it is put back even when mapping throws.
AAMCancellationWrapper::AAMCancellationWrapper(CancellationHandler *handler)
{
   _prev = setCancellationHandler(handler);
}

AAMCancellationWrapper::~AAMCancellationWrapper()
{
   setCancellationHandler(_prev);
}

// The handler current at construction is taken as the default. The reaction is held by reference
// and changed in place, so it must outlive the mapper.
ReactionAutomapper::ReactionAutomapper(BaseReaction &reaction)
    : allow_charge_mismatch(false), allow_valence_mismatch(false), allow_isotope_mismatch(false),
      allow_radical_mismatch(false), cancellation_handler(getCancellationHandler()), _mappedReaction(reaction), _bestAtomCount(0),
      _bestNewNumbers(0), _bestIdleReactants(0), _mapMode(MAP_DISCARD), _numberSpan(1)
{
}

ReactionAutomapper::~ReactionAutomapper()
{
}

// --- driver -------------------------------------------------------------------

void ReactionAutomapper::automap(int mode)
{
   _mapMode = mode;

   TAVREL_POOL_LOCAL(Array<int>, copy_to_source);
   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, copy_atom_sources);

   AAMCancellationWrapper guard(cancellation_handler);

   if (_mapMode != MAP_DISCARD)
      _checkAtomMapping(true, false, false);

   // These three steps depend on each other: the copy fills both index tables, the map numbers the
   // copy, and the last step needs the tables to reach the original atoms.
   _createReactionCopy(copy_to_source, copy_atom_sources);
   _createReactionMap();
   _setupReactionInvMap(copy_to_source, copy_atom_sources);

   // a cancelled mapping keeps what it found; the passes over every pair of components are skipped
   if (cancellation_handler == nullptr || !cancellation_handler->isCancelled())
   {
      _considerDissociation();
      _considerDimerization();
   }

   _checkAtomMapping(false, true, false);
}

// --- work copy ------------------------------------------------------------------

void ReactionAutomapper::_createReactionCopy(Array<int> &copy_to_source, ObjArray<Array<int>> &copy_atom_sources)
{
   _workCopy.reset(_mappedReaction.neu());
   copy_to_source.clear();
   // Pooled arrays can still hold entries from an earlier use, so both tables are emptied before
   // slots are filled in.
   while (copy_atom_sources.size() > 0)
      copy_atom_sources.pop();

   int end = _mappedReaction.end();
   for (int s = _mappedReaction._nextElement(BaseReaction::ROLE_REACTANT, -1); s != end;
        s = _mappedReaction._nextElement(BaseReaction::ROLE_REACTANT, s))
      _createMoleculeCopy(s, true, copy_to_source, copy_atom_sources);
   for (int s = _mappedReaction._nextElement(BaseReaction::ROLE_PRODUCT, -1); s != end;
        s = _mappedReaction._nextElement(BaseReaction::ROLE_PRODUCT, s))
      _createMoleculeCopy(s, false, copy_to_source, copy_atom_sources);

   // Done once all components are in, so that both sides are compared with the same aromatic
   // bonds.
   _workCopy->aromatize();
}

void ReactionAutomapper::_createMoleculeCopy(int source_slot, bool as_reactant, Array<int> &copy_to_source,
                                             ObjArray<Array<int>> &copy_atom_sources)
{
   BaseReaction &copy = _workCopy.ref();
   BaseMolecule &source = _mappedReaction.getBaseMolecule(source_slot);

   TAVREL_POOL_LOCAL(Array<int>, atoms);
   TAVREL_POOL_LOCAL(Array<int>, forward);

   int components = source.countComponents();
   const Array<int> &decomposition = source.getDecomposition();

   // one component after another; copied out of the whole molecule each, they
   // would cost its size per component
   MoleculeParts::forEach(source, decomposition, components, [&](BaseMolecule &part, const Array<int> &to_source, int) {
      int k = as_reactant ? copy.addReactant() : copy.addProduct();
      // Both tables are indexed by the slot in the copy; they are padded up to k, and -1 marks a
      // slot without a source molecule.
      while (copy_to_source.size() <= k)
         copy_to_source.push(-1);
      while (copy_atom_sources.size() <= k)
         copy_atom_sources.push();
      copy_to_source[k] = source_slot;

      BaseMolecule &mol = copy.getBaseMolecule(k);
      atoms.clear();
      for (int a = part.vertexBegin(); a != part.vertexEnd(); a = part.vertexNext(a))
         atoms.push(a);
      mol.makeSubmolecule(part, atoms, &forward, 0);

      Array<int> &sources = copy_atom_sources[k];
      sources.clear_resize(mol.vertexEnd());
      sources.fffill();
      // Joins two maps: forward leads from the part to the copied molecule, to_source from the
      // part to the original one. If part atom 2 becomes copy atom 0 and was source atom 7,
      // sources[0] is 7.
      for (int a = part.vertexBegin(); a != part.vertexEnd(); a = part.vertexNext(a))
         sources[forward[a]] = to_source[a];

      Array<int> &aam = copy.getAAMArray(k);
      Array<int> &inversion = copy.getInversionArray(k);
      // Resized by hand, because the molecule was still empty when its slot was added.
      aam.clear_resize(mol.vertexEnd());
      aam.zerofill();
      inversion.clear_resize(mol.vertexEnd());
      inversion.zerofill();
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      {
         if (sources[a] < 0)
            throw Error("internal error: invalid clone for disconnected component");
         aam[a] = _mappedReaction.getAAM(source_slot, sources[a]);
         inversion[a] = _mappedReaction.getInversion(source_slot, sources[a]);
      }

      Array<int> &centres = copy.getReactingCenterArray(k);
      centres.clear_resize(mol.edgeEnd());
      centres.zerofill();
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         const Edge &edge = mol.getEdge(b);
         // Bond indices differ between the copy and the source, so the bond is looked up by its
         // two source atoms.
         int src_bond = source.findEdgeIndex(sources[edge.begin], sources[edge.end]);
         if (src_bond < 0)
            throw Error("internal error: invalid clone for disconnected component");
         centres[b] = _mappedReaction.getReactingCenter(source_slot, src_bond);
      }
   });
}

// --- numbering --------------------------------------------------------------------

int ReactionAutomapper::_numberSlot(int number) const
{
   // Binary search for a number's position among the sorted reactant numbers, counted from 1. With
   // {3, 7, 9}, 7 gives 2 and 5 gives -1. Slot 0 is never returned, as _numberUsed[0] serves as a
   // counter, so callers test for slot > 0.
   if (number <= 0)
      return -1;
   int lo = 0, hi = _reactantNumbers.size() - 1;
   while (lo <= hi)
   {
      int mid = (lo + hi) / 2;
      if (_reactantNumbers[mid] == number)
         return mid + 1;
      if (_reactantNumbers[mid] < number)
         lo = mid + 1;
      else
         hi = mid - 1;
   }
   return -1;
}

namespace
{
   int cmpInt(int &a, int &b, void *)
   {
      // Compares instead of subtracting, which could overflow for numbers of opposite sign and
      // large size.
      return (a > b) - (a < b);
   }
} // namespace

// Builds the sorted list of distinct reactant numbers and one zeroed mark for each. The marks take
// space by the count of numbers, not by their size, so a single atom mapped 1000000 costs one
// entry.
void ReactionAutomapper::_collectReactantNumbers(BaseReaction &reaction, long long largest)
{
   _reactantNumbers.clear();
   for (int r = reaction._nextElement(BaseReaction::ROLE_REACTANT, -1); r != reaction.end();
        r = reaction._nextElement(BaseReaction::ROLE_REACTANT, r))
   {
      BaseMolecule &mol = reaction.getBaseMolecule(r);
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         if (reaction.getAAM(r, a) > 0)
            _reactantNumbers.push(reaction.getAAM(r, a));
   }
   _reactantNumbers.qsort(cmpInt, nullptr);

   // Removes duplicates in place; this relies on the sort above having put equal numbers side by
   // side.
   int unique = 0;
   for (int i = 0; i < _reactantNumbers.size(); i++)
      if (unique == 0 || _reactantNumbers[unique - 1] != _reactantNumbers[i])
         _reactantNumbers[unique++] = _reactantNumbers[i];
   _reactantNumbers.resize(unique);

   // Held as long long, so adding one to the largest int does not overflow.
   _numberSpan = largest + 1;
   _numberUsed.clear_resize(unique + 1);
   _numberUsed.zerofill();
}

void ReactionAutomapper::_initMappings(BaseReaction &reaction)
{
   int end = reaction.end();
   long long largest = 0;

   // Unless the present numbers are kept, each reactant atom gets a new one, 1, 2, 3 and so on
   // across all reactants, and old numbers are overwritten.
   if (_mapMode != MAP_KEEP)
   {
      int counter = 0;
      for (int r = reaction._nextElement(BaseReaction::ROLE_REACTANT, -1); r != end;
           r = reaction._nextElement(BaseReaction::ROLE_REACTANT, r))
      {
         BaseMolecule &mol = reaction.getBaseMolecule(r);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            reaction.getAAMArray(r)[a] = ++counter;
      }
      largest = counter;
   }
   else
   {
      // the present numbers, ascending, to find the gaps the new ones fill
      TAVREL_POOL_LOCAL(Array<int>, present);
      present.clear();
      for (int r = reaction._nextElement(BaseReaction::ROLE_REACTANT, -1); r != end;
           r = reaction._nextElement(BaseReaction::ROLE_REACTANT, r))
      {
         BaseMolecule &mol = reaction.getBaseMolecule(r);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            int v = reaction.getAAM(r, a);
            if (v > 0)
               present.push(v);
            if (v > largest)
               largest = v;
         }
      }
      present.qsort(cmpInt, nullptr);

      int counter = 0, cursor = 0;
      for (int r = reaction._nextElement(BaseReaction::ROLE_REACTANT, -1); r != end;
           r = reaction._nextElement(BaseReaction::ROLE_REACTANT, r))
      {
         BaseMolecule &mol = reaction.getBaseMolecule(r);
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            if (reaction.getAAM(r, a) != 0)
               continue;
            // new numbers only grow, so one pass over the sorted list skips the taken ones
            counter++;
            // With present numbers {1, 2, 5}, the first unmapped atom steps past 1 and 2 and gets
            // 3, the next gets 4, and the third skips 5 and gets 6. Duplicates in the list fall
            // below the counter and are simply passed over.
            while (cursor < present.size() && present[cursor] <= counter)
            {
               if (present[cursor] == counter)
                  counter++;
               cursor++;
            }
            reaction.getAAMArray(r)[a] = counter;
         }
      }
      if (counter > largest)
         largest = counter;
   }

   // Runs after the numbering, since _numberSlot can find only the numbers listed here.
   _collectReactantNumbers(reaction, largest);

   for (int p = reaction._nextElement(BaseReaction::ROLE_PRODUCT, -1); p != end;
        p = reaction._nextElement(BaseReaction::ROLE_PRODUCT, p))
      reaction.getAAMArray(p).zerofill();
}

// --- reactant orders ------------------------------------------------------------------

void ReactionAutomapper::_permutation(const Array<int> &slots, ObjArray<Array<int>> &orders)
{
   // Appends the given order and then its successors in lexicographic order until there are none
   // or the limit is passed. Only successors are produced, so the slots must start in ascending
   // order to cover all arrangements. An empty list yields one empty order.
   TAVREL_POOL_LOCAL(Array<int>, current);
   current.copy(slots);
   int n = current.size();

   while (true)
   {
      orders.push().copy(current);
      if (orders.size() > MAX_PERMUTATIONS_NUMBER)
         break;

      // Looks from the right for the last element smaller than its neighbour. From {0, 2, 1} this
      // is the 0; it is swapped with the 1, and the reversed tail gives {1, 0, 2}.
      int i = n - 2;
      while (i >= 0 && current[i] >= current[i + 1])
         i--;
      if (i < 0)
         break;
      int j = n - 1;
      while (current[j] <= current[i])
         j--;
      current.swap(i, j);
      for (int a = i + 1, b = n - 1; a < b; a++, b--)
         current.swap(a, b);
   }
}

// Only reactants with more than SMALL_REACTANT_ATOMS heavy atoms are permuted. The small ones keep
// a fixed order and are tried as a block after or before the others, which holds the number of
// orders down.
void ReactionAutomapper::_createPermutations(BaseReaction &reaction, ObjArray<Array<int>> &orders)
{
   TAVREL_POOL_LOCAL(Array<int>, big);
   TAVREL_POOL_LOCAL(Array<int>, small);
   big.clear();
   small.clear();

   for (int r = reaction._nextElement(BaseReaction::ROLE_REACTANT, -1); r != reaction.end();
        r = reaction._nextElement(BaseReaction::ROLE_REACTANT, r))
   {
      if (heavyAtomCount(reaction.getBaseMolecule(r)) > SMALL_REACTANT_ATOMS)
         big.push(r);
      else
         small.push(r);
   }

   orders.clear();
   _permutation(big, orders);

   if (small.size() == 0)
      return;

   int n = orders.size();
   int with_small_last = n;
   // Each order is doubled while the total stays within 4999. With large slots {0, 2} and small
   // slot 1 the result is {0, 2, 1}, {2, 0, 1}, {1, 0, 2} and {1, 2, 0}. A longer list is not
   // doubled: its first half gets the small reactants last and the rest get them first.
   if (2 * n <= 4999)
   {
      for (int i = 0; i < n; i++)
         orders.push().copy(orders[i]);
   }
   else
      with_small_last = n / 2;

   TAVREL_POOL_LOCAL(Array<int>, tmp);
   for (int i = 0; i < orders.size(); i++)
   {
      Array<int> &order = orders[i];
      if (i < with_small_last)
      {
         for (int k = 0; k < small.size(); k++)
            order.push(small[k]);
      }
      else
      {
         tmp.copy(small);
         for (int k = 0; k < order.size(); k++)
            tmp.push(order[k]);
         order.copy(tmp);
      }
   }
}

// --- product loop ----------------------------------------------------------------------

void ReactionAutomapper::_createReactionMap()
{
   BaseReaction &copy = _workCopy.ref();

   // Created before _initMappings, which overwrites reactant numbers and zeroes the product
   // numbers that existing pairs are known by.
   ReactionMapMatchingData matching(copy);
   matching.createAtomMatchingData();

   _initMappings(copy);

   AutoPtr<BaseReaction> trial(copy.neu());

   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, orders);
   _createPermutations(copy, orders);

   TAVREL_POOL_LOCAL(Array<int>, candidate);

   int end = copy.end();
   for (int p = copy._nextElement(BaseReaction::ROLE_PRODUCT, -1); p != end;
        p = copy._nextElement(BaseReaction::ROLE_PRODUCT, p))
   {
      if (cancellation_handler != nullptr && cancellation_handler->isCancelled())
         break;
      candidate.clear_resize(copy.getAAMArray(p).size());
      // The best scores belong to one product and start again for the next.
      _bestAtomCount = 0;
      _bestNewNumbers = 0;
      _bestIdleReactants = 0;

      for (int k = 0; k < orders.size(); k++)
      {
         // every order clones the whole reaction, and there is a round of orders per product
         if (cancellation_handler != nullptr && cancellation_handler->isCancelled())
            break;
         // _handleWithProduct removes atoms from the trial's product, so each order needs a fresh
         // clone; the work copy itself stays whole.
         trial->clone(copy, nullptr, nullptr, nullptr);
         int idle = _handleWithProduct(orders[k], candidate, trial.ref(), p, matching);
         if (_chooseBestMapping(copy, candidate, p, idle))
            break;
      }

      // The marks are rebuilt from the products finished so far, up to and including p, so the
      // next product is scored by the numbers it would add. The last rebuild also tells
      // _setupReactionInvMap which reactant numbers are in use.
      _numberUsed.zerofill();
      for (int q = copy._nextElement(BaseReaction::ROLE_PRODUCT, -1); q != end;
           q = copy._nextElement(BaseReaction::ROLE_PRODUCT, q))
      {
         const Array<int> &aam = copy.getAAMArray(q);
         for (int a = 0; a < aam.size(); a++)
         {
            int slot = _numberSlot(aam[a]);
            if (slot > 0)
               _numberUsed[slot] = 1;
         }
         if (q == p)
            break;
      }
   }
}

// Matches the reactants one after another against what is left of the product and removes the
// atoms each one explains. Fills candidate with a map number per product atom, 0 where none was
// found, and returns how many reactants contributed nothing. Atom indices must survive the
// removals, since candidate is later used as the map array of the complete product.
int ReactionAutomapper::_handleWithProduct(const Array<int> &order, Array<int> &candidate, BaseReaction &trial,
                                           int product, ReactionMapMatchingData &matching)
{
   BaseMolecule &pmol = trial.getBaseMolecule(product);

   TAVREL_POOL_LOCAL(Array<int>, removed);
   removed.clear();
   // Explicit product hydrogens are left out of the matching, so their candidate entries remain 0.
   for (int a = pmol.vertexBegin(); a != pmol.vertexEnd(); a = pmol.vertexNext(a))
      if (pmol.getAtomNumber(a) == HYDROGEN)
         removed.push(a);
   if (removed.size() > 0)
      pmol.removeAtoms(removed);

   candidate.zerofill();
   _numberUsed[0] = 0;
   int idle = 0;

   TAVREL_POOL_LOCAL(Array<int>, input);
   TAVREL_POOL_LOCAL(Array<int>, output);
   TAVREL_POOL_LOCAL(Array<int>, partners);
   TAVREL_POOL_LOCAL(Array<int>, taken_atoms);
   TAVREL_POOL_LOCAL(Array<int>, taken_mark);

   for (int pos = 0; pos < order.size(); pos++)
   {
      // a reaction of many reactants spends long in one order
      if (cancellation_handler != nullptr && cancellation_handler->isCancelled())
         break;
      int r = order[pos];
      BaseMolecule &rmol = trial.getBaseMolecule(r);

      input.clear();
      if (_mapMode != MAP_DISCARD)
      {
         // Pairs known from the existing mapping seed the search: the entry at a reactant atom
         // holds its product atom, and -1 means free. Only the first partner of a product atom is
         // used. If nothing is paired, the array is emptied again.
         input.clear_resize(rmol.vertexEnd());
         input.fffill();
         bool paired = false;
         for (int x = pmol.vertexBegin(); x != pmol.vertexEnd(); x = pmol.vertexNext(x))
            if (matching.getAtomMap(product, r, x, &partners))
            {
               input[partners[0]] = x;
               paired = true;
            }
         if (!paired)
            input.clear();
      }

      output.clear();
      {
         RSubstructureMcs rmcs(trial, r, product, *this);
         // The common-substructure search runs only when matching the reactant as a substructure
         // fails.
         if (!rmcs.searchSubstructureReact(_workCopy->getBaseMolecule(r), &input, &output))
            rmcs.searchMaxCommonSubReact(&input, &output);
      }

      if (output.size() == 0)
         idle++;
      else
      {
         const Array<int> &raam = trial.getAAMArray(r);
         // the explained atoms leave the product together: removing them one at a time costs a pass
         // over the product each
         taken_atoms.clear();
         taken_mark.clear_resize(pmol.vertexEnd());
         taken_mark.zerofill();
         for (int i = 0; i < output.size(); i++)
         {
            int j = output[i];
            // Skips reactant atoms without a partner, product atoms already removed, and a product
            // atom that appears twice in this result, so none is removed twice.
            if (j < 0 || !pmol.hasVertex(j) || taken_mark[j] != 0)
               continue;
            int v = raam[i];
            candidate[j] = v;
            int slot = _numberSlot(v);
            // Counts the atoms whose number no earlier product uses; _chooseBestMapping takes this
            // as its last tie-breaker.
            if (slot > 0 && _numberUsed[slot] == 0)
               _numberUsed[0]++;
            taken_mark[j] = 1;
            taken_atoms.push(j);
         }
         if (taken_atoms.size() > 0)
            pmol.removeAtoms(taken_atoms);
         else
            idle++;
      }

      if (pmol.vertexCount() == 0)
      {
         // The product is fully explained, so the remaining reactants are idle too: with four
         // reactants and the product used up at position 1, two more are added.
         idle += order.size() - 1 - pos;
         break;
      }
   }

   return idle;
}

bool ReactionAutomapper::_chooseBestMapping(BaseReaction &reaction, Array<int> &candidate, int product,
                                            int idle_reactants)
{
   int count = 0;
   for (int i = 0; i < candidate.size(); i++)
      if (candidate[i] > 0)
         count++;

   // More mapped atoms win; on a tie, more idle reactants, meaning fewer are needed; then more
   // newly used numbers. A full tie keeps the earlier order.
   bool better = count > _bestAtomCount ||
                 (count == _bestAtomCount && idle_reactants > _bestIdleReactants) ||
                 (count == _bestAtomCount && idle_reactants == _bestIdleReactants && _numberUsed[0] > _bestNewNumbers);
   if (!better)
      return false;

   _bestAtomCount = count;
   _bestIdleReactants = idle_reactants;
   _bestNewNumbers = _numberUsed[0];
   reaction.getAAMArray(product).copy(candidate);

   // Adds the numbers this product brings in to those marked by earlier products; index 0 is the
   // counter, so the loop starts at 1.
   long long used = _numberUsed[0];
   for (int i = 1; i < _numberUsed.size(); i++)
      if (_numberUsed[i] != 0)
         used++;
   // Tells the caller to stop trying orders once the count reaches the largest number. If the
   // reactant numbers have gaps, the count may stay below it, and the remaining orders are then
   // tried as well.
   return used >= _numberSpan - 1;
}

// --- carrying the numbers back -------------------------------------------------------------

void ReactionAutomapper::_setupReactionInvMap(Array<int> &copy_to_source, ObjArray<Array<int>> &copy_atom_sources)
{
   BaseReaction &copy = _workCopy.ref();
   int end = copy.end();

   // When old numbers are kept, a new number may not reach a product atom that already has one.
   // The marks are therefore collected afresh from the numbers really written below.
   if (_mapMode == MAP_KEEP)
      _numberUsed.zerofill();

   // visit(number, v) for every copied atom of the role that has a source
   // atom: number is that atom's slot in the mapped reaction, v the copy's
   auto forEachSourcedAtom = [&](int role, auto visit) {
      for (int k = copy._nextElement(role, -1); k != end; k = copy._nextElement(role, k))
      {
         int s = copy_to_source[k];
         const Array<int> &sources = copy_atom_sources[k];
         BaseMolecule &mol = copy.getBaseMolecule(k);
         Array<int> &target = _mappedReaction.getAAMArray(s);
         for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         {
            int a = sources[i];
            if (a >= 0)
               visit(target[a], copy.getAAM(k, i));
         }
      }
   };

   // Products go first, because the reactant pass depends on the marks set here.
   forEachSourcedAtom(BaseReaction::ROLE_PRODUCT, [&](int &number, int v) {
      if (_mapMode != MAP_KEEP)
         number = v;
      else if (number == 0)
      {
         number = v;
         int slot = _numberSlot(v);
         if (slot > 0)
            _numberUsed[slot] = 1;
      }
   });

   forEachSourcedAtom(BaseReaction::ROLE_REACTANT, [&](int &number, int d) {
      int slot = _numberSlot(d);
      // A reactant atom keeps its number only if a product uses it; otherwise it becomes 0, so no
      // new number is left without a counterpart. In MAP_KEEP mode, atoms that already had a
      // number are not changed.
      int value = (slot > 0 && _numberUsed[slot] != 0) ? d : 0;
      if (_mapMode != MAP_KEEP || number == 0)
         number = value;
   });
}

} // namespace tavrel
