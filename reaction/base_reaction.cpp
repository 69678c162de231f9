/*
 * Keeps a reaction's molecules in slots, each with one role, next to arrays that hold map numbers,
 * reacting-centre marks and inversion marks under the same slot index. A copied molecule is filled
 * first and then booked by _addedBaseMolecule, which raises one role count and zeroes the slot's
 * arrays to the molecule's size at that moment. Walks and searches go through _nextElement, which
 * passes over holes and unwanted roles. clone() adds the molecules one by one through _addCopy and
 * then carries the reaction data over by way of the atom mappings.
 */
#include "reaction/base_reaction.h"

#include <memory>

#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

IMPL_ERROR(BaseReaction, "reaction")

BaseReaction::BaseReaction() : _reactantCount(0), _productCount(0), _catalystCount(0)
{
}

BaseReaction::~BaseReaction()
{
}

void BaseReaction::_MoleculeSlots::releaseAll(PtrArray<BaseMolecule> &kept)
{
   // room first: a failing growth must not lose a molecule
   int first = kept.size();
   kept.expand(first + size());

   // Filled from the top down: with 2 molecules kept already and slots 0, 1 and 3 in use, k starts
   // at 5 and the slots go to places 4, 3 and 2, so the first pop() gives slot 0.
   int k = first + size();
   for (int i = _ptrpool.begin(); i != _ptrpool.end(); i = _ptrpool.next(i))
   {
      BaseMolecule *mol = _ptrpool[i];
      // The slot must let go of the molecule before the pool is cleared below, because kept owns
      // it from now on.
      _ptrpool[i] = nullptr;
      // slot 0 on top, to be taken first
      kept.set(--k, mol);
   }
   _ptrpool.clear();
}

void BaseReaction::clear()
{
   _keptMolecules.clear();
   _allMolecules.clear();
   _aam.clear();
   _reactingCenters.clear();
   _inversions.clear();
   _types.clear();
   _reactantCount = 0;
   _productCount = 0;
   _catalystCount = 0;
   name.clear();
}

void BaseReaction::clearKeepingMolecules()
{
   _allMolecules.releaseAll(_keptMolecules);
   // the per-slot arrays are sized and zeroed again when their slot is filled
   _types.clear();
   _reactantCount = 0;
   _productCount = 0;
   _catalystCount = 0;
   name.clear();
}

BaseMolecule *BaseReaction::_takeKeptMolecule(bool query)
{
   while (_keptMolecules.size() > 0)
   {
      // The popped molecule is owned here, so one of the wrong kind is destroyed by the continue
      // and does not return to the list.
      std::unique_ptr<BaseMolecule> mol(_keptMolecules.pop());
      if (mol == nullptr || mol->isQueryMolecule() != query)
         continue;
      mol->clear();
      return mol.release();
   }
   return nullptr;
}

Reaction &BaseReaction::asReaction()
{
   throw Error("asReaction(): not a Reaction");
}

QueryReaction &BaseReaction::asQueryReaction()
{
   throw Error("asQueryReaction(): not a QueryReaction");
}

bool BaseReaction::isQueryReaction()
{
   return false;
}

void BaseReaction::_addedBaseMolecule(int slot, int role, BaseMolecule &mol)
{
   // Any role other than reactant or product counts as a catalyst. remove() splits the roles the
   // same way, which keeps the three counts in step with the slots.
   if (role == ROLE_REACTANT)
      _reactantCount++;
   else if (role == ROLE_PRODUCT)
      _productCount++;
   else
      _catalystCount++;

   _types.expandFill(slot + 1, 0);
   _types[slot] = role;

   _aam.expand(slot + 1);
   // Sized by the end index and not by the number of atoms, since atom indices may have gaps.
   // Clearing and zeroing also wipes what an earlier molecule left in the same slot.
   _aam[slot].clear_resize(mol.vertexEnd());
   _aam[slot].zerofill();

   _reactingCenters.expand(slot + 1);
   _reactingCenters[slot].clear_resize(mol.edgeEnd());
   _reactingCenters[slot].zerofill();

   _inversions.expand(slot + 1);
   _inversions[slot].clear_resize(mol.vertexEnd());
   _inversions[slot].zerofill();
}

void BaseReaction::_clone(BaseReaction &, int, int, ObjArray<Array<int>> *)
{
}

int BaseReaction::_addMolecule(BaseMolecule *mol, int role)
{
   // Takes ownership of mol. Until the pool has accepted it, owner frees it if add() throws; after
   // that the pool owns it, and a second owner would destroy it twice.
   std::unique_ptr<BaseMolecule> owner(mol);
   int slot = _allMolecules.add(mol);
   owner.release();
   _addedBaseMolecule(slot, role, *mol);
   return slot;
}

int BaseReaction::addReactant()
{
   return _addBaseMolecule(ROLE_REACTANT);
}

int BaseReaction::addProduct()
{
   return _addBaseMolecule(ROLE_PRODUCT);
}

int BaseReaction::addCatalyst()
{
   return _addBaseMolecule(ROLE_CATALYST);
}

int BaseReaction::_addCopy(BaseMolecule &mol, int role, Array<int> *mapping, Array<int> *inv_mapping)
{
   // filled before it takes a slot, so a failing copy leaves the reaction as it was
   std::unique_ptr<BaseMolecule> copy(mol.neu());
   copy->clone(mol, mapping, inv_mapping, 0);
   return _addMolecule(copy.release(), role);
}

int BaseReaction::addReactantCopy(BaseMolecule &mol, Array<int> *mapping, Array<int> *inv_mapping)
{
   return _addCopy(mol, ROLE_REACTANT, mapping, inv_mapping);
}

int BaseReaction::addProductCopy(BaseMolecule &mol, Array<int> *mapping, Array<int> *inv_mapping)
{
   return _addCopy(mol, ROLE_PRODUCT, mapping, inv_mapping);
}

int BaseReaction::addCatalystCopy(BaseMolecule &mol, Array<int> *mapping, Array<int> *inv_mapping)
{
   return _addCopy(mol, ROLE_CATALYST, mapping, inv_mapping);
}

void BaseReaction::remove(int slot)
{
   // a hole must not lower a count
   if (!_allMolecules.hasElement(slot))
      throw PoolError("trying to remove unused element #%d", slot);

   // The role comes from _types, whose entry stays behind after the removal. That does no harm to
   // walks, because they take their slots from the pool and never reach a hole.
   int role = _types[slot];
   if (role == ROLE_REACTANT)
      _reactantCount--;
   else if (role == ROLE_PRODUCT)
      _productCount--;
   else
      _catalystCount--;

   _allMolecules.remove(slot);
}

int BaseReaction::_nextElement(int role_mask, int slot)
{
   // Roles are single bits, so one test covers several of them: with mask 3 (reactant or product)
   // a catalyst gives 4 & 3 = 0 and is passed over, while a product gives 2 and stops the walk.
   int i = (slot == -1) ? _allMolecules.begin() : _allMolecules.next(slot);
   for (; i != _allMolecules.end(); i = _allMolecules.next(i))
      if (_types[i] & role_mask)
         break;
   return i;
}

int BaseReaction::begin()
{
   return _nextElement(ROLE_REACTANT | ROLE_PRODUCT | ROLE_CATALYST, -1);
}

int BaseReaction::next(int slot)
{
   return _nextElement(ROLE_REACTANT | ROLE_PRODUCT | ROLE_CATALYST, slot);
}

int BaseReaction::end()
{
   return _allMolecules.end();
}

int BaseReaction::count()
{
   return _allMolecules.size();
}

int BaseReaction::reactantCount() const
{
   return _reactantCount;
}

int BaseReaction::productCount() const
{
   return _productCount;
}

int BaseReaction::catalystCount() const
{
   return _catalystCount;
}

BaseMolecule &BaseReaction::getBaseMolecule(int slot)
{
   return *_allMolecules[slot];
}

int BaseReaction::getAAM(int slot, int atom)
{
   return _aam[slot][atom];
}

int BaseReaction::getReactingCenter(int slot, int bond)
{
   return _reactingCenters[slot][bond];
}

int BaseReaction::getInversion(int slot, int atom)
{
   return _inversions[slot][atom];
}

Array<int> &BaseReaction::getAAMArray(int slot)
{
   return _aam[slot];
}

Array<int> &BaseReaction::getReactingCenterArray(int slot)
{
   return _reactingCenters[slot];
}

Array<int> &BaseReaction::getInversionArray(int slot)
{
   return _inversions[slot];
}

void BaseReaction::clearAAM()
{
   // Only the map numbers are reset; reacting centres and inversions keep their values.
   for (int i = begin(); i != end(); i = next(i))
      _aam[i].zerofill();
}

int BaseReaction::findAtomByAAM(int slot, int aam)
{
   BaseMolecule &mol = getBaseMolecule(slot);
   // A linear scan over the atoms in use. Asking for 0 finds the first atom without a map number.
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (getAAM(slot, i) == aam)
         return i;
   return -1;
}

int BaseReaction::findMolecule(BaseMolecule *mol)
{
   // Compares addresses, so an equal copy of a member molecule is not found.
   for (int i = begin(); i != end(); i = next(i))
      if (&getBaseMolecule(i) == mol)
         return i;
   return -1;
}

int BaseReaction::findReactingCenter(BaseMolecule *mol, int bond)
{
   int slot = findMolecule(mol);
   // A foreign molecule has to be reported by an exception here, since -1 is also the value of
   // RC_NOT_CENTER.
   if (slot == -1)
      throw Error("cannot find reacting center");
   return getReactingCenter(slot, bond);
}

int BaseReaction::findAamNumber(BaseMolecule *mol, int atom)
{
   int slot = findMolecule(mol);
   if (slot == -1)
      throw Error("cannot find aam number");
   return getAAM(slot, atom);
}

void BaseReaction::clone(BaseReaction &other, Array<int> *mol_mapping, ObjArray<Array<int>> *mappings,
                         ObjArray<Array<int>> *inv_mappings)
{
   // Everything held so far goes first, so other must be a different object from this one.
   clear();

   if (mol_mapping != nullptr)
   {
      // Filled with -1 so that holes stay marked: source slots 0 and 2 with a hole at 1 give 0,
      // -1, 1.
      mol_mapping->clear_resize(other.end());
      mol_mapping->fffill();
   }

   TAVREL_POOL_LOCAL(ObjArray<Array<int>>, tmp_mappings);
   ObjArray<Array<int>> &atom_mappings = (mappings != nullptr) ? *mappings : tmp_mappings;

   // one empty entry per source slot; kept entries keep their buffers
   atom_mappings.resize(other.end());
   for (int i = 0; i < atom_mappings.size(); i++)
      atom_mappings[i].clear();

   if (inv_mappings != nullptr)
      inv_mappings->clear();

   TAVREL_POOL_LOCAL(Array<int>, inv_mapping);

   for (int i = other.begin(); i != other.end(); i = other.next(i))
   {
      BaseMolecule &src = other.getBaseMolecule(i);
      Array<int> &mapping = atom_mappings[i];

      int n = _addCopy(src, other._types[i], &mapping, &inv_mapping);
      BaseMolecule &copy = getBaseMolecule(n);

      if (inv_mappings != nullptr)
      {
         inv_mappings->expand(n + 1);
         (*inv_mappings)[n].copy(inv_mapping);
      }

      if (mol_mapping != nullptr)
         (*mol_mapping)[i] = n;

      for (int j = copy.vertexBegin(); j != copy.vertexEnd(); j = copy.vertexNext(j))
      {
         // The copy may number its atoms differently, so each value is fetched through the source
         // atom behind atom j.
         int k = mapping[j];
         _aam[n][j] = other._aam[i][k];
         _inversions[n][j] = other._inversions[i][k];
      }

      for (int b = copy.edgeBegin(); b != copy.edgeEnd(); b = copy.edgeNext(b))
      {
         const Edge &edge = copy.getEdge(b);
         // There is no bond mapping; the source bond is found by translating both ends of the
         // copied bond to source atoms.
         int src_bond = src.findEdgeIndex(mapping[edge.begin], mapping[edge.end]);
         _reactingCenters[n][b] = other._reactingCenters[i][src_bond];
      }

      // Called once the base data of slot n is in place. The mappings of source slots after i are
      // still empty at this point.
      _clone(other, n, i, &atom_mappings);
   }

   name.copy(other.name);
}

void BaseReaction::markStereocenterBonds()
{
   for (int i = begin(); i != end(); i = next(i))
   {
      BaseMolecule &mol = getBaseMolecule(i);
      // Old directions are removed first, otherwise they would remain beside the newly marked
      // ones.
      mol.clearBondDirections();
      mol.stereocenters.markBonds();
      mol.allene_stereo.markBonds();
   }
}

bool BaseReaction::haveCoord(BaseReaction &reaction)
{
   // One molecule without coordinates is enough for false; a reaction without molecules gives
   // true.
   for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      if (!reaction.getBaseMolecule(i).have_xyz)
         return false;
   return true;
}

} // namespace tavrel
