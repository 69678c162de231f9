/*
 * Searches molecules for tautomers of a query, either as a part of the target or as the whole of
 * it. A setup runs parseSub or parseExact, then loadQuery, then the matches: parsing drops the
 * query and fixes the mode, and the mode decides what kind of molecule loadQuery reads. Screening
 * data, a fingerprint for the substructure mode or a hydrogen-free gross formula for the exact
 * one, is derived from the query when first asked for. Text targets and stored records are read
 * into the same target object, so each load replaces the one before.
 */
#include "search_core/navlo_tautomer.h"

#include <strings.h>

#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/gross_formula.h"
#include "molecule/matching/molecule_tautomer_matcher.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_dearom.h"
#include "molecule/query_molecule.h"
#include "search_core/navlo_substructure.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   IMPL_ERROR(NavloTautomer, "tautomer matcher")

   NavloTautomer::NavloTautomer(ZeltoContext &context)
       : keep_bond_orders(false), _rules(0), _force_hydrogens(false), _ring_chain(false), _substructure(false),
         _context(context), _query_data_valid(false), _bond_orders_of_target(false)
   {
   }

   NavloTautomer::~NavloTautomer()
   {
   }

   // The first word of the options, read into word; false when only blanks
   // are left and blank_is_refusal is set.
   static bool _firstWord(const char *options, Array<char> &word, bool blank_is_refusal)
   {
      BufferScanner scanner(options);
      scanner.skipSpace();
      if (blank_is_refusal && scanner.isEOF())
         return false;
      scanner.readWord(word, nullptr);
      return true;
   }

   // Null options return before anything is touched, so the query of an earlier setup survives
   // them. Other refusals come after the query has been dropped and keep_bond_orders cleared, but
   // leave the rules and the mode as they were.
   bool NavloTautomer::_parse(const char *options, bool blank_is_refusal, bool substructure)
   {
      if (options == nullptr)
         return false;
      keep_bond_orders = false;
      _dropQuery();

      TAVREL_POOL_LOCAL(Array<char>, word);
      if (!_firstWord(options, word, blank_is_refusal) || strcasecmp(word.data(), "TAU") != 0)
         return false;

      // The whole text goes on to the condition parser, with the leading TAU still in it.
      setParameters(options);
      _substructure = substructure;
      return true;
   }

   bool NavloTautomer::parseSub(const char *options)
   {
      return _parse(options, true, true);
   }

   bool NavloTautomer::parseExact(const char *options)
   {
      return _parse(options, false, false);
   }

   void NavloTautomer::setParameters(const char *options)
   {
      MoleculeTautomerMatcher::parseConditions(options, _rules, _force_hydrogens, _ring_chain);
   }

   // Cached screening data is discarded because the mode selects which kind is built. The query
   // itself stays in the form it was read in, so a change of mode has to be followed by loadQuery.
   NavloTautomer &NavloTautomer::setParams(int rules, bool force_hydrogens, bool ring_chain, bool substructure)
   {
      _rules = rules;
      _force_hydrogens = force_hydrogens;
      _ring_chain = ring_chain;
      _substructure = substructure;
      _query_data_valid = false;
      return *this;
   }

   void NavloTautomer::_dropQuery()
   {
      _query.reset(nullptr);
      _query_data_valid = false;
   }

   void NavloTautomer::loadQuery(Scanner &scanner)
   {
      // a failed load leaves no query behind: neither the previous one nor a
      // partly read one may be matched or screened with
      _dropQuery();

      // Kept because aromatizeNavloQueryByModel goes back to this position to read the same text
      // again as a plain molecule.
      int start = scanner.tell();
      MoleculeAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();

      if (_substructure)
      {
         // The query is handed to _query only after every step has succeeded; an exception before
         // that frees it here and leaves _query empty.
         AutoPtr<QueryMolecule> query(new QueryMolecule());
         loader.loadQueryMolecule(query.ref());
         aromatizeNavloQueryByModel(_context, scanner, start, query.ref());
         _query.reset(query.release());
      }
      else
      {
         AutoPtr<Molecule> query(new Molecule());
         loader.loadMolecule(query.ref());
         // as the targets are prepared
         MoleculeDearomatizer::aromatizeByModel(query.ref());
         _query.reset(query.release());
      }
   }

   void NavloTautomer::loadQuery(const char *text)
   {
      BufferScanner scanner(text);
      loadQuery(scanner);
   }

   void NavloTautomer::loadQuery(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadQuery(scanner);
   }

   // Fills only the result that belongs to the current mode; the other buffer keeps its old
   // content. The valid flag is set last, so a calculation that throws is tried again on the next
   // call.
   void NavloTautomer::_validateQueryData()
   {
      if (_query_data_valid)
         return;

      BaseMolecule &query = _query.ref();
      if (_substructure)
      {
         // Aromatized on a copy, since _query must reach the matcher as it was loaded.
         TAVREL_POOL_LOCAL(QueryMolecule, aromatized_query);
         aromatized_query.clone(query, nullptr, nullptr, 0);
         QueryMoleculeAromatizer::aromatizeBonds(aromatized_query);

         buildNavloQueryFingerprint(aromatized_query, _context.fingerprint_params, "sub-tau", _query_fp);
      }
      else
      {
         TAVREL_POOL_LOCAL(Array<int>, gross);
         GrossFormula::collect(query, gross);
         // hydrogens move between tautomers; the heavy atoms select the
         // candidates
         gross[1] = 0;
         // For 2-pyridone, C5H5NO, the counts that reach the text are five carbons, one nitrogen
         // and one oxygen.
         GrossFormula::toString(gross, _query_gross_text);
      }
      _query_data_valid = true;
   }

   // Meaningful in substructure mode only, with a query loaded. The pointer leads into the
   // engine's own buffer, which a later query rebuilds.
   const unsigned char *NavloTautomer::getQueryFingerprint()
   {
      _validateQueryData();
      return _query_fp.data();
   }

   const char *NavloTautomer::getQueryGross()
   {
      _validateQueryData();
      return _query_gross_text.size() > 0 ? _query_gross_text.data() : "";
   }

   void NavloTautomer::_initTarget(bool from_database)
   {
      _bond_orders_of_target = prepareNavloTarget(_target, keep_bond_orders, _target_bond_orders, from_database);
   }

   void NavloTautomer::loadTarget(Scanner &scanner)
   {
      // Cleared before reading, so that if the load throws, the orders saved from an earlier
      // target do not count as this one's.
      _bond_orders_of_target = false;
      loadNavloTarget(_context, scanner, _target);
      _initTarget(false);
      // refused as the index refuses it
      Molecule::checkForConsistency(_target);
   }

   void NavloTautomer::loadTarget(const char *text)
   {
      BufferScanner scanner(text);
      loadTarget(scanner);
   }

   void NavloTautomer::loadTarget(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadTarget(scanner);
   }

   bool NavloTautomer::_match(bool highlight)
   {
      {
         MoleculeTautomerMatcher matcher(_target, _substructure);
         matcher.setRulesList(&_context.tautomer_rule_list);
         matcher.setRules(_rules, _force_hydrogens, _ring_chain);
         matcher.setQuery(_query.ref());
         matcher.highlight = highlight;
         if (matcher.find())
            return true;
      }
      // Swapping the roles would ask whether the target is a part of the query, which is a
      // different question, so a substructure search ends here.
      if (_substructure)
         return false;

      // Being tautomers of each other is symmetric, but the search moves
      // hydrogens only along the target's chains: a ring that is aromatic
      // in one of the two (2-hydroxypyridine) and not in the other
      // (2-pyridone) is found from one side only. The whole target equals
      // the query, so a match with the roles swapped marks all of it.
      TAVREL_POOL_LOCAL(Molecule, query_as_target);
      // The swapped search works on a copy, which keeps _query unchanged for the next target. Its
      // result says nothing about single atoms of _target, hence the marking by hand below.
      query_as_target.clone(_query.ref(), nullptr, nullptr, 0);
      MoleculeTautomerMatcher swapped(query_as_target, false);
      swapped.setRulesList(&_context.tautomer_rule_list);
      swapped.setRules(_rules, _force_hydrogens, _ring_chain);
      swapped.setQuery(_target);
      if (!swapped.find())
         return false;
      if (highlight)
      {
         _target.unhighlightAll();
         for (int v = _target.vertexBegin(); v != _target.vertexEnd(); v = _target.vertexNext(v))
            _target.highlightAtom(v);
         for (int e = _target.edgeBegin(); e != _target.edgeEnd(); e = _target.edgeNext(e))
            _target.highlightBond(e);
      }
      return true;
   }

   // Also usable after matchBinary: the record is still in _target, and this repeats the search
   // with highlighting.
   bool NavloTautomer::matchLoadedTarget()
   {
      return _match(true);
   }

   bool NavloTautomer::matchBinary(Scanner &scanner)
   {
      CmfLoader loader(_context.cmf_dict, scanner);
      // The loader lives for one record but the cache belongs to the engine, so dictionary entries
      // expanded for one record serve the following ones.
      loader.setExpansionCache(&_expansions);
      _bond_orders_of_target = false;
      loader.loadMolecule(_target);
      // a record may carry highlighting of its own; a stored match shows none
      _target.unhighlightAll();
      _initTarget(true);

      profTimerStart(temb, "match.embedding");
      bool found = _match(false);
      unsigned long long dt = profTimerStop(temb);
      if (found)
         profIncTimer("match.embedding_found", dt);
      else
         profIncTimer("match.embedding_not_found", dt);
      return found;
   }

   bool NavloTautomer::matchBinary(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      return matchBinary(scanner);
   }

   Molecule &NavloTautomer::getTarget()
   {
      return _target;
   }

   // Filled only if keep_bond_orders was set before the target was loaded, and after parsing,
   // which resets it; otherwise the load empties the array.
   const Array<int> &NavloTautomer::getTargetBondOrders() const
   {
      return _target_bond_orders;
   }
} // namespace tavrel
