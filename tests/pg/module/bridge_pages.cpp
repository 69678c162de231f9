// zelto_test_pages(index, script): drives page handles and a change set over the pages of an index relation
// and answers one line per step. Steps, separated by ';' (H a handle 0..5, S a change-set slot):
//    new H B | read H B M | access H M | clear H | form H LEN C | empty H LEN | data H | lockfree H | blocks
//    change | add H | write S OFF TEXT | declare S OFF TEXT | setform S LEN C | setdata S | commit | drop
// A step that fails prints its error and the script goes on; a trapped server error ends the call.

#include <memory>
#include <sstream>

#include "pg_common/zelto_pg_buffer.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;
using zelto_test::runs;
using zelto_test::split;
using zelto_test::textArg;
using zelto_test::textResult;

namespace
{
   struct PageScript
   {
      Relation index;
      ZeltoPgBuffer handles[6];
      int last_buffer[6] = {0, 0, 0, 0, 0, 0};
      std::unique_ptr<ZeltoPgChangeSet> change;

      int blocks()
      {
         ZeltoPgGuard guard;
         BlockNumber n = 0;
         if (!guard.run([&] { n = RelationGetNumberOfBlocksInFork(index, MAIN_FORKNUM); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
         return (int)n;
      }

      std::string step(const std::string &line)
      {
         std::istringstream in(line);
         std::string op;
         in >> op;
         std::ostringstream out;
         out << line << ": ";
         if (op == "new" || op == "read")
         {
            int h = 0, block = 0, access = 0;
            in >> h >> block;
            if (op == "new")
               handles[h].writeNewBuffer(index, (unsigned)block);
            else
            {
               in >> access;
               handles[h].readBuffer(index, (unsigned)block, access);
            }
            out << "mode " << handles[h].getAccess() << ", " << blocks() << " blocks";
            if (last_buffer[h] != 0)
               out << (handles[h].getBuffer() == last_buffer[h] ? ", same buffer" : ", other buffer");
            last_buffer[h] = handles[h].getBuffer();
         }
         else if (op == "access")
         {
            int h = 0, access = 0;
            in >> h >> access;
            handles[h].changeAccess(access);
            out << (handles[h].isReady() ? "mode " + std::to_string(handles[h].getAccess()) : std::string("empty"));
         }
         else if (op == "clear")
         {
            int h = 0;
            in >> h;
            handles[h].clear();
            last_buffer[h] = 0;
            out << (handles[h].isReady() ? "held" : "empty");
         }
         else if (op == "form" || op == "setform")
         {
            int h = 0, length = 0;
            char c = 0;
            in >> h >> length >> c;
            std::string data((size_t)length, c);
            if (op == "form")
               handles[h].formIndexTuple(data.data(), length);
            else
               change->formIndexTuple(h, data.data(), length);
            out << "formed";
         }
         else if (op == "empty")
         {
            int h = 0, length = 0;
            in >> h >> length;
            handles[h].formEmptyIndexTuple(length);
            out << "formed";
         }
         else if (op == "data" || op == "setdata")
         {
            int h = 0, length = 0;
            in >> h;
            const char *data = op == "data" ? handles[h].getIndexData(length) : change->getIndexData(h, length);
            out << length << " bytes: " << runs(data, length);
         }
         else if (op == "lockfree")
         {
            // Taken at once only when no lock is held on the page, this backend's own included.
            int h = 0;
            in >> h;
            Buffer buffer = handles[h].getBuffer();
            ZeltoPgGuard guard;
            bool free_lock = false;
            if (!guard.run([&] {
                   free_lock = ConditionalLockBuffer(buffer);
                   if (free_lock)
                      LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
                }))
               throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
            out << (free_lock ? "free" : "held");
         }
         else if (op == "blocks")
            out << blocks();
         else if (op == "change")
         {
            change.reset(new ZeltoPgChangeSet(index));
            out << "empty set";
         }
         else if (op == "add")
         {
            int h = 0;
            in >> h;
            out << "slot " << change->add(handles[h]);
         }
         else if (op == "write")
         {
            int slot = 0, offset = 0;
            std::string text;
            in >> slot >> offset >> text;
            int length = 0;
            char *data = change->getIndexData(slot, length);
            memcpy(data + offset, text.data(), text.size());
            out << "written";
         }
         else if (op == "declare")
         {
            // the same bytes as write, declared without an image: only those that differ are logged
            int slot = 0, offset = 0;
            std::string text;
            in >> slot >> offset >> text;
            int length = 0;
            int at = change->getDataOffset(slot, length);
            change->writeChanged(slot, at + offset, text.data(), (int)text.size());
            out << "declared";
         }
         else if (op == "commit")
         {
            change->commit();
            out << "committed";
         }
         else if (op == "drop")
         {
            change.reset();
            out << "dropped";
         }
         else
            out << "unknown step";
         return out.str();
      }
   };
} // namespace

ZELTO_PG_FUNCTION(zelto_test_pages)
{
   Oid index_oid = PG_GETARG_OID(0);
   std::string script = textArg(fcinfo, 1);
   ZeltoPgGuard guard;
   Relation index = nullptr;
   if (!guard.run([&] { index = index_open(index_oid, RowExclusiveLock); }))
      throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));

   std::string result;
   {
      PageScript pages;
      pages.index = index;
      for (const std::string &line : split(script, ';'))
      {
         if (!result.empty())
            result += '\n';
         try
         {
            result += pages.step(line);
         }
         catch (Exception &e)
         {
            result += line + ": " + e.message();
         }
      }
   }
   if (!guard.run([&] { index_close(index, RowExclusiveLock); }))
      throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   return textResult(result);
}
