#include "pg_core/zelto_pg_mass.h"
#include "pg_core/navlo_pg_search_engine.h"

#include <cctype>
#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_common/zelto_pg_text.h"
#include "pg_core/zelto_pg_build_engine.h"
#include "pg_core/zelto_pg_search_engine.h"
#include "pg_core/zelto_pg_estimate.h"
#include "pg_core/zelto_pg_index.h"
#include "pg_core/zelto_pg_kept.h"

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(NavloPgSearchEngine, "molecule search engine")

   namespace
   {
      const int MAX_JOINED_COMPONENTS = 5;
      // rows of a component's hash under which it alone gives the candidates of an exact search
      const int EXACT_RARE_COMPONENT_ROWS = 64;
      const char *const MATCH_BINARY_FAILURE = "molecule search engine: error while matching binary target";

      // A component that many structures share (a counter-ion, water) would hand all of them to the full
      // match: when one component's hash is rare, the candidates are taken by it alone; the full match
      // checks the others. The counts stop at the rarest so far, so a common component costs few reads.
      void keepRarestComponent(unsigned int hashTableOid, int &m, int *hashes, int *counts)
      {
         if (m < 2)
            return;
         int best = -1;
         double best_rows = EXACT_RARE_COMPONENT_ROWS;
         for (int k = 0; k < m; k++)
         {
            double rows = ZeltoPgEstimator::hashRows(hashTableOid, hashes[k], (int)best_rows);
            if (rows < 0)
               return;
            if (rows < best_rows)
            {
               best = k;
               best_rows = rows;
            }
         }
         if (best < 0)
            return;
         hashes[0] = hashes[best];
         counts[0] = counts[best];
         m = 1;
      }

      bool _containsNoCase(const char *text, const char *word)
      {
         size_t n = strlen(word);
         for (const char *p = text; *p != 0; p++)
            if (pg_strncasecmp(p, word, n) == 0)
               return true;
         return false;
      }

      bool _startsWith(const char *&p, const char *word)
      {
         size_t n = strlen(word);
         if (strncmp(p, word, n) != 0)
            return false;
         p += n;
         return true;
      }
   } // namespace

   NavloPgSearchEngine::NavloPgSearchEngine(ZeltoPgConfig &configuration, const char *indexName, unsigned int shadowOid,
                                            unsigned int shadowHashOid, void *indexRelation)
       : _shadow_oid(shadowOid), _shadow_hash_oid(shadowHashOid), _shadow_names_known(false), _search_type(SEARCH_NONE), _driver(0), _allowed_built(false), _gross_count(0), _sim_key_bits(-1),
         _sim_key_min(0), _sim_key_max(0), _sim_local(64000)
   {
      _sim_key_options.readString("", true);
      _beginSearch(configuration, indexName, indexRelation);
   }

   void NavloPgSearchEngine::attach(void *indexRelation, const char *indexName)
   {
      ZeltoPgSearchEngine::attach(indexRelation, indexName);
      // the shadow tables may have been renamed or moved since
      _shadow_names_known = false;
      _search_type = SEARCH_NONE;
   }

   void NavloPgSearchEngine::_knowShadowNames()
   {
      if (_shadow_names_known)
         return;
      ZeltoPgBuildEngine::relationName(_shadow_oid, _shadow_sql);
      ZeltoPgBuildEngine::relationName(_shadow_hash_oid, _shadow_hash_sql);
      _shadow_names_known = true;
   }

   void NavloPgSearchEngine::_dictionaryChanged()
   {
      _prepared_key.clear();
   }

   bool NavloPgSearchEngine::_setUpQuery(const char *type, const char *query, const char *options)
   {
      // The key is the whole text of the setup: type, query and options, each ended by its zero byte.
      TAVREL_POOL_LOCAL(Array<char>, key);
      key.clear();
      for (const char *text : {type, query, options})
      {
         for (const char *c = text; *c != 0; c++)
            key.push(*c);
         key.push(0);
      }
      if (zeltoPgSameBytes(key, _prepared_key))
         return true;
      // forgotten before the core is asked: a failed setup leaves the session's query unknown
      _prepared_key.clear();
      _setZeltoContext();
      if (navloSetupMatch(type, query, options) < 1)
         return false;
      _prepared_key.copy(key);
      return true;
   }

   int NavloPgSearchEngine::_beginVerify(const char *&failure)
   {
      failure = MATCH_BINARY_FAILURE;
      if ((_search_type != SEARCH_SUB && _search_type != SEARCH_SMARTS) || _verify_setup.size() == 0)
         return 0;
      // the workers load the query from the very texts of the session's setup
      const char *type = _verify_setup.data();
      const char *query = type + strlen(type) + 1;
      const char *options = query + strlen(query) + 1;
      _setZeltoContext();
      int rc = navloVerifyBegin(type, query, options);
      if (rc < 0)
         throw ZeltoPgError("%s: %s", "molecule search engine: can not start matching on workers", zeltoGetError());
      return rc;
   }

   NavloPgSearchEngine::~NavloPgSearchEngine()
   {
      // a portal of a kept plan goes before the plan
      _cursor.reset(nullptr);
      _endSearch();
   }

   int NavloPgSearchEngine::getType()
   {
      return 1;
   }

   namespace
   {
      // The order in which the keys of a scan are taken to drive its walk, the most selective kind of
      // search first: an exact key is answered by the hashes of few rows, a screened key by the
      // fingerprint pages; gross formulas and mass ranges hold for many rows.
      int _driveRank(int strategy)
      {
         switch (strategy)
         {
         case NavloPgSearchEngine::SEARCH_EXACT:
            return 0;
         case NavloPgSearchEngine::SEARCH_SUB:
         case NavloPgSearchEngine::SEARCH_SMARTS:
            return 1;
         case NavloPgSearchEngine::SEARCH_SIM:
            return 2;
         case NavloPgSearchEngine::SEARCH_GROSS:
            return 3;
         default:
            return 4;
         }
      }

      // The failure of a query setup the core refused, naming the search the user asked for.
      const char *_setupFailure(int strategy)
      {
         switch (strategy)
         {
         case NavloPgSearchEngine::SEARCH_EXACT:
            return "molecule search engine: can not set exact search context";
         case NavloPgSearchEngine::SEARCH_SMARTS:
            return "molecule search engine: can not set smarts search context";
         case NavloPgSearchEngine::SEARCH_SIM:
            return "molecule search engine: can not set sim search context";
         default:
            return "molecule search engine: can not set sub search context";
         }
      }
   } // namespace

   void NavloPgSearchEngine::prepareQuerySearch(ZeltoPgIndex &index, void *scanv)
   {
      profTimerStart(t, "navlo_pg.prepare_query_search");
      IndexScanDesc scan = (IndexScanDesc)scanv;
      int nkeys = scan->numberOfKeys;
      if (nkeys < 1)
         throw Error("unsupported number of scan keys %d", nkeys);
      ScanKey keys = scan->keyData;
      // Every key is checked before any is searched; the first of the most selective kind drives the
      // walk.
      _driver = 0;
      for (int i = 0; i < nkeys; i++)
      {
         const int strategy = keys[i].sk_strategy;
         if (strategy < 1 || strategy > 7)
            throw Error("unsupported search type %d", strategy);
         if (_driveRank(strategy) < _driveRank(keys[_driver].sk_strategy))
            _driver = i;
      }
      int first = keys[_driver].sk_strategy;
      _search_type = (first == 5 || first == 6) ? SEARCH_MASS : first;
      // the record of the last query keeps its lists' memory for this one
      if (_query_data.get() == nullptr)
         _query_data.reset(new NavloPgFpData());
      else
         _query_data->clear();
      _cursor.reset(nullptr);
      _setZeltoContext();
      ZeltoPgSearchEngine::prepareQuerySearch(index, scan);
      _mass_condition.clear();
      _shadow_condition.clear();
      _allowed.clear();
      _allowed_built = false;
      _gross_count = 0;

      // A NULL key matches no row, as the strict operators answer.
      for (int i = 0; i < nkeys; i++)
         if (keys[i].sk_flags & SK_ISNULL)
         {
            _search_type = SEARCH_NOTHING;
            return;
         }
      // The engine applies every key: the mass keys and the gross formulas beside the driver by the shadow
      // table, the others as filters of the walk's hits.
      _recheck = false;
      _prepareMassCondition(scan);
      _filter_failure = MATCH_BINARY_FAILURE;
      if (!_prepareFilters(scan))
      {
         _search_type = SEARCH_NOTHING;
         return;
      }

      switch (_search_type)
      {
      case SEARCH_SUB:
      case SEARCH_SMARTS:
         _prepareSubSearch(scan);
         break;
      case SEARCH_EXACT:
         _prepareExactSearch(scan);
         break;
      case SEARCH_GROSS:
         _prepareGrossSearch(scan);
         break;
      case SEARCH_MASS:
         _prepareMassSearch(scan);
         break;
      case SEARCH_SIM:
         _prepareSimSearch(scan);
         break;
      default:
         throw Error("unsupported search type %d", _search_type);
      }
   }

   bool NavloPgSearchEngine::_prepareFilters(void *scanv)
   {
      IndexScanDesc scan = (IndexScanDesc)scanv;
      TAVREL_POOL_LOCAL(Array<char>, type);
      TAVREL_POOL_LOCAL(Array<char>, query);
      TAVREL_POOL_LOCAL(Array<char>, options);
      TAVREL_POOL_LOCAL(Array<char>, key);
      for (int i = 0; i < scan->numberOfKeys; i++)
      {
         const int strategy = scan->keyData[i].sk_strategy;
         if (i != _driver && strategy == SEARCH_GROSS)
         {
            if (!_prepareGrossFilter(scan->keyData[i].sk_argument))
               return false;
            continue;
         }
         if (i == _driver || !(strategy == SEARCH_SUB || strategy == SEARCH_EXACT || strategy == SEARCH_SMARTS || strategy == SEARCH_SIM))
            continue;
         float bounds[2] = {0, 0};
         const int reals = strategy == SEARCH_SIM ? 2 : 0;
         if (!_scanQueries<Error>(scan->keyData[i].sk_argument, reals, bounds, query, options))
            return false;
         if (strategy == SEARCH_SIM && bounds[0] > bounds[1])
            throw Error("min bound %f can not be greater then max bound %f", (double)bounds[0], (double)bounds[1]);
         ZeltoPgCommon::getSearchTypeString(strategy, type, true);
         _filterKey(type, query, options, bounds, 2, key);
         Array<char> &setup = _addFilter();
         if (zeltoPgSameBytes(setup, key))
            continue;
         setup.clear();
         if (navloSetupMatch(type.data(), query.data(), options.data()) < 1)
            _setupFailed(false, _setupFailure(strategy), type.data(), query.data());
         if (strategy == SEARCH_SIM && navloSimilaritySetMinMaxBounds(bounds[0], bounds[1]) < 1)
            throw ZeltoPgError("%s: %s", "molecule search engine: can not get similarity min max bounds", zeltoGetError());
         setup.copy(key);
      }
      _setZeltoContext();
      return true;
   }

   void NavloPgSearchEngine::_setUpGross(const char *query, Array<char> &where)
   {
      if (navloSetupMatch("GROSS", query, nullptr) < 1)
         throw ZeltoPgError("%s: %s", "molecule search engine: can not set gross search context", zeltoGetError());
      const char *conditions = navloGrossGetConditions();
      if (conditions == nullptr)
         throw ZeltoPgError("%s: %s", "molecule search engine: can not get gross conditions", zeltoGetError());
      checkGrossCondition(conditions, where);
      if (where.size() <= 1)
         where.readString("TRUE", true);
   }

   bool NavloPgSearchEngine::_prepareGrossFilter(Datum argument)
   {
      TAVREL_POOL_LOCAL(Array<char>, sign);
      TAVREL_POOL_LOCAL(Array<char>, formula);
      if (!_scanQueries<Error>(argument, 0, nullptr, sign, formula))
         return false;
      TAVREL_POOL_LOCAL(Array<char>, query);
      query.readString(sign.data(), false);
      query.push(' ');
      query.appendString(formula.data(), true);
      Array<char> &setup = _addFilter(_gross_sessions, _gross_count);
      // the setup is made again for every scan: its conditions are read from it
      setup.clear();
      TAVREL_POOL_LOCAL(Array<char>, where);
      _setUpGross(query.data(), where);
      TAVREL_POOL_LOCAL(Array<char>, joined);
      {
         ArrayOutput out(joined);
         if (_shadow_condition.size() > 0)
            out.printf("%s AND (%s)", _shadow_condition.data(), where.data());
         else
            out.printf("(%s)", where.data());
         out.writeChar(0);
      }
      _shadow_condition.copy(joined);
      return true;
   }

   int NavloPgSearchEngine::_matchStored(int section, int structure, const Array<char> &record)
   {
      const int coords = navloNeedCoords();
      if (coords < 0)
         throw ZeltoPgError("%s: %s", "molecule search engine: error while getting coordinates flag", zeltoGetError());
      TAVREL_POOL_LOCAL(Array<char>, xyz);
      xyz.clear();
      if (coords == 1)
         _index->readXyzItem(section, structure, xyz);
      return navloMatchTargetBinary(record.data(), record.size(), xyz.data(), xyz.size());
   }

   void NavloPgSearchEngine::_prepareMassCondition(void *scanv)
   {
      IndexScanDesc scan = (IndexScanDesc)scanv;
      bool has_lower = false, has_upper = false;
      float lower = 0, upper = 0;
      // All the bounds hold together: the highest lower and the lowest upper bound decide.
      for (int i = 0; i < scan->numberOfKeys; i++)
      {
         ScanKey key = &scan->keyData[i];
         if (key->sk_strategy != 5 && key->sk_strategy != 6)
            continue;
         const char *text = DatumGetCString(key->sk_argument);
         float value = zeltoPgReadMass(text);
         if (key->sk_strategy == 5)
         {
            if (!has_upper || value < upper)
               upper = value;
            has_upper = true;
         }
         else
         {
            if (!has_lower || value > lower)
               lower = value;
            has_lower = true;
         }
      }
      if (!has_lower && !has_upper)
         return;
      // Compared as real, as the row functions compare; nine digits give the float back exactly.
      ArrayOutput out(_mass_condition);
      if (has_lower)
         out.printf("mass > '%.9g'::pg_catalog.float4", (double)lower);
      if (has_upper)
         out.printf("%smass < '%.9g'::pg_catalog.float4", has_lower ? " AND " : "", (double)upper);
      out.writeChar(0);
      if (_search_type != SEARCH_MASS)
         _shadow_condition.copy(_mass_condition);
   }

   void NavloPgSearchEngine::_withMassCondition(Array<char> &where)
   {
      if (_search_type == SEARCH_MASS || _mass_condition.size() == 0)
         return;
      TAVREL_POOL_LOCAL(Array<char>, joined);
      {
         ArrayOutput out(joined);
         out.printf("(%s) AND %s", where.data(), _mass_condition.data());
         out.writeChar(0);
      }
      where.copy(joined);
   }

   bool NavloPgSearchEngine::_cursorDecodes()
   {
      // a formula is matched on its text, a mass range by the cursor's condition alone
      return _search_type != SEARCH_GROSS && _search_type != SEARCH_MASS;
   }

   void NavloPgSearchEngine::_buildAllowed()
   {
      // The structures within the mass range and of every gross formula beside the driver, read once from
      // the shadow table when the walk first needs them: a walk without candidates reads nothing.
      _allowed_built = true;
      _knowShadowNames();
      // the walk's own cursor, if it walks one, goes on after this one
      AutoPtr<ZeltoPgCursor> walking(_cursor.get() != nullptr ? _cursor.release() : nullptr);
      _openCursor(_gross_count > 0 ? "b_id, gross" : "b_id", _shadow_sql.data(), _shadow_condition.data());
      ZeltoPgCursor &cursor = _cursor.ref();
      int rows = 0;
      while (cursor.next())
      {
         if (++rows % 4096 == 0)
            zeltoPgCheckInterrupts();
         ItemPointerData position;
         cursor.getId(1, position);
         if (_gross_count > 0)
         {
            ZeltoPgText gross;
            cursor.getText(2, gross);
            int length = 0;
            gross.getText(length);
            const char *target = gross.getString();
            bool pass = true;
            for (int i = 0; i < _gross_count && pass; i++)
            {
               zeltoSetSessionID(_gross_sessions[i]->session);
               zeltoSetContext(0);
               const int rc = navloMatchTarget(target != nullptr ? target : "", target != nullptr ? length : 0);
               if (rc < -1)
                  throw ZeltoPgError("%s: %s", "molecule search engine: error while matching gross target", zeltoGetError());
               if (rc == -1)
                  zeltoPgReport(WARNING, "%s: %s", "molecule search engine: error while matching gross target", zeltoGetWarning());
               pass = rc > 0;
            }
            if (!pass)
               continue;
         }
         const int section = (int)ItemPointerGetBlockNumberNoCheck(&position);
         if (section >= _allowed.size())
            _allowed.expand(section + 1);
         if (_allowed[section] == nullptr)
            _allowed.set(section, new ZeltoPgExternalBitset(64000));
         _allowed[section]->set((int)position.ip_posid);
      }
      _cursor.reset(walking.get() != nullptr ? walking.release() : nullptr);
      _setZeltoContext();
   }

   bool NavloPgSearchEngine::_filterCandidates()
   {
      // only the section walks: a cursor's rows are looked up one by one
      if (_shadow_condition.size() == 0 || _search_type == SEARCH_MASS || _search_type == SEARCH_EXACT || _search_type == SEARCH_GROSS)
         return false;
      if (!_allowed_built)
         _buildAllowed();
      if (_current_section >= _allowed.size() || _allowed[_current_section] == nullptr)
         _candidates.clear();
      else
         _candidates.andWith(*_allowed[_current_section]);
      return true;
   }

   bool NavloPgSearchEngine::_allowedAt(int section, int structure)
   {
      // a cursor's statement holds the mass condition itself: only gross formulas beside the driver
      if (_gross_count == 0 || !(_search_type == SEARCH_EXACT || _search_type == SEARCH_GROSS))
         return true;
      if (!_allowed_built)
         _buildAllowed();
      return section < _allowed.size() && _allowed[section] != nullptr && _allowed[section]->get(structure);
   }

   void NavloPgSearchEngine::_prepareSubSearch(void *scanv)
   {
      IndexScanDesc scan = (IndexScanDesc)scanv;
      ZeltoPgFpData &record = _query_data.ref();
      TAVREL_POOL_LOCAL(Array<char>, type);
      TAVREL_POOL_LOCAL(Array<char>, query);
      TAVREL_POOL_LOCAL(Array<char>, options);
      // The bits of the scan's other substructure and SMARTS keys screen beside the driver's: a structure
      // that matches them all has the bits of each. Their queries are set up first, the driver's last,
      // which the session keeps for the matches.
      TAVREL_POOL_LOCAL(Array<char>, screen);
      screen.clear();
      for (int i = 0; i < scan->numberOfKeys; i++)
      {
         const int strategy = scan->keyData[i].sk_strategy;
         if (i == _driver || (strategy != SEARCH_SUB && strategy != SEARCH_SMARTS))
            continue;
         ZeltoPgCommon::getSearchTypeString(strategy, type, true);
         if (!_scanQueries<Error>(scan->keyData[i].sk_argument, 0, nullptr, query, options))
         {
            _search_type = SEARCH_NOTHING;
            return;
         }
         _prepared_key.clear();
         _setZeltoContext();
         if (navloSetupMatch(type.data(), query.data(), options.data()) < 1)
            _setupFailed(false, _setupFailure(strategy), type.data(), query.data());
         const char *fp = nullptr;
         int length = 0;
         if (navloGetQueryFingerprint(&fp, &length) < 1)
            throw ZeltoPgError("molecule search engine: can not get %s query fingerprint: %s",
                               strategy == SEARCH_SMARTS ? "smarts" : "sub", zeltoGetError());
         _orBytes(screen, fp, length);
      }
      ZeltoPgCommon::getSearchTypeString(_search_type, type, true);
      if (!_scanQueries<Error>(scan->keyData[_driver].sk_argument, 0, nullptr, query, options))
      {
         _search_type = SEARCH_NOTHING;
         return;
      }
      // SMARTS queries share this setup; the messages name the search the user asked for
      const char *kind = _search_type == SEARCH_SMARTS ? "smarts" : "sub";
      if (!_setUpQuery(type.data(), query.data(), options.data()))
         _setupFailed(false, _setupFailure(_search_type), type.data(), query.data());
      // the walk's dictionary load forgets the prepared key, not the session's query: the workers take this
      _verify_setup.copy(_prepared_key);
      _setZeltoContext();
      const char *fp = nullptr;
      int length = 0;
      if (navloGetQueryFingerprint(&fp, &length) < 1)
         throw ZeltoPgError("molecule search engine: can not get %s query fingerprint: %s", kind, zeltoGetError());
      if (screen.size() > 0)
      {
         _orBytes(screen, fp, length);
         record.setFingerPrints(screen.data(), screen.size() * 8);
      }
      else
         record.setFingerPrints(fp, length * 8);
      const int *clauses = nullptr;
      int count = 0;
      if (navloGetQueryScreenClauses(&clauses, &count) < 1)
         throw ZeltoPgError("molecule search engine: can not get %s query fingerprint: %s", kind, zeltoGetError());
      _setClauses(clauses, count, length * 8);
   }

   void NavloPgSearchEngine::_prepareExactSearch(void *scanv)
   {
      profTimerStart(t, "navlo_pg.prepare_exact_search");
      IndexScanDesc scan = (IndexScanDesc)scanv;
      TAVREL_POOL_LOCAL(Array<char>, query);
      TAVREL_POOL_LOCAL(Array<char>, options);
      if (!_scanQueries<Error>(scan->keyData[_driver].sk_argument, 0, nullptr, query, options))
      {
         _search_type = SEARCH_NOTHING;
         return;
      }
      _prepared_key.clear();
      _setZeltoContext();
      if (navloSetupMatch("EXACT", query.data(), options.data()) < 1)
         _setupFailed(false, _setupFailure(SEARCH_EXACT), "EXACT", query.data());
      TAVREL_POOL_LOCAL(Array<char>, what);
      TAVREL_POOL_LOCAL(Array<char>, from);
      TAVREL_POOL_LOCAL(Array<char>, where);
      _cursor.reset(nullptr);
      if (_containsNoCase(options.data(), "TAU"))
      {
         _prepareExactTauStrings(what, from, where);
         _withMassCondition(where);
         profTimerStart(tc, "navlo_pg.exact_search_cursor");
         _openCursor(what.data(), from.data(), where.data());
         return;
      }
      int values[1 + 2 * MAX_JOINED_COMPONENTS];
      int count = 0;
      _prepareExactQueryStrings(what, from, where, values, count);
      _withMassCondition(where);
      profTimerStart(tc, "navlo_pg.exact_search_cursor");
      _openKeptCursor(what.data(), from.data(), where.data(), values, count);
   }

   void NavloPgSearchEngine::_openKeptCursor(const char *what, const char *from, const char *where, const int *values, int count)
   {
      TAVREL_POOL_LOCAL(Array<char>, statement);
      {
         ArrayOutput out(statement);
         out.printf("SELECT %s FROM %s WHERE %s", what, from, where);
         out.writeChar(0);
      }
      // the shadow tables are not the searching role's: prepared and run as the owner of the index
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      ZeltoPgKeptPlan *plan = nullptr;
      for (int i = 0; i < _kept_plans.size() && plan == nullptr; i++)
         if (strcmp(_kept_plans[i]->getQuery(), statement.data()) == 0)
            plan = _kept_plans[i];
      if (plan == nullptr)
      {
         // one plan per shape of the statement: at most two per number of joined components
         if (_kept_plans.size() >= 4 * MAX_JOINED_COMPONENTS)
            _kept_plans.remove(0);
         plan = new ZeltoPgKeptPlan(statement.data(), count);
         _kept_plans.add(plan);
      }
      _cursor.reset(new ZeltoPgCursor(*plan, values));
   }

   // The join over the component hashes; its numbers are the statement's parameters (values, count), so
   // that queries of one shape share a kept plan.
   void NavloPgSearchEngine::_prepareExactQueryStrings(Array<char> &what, Array<char> &from, Array<char> &where, int *values, int &count)
   {
      int n = 0, hash = 0;
      if (navloGetHash(false, -1, &n, &hash) < 1)
         throw ZeltoPgError("%s: %s", "molecule search engine: error while getting hash", zeltoGetError());
      int m = n < MAX_JOINED_COMPONENTS ? n : MAX_JOINED_COMPONENTS;
      int counts[MAX_JOINED_COMPONENTS];
      int hashes[MAX_JOINED_COMPONENTS];
      int total = 0;
      for (int k = 0; k < n; k++)
      {
         int component_count = 0;
         if (navloGetHash(false, k, &component_count, &hash) < 1)
            throw ZeltoPgError("%s: %s", "molecule search engine: error while getting hash", zeltoGetError());
         if (k < m)
         {
            counts[k] = component_count;
            hashes[k] = hash;
         }
         total += component_count;
      }
      int components = navloExactNeedComponentMatching();
      if (components < 0)
         throw ZeltoPgError("%s: %s", "molecule search engine: error while getting hash", zeltoGetError());
      keepRarestComponent(_shadow_hash_oid, m, hashes, counts);

      count = 0;
      what.readString("sh.b_id", true);
      {
         ArrayOutput out(from);
         _knowShadowNames();
         out.printf("%s sh", _shadow_sql.data());
         for (int k = 0; k < m; k++)
            out.printf(", %s t%d", _shadow_hash_sql.data(), k);
         out.writeChar(0);
      }
      {
         ArrayOutput out(where);
         bool any = false;
         if (m >= 1)
         {
            out.printf("sh.b_id = t0.b_id");
            for (int j = 1; j < m; j++)
               out.printf(" AND t%d.b_id = t%d.b_id", j - 1, j);
            for (int k = 0; k < m; k++)
            {
               values[count++] = hashes[k];
               out.printf(" AND t%d.ex_hash = $%d", k, count);
            }
            for (int k = 0; k < m; k++)
            {
               values[count++] = counts[k];
               out.printf(" AND t%d.f_count %s $%d", k, components ? ">=" : "=", count);
            }
            any = true;
         }
         if (!components)
         {
            values[count++] = total;
            out.printf("%ssh.fragments = $%d", any ? " AND " : "", count);
            any = true;
         }
         // no component to join on: every structure is a candidate of the full match
         if (!any)
            out.printf("TRUE");
         out.writeChar(0);
      }
   }

   void NavloPgSearchEngine::_prepareExactTauStrings(Array<char> &what, Array<char> &from, Array<char> &where)
   {
      const char *gross = navloTauGetQueryGross();
      if (gross == nullptr)
         throw ZeltoPgError("%s: %s", "molecule seach engine: error while constructing gross string", zeltoGetError());
      what.readString("b_id", true);
      _knowShadowNames();
      from.readString(_shadow_sql.data(), true);
      TAVREL_POOL_LOCAL(Array<char>, equal);
      TAVREL_POOL_LOCAL(Array<char>, pattern);
      TAVREL_POOL_LOCAL(Array<char>, like);
      equal.clear();
      ZeltoPgCommon::appendLiteral(equal, gross);
      // the formula is matched literally; only the hydrogen count after it is free
      pattern.clear();
      for (const char *p = gross; *p != 0; p++)
      {
         if (*p == '%' || *p == '_' || *p == '\\')
            pattern.push('\\');
         pattern.push(*p);
      }
      pattern.appendString(" H%", true);
      like.clear();
      ZeltoPgCommon::appendLiteral(like, pattern.data());
      ArrayOutput out(where);
      out.printf("gross = %s OR gross LIKE %s", equal.data(), like.data());
      out.writeChar(0);
   }

   void NavloPgSearchEngine::checkGrossCondition(const char *condition, Array<char> &out)
   {
      const char *p = condition != nullptr ? condition : "";
      while (*p == ' ')
         p++;
      if (*p == 0 || strcmp(p, "TRUE") == 0)
      {
         out.readString("TRUE", true);
         return;
      }
      const char *start = p;
      if (_startsWith(p, "gross = '"))
      {
         while (isalnum((unsigned char)*p) || *p == ' ')
            p++;
         if (*p == '\'' && p[1] == 0)
         {
            out.readString(start, true);
            return;
         }
         throw ZeltoPgError("molecule search engine: can not get gross conditions: unexpected condition \"%s\"", condition);
      }
      for (;;)
      {
         if (!_startsWith(p, "cnt_"))
            break;
         const char *elements[] = {"C", "N", "O", "P", "S", "H"};
         bool known = false;
         for (const char *e : elements)
            if (*p == e[0] && !isalnum((unsigned char)p[1]))
            {
               known = true;
               p++;
               break;
            }
         if (!known || !(_startsWith(p, " >= ") || _startsWith(p, " <= ")) || !isdigit((unsigned char)*p))
            break;
         while (isdigit((unsigned char)*p))
            p++;
         if (*p == 0)
         {
            out.readString(start, true);
            return;
         }
         if (!_startsWith(p, " AND "))
            break;
      }
      throw ZeltoPgError("molecule search engine: can not get gross conditions: unexpected condition \"%s\"", condition);
   }

   void NavloPgSearchEngine::_prepareGrossSearch(void *scanv)
   {
      IndexScanDesc scan = (IndexScanDesc)scanv;
      TAVREL_POOL_LOCAL(Array<char>, sign);
      TAVREL_POOL_LOCAL(Array<char>, formula);
      if (!_scanQueries<Error>(scan->keyData[_driver].sk_argument, 0, nullptr, sign, formula))
      {
         _search_type = SEARCH_NOTHING;
         return;
      }
      TAVREL_POOL_LOCAL(Array<char>, query);
      query.readString(sign.data(), false);
      query.push(' ');
      query.appendString(formula.data(), true);
      _prepared_key.clear();
      _setZeltoContext();
      TAVREL_POOL_LOCAL(Array<char>, where);
      _setUpGross(query.data(), where);
      _withMassCondition(where);
      _knowShadowNames();
      _openSharedCursor("b_id, gross", _shadow_sql.data(), where.data(), _shadow_oid);
   }

   void NavloPgSearchEngine::_prepareMassSearch(void *)
   {
      // every key of the scan is a mass bound: their condition is the whole search
      _knowShadowNames();
      _openSharedCursor("b_id", _shadow_sql.data(), _mass_condition.data(), _shadow_oid);
   }

   void NavloPgSearchEngine::_prepareSimSearch(void *scanv)
   {
      IndexScanDesc scan = (IndexScanDesc)scanv;
      ZeltoPgFpData &record = _query_data.ref();
      float bounds[2] = {0, 0};
      TAVREL_POOL_LOCAL(Array<char>, query);
      TAVREL_POOL_LOCAL(Array<char>, options);
      const bool complete = _scanQueries<Error>(scan->keyData[_driver].sk_argument, 2, bounds, query, options);
      const float min = bounds[0], max = bounds[1];
      if (!complete)
      {
         _search_type = SEARCH_NOTHING;
         return;
      }
      if (!_setUpQuery("SIM", query.data(), options.data()))
         _setupFailed(false, _setupFailure(SEARCH_SIM), "SIM", query.data());
      _setZeltoContext();
      if (min > max)
         throw Error("min bound %f can not be greater then max bound %f", (double)min, (double)max);
      if (navloSimilaritySetMinMaxBounds(min, max) < 1)
         throw ZeltoPgError("%s: %s", "molecule search engine: can not get similarity min max bounds", zeltoGetError());
      const char *fp = nullptr;
      int length = 0;
      if (navloGetQueryFingerprint(&fp, &length) < 1)
         throw ZeltoPgError("%s: %s", "molecule search engine: can not get query fingerprint", zeltoGetError());
      record.setFingerPrints(fp, length * 8);
      // The bounds per bit count depend on the query's bit count, the score range and the metric (the
      // options) alone: a query that shares them with the last one keeps them.
      const int query_bits = record.bitEnd() - record.bitBegin();
      // the learned order of the bits serves the same query text, options and score range
      TAVREL_POOL_LOCAL(Array<char>, order_key);
      order_key.copy(_prepared_key);
      for (float bound : {min, max})
      {
         char bytes[sizeof(float)];
         memcpy(bytes, &bound, sizeof(float));
         for (char b : bytes)
            order_key.push(b);
      }
      if (!zeltoPgSameBytes(order_key, _sim_order_key))
      {
         _sim_bit_order.clear();
         _sim_order_key.copy(order_key);
      }
      if (!(query_bits == _sim_key_bits && min == _sim_key_min && max == _sim_key_max && strcmp(options.data(), _sim_key_options.data()) == 0))
      {
         _sim_lo.clear();
         _sim_hi.clear();
         _sim_kind.clear();
         _sim_key_bits = query_bits;
         _sim_key_min = min;
         _sim_key_max = max;
         _sim_key_options.readString(options.data(), true);
      }
   }

   bool NavloPgSearchEngine::searchNext(ItemPointer out)
   {
      _setZeltoContext();
      switch (_search_type)
      {
      case SEARCH_SUB:
      case SEARCH_SMARTS:
         return _searchNextSub(out);
      case SEARCH_EXACT:
      case SEARCH_GROSS:
      case SEARCH_MASS:
         if (_cursor.get() == nullptr && !_cursor_by_sections)
            return false;
         return _searchNextCursor(out);
      case SEARCH_SIM:
         return _searchNextSim(out);
      default:
         return false;
      }
   }

   bool NavloPgSearchEngine::matchTarget(int section, int structure)
   {
      profTimerStart(t, "navlo_pg.match_target");
      switch (_search_type)
      {
      case SEARCH_MASS:
      case SEARCH_SIM:
         return true;
      case SEARCH_SUB:
      case SEARCH_EXACT:
      case SEARCH_SMARTS:
      {
         TAVREL_POOL_LOCAL(Array<char>, cmf);
         TAVREL_POOL_LOCAL(Array<char>, xyz);
         cmf.clear();
         xyz.clear();
         _index->readCmfItem(section, structure, cmf);
         _setZeltoContext();
         int coords = navloNeedCoords();
         if (coords < 0)
            throw ZeltoPgError("%s: %s", "molecule search engine: error while getting coordinates flag", zeltoGetError());
         if (coords == 1)
         {
            _index->readXyzItem(section, structure, xyz);
            _setZeltoContext();
         }
         int rc = navloMatchTargetBinary(cmf.data(), cmf.size(), xyz.data(), xyz.size());
         if (_matchFailed(rc, section, structure, MATCH_BINARY_FAILURE))
            return false;
         return rc > 0;
      }
      case SEARCH_GROSS:
      {
         ZeltoPgText gross;
         _cursor.ref().getText(2, gross);
         int length = 0;
         gross.getText(length);
         // the core reads the target up to its zero byte
         const char *target = gross.getString();
         _setZeltoContext();
         int rc = navloMatchTarget(target != nullptr ? target : "", target != nullptr ? length : 0);
         if (rc < -1)
            throw ZeltoPgError("%s: %s", "molecule search engine: error while matching gross target", zeltoGetError());
         if (rc == -1)
         {
            zeltoPgReport(WARNING, "%s: %s", "molecule search engine: error while matching gross target", zeltoGetWarning());
            return false;
         }
         return rc > 0;
      }
      default:
         throw Error("internal error: undefined search type");
      }
   }

   void NavloPgSearchEngine::_simBoundsUpTo(int max_count, int query_bits)
   {
      if (max_count < _sim_lo.size())
         return;
      // grown at least twofold, so that counts met one by one grow it rarely
      int size = max_count + 1 < 2 * _sim_lo.size() ? 2 * _sim_lo.size() : max_count + 1;
      // only the counts of the window can take hits: the others get an empty range without asking
      _setZeltoContext();
      int lowest = 0, highest = 0;
      if (navloSimilarityGetBitCountWindow(&lowest, &highest) < 1)
         throw ZeltoPgError("%s: %s", "molecule search engine: error while getting similarity bounds array", zeltoGetError());
      const int first = lowest < size ? lowest : size, last = highest < size - 1 ? highest : size - 1;
      const int asked = last >= first ? last - first + 1 : 0;
      TAVREL_POOL_LOCAL(Array<int>, counts);
      counts.clear_resize(asked);
      for (int i = 0; i < asked; i++)
         counts[i] = first + i;
      int *lo = nullptr, *hi = nullptr;
      if (navloSimilarityGetBitMinMaxBoundsArray(asked, counts.data(), &lo, &hi) < 1)
         throw ZeltoPgError("%s: %s", "molecule search engine: error while getting similarity bounds array", zeltoGetError());
      _sim_lo.clear_resize(size);
      _sim_hi.clear_resize(size);
      for (int t = 0; t < size; t++)
      {
         _sim_lo[t] = 1;
         _sim_hi[t] = 0;
      }
      if (asked > 0)
      {
         memcpy(_sim_lo.data() + first, lo, sizeof(int) * (size_t)asked);
         memcpy(_sim_hi.data() + first, hi, sizeof(int) * (size_t)asked);
      }
      // A row of t bits shares between 0 and min(q, t) bits with the query: an empty range [lo, hi]
      // excludes it, one that holds all of 0 .. min(q, t) takes it whatever its bits.
      _sim_kind.clear_resize(size);
      for (int t = 0; t < size; t++)
      {
         const int most = t < query_bits ? t : query_bits;
         _sim_kind[t] = _sim_lo[t] > _sim_hi[t] ? SIM_OUT : (_sim_lo[t] <= 0 && _sim_hi[t] >= most) ? SIM_IN : SIM_COUNT;
      }
   }

   NavloPgSearchEngine::SimSection *NavloPgSearchEngine::_simSection(int section)
   {
      if (section < _sim_sections.size() && _sim_sections[section] != nullptr)
      {
         // A section only grows: its rows keep their bit counts, and the kept order serves while the
         // scan sees no row beyond it.
         SimSection *kept = _sim_sections[section];
         if (_candidates.nextSetBit(kept->rows) == -1)
         {
            // no row past the kept ones, and none will come once the section is not the last
            if (section < _index->getSectionsCount() - 1)
               kept->complete = true;
            return kept;
         }
      }
      if (section >= MAX_SIM_SECTIONS)
         return nullptr;
      TAVREL_POOL_LOCAL(Array<int>, counts);
      _index->getSectionBitsCount(section, counts);
      AutoPtr<SimSection> kept(new SimSection());
      // only the rows this scan sees: a row still being added to the last section has no settled count
      int seen = 0;
      {
         const ZeltoPgExternalBitset::qword *w = _candidates.words();
         for (long long i = _candidates.wordsInUse() - 1; i >= 0 && seen == 0; i--)
            if (w[i] != 0)
               seen = (int)(64 * i) + 64 - __builtin_clzll(w[i]);
      }
      if (counts.size() > seen)
         counts.resize(seen);
      kept->rows = counts.size();
      // no row is added to a section before the last one: every row it will ever have is counted
      kept->complete = section < _index->getSectionsCount() - 1;
      int most = 0;
      for (int s = 0; s < counts.size(); s++)
         if (counts[s] > most)
            most = counts[s];
      // a counting sort: start[t] .. start[t + 1] - 1 are the places of the rows of t bits
      kept->start.clear_resize(most + 2);
      kept->start.zerofill();
      for (int s = 0; s < counts.size(); s++)
         kept->start[counts[s] + 1]++;
      for (int t = 1; t < kept->start.size(); t++)
         kept->start[t] += kept->start[t - 1];
      kept->order.clear_resize(counts.size());
      TAVREL_POOL_LOCAL(Array<int>, next);
      next.copy(kept->start);
      for (int s = 0; s < counts.size(); s++)
         kept->order[next[counts[s]]++] = (uint16_t)s;
      if (_sim_sections.size() <= section)
         _sim_sections.expand(section + 1);
      _sim_sections.reset(section);
      _sim_sections.set(section, kept.get());
      return kept.release();
   }

   bool NavloPgSearchEngine::_simSkipsSection(int section, int query_bits)
   {
      if (section >= _sim_sections.size() || _sim_sections[section] == nullptr)
         return false;
      const SimSection &kept = *_sim_sections[section];
      // the kept rows must be all the scan sees: in the last section those of its meta read
      const bool last = section == _index->getSectionsCount() - 1;
      if (!(kept.complete || (last && _index->getReadLastCount() <= kept.rows)))
         return false;
      _simBoundsUpTo(kept.start.size() - 2, query_bits);
      for (int t = 0; t + 1 < kept.start.size(); t++)
         if (_sim_kind[t] != SIM_OUT && kept.start[t + 1] > kept.start[t])
            return false;
      return true;
   }

   // Counts the query bits each candidate of the section shares, dropping a candidate as soon as its count
   // is out of its bounds or can no longer reach them; the candidates left are the hits. A candidate's count
   // is base + extra[s]: a bit that most candidates have raises base and lowers extra[s] of those without
   // it, so that each bit costs the smaller of the two sets.
   void NavloPgSearchEngine::_simCountCommon(ZeltoPgFpData &query, const Array<int> &bit_counts, Array<int> &extra,
                                             ZeltoPgExternalBitset &local, int r)
   {
      typedef ZeltoPgExternalBitset::qword qword;
      const int *lo = _sim_lo.data(), *hi = _sim_hi.data();
      const int *counts = bit_counts.data();
      // only the candidates' entries are read: a few candidates zero their own, so that the section's
      // 256 KB are not touched for them
      extra.clear_resize(bit_counts.size());
      int *e = extra.data();
      const qword *cw = _candidates.words();
      if ((long long)r * 16 >= extra.size())
         extra.zerofill();
      else
         for (long long w = 0, words = _candidates.wordsInUse(); w < words; w++)
            for (qword x = cw[w]; x != 0; x &= x - 1)
               e[(int)(w * 64) + __builtin_ctzll(x)] = 0;
      // The bits in the order the last count of this query and bounds in the section found best, else in
      // the query's order; what each takes is noted for the next one.
      const int nbits = query.bitEnd() - query.bitBegin();
      Array<int> *learned = _learnedOrder(_sim_bit_order, _current_section);
      TAVREL_POOL_LOCAL(Array<int>, bits);
      TAVREL_POOL_LOCAL(Array<float>, kept);
      if (learned != nullptr && learned->size() == nbits)
         bits.copy(*learned);
      else
      {
         bits.clear();
         for (int i = query.bitBegin(); i != query.bitEnd(); i = query.bitNext(i))
            bits.push(query.getBit(i));
      }
      kept.clear_resize(nbits);
      int base = 0;
      int left = nbits, done = 0;
      // A row out of its bounds, or short of its lower bound even with every bit still to come, is out.
      auto sweep = [&] {
         const long long words = _candidates.wordsInUse();
         for (long long w = 0; w < words; w++)
            for (qword x = cw[w]; x != 0; x &= x - 1)
            {
               const int s = (int)(w * 64) + __builtin_ctzll(x);
               const int c = base + e[s];
               if (c > hi[counts[s]] || c + left < lo[counts[s]])
               {
                  _candidates.reset(s);
                  r--;
               }
            }
      };
      for (; done < nbits && r > SIM_LIST_BELOW;)
      {
         local.copy(_candidates);
         _index->andWithBitset(_current_section, bits[done], local);
         const long long in_local = local.wordsInUse(), words = _candidates.wordsInUse();
         const qword *lw = local.words();
         int having = 0;
         for (long long w = 0; w < in_local; w++)
            if (lw[w] != 0)
               having += ZeltoPgExternalBitset::_bitCount(lw[w]);
         kept[done] = (float)having / (float)r;
         if (2 * having <= r)
         {
            for (long long w = 0; w < in_local; w++)
               for (qword x = lw[w]; x != 0; x &= x - 1)
               {
                  const int s = (int)(w * 64) + __builtin_ctzll(x);
                  if (base + ++e[s] > hi[counts[s]])
                  {
                     _candidates.reset(s);
                     r--;
                  }
               }
         }
         else
         {
            // the upper bounds are checked by the next sweep
            base++;
            for (long long w = 0; w < words; w++)
               for (qword x = cw[w] & ~(w < in_local ? lw[w] : 0); x != 0; x &= x - 1)
                  e[(int)(w * 64) + __builtin_ctzll(x)]--;
         }
         left--;
         // rows already lost are dropped before the pages of the bits still to come are read for them
         if (++done % 8 == 0)
            sweep();
      }
      if (done < nbits && r > 0)
      {
         // The few candidates left go as a list of positions with their counts, each bit's page
         // looked at only there; a candidate out of its bounds, or short of its lower bound with every
         // bit still to come, leaves the list at once.
         TAVREL_POOL_LOCAL(Array<int>, rows);
         TAVREL_POOL_LOCAL(Array<int>, common);
         TAVREL_POOL_LOCAL(Array<int>, row_lo);
         TAVREL_POOL_LOCAL(Array<int>, row_hi);
         TAVREL_POOL_LOCAL(Array<char>, has);
         rows.clear();
         common.clear();
         row_lo.clear();
         row_hi.clear();
         const long long words = _candidates.wordsInUse();
         for (long long w = 0; w < words; w++)
            for (qword x = cw[w]; x != 0; x &= x - 1)
            {
               const int s = (int)(w * 64) + __builtin_ctzll(x);
               rows.push(s);
               common.push(base + e[s]);
               // the bounds beside the row: the bit counts of the section are not read again
               row_lo.push(lo[counts[s]]);
               row_hi.push(hi[counts[s]]);
            }
         has.clear_resize(rows.size());
         for (; done < nbits && rows.size() > 0; done++)
         {
            const int n = rows.size();
            _index->getFingerprintBits(_current_section, bits[done], rows.data(), n, has.data());
            left--;
            int having = 0, m = 0;
            for (int i = 0; i < n; i++)
            {
               const int c = common[i] + has[i];
               having += has[i];
               if (c > row_hi[i] || c + left < row_lo[i])
               {
                  _candidates.reset(rows[i]);
                  continue;
               }
               rows[m] = rows[i];
               common[m] = c;
               row_lo[m] = row_lo[i];
               row_hi[m] = row_hi[i];
               m++;
            }
            kept[done] = (float)having / (float)n;
            rows.resize(m);
            common.resize(m);
            row_lo.resize(m);
            row_hi.resize(m);
         }
         // the last bit taken with no bit to come checked every count left as it is final
      }
      else
      {
         left = 0;
         sweep();
      }
      // the bits that most candidates lacked go first next time
      if (learned != nullptr)
         _learnOrder(bits, kept, done, *learned);
   }

   bool NavloPgSearchEngine::_searchNextSim(ItemPointer out)
   {
      profTimerStart(t, "navlo_pg.search_sim");
      if (_continueSection(out))
         return true;
      ZeltoPgFpData &query = _query_data.ref();
      const int query_bits = query.bitEnd() - query.bitBegin();
      TAVREL_POOL_LOCAL(Array<int>, bit_counts);
      TAVREL_POOL_LOCAL(Array<int>, common);
      ZeltoPgExternalBitset &local = _sim_local;
      if (_current_section < 0)
         _beginWalk();
      if (query_bits <= 0)
         return false;
      while (_current_section < _index->getSectionsCount())
      {
         zeltoPgCheckInterrupts();
         _current_structure = -1;
         if (_simSkipsSection(_current_section, query_bits))
         {
            _current_section = _nextSection(_current_section);
            continue;
         }
         _index->getSectionBitset(_current_section, _candidates);
         if (_candidates.hasBits())
         {
            // The section's rows ordered by bit count are kept with the engine, and only the rows of
            // counts the bounds allow are looked at.
            const SimSection *kept = _simSection(_current_section);
            // the kept rows are those of the whole section: the part claimed is taken after them
            _keepPartOnly();
            if (kept == nullptr)
               _index->getSectionBitsCount(_current_section, bit_counts);
            else
            {
               bit_counts.clear_resize(kept->rows);
               _simBoundsUpTo(kept->start.size() - 2, query_bits);
            }
            const int n = bit_counts.size();
            int *counts = bit_counts.data();
            // The bounds of a row depend on its bit count alone: a row whose common count can not lie
            // within them is out before any fingerprint page is read.
            typedef ZeltoPgExternalBitset::qword qword;
            bool all_in = true;
            int r = 0;
            if (kept != nullptr)
            {
               // only the rows taken get their count: nothing else reads the others
               local.clear();
               const uint16_t *order = kept->order.data();
               for (int t = 0; t + 1 < kept->start.size(); t++)
               {
                  const char kind = _sim_kind[t];
                  if (kind == SIM_OUT)
                     continue;
                  for (int i = kept->start[t]; i < kept->start[t + 1]; i++)
                     if (_candidates.get(order[i]))
                     {
                        local.set(order[i]);
                        counts[order[i]] = t;
                        r++;
                        all_in = all_in && kind != SIM_COUNT;
                     }
               }
               _candidates.copy(local);
            }
            else
            {
               const qword *cw = _candidates.words();
               const long long words = _candidates.wordsInUse();
               for (long long w = 0; w < words; w++)
               {
                  qword keep = 0;
                  for (qword x = cw[w]; x != 0; x &= x - 1)
                  {
                     const int b = __builtin_ctzll(x), s = (int)(w * 64) + b;
                     if (s >= n)
                        continue;
                     if (counts[s] >= _sim_kind.size())
                        _simBoundsUpTo(counts[s], query_bits);
                     const char kind = _sim_kind.data()[counts[s]];
                     keep |= (qword)(kind != SIM_OUT) << b;
                     all_in = all_in && kind != SIM_COUNT;
                  }
                  _candidates.setWord((int)w, keep);
                  r += ZeltoPgExternalBitset::_bitCount(keep);
               }
            }
            // the other keys' exclusions after the section's rows by bit count are kept: those stay
            // whole for every later scan
            if (r > 0 && _filterCandidates())
               r = _candidates.hasBits() ? (int)_candidates.bitsNumber() : 0;
            if (r > 0 && !all_in)
               _simCountCommon(query, bit_counts, common, local, r);
            if (_startSection(out))
               return true;
         }
         _current_section = _nextSection(_current_section);
      }
      return false;
   }
} // namespace tavrel
