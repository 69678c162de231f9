#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_ATOM_NEIGHBOURHOOD_COUNTERS_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_ATOM_NEIGHBOURHOOD_COUNTERS_H

#include "foundation/array.h"

namespace tavrel
{

class BaseMolecule;
class Molecule;
class QueryMolecule;

// Per atom, a summary of what lies within one and two bonds: element
// classes, ring bonds, branching and bond orders. A query atom can only map
// onto a target atom whose summary covers its own, which makes a cheap
// pre-filter of the substructure search; the same numbers give the atom
// order in which substructure queries are searched.
//
// Hydrogens, atoms that may be hydrogen and R-sites are not stored: their
// counters are zero, their bonds count for nobody, and every pair involving
// one of them passes.
class MoleculeAtomNeighbourhoodCounters
{
public:
   struct CountersPerRadius
   {
      int carbon;
      int other_element; // a known element other than C, N and O
      int nitrogen;
      int oxygen;
      int ring_bonds;
      int branched; // more than two stored neighbours
      int bond_order_sum;

      // Called on the query's record; ring bonds are not compared, and the
      // bond-order sum only with use_degree.
      bool testSubstructure(const CountersPerRadius &target, bool use_degree) const;
   };

   struct Counters
   {
      CountersPerRadius per_radius[2];

      bool testSubstructure(const Counters &target, bool use_degree) const;
   };

   // A bond order other than 1, 2 or 3 (aromatic, unknown) adds 1 to the
   // bond-order sum of a query atom and 3 to that of a molecule atom, so the
   // query side never asks for more than a target can offer.
   void calculate(QueryMolecule &mol);
   void calculate(Molecule &mol);
   // The same numbers as calculate, worked out at the first question: a
   // search that never asks (an early answer, a shortcut) pays nothing. The
   // molecule
   // must keep its atoms, bonds and bond orders until the next calculate;
   // atoms added meanwhile (unfolded hydrogens) are not stored, as with
   // calculate.
   void calculateOnDemand(Molecule &mol);

   // Called on the query's counters. An atom without stored counters on
   // either side (also an index past the arrays, such as a hydrogen
   // unfolded after calculate) passes.
   bool testSubstructure(const MoleculeAtomNeighbourhoodCounters &target_counters, int query_atom, int target_atom,
                         bool use_degree) const;

   // Atom order for a substructure search over mol (the molecule the
   // counters were computed on): the best-ranked atom first, then always the
   // best-ranked atom bonded to one already placed; a new connected
   // component starts only when the current one is used up.
   void makeTranspositionForSubstructure(BaseMolecule &mol, Array<int> &output) const;

   const Counters &get(int atom) const;
   bool isStored(int atom) const;

protected:
   void _calculate(BaseMolecule &mol, bool is_query);
   void _calculateLevel0(BaseMolecule &mol, bool is_query);
   void _calculateNextLevel(BaseMolecule &mol, int level);
   bool _isStored(BaseMolecule &mol, int atom) const;

   bool _use(int atom) const
   {
      if (atom < 0 || atom >= _use_atom.size())
         return false;
      if (_lazy_mol != nullptr && !_use_known)
         _findStored();
      return _use_atom.data()[atom] != 0;
   }
   void _findStored() const;
   void _level0(BaseMolecule &mol, int atom, bool is_query, CountersPerRadius &c) const;
   // the atom's own element class at radius 0 (-1: an open element)
   static void _setElement(CountersPerRadius &c, int number)
   {
      if (number == 6)
         c.carbon = 1;
      else if (number == 7)
         c.nitrogen = 1;
      else if (number == 8)
         c.oxygen = 1;
      else if (number != -1)
         c.other_element = 1;
   }
   static void _add(CountersPerRadius &sum, const CountersPerRadius &c)
   {
      sum.carbon += c.carbon;
      sum.other_element += c.other_element;
      sum.nitrogen += c.nitrogen;
      sum.oxygen += c.oxygen;
      sum.ring_bonds += c.ring_bonds;
      sum.branched += c.branched;
      sum.bond_order_sum += c.bond_order_sum;
   }
   const Counters &_counters(int atom) const;
   void _completeAll() const;

   struct _CmpContext
   {
      const MoleculeAtomNeighbourhoodCounters *counters;
      BaseMolecule *mol;
   };

   static int _countersCmp(int &a, int &b, void *context);

   // filled on demand behind the const interface when _lazy_mol is set
   mutable Array<Counters> _per_atom_counters;
   mutable Array<int> _use_atom;
   mutable bool _use_known = true;
   BaseMolecule *_lazy_mol = nullptr;
};

} // namespace tavrel

#endif
