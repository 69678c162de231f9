#ifndef TAVREL_REACTION_BASE_REACTION_H
#define TAVREL_REACTION_BASE_REACTION_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj_array.h"
#include "foundation/ptr_array.h"
#include "foundation/ptr_pool.h"

namespace tavrel
{

class BaseMolecule;
class Reaction;
class QueryReaction;

// A set of molecules, each with one role, and the reaction data of their
// atoms and bonds: map numbers and inversion marks per atom, reacting-centre
// marks per bond. Molecules live in slots that keep their index for life;
// a removed molecule leaves a hole, so walks run from begin() to end()
// through next(). Every per-slot array is indexed by the slot and, inside,
// by the molecule's own atom or bond index. The values are stored as given:
// formats, matchers and the automapper give them their meaning.
class BaseReaction
{
public:
   DECL_ERROR;

   enum
   {
      ROLE_REACTANT = 1,
      ROLE_PRODUCT = 2,
      ROLE_CATALYST = 4
   };

   // Reacting-centre marks of the MDL field; the positive ones are bits.
   enum
   {
      RC_NOT_CENTER = -1,
      RC_UNMARKED = 0,
      RC_CENTER = 1,
      RC_UNCHANGED = 2,
      RC_MADE_OR_BROKEN = 4,
      RC_ORDER_CHANGED = 8
   };

   enum
   {
      INV_NONE = 0,
      INV_INVERTS = 1,
      INV_RETAINS = 2
   };

   BaseReaction(const BaseReaction &) = delete;
   BaseReaction &operator=(const BaseReaction &) = delete;

   // --- the virtual interface, in slot order ----------------------------

   virtual ~BaseReaction();

   // A new empty reaction of the same class, owned by the caller.
   virtual BaseReaction *neu() = 0;

   virtual void clear();
   // As clear(), but the molecules stay, emptied, and the per-slot arrays
   // keep their buffers: the next molecules added get them back in the old
   // slot order, so a reaction refilled record after record stops
   // allocating once it has held its largest record. Only Reaction takes
   // kept molecules back; clear() frees them.
   void clearKeepingMolecules();

   virtual bool aromatize() = 0;
   virtual bool dearomatize() = 0;

   virtual Reaction &asReaction();
   virtual QueryReaction &asQueryReaction();
   virtual bool isQueryReaction();

protected:
   // A new empty molecule of the reaction's kind in a new slot.
   virtual int _addBaseMolecule(int role) = 0;
   // Role, counts and the zeroed per-slot arrays of a filled slot.
   virtual void _addedBaseMolecule(int slot, int role, BaseMolecule &mol);
   // Class-specific per-atom data of one molecule during clone.
   virtual void _clone(BaseReaction &other, int slot, int other_slot, ObjArray<Array<int>> *mappings);

public:
   // --- molecules -------------------------------------------------------

   int addReactant();
   int addProduct();
   int addCatalyst();

   // The copy carries no reaction data; mapping gets the source atom of
   // every copied atom, inv_mapping the copy of every source atom index.
   int addReactantCopy(BaseMolecule &mol, Array<int> *mapping, Array<int> *inv_mapping);
   int addProductCopy(BaseMolecule &mol, Array<int> *mapping, Array<int> *inv_mapping);
   int addCatalystCopy(BaseMolecule &mol, Array<int> *mapping, Array<int> *inv_mapping);

   void remove(int slot);

   int begin();
   int next(int slot);
   int end();
   int count();

   // The first used slot after the given one (-1: from the start) whose role
   // has a bit in the mask, or end().
   int _nextElement(int role_mask, int slot);

   int reactantCount() const;
   int productCount() const;
   int catalystCount() const;

   BaseMolecule &getBaseMolecule(int slot);

   // --- reaction data ---------------------------------------------------

   int getAAM(int slot, int atom);
   int getReactingCenter(int slot, int bond);
   int getInversion(int slot, int atom);

   Array<int> &getAAMArray(int slot);
   Array<int> &getReactingCenterArray(int slot);
   Array<int> &getInversionArray(int slot);

   void clearAAM();
   // Lowest atom index with that map number, -1 when none.
   int findAtomByAAM(int slot, int aam);

   int findMolecule(BaseMolecule *mol);
   int findReactingCenter(BaseMolecule *mol, int bond);
   int findAamNumber(BaseMolecule *mol, int atom);

   // --- whole reaction --------------------------------------------------

   // This reaction becomes a copy of other, slots renumbered 0, 1, 2, ...
   // mol_mapping: per source slot its new slot (-1 for holes); mappings:
   // per source slot the source atom of every copied atom; inv_mappings:
   // per new slot the copy of every source atom index. Each may be null.
   void clone(BaseReaction &other, Array<int> *mol_mapping, ObjArray<Array<int>> *mappings,
              ObjArray<Array<int>> *inv_mappings);

   void markStereocenterBonds();

   static bool haveCoord(BaseReaction &reaction);

   // The title as text with its terminating zero; empty when none.
   Array<char> name;

protected:
   BaseReaction();

   // The copy of a molecule, filled and booked in a new slot.
   int _addCopy(BaseMolecule &mol, int role, Array<int> *mapping, Array<int> *inv_mapping);
   // Puts a new molecule into the pool and books it.
   int _addMolecule(BaseMolecule *mol, int role);
   // An empty molecule kept by clearKeepingMolecules, of the asked kind, or
   // null; the caller owns it.
   BaseMolecule *_takeKeptMolecule(bool query);

   // Slots that can hand their molecules over instead of destroying them.
   class _MoleculeSlots : public PtrPool<BaseMolecule>
   {
   public:
      // Every molecule, last slot first, goes to kept; the slots are emptied.
      void releaseAll(PtrArray<BaseMolecule> &kept);
   };

   _MoleculeSlots _allMolecules;
   PtrArray<BaseMolecule> _keptMolecules;
   ObjArray<Array<int>> _aam;
   ObjArray<Array<int>> _reactingCenters;
   ObjArray<Array<int>> _inversions;
   Array<int> _types;
   int _reactantCount;
   int _productCount;
   int _catalystCount;
};

} // namespace tavrel

#endif
