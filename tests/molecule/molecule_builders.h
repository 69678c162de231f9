#ifndef TAVREL_TESTS_MOLECULE_MOLECULE_BUILDERS_H
#define TAVREL_TESTS_MOLECULE_MOLECULE_BUILDERS_H

// Plain molecules for tests and benchmarks, built call by call (no text is
// parsed). Atoms and bonds are named by builder-local positions: the n-th
// atom()/holeAtom() call is atom n, the n-th bond()/holeBond() call bond n.
// Building into an empty molecule makes the local positions the molecule's
// own indices, holes included; into a molecule that has atoms, atomIdx()
// and bondIdx() translate.
//
//    Molecule mol;
//    MoleculeBuilder(mol).atom(6).atom(8, -1).holeAtom().atom(7)
//        .bond(0, 1, 2).bond(1, 3).done();       // atom 2 is a hole
//
// Charges and isotopes are set as the atoms are added; radicals, hydrogen
// counts, pseudo-atom labels and R-site bits after all bonds (addBond
// forgets what was set on its ends), in done(). Holes are made in done() by
// taking placeholders out of the graph, so later additions do not refill
// them while the fixture is built.

#include <stdexcept>
#include <string>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel_test
{
   class MoleculeBuilder
   {
   public:
      explicit MoleculeBuilder(tavrel::Molecule &mol) : _mol(mol), _done(false)
      {
      }

      MoleculeBuilder(const MoleculeBuilder &) = delete;
      MoleculeBuilder &operator=(const MoleculeBuilder &) = delete;

      MoleculeBuilder &atom(int number, int charge = 0, int isotope = 0, int radical = 0)
      {
         _Atom a;
         a.idx = _mol.addAtom(number);
         a.radical = radical;
         if (charge != 0)
            _mol.setAtomCharge(a.idx, charge);
         if (isotope != 0)
            _mol.setAtomIsotope(a.idx, isotope);
         _atoms.push_back(a);
         return *this;
      }

      // Coordinates of the last atom; the molecule gets have_xyz.
      MoleculeBuilder &xyz(float x, float y, float z = 0)
      {
         _mol.setAtomXyz(_last().idx, x, y, z);
         _mol.have_xyz = true;
         return *this;
      }

      // A hydrogen count stated for the last atom (setImplicitH).
      MoleculeBuilder &hcount(int h)
      {
         _last().hcount = h;
         return *this;
      }

      // The last atom becomes a pseudo-atom with this label.
      MoleculeBuilder &pseudo(const char *label)
      {
         _last().label = label;
         _last().is_pseudo = true;
         return *this;
      }

      // The last atom, added as RSITE_ATOM_NUMBER, gets these bits.
      MoleculeBuilder &rsiteBits(int bits)
      {
         _last().rsite_bits = bits;
         _last().is_rsite = true;
         return *this;
      }

      // A slot that is no atom once done() ran.
      MoleculeBuilder &holeAtom()
      {
         _Atom a;
         a.idx = _mol.addAtom(6);
         a.hole = true;
         _atoms.push_back(a);
         return *this;
      }

      MoleculeBuilder &bond(int a, int b, int order = 1, int direction = 0)
      {
         int idx = _mol.addBond(_real(a), _real(b), order);
         if (direction != 0)
            _mol.setBondDirection(idx, direction);
         _bonds.push_back({idx, false});
         return *this;
      }

      // A slot that is no bond once done() ran; a and b must not be bonded.
      MoleculeBuilder &holeBond(int a, int b)
      {
         _bonds.push_back({_mol.addBond(_real(a), _real(b), 1), true});
         return *this;
      }

      tavrel::Molecule &done()
      {
         if (_done)
            return _mol;
         _done = true;
         for (const _Atom &a : _atoms)
         {
            if (a.hole)
               continue;
            if (a.is_pseudo)
               _mol.setPseudoAtom(a.idx, a.label.c_str());
            if (a.is_rsite)
               _mol.setRSiteBits(a.idx, a.rsite_bits);
            if (a.radical != 0)
               _mol.setAtomRadical(a.idx, a.radical);
            if (a.hcount >= 0)
               _mol.setImplicitH(a.idx, a.hcount);
         }
         // the graph alone drops the placeholders: they never were chemistry
         for (const _Bond &b : _bonds)
            if (b.hole)
               _mol.removeEdge(b.idx);
         for (const _Atom &a : _atoms)
            if (a.hole)
               _mol.removeVertex(a.idx);
         return _mol;
      }

      int atomIdx(int local) const
      {
         return _atoms.at(local).idx;
      }

      int bondIdx(int local) const
      {
         return _bonds.at(local).idx;
      }

   private:
      struct _Atom
      {
         int idx = -1;
         int radical = 0;
         int hcount = -1;
         int rsite_bits = 0;
         bool is_pseudo = false;
         bool is_rsite = false;
         bool hole = false;
         std::string label;
      };

      struct _Bond
      {
         int idx;
         bool hole;
      };

      _Atom &_last()
      {
         if (_atoms.empty())
            throw std::logic_error("MoleculeBuilder: no atom yet");
         return _atoms.back();
      }

      int _real(int local) const
      {
         return _atoms.at(local).idx;
      }

      tavrel::Molecule &_mol;
      std::vector<_Atom> _atoms;
      std::vector<_Bond> _bonds;
      bool _done;
   };

   // Query molecules built the same way: atom n is an element leaf (an AND
   // with a charge leaf when a charge is given), bond n a bond-order leaf.
   // Holes hand their trees back before the graph drops the placeholders.
   class QueryBuilder
   {
   public:
      explicit QueryBuilder(tavrel::QueryMolecule &mol) : _mol(mol), _done(false)
      {
      }

      QueryBuilder(const QueryBuilder &) = delete;
      QueryBuilder &operator=(const QueryBuilder &) = delete;

      QueryBuilder &atom(int number)
      {
         _atoms.push_back({_mol.addAtom(new tavrel::QueryMolecule::Atom(tavrel::QueryMolecule::ATOM_ELEMENT, number)),
                           false});
         return *this;
      }

      QueryBuilder &atom(int number, int charge)
      {
         using QA = tavrel::QueryMolecule::Atom;
         QA *tree = QA::und(new QA(tavrel::QueryMolecule::ATOM_ELEMENT, number),
                            new QA(tavrel::QueryMolecule::ATOM_CHARGE, charge));
         _atoms.push_back({_mol.addAtom(tree), false});
         return *this;
      }

      QueryBuilder &xyz(float x, float y, float z = 0)
      {
         if (_atoms.empty())
            throw std::logic_error("QueryBuilder: no atom yet");
         _mol.setAtomXyz(_atoms.back().idx, x, y, z);
         _mol.have_xyz = true;
         return *this;
      }

      QueryBuilder &holeAtom()
      {
         _atoms.push_back({_mol.addAtom(new tavrel::QueryMolecule::Atom(tavrel::QueryMolecule::ATOM_ELEMENT, 6)), true});
         return *this;
      }

      QueryBuilder &bond(int a, int b, int order = 1, int direction = 0)
      {
         int idx = _mol.addBond(_atoms.at(a).idx, _atoms.at(b).idx,
                                new tavrel::QueryMolecule::Bond(tavrel::QueryMolecule::BOND_ORDER, order));
         if (direction != 0)
            _mol.setBondDirection(idx, direction);
         _bonds.push_back({idx, false});
         return *this;
      }

      QueryBuilder &holeBond(int a, int b)
      {
         int idx = _mol.addBond(_atoms.at(a).idx, _atoms.at(b).idx,
                                new tavrel::QueryMolecule::Bond(tavrel::QueryMolecule::BOND_ORDER, 1));
         _bonds.push_back({idx, true});
         return *this;
      }

      tavrel::QueryMolecule &done()
      {
         if (_done)
            return _mol;
         _done = true;
         for (const _Item &b : _bonds)
            if (b.hole)
            {
               delete _mol.releaseBond(b.idx);
               _mol.removeEdge(b.idx);
            }
         for (const _Item &a : _atoms)
            if (a.hole)
            {
               delete _mol.releaseAtom(a.idx);
               _mol.removeVertex(a.idx);
            }
         return _mol;
      }

      int atomIdx(int local) const
      {
         return _atoms.at(local).idx;
      }

      int bondIdx(int local) const
      {
         return _bonds.at(local).idx;
      }

   private:
      struct _Item
      {
         int idx;
         bool hole;
      };

      tavrel::QueryMolecule &_mol;
      std::vector<_Item> _atoms;
      std::vector<_Item> _bonds;
      bool _done;
   };

   // A new S-group in one of the molecule's pools with these atoms and
   // bonds; returns its pool index.
   template <typename T>
   inline int addSGroup(tavrel::ObjPool<T> &pool, const std::vector<int> &atoms, const std::vector<int> &bonds = {})
   {
      int idx = pool.add();
      for (int a : atoms)
         pool.at(idx).atoms.push(a);
      for (int b : bonds)
         pool.at(idx).bonds.push(b);
      return idx;
   }

   // A tetrahedral centre with this pyramid (-1 only last: an implicit
   // hydrogen) and, when given, a wedge on the bond from the centre to the
   // first substituent. The store checks no chemistry.
   inline void addStereocenter(tavrel::BaseMolecule &mol, int atom, const int (&pyramid)[4], int wedge = 0,
                               int type = tavrel::MoleculeStereocenters::STEREO_TYPE_ABS, int group = 0)
   {
      mol.stereocenters.add(atom, type, group, pyramid);
      if (wedge != 0)
      {
         int bond = mol.findEdgeIndex(atom, pyramid[0]);
         if (bond < 0 || mol.getEdge(bond).begin != atom)
            throw std::logic_error("addStereocenter: the wedge bond must begin at the centre");
         mol.setBondDirection(bond, wedge);
      }
   }

   inline void highlight(tavrel::BaseMolecule &mol, const std::vector<int> &atoms, const std::vector<int> &bonds)
   {
      for (int a : atoms)
         mol.highlightAtom(a);
      for (int b : bonds)
         mol.highlightBond(b);
   }

   // Ring of n atoms of one element with one bond order (4: aromatic),
   // appended to mol; returns the index of its first atom.
   inline int addRing(tavrel::Molecule &mol, int n, int number, int order)
   {
      int first = -1, prev = -1;
      for (int i = 0; i < n; i++)
      {
         int a = mol.addAtom(number);
         if (first < 0)
            first = a;
         if (prev >= 0)
            mol.addBond(prev, a, order);
         prev = a;
      }
      mol.addBond(prev, first, order);
      return first;
   }

   // Chain of n atoms of one element joined by single bonds.
   inline int addChain(tavrel::Molecule &mol, int n, int number)
   {
      int first = -1, prev = -1;
      for (int i = 0; i < n; i++)
      {
         int a = mol.addAtom(number);
         if (first < 0)
            first = a;
         if (prev >= 0)
            mol.addBond(prev, a, 1);
         prev = a;
      }
      return first;
   }
} // namespace tavrel_test

#endif
