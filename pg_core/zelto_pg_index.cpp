#include "pg_core/zelto_pg_index.h"

#include <cstring>
#include <exception>

#include "foundation/profiling.h"

extern "C"
{
#include "storage/condition_variable.h"
#include "storage/ipc.h"
#include "storage/shmem.h"
#include "storage/spin.h"
#include "pgstat.h"
}

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgIndex, "zelto index")

   namespace
   {
      const int OFFSET_PAGE_SIZE = 8000;

      bool _isEmptyPointer(const ItemPointerData &pointer)
      {
         return ItemPointerGetBlockNumberNoCheck(&pointer) == InvalidBlockNumber;
      }

      // The queue of single-row writers in shared memory: per slot (the indexes whose files hash to it)
      // the backend that holds it, or 0, and the condition variable its waiters sleep on. Whoever finds
      // a slot free takes it: a release wakes one waiter but hands it nothing.
      const int QUEUE_SLOTS = 64;
      struct QueueSlot
      {
         slock_t mutex;
         int holder;
         ConditionVariable wake;
      };
      struct WritersQueue
      {
         QueueSlot slots[QUEUE_SLOTS];
      };
      WritersQueue *writers_queue = nullptr;
      // shared memory had no room for it: every writer waits for the writers' lock itself
      bool queue_failed = false;
      // the slot this backend holds, for the exit of a backend that ends while holding it
      QueueSlot *held_slot = nullptr;

      void _freeSlot(QueueSlot *slot) noexcept
      {
         SpinLockAcquire(&slot->mutex);
         if (slot->holder == MyProcPid)
            slot->holder = 0;
         SpinLockRelease(&slot->mutex);
         ConditionVariableSignal(&slot->wake);
      }

      void _freeSlotAtExit(int, Datum)
      {
         if (held_slot != nullptr)
            _freeSlot(held_slot);
         held_slot = nullptr;
      }

      // Called inside a guard.
      QueueSlot *_queueSlot(Relation rel)
      {
         if (writers_queue == nullptr)
         {
            LWLockAcquire(AddinShmemInitLock, LW_EXCLUSIVE);
            bool found = false;
            WritersQueue *queue = (WritersQueue *)ShmemInitStruct("zelto writers queue", sizeof(WritersQueue), &found);
            if (!found)
               for (int i = 0; i < QUEUE_SLOTS; i++)
               {
                  SpinLockInit(&queue->slots[i].mutex);
                  queue->slots[i].holder = 0;
                  ConditionVariableInit(&queue->slots[i].wake);
               }
            LWLockRelease(AddinShmemInitLock);
            before_shmem_exit(_freeSlotAtExit, (Datum)0);
            writers_queue = queue;
         }
         uint32 key = (uint32)rel->rd_node.relNode * 2654435761u ^ (uint32)rel->rd_node.dbNode;
         return &writers_queue->slots[key % QUEUE_SLOTS];
      }

      // Called inside a guard: waits for the slot (a cancel ends the wait) and holds it.
      void _enterQueue(QueueSlot *slot)
      {
         for (;;)
         {
            SpinLockAcquire(&slot->mutex);
            bool free = slot->holder == 0;
            if (free)
               slot->holder = MyProcPid;
            SpinLockRelease(&slot->mutex);
            if (free)
               break;
            // A waiter woken by a release that then leaves (a cancel) takes the wake-up with it: the
            // others look again after a short while rather than sleep on until the next release.
            ConditionVariableTimedSleep(&slot->wake, 5, PG_WAIT_EXTENSION);
         }
         ConditionVariableCancelSleep();
         held_slot = slot;
      }
   } // namespace

   ZeltoPgIndex::ZeltoPgIndex(void *relation)
       : _relation(relation), _strategy(STRATEGY_READ), _current_number(-1), _lock_mode(0), _queue(nullptr), _unlocked_reads(false),
         _read_last_section(-1), _read_last_count(0), _meta_unwalked(false), _backlog_block(-1)
   {
      memset(_meta, 0, sizeof(_meta));
      memset(_page_meta, 0, sizeof(_page_meta));
   }

   ZeltoPgIndex::~ZeltoPgIndex()
   {
      _section.reset(nullptr);
      _current_number = -1;
      _offset_buffers.clear();
      _meta_buffer.clear();
      _unlockMeta();
   }

   bool ZeltoPgIndex::_unwinding() const
   {
      return std::uncaught_exceptions() > 0;
   }

   //
   // The writers' lock
   //

   // A brief update (one row's page writes) first takes its index's slot of the writers' queue, then the
   // writers' lock, which is then wanted by at most one brief writer. A heavyweight lock passes to its
   // first waiter at the release, and nothing goes on until that waiter has been woken and scheduled:
   // with several writers every insert paid for that hand-over. The queue's slot goes to whoever finds it
   // free, most often a backend that is running. A wait in the queue, like one for the writers' lock,
   // ends with a cancel.
   void ZeltoPgIndex::_lockMeta(int mode, bool brief)
   {
      Relation rel = (Relation)_relation;
      ZeltoPgGuard guard;
      // A backend that already holds a slot (an insert nested in another's page writes) goes straight to
      // the writers' lock, which it may hold already: waiting for its own slot would never end.
      if (brief && mode == ExclusiveLock && !queue_failed && _queue == nullptr && held_slot == nullptr)
      {
         QueueSlot *slot = nullptr;
         if (!guard.run([&] { slot = _queueSlot(rel); }))
         {
            guard.run([] {
               if (LWLockHeldByMe(AddinShmemInitLock))
                  LWLockRelease(AddinShmemInitLock);
            });
            queue_failed = true;
            slot = nullptr;
         }
         if (slot != nullptr)
         {
            if (!guard.run([&] { _enterQueue(slot); }))
            {
               guard.run([] { ConditionVariableCancelSleep(); });
               throw guard.failure(Error(guard.sqlState(), "internal error: can not lock the index meta page: %s", guard.message()));
            }
            _queue = slot;
         }
      }
      if (!guard.run([&] { LockPage(rel, 0, (LOCKMODE)mode); }))
      {
         _releaseQueue();
         throw guard.failure(Error(guard.sqlState(), "internal error: can not lock the index meta page: %s", guard.message()));
      }
      _lock_mode = mode;
   }

   void ZeltoPgIndex::_unlockMeta() noexcept
   {
      if (_lock_mode == 0)
         return;
      Relation rel = (Relation)_relation;
      int mode = _lock_mode;
      _lock_mode = 0;
      ZeltoPgGuard guard;
      // an aborting transaction releases its locks itself
      if (!zeltoPgAbandoning() && !guard.run([&] { UnlockPage(rel, 0, (LOCKMODE)mode); }))
         zeltoPgKeepFailure(Error(guard.sqlState(), "internal error: can not unlock the index meta page: %s", guard.message()));
      // after the writers' lock, so that the next in the queue finds it free
      _releaseQueue();
   }

   void ZeltoPgIndex::_releaseQueue() noexcept
   {
      if (_queue == nullptr)
         return;
      QueueSlot *slot = (QueueSlot *)_queue;
      _queue = nullptr;
      held_slot = nullptr;
      _freeSlot(slot);
   }

   //
   // Meta page
   //

   void ZeltoPgIndex::_readMetaWords(int *words)
   {
      if (_meta_buffer.getAccess() == ZeltoPgBuffer::ACCESS_PIN)
         throw Error("internal error: the meta page is read without a lock");
      Page page = BufferGetPage(_meta_buffer.getBuffer());
      memcpy(words, (const char *)page + META_OFFSET, sizeof(int) * META_WORDS);
      // the words an older index has not written yet are 0
      const int stored = ((int)((PageHeader)page)->pd_lower - META_OFFSET) / (int)sizeof(int);
      for (int w = stored < 0 ? 0 : stored; w < META_WORDS; w++)
         words[w] = 0;
   }

   void ZeltoPgIndex::_writeMetaWords(ZeltoPgPageChange &change, const int *words)
   {
      if (!_meta_buffer.isReady())
         _meta_buffer.readBuffer(_relation, 0, ZeltoPgBuffer::ACCESS_PIN);
      int slot = change.add(_meta_buffer);
      const int end = (int)(META_OFFSET + sizeof(int) * META_WORDS);
      if ((int)((PageHeader)BufferGetPage(_meta_buffer.getBuffer()))->pd_lower >= end)
      {
         // every insert rewrites the words: only the changed ones are logged, and no image is made
         change.writeChanged(slot, META_OFFSET, words, (int)sizeof(int) * META_WORDS);
         return;
      }
      char *page = change.getPage(slot);
      memcpy(page + META_OFFSET, words, sizeof(int) * META_WORDS);
      // the words lie below pd_lower, so that page images and logged changes keep them
      PageHeader header = (PageHeader)page;
      if (header->pd_lower < META_OFFSET + sizeof(int) * META_WORDS)
         header->pd_lower = (LocationIndex)(META_OFFSET + sizeof(int) * META_WORDS);
   }

   void ZeltoPgIndex::readMetaInfo()
   {
      _meta_unwalked = false;
      _withReadLock([&] {
         int words[META_WORDS];
         _meta_buffer.readBuffer(_relation, 0, ZeltoPgBuffer::ACCESS_SHARE);
         try
         {
            _readMetaWords(words);
         }
         catch (...)
         {
            _meta_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
            throw;
         }
         _meta_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         if (words[META_ZERO] != 0 || words[META_STRUCTURES] < 0 || words[META_DICT_PAGES] < 0 ||
             words[META_DICT_PAGES] > DICT_PAGES || words[META_DICT_FIRST] != FIRST_DICT_BLOCK ||
             words[META_SECTIONS] < 0 || words[META_SECTIONS] > OFFSET_PAGES * OFFSETS_PER_PAGE ||
             (words[META_LAYOUT] != LAYOUT_FULL && words[META_LAYOUT] != LAYOUT_GROWING) ||
             (words[META_SECTIONS] > 0 && words[META_LAST_SECTION] < _firstSectionBlock(words)))
            throw Error("internal error: corrupted meta page of the index");
         for (int i = HEAD_DICT_PAGES; words[META_LAYOUT] == LAYOUT_GROWING && i < words[META_DICT_PAGES]; i++)
            if (words[META_DICT_BLOCKS + i] < _firstSectionBlock(words))
               throw Error("internal error: corrupted meta page of the index");
         memcpy(_meta, words, sizeof(_meta));
         memcpy(_page_meta, words, sizeof(_page_meta));
         _offset_buffers.clear();
         _offset_buffers.expand(OFFSET_PAGES);

         // Only the last section grows: structures beyond its count now are not this reader's.
         if (_strategy == STRATEGY_READ)
         {
            _read_last_section = _meta[META_SECTIONS] - 1;
            _read_last_count = 0;
            if (_read_last_section >= 0)
            {
               ZeltoPgBuffer info(_relation, (unsigned int)_meta[META_LAST_SECTION], ZeltoPgBuffer::ACCESS_SHARE);
               int length = 0;
               const char *data = info.getIndexData(length);
               if (length >= 4)
                  memcpy(&_read_last_count, data, 4);
            }
         }
         _meta_unwalked = _strategy == STRATEGY_READ;
      });
   }

   void ZeltoPgIndex::writeMetaInfo()
   {
      // A failing writer stores nothing more: its structures stay invisible, as after a crash, and a
      // failing build is dropped with its transaction.
      if (_unwinding())
         return;
      if (_strategy == STRATEGY_READ)
         return;
      if (_strategy == STRATEGY_BUILD)
      {
         ZeltoPgPageChange change(_relation);
         _writeMetaWords(change, _meta);
         change.commit();
         memcpy(_page_meta, _meta, sizeof(_meta));
         return;
      }
      _commitPending();
   }

   void ZeltoPgIndex::_commitPending()
   {
      // The dictionary the new structures' records were compressed with is stored, and visible, before
      // the structures are: a reader never meets a record whose entries it cannot look up.
      if (_dictionary_source)
      {
         int size = 0;
         const char *bytes = _dictionary_source(size);
         // a source answers size -1 for a dictionary that is stored as it is
         if (size >= 0)
            writeDictionary(bytes, size);
      }
      ZeltoPgSection *section = _section.get();
      int pending = section != nullptr ? section->getPendingCount() : 0;

      int words[META_WORDS];
      memcpy(words, _page_meta, sizeof(words));
      words[META_STRUCTURES] += pending;

      ZeltoPgPageChange change(_relation);
      _writeMetaWords(change, words);
      if (pending > 0)
         section->commitTo(change);
      change.commit();

      memcpy(_page_meta, words, sizeof(words));
      if (pending > 0)
         section->pendingCommitted();
   }

   void ZeltoPgIndex::readConfigAndMeta(Array<char> &config)
   {
      _withReadLock([&] {
         readConfigBytes(config);
         readMetaInfo();
      });
   }

   void ZeltoPgIndex::_withReadLock(const std::function<void()> &read)
   {
      bool own_lock = _strategy == STRATEGY_READ && _lock_mode == 0 && !_unlocked_reads;
      if (own_lock)
         _lockMeta(ShareLock);
      try
      {
         read();
      }
      catch (...)
      {
         if (own_lock)
            _unlockMeta();
         throw;
      }
      if (own_lock)
         _unlockMeta();
   }

   void ZeltoPgIndex::readConfigBytes(Array<char> &out)
   {
      _withReadLock([&] {
         ZeltoPgBuffer page(_relation, CONFIG_BLOCK, ZeltoPgBuffer::ACCESS_SHARE);
         int length = 0;
         const char *data = page.getIndexData(length);
         out.clear_resize(length);
         if (length > 0)
            memcpy(out.data(), data, (size_t)length);
      });
   }

   //
   // Layout of a new index
   //

   void ZeltoPgIndex::writeBegin(int fp_size, int type, const char *config, int config_length)
   {
      _section.reset(nullptr);
      _current_number = -1;
      _strategy = STRATEGY_BUILD;
      memset(_meta, 0, sizeof(_meta));
      _meta[META_MAP_PAGES] = MAP_PAGES;
      _meta[META_FP_SIZE] = fp_size;
      _meta[META_LAST_SECTION] = 0; // blocks laid out so far
      _meta[META_TYPE] = type;
      _meta[META_LAYOUT] = LAYOUT_GROWING;
      _initializeMetaPages(config, config_length);
      _meta[META_SECTIONS] = 0;
      _initializeNewSection();
   }

   void ZeltoPgIndex::_initializeMetaPages(const char *config, int config_length)
   {
      _meta_buffer.writeNewBuffer(_relation, 0);
      _meta[META_LAST_SECTION] = 1;
      {
         ZeltoPgPageChange change(_relation);
         _writeMetaWords(change, _meta);
         change.commit();
      }

      ZeltoPgBuffer page;
      page.writeNewBuffer(_relation, CONFIG_BLOCK);
      page.formIndexTuple(config, config_length);
      _meta[META_LAST_SECTION] = 2;

      for (int b = FIRST_OFFSET_BLOCK; b < FIRST_OFFSET_BLOCK + OFFSET_PAGES; b++)
      {
         page.writeNewBuffer(_relation, (unsigned int)b);
         page.formEmptyIndexTuple(OFFSET_PAGE_SIZE);
      }
      _meta[META_LAST_SECTION] = FIRST_DICT_BLOCK;
      _offset_buffers.clear();
      _offset_buffers.expand(OFFSET_PAGES);

      _meta[META_DICT_FIRST] = FIRST_DICT_BLOCK;
      const int head_dict = _meta[META_LAYOUT] == LAYOUT_FULL ? (int)DICT_PAGES : (int)HEAD_DICT_PAGES;
      for (int b = FIRST_DICT_BLOCK; b < FIRST_DICT_BLOCK + head_dict; b++)
      {
         page.writeNewBuffer(_relation, (unsigned int)b);
         page.formEmptyIndexTuple(ZeltoPgBufferCacheBin::DATA_SIZE);
      }
      _meta[META_LAST_SECTION] = _firstSectionBlock(_meta);
      page.clear();
      memcpy(_page_meta, _meta, sizeof(_meta));
   }

   //
   // Update and read
   //

   void ZeltoPgIndex::updateBegin(bool brief)
   {
      if (_lock_mode != ExclusiveLock)
      {
         _unlockMeta();
         _lockMeta(ExclusiveLock, brief);
      }
      _section.reset(nullptr);
      _current_number = -1;
      _strategy = STRATEGY_UPDATE;
      readMetaInfo();
      _jumpToSection(_meta[META_SECTIONS] - 1);
   }

   void ZeltoPgIndex::updateEnd()
   {
      if (_strategy != STRATEGY_UPDATE)
         return;
      writeMetaInfo();
      _backlog_block = -1;
      if (_section.get() != nullptr && _current_number == _meta[META_SECTIONS] - 1)
      {
         ZeltoPgSection &s = _section.ref();
         if (_isBacklogFilling(s))
            _backlog_block = s.getFirstBlock();
      }
      _section.reset(nullptr);
      _current_number = -1;
      _strategy = STRATEGY_READ;
      _unlockMeta();
   }

   bool ZeltoPgIndex::_isBacklogFilling(const ZeltoPgSection &s)
   {
      // short of full, so that other writers find room while it is flushed (a flush takes a few
      // milliseconds, in which writers add a few hundred entries at most): a ring at three quarters of
      // its length, a list a few entries before its end
      int capacity = s.getBacklogCapacity();
      int threshold = s.isBacklogRing() ? capacity - capacity / 4 : capacity > 6 ? capacity - 3 : capacity;
      return capacity > 0 && s.getBacklogCount() >= threshold;
   }

   bool ZeltoPgIndex::isBacklogFull()
   {
      if (_strategy != STRATEGY_UPDATE || _section.get() == nullptr || _current_number != _meta[META_SECTIONS] - 1)
         return false;
      ZeltoPgSection &s = _section.ref();
      if (s.getBacklogCapacity() == 0 || s.getBacklogCount() < s.getBacklogCapacity())
         return false;
      _backlog_block = s.getFirstBlock();
      return true;
   }

   bool ZeltoPgIndex::readShareTry()
   {
      if (_strategy != STRATEGY_READ || _lock_mode != 0)
         return _lock_mode != 0;
      Relation rel = (Relation)_relation;
      bool locked = false;
      ZeltoPgGuard guard;
      if (!guard.run([&] { locked = ConditionalLockPage(rel, 0, ShareLock); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not lock the index meta page: %s", guard.message()));
      if (locked)
         _lock_mode = ShareLock;
      return locked;
   }

   void ZeltoPgIndex::readLayout(Array<char> &config)
   {
      if (_strategy != STRATEGY_READ)
         throw Error("internal error: the layout is read while writing");
      _unlocked_reads = true;
      try
      {
         readMetaInfo();
         readConfigBytes(config);
      }
      catch (...)
      {
         _unlocked_reads = false;
         throw;
      }
      _unlocked_reads = false;
   }

   void ZeltoPgIndex::readShareEnd()
   {
      if (_lock_mode == ShareLock)
         _unlockMeta();
   }

   void ZeltoPgIndex::updateAbandon()
   {
      if (_strategy != STRATEGY_UPDATE)
         return;
      if (_section.get() != nullptr && _section->getPendingCount() > 0)
         throw Error("internal error: an update with structures is left unstored");
      _section.reset(nullptr);
      _current_number = -1;
      _strategy = STRATEGY_READ;
      _unlockMeta();
   }

   void ZeltoPgIndex::flushBacklog(bool wait)
   {
      if (_strategy != STRATEGY_READ || _backlog_block < 0 || _lock_mode != 0)
         return;
      int block = _backlog_block;
      _backlog_block = -1;
      // The bits go to the fingerprint pages while other writers go on; only the removal of the entries
      // takes the writers' lock, inside the flusher's lock (always in this order). Entries added meanwhile
      // stay. One flusher at a time: a writer that finds another one at it goes on with its own work,
      // unless it waits for room in a full backlog.
      Relation rel = (Relation)_relation;
      bool flusher = false;
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             if (wait)
             {
                LockPage(rel, CONFIG_BLOCK, ExclusiveLock);
                flusher = true;
             }
             else
                flusher = ConditionalLockPage(rel, CONFIG_BLOCK, ExclusiveLock);
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not lock the index: %s", guard.message()));
      if (!flusher)
         return;
      try
      {
         Array<int> structures;
         {
            ZeltoPgSection section(*this, ZeltoPgSection::MODE_UPDATE, block);
            // a flush that ended while this one waited may have left room enough
            if (_isBacklogFilling(section))
            {
               section.getBacklogStructures(structures);
               section.setBacklogBits();
            }
         }
         if (structures.size() > 0)
         {
            _lockMeta(ExclusiveLock);
            try
            {
               ZeltoPgSection section(*this, ZeltoPgSection::MODE_UPDATE, block);
               section.dropFromBacklog(structures);
            }
            catch (...)
            {
               _unlockMeta();
               throw;
            }
            _unlockMeta();
         }
      }
      catch (...)
      {
         guard.run([&] { UnlockPage(rel, CONFIG_BLOCK, ExclusiveLock); });
         throw;
      }
      if (!guard.run([&] { UnlockPage(rel, CONFIG_BLOCK, ExclusiveLock); }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not unlock the index: %s", guard.message()));
   }

   int ZeltoPgIndex::readBegin()
   {
      _section.reset(nullptr);
      _current_number = -1;
      if (_strategy != STRATEGY_READ || !_meta_unwalked)
      {
         _strategy = STRATEGY_READ;
         readMetaInfo();
      }
      _meta_unwalked = false;
      // section 0 is opened by its first use: a walk may pass it over unread
      return 0;
   }

   //
   // Section directory
   //

   ZeltoPgBuffer &ZeltoPgIndex::_getOffsetBuffer(int section)
   {
      int page = section / OFFSETS_PER_PAGE;
      if (section < 0 || page >= OFFSET_PAGES)
         throw Error("internal error: can not add new section, max limit reached: %d",
                     (int)((long long)section * ZeltoPgSection::MAX_STRUCTURES));
      if (_offset_buffers.size() < OFFSET_PAGES)
         _offset_buffers.expand(OFFSET_PAGES);
      ZeltoPgBuffer *buffer = _offset_buffers[page];
      if (buffer == nullptr)
      {
         buffer = new ZeltoPgBuffer();
         _offset_buffers.set(page, buffer);
      }
      if (!buffer->isReady())
         buffer->readBuffer(_relation, (unsigned int)(FIRST_OFFSET_BLOCK + page), ZeltoPgBuffer::ACCESS_PIN);
      return *buffer;
   }

   int ZeltoPgIndex::_getSectionOffset(int section)
   {
      ZeltoPgBuffer &buffer = _getOffsetBuffer(section);
      buffer.changeAccess(ZeltoPgBuffer::ACCESS_SHARE);
      int block = 0;
      int length = 0;
      try
      {
         const char *data = buffer.getIndexData(length);
         if (length < OFFSET_PAGE_SIZE)
            throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", (int)buffer.getBlock(), length);
         memcpy(&block, data + 4 * (section % OFFSETS_PER_PAGE), 4);
      }
      catch (...)
      {
         buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
         throw;
      }
      buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
      return block;
   }

   void ZeltoPgIndex::_setSectionOffset(int section, int block, ZeltoPgPageChange *change)
   {
      ZeltoPgBuffer &buffer = _getOffsetBuffer(section);
      ZeltoPgPageChange own(_relation);
      ZeltoPgPageChange &target = change != nullptr ? *change : own;
      int slot = target.add(buffer);
      int length = 0;
      char *data = target.getIndexData(slot, length);
      if (length < OFFSET_PAGE_SIZE)
         throw ZeltoPgBuffer::Error("internal error: corrupted block %d data len is %d", (int)buffer.getBlock(), length);
      memcpy(data + 4 * (section % OFFSETS_PER_PAGE), &block, 4);
      if (change == nullptr)
         own.commit();
   }

   int ZeltoPgIndex::getNextSectionCapacity() const
   {
      return 64 * _nextSectionWords();
   }

   int ZeltoPgIndex::_nextSectionWords() const
   {
      if (_meta[META_LAYOUT] == LAYOUT_FULL)
         return ZeltoPgSection::FULL_WORDS;
      // the last section is the current one whenever a section is added
      if (_section.get() != nullptr && _current_number == _meta[META_SECTIONS] - 1)
         return ZeltoPgSection::nextWords(_section->getColumnWords());
      if (_meta[META_SECTIONS] == 0)
         return ZeltoPgSection::wordsFor(_expected_structures);
      return ZeltoPgSection::FULL_WORDS;
   }

   void ZeltoPgIndex::_initializeNewSection()
   {
      const int column_words = _nextSectionWords();
      if (_strategy != STRATEGY_UPDATE)
      {
         if (_section.get() != nullptr)
            _meta[META_LAST_SECTION] += _section->getPagesCount();
         int n = _meta[META_SECTIONS];
         _setSectionOffset(n, _meta[META_LAST_SECTION]);
         _section.reset(nullptr);
         _current_number = -1;
         _section.reset(new ZeltoPgSection(*this, ZeltoPgSection::MODE_CREATE, _meta[META_LAST_SECTION], column_words));
         _current_number = n;
         _meta[META_SECTIONS] = n + 1;
         return;
      }

      // Update: the new section is laid out and written whole, then entered in the directory and the
      // meta words in one record, then opened for update like any last section.
      if (_section.get() != nullptr && _section->getPendingCount() > 0)
         _commitPending();
      int first = _meta[META_LAST_SECTION] + (_section.get() != nullptr ? _section->getPagesCount() : 0);
      int n = _meta[META_SECTIONS];
      _getOffsetBuffer(n); // the directory's limit, before any page is laid out
      _section.reset(nullptr);
      _current_number = -1;
      {
         ZeltoPgSection created(*this, ZeltoPgSection::MODE_CREATE, first, column_words);
      }
      int words[META_WORDS];
      memcpy(words, _page_meta, sizeof(words));
      words[META_SECTIONS] = n + 1;
      words[META_LAST_SECTION] = first;
      {
         ZeltoPgPageChange change(_relation);
         _setSectionOffset(n, first, &change);
         _writeMetaWords(change, words);
         change.commit();
      }
      memcpy(_page_meta, words, sizeof(words));
      _meta[META_SECTIONS] = n + 1;
      _meta[META_LAST_SECTION] = first;
      _section.reset(new ZeltoPgSection(*this, ZeltoPgSection::MODE_UPDATE, first));
      _current_number = n;
   }

   ZeltoPgSection &ZeltoPgIndex::_jumpToSection(int section)
   {
      if (section == _current_number && _section.get() != nullptr)
         return _section.ref();
      int sections = _meta[META_SECTIONS];
      if (section < 0 || (section >= sections && _strategy == STRATEGY_READ))
         throw Error("could not get the buffer: section %d is out of bounds %d", section, sections);
      if (section < sections)
      {
         profTimerStart(t_section, "zelto_pg.read_section");
         int block;
         {
            profTimerStart(t_offset, "zelto_pg.get_offset");
            block = _getSectionOffset(section);
         }
         if (_section.get() != nullptr && _section->getPendingCount() > 0)
            _commitPending();
         _section.reset(nullptr);
         _current_number = -1;
         // in the building strategy only the section in creation is written
         int mode = _strategy == STRATEGY_UPDATE ? ZeltoPgSection::MODE_UPDATE : ZeltoPgSection::MODE_READ;
         _section.reset(new ZeltoPgSection(*this, mode, block));
         _current_number = section;
         return _section.ref();
      }
      while (section >= _meta[META_SECTIONS])
         _initializeNewSection();
      return _section.ref();
   }

   //
   // Structures
   //

   void ZeltoPgIndex::insertStructure(ZeltoPgFpData &record)
   {
      if (_strategy == STRATEGY_READ)
         throw Error("can not insert a structure while reading");
      ZeltoPgSection *section = &_jumpToSection(_meta[META_SECTIONS] - 1);
      if (!section->isExtended())
      {
         _initializeNewSection();
         section = _section.get();
      }
      ZELTO_PG_DEBUG1("zelto: index: start adding a structure to the section %d", _current_number);
      section->addStructure(record);
      ZELTO_PG_DEBUG1("zelto: index: finish adding a structure to the section %d", _current_number);
      record.setSectionIdx(_current_number);
      _meta[META_STRUCTURES] += 1;
      if (_meta[META_STRUCTURES] % 1000 == 0)
         zeltoPgReport(NOTICE, "zelto.index: %d structures processed", _meta[META_STRUCTURES]);
   }

   void ZeltoPgIndex::insertStructures(ZeltoPgFpData *const *records, int count)
   {
      if (_strategy == STRATEGY_READ)
         throw Error("can not insert a structure while reading");
      int done = 0;
      while (done < count)
      {
         ZeltoPgSection *section = &_jumpToSection(_meta[META_SECTIONS] - 1);
         if (!section->isExtended())
         {
            _initializeNewSection();
            section = _section.get();
         }
         int room = section->getCapacity() - section->getInfo().structures_count;
         int n = count - done < room ? count - done : room;
         section->addStructures(records + done, n);
         int before = _meta[META_STRUCTURES];
         for (int i = done; i < done + n; i++)
            records[i]->setSectionIdx(_current_number);
         _meta[META_STRUCTURES] += n;
         for (int k = before / 1000 + 1; k <= _meta[META_STRUCTURES] / 1000; k++)
            zeltoPgReport(NOTICE, "zelto.index: %d structures processed", 1000 * k);
         done += n;
      }
   }

   void ZeltoPgIndex::removeStructure(int section, int structure)
   {
      if (_strategy == STRATEGY_READ)
         throw Error("can not remove a structure while reading");
      ZeltoPgSection &s = _jumpToSection(section);
      if (_strategy == STRATEGY_BUILD)
      {
         if (s.removeStructure(structure))
            _meta[META_STRUCTURES] -= 1;
         return;
      }
      // the present bit, the has-removed flag and the count in one record
      ZeltoPgPageChange change(_relation);
      if (!s.removeStructure(structure, &change))
         return;
      int words[META_WORDS];
      memcpy(words, _page_meta, sizeof(words));
      words[META_STRUCTURES] -= 1;
      _writeMetaWords(change, words);
      change.commit();
      memcpy(_page_meta, words, sizeof(words));
      _meta[META_STRUCTURES] -= 1;
   }

   bool ZeltoPgIndex::isStructureRemoved(int section, int structure)
   {
      if (_strategy == STRATEGY_READ)
      {
         // appended after this reader's meta read: not part of its view
         if (section < 0 || section > _read_last_section)
            return true;
         if (section == _read_last_section && structure >= _read_last_count)
            return true;
      }
      return _jumpToSection(section).isStructureRemoved(structure);
   }

   bool ZeltoPgIndex::isStructureRemoved(const ItemPointerData &position)
   {
      return isStructureRemoved((int)ItemPointerGetBlockNumberNoCheck(&position),
                                (int)ItemPointerGetOffsetNumberNoCheck(&position));
   }

   void ZeltoPgIndex::readTidItem(int section, int structure, ItemPointerData &out)
   {
      profTimerStart(t_tid, "zelto_pg.read_tid");
      ZeltoPgSection &s = _jumpToSection(section);
      s.getMapBufferCache(structure / ZeltoPgBufferCacheMap::ENTRIES).getTidItem(structure % ZeltoPgBufferCacheMap::ENTRIES, out);
   }

   void ZeltoPgIndex::readTidItem(const ItemPointerData &position, ItemPointerData &out)
   {
      readTidItem((int)ItemPointerGetBlockNumberNoCheck(&position), (int)ItemPointerGetOffsetNumberNoCheck(&position),
                  out);
   }

   void ZeltoPgIndex::readCmfItem(int section, int structure, Array<char> &out)
   {
      profTimerStart(t_cmf, "zelto_pg.read_cmf");
      _readBlobItem(section, structure, false, out);
   }

   void ZeltoPgIndex::readXyzItem(int section, int structure, Array<char> &out)
   {
      _readBlobItem(section, structure, true, out);
   }

   void ZeltoPgIndex::readCmfItems(int section, const int *structures, int count, Array<char> &bytes, Array<int> &ends,
                                   Array<ItemPointerData> &tids)
   {
      profTimerStart(t_cmf, "zelto_pg.read_cmf_items");
      ZeltoPgSection &s = _jumpToSection(section);
      TAVREL_POOL_LOCAL(Array<char>, record);
      for (int i = 0; i < count; i++)
      {
         const int structure = structures[i];
         ZeltoPgBufferCacheMap::Entry entry;
         s.getMapBufferCache(structure / ZeltoPgBufferCacheMap::ENTRIES).getEntry(structure % ZeltoPgBufferCacheMap::ENTRIES, entry);
         tids.push(entry.tid);
         if (!_isEmptyPointer(entry.cmf))
         {
            record.clear();
            s.getBinBufferCache((int)ItemPointerGetBlockNumberNoCheck(&entry.cmf)).readBin(ItemPointerGetOffsetNumberNoCheck(&entry.cmf), record);
            const int at = bytes.size();
            bytes.resize(at + record.size());
            if (record.size() > 0)
               memcpy(bytes.data() + at, record.data(), (size_t)record.size());
         }
         ends.push(bytes.size());
      }
   }

   // The compact form or the coordinate block of one structure, through its map entry.
   void ZeltoPgIndex::_readBlobItem(int section, int structure, bool xyz, Array<char> &out)
   {
      const char *what = xyz ? "xyz" : "cmf";
      ZeltoPgSection &s = _jumpToSection(section);
      ItemPointerData pointer;
      ZeltoPgBufferCacheMap &map = s.getMapBufferCache(structure / ZeltoPgBufferCacheMap::ENTRIES);
      if (xyz)
         map.getXyzItem(structure % ZeltoPgBufferCacheMap::ENTRIES, pointer);
      else
         map.getCmfItem(structure % ZeltoPgBufferCacheMap::ENTRIES, pointer);
      ZELTO_PG_DEBUG1("zelto: index: read %s: start read structure %d for section = %d", what, structure, section);
      if (_isEmptyPointer(pointer))
      {
         out.clear();
         ZELTO_PG_DEBUG1("zelto: index: read %s: %s is empty for structure %d for section = %d", what, what,
                            structure, section);
         return;
      }
      int page = (int)ItemPointerGetBlockNumberNoCheck(&pointer);
      uint16_t offset = ItemPointerGetOffsetNumberNoCheck(&pointer);
      s.getBinBufferCache(page).readBin(offset, out);
      ZELTO_PG_DEBUG1("zelto: index: read %s: successfully read %s of size %d for block %d offset %d", what, what,
                         out.size(), page, (int)offset);
   }

   void ZeltoPgIndex::getSectionBitsCount(int section, Array<int> &out)
   {
      _jumpToSection(section).readSectionBitsCount(out);
   }

   void ZeltoPgIndex::getSectionBitset(int section, ZeltoPgExternalBitset &out)
   {
      _jumpToSection(section).getSectionStructures(out);
      if (_strategy == STRATEGY_READ && section == _read_last_section)
         for (int i = out.nextSetBit(_read_last_count); i != -1; i = out.nextSetBit(i + 1))
            out.reset(i);
   }

   void ZeltoPgIndex::andWithBitset(int section, int bit, ZeltoPgExternalBitset &inout)
   {
      _jumpToSection(section).andWithFingerprintBit(bit, inout);
   }

   void ZeltoPgIndex::getFingerprintBits(int section, int bit, const int *positions, int n, char *out)
   {
      _jumpToSection(section).getFingerprintBits(bit, positions, n, out);
   }

   //
   // Dictionary
   //

   void ZeltoPgIndex::readDictionary(Array<char> &out)
   {
      _readDictionary(out, false);
   }

   void ZeltoPgIndex::readDictionarySignature(Array<char> &out)
   {
      _readDictionary(out, true);
   }

   void ZeltoPgIndex::dictionarySignature(const char *bytes, int size, Array<char> &out)
   {
      int head = size < SIGNATURE_HEAD ? (size > 0 ? size : 0) : (int)SIGNATURE_HEAD;
      out.clear_resize(4 + head);
      memcpy(out.data(), &size, 4);
      if (head > 0)
         memcpy(out.data() + 4, bytes, (size_t)head);
   }

   void ZeltoPgIndex::_readDictionary(Array<char> &out, bool signature)
   {
      bool own_lock = _strategy == STRATEGY_READ && _lock_mode == 0 && !_unlocked_reads;
      if (own_lock)
         _lockMeta(ShareLock);
      try
      {
         if (_strategy == STRATEGY_READ)
         {
            // the chunk count as it is now, matching the chunks read under the same lock
            int words[META_WORDS];
            _meta_buffer.readBuffer(_relation, 0, ZeltoPgBuffer::ACCESS_SHARE);
            try
            {
               _readMetaWords(words);
            }
            catch (...)
            {
               _meta_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
               throw;
            }
            _meta_buffer.changeAccess(ZeltoPgBuffer::ACCESS_PIN);
            if (words[META_DICT_PAGES] < 0 || words[META_DICT_PAGES] > DICT_PAGES || words[META_DICT_FIRST] != FIRST_DICT_BLOCK)
               throw Error("internal error: corrupted meta page of the index");
            _meta[META_DICT_PAGES] = words[META_DICT_PAGES];
            _meta[META_DICT_FIRST] = words[META_DICT_FIRST];
            _meta[META_LAYOUT] = words[META_LAYOUT];
            memcpy(_meta + META_DICT_BLOCKS, words + META_DICT_BLOCKS, sizeof(int) * DICT_PAGES);
         }
         out.clear();
         if (signature)
         {
            // Chunks but the last are whole: the size is in the last page's used length, the head in the
            // first page's one record. Only those bytes are taken, on the pages themselves.
            int pages = _meta[META_DICT_PAGES], size = 0;
            _chunk.clear();
            if (pages > 0)
            {
               size = _storedDictionarySize(_meta, pages);
               int length = 0;
               ZeltoPgBuffer first(_relation, (unsigned int)_meta[META_DICT_FIRST], ZeltoPgBuffer::ACCESS_SHARE);
               const char *data = first.getIndexData(length);
               int record = -1, used = 0;
               if (length >= 8)
               {
                  memcpy(&used, data, 4);
                  memcpy(&record, data + 4, 4);
               }
               int head = size < SIGNATURE_HEAD ? size : (int)SIGNATURE_HEAD;
               if (length < 8 || used > length - 4 || record < head || record > used - 4 || head < 0)
                  throw Error("internal error: corrupted dictionary of the index");
               _chunk.clear_resize(head);
               if (head > 0)
                  memcpy(_chunk.data(), data + 8, (size_t)head);
            }
            dictionarySignature(_chunk.data(), pages > 0 ? size : 0, out);
         }
         for (int i = 0; !signature && i < _meta[META_DICT_PAGES]; i++)
         {
            ZeltoPgBufferCacheBin cache(_dictBlock(_meta, i), _relation, false);
            cache.readBin(0, _chunk);
            int at = out.size();
            out.resize(at + _chunk.size());
            if (_chunk.size() > 0)
               memcpy(out.data() + at, _chunk.data(), (size_t)_chunk.size());
         }
      }
      catch (...)
      {
         if (own_lock)
            _unlockMeta();
         throw;
      }
      if (own_lock)
         _unlockMeta();
   }

   int ZeltoPgIndex::_storedDictionarySize(const int *words, int pages)
   {
      int used = 0, length = 0;
      ZeltoPgBuffer last(_relation, (unsigned int)_dictBlock(words, pages - 1), ZeltoPgBuffer::ACCESS_SHARE);
      const char *data = last.getIndexData(length);
      if (length >= 4)
         memcpy(&used, data, 4);
      if (length < 4 || used < 4 || used > length - 4)
         throw Error("internal error: corrupted dictionary of the index");
      return DICT_CHUNK * (pages - 1) + used - 4;
   }

   void ZeltoPgIndex::writeDictionary(const char *bytes, int size)
   {
      if (_strategy == STRATEGY_READ)
         throw Error("can not write dictionary while there is no building stage");
      if (_unwinding())
         return;
      ZELTO_PG_DEBUG1("zelto: index: update dictionary with size = %d", size);
      if (size <= 0)
      {
         if (_strategy == STRATEGY_UPDATE && _page_meta[META_DICT_PAGES] > 0)
            throw Error("internal error: an update can not empty the dictionary");
         _meta[META_DICT_PAGES] = 0;
         return;
      }
      if (size > MAX_DICT_SIZE)
         throw Error("can not insert a dictionary with size = %d", size);

      int count = (size + DICT_CHUNK - 1) / DICT_CHUNK;
      if (_strategy == STRATEGY_BUILD)
      {
         // nobody reads a new index: every chunk whose bytes differ is written as it comes
         for (int i = 0; i < count; i++)
         {
            const char *chunk = bytes + DICT_CHUNK * i;
            int length = size - DICT_CHUNK * i < DICT_CHUNK ? size - DICT_CHUNK * i : DICT_CHUNK;
            if (_dictBlock(_meta, i) == 0)
               _meta[META_DICT_BLOCKS + i] = _newDictPage();
            ZeltoPgBufferCacheBin cache(_dictBlock(_meta, i), _relation, false);
            if (!_chunkDiffers(cache, chunk, length))
               continue;
            cache.writeBin(chunk, length);
         }
         _meta[META_DICT_PAGES] = count;
         return;
      }

      // Update: the dictionary only grows, so its stored chunks change at the head (the counts) and from
      // the old end on; the chunks between hold the same bytes and are not read. Chunks past the stored
      // ones are written first, unseen; then one record switches the changed stored chunks and the chunk
      // count in the meta page together. A crash at any point leaves either the old dictionary or the new
      // one.
      int stored = _page_meta[META_DICT_PAGES];
      if (count < stored)
         throw Error("internal error: the dictionary shrinks from %d to %d pages", stored, count);
      int stored_size = stored > 0 ? _storedDictionarySize(_page_meta, stored) : 0;
      if (size < stored_size)
         throw Error("internal error: the dictionary shrinks from %d to %d bytes", stored_size, size);
      int unchanged_end = stored_size > DICT_TAIL ? (stored_size - DICT_TAIL) / DICT_CHUNK : 0;
      PtrArray<ZeltoPgBufferCacheBin> changed;
      Array<int> changed_chunks;
      // the words the commit stores, with the blocks of new dictionary pages
      int words[META_WORDS];
      memcpy(words, _page_meta, sizeof(words));
      for (int i = 0; i < count; i++)
      {
         if (i > 0 && i < unchanged_end)
            continue;
         const char *chunk = bytes + DICT_CHUNK * i;
         int length = size - DICT_CHUNK * i < DICT_CHUNK ? size - DICT_CHUNK * i : DICT_CHUNK;
         // a new page stays unseen (and empty on a crash) until the commit names it
         if (i >= stored && _dictBlock(words, i) == 0)
            words[META_DICT_BLOCKS + i] = _newDictPage();
         AutoPtr<ZeltoPgBufferCacheBin> cache(new ZeltoPgBufferCacheBin(_dictBlock(words, i), _relation, false));
         if (i >= stored)
         {
            if (_chunkDiffers(cache.ref(), chunk, length))
               cache->writeBin(chunk, length);
            continue;
         }
         if (!_chunkDiffers(cache.ref(), chunk, length))
            continue;
         if (changed.size() == ZeltoPgPageChange::MAX_PAGES - 1)
            throw Error("internal error: more than %d stored dictionary pages change at once", (int)ZeltoPgPageChange::MAX_PAGES - 1);
         changed.add(cache.release());
         changed_chunks.push(i);
      }
      if (changed.size() == 0 && count == stored)
         return;

      words[META_DICT_PAGES] = count;
      ZeltoPgPageChange change(_relation);
      _writeMetaWords(change, words);
      for (int k = 0; k < changed.size(); k++)
      {
         int i = changed_chunks[k];
         const char *chunk = bytes + DICT_CHUNK * i;
         int length = size - DICT_CHUNK * i < DICT_CHUNK ? size - DICT_CHUNK * i : DICT_CHUNK;
         changed[k]->writeBin(chunk, length, &change);
      }
      change.commit();
      memcpy(_page_meta + META_DICT_BLOCKS, words + META_DICT_BLOCKS, sizeof(int) * DICT_PAGES);
      memcpy(_meta + META_DICT_BLOCKS, words + META_DICT_BLOCKS, sizeof(int) * DICT_PAGES);
      _page_meta[META_DICT_PAGES] = count;
      _meta[META_DICT_PAGES] = count;
   }

   int ZeltoPgIndex::_newDictPage()
   {
      // the last section ends the relation: the page is one of its blob pages
      ZeltoPgSection &last = _jumpToSection(_meta[META_SECTIONS] - 1);
      return last.appendLooseBlobPage();
   }

   bool ZeltoPgIndex::_chunkDiffers(ZeltoPgBufferCacheBin &cache, const char *chunk, int length)
   {
      return !cache.holdsOnly(chunk, length);
   }

} // namespace tavrel
