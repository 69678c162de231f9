/*
 * Matches, indexes and converts reactions through C entry points. tekroSetupMatch loads a query
 * into the substructure or the exact engine and records 1 or 3 in self.tekro_search_type, with 0
 * for no query; the match, fingerprint, hash and highlighting calls check that number first. For
 * indexing, tekroIndexProcessSingleRecord prepares one record, which is read afterwards through
 * self.tekro_index. The conversion calls need no query: they load the reaction anew and leave the
 * result in the shared self.buffer, where a later call may overwrite it.
 */
#include <cstring>
#include <strings.h>
#include <type_traits>

#include "core_api/zelto_core.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "graph/graph.h"
#include "molecule/base_molecule.h"
#include "molecule/elements.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/molecule_cis_trans.h"
#include "molecule/molecule_stereocenters.h"
#include "molecule/smiles/smiles_loader.h"
#include "reaction/crf_saver.h"
#include "reaction/qcr_saver.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_cml_saver.h"
#include "reaction/reaction_fingerprint.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/reaction_smiles_saver.h"
#include "reaction/rxnfile_loader.h"
#include "reaction/rxnfile_saver.h"
#include "search_core/tekro_context.h"
#include "search_core/tekro_highlight.h"
#include "search_core/tekro_index.h"
#include "search_core/zelto_context.h"
#include "search_core/zelto_drawing.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

namespace tavrel
{
   namespace zelto_core
   {
      // Separates faults of the input, which callers report as -1, from real failures, which they
      // rethrow. The list is closed: a loader that throws an error type not derived from one of
      // these must be added, or its bad input will count as a failure.
      bool isReactionLoadError(const Exception &ex)
      {
         // The pointer form of dynamic_cast gives null for another type and does not throw, so the
         // chain simply moves on to the next candidate.
         return dynamic_cast<const Scanner::Error *>(&ex) != nullptr ||
                dynamic_cast<const MolfileLoader::Error *>(&ex) != nullptr ||
                dynamic_cast<const RxnfileLoader::Error *>(&ex) != nullptr ||
                dynamic_cast<const Element::Error *>(&ex) != nullptr ||
                dynamic_cast<const Graph::Error *>(&ex) != nullptr ||
                dynamic_cast<const MoleculeStereocenters::Error *>(&ex) != nullptr ||
                dynamic_cast<const MoleculeCisTrans::Error *>(&ex) != nullptr ||
                dynamic_cast<const SmilesLoader::Error *>(&ex) != nullptr ||
                dynamic_cast<const RSmilesLoader::Error *>(&ex) != nullptr ||
                dynamic_cast<const BaseMolecule::Error *>(&ex) != nullptr ||
                dynamic_cast<const Reaction::Error *>(&ex) != nullptr ||
                dynamic_cast<const ReactionAutoLoader::Error *>(&ex) != nullptr;
      }

      // Returns the context only when both reading options have been given a value. loadReaction
      // and tekroAAM read them with get(), so this check has to run before either does.
      ZeltoContext &_tekroCheckPseudoAndCBDM(ZeltoCore &self)
      {
         if (self.zelto_context == nullptr || self.tekro_context == nullptr)
            throw ZeltoError("context not set");
         ZeltoContext &context = *self.zelto_context;
         if (!context.treat_x_as_pseudoatom.hasValue())
            throw ZeltoError("treat_x_as_pseudoatom option not set");
         if (!context.ignore_closing_bond_direction_mismatch.hasValue())
            throw ZeltoError("ignore_closing_bond_direction_mismatch option not set");
         return context;
      }
   } // namespace zelto_core
} // namespace tavrel

namespace
{
   // A weaker check than the one above: the contexts must exist, but the reading options may still
   // be unset.
   TekroContext &engines(ZeltoCore &self)
   {
      if (self.zelto_context == nullptr || self.tekro_context == nullptr)
         throw ZeltoError("context not set");
      return *self.tekro_context;
   }

   // The substructure part of a reaction fingerprint: what the index screens
   // with and what the configuration reports as its size.
   int screeningBytes(const MoleculeFingerprintParameters &params)
   {
      // For ord_size 25 with extra_bits set, this is 16 * 25 + 6 = 406 bytes; without extra_bits
      // it is 400.
      return 16 * params.ord_size + (params.extra_bits ? 6 : 0);
   }

   // Expects a context that has passed _tekroCheckPseudoAndCBDM. The options are set on the loader
   // before it reads, since they govern the reading.
   void loadReaction(ZeltoContext &context, const char *data, int length, Reaction &reaction)
   {
      BufferScanner scanner(data, length);
      ReactionAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = context.ignore_closing_bond_direction_mismatch.get();
      loader.loadReaction(reaction);
   }

   // Makes a C string of the buffer's content. The buffer must not be terminated yet, and the
   // pointer lasts only until the buffer is used again.
   const char *finishText(ZeltoCore &self)
   {
      self.buffer.push(0);
      return self.buffer.data();
   }

   // The reaction read as the options say, written out as text by one saver.
   template <typename Saver> const char *saveReactionText(ZeltoCore &self, const char *data, int length)
   {
      ZeltoContext &context = _tekroCheckPseudoAndCBDM(self);
      TAVREL_POOL_LOCAL(Reaction, reaction);
      loadReaction(context, data, length, reaction);
      // Only the Rxnfile output gets the drawing step. The test is constant for each Saver, yet
      // the branch is compiled for all of them, so it may not use anything that only one saver
      // has.
      if (std::is_same<Saver, RxnfileSaver>::value)
         ZeltoDrawing::drawForMolfile(reaction);
      {
         // The inner block destroys the saver and the output before finishText pushes the zero
         // behind their text.
         ArrayOutput output(self.buffer);
         Saver saver(output);
         saver.saveReaction(reaction);
      }
      return finishText(self);
   }

   // A match against the current query; text or stored compact record.
   int matchTarget(ZeltoCore &self, const char *data, int length, bool binary)
   {
      // Tested ahead of the contexts, so a session without a query hears about the missing search
      // first.
      if (self.tekro_search_type == 0)
         throw ZeltoError("Undefined search type");
      TekroContext &tekro = engines(self);
      BufferScanner scanner(data, length);
      try
      {
         bool matched;
         if (self.tekro_search_type == 1)
         {
            // A stored record is matched in one call. Text is loaded first and matched in a second
            // step on the same engine.
            if (binary)
               matched = tekro.substructure.matchBinary(scanner);
            else
            {
               tekro.substructure.loadTarget(scanner);
               matched = tekro.substructure.matchLoadedTarget();
            }
         }
         else if (self.tekro_search_type == 3)
         {
            if (binary)
               matched = tekro.exact.matchBinary(scanner);
            else
            {
               tekro.exact.loadTarget(scanner);
               matched = tekro.exact.matchLoadedTarget();
            }
         }
         else
            throw ZeltoError("Invalid search type");
         return matched ? 1 : 0;
      }
      catch (Exception &ex)
      {
         // An unreadable target yields -1 with a warning text, and the query stays usable for the
         // next target because the search type is not touched.
         if (!isReactionLoadError(ex))
            throw;
         self.setWarningText(ex.message());
         return -1;
      }
   }
} // namespace

// Accepts RSUB, RSMARTS and REXACT in any letter case. Returns 1 when the query is ready, -1 when
// its text cannot be read, and -2 otherwise. RSUB and RSMARTS differ only in the loader and share
// type 1 afterwards.
extern "C" int tekroSetupMatch(const char *type, const char *query, const char *options)
{
   profTimerStart(t, "match.setup_match");
   ZELTO_BEGIN_API_CALL
   {
      _tekroCheckPseudoAndCBDM(self);
      TekroContext &tekro = engines(self);
      if (type == nullptr)
         type = "";
      if (query == nullptr)
         query = "";

      bool rsub = strcasecmp(type, "RSUB") == 0;
      bool rsmarts = strcasecmp(type, "RSMARTS") == 0;
      bool rexact = strcasecmp(type, "REXACT") == 0;
      if (!rsub && !rsmarts && !rexact)
      {
         // Cleared before the throw, so that later match calls refuse to run and do not answer for
         // the query set up earlier.
         self.tekro_search_type = 0;
         throw ZeltoError("Unknown search type %s", type);
      }

      bool same_engine = rexact ? self.tekro_search_type == 3 : self.tekro_search_type == 1;
      try
      {
         if (rexact)
         {
            // In both branches the options go in before the query, so they are already in place
            // when the engine loads it.
            tekro.exact.setParameters(options);
            tekro.exact.loadQuery(query);
         }
         else
         {
            tekro.substructure.parse(options);
            if (rsub)
               tekro.substructure.loadQuery(query);
            else
               tekro.substructure.loadSMARTS(query);
         }
      }
      catch (Exception &ex)
      {
         // Three cases show the rule. An unreadable RSUB query over a held RSUB query keeps type
         // 1. An unreadable REXACT query over a held REXACT query sets 0. A failing REXACT query
         // over a held RSUB query keeps 1, because the substructure engine was not touched.
         bool load_error = isReactionLoadError(ex);
         // the exact engine reads its query in place, and the substructure
         // engine prepares a read query in place: the query held before is
         // gone then, and its kind with it
         if (same_engine && (rexact || !load_error))
            self.tekro_search_type = 0;
         if (!load_error)
            throw;
         // a query that cannot be read is the user's text, not a failure
         self.setErrorText(ex.message());
         return -1;
      }
      self.tekro_search_type = rexact ? 3 : 1;
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Returns 1 for a match, 0 for none, -1 for an unreadable target and -2 for any other failure, a
// missing setup included.
extern "C" int tekroMatchTarget(const char *data, int length)
{
   profTimerStart(t, "match.match_target");
   ZELTO_BEGIN_API_CALL
   {
      return matchTarget(self, data, length, false);
   }
   ZELTO_END_API_CALL(-2)
}

// Gives the same results as tekroMatchTarget, but data must be a stored compact record and not
// reaction text.
extern "C" int tekroMatchTargetBinary(const char *data, int length)
{
   profTimerStart(t, "match.match_target_binary");
   ZELTO_BEGIN_API_CALL
   {
      return matchTarget(self, data, length, true);
   }
   ZELTO_END_API_CALL(-2)
}

// Available for substructure queries only. Just the screening part is copied, the same length that
// tekroIndexReadPreparedReaction reports at most, so query and record can be compared byte by
// byte.
extern "C" int tekroGetQueryFingerprint(const char **data, int *length)
{
   profTimerStart(t, "match.query_fingerprint");
   ZELTO_BEGIN_API_CALL
   {
      if (self.tekro_search_type == 0)
         throw ZeltoError("Undefined search type");
      if (self.tekro_search_type != 1)
         throw ZeltoError("Invalid search type");
      TekroContext &tekro = engines(self);
      int size = screeningBytes(self.context().fingerprint_params);
      const unsigned char *fp = tekro.substructure.getQueryFingerprint();
      self.buffer.clear();
      if (size > 0)
      {
         // With a size of 0 the buffer stays empty and the reported length is 0, and the call
         // still succeeds.
         self.buffer.resize(size);
         memcpy(self.buffer.data(), fp, (size_t)size);
      }
      putOut(data, (const char *)self.buffer.data());
      putOut(length, size > 0 ? size : 0);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Serves both sides of an exact search: a nonzero low byte of forIndex asks for the hash of the
// prepared record, zero for that of the current query.
extern "C" int tekroGetHash(int forIndex, int *hash)
{
   ZELTO_BEGIN_API_CALL
   {
      int value;
      if ((char)forIndex != 0)
      {
         // The pointer is set only after a record has been prepared successfully, so after a
         // failed one this throws and does not return an older hash.
         if (self.tekro_index == nullptr)
            throw ZeltoError("no prepared reaction record");
         value = self.tekro_index->getHash();
      }
      else
      {
         if (self.tekro_search_type != 3)
            throw ZeltoError("Hash is valid only for exact search type");
         value = engines(self).exact.getQueryHash();
      }
      putOut(hash, value);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Returns the new state of the flag, so 0 means that highlighting was switched off and not that
// the call failed; failures give -2.
extern "C" int tekroSetHightlightingMode(int on)
{
   ZELTO_BEGIN_API_CALL
   {
      if (self.tekro_search_type != 1)
         throw ZeltoError("Invalid search type");
      TekroContext &tekro = engines(self);
      tekro.substructure.keep_bond_orders = (on != 0);
      return tekro.substructure.keep_bond_orders ? 1 : 0;
   }
   ZELTO_END_API_CALL(-2)
}

// Highlights the target held by the substructure engine, so a target has to be matched first.
extern "C" const char *tekroGetHightlightedReaction(void)
{
   ZELTO_BEGIN_API_CALL
   {
      if (self.tekro_search_type != 1)
         throw ZeltoError("Invalid search type");
      TekroContext &tekro = engines(self);
      TekroHighlightedTarget::write(tekro.substructure, self.buffer);
      return finishText(self);
   }
   ZELTO_END_API_CALL(nullptr)
}

// Prepares the record already waiting in self.index_record_data. Returns 1 on success, -1 with a
// warning when the record is at fault, and 0 for other failures, where most calls here use -2. Its
// results are fetched with tekroIndexReadPreparedReaction and tekroGetHash.
extern "C" int tekroIndexProcessSingleRecord(void)
{
   ZELTO_BEGIN_API_CALL
   {
      Array<char> &record = self.index_record_data.ref();

      // the context and the flag are taken only here, until zeltoIndexEnd
      if (self.tekro_index_instance.get() == nullptr)
      {
         ZeltoContext &context = self.context();
         TekroIndex &created = self.tekro_index_instance.create();
         // The index keeps a pointer to the context and not a copy, so the context must outlive
         // this instance.
         created.context = &context;
         created.skip_fingerprint = self.skip_calculate_fp;
      }

      // a record that failed half-way must not be read back
      self.tekro_index = nullptr;
      TekroIndex &index = self.tekro_index_instance.ref();
      BufferScanner scanner(record.data(), record.size());
      NullOutput output;
      try
      {
         // The output argument is thrown away: the compact record, fingerprint and hash are read
         // later from the index object itself.
         index.prepare(scanner, output, nullptr);
      }
      catch (Exception &ex)
      {
         // Errors of the two savers count as faults of the record here, so a reaction that can be
         // read but not stored in compact form is also answered with -1.
         if (!isReactionLoadError(ex) && dynamic_cast<CmfSaver::Error *>(&ex) == nullptr &&
             dynamic_cast<CrfSaver::Error *>(&ex) == nullptr)
            throw;
         self.setWarningText(ex.message());
         return -1;
      }
      self.tekro_index = &index;
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// The returned pointers lead into the index object and not into self.buffer, so preparing another
// record can invalidate them. If the screening size is 406 and the record holds no fingerprint,
// the reported length is 0; if it holds more than 406 bytes, the length is 406.
extern "C" int tekroIndexReadPreparedReaction(int *id, const char **crf, int *crfLength, const char **fingerprint,
                                              int *fingerprintLength)
{
   profTimerStart(t, "index.prepare_reaction");
   ZELTO_BEGIN_API_CALL
   {
      if (self.tekro_index == nullptr)
         throw ZeltoError("no prepared reaction record");
      TekroIndex &index = *self.tekro_index;
      putOut(id, self.index_record_data_id);
      const Array<char> &crf_bytes = index.getCrf();
      putOut(crf, crf_bytes.data());
      putOut(crfLength, crf_bytes.size());
      // the index screens with the substructure part only; a record
      // prepared without a fingerprint has none
      int size = screeningBytes(self.context().fingerprint_params);
      if (index.getFingerprintLength() < size)
         size = index.getFingerprintLength();
      putOut(fingerprint, (const char *)index.getFingerprint());
      putOut(fingerprintLength, size > 0 ? size : 0);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// The reading options are copied into the mapper first, then the reaction is loaded, and only then
// is mode parsed. A null mode counts as an empty one.
extern "C" const char *tekroAAM(const char *data, int length, const char *mode)
{
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext &context = _tekroCheckPseudoAndCBDM(self);
      TekroAAM &aam = engines(self).aam;
      aam.treat_x_as_pseudoatom = context.treat_x_as_pseudoatom.get();
      aam.ignore_closing_bond_direction_mismatch = context.ignore_closing_bond_direction_mismatch.get();
      BufferScanner scanner(data, length);
      aam.loadReaction(scanner);
      aam.parse(mode == nullptr ? "" : mode);
      aam.getResult(self.buffer);
      return finishText(self);
   }
   ZELTO_END_API_CALL(nullptr)
}

// The only text conversion that passes through the drawing step before saving.
extern "C" const char *tekroRxnfile(const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      return saveReactionText<RxnfileSaver>(self, data, length);
   }
   ZELTO_END_API_CALL(nullptr)
}

// Saves the reaction as loaded, without a drawing step.
extern "C" const char *tekroRCML(const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      return saveReactionText<ReactionCmlSaver>(self, data, length);
   }
   ZELTO_END_API_CALL(nullptr)
}

extern "C" const char *tekroRSMILES(const char *data, int length)
{
   profTimerStart(t, "rsmiles");
   ZELTO_BEGIN_API_CALL
   {
      return saveReactionText<RSmilesSaver>(self, data, length);
   }
   ZELTO_END_API_CALL(nullptr)
}

// The result is binary and gets no terminating zero, so the caller must rely on outLength. Asking
// for coordinates that the reaction lacks is an error, raised before anything is written.
extern "C" const char *tekroQCR(const char *data, int length, int saveXyz, int *outLength)
{
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext &context = _tekroCheckPseudoAndCBDM(self);
      TAVREL_POOL_LOCAL(Reaction, reaction);
      loadReaction(context, data, length, reaction);
      bool xyz = (char)saveXyz != 0;
      if (xyz && !BaseReaction::haveCoord(reaction))
         throw ZeltoError("reaction has no XYZ");
      {
         ArrayOutput output(self.buffer);
         QcrSaver saver(output);
         saver.save_xyz = xyz;
         saver.saveReaction(reaction);
      }
      putOut(outLength, self.buffer.size());
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}

// Builds the complete reaction fingerprint, sized by TekroIndex::fingerprintSize and not cut to
// the screening part as in tekroGetQueryFingerprint. The bytes may contain zeros, so outLength is
// the only valid measure.
extern "C" const char *tekroFingerprint(const char *data, int length, const char *type, int *outLength)
{
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext &context = _tekroCheckPseudoAndCBDM(self);
      if (!context.fingerprint_params_ready)
         throw ZeltoError("Fingerprint settings not ready");
      TAVREL_POOL_LOCAL(Reaction, reaction);
      loadReaction(context, data, length, reaction);

      const MoleculeFingerprintParameters &params = context.fingerprint_params;
      ReactionFingerprintBuilder builder(reaction, params);
      builder.parseFingerprintType(type, false);
      builder.process();
      int size = TekroIndex::fingerprintSize(params);
      self.buffer.clear();
      if (size > 0)
      {
         self.buffer.resize(size);
         memcpy(self.buffer.data(), builder.get(), (size_t)size);
      }
      putOut(outLength, size > 0 ? size : 0);
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}

// Returns null when the reaction loads and is consistent, and otherwise a text that describes the
// problem.
extern "C" const char *tekroCheckReaction(const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      try
      {
         // Done inside the try, so that even an unset option comes back as text and is not
         // mistaken for a null result.
         ZeltoContext &context = _tekroCheckPseudoAndCBDM(self);
         TAVREL_POOL_LOCAL(Reaction, reaction);
         loadReaction(context, data, length, reaction);
         Reaction::checkForConsistency(reaction);
         return nullptr;
      }
      catch (Exception &ex)
      {
         // false leaves off the terminating zero, so the suffix can follow directly and finishText
         // adds the single zero at the end.
         self.buffer.readString(ex.message(), false);
         if (!isReactionLoadError(ex))
            self.buffer.appendString(" INTERNAL ERROR", false);
      }
      catch (...)
      {
         // Something that is not an Exception carries no message to read, so a fixed text stands
         // in for it.
         self.buffer.readString("INTERNAL UNKNOWN ERROR", false);
      }
      return finishText(self);
   }
   ZELTO_END_API_CALL(nullptr)
}
