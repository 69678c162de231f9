// Build steps that turn what a SMILES text only implies into molecule data:
// aromatic and unwritten bond orders, hydrogen counts, hydrogen exclusion of
// generic SMARTS atoms, stereocentres, allene centres and cis-trans bonds.

#include "foundation/reusable_obj.h"
#include "graph/cycle_basis.h"
#include "graph/edge_blocks.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel
{

void SmilesLoader::_setBondOrder(int record, int order)
{
   int idx = _bonds[record].index;
   if (_mol != nullptr)
      _mol->setBondOrder_Silent(idx, order);
   else
      _qmol->resetBond(idx, QueryMolecule::Bond::und(_qmol->releaseBond(idx),
                                                     new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, order)));
}

bool SmilesLoader::_bondMayBeAromatic(int idx)
{
   const _BondDesc &bond = _bonds[_bond_records[idx]];
   if (!_atoms[bond.beg].aromatic || !_atoms[bond.end].aromatic)
      return false;
   // a written "-" stays single but leaves the ring aromatic: fused
   // systems are often written with their fusion bond as "-", and
   // then every small ring holds it
   if (bond.type == 1)
      return true;
   if (bond.type == 2 || bond.type == 3)
      return false;
   return _qmol == nullptr || _qmol->possibleBondOrder(idx, AROMATIC_BOND_ORDER);
}

void SmilesLoader::_setAromatic(int record)
{
   _bonds[record].type = AROMATIC_BOND_ORDER;
   _setBondOrder(record, AROMATIC_BOND_ORDER);
}

// Whether the ring systems' unwritten bonds between aromatic atoms can be
// settled without a cycle basis. In a block (biconnected part) whose every
// bond may be aromatic, every cycle of its basis qualifies, and every bond of
// the block lies on some cycle of the basis (the basis spans all its cycles),
// so all its unwritten bonds become aromatic; a bridge is on no cycle. Those
// bonds go to settled (as records). False when a block holds such a bond
// together with one that may not be aromatic: that block needs the basis.
bool SmilesLoader::_settleAromaticBlocks(Array<int> &settled)
{
   settled.clear();
   struct Settle
   {
      SmilesLoader &loader;
      Array<int> &settled;

      static bool block(const int *edges, int count, void *context)
      {
         Settle &self = *static_cast<Settle *>(context);
         if (count == 1)
            return true;
         const int first = self.settled.size();
         bool all_may = true;
         for (int i = 0; i < count; i++)
         {
            const int record = self.loader._bond_records[edges[i]];
            if (!self.loader._bondMayBeAromatic(edges[i]))
               all_may = false;
            else if (self.loader._bonds[record].type == -1)
               self.settled.push(record);
         }
         if (all_may)
            return true;
         const bool mixed = self.settled.size() > first;
         self.settled.resize(first);
         return !mixed;
      }
   } settle{*this, settled};
   return forEachEdgeBlock(*_bmol, Settle::block, &settle);
}

void SmilesLoader::_markAromaticBonds()
{
   bool any_aromatic = false;
   for (int i = 0; i < _atoms.size() && !any_aromatic; i++)
      any_aromatic = _atoms[i].aromatic != 0;

   // without aromatic atoms no cycle can qualify: skip the cycle basis
   TAVREL_POOL_LOCAL(Array<int>, settled);
   if (any_aromatic && _settleAromaticBlocks(settled))
   {
      for (int i = 0; i < settled.size(); i++)
         _setAromatic(settled[i]);
   }
   else if (any_aromatic)
   {
      TAVREL_POOL_LOCAL(CycleBasis, basis);
      basis.create(*_bmol);

      for (int c = 0; c < basis.cycleCount(); c++)
      {
         const Array<int> &cycle = basis.cycleEdges(c);
         bool qualifies = true;
         bool unwritten = false;

         for (int k = 0; k < cycle.size() && qualifies; k++)
         {
            int idx = cycle[k];
            qualifies = _bondMayBeAromatic(idx);
            if (_bonds[_bond_records[idx]].type == -1)
               unwritten = true;
         }
         if (!qualifies || !unwritten)
            continue;

         for (int k = 0; k < cycle.size(); k++)
         {
            int record = _bond_records[cycle[k]];
            if (_bonds[record].type == -1)
               _setAromatic(record);
         }
      }
   }

   // the rest of the unwritten bonds are single; their records keep -1
   for (int i = 0; i < _bonds.size(); i++)
      if (_bonds[i].type == -1)
         _setBondOrder(i, 1);
}

void SmilesLoader::_setAtomHydrogens(int atom, const _AtomDesc &desc)
{
   if (!desc.in_brackets)
      _mol->setAtomRadical(atom, 0);

   if (desc.hydrogens >= 0)
      _mol->setImplicitH(atom, desc.hydrogens);
   else if (desc.in_brackets)
      _mol->setImplicitH(atom, 0);
   else if (desc.aromatic)
   {
      // unbracketed aromatic atoms: only ring carbons with a free position
      // carry a hydrogen; "[nH]" must say it. The written neighbours are the
      // atom's neighbours in the graph as loaded.
      if (desc.label == 6 && desc.neighbors.size() <= 2)
         _mol->setImplicitH(atom, 1);
      else
         _mol->setImplicitH(atom, 0);
   }
}

void SmilesLoader::_setRadicalsAndHCounts()
{
   for (int i = _mol->vertexBegin(); i != _mol->vertexEnd(); i = _mol->vertexNext(i))
      _setAtomHydrogens(i, _atoms[i]);
}

void SmilesLoader::_forbidHydrogens()
{
   for (int i = _qmol->vertexBegin(); i != _qmol->vertexEnd(); i = _qmol->vertexNext(i))
   {
      if (_qmol->getAtomNumber(i) != -1)
         continue;
      if (!_qmol->possibleAtomNumber(i, 1))
         continue;
      if (_qmol->getAtom(i).hasConstraintWithValue(QueryMolecule::ATOM_ELEMENT, 1))
         continue;

      QueryMolecule::Atom *not_h =
          QueryMolecule::Atom::nicht(new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, 1));
      _qmol->resetAtom(i, QueryMolecule::Atom::und(not_h, _qmol->releaseAtom(i)));
   }
}

void SmilesLoader::_calcAlleneCenter(int atom_idx)
{
   int left, right;
   int subst[4];
   bool pure_h[4];

   if (!MoleculeAlleneStereo::possibleCenter(*_bmol, atom_idx, left, right, subst, pure_h))
   {
      if (ignore_stereochemistry_errors)
         return;
      throw Error("chirality on atom %d makes no sense", atom_idx);
   }

   int parity = _atoms[atom_idx].chirality;

   // the substituent slots follow the ends' neighbour lists; the parity is
   // relative to the written order, which atom indices follow
   int d = subst[1] != -1 ? subst[1] : left;
   if (subst[0] <= d)
      parity = 3 - parity;
   int g = subst[3] != -1 ? subst[3] : right;
   if (subst[2] > g)
      parity = 3 - parity;

   if (pure_h[0])
   {
      if (subst[1] == -1)
         throw Error("unexpected: subst[1] = -1");
      int t = subst[0];
      subst[0] = subst[1];
      subst[1] = t;
      parity = 3 - parity;
   }
   if (pure_h[2])
   {
      if (subst[3] == -1)
         throw Error("unexpected: subst[3] = -1");
      int t = subst[2];
      subst[2] = subst[3];
      subst[3] = t;
      parity = 3 - parity;
   }

   _bmol->allene_stereo.add(atom_idx, left, right, subst, parity);
}

void SmilesLoader::_calcStereocenters()
{
   for (int i = _bmol->vertexBegin(); i != _bmol->vertexEnd(); i = _bmol->vertexNext(i))
   {
      const _AtomDesc &atom = _atoms[i];
      if (atom.chirality == 0)
         continue;

      if (_bmol->getVertex(i).degree() == 2)
      {
         _calcAlleneCenter(i);
         continue;
      }

      int pyramid[4] = {-1, -1, -1, -1};
      int filled = 0;
      int h_slot = -1;
      bool too_many = false;

      if (atom.parent >= 0)
         pyramid[filled++] = atom.parent;
      if (atom.neighbors.size() == 3)
         h_slot = filled++;

      const List<int> &nei = atom.neighbors;
      for (int j = nei.begin(); j != nei.end(); j = nei.next(j))
      {
         if (nei[j] == atom.parent)
            continue;
         if (filled == 4)
         {
            too_many = true;
            break;
         }
         pyramid[filled++] = nei[j];
      }

      if (too_many)
      {
         if (ignore_stereochemistry_errors)
            continue;
         throw Error("too many bonds for chiral atom %d", i);
      }
      if (filled < 3)
      {
         if (ignore_stereochemistry_errors)
            continue;
         throw Error("only %d bonds for chiral atom %d", filled, i);
      }

      if (filled == 4)
      {
         int first = pyramid[0];
         pyramid[0] = pyramid[1];
         pyramid[1] = pyramid[2];
         pyramid[2] = pyramid[3];
         pyramid[3] = first;

         if (h_slot == 1)
         {
            // the hydrogen, now in slot 0, goes last by three swaps: an odd
            // permutation, undone by swapping the first two slots
            int h = pyramid[0];
            pyramid[0] = pyramid[1];
            pyramid[1] = pyramid[2];
            pyramid[2] = pyramid[3];
            pyramid[3] = h;
            int t = pyramid[0];
            pyramid[0] = pyramid[1];
            pyramid[1] = t;
         }
      }

      if (atom.chirality == 2)
      {
         int t = pyramid[0];
         pyramid[0] = pyramid[1];
         pyramid[1] = t;
      }

      if (!_bmol->stereocenters.isPossibleStereocenter(i))
      {
         if (ignore_stereochemistry_errors)
            continue;
         throw Error("chirality not possible on atom #%d", i);
      }
      _bmol->stereocenters.add(i, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid);
   }
}

void SmilesLoader::_calcCisTrans()
{
   TAVREL_POOL_LOCAL(Array<int>, dirs);
   dirs.clear_resize(_bmol->edgeEnd());
   dirs.zerofill();

   // by the bond each record became, not by record position: a query adds
   // ring bonds opened with a symbol out of record order
   for (int i = 0; i < _bonds.size(); i++)
      dirs[_bonds[i].index] = _bonds[i].dir;

   _bmol->cis_trans.buildFromSmiles(dirs.data());

   if (_qmol != nullptr)
   {
      for (int i = _qmol->edgeBegin(); i != _qmol->edgeEnd(); i = _qmol->edgeNext(i))
         if (_qmol->cis_trans.getParity(i) != 0)
            _qmol->setBondStereoCare(i, true);
   }
}

} // namespace tavrel
