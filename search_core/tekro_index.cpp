/*
 * Turns one reaction text into what an index stores for it: a hash, a fingerprint and a compact
 * record. The work is split in two: compute parses and normalizes the reaction and derives hash
 * and fingerprint without taking a lock, then writeCompact encodes the same held reaction under
 * the lock it is given. compute must therefore succeed first, and context must be set before
 * either call.
 */
#include "search_core/tekro_index.h"

#include <cstring>

#include "foundation/os_sync_wrapper.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/base_molecule.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "reaction/crf_saver.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_fingerprint.h"
#include "search_core/tekro_exact.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   TekroIndex::TekroIndex() : _hash(0)
   {
   }

   TekroIndex::~TekroIndex()
   {
   }

   // Size in bytes. With ord_size 25, sim_size 8 and extra bits on, it is 16 * 33 + 6 = 534.
   int TekroIndex::fingerprintSize(const MoleculeFingerprintParameters &params)
   {
      return 16 * (params.ord_size + params.sim_size) + (params.extra_bits ? 6 : 0);
   }

   // The same sum without the similarity part: for the sizes 25 and 8 with extra bits, 16 * 25 + 6
   // = 406.
   int TekroIndex::screeningSize(const MoleculeFingerprintParameters &params)
   {
      return 16 * params.ord_size + (params.extra_bits ? 6 : 0);
   }

   void TekroIndex::clear()
   {
      _fingerprint.clear();
      _crf.clear();
   }

   void TekroIndex::compute(Scanner &scanner, Output & /*output*/)
   {
      // Created on the first call and reused for later records, each load replacing its content.
      if (!_reaction)
         _reaction.reset(new Reaction());
      Reaction &reaction = *_reaction;

      // both options are tested before anything is read
      ReactionAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = context->treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = context->ignore_closing_bond_direction_mismatch.get();
      loader.loadReaction(reaction);

      // S-groups are removed before anything is derived, so they reach neither the fingerprint nor
      // the compact record.
      for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
         reaction.getBaseMolecule(i).clearSGroups();

      Reaction::checkForConsistency(reaction);
      // Marks first, aromatization second: the order in which TekroExact prepares its queries and
      // text targets, so both sides of a comparison agree.
      TekroExact::prepareMarksAsStored(reaction);
      reaction.aromatize();

      _hash = TekroExact::calculateHash(reaction);

      if (skip_fingerprint)
         // a record without a fingerprint must not carry the previous one's
         _fingerprint.clear();
      else
      {
         ReactionFingerprintBuilder builder(reaction, context->fingerprint_params);
         builder.process();
         int size = fingerprintSize(context->fingerprint_params);
         // Sized to exactly what is copied below; a size of zero leaves the fingerprint empty and
         // skips the copy.
         _fingerprint.clear_resize(size > 0 ? size : 0);
         if (size > 0)
            memcpy(_fingerprint.data(), builder.get(), size);
      }
   }

   void TekroIndex::writeCompact(Output & /*output*/, OsLock *lock)
   {
      Reaction &reaction = *_reaction;

      // the dictionary grows while the record is written: records enter it
      // one at a time, and the guard releases the lock on every exit
      _crf.clear();
      {
         OsLocker locker(lock);
         ArrayOutput crf_output(_crf);
         CrfSaver saver(context->cmf_dict, crf_output);
         saver.saveReaction(reaction);
      }
   }

   const unsigned char *TekroIndex::getFingerprint() const
   {
      return _fingerprint.data();
   }

   int TekroIndex::getFingerprintLength() const
   {
      return _fingerprint.size();
   }

   const Array<char> &TekroIndex::getCrf() const
   {
      return _crf;
   }

   int TekroIndex::getHash() const
   {
      return _hash;
   }
} // namespace tavrel
