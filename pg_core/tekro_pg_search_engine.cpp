/*
 * Answers scans of a reaction index in two steps: prepareQuerySearch picks one key as the driver
 * and sets the others up as filters, then searchNext hands out one hit per call. A substructure or
 * SMARTS driver walks sections screened by fingerprint bits; an exact driver walks a cursor over
 * the shadow rows that carry the query's hash. _search_type links the two steps, and a NULL turns
 * it into SEARCH_NOTHING, for which searchNext finds no row. The core matches against the query
 * set up in its current session, so the right session must be chosen before a setup or a match.
 */
#include "pg_core/tekro_pg_search_engine.h"

#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_core/zelto_pg_build_engine.h"
#include "pg_core/zelto_pg_index.h"
#include "pg_core/zelto_pg_kept.h"

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(TekroPgSearchEngine, "reaction search engine")

   namespace
   {
      const char *const MATCH_FAILURE = "reaction search engine: error while matching target";

      // The failure of a query setup the core refused, naming the search the user asked for.
      const char *_setupFailure(int strategy)
      {
         // prepareQuerySearch lets through strategies 1 to 3 only, so the default stands for
         // substructure.
         switch (strategy)
         {
         case TekroPgSearchEngine::SEARCH_EXACT:
            return "reaction search engine: can not set rexact search context";
         case TekroPgSearchEngine::SEARCH_SMARTS:
            return "reaction search engine: can not set rsmarts search context";
         default:
            return "reaction search engine: can not set rsub search context";
         }
      }
   } // namespace

   TekroPgSearchEngine::TekroPgSearchEngine(ZeltoPgConfig &configuration, const char *indexName, unsigned int shadowOid, void *indexRelation)
       : _shadow_oid(shadowOid), _search_type(SEARCH_NONE), _driver(0)
   {
      _beginSearch(configuration, indexName, indexRelation);
      ZeltoPgBuildEngine::relationName(shadowOid, _shadow_sql);
   }

   void TekroPgSearchEngine::attach(void *indexRelation, const char *indexName)
   {
      ZeltoPgSearchEngine::attach(indexRelation, indexName);
      // the shadow table may have been renamed or moved since
      ZeltoPgBuildEngine::relationName(_shadow_oid, _shadow_sql);
      // Whatever the engine was set up for before no longer counts: searchNext answers false until
      // prepareQuerySearch has run again.
      _search_type = SEARCH_NONE;
   }

   TekroPgSearchEngine::~TekroPgSearchEngine()
   {
      _endSearch();
   }

   int TekroPgSearchEngine::getType()
   {
      return 2;
   }

   void TekroPgSearchEngine::prepareQuerySearch(ZeltoPgIndex &index, void *scanv)
   {
      profTimerStart(t, "tekro_pg.prepare_query_search");
      IndexScanDesc scan = (IndexScanDesc)scanv;
      int nkeys = scan->numberOfKeys;
      if (nkeys < 1)
         throw Error("unsupported number of scan keys %d", nkeys);
      ScanKey keys = scan->keyData;
      // Every key is checked before any is searched; the first exact key drives the walk (its hash
      // names few rows), else the first key.
      _driver = 0;
      // For the strategies 1, 2, 2 the driver starts at key 0, moves to key 1 because key 0 is not
      // exact, and stays there at key 2 because the driver is exact by then.
      for (int i = 0; i < nkeys; i++)
      {
         if (keys[i].sk_strategy < SEARCH_SUB || keys[i].sk_strategy > SEARCH_SMARTS)
            throw Error("unsupported search type");
         if (keys[i].sk_strategy == SEARCH_EXACT && keys[_driver].sk_strategy != SEARCH_EXACT)
            _driver = i;
      }
      _search_type = keys[_driver].sk_strategy;
      // the record of the last query keeps its lists' memory for this one
      if (_query_data.get() == nullptr)
         _query_data.reset(new TekroPgFpData());
      else
         _query_data->clear();
      // An earlier scan's cursor goes before the early returns below, so that none of them leaves
      // its rows behind.
      _cursor.reset(nullptr);
      _setZeltoContext();
      ZeltoPgSearchEngine::prepareQuerySearch(index, scan);

      // A NULL key matches no row, as the strict operators answer.
      for (int i = 0; i < nkeys; i++)
         if (keys[i].sk_flags & SK_ISNULL)
         {
            // Found out before the first query text is read, as a NULL key has no argument to take
            // one from.
            _search_type = SEARCH_NOTHING;
            return;
         }
      // every key beside the driver is matched on the walk's hits, each in a session of its own
      _filter_failure = MATCH_FAILURE;
      TAVREL_POOL_LOCAL(Array<char>, type);
      TAVREL_POOL_LOCAL(Array<char>, query);
      TAVREL_POOL_LOCAL(Array<char>, options);
      TAVREL_POOL_LOCAL(Array<char>, key);
      for (int i = 0; i < nkeys; i++)
      {
         if (i == _driver)
            continue;
         // The key itself is not NULL here, but one of the columns inside it can be, and that too
         // means no row.
         if (!_scanQueries<Error>(keys[i].sk_argument, 0, nullptr, query, options))
         {
            _search_type = SEARCH_NOTHING;
            return;
         }
         ZeltoPgCommon::getSearchTypeString(keys[i].sk_strategy, type, false);
         _filterKey(type, query, options, nullptr, 0, key);
         // The returned array tells which setup the filter's session already holds. With the same
         // type, query and options the core need not parse the query again.
         Array<char> &setup = _addFilter();
         if (zeltoPgSameBytes(setup, key))
            continue;
         // Emptied before the attempt and filled only after it succeeds: a setup that fails must
         // not leave a text behind that a later scan would take for a valid one.
         setup.clear();
         if (tekroSetupMatch(type.data(), query.data(), options.data()) < 1)
            _setupFailed(true, _setupFailure(keys[i].sk_strategy), type.data(), query.data());
         setup.copy(key);
      }
      // The filters were set up in other sessions; the driver's query belongs in the engine's own.
      _setZeltoContext();

      switch (_search_type)
      {
      case SEARCH_EXACT:
         _prepareExactSearch(scan);
         break;
      case SEARCH_SMARTS:
         _prepareSmartsSearch(scan);
         break;
      default:
         _prepareSubSearch(scan);
         break;
      }
   }

   void TekroPgSearchEngine::_prepareSubSearch(void *scanv)
   {
      IndexScanDesc scan = (IndexScanDesc)scanv;
      ZeltoPgFpData &record = _query_data.ref();
      TAVREL_POOL_LOCAL(Array<char>, type);
      TAVREL_POOL_LOCAL(Array<char>, query);
      TAVREL_POOL_LOCAL(Array<char>, options);
      // The bits of the scan's other substructure and SMARTS keys screen beside the driver's: a reaction
      // that matches them all has the bits of each. The driver's query is set up last, for the matches.
      TAVREL_POOL_LOCAL(Array<char>, screen);
      screen.clear();
      // One round more than there are keys: the driver is skipped at its own place and taken in
      // the extra round. With two keys and driver 0, round 0 is skipped, round 1 sets up key 1 and
      // round 2 sets up key 0, whose query then stays in the session.
      for (int i = 0; i <= scan->numberOfKeys; i++)
      {
         const int key = i < scan->numberOfKeys ? i : _driver;
         const int strategy = scan->keyData[key].sk_strategy;
         if (i < scan->numberOfKeys && (i == _driver || (strategy != SEARCH_SUB && strategy != SEARCH_SMARTS)))
            continue;
         ZeltoPgCommon::getSearchTypeString(strategy, type, false);
         if (!_scanQueries<Error>(scan->keyData[key].sk_argument, 0, nullptr, query, options))
         {
            _search_type = SEARCH_NOTHING;
            return;
         }
         _setZeltoContext();
         // reaction SMARTS queries share this setup; the message names the search the user asked for
         if (tekroSetupMatch(type.data(), query.data(), options.data()) < 1)
            _setupFailed(true, _setupFailure(strategy), type.data(), query.data());
         const char *fp = nullptr;
         int length = 0;
         if (tekroGetQueryFingerprint(&fp, &length) < 1)
            throw ZeltoPgError("%s: %s", "reaction search engine: can not get query fingerprint", zeltoGetError());
         // The bits add up over the keys: 0101 and 0011 give 0111, and a reaction lacking one of
         // these three bits cannot match both queries.
         _orBytes(screen, fp, length);
      }
      record.setFingerPrints(screen.data(), screen.size() * 8);
   }

   void TekroPgSearchEngine::_prepareSmartsSearch(void *scan)
   {
      // The strategy is read again from each key there, so the core still gets the SMARTS type.
      _prepareSubSearch(scan);
   }

   void TekroPgSearchEngine::_prepareExactSearch(void *scanv)
   {
      profTimerStart(t, "tekro_pg.prepare_exact_search");
      IndexScanDesc scan = (IndexScanDesc)scanv;
      TAVREL_POOL_LOCAL(Array<char>, query);
      TAVREL_POOL_LOCAL(Array<char>, options);
      if (!_scanQueries<Error>(scan->keyData[_driver].sk_argument, 0, nullptr, query, options))
      {
         _search_type = SEARCH_NOTHING;
         return;
      }
      _setZeltoContext();
      // Has to come before _prepareExactQueryStrings, which asks the core for the hash of the
      // query set up here.
      if (tekroSetupMatch("REXACT", query.data(), options.data()) < 1)
         _setupFailed(true, _setupFailure(SEARCH_EXACT), "REXACT", query.data());
      TAVREL_POOL_LOCAL(Array<char>, what);
      TAVREL_POOL_LOCAL(Array<char>, from);
      TAVREL_POOL_LOCAL(Array<char>, where);
      _prepareExactQueryStrings(what, from, where);
      _cursor.reset(nullptr);
      _openCursor(what.data(), from.data(), where.data());
   }

   void TekroPgSearchEngine::_prepareExactQueryStrings(Array<char> &what, Array<char> &from, Array<char> &where)
   {
      int hash = 0;
      if (tekroGetHash(0, &hash) < 1)
         throw ZeltoPgError("%s: %s", "reaction search engine: error while getting hash", zeltoGetError());
      // The position in the index is all the cursor has to fetch. Different reactions can share a
      // hash, so a row found this way is a candidate and not yet a hit.
      what.readString("b_id", true);
      from.readString(_shadow_sql.data(), true);
      exactHashCondition((uint32_t)hash, where);
   }

   void TekroPgSearchEngine::exactHashCondition(uint32_t hash, Array<char> &where)
   {
      ArrayOutput out(where);
      // The column is a signed int4: hash 0xFFFFFFFE is stored as -2 and must be asked for as -2.
      // Written unsigned it would be 4294967294, which no int4 value equals.
      out.printf("ex_hash = %d", (int)(int32_t)hash);
      out.writeChar(0);
   }

   bool TekroPgSearchEngine::searchNext(ItemPointer out)
   {
      // Set on each call, since the filters have sessions of their own and another one may be
      // current by now.
      _setZeltoContext();
      switch (_search_type)
      {
      case SEARCH_SUB:
      case SEARCH_SMARTS:
         return _searchNextSub(out);
      case SEARCH_EXACT:
         if (_cursor.get() == nullptr)
            return false;
         return _searchNextCursor(out);
      default:
         return false;
      }
   }

   int TekroPgSearchEngine::_matchStored(int, int, const Array<char> &record)
   {
      // The caller brings the record along, so nothing is read from the index here, and the core's
      // result goes back as it is, failures included.
      return tekroMatchTargetBinary(record.data(), record.size());
   }

   bool TekroPgSearchEngine::matchTarget(int section, int structure)
   {
      profTimerStart(t, "tekro_pg.match_target");
      TAVREL_POOL_LOCAL(Array<char>, crf);
      crf.clear();
      _index->readCmfItem(section, structure, crf);
      _setZeltoContext();
      int rc = tekroMatchTargetBinary(crf.data(), crf.size());
      // A result that counts as a failure is dealt with in _matchFailed; if that returns, the
      // structure is passed over as no match. Of the other results only 1 is a match.
      if (_matchFailed(rc, section, structure, MATCH_FAILURE))
         return false;
      return rc == 1;
   }
} // namespace tavrel
