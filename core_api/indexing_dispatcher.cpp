#include "core_api/indexing_dispatcher.h"

#include <pthread.h>

#include "core_api/zelto_core.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/scanner.h"
#include "reaction/crf_saver.h"
#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/rxnfile_loader.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   namespace zelto_core
   {
      bool isIndexRecordError(const Exception &ex)
      {
         if (isStructureError(ex, true))
            return true;
         return dynamic_cast<const CrfSaver::Error *>(&ex) != nullptr ||
                dynamic_cast<const RxnfileLoader::Error *>(&ex) != nullptr ||
                dynamic_cast<const RSmilesLoader::Error *>(&ex) != nullptr ||
                dynamic_cast<const Reaction::Error *>(&ex) != nullptr ||
                dynamic_cast<const ReactionAutoLoader::Error *>(&ex) != nullptr;
      }

      //
      // IndexingCommandResult
      //

      IndexingCommandResult::~IndexingCommandResult()
      {
      }

      void IndexingCommandResult::clear()
      {
         valid_record_ids.clear();
         valid_indices.clear();
         error_messages.clear();
         error_record_ids.clear();
      }

      //
      // IndexingCommand
      //

      IndexingCommand::IndexingCommand()
          : core(nullptr), lock(nullptr), _internal_failure_at(-1), _sequence(0), _dispatcher(nullptr)
      {
      }

      IndexingCommand::~IndexingCommand()
      {
      }

      void IndexingCommand::clear()
      {
         records.clear();
         record_ids.clear();
      }

      void IndexingCommand::execute(OsCommandResult &generic_result)
      {
         IndexingCommandResult &result = static_cast<IndexingCommandResult &>(generic_result);
         // the failed run may be abandoned meanwhile: nothing of this
         // command is wanted then
         if (!_computeRecords(result) || !_dispatcher->_waitForTurn(_sequence))
         {
            result.clear();
            return;
         }
         try
         {
            _writeRecords(result);
         }
         catch (...)
         {
            // commands waiting behind this one must not wait for ever
            _dispatcher->_abandonRun();
            _dispatcher->_passTurn(_sequence);
            throw;
         }
         _dispatcher->_passTurn(_sequence);
      }

      void IndexingCommand::_recordFailure(Exception &ex, int i)
      {
         if (!isIndexRecordError(ex))
         {
            ex.appendMessage(" INTERNAL ERROR ON id=%d", record_ids[i]);
            throw;
         }
         _message_of[i] = _messages.count();
         _messages.add(ex.message());
      }

      bool IndexingCommand::_computeRecords(IndexingCommandResult &result)
      {
         ZeltoContext *context = core->zelto_context;
         bool skip_fingerprint = core->skip_calculate_fp;
         int n = records.count();

         _computed.clear_resize(n);
         _computed.zerofill();
         _message_of.clear_resize(n);
         _messages.clear();
         _internal_failure_at = -1;
         _internal_failure = nullptr;

         for (int i = 0; i < n; i++)
         {
            if (_dispatcher->_isAbandoned())
               return false;

            BufferScanner scanner(records.get(i), records.getSize(i));
            NullOutput output;
            ZeltoIndex &index = result.getIndex(i);
            index.skip_fingerprint = skip_fingerprint;
            index.context = context;
            try
            {
               try
               {
                  index.compute(scanner, output);
                  _computed[i] = 1;
               }
               catch (Exception &ex)
               {
                  _recordFailure(ex, i);
               }
            }
            catch (...)
            {
               // the records after it are never looked at
               _internal_failure_at = i;
               _internal_failure = std::current_exception();
               break;
            }
         }
         return true;
      }

      void IndexingCommand::_writeRecords(IndexingCommandResult &result)
      {
         int n = records.count();
         for (int i = 0; i < n; i++)
         {
            if (i == _internal_failure_at)
               std::rethrow_exception(_internal_failure);
            if (_dispatcher->_isAbandoned())
            {
               result.clear();
               return;
            }
            if (!_computed[i])
               continue;

            NullOutput output;
            try
            {
               result.getIndex(i).writeCompact(output, lock);
            }
            catch (Exception &ex)
            {
               _computed[i] = 0;
               _recordFailure(ex, i);
            }
            // a record that failed half-way may have grown the dictionary too
            _dispatcher->_checkDictionaryFull();
         }

         for (int i = 0; i < n; i++)
         {
            if (_computed[i])
            {
               result.valid_record_ids.push(record_ids[i]);
               result.valid_indices.push(i);
            }
            else
            {
               result.error_messages.add(_messages.get(_message_of[i]));
               result.error_record_ids.push(record_ids[i]);
            }
         }
      }

      //
      // IndexingDispatcher
      //

      IndexingDispatcher::IndexingDispatcher(ZeltoCore &core_, int handling_order, bool same_session,
                                             int records_per_command_)
          : OsCommandDispatcher(handling_order, same_session), callback_context(nullptr),
            get_next_record(nullptr), process_result(nullptr), process_error(nullptr), finished(false), core(core_),
            records_per_command(records_per_command_), _turn(0), _dictionary_full(false), _abandoned(false),
            _next_sequence(0), _signal_mask_saved(false)
      {
         sigemptyset(&_saved_signal_mask);
      }

      IndexingDispatcher::~IndexingDispatcher()
      {
      }

      OsCommand *IndexingDispatcher::_allocateCommand()
      {
         return new IndexingCommand();
      }

      void IndexingDispatcher::run(int nthreads)
      {
         {
            std::lock_guard<std::mutex> guard(_turn_mutex);
            _turn = 0;
            _next_sequence = 0;
            _abandoned = false;
            // a dictionary filled by earlier runs is never written again
            _dictionary_full = _dictionaryFull();
         }

         if (nthreads == 0)
         {
            OsCommandDispatcher::run(0);
            return;
         }

         // threads inherit the mask of the thread that creates them; the
         // first command setup comes after the last creation and restores it
         sigset_t all;
         sigfillset(&all);
         pthread_sigmask(SIG_SETMASK, &all, &_saved_signal_mask);
         _signal_mask_saved = true;
         try
         {
            OsCommandDispatcher::run(nthreads);
         }
         catch (...)
         {
            _restoreSignalMask();
            throw;
         }
         _restoreSignalMask();
      }

      void IndexingDispatcher::_restoreSignalMask()
      {
         if (!_signal_mask_saved)
            return;
         _signal_mask_saved = false;
         pthread_sigmask(SIG_SETMASK, &_saved_signal_mask, nullptr);
      }

      bool IndexingDispatcher::_setupCommand(OsCommand &generic_command)
      {
         _restoreSignalMask();
         try
         {
            return _setupCommandRecords(static_cast<IndexingCommand &>(generic_command));
         }
         catch (...)
         {
            _abandonRun();
            throw;
         }
      }

      bool IndexingDispatcher::_setupCommandRecords(IndexingCommand &command)
      {
         if (finished)
            return false;

         profTimerStart(t, "parallel.setupCommand");
         command.core = &core;
         command.lock = &compact_lock;
         command._dispatcher = this;

         while (command.record_ids.size() < records_per_command)
         {
            if (get_next_record(callback_context) == 0)
            {
               finished = true;
               break;
            }
            const Array<char> &record = core.index_record_data.ref();
            command.records.add(record);
            command.record_ids.push(core.index_record_data_id);
         }

         if (command.record_ids.size() == 0)
            return false;
         command._sequence = _next_sequence++;
         return true;
      }

      void IndexingDispatcher::_handleResult(OsCommandResult &generic_result)
      {
         IndexingCommandResult &result = static_cast<IndexingCommandResult &>(generic_result);
         try
         {
            profTimerStart(t, "parallel.handleResult");
            for (int i = 0; i < result.valid_record_ids.size(); i++)
            {
               _exposeCurrentResult(i, result);
               process_result(callback_context);
            }
            if (process_error != nullptr)
            {
               for (int j = 0; j < result.error_record_ids.size(); j++)
               {
                  core.setWarningText(result.error_messages.get(j));
                  process_error(result.error_record_ids[j], callback_context);
               }
            }
         }
         catch (...)
         {
            _abandonRun();
            throw;
         }
      }

      void IndexingDispatcher::_abandonRun()
      {
         std::lock_guard<std::mutex> guard(_turn_mutex);
         _abandoned = true;
         _turn_changed.notify_all();
      }

      bool IndexingDispatcher::_isAbandoned()
      {
         return _abandoned.load();
      }

      bool IndexingDispatcher::_waitForTurn(int sequence)
      {
         std::unique_lock<std::mutex> guard(_turn_mutex);
         _turn_changed.wait(guard, [&] { return _turn == sequence || _dictionary_full || _abandoned.load(); });
         return !_abandoned.load();
      }

      void IndexingDispatcher::_passTurn(int sequence)
      {
         std::lock_guard<std::mutex> guard(_turn_mutex);
         // with a full dictionary commands end in any order; nobody waits
         // for the turn then
         if (_turn == sequence)
            _turn = sequence + 1;
         _turn_changed.notify_all();
      }

      bool IndexingDispatcher::_dictionaryFull()
      {
         LzwDict &dict = core.context().cmf_dict;
         if (!dict.isInitialized())
            return false;
         return dict.getSize() >= (1 << dict.getBitCodeSize()) - 1 - dict.getAlphabetSize();
      }

      void IndexingDispatcher::_checkDictionaryFull()
      {
         {
            std::lock_guard<std::mutex> guard(_turn_mutex);
            if (_dictionary_full)
               return;
         }
         bool full;
         {
            OsLocker locker(compact_lock);
            full = _dictionaryFull();
         }
         if (full)
         {
            std::lock_guard<std::mutex> guard(_turn_mutex);
            _dictionary_full = true;
            _turn_changed.notify_all();
         }
      }

      //
      // Molecules
      //

      void NavloIndexingCommandResult::clear()
      {
         IndexingCommandResult::clear();
         indices.clear();
      }

      ZeltoIndex &NavloIndexingCommandResult::getIndex(int i)
      {
         if (indices.size() < i + 1)
            indices.resize(i + 1);
         return indices[i];
      }

      NavloIndexingDispatcher::NavloIndexingDispatcher(ZeltoCore &core_)
          : IndexingDispatcher(core_, HANDLING_ORDER_ANY, true, 30)
      {
      }

      OsCommandResult *NavloIndexingDispatcher::_allocateResult()
      {
         return new NavloIndexingCommandResult();
      }

      void NavloIndexingDispatcher::_exposeCurrentResult(int index, IndexingCommandResult &result)
      {
         NavloIndexingCommandResult &navlo_result = static_cast<NavloIndexingCommandResult &>(result);
         core.navlo_index = &navlo_result.indices[result.valid_indices[index]];
         core.index_record_data_id = result.valid_record_ids[index];
      }

      //
      // Reactions
      //

      void TekroIndexingCommandResult::clear()
      {
         IndexingCommandResult::clear();
         indices.clear();
      }

      ZeltoIndex &TekroIndexingCommandResult::getIndex(int i)
      {
         if (indices.size() < i + 1)
            indices.resize(i + 1);
         return indices[i];
      }

      TekroIndexingDispatcher::TekroIndexingDispatcher(ZeltoCore &core_)
          : IndexingDispatcher(core_, HANDLING_ORDER_ANY, true, 30)
      {
      }

      OsCommandResult *TekroIndexingDispatcher::_allocateResult()
      {
         return new TekroIndexingCommandResult();
      }

      void TekroIndexingDispatcher::_exposeCurrentResult(int index, IndexingCommandResult &result)
      {
         TekroIndexingCommandResult &tekro_result = static_cast<TekroIndexingCommandResult &>(result);
         core.tekro_index = &tekro_result.indices[result.valid_indices[index]];
         core.index_record_data_id = result.valid_record_ids[index];
      }
   } // namespace zelto_core
} // namespace tavrel
