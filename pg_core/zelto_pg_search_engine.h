#ifndef ZELTO_PG_CORE_ZELTO_PG_SEARCH_ENGINE_H
#define ZELTO_PG_CORE_ZELTO_PG_SEARCH_ENGINE_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/auto_ptr.h"
#include "foundation/ptr_array.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_ext_bitset.h"
#include "pg_core/zelto_pg_fp_data.h"

namespace tavrel
{
   class ZeltoPgConfig;
   class ZeltoPgIndex;

   // The base of the search engines: a core session, the candidates of the current section, the query's
   // fingerprint bits and a cursor, with the two walks the engines search by: sections screened by the
   // query's bit pages, and the rows of a cursor on the shadow tables.
   class ZeltoPgSearchEngine
   {
   public:
      ZeltoPgSearchEngine();
      virtual ~ZeltoPgSearchEngine();

      ZeltoPgSearchEngine(const ZeltoPgSearchEngine &) = delete;
      ZeltoPgSearchEngine &operator=(const ZeltoPgSearchEngine &) = delete;

      virtual bool matchTarget(int section, int structure);
      virtual bool matchTarget(const ItemPointerData &position);
      virtual int getType();
      // scan: the server's IndexScanDesc.
      virtual void prepareQuerySearch(ZeltoPgIndex &index, void *scan);
      virtual bool searchNext(ItemPointer out);

      void loadDictionary(ZeltoPgIndex &index);
      // Loads the index's dictionary into the engine's session unless the session holds it already: as
      // the stored dictionary only grows, an unchanged signature means the same bytes. Called after the
      // meta read that fixes which structures the scan sees, so the dictionary covers them.
      void ensureDictionary(ZeltoPgIndex &index);
      // A kept engine serves a later scan of the same index: attach binds it to that scan's relation and
      // name (and refreshes what it derives from them); detach drops what belonged to the scan that
      // ends, the session and its dictionary staying.
      virtual void attach(void *indexRelation, const char *indexName);
      void detach();
      // Stops and joins the workers of the scan, if they run: the walk goes on without them from where it
      // is. Never raises.
      void abandonWorkers();
      // The state shared by the participants of a parallel scan (zeltoPgParallelReset), or null for a scan
      // of its own: the sections are then claimed one at a time, and a cursor walk is made by the one
      // participant that claims it.
      void setParallel(void *shared)
      {
         _parallel = shared;
      }
      // True when the scan keys are not all applied: the server must check every row it is handed.
      bool needsRecheck() const
      {
         return _recheck;
      }

   protected:
      // The columns of one composite scan argument, read in the server's memory: texts as zero-terminated
      // copies (null for SQL NULL), reals as values.
      struct ScanRow
      {
         int columns = 0;
         char *texts[4] = {nullptr, nullptr, nullptr, nullptr};
         float reals[4] = {0, 0, 0, 0};
         bool nulls[4] = {false, false, false, false};
      };

      // first_text: the first column that is a text; the columns before it are reals. ok is false, with
      // the server's error in trapped, when the argument can not be read.
      static void _readScanRow(Datum argument, int expected, int first_text, ScanRow &row, ZeltoPgTrapped &trapped, bool &ok);
      static void _freeScanRow(ScanRow &row);
      // The query texts of a scan argument: `reals` leading real columns into values, then the query and
      // its options. False when a column is NULL; failures raise the engine's own error E.
      template <typename E>
      static bool _scanQueries(Datum argument, int reals, float *values, Array<char> &query, Array<char> &options)
      {
         static const char *const counts[] = {"two", "three", "four"};
         const int columns = reals + 2;
         ScanRow row;
         ZeltoPgTrapped trapped;
         bool ok = false;
         _readScanRow(argument, columns, reals, row, trapped, ok);
         if (!ok)
            throw ZeltoPgGuard::failure(E(trapped.sqlstate, "internal error: can not get scan query: %s", trapped.message));
         if (row.columns != columns)
            throw E("internal error: expecting %s columns in query but was %d", counts[reals], row.columns);
         bool complete = true;
         for (int i = 0; i < columns; i++)
            complete = complete && !row.nulls[i];
         for (int i = 0; i < reals; i++)
            values[i] = row.reals[i];
         query.readString(row.texts[reals] != nullptr ? row.texts[reals] : "", true);
         options.readString(row.texts[reals + 1] != nullptr ? row.texts[reals + 1] : "", true);
         _freeScanRow(row);
         return complete;
      }

      // Called before a dictionary is loaded into the session: what an engine keeps of the session's
      // state is forgotten.
      virtual void _dictionaryChanged()
      {
      }
      // The scan's keys beside the driver that the engine applies to each structure the walk finds, each
      // set up in a core session of its own with the engine's configuration and the index's dictionary.
      // The sessions stay with the engine for its later scans.
      struct FilterSession
      {
         uint64_t session = 0;
         // what the session's query was set up from; empty when unknown
         Array<char> setup;
         Array<char> dictionary_signature;
         bool dictionary_loaded = false;
         ~FilterSession();
      };
      // Selects the session of the scan's next filter, made at its first use, and answers what its query
      // was set up from; of the filters matched on the records, or of the given list.
      Array<char> &_addFilter()
      {
         return _addFilter(_filters, _filter_count);
      }
      Array<char> &_addFilter(PtrArray<FilterSession> &list, int &count);
      // What a filter's setup is known by: its texts, each ended by its zero byte, then its score bounds.
      static void _filterKey(const Array<char> &type, const Array<char> &query, const Array<char> &options,
                             const float *bounds, int bound_count, Array<char> &key);
      // Whether the cursor walk of the current query decodes stored structures, so needs the dictionary
      // (the filters load their own when they first match).
      virtual bool _cursorDecodes()
      {
         return true;
      }
      // Whether a structure that a cursor names may be a hit at all, before it is matched.
      virtual bool _allowedAt(int section, int structure)
      {
         (void)section;
         (void)structure;
         return true;
      }
      // Whether the structure passes every filter of the scan; false, with the WARNING of a failed match,
      // for one that a filter can not read.
      bool _passesFilters(int section, int structure);
      // The core's code of matching the stored record of the structure in the session that is current.
      virtual int _matchStored(int section, int structure, const Array<char> &record)
      {
         (void)section;
         (void)structure;
         (void)record;
         return 1;
      }
      // A query the core refused: the error that names a query of the other structure kind than the
      // search, else failure with the core's reason.
      [[noreturn]] static void _setupFailed(bool reaction_search, const char *failure, const char *type, const char *query);
      // bits |= the bytes of another fingerprint, bits growing to its length.
      static void _orBytes(Array<char> &bits, const char *bytes, int length);
      // Drops from the current section's candidates those that the scan's other keys exclude; false
      // when the engine applies no such key there.
      virtual bool _filterCandidates()
      {
         return false;
      }
      // The derived constructor and destructor bracket the core's session for the scan.
      void _beginSearch(ZeltoPgConfig &configuration, const char *indexName, void *indexRelation);
      void _endSearch();
      // Opens the cursor of the query on the shadow tables, read as the owner of the index.
      void _openCursor(const char *what, const char *from, const char *where);
      // As _openCursor, for a walk over the rows of the shadow table `table` alone (from names it) that
      // the participants of a parallel scan share: each opens it over one range of the table's blocks at
      // a time, the ranges claimed as a section walk claims sections. A scan of its own walks one cursor.
      void _openSharedCursor(const char *what, const char *from, const char *where, unsigned int table);
      // The cursor of the next block range this participant claims; false when none is left.
      bool _openNextRangeCursor();
      // The blocks of one claimed range: fixed, so that every participant cuts the table alike.
      enum
      {
         SHARED_CURSOR_BLOCKS = 128
      };
      // A failed match of the core (rc < 0): a warning, and true, for a target the core can not read,
      // else the error as thrown, prefixed by failure and the row's tuple id.
      bool _matchFailed(int rc, int section, int structure, const char *failure);
      // Goes on in the section a match was last returned from; false when it has no more.
      bool _continueSection(ItemPointer out);
      // Matches the candidates of the current section from the first; true, with out set, for a match.
      bool _startSection(ItemPointer out);

      void _setZeltoContext();
      // The section a walk goes on with after the given one (-1: the first): the next one, or the next
      // one no other participant of a parallel scan has claimed.
      int _nextSection(int section);
      // A parallel scan's participants claim the sections by parts, so that the few sections of an index
      // spread over them: the next unclaimed part.
      int _claimUnit();
      // In a parallel scan, leaves of the current section's candidates those of the part claimed.
      void _keepPartOnly();
      enum
      {
         WALK_PARTS = 4
      };
      // Whether this participant makes the scan's cursor walk: always, but in a parallel scan only the
      // first to ask.
      bool _claimCursor();
      // Starts a walk over the sections at section 0.
      void _beginWalk();
      bool _searchNextSub(ItemPointer out);
      // ANDs the query's bit pages of the current section into its candidates, until none is left: in
      // the order the last screen of the same bits in the section found best.
      void _screenBits(ZeltoPgFpData &query);
      // The learned order of bits of a section in orders, made empty at its first use; null for a section
      // beyond MAX_LEARNED_SECTIONS.
      static Array<int> *_learnedOrder(PtrArray<Array<int>> &orders, int section);
      // Learns bits[0 .. done - 1] by what share of the candidates each kept (kept), the smallest first,
      // the bits after them as they are: bits and kept are reordered, learned gets the bits.
      static void _learnOrder(Array<int> &bits, Array<float> &kept, int done, Array<int> &learned);
      // Keeps of the current section's candidates those that pass every screen clause.
      void _screenClauses();
      // The query's screen clauses, count ints from the core, over fingerprints of nbits bits.
      void _setClauses(const int *clauses, int count, int nbits);
      bool _searchNextCursor(ItemPointer out);
      // The next candidate of the current section that matches the driver and passes the filters.
      bool _fetchForNext();
      // The next candidate of the current section that matches the driver.
      bool _fetchCandidate();
      void setItemPointer(ItemPointer out);
      // As _matchFailed, with the core's text given.
      bool _matchFailedWith(int rc, int section, int structure, const char *failure, const char *text);

      // The candidates of a section with at least VERIFY_MIN_CANDIDATES of them may be matched on the
      // core's worker threads: the engine starts them for the scan's query (the number of workers) or
      // answers 0, and the scan matches one at a time. failure: the text of a failed match, as matchTarget
      // gives it.
      virtual int _beginVerify(const char *&failure)
      {
         failure = nullptr;
         return 0;
      }
      // Stops and joins the workers of the scan, if any; never raises.
      void _endVerify();
      // _fetchForNext of a section whose candidates the workers match.
      bool _fetchVerified();
      // Hands the workers the records of the next candidates, as far as the window allows.
      void _submitVerify();
      enum
      {
         VERIFY_UNTRIED,
         VERIFY_SERIAL,
         VERIFY_RUNNING
      };
      // Starting the workers of a scan (threads, each one's query set-up, cold scratch objects) costs about as
      // much as matching several hundred candidates on the backend.
      enum
      {
         VERIFY_MIN_CANDIDATES = 1024,
         VERIFY_BATCH = 64
      };

      uint64_t _session_id;
      bool _section_in_progress;
      int _current_section;
      int _current_structure;
      ZeltoPgIndex *_index;
      ZeltoPgExternalBitset _candidates;
      // the part of the current section a parallel scan's participant claimed
      int _current_part;
      AutoPtr<ZeltoPgFpData> _query_data;
      // Beside the query record's bits, clauses a screened candidate must pass (navloGetQueryScreenClauses);
      // set by the query setup, emptied by every new one.
      Array<int> _query_clauses;
      // The query bits of the last screen and, per section, the order in which the next screen of the
      // same bits takes them: those that left the fewest candidates first.
      enum
      {
         MAX_LEARNED_SECTIONS = 64
      };
      Array<int> _screen_bits;
      PtrArray<Array<int>> _screen_order;
      ZeltoPgExternalBitset _clause_passed;
      ZeltoPgExternalBitset _clause_alternative;
      AutoPtr<ZeltoPgCursor> _cursor;
      // The cursor walk is shared by sections (_openSharedCursor): its statement's parts.
      bool _cursor_by_sections;
      unsigned int _shared_table;
      // the blocks of the table when this participant first claimed a range, -1 before
      long long _shared_blocks;
      Array<char> _shared_what;
      Array<char> _shared_from;
      Array<char> _shared_where;
      bool _recheck;
      // The cursor walk of the current query has checked the dictionary.
      bool _cursor_walk_started;
      // Candidates tried since the last check for interrupts.
      int _tried;
      Array<char> _index_name;
      void *_index_relation;
      // The signature of the dictionary in the session (ZeltoPgIndex::dictionarySignature); empty
      // before the first load.
      Array<char> _dictionary_signature;
      bool _dictionary_loaded;
      // The walk of the scan has checked the dictionary for the structures it decodes.
      bool _walk_dictionary_checked;
      // Whether the workers run for this scan (VERIFY_RUNNING) or it matches one at a time.
      int _verify_state;
      // The workers match the current section's candidates.
      bool _verify_section;
      const char *_verify_failure;
      // The section's candidates in order; the first _verify_submitted went to the workers and the answers
      // of the first _verify_answered have been walked, those of the batch taken last from _verify_pos on.
      Array<int> _verify_structures;
      int _verify_submitted;
      int _verify_answered;
      const int *_verify_codes;
      int _verify_count;
      int _verify_pos;
      // Batches taken in this scan: the window of batches handed out grows with it up to three per worker.
      int _verify_batches_taken;
      int _verify_threads;
      Array<char> _verify_bytes;
      Array<int> _verify_ends;
      // The heap tuple ids of the candidates handed out, read with their records; that of the hit
      // returned last, for setItemPointer.
      Array<ItemPointerData> _verify_tids;
      ItemPointerData _verify_hit;
      bool _verify_hit_ready;
      // The engine has bound context 0 in its session.
      bool _context_bound;
      // The shared state of a parallel scan, or null.
      void *_parallel;
      // The configuration the engine was made with, for the sessions of its filters.
      Array<char> _config_bytes;
      PtrArray<FilterSession> _filters;
      // The filters of the current scan: the first _filter_count of _filters; their dictionaries are checked
      // at the first structure they match (_filters_checked), as the walk checks its own.
      int _filter_count;
      bool _filters_checked;
      // The text of a failed match of a filter, as matchTarget gives it.
      const char *_filter_failure;
   };

   // What a structure text loads as: ZELTO_PG_MOLECULE, ZELTO_PG_REACTION, or 0 for neither (or both),
   // in the core session that is current; its error and warning texts are overwritten.
   enum
   {
      ZELTO_PG_MOLECULE = 1,
      ZELTO_PG_REACTION = 2
   };
   int zeltoPgStructureKind(const char *bytes, int length);
   // A query or target of the other structure kind than the search: the error that names the mistake.
   // reaction_search: the search is of reactions; query: the query is of the wrong kind, else the target.
   [[noreturn]] void zeltoPgWrongKind(bool reaction_search, bool query, const char *search_type);

   // The state that the participants of a parallel scan share: its size, and its start at every (re)scan.
   size_t zeltoPgParallelSize();
   void zeltoPgParallelReset(void *shared);

   // Lets a pending cancel or termination request of the server end the call.
   void zeltoPgCheckInterrupts();
   // Lets such a request also stop a long core call of the current core session (one long match); the
   // server raises its own error at its next check.
   void zeltoPgInstallServerCancel();
} // namespace tavrel

#endif
