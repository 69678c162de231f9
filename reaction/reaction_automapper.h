#ifndef TAVREL_REACTION_REACTION_AUTOMAPPER_H
#define TAVREL_REACTION_REACTION_AUTOMAPPER_H

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/obj_array.h"

namespace tavrel
{

class BaseMolecule;
class BaseReaction;
class CancellationHandler;
class ReactionMapMatchingData;

// Installs a cancellation handler (null allowed) for the current session
// and puts the previous one back when the scope ends, also on exceptions.
class AAMCancellationWrapper
{
public:
   explicit AAMCancellationWrapper(CancellationHandler *handler);
   ~AAMCancellationWrapper();

   AAMCancellationWrapper(const AAMCancellationWrapper &) = delete;
   AAMCancellationWrapper &operator=(const AAMCancellationWrapper &) = delete;

private:
   CancellationHandler *_prev;
};

// Gives the atoms of a reaction atom-to-atom map numbers: every product is
// explained by the reactants, tried in a number of orders, and each product
// atom takes the number of the reactant atom it comes from. Also checks a
// given map against the reacting-centre marks of the bonds.
class ReactionAutomapper
{
public:
   DECL_ERROR;

   enum
   {
      MAP_DISCARD = 0,
      MAP_KEEP = 1,
      MAP_ALTER = 2
   };

   enum
   {
      // orders are added while the list holds no more than this many
      MAX_PERMUTATIONS_NUMBER = 5000,
      // reactants with at most this many heavy atoms are never permuted
      SMALL_REACTANT_ATOMS = 2
   };

   explicit ReactionAutomapper(BaseReaction &reaction);
   ~ReactionAutomapper();

   ReactionAutomapper(const ReactionAutomapper &) = delete;
   ReactionAutomapper &operator=(const ReactionAutomapper &) = delete;

   void automap(int mode);

   bool allow_charge_mismatch;
   bool allow_valence_mismatch;
   bool allow_isotope_mismatch;
   bool allow_radical_mismatch;

   // Installed for the session while automap runs; not owned. The session's own handler by
   // default, so that a mapper nobody gave a handler still stops when the session is cancelled.
   CancellationHandler *cancellation_handler;

   // --- steps, open to the search core and to tests ---------------------

   // Orphan map numbers are always removed; the observed bond changes are
   // then compared with the marks. True when no bond contradicted them.
   bool _checkAtomMapping(bool fix_centres, bool fix_numbers, bool include_partial_bonds);

   void _createReactionCopy(Array<int> &copy_to_source, ObjArray<Array<int>> &copy_atom_sources);
   void _createMoleculeCopy(int source_slot, bool as_reactant, Array<int> &copy_to_source,
                            ObjArray<Array<int>> &copy_atom_sources);

   void _initMappings(BaseReaction &reaction);
   void _createPermutations(BaseReaction &reaction, ObjArray<Array<int>> &orders);
   static void _permutation(const Array<int> &slots, ObjArray<Array<int>> &orders);

   void _createReactionMap();
   int _handleWithProduct(const Array<int> &order, Array<int> &candidate, BaseReaction &trial, int product,
                          ReactionMapMatchingData &matching);
   bool _chooseBestMapping(BaseReaction &reaction, Array<int> &candidate, int product, int idle_reactants);
   void _setupReactionInvMap(Array<int> &copy_to_source, ObjArray<Array<int>> &copy_atom_sources);

   void _considerDissociation();
   void _considerDimerization();
   int _validMapFound(BaseReaction &reaction, int reactant, int product, Array<int> &map) const;
   void _removeUnusedInfo(BaseReaction &reaction, int slot, bool mapped) const;
   void _removeSmallComponents(BaseMolecule &mol) const;

   BaseReaction &_mappedReaction;
   AutoPtr<BaseReaction> _workCopy;

   // Entry 0: atoms of the candidate under evaluation whose number no
   // earlier product carries; other entries, one per reactant map number
   // (see _numberSlot): 1 when a product mapped before carries it.
   Array<int> _numberUsed;
   int _bestAtomCount;
   int _bestNewNumbers;
   int _bestIdleReactants;
   int _mapMode;

private:
   // The distinct reactant numbers of the work copy, ascending; entry k
   // of _numberUsed (k >= 1) stands for _reactantNumbers[k - 1]. Numbers
   // come from outside and may be large, so they are not used as indices.
   Array<int> _reactantNumbers;
   // Largest reactant number + 1: the numbering is complete when this many
   // numbers minus one are used.
   long long _numberSpan;

   int _numberSlot(int number) const;
   void _collectReactantNumbers(BaseReaction &reaction, long long largest);
};

} // namespace tavrel

#endif
