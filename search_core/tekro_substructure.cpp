/*
 * Holds one prepared reaction query and tests it against one target at a time. A query load
 * rebuilds _query and marks the cached fingerprint stale; the fingerprint is built only when asked
 * for. A target arrives as text, which is brought to the stored form here and then matched by a
 * separate matchLoadedTarget call, or as a compact record, which matchBinary decodes and matches
 * in one step. Both paths share _target and its saved bond orders, so each new target replaces the
 * last.
 */
#include "search_core/tekro_substructure.h"

#include <cstring>

#include "foundation/reusable_obj.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "reaction/crf_loader.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_automapper.h"
#include "reaction/reaction_fingerprint.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/reaction_substructure_matcher.h"
#include "search_core/tekro_exact.h"
#include "search_core/tekro_index.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   IMPL_ERROR(TekroSubstructure, "reaction substructure")

   TekroSubstructure::TekroSubstructure(ZeltoContext &context)
       : keep_bond_orders(false), _context(context), _query_fp_valid(false), _smarts(false)
   {
   }

   TekroSubstructure::~TekroSubstructure()
   {
   }

   bool TekroSubstructure::parse(const char * /*options*/)
   {
      keep_bond_orders = false;
      return true;
   }

   void TekroSubstructure::loadQuery(Scanner &scanner)
   {
      TAVREL_POOL_LOCAL(QueryReaction, source);
      ReactionAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      loader.loadQueryReaction(source);

      // a query only partly prepared must not keep the old fingerprint
      _query_fp_valid = false;
      _initQuery(source, _query);
      // Read later by matchLoadedTarget, which passes it to the matcher as smarts_aam_check.
      _smarts = false;
   }

   void TekroSubstructure::loadQuery(const char *text)
   {
      BufferScanner scanner(text);
      loadQuery(scanner);
   }

   void TekroSubstructure::loadQuery(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadQuery(scanner);
   }

   void TekroSubstructure::loadSMARTS(Scanner &scanner)
   {
      TAVREL_POOL_LOCAL(QueryReaction, source);
      RSmilesLoader loader(scanner);
      loader.smarts_mode = true;
      loader.loadQueryReaction(source);

      // a query only partly prepared must not keep the old fingerprint
      _query_fp_valid = false;
      _initSmartsQuery(source, _query);
      _smarts = true;
   }

   void TekroSubstructure::loadSMARTS(const char *text)
   {
      BufferScanner scanner(text);
      loadSMARTS(scanner);
   }

   void TekroSubstructure::loadSMARTS(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadSMARTS(scanner);
   }

   // Aromatization comes last because _initSmartsQuery fills query from source. Targets are
   // matched in aromatized form, so an ordinary query needs it too, while a SMARTS query skips
   // this step and keeps its bonds as written.
   void TekroSubstructure::_initQuery(QueryReaction &source, QueryReaction &query)
   {
      _initSmartsQuery(source, query);
      query.aromatize();
   }

   void TekroSubstructure::_initSmartsQuery(QueryReaction &source, QueryReaction &query)
   {
      query.makeTransposedForSubstructure(source);
      // the query's own marks stay: they say what a target bond must show
      ReactionAutomapper automapper(query);
      automapper._checkAtomMapping(true, false, true);
   }

   void TekroSubstructure::_validateQueryData()
   {
      if (_query_fp_valid)
         return;
      const MoleculeFingerprintParameters &params = _context.fingerprint_params;
      ReactionFingerprintBuilder builder(_query, params);
      builder.for_query = true;
      builder.no_similarity = true;
      builder.process();

      // The full size is copied even though no_similarity is set, so the query bytes keep the same
      // layout as an index record's. With a size of 0 the array ends up empty and the copy is
      // skipped.
      int size = TekroIndex::fingerprintSize(params);
      _query_fp.clear_resize(size > 0 ? size : 0);
      if (size > 0)
         memcpy(_query_fp.data(), builder.get(), size);
      // Set last: if the builder throws, the flag stays false and the next call builds again.
      _query_fp_valid = true;
   }

   // The pointer refers to _query_fp's own buffer, so don't keep it across another query load.
   const unsigned char *TekroSubstructure::getQueryFingerprint()
   {
      _validateQueryData();
      return _query_fp.data();
   }

   // Saving must come before aromatize, which changes the bond orders being saved. For a stored
   // record the saved orders are those in the record, already aromatized.
   void TekroSubstructure::_initTarget(bool from_database)
   {
      // orders of an earlier target must never be put back on this one
      if (keep_bond_orders)
         Reaction::saveBondOrders(_target, _target_bond_orders);
      else
         _target_bond_orders.clear();

      // stored records were map-checked and aromatized before they were
      // written; a text target is made to look like one
      if (!from_database)
      {
         TekroExact::prepareMarksAsStored(_target);
         _target.aromatize();
      }
   }

   void TekroSubstructure::loadTarget(Scanner &scanner)
   {
      ReactionAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      // Cleared before reading, so a load that throws leaves no orders from the previous target.
      _target_bond_orders.clear();
      loader.loadReaction(_target);
      // refused as the index refuses it
      Reaction::checkForConsistency(_target);
      _initTarget(false);
   }

   void TekroSubstructure::loadTarget(const char *text)
   {
      BufferScanner scanner(text);
      loadTarget(scanner);
   }

   void TekroSubstructure::loadTarget(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadTarget(scanner);
   }

   bool TekroSubstructure::matchBinary(Scanner &crf)
   {
      // The record must be decoded with the dictionary it was written through, so the context has
      // to be the one holding that index's dictionary.
      CrfLoader loader(_context.cmf_dict, crf);
      _target_bond_orders.clear();
      loader.loadReaction(_target);
      _initTarget(true);
      return matchLoadedTarget();
   }

   bool TekroSubstructure::matchBinary(const Array<char> &crf)
   {
      BufferScanner scanner(crf);
      return matchBinary(scanner);
   }

   // Needs a query and a target loaded beforehand. The highlighting is left on _target, where
   // getTarget exposes it.
   bool TekroSubstructure::matchLoadedTarget()
   {
      ReactionSubstructureMatcher matcher(_target);
      matcher.highlight = true;
      matcher.setQuery(_query);
      matcher.smarts_aam_check = _smarts;
      return matcher.find();
   }

   Reaction &TekroSubstructure::getTarget()
   {
      return _target;
   }

   // Refers to the member itself, so the next target load changes what the caller sees.
   ObjArray<Array<int>> &TekroSubstructure::getTargetBondOrders()
   {
      return _target_bond_orders;
   }
} // namespace tavrel
