#ifndef ZELTO_PG_CORE_NAVLO_PG_SEARCH_ENGINE_H
#define ZELTO_PG_CORE_NAVLO_PG_SEARCH_ENGINE_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/ptr_array.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_core/zelto_pg_search_engine.h"

namespace tavrel
{
   class ZeltoPgConfig;

   // Scans of a molecule index: substructure and SMARTS by screened sections, exact, tautomer, gross
   // formula and mass by cursors over the shadow tables, similarity by per-structure bounds on the
   // common fingerprint bits.
   class NavloPgSearchEngine : public ZeltoPgSearchEngine
   {
   public:
      // Prefix "molecule search engine".
      ZELTO_PG_DECLARE_ERROR;

      enum
      {
         SEARCH_NOTHING = -2, // a NULL key or column: no row matches
         SEARCH_NONE = -1,
         SEARCH_SUB = 1,
         SEARCH_EXACT = 2,
         SEARCH_SMARTS = 3,
         SEARCH_GROSS = 4,
         SEARCH_SIM = 7,
         SEARCH_MASS = 100
      };

      // The shadow tables by their OIDs.
      NavloPgSearchEngine(ZeltoPgConfig &configuration, const char *indexName, unsigned int shadowOid, unsigned int shadowHashOid,
                          void *indexRelation);
      ~NavloPgSearchEngine() override;

      bool matchTarget(int section, int structure) override;
      bool matchTarget(const ItemPointerData &position) override
      {
         return ZeltoPgSearchEngine::matchTarget(position);
      }
      int getType() override;
      void attach(void *indexRelation, const char *indexName) override;
      void prepareQuerySearch(ZeltoPgIndex &index, void *scan) override;
      bool searchNext(ItemPointer out) override;

      // The gross-formula condition of the core as it may stand after WHERE: counts of the counted
      // elements compared by >= or <= joined by AND, or one formula of symbols, digits and blanks; the
      // empty one is TRUE. Anything else fails.
      static void checkGrossCondition(const char *condition, Array<char> &out);

   protected:
      void _dictionaryChanged() override;
      bool _filterCandidates() override;
      bool _allowedAt(int section, int structure) override;
      bool _cursorDecodes() override;
      int _matchStored(int section, int structure, const Array<char> &record) override;
      int _beginVerify(const char *&failure) override;

   private:
      // Sets the query up in the session unless the session holds this very setup from the engine's
      // last one; false when the core refuses it (its error is the core's).
      bool _setUpQuery(const char *type, const char *query, const char *options);
      // The shadow tables' names, looked up at the first statement of a scan that needs them.
      void _knowShadowNames();
      // false when a column is NULL
      void _prepareSubSearch(void *scan);
      void _prepareExactSearch(void *scan);
      void _prepareGrossSearch(void *scan);
      void _prepareMassSearch(void *scan);
      // Sets up the filters of the substructure, SMARTS, exact and similarity keys beside the driver;
      // false when one of them has a NULL column.
      bool _prepareFilters(void *scan);
      // Sets up a gross formula beside the driver and adds its condition to the shadow table's; false
      // when a column is NULL.
      bool _prepareGrossFilter(Datum argument);
      // The core session's gross search set up from the query text, and its condition on the shadow table.
      static void _setUpGross(const char *query, Array<char> &where);
      void _buildAllowed();
      // The condition on the shadow table's mass of every mass key of the scan, empty without one.
      void _prepareMassCondition(void *scan);
      // Adds the mass condition to the condition of the walk's cursor.
      void _withMassCondition(Array<char> &where);
      void _prepareSimSearch(void *scan);
      void _prepareExactQueryStrings(Array<char> &what, Array<char> &from, Array<char> &where, int *values, int &count);
      // Opens the engine's cursor on a kept plan of the statement (made at its first use), with its
      // parameters' values.
      void _openKeptCursor(const char *what, const char *from, const char *where, const int *values, int count);
      void _prepareExactTauStrings(Array<char> &what, Array<char> &from, Array<char> &where);
      bool _searchNextSim(ItemPointer out);
      void _simCountCommon(ZeltoPgFpData &query, const Array<int> &bit_counts, Array<int> &extra, ZeltoPgExternalBitset &local, int r);
      // A complete section's rows by bit count: the rows of t bits are order[start[t]] .. order[start[t + 1] - 1].
      struct SimSection
      {
         int rows = 0;
         // the section was not the last one: no row will be added to it
         bool complete = false;
         Array<uint16_t> order;
         Array<int> start;
      };
      // The section's rows by bit count, read at the first use (null beyond the sections kept).
      SimSection *_simSection(int section);
      // True when the kept order of a complete section has no row of a bit count the bounds allow: the
      // section is passed over without reading a page of it.
      bool _simSkipsSection(int section, int query_bits);
      // Makes the bounds on the common bits cover targets of up to max_count bits.
      void _simBoundsUpTo(int max_count, int query_bits);

      unsigned int _shadow_oid;
      unsigned int _shadow_hash_oid;
      Array<char> _shadow_sql;
      Array<char> _shadow_hash_sql;
      bool _shadow_names_known;
      int _search_type;
      // The scan key that drives the walk.
      int _driver;
      // The condition of the scan's mass keys; that of the shadow table for the mass keys and gross
      // formulas beside the driver, and the structures that meet it by section, read when the walk first
      // needs them.
      Array<char> _mass_condition;
      Array<char> _shadow_condition;
      PtrArray<ZeltoPgExternalBitset> _allowed;
      bool _allowed_built;
      // The sessions of the gross formulas beside the driver: the first _gross_count of them.
      PtrArray<FilterSession> _gross_sessions;
      int _gross_count;
      // The type, query and options (each ending in a zero byte) of the setup the session holds, empty
      // when none is known: a repeated query skips its parse and fingerprint.
      Array<char> _prepared_key;
      // The texts of the substructure or SMARTS setup of the current scan, as in _prepared_key.
      Array<char> _verify_setup;
      // The lowest and highest common bit count of a similarity hit, by the target's bit count.
      Array<int> _sim_lo;
      Array<int> _sim_hi;
      // What the bounds say of a row by its bit count alone.
      enum
      {
         SIM_OUT = 0,   // no common count is within them
         SIM_COUNT = 1, // its common bits decide
         SIM_IN = 2     // every common count is within them
      };
      Array<char> _sim_kind;
      // what the bounds above were worked out for: the query's bit count, the score range and the options
      int _sim_key_bits;
      float _sim_key_min;
      float _sim_key_max;
      Array<char> _sim_key_options;
      // Complete sections' rows by bit count, by section number: they never change within an index file
      // (inserts go to the last section, deletes change only the present structures).
      enum
      {
         MAX_SIM_SECTIONS = 32,
         // from this many candidates left down, each is looked up in a bit's page by its position
         // instead of the page ANDed whole: the lost ones drop out after every bit
         SIM_LIST_BELOW = 1024
      };
      PtrArray<SimSection> _sim_sections;
      // Per section, the query bits of the last count in it in the order the next count of the same query
      // and score range takes them: those that the most candidates lacked first, so that the candidates
      // fall out after fewer pages. For the setup and range of _sim_order_key.
      PtrArray<Array<int>> _sim_bit_order;
      Array<char> _sim_order_key;
      // the walk's scratch set of a section's rows, made once per engine
      ZeltoPgExternalBitset _sim_local;
      // The exact searches' statements, by their text.
      PtrArray<ZeltoPgKeptPlan> _kept_plans;
   };
} // namespace tavrel

#endif
