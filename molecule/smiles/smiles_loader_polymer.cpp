// Polymer marks: "{-}" opens a repeating unit at an atom, "{+n}" closes it;
// each unit becomes a repeating-unit or multiple-group S-group.

#include <climits>
#include <cstdlib>

#include "foundation/scanner.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel
{

// Consumes one brace mark after an atom. The unit's number is its index in _polymer_repetitions,
// and _handlePolymerRepetition later takes that number to build the group. inside_polymer belongs
// to the caller and has to survive from the opening mark to the closing one. Text that _parseCurly
// does not recognise (kind 0) is read up to the brace and changes nothing.
void SmilesLoader::_handleCurlyBrace(_AtomDesc &atom, bool &inside_polymer)
{
   TAVREL_POOL_LOCAL(Array<char>, curly);
   curly.clear();

   _scanner.skip(1);
   while (true)
   {
      if (_scanner.isEOF())
         throw Error("unclosed curly brace");
      char c = _scanner.readChar();
      if (c == '}')
         break;
      curly.push(c);
   }

   int repetitions = 0;
   int kind = _parseCurly(curly, repetitions);

   if (kind == 1)
   {
      if (inside_polymer)
         throw Error("nested polymers not allowed");
      inside_polymer = true;
      atom.starts_polymer = true;
      // The entry is a placeholder until the closing mark overwrites it through top(). That works
      // because nesting is refused, so the last entry is the one still open.
      _polymer_repetitions.push(0);
   }
   else if (kind == 2)
   {
      if (!inside_polymer)
         throw Error("misplaced polymer ending");
      inside_polymer = false;
      _polymer_repetitions.top() = repetitions;
      atom.ends_polymer = true;
      atom.polymer_index = _polymer_repetitions.size() - 1;
   }
}

// Returns 1 for an opening mark, 2 for a closing one and 0 for text to ignore. A closing mark
// without a count leaves repetitions at 0, which later selects a repeating unit instead of a
// multiple group. For example "+n" gives 2 with 0, and "+nn:3" gives 2 with 3.
int SmilesLoader::_parseCurly(Array<char> &curly, int &repetitions)
{
   int n = curly.size();
   repetitions = 0;

   if (n == 1 && curly[0] == '-')
      return 1;

   if (n < 2 || curly[0] != '+')
      return 0;
   if (curly[1] == 'r')
      throw Error("ring repeating units not supported");
   if (curly[1] != 'n')
      return 0;
   if (n == 2 || curly[2] != 'n')
      return 2;

   // "+nn" and one more character, then the count: only the characters
   // inside the braces are read, and the count must be small and positive
   // (it is the number of copies made of the unit)
   bool ok = n > 4;
   long value = 0;
   if (ok)
   {
      // Index 3 is the separator and may be any character, so "+nn3" is too short and fails, while
      // "+nn 3" yields 3.
      int i = 4;
      bool negative = false;
      if (curly[i] == '+' || curly[i] == '-')
         negative = curly[i++] == '-';
      // A sign with nothing after it is refused here.
      ok = i < n;
      // Once value exceeds the limit it stops growing, so a long run of digits cannot overflow it,
      // yet the remaining characters are still checked.
      for (; ok && i < n; i++)
      {
         if (curly[i] < '0' || curly[i] > '9')
            ok = false;
         else if (value <= MAX_POLYMER_REPETITIONS)
            value = value * 10 + (curly[i] - '0');
      }
      if (negative)
         value = -value;
   }
   if (!ok || value < 1 || value > MAX_POLYMER_REPETITIONS)
      throw Error("polymer repetition count must be a number from 1 to %d", (int)MAX_POLYMER_REPETITIONS);
   repetitions = (int)value;
   return 2;
}

bool SmilesLoader::_inPolymerUnit(int atom, int unit)
{
   // caps and copies added for units have no record and belong to no unit
   return atom < _atoms.size() && _atoms[atom].polymer_index == unit;
}

int SmilesLoader::_addSingleBond(int beg, int end)
{
   if (_mol != nullptr)
      return _mol->addBond(beg, end, 1);
   return _qmol->addBond(beg, end, new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, 1));
}

// Turns one closed unit into its S-group. A count of 0 caps the open ends with extra atoms, 1
// leaves the structure as it is, and a larger count adds copies of the unit.
void SmilesLoader::_handlePolymerRepetition(int unit)
{
   int repetitions = _polymer_repetitions[unit];

   BaseMolecule::SGroup *sgroup;
   int group = -1;
   if (repetitions == 0)
   {
      BaseMolecule::RepeatingUnit &ru = _bmol->repeating_units.at(_bmol->repeating_units.add());
      ru.connectivity = BaseMolecule::RU_HEAD_TO_TAIL;
      sgroup = &ru;
   }
   else
   {
      group = _bmol->multiple_groups.add();
      BaseMolecule::MultipleGroup &mg = _bmol->multiple_groups.at(group);
      mg.multiplier = repetitions;
      sgroup = &mg;
   }

   int start = -1, end = -1;
   for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
   {
      if (!_inPolymerUnit(i, unit))
         continue;
      // Copies are later appended to atoms but not to parent_atoms: a two-atom unit with a count
      // of 3 ends with six atoms and two parent atoms.
      sgroup->atoms.push(i);
      if (group != -1)
         _bmol->multiple_groups.at(group).parent_atoms.push(i);
      if (_atoms[i].starts_polymer)
         start = i;
      if (_atoms[i].ends_polymer)
         end = i;
   }
   if (start == -1)
      throw Error("internal: polymer start not found");
   if (end == -1)
      throw Error("internal: polymer end not found");

   int start_bond = -1, end_bond = -1;
   for (int i = _bmol->edgeBegin(); i != _bmol->edgeEnd(); i = _bmol->edgeNext(i))
   {
      const Edge &edge = _bmol->getEdge(i);
      bool in_beg = _inPolymerUnit(edge.begin, unit);
      bool in_end = _inPolymerUnit(edge.end, unit);

      if (in_beg && in_end)
      {
         sgroup->bonds.push(i);
         continue;
      }
      if (!in_beg && !in_end)
         continue;

      // At most two bonds may leave the unit, one at each end atom. When one atom both starts and
      // ends the unit, the first such bond found counts as the start bond and the second as the
      // end bond.
      if (start_bond == -1 && (edge.begin == start || edge.end == start))
         start_bond = i;
      else if (end_bond == -1 && (edge.begin == end || edge.end == end))
         end_bond = i;
      else
         throw Error("internal: unknown bond going from sgroup");
   }

   // Copying rewires only end_bond, so a unit attached solely at its start is turned round to make
   // its one outside bond the end bond.
   if (start_bond != -1 && end_bond == -1)
   {
      end_bond = start_bond;
      start_bond = -1;
      int t = start;
      start = end;
      end = t;
   }

   for (int k = 0; k < 2; k++)
   {
      Vec2f(&bracket)[2] = sgroup->brackets.push();
      bracket[0].set(0, 0);
      bracket[1].set(0, 0);
   }

   if (repetitions == 1)
      return;

   if (repetitions == 0)
   {
      // Only an end without an outside bond gets a cap: a free-standing C-C unit becomes *-C-C-*.
      int ends[2] = {start_bond == -1 ? start : -1, end_bond == -1 ? end : -1};
      for (int atom : ends)
      {
         if (atom == -1)
            continue;
         int cap;
         if (_mol != nullptr)
         {
            cap = _mol->addAtom(PSEUDO_ATOM_NUMBER);
            _mol->setPseudoAtom(cap, "*");
         }
         else
            cap = _qmol->addAtom(new QueryMolecule::Atom());
         _addSingleBond(atom, cap);
         // a new bond makes a molecule forget what the text set on the atom
         if (_mol != nullptr)
            _setAtomHydrogens(atom, _atoms[atom]);
      }
      return;
   }

   _copyPolymerUnit(group, repetitions, start, end, end_bond);
}

// Inserts the copies one by one between the current last unit and the outside neighbour. For a
// unit A-B bonded to X with a count of 3, the first round gives A-B-A1-B1-X and the second
// A-B-A1-B1-A2-B2-X.
void SmilesLoader::_copyPolymerUnit(int group, int repetitions, int start, int end, int end_bond)
{
   TAVREL_POOL_LOCAL(Array<int>, unit_atoms);
   TAVREL_POOL_LOCAL(Array<int>, copy_mapping);  // target atom -> atom of the copy
   TAVREL_POOL_LOCAL(Array<int>, merge_mapping); // atom of the copy -> new target atom
   TAVREL_POOL_LOCAL(Array<int>, sources);       // new target atom -> the unit atom it copies

   // The group's own lists grow in the loop below, so the original atoms and the number of
   // original bonds are fixed first. Otherwise later rounds would run over copies as well.
   unit_atoms.copy(_bmol->multiple_groups.at(group).atoms);
   int inner_bonds = _bmol->multiple_groups.at(group).bonds.size();

   AutoPtr<BaseMolecule> copy(_bmol->neu());
   // The template is taken before any rewiring, so each round merges the same unchanged unit.
   copy->makeSubmolecule(*_bmol, unit_atoms, &copy_mapping, 0);
   copy->repeating_units.clear();
   copy->multiple_groups.clear();

   sources.clear();
   int current_end = end;
   for (int r = 1; r < repetitions; r++)
   {
      _bmol->mergeWithMolecule(copy.ref(), &merge_mapping, 0);
      BaseMolecule::MultipleGroup &mg = _bmol->multiple_groups.at(group);

      for (int k = 0; k < unit_atoms.size(); k++)
      {
         // Two mappings are chained: unit atom to template atom, then template atom to the atom
         // this merge created.
         int atom = merge_mapping[copy_mapping[unit_atoms[k]]];
         mg.atoms.push(atom);
         // Gaps are filled with -1 so that the final loop can tell copied atoms from others.
         sources.expandFill(atom + 1, -1);
         sources[atom] = unit_atoms[k];
      }
      for (int k = 0; k < inner_bonds; k++)
      {
         const Edge &edge = _bmol->getEdge(mg.bonds[k]);
         int beg = merge_mapping[copy_mapping[edge.begin]];
         int other = merge_mapping[copy_mapping[edge.end]];
         mg.bonds.push(_bmol->findEdgeIndex(beg, other));
      }

      int copy_start = merge_mapping[copy_mapping[start]];
      int copy_end = merge_mapping[copy_mapping[end]];
      if (end_bond != -1)
      {
         const Edge &edge = _bmol->getEdge(end_bond);
         // The outside neighbour is read before the bond is removed, since edge refers to that
         // bond.
         int outer = edge.begin == current_end ? edge.end : edge.begin;
         _bmol->removeBond(end_bond);
         _addSingleBond(current_end, copy_start);
         // The new outside bond becomes end_bond, so the next round splits the chain at the copy
         // just added.
         end_bond = _addSingleBond(copy_end, outer);
      }
      current_end = copy_end;
   }

   // new and removed bonds make a molecule forget what the text set on
   // their atoms, and the copies have to carry what their originals carry
   if (_mol != nullptr)
   {
      for (int i = _mol->vertexBegin(); i != _mol->vertexEnd(); i = _mol->vertexNext(i))
      {
         if (i < _atoms.size())
            _setAtomHydrogens(i, _atoms[i]);
         else if (i < sources.size() && sources[i] >= 0)
            _setAtomHydrogens(i, _atoms[sources[i]]);
      }
   }
}

} // namespace tavrel
