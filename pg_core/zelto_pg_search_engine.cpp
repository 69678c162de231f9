/*
 * Walks an index for one scan and hands out the tuple ids of the structures that the core matches
 * to the query. The bitmap walk takes a section's structures as a bitset, screens it down by query
 * bits and clauses, matches what is left and keeps its place in the section and structure
 * counters, so the next call goes on after the last hit. The cursor walk takes its positions from
 * rows of an SQL cursor instead. Sections with many candidates can be matched in batches by core
 * worker threads, and participants of a parallel scan share the work through atomic counters. The
 * core works on a current session, so the engine binds its own again after code that may have
 * switched it.
 */
#include "pg_core/zelto_pg_search_engine.h"

#include "core_api/zelto_core_c.h"
#include "foundation/cancellation_handler.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_core/zelto_pg_build_engine.h"
#include "pg_core/zelto_pg_index.h"
#include "pg_core/zelto_pg_kept.h"

#include <cstring>

extern "C"
{
#include "access/table.h"
#include "access/xact.h"
#include "storage/bufmgr.h"
#include "port/atomics.h"
#include "utils/typcache.h"
}

namespace tavrel
{
   namespace
   {
      // Reads only the server's flags, which the core's worker threads may do as well.
      class _ServerCancel : public CancellationHandler
      {
      public:
         bool isCancelled() override
         {
            // The server's signal handlers set these flags; the error itself is raised later on
            // the backend's own thread, by CHECK_FOR_INTERRUPTS.
            return QueryCancelPending || ProcDiePending;
         }
         const char *cancelledRequestMessage() override
         {
            return "canceled by the server";
         }
      };
      _ServerCancel server_cancel;

      // The engines whose workers run. A scan that a server error ends outside the module's calls never
      // ends its engine: its workers are stopped with the transaction or subtransaction.
      Array<ZeltoPgSearchEngine *> running_engines;
      // The server keeps registered callbacks for the life of the process, so one registration
      // serves every engine of the backend.
      bool verify_callbacks_registered = false;

      void _abandonRunningWorkers()
      {
         // The engine leaves the list before its workers are ended: _endVerify then finds no entry
         // of it to remove, and the loop gets shorter with each pass.
         while (running_engines.size() > 0)
            running_engines.pop()->abandonWorkers();
      }

      void _verifyXactCallback(XactEvent event, void *)
      {
         // The three events left out come before the outcome is known. A commit, prepare or abort
         // event follows them and stops the workers then.
         if (event != XACT_EVENT_PRE_COMMIT && event != XACT_EVENT_PARALLEL_PRE_COMMIT && event != XACT_EVENT_PRE_PREPARE)
            _abandonRunningWorkers();
      }

      void _verifySubXactCallback(SubXactEvent event, SubTransactionId, SubTransactionId, void *)
      {
         // A subtransaction that commits may leave its scans open in the parent, so only an abort
         // counts. The abort also stops workers of outer scans; those go on with matching one
         // candidate at a time.
         if (event == SUBXACT_EVENT_ABORT_SUB)
            _abandonRunningWorkers();
      }

      void _registerVerifyCallbacks()
      {
         if (verify_callbacks_registered)
            return;
         ZeltoPgGuard guard;
         // Registering allocates server memory and may raise a server error. The guard catches it,
         // so that it goes on as a C++ exception and does not jump over C++ frames.
         if (!guard.run([] {
                RegisterXactCallback(_verifyXactCallback, nullptr);
                RegisterSubXactCallback(_verifySubXactCallback, nullptr);
             }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         verify_callbacks_registered = true;
      }
   } // namespace

   void zeltoPgInstallServerCancel()
   {
      setCancellationHandler(&server_cancel);
   }

   // Lets both readers of the core try the text. The kind is settled when exactly one accepts it;
   // accepted by both or by neither, it gives 0, which _setupFailed treats as undecided.
   int zeltoPgStructureKind(const char *bytes, int length)
   {
      const bool molecule = navloGross(bytes, length) != nullptr;
      const bool reaction = tekroRSMILES(bytes, length) != nullptr;
      if (molecule == reaction)
         return 0;
      return molecule ? ZELTO_PG_MOLECULE : ZELTO_PG_REACTION;
   }

   // Throws on both paths, so a caller's next statement is not reached. With reaction_search and
   // query both true the text reads "a reaction search (...) was given a molecule as its query".
   void zeltoPgWrongKind(bool reaction_search, bool query, const char *search_type)
   {
      const char *search = reaction_search ? "reaction" : "molecule";
      const char *other = reaction_search ? "molecule" : "reaction";
      if (query)
         throw ZeltoPgError(ERRCODE_WRONG_OBJECT_TYPE, "a %s search (%s) was given a %s as its query", search, search_type, other);
      throw ZeltoPgError(ERRCODE_WRONG_OBJECT_TYPE, "a %s search (%s) ran on a %s: it needs a column of %ss", search, search_type, other,
                         search);
   }

   // A pending cancel leaves the server's macro by a long jump; the guard turns that into an
   // exception, so the destructors of the calling frames run. The search loops bind the core
   // context again after this call.
   void zeltoPgCheckInterrupts()
   {
      ZeltoPgGuard guard;
      if (!guard.run([] { CHECK_FOR_INTERRUPTS(); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   }

   ZeltoPgSearchEngine::ZeltoPgSearchEngine()
       : _session_id(0), _section_in_progress(false), _current_section(-1), _current_structure(-1), _index(nullptr), _candidates(64000), _current_part(0),
         _clause_passed(64000), _clause_alternative(64000), _cursor_by_sections(false), _shared_table(0), _shared_blocks(-1), _recheck(false), _cursor_walk_started(false), _tried(0), _index_relation(nullptr), _dictionary_loaded(false), _walk_dictionary_checked(false),
         _verify_state(VERIFY_UNTRIED), _verify_section(false), _verify_failure(nullptr), _verify_submitted(0), _verify_answered(0),
         _verify_codes(nullptr), _verify_count(0), _verify_pos(0), _verify_batches_taken(0), _verify_threads(0), _verify_hit_ready(false), _context_bound(false), _parallel(nullptr),
         _filter_count(0), _filters_checked(false), _filter_failure("")
   {
      // Engines of several scans can be alive in one backend; a session of its own keeps this
      // engine's context apart from theirs.
      _session_id = zeltoAllocateSessionID();
   }

   ZeltoPgSearchEngine::~ZeltoPgSearchEngine()
   {
      // Ending the workers still needs the core session, so the session is released last.
      _endVerify();
      _cursor.reset(nullptr);
      _query_data.reset(nullptr);
      zeltoReleaseSessionID(_session_id);
   }

   bool ZeltoPgSearchEngine::matchTarget(int, int)
   {
      return false;
   }

   bool ZeltoPgSearchEngine::matchTarget(const ItemPointerData &position)
   {
      // The position is a section and structure pair stored in the form of a tuple id: (3,17) is
      // structure 17 of section 3. Structures count from 0, an offset the checking accessors take
      // as invalid, hence the direct reads.
      return matchTarget((int)ItemPointerGetBlockNumberNoCheck(&position), (int)position.ip_posid);
   }

   int ZeltoPgSearchEngine::getType()
   {
      return 0;
   }

   void ZeltoPgSearchEngine::prepareQuerySearch(ZeltoPgIndex &index, void *)
   {
      // the workers matched the query of the scan before
      _endVerify();
      _current_section = -1;
      _current_structure = -1;
      // Borrowed from the scan: the index object must live until detach or the next
      // prepareQuerySearch.
      _index = &index;
      _section_in_progress = false;
      _recheck = false;
      _cursor_walk_started = false;
      _cursor_by_sections = false;
      _query_clauses.clear();
      // Only the count goes back to 0. The filter sessions stay in their list, and _addFilter
      // hands them out again with their dictionaries loaded.
      _filter_count = 0;
      _filters_checked = false;
   }

   bool ZeltoPgSearchEngine::searchNext(ItemPointer)
   {
      return false;
   }

   void ZeltoPgSearchEngine::_setZeltoContext()
   {
      // Only the engine binds a context in its own session: while the session is still the thread's
      // current one it holds context 0, and the registry's locks are not taken again for every hit.
      if (_context_bound && zeltoGetSessionID() == _session_id)
         return;
      zeltoSetSessionID(_session_id);
      // A result other than 1 leaves the flag false, so the next call tries to bind again.
      _context_bound = zeltoSetContext(0) == 1;
   }

   void ZeltoPgSearchEngine::loadDictionary(ZeltoPgIndex &index)
   {
      profTimerStart(t, "zelto_pg.load_dictionary");
      TAVREL_POOL_LOCAL(Array<char>, dictionary);
      {
         // the size first (two pages): the pages are then copied into one allocation, not a growing one
         TAVREL_POOL_LOCAL(Array<char>, signature);
         index.readDictionarySignature(signature);
         int size = 0;
         // The signature starts with the dictionary's size. A shorter signature leaves the size at
         // 0, which costs only the reservation: the read below works without it.
         if (signature.size() >= 4)
            memcpy(&size, signature.data(), 4);
         if (size > 0)
            dictionary.reserve(size);
      }
      index.readDictionary(dictionary);
      _setZeltoContext();
      // A dictionary the core refuses leaves each stored structure to fail on its own, with its warning;
      // it is loaded again by the next scan.
      _dictionaryChanged();
      _dictionary_loaded = zeltoSetConfigBin("cmf_dict", dictionary.data(), dictionary.size()) >= 1;
      // the signature of the very bytes loaded: a dictionary grown meanwhile differs from it
      ZeltoPgIndex::dictionarySignature(dictionary.data(), dictionary.size(), _dictionary_signature);
   }

   // An engine whose dictionary is still current pays for reading the signature alone. Any
   // difference in the signature leads to a full load, as does a load that the core refused
   // before.
   void ZeltoPgSearchEngine::ensureDictionary(ZeltoPgIndex &index)
   {
      if (_dictionary_loaded)
      {
         TAVREL_POOL_LOCAL(Array<char>, signature);
         index.readDictionarySignature(signature);
         if (zeltoPgSameBytes(signature, _dictionary_signature))
            return;
      }
      loadDictionary(index);
   }

   // A kept engine must pass here before it serves a new scan: detach cleared the relation, and
   // _openCursor needs that of the present scan.
   void ZeltoPgSearchEngine::attach(void *indexRelation, const char *indexName)
   {
      _index_relation = indexRelation;
      _index_name.readString(indexName, true);
   }

   // Lets go of what belongs to the ending scan: workers, cursor and the borrowed pointers. The
   // core session, the loaded dictionary and the learned screen orders stay, and they are what the
   // next scan gains from a kept engine.
   void ZeltoPgSearchEngine::detach()
   {
      _endVerify();
      _cursor.reset(nullptr);
      // the next scan's query reuses the record
      if (_query_data.get() != nullptr)
         _query_data->clear();
      _index = nullptr;
      _index_relation = nullptr;
      _parallel = nullptr;
      _section_in_progress = false;
      _current_section = -1;
      _current_structure = -1;
   }

   void ZeltoPgSearchEngine::setItemPointer(ItemPointer out)
   {
      // A hit from the workers brought its tuple id with its batch. The flag holds for one hit
      // only; left set, it would give this id to a later hit found by serial matching.
      if (_verify_hit_ready)
      {
         _verify_hit_ready = false;
         *out = _verify_hit;
         return;
      }
      _index->readTidItem(_current_section, _current_structure, *out);
   }

   bool ZeltoPgSearchEngine::_fetchForNext()
   {
      for (;;)
      {
         if (!_fetchCandidate())
            return false;
         if (_passesFilters(_current_section, _current_structure))
            return true;
         // The filters refused the hit, so its tuple id must not be taken for that of the next
         // one.
         _verify_hit_ready = false;
      }
   }

   ZeltoPgSearchEngine::FilterSession::~FilterSession()
   {
      // Session 0 means that none was allocated. Otherwise the session must be the current one for
      // zeltoIndexEnd, which closes the zeltoIndexBegin of _addFilter.
      if (session == 0)
         return;
      zeltoSetSessionID(session);
      zeltoIndexEnd();
      zeltoReleaseSessionID(session);
   }

   // Reuses sessions of earlier scans before it makes new ones. With two in the list and a count
   // of 0, the first two calls take those and the third makes another. It returns with the
   // filter's session current, so the core calls that follow in the caller act on the filter and
   // not on the engine.
   Array<char> &ZeltoPgSearchEngine::_addFilter(PtrArray<FilterSession> &list, int &count)
   {
      if (count == list.size())
      {
         AutoPtr<FilterSession> made(new FilterSession());
         made->session = zeltoAllocateSessionID();
         zeltoSetSessionID(made->session);
         zeltoSetContext(0);
         ZeltoPgConfig configuration;
         // The filter gets the engine's own configuration, from the bytes that _beginSearch
         // stored; that must have run before.
         configuration.deserialize(_config_bytes.data(), _config_bytes.size());
         configuration.setUpZeltoConfiguration();
         zeltoTautomerRulesReady(0, 0, 0);
         zeltoIndexBegin();
         list.add(made.release());
      }
      FilterSession &filter = *list[count++];
      zeltoSetSessionID(filter.session);
      zeltoSetContext(0);
      return filter.setup;
   }

   // Joins the three texts and the raw bytes of the bounds. Bounds are equal here only bit for
   // bit, so 0.0 and -0.0 give different keys; with four-byte floats, two bounds add 8 bytes.
   void ZeltoPgSearchEngine::_filterKey(const Array<char> &type, const Array<char> &query, const Array<char> &options,
                                        const float *bounds, int bound_count, Array<char> &key)
   {
      key.clear();
      for (const Array<char> *text : {&type, &query, &options})
         for (int k = 0; k < text->size(); k++)
            key.push((*text)[k]);
      for (int b = 0; b < bound_count; b++)
      {
         char bytes[sizeof(float)];
         memcpy(bytes, &bounds[b], sizeof(float));
         for (char byte : bytes)
            key.push(byte);
      }
   }

   // A structure has to pass every filter of the scan, and the first refusal ends the loop. Each
   // filter matches the same stored record in a session of its own.
   bool ZeltoPgSearchEngine::_passesFilters(int section, int structure)
   {
      if (_filter_count == 0)
         return true;
      if (!_filters_checked)
      {
         // as the walk's own: the dictionary covers the structures of the scan's meta read
         _filters_checked = true;
         TAVREL_POOL_LOCAL(Array<char>, signature);
         TAVREL_POOL_LOCAL(Array<char>, dictionary);
         _index->readDictionarySignature(signature);
         dictionary.clear();
         // The dictionary is read at most once for all filters, and not at all when each has
         // loaded the one that the signature describes.
         bool read = false;
         for (int i = 0; i < _filter_count; i++)
         {
            FilterSession &filter = *_filters[i];
            if (filter.dictionary_loaded && zeltoPgSameBytes(signature, filter.dictionary_signature))
               continue;
            if (!read)
            {
               _index->readDictionary(dictionary);
               read = true;
            }
            zeltoSetSessionID(filter.session);
            zeltoSetContext(0);
            filter.dictionary_loaded = zeltoSetConfigBin("cmf_dict", dictionary.data(), dictionary.size()) >= 1;
            ZeltoPgIndex::dictionarySignature(dictionary.data(), dictionary.size(), filter.dictionary_signature);
         }
      }
      TAVREL_POOL_LOCAL(Array<char>, record);
      record.clear();
      _index->readCmfItem(section, structure, record);
      bool pass = true;
      for (int i = 0; i < _filter_count && pass; i++)
      {
         zeltoSetSessionID(_filters[i]->session);
         zeltoSetContext(0);
         const int rc = _matchStored(section, structure, record);
         pass = rc > 0;
         // Below -1 this throws and the scan ends. For -1 it warns, pass stays false and the
         // structure is left out of the result.
         if (rc < 0)
            _matchFailed(rc, section, structure, _filter_failure);
      }
      // The loop left a filter's session current; the engine's next match needs its own query and
      // context.
      _setZeltoContext();
      return pass;
   }

   bool ZeltoPgSearchEngine::_fetchCandidate()
   {
      if (_verify_section)
         return _fetchVerified();
      for (;;)
      {
         // The search starts one past the last candidate: -1 for a new section gives bit 0, and a
         // hit at 17 goes on from bit 18.
         _current_structure = _candidates.nextSetBit(_current_structure + 1);
         if (_current_structure == -1)
            return false;
         // The count runs on across sections and calls, so many small sections reach the interrupt
         // check as well as one large one.
         if (++_tried >= 256)
         {
            _tried = 0;
            zeltoPgCheckInterrupts();
            _setZeltoContext();
         }
         if (matchTarget(_current_section, _current_structure))
            return true;
      }
   }

   // Resumes the section of the last hit. False means that there was none in progress or that it
   // is used up, and _searchNextSub then goes on with its loop.
   bool ZeltoPgSearchEngine::_continueSection(ItemPointer out)
   {
      if (!_section_in_progress)
         return false;
      if (_fetchForNext())
      {
         setItemPointer(out);
         return true;
      }
      _section_in_progress = false;
      // The loop in _searchNextSub starts by screening _current_section. Without this step a
      // finished section would be walked a second time.
      _current_section = _nextSection(_current_section);
      return false;
   }

   void ZeltoPgSearchEngine::abandonWorkers()
   {
      // The rest of the section is matched here, one at a time from the candidate after the hit returned
      // last: the answers the workers had not handed back are not needed.
      _endVerify();
   }

   // May be called in each verify state, as it ends the workers only when they run. The state goes
   // back to untried, so a later large section may start them again.
   void ZeltoPgSearchEngine::_endVerify()
   {
      _verify_section = false;
      _verify_hit_ready = false;
      if (_verify_state == VERIFY_RUNNING)
      {
         // The workers belong to this engine's core session, so it must be current when they are
         // ended.
         _setZeltoContext();
         navloVerifyEnd();
         for (int i = running_engines.size() - 1; i >= 0; i--)
            if (running_engines[i] == this)
               running_engines.remove(i);
      }
      _verify_state = VERIFY_UNTRIED;
      // The codes are borrowed from navloVerifyTake and are not used once the workers have ended.
      _verify_codes = nullptr;
      _verify_count = 0;
   }

   void ZeltoPgSearchEngine::_submitVerify()
   {
      // The window opens as answers come back, so that a scan ended after its first hits leaves little
      // matched for nothing.
      int window = 1 + 2 * _verify_batches_taken;
      // With 4 threads the window goes 1, 3, 5, 7, 9, 11 and then stays at 12 batches.
      if (window > 3 * _verify_threads)
         window = 3 * _verify_threads;
      const int total = _verify_structures.size();
      for (;;)
      {
         int pending = navloVerifyPending();
         if (pending < 0)
            throw ZeltoPgError("%s: %s", "molecule search engine: error while matching on workers", zeltoGetError());
         if (pending >= window || _verify_submitted >= total)
            return;
         const int end = _verify_submitted + VERIFY_BATCH < total ? _verify_submitted + VERIFY_BATCH : total;
         _verify_bytes.clear();
         // Bytes and ends describe one batch. _verify_tids is not cleared here, because
         // _fetchVerified looks up tuple ids by their place in the whole section.
         _verify_ends.clear();
         // the tuple ids come with the records' map entries: a hit reads no page of its own
         _index->readCmfItems(_current_section, _verify_structures.data() + _verify_submitted, end - _verify_submitted, _verify_bytes,
                              _verify_ends, _verify_tids);
         // Reading the records ran server code, so the session is checked again before the core is
         // called.
         _setZeltoContext();
         if (navloVerifySubmit(_verify_bytes.data(), _verify_ends.data(), _verify_ends.size()) < 1)
            throw ZeltoPgError("%s: %s", "molecule search engine: error while matching on workers", zeltoGetError());
         _verify_submitted = end;
      }
   }

   // Hands out hits in the order of the candidates. Answer i of the batch at hand belongs to entry
   // _verify_answered + i of the section's list: after 100 earlier answers, i = 3 is entry 103.
   // The position stays in the members, so the next call goes on after the hit returned.
   bool ZeltoPgSearchEngine::_fetchVerified()
   {
      try
      {
         for (;;)
         {
            while (_verify_pos < _verify_count)
            {
               const int i = _verify_pos++;
               const int code = _verify_codes[i];
               // Set for misses too: if the workers are stopped between calls, serial matching
               // goes on right after this structure.
               _current_structure = _verify_structures[_verify_answered + i];
               if (code == 1)
               {
                  _verify_hit = _verify_tids[_verify_answered + i];
                  _verify_hit_ready = true;
                  return true;
               }
               if (code != 0)
               {
                  // A code of -1 gives a warning and the loop goes on; a lower one throws. The
                  // message is asked of the core, hence the session first.
                  _setZeltoContext();
                  _matchFailedWith(code, _current_section, _current_structure, _verify_failure, navloVerifyMessage(i));
               }
            }
            _verify_answered += _verify_count;
            _verify_count = 0;
            _verify_pos = 0;
            if (_verify_answered >= _verify_structures.size())
            {
               _verify_section = false;
               _current_structure = -1;
               return false;
            }
            // Comes before the wait. The window is at least 1 and unanswered structures remain, so
            // there is a batch pending; with none, the loop below would have nothing to wait for.
            _submitVerify();
            zeltoPgCheckInterrupts();
            _setZeltoContext();
            const int *codes = nullptr;
            int count = 0;
            int rc;
            // the wait is cut short for the server's cancel and termination requests
            while ((rc = navloVerifyTake(5, &codes, &count)) == 0)
            {
               zeltoPgCheckInterrupts();
               _setZeltoContext();
            }
            if (rc < 0)
               throw ZeltoPgError("%s: %s", "molecule search engine: error while matching on workers", zeltoGetError());
            _verify_codes = codes;
            _verify_count = count;
            _verify_batches_taken++;
         }
      }
      catch (...)
      {
         // the workers are stopped and joined before the error goes on
         _endVerify();
         // Replaces the untried state left by _endVerify, so that a further call does not start
         // the workers again after the failure.
         _verify_state = VERIFY_SERIAL;
         throw;
      }
   }

   bool ZeltoPgSearchEngine::_startSection(ItemPointer out)
   {
      if (!_candidates.hasBits())
         return false;
      _verify_section = false;
      // Smaller sections are matched one at a time, even while workers started for an earlier
      // section are still there.
      if (_verify_state != VERIFY_SERIAL && _candidates.bitsNumber() >= VERIFY_MIN_CANDIDATES)
      {
         if (_verify_state == VERIFY_UNTRIED)
         {
            _registerVerifyCallbacks();
            // Room is made before the workers start. The push below then needs no memory, so it
            // cannot fail and leave running workers that the transaction callbacks do not know of.
            running_engines.reserve(running_engines.size() + 1);
            _verify_threads = _beginVerify(_verify_failure);
            // No threads means serial matching from here on, so the start is not tried again at
            // each large section.
            _verify_state = _verify_threads > 0 ? VERIFY_RUNNING : VERIFY_SERIAL;
            if (_verify_state == VERIFY_RUNNING)
               running_engines.push(this);
         }
         if (_verify_state == VERIFY_RUNNING)
         {
            _verify_structures.clear();
            // The list is in ascending order and stays fixed for the section: batches are cut from
            // it and their answers are found by position.
            for (int s = _candidates.nextSetBit(0); s != -1; s = _candidates.nextSetBit(s + 1))
               _verify_structures.push(s);
            _verify_tids.clear();
            _verify_submitted = 0;
            _verify_answered = 0;
            _verify_count = 0;
            _verify_pos = 0;
            _verify_section = true;
         }
      }
      if (!_fetchForNext())
         return false;
      setItemPointer(out);
      // Set only once there is a hit. For a section without one, _searchNextSub moves on by
      // itself, and _continueSection must not do so as well.
      _section_in_progress = true;
      return true;
   }

   namespace
   {
      // Lies in memory shared between processes, so it holds plain atomics and no pointers.
      struct ParallelShared
      {
         // the next section no participant has claimed
         pg_atomic_uint32 next_section;
         // 0 until a participant has claimed the cursor walk
         pg_atomic_uint32 cursor_claimed;
      };
   } // namespace

   size_t zeltoPgParallelSize()
   {
      return sizeof(ParallelShared);
   }

   // Plain initialization, not an atomic update: no participant may be claiming units while it
   // runs.
   void zeltoPgParallelReset(void *shared)
   {
      ParallelShared *p = (ParallelShared *)shared;
      pg_atomic_init_u32(&p->next_section, 0);
      pg_atomic_init_u32(&p->cursor_claimed, 0);
   }

   // One counter serves both walks: the parts of sections in the bitmap walk and the block ranges
   // of a shared cursor.
   int ZeltoPgSearchEngine::_claimUnit()
   {
      // a participant stops at the first claim beyond the units it sees
      const uint32 claimed = pg_atomic_fetch_add_u32(&((ParallelShared *)_parallel)->next_section, 1);
      // A counter above 2147483647 would turn into a negative int, which the walks take as not
      // started; it is held at the largest int instead.
      return claimed > (uint32)INT32_MAX ? INT32_MAX : (int)claimed;
   }

   // A serial walk goes from section to section. In a parallel scan a unit is one part of a
   // section: if WALK_PARTS were 4, unit 9 would be part 1 of section 2. A participant can so meet
   // the same section more than once, each time for another part.
   int ZeltoPgSearchEngine::_nextSection(int section)
   {
      if (_parallel == nullptr)
         return section < 0 ? 0 : _index->readNext(section);
      const int unit = _claimUnit();
      _current_part = unit % WALK_PARTS;
      return unit / WALK_PARTS;
   }

   void ZeltoPgSearchEngine::_keepPartOnly()
   {
      if (_parallel == nullptr)
         return;
      typedef ZeltoPgExternalBitset::qword qword;
      // the part's structures of the candidate set's whole range, whatever its size
      const long long size = _candidates.size();
      // The end of one part is the start of the next, so the parts neither overlap nor leave a
      // gap. With a size of 1000 and 4 parts, part 1 would be bits 250 to 499. The products are
      // made in 64 bits, so they do not overflow.
      const long long lo = size * _current_part / WALK_PARTS, hi = size * (_current_part + 1) / WALK_PARTS;
      const qword *words = _candidates.words();
      for (long long w = _candidates.wordsInUse() - 1; w >= 0; w--)
      {
         const long long first = w * 64;
         qword keep = ~(qword)0;
         if (first + 64 <= lo || first >= hi)
            keep = 0;
         else
         {
            // Words wholly outside were handled above, so both shifts are between 1 and 63; a
            // shift by 64 would be undefined. For bits 250 to 499, word 3 starts at 192 and keeps
            // its bits from 58 up, and word 7 starts at 448 and keeps bits 0 to 51.
            if (lo > first)
               keep &= ~(qword)0 << (lo - first);
            if (hi < first + 64)
               keep &= ~(~(qword)0 << (hi - first));
         }
         if ((words[w] & keep) != words[w])
            _candidates.setWord((int)w, words[w] & keep);
      }
   }

   bool ZeltoPgSearchEngine::_claimCursor()
   {
      if (_parallel == nullptr)
         return true;
      uint32 expected = 0;
      // The exchange succeeds for the one participant that still finds 0; the others get false and
      // walk no rows.
      return pg_atomic_compare_exchange_u32(&((ParallelShared *)_parallel)->cursor_claimed, &expected, 1);
   }

   void ZeltoPgSearchEngine::_beginWalk()
   {
      // The call is made for its read of the index, which must come before the sections are
      // counted; the value it returns is replaced on the next line.
      _current_section = _index->readBegin();
      _current_section = _nextSection(-1);
      _walk_dictionary_checked = false;
   }

   // Each section starts with its whole set of structures, and the screens only take candidates
   // away before the costly matching. After the last section _current_section stays beyond the
   // count, so a further call returns false again.
   bool ZeltoPgSearchEngine::_searchNextSub(ItemPointer out)
   {
      profTimerStart(t, "zelto_pg.search_sub");
      ZeltoPgFpData &query = _query_data.ref();
      if (_continueSection(out))
         return true;
      if (_current_section < 0)
         _beginWalk();
      while (_current_section < _index->getSectionsCount())
      {
         zeltoPgCheckInterrupts();
         _setZeltoContext();
         _index->getSectionBitset(_current_section, _candidates);
         _keepPartOnly();
         _current_structure = -1;
         _screenBits(query);
         if (_query_clauses.size() > 0 && _candidates.hasBits())
            _screenClauses();
         if (_candidates.hasBits())
            _filterCandidates();
         // The walk sees the structures of its meta read: the dictionary must cover those it decodes.
         // It is checked at the first candidate, so that a walk without one reads none of it; read
         // later it covers them still, as it only grows.
         if (!_walk_dictionary_checked && _candidates.hasBits())
         {
            ensureDictionary(*_index);
            _walk_dictionary_checked = true;
         }
         if (_startSection(out))
            return true;
         _current_section = _nextSection(_current_section);
      }
      // the workers are not kept past the walk
      _endVerify();
      return false;
   }

   void ZeltoPgSearchEngine::_screenBits(ZeltoPgFpData &query)
   {
      // The learned orders serve the query bits they were learned for.
      TAVREL_POOL_LOCAL(Array<int>, bits);
      bits.clear();
      for (int i = query.bitBegin(); i != query.bitEnd(); i = query.bitNext(i))
         bits.push(query.getBit(i));
      // Other query bits make the learned orders meaningless, so they are dropped for every
      // section. A rescan with the same bits keeps them.
      if (bits.size() != _screen_bits.size() || (bits.size() > 0 && memcmp(bits.data(), _screen_bits.data(), sizeof(int) * (size_t)bits.size()) != 0))
      {
         _screen_order.clear();
         _screen_bits.copy(bits);
      }
      Array<int> *learned = _learnedOrder(_screen_order, _current_section);
      if (learned != nullptr)
      {
         // An empty order means that this section has not been measured yet; a learned one holds
         // all the bits. A query without bits ends here at once.
         if (learned->size() == bits.size())
         {
            for (int k = 0; k < bits.size() && _candidates.hasBits(); k++)
               _index->andWithBitset(_current_section, (*learned)[k], _candidates);
            return;
         }
      }
      // The candidates are the same whatever the order. The first screen of these bits in the section
      // counts what each leaves: those that left the fewest go first from then on, so that a set that
      // empties does so after fewer pages.
      TAVREL_POOL_LOCAL(Array<float>, kept);
      kept.clear_resize(bits.size());
      int done = 0;
      long long before = _candidates.bitsNumber();
      for (; done < bits.size() && before > 0; done++)
      {
         _index->andWithBitset(_current_section, bits[done], _candidates);
         const long long after = _candidates.hasBits() ? _candidates.bitsNumber() : 0;
         // The share of the candidates that the bit left: 1000, then 200, then 150 give 0.2 and
         // 0.75. A share is measured on what the earlier bits left, so the order learned is an
         // estimate, which affects the speed and not the result.
         kept[done] = (float)after / (float)before;
         before = after;
      }
      if (learned != nullptr)
         _learnOrder(bits, kept, done, *learned);
   }

   // Null for sections past the limit, which bounds the memory used; those are screened in the
   // query's order every time. The array returned stays owned by the list and is filled in by
   // _learnOrder.
   Array<int> *ZeltoPgSearchEngine::_learnedOrder(PtrArray<Array<int>> &orders, int section)
   {
      if (section >= MAX_LEARNED_SECTIONS)
         return nullptr;
      if (orders.size() <= section)
         orders.expand(section + 1);
      if (orders[section] == nullptr)
         orders.set(section, new Array<int>());
      return orders[section];
   }

   // Bits 5, 9, 12 that kept 0.8, 0.1 and 0.4 are stored as 9, 12, 5. Both input arrays are
   // reordered in place, and kept is read only below done, since the entries after it were not
   // set.
   void ZeltoPgSearchEngine::_learnOrder(Array<int> &bits, Array<float> &kept, int done, Array<int> &learned)
   {
      // a stable insertion sort of the few dozen bits taken; those not reached stay behind them as they were
      for (int k = 1; k < done; k++)
      {
         const int bit = bits[k];
         const float key = kept[k];
         int j = k;
         for (; j > 0 && kept[j - 1] > key; j--)
         {
            bits[j] = bits[j - 1];
            kept[j] = kept[j - 1];
         }
         bits[j] = bit;
         kept[j] = key;
      }
      learned.copy(bits);
   }

   // The clauses come as one flat list: a number of alternatives, then for each alternative its
   // number of bits and the bits. The list 2, 1, 7, 2, 3, 4 is one clause that asks for bit 7, or
   // for bits 3 and 4 together.
   void ZeltoPgSearchEngine::_setClauses(const int *clauses, int count, int nbits)
   {
      _query_clauses.clear();
      // every count and bit number is checked before the walk reads a page by it
      for (int i = 0; i < count;)
      {
         int alternatives = clauses[i++];
         if (alternatives < 1)
            throw ZeltoPgError("%s", "internal error: bad screen clauses");
         for (int a = 0; a < alternatives; a++)
         {
            // The bits announced must fit into what is left of the list: at i = 3 of 6 numbers
            // there are 2 after it, so a count of 3 is refused. Subtracting instead of adding
            // keeps a huge count from overflowing.
            if (i >= count || clauses[i] < 0 || clauses[i] > count - i - 1)
               throw ZeltoPgError("%s", "internal error: bad screen clauses");
            int bits = clauses[i++];
            for (int b = 0; b < bits; b++, i++)
               if (clauses[i] < 0 || clauses[i] >= nbits)
                  throw ZeltoPgError("%s", "internal error: bad screen clauses");
         }
      }
      if (count > 0)
      {
         _query_clauses.clear_resize(count);
         memcpy(_query_clauses.data(), clauses, sizeof(int) * (size_t)count);
      }
   }

   // A candidate must pass every clause, and it passes a clause by having all bits of one
   // alternative. An alternative without bits lets all candidates through.
   void ZeltoPgSearchEngine::_screenClauses()
   {
      const int *c = _query_clauses.data();
      const int *end = c + _query_clauses.size();
      while (c < end && _candidates.hasBits())
      {
         int alternatives = *c++;
         _clause_passed.clear();
         for (int a = 0; a < alternatives; a++)
         {
            int bits = *c++;
            // a candidate that passed already needs no other alternative
            _clause_alternative.bsAndNotBs(_candidates, _clause_passed);
            for (int b = 0; b < bits && _clause_alternative.hasBits(); b++)
               _index->andWithBitset(_current_section, c[b], _clause_alternative);
            _clause_passed.orWith(_clause_alternative);
            // The loop may stop early on an empty set and does not move c, so the whole
            // alternative is stepped over here. Otherwise its remaining bits would be read as
            // counts.
            c += bits;
         }
         _candidates.andWith(_clause_passed);
      }
   }

   // Takes positions from the cursor's rows, drops those that the index has marked as removed, and
   // matches the rest. When a shared range runs out, the next one is claimed and opened within the
   // same call.
   bool ZeltoPgSearchEngine::_searchNextCursor(ItemPointer out)
   {
      profTimerStart(t, "zelto_pg.search_cursor");
      if (!_cursor_by_sections)
         _cursor.ref();
      if (!_cursor_walk_started)
      {
         // the rows the cursor names are decoded with the dictionary of the index as it is now
         _cursor_walk_started = true;
         if (_cursor_by_sections)
         {
            _current_section = -1;
            if (!_openNextRangeCursor())
               return false;
         }
         // any other cursor is not split: a single participant of a parallel scan walks all of it
         else if (!_claimCursor())
         {
            // Another participant walks the cursor; dropping it here keeps the same rows from
            // being returned twice.
            _cursor.reset(nullptr);
            return false;
         }
         if (_cursorDecodes())
            ensureDictionary(*_index);
      }
      for (;;)
      {
         zeltoPgCheckInterrupts();
         if (_cursor.get() == nullptr)
            return false;
         if (!_cursor->next())
         {
            _cursor.reset(nullptr);
            if (_cursor_by_sections && _openNextRangeCursor())
               continue;
            return false;
         }
         ZeltoPgCursor &cursor = _cursor.ref();
         ItemPointerData position;
         cursor.getId(1, position);
         if (_index->isStructureRemoved(position))
            continue;
         if (!_allowedAt((int)ItemPointerGetBlockNumberNoCheck(&position), (int)position.ip_posid))
            continue;
         _setZeltoContext();
         if (matchTarget(position) && _passesFilters((int)ItemPointerGetBlockNumberNoCheck(&position), (int)position.ip_posid))
         {
            // The tuple id is read by the row's own position. setItemPointer would not do, since
            // _current_section holds the number of the claimed range in a shared walk.
            _index->readTidItem(position, *out);
            return true;
         }
      }
   }

   void ZeltoPgSearchEngine::_setupFailed(bool reaction_search, const char *failure, const char *type, const char *query)
   {
      TAVREL_POOL_LOCAL(Array<char>, error);
      // Copied first, because finding the query's kind calls the core again and may replace its
      // error text.
      error.readString(zeltoGetError(), true);
      // A query of the other kind gets the clearer message about the mix-up; if the kind is
      // undecided, the core's own error is reported.
      if (zeltoPgStructureKind(query, (int)strlen(query)) == (reaction_search ? ZELTO_PG_MOLECULE : ZELTO_PG_REACTION))
         zeltoPgWrongKind(reaction_search, true, type);
      throw ZeltoPgError("%s: %s", failure, error.data());
   }

   // The set grows to the longer operand and never shrinks. The new bytes are zeroed before the
   // OR, so that they take over exactly the incoming bits: 1 OR 4 gives 5.
   void ZeltoPgSearchEngine::_orBytes(Array<char> &bits, const char *bytes, int length)
   {
      if (bits.size() < length)
      {
         const int old = bits.size();
         bits.resize(length);
         memset(bits.data() + old, 0, (size_t)(length - old));
      }
      for (int i = 0; i < length; i++)
         bits[i] |= bytes[i];
   }

   // Splits a composite argument into float4 columns before first_text and text columns from there
   // on, each stored under its column number. _freeScanRow frees four texts, so a text column's
   // number must be below 4. A server error is not thrown but handed back in ok and trapped.
   void ZeltoPgSearchEngine::_readScanRow(Datum argument, int expected, int first_text, ScanRow &row, ZeltoPgTrapped &trapped, bool &ok)
   {
      ZeltoPgGuard guard;
      ok = guard.run([&] {
         HeapTupleHeader header = DatumGetHeapTupleHeader(argument);
         TupleDesc desc = lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(header), HeapTupleHeaderGetTypMod(header));
         // Set even when the number of columns is wrong: the values are then not read, and the
         // caller can tell from this count.
         row.columns = desc->natts;
         if (row.columns == expected)
         {
            // heap_deform_tuple wants a tuple with its own header data, so one is made up around
            // the value; it lies in no table, hence the invalid id and table.
            HeapTupleData tuple;
            tuple.t_len = HeapTupleHeaderGetDatumLength(header);
            ItemPointerSetInvalid(&tuple.t_self);
            tuple.t_tableOid = InvalidOid;
            tuple.t_data = header;
            Datum *values = (Datum *)palloc(sizeof(Datum) * (size_t)expected);
            bool *nulls = (bool *)palloc(sizeof(bool) * (size_t)expected);
            heap_deform_tuple(&tuple, desc, values, nulls);
            for (int i = 0; i < expected; i++)
            {
               row.nulls[i] = nulls[i];
               // A null column leaves its real or text as the caller set it; only the null flag
               // tells of it.
               if (nulls[i])
                  continue;
               if (i < first_text)
                  row.reals[i] = DatumGetFloat4(values[i]);
               else
                  row.texts[i] = text_to_cstring(DatumGetTextPP(values[i]));
            }
            pfree(values);
            pfree(nulls);
         }
         ReleaseTupleDesc(desc);
      });
      if (!ok)
      {
         trapped.sqlstate = guard.sqlState();
         // strncpy writes no end mark when the message fills the buffer, so the last byte is set
         // by hand.
         strncpy(trapped.message, guard.message(), sizeof(trapped.message) - 1);
         trapped.message[sizeof(trapped.message) - 1] = 0;
      }
   }

   // Columns that were null or never read have no text and are skipped. The pointers are cleared
   // afterwards, so a second call frees nothing twice.
   void ZeltoPgSearchEngine::_freeScanRow(ScanRow &row)
   {
      ZeltoPgGuard guard;
      guard.run([&] {
         for (int i = 0; i < 4; i++)
            if (row.texts[i] != nullptr)
               pfree(row.texts[i]);
      });
      for (int i = 0; i < 4; i++)
         row.texts[i] = nullptr;
   }

   // The session is bound before the configuration is set up, so that the settings land in this
   // engine's session. _endSearch closes the zeltoIndexBegin made here.
   void ZeltoPgSearchEngine::_beginSearch(ZeltoPgConfig &configuration, const char *indexName, void *indexRelation)
   {
      _index_relation = indexRelation;
      // Kept for _addFilter, which sets up its sessions from the same configuration.
      configuration.serialize(_config_bytes);
      _setZeltoContext();
      zeltoPgInstallServerCancel();
      configuration.setUpZeltoConfiguration();
      zeltoTautomerRulesReady(0, 0, 0);
      zeltoIndexBegin();
      _index_name.readString(indexName, true);
   }

   void ZeltoPgSearchEngine::_endSearch()
   {
      _setZeltoContext();
      zeltoIndexEnd();
   }

   // The three parts go into the statement as they stand, so the callers must pass finished SQL
   // with names already quoted where needed.
   void ZeltoPgSearchEngine::_openCursor(const char *what, const char *from, const char *where)
   {
      TAVREL_POOL_LOCAL(Array<char>, statement);
      {
         ArrayOutput out(statement);
         out.printf("SELECT %s FROM %s WHERE %s", what, from, where);
         out.writeChar(0);
      }
      // the shadow tables are not the searching role's
      ZeltoPgCommon::ShadowScope scope(_index_relation);
      _cursor.reset(new ZeltoPgCursor(statement));
   }

   void ZeltoPgSearchEngine::_openSharedCursor(const char *what, const char *from, const char *where, unsigned int table)
   {
      _cursor.reset(nullptr);
      if (_parallel == nullptr)
      {
         _openCursor(what, from, where);
         return;
      }
      // opened at the walk's first row, over the first range this participant claims
      _shared_what.readString(what, true);
      _shared_from.readString(from, true);
      _shared_where.readString(where, true);
      _shared_table = table;
      // -1 means that the table's blocks have not been counted yet; the first range opened does
      // that.
      _shared_blocks = -1;
      _cursor_by_sections = true;
   }

   bool ZeltoPgSearchEngine::_openNextRangeCursor()
   {
      if (_shared_blocks < 0)
      {
         // Read after the scan's snapshot was taken: every row the snapshot sees lies below it, so the
         // participants' counts may differ only by blocks of rows none of them sees.
         BlockNumber blocks = 0;
         ZeltoPgGuard guard;
         if (!guard.run([&] {
                Relation rel = table_open(_shared_table, AccessShareLock);
                blocks = RelationGetNumberOfBlocks(rel);
                table_close(rel, AccessShareLock);
             }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         _shared_blocks = (long long)blocks;
      }
      // In this walk _current_section is the number of a block range, not a section of the index.
      _current_section = _claimUnit();
      // Were a range 128 blocks long, unit 2 would cover blocks 256 to 383. The product is made in
      // 64 bits, as a claim can be as high as the largest int.
      const long long first = (long long)_current_section * SHARED_CURSOR_BLOCKS;
      if (first >= _shared_blocks)
         return false;
      TAVREL_POOL_LOCAL(Array<char>, where);
      {
         ArrayOutput out(where);
         // The parentheses keep an OR in the caller's condition from reaching past the range. Row
         // offsets start at 1, so offset 0 puts both bounds exactly between blocks.
         out.printf("(%s) AND ctid >= '(%lld,0)'::pg_catalog.tid AND ctid < '(%lld,0)'::pg_catalog.tid", _shared_where.data(), first,
                    first + SHARED_CURSOR_BLOCKS);
         out.writeChar(0);
      }
      _openCursor(_shared_what.data(), _shared_from.data(), where.data());
      return true;
   }

   // Picks the text that belongs to the code: the core's warning for -1, its error for anything
   // lower. Codes from 0 up are no failure.
   bool ZeltoPgSearchEngine::_matchFailed(int rc, int section, int structure, const char *failure)
   {
      if (rc >= 0)
         return false;
      return _matchFailedWith(rc, section, structure, failure, rc < -1 ? zeltoGetError() : zeltoGetWarning());
   }

   // Throws for codes below -1, warns and returns true for -1, and returns false for the rest, so
   // a caller can skip one unreadable structure and go on.
   bool ZeltoPgSearchEngine::_matchFailedWith(int rc, int section, int structure, const char *failure, const char *text)
   {
      if (text == nullptr)
         text = "";
      if (rc < -1)
      {
         TAVREL_POOL_LOCAL(Array<char>, error);
         // The text may lie in a buffer of the core, so it is copied before other calls are made.
         error.readString(text, true);
         // a match stopped by a cancel request ends with the server's own error
         zeltoPgCheckInterrupts();
         ItemPointerData tid;
         // The message names the row of the table, which a user can look up by ctid, and not the
         // position inside the index.
         _index->readTidItem(section, structure, tid);
         throw ZeltoPgError("%s with ctid='(%d,%d)'::tid: %s", failure, zeltoPgTidBlock(tid), (int)tid.ip_posid, error.data());
      }
      if (rc == -1)
      {
         TAVREL_POOL_LOCAL(Array<char>, warning);
         warning.readString(text, true);
         // a match that a cancel request stopped is no unreadable structure
         zeltoPgCheckInterrupts();
         ItemPointerData tid;
         _index->readTidItem(section, structure, tid);
         zeltoPgReport(WARNING, "%s with ctid='(%d,%d)'::tid: %s", failure, zeltoPgTidBlock(tid), (int)tid.ip_posid, warning.data());
         return true;
      }
      return false;
   }
} // namespace tavrel
