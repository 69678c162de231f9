/*
 * Runs SQL and edits or reads catalog entries for the module, switches to an index owner's
 * identity for its shadow tables, and hands each call a configured core session. Server calls that
 * may raise an error run inside a ZeltoPgGuard; when run() answers false, the code throws
 * guard.failure() with the SQL state, or keeps the failure where it must not throw. Statement text
 * goes from the quoting helpers through executeQuery to SPI, while executePrepared keeps its plans
 * between calls. The caller token, the kept plans and the statement session are state of the
 * backend process and outlive single calls. Identity and settings are put back in the reverse
 * order of their change.
 */
#include "pg_common/zelto_pg_common.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/cancellation_handler.h"
#include "foundation/bitarray.h"
#include "foundation/output.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_common/zelto_pg_ext_bitset.h"

// These server headers declare C functions; without C linkage the module's references to them
// would carry C++ names and not resolve.
extern "C"
{
#include "access/table.h"
#include "catalog/indexing.h"
#include "catalog/pg_depend.h"
#include "catalog/pg_index.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"
}

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgCommon, "zelto postgres")

   namespace
   {
      // The caller token; drawn on first use, then anew by every draw and every check.
      int32 rnd_check = 0;
      // Stays false until the first draw, so that the initial 0 in rnd_check is not accepted as a
      // token.
      bool rnd_drawn = false;

      int _drawToken()
      {
         uint32 value = 0;
         // A failed draw throws before the two variables change, so the previous token stays as it
         // was.
         if (!pg_strong_random(&value, sizeof(value)))
            throw ZeltoPgError("internal error: can not draw a caller token");
         // Clearing the top bit keeps the token in 0 .. 2147483647, so it is never negative as an
         // int: 0xFFFFFFFF becomes 0x7FFFFFFF.
         rnd_check = (int32)(value & 0x7FFFFFFF);
         rnd_drawn = true;
         return rnd_check;
      }

      // Long searches of the core poll their session's handler: a cancel or termination request of the
      // server (statement timeout, pg_cancel_backend) then stops them, and the server raises its own
      // error at its next check. While the server holds its interrupts back it would not raise that
      // error, so the search goes on. Only flags are read, which worker threads may do too.
      class _ServerInterrupts : public CancellationHandler
      {
      public:
         bool isCancelled() override
         {
            return (QueryCancelPending || ProcDiePending) && INTERRUPTS_CAN_BE_PROCESSED();
         }
         const char *cancelledRequestMessage() override
         {
            return "canceled by the server";
         }
      };
      _ServerInterrupts server_interrupts;

      // The relation name in schema, as the server resolves a qualified name (its error when missing).
      Oid _relationOid(const char *schema, const char *name)
      {
         // Takes no lock on the relation. A missing name raises a server error instead of
         // answering InvalidOid, so this has to be called inside a guard, as both callers do. The
         // names are copied because the range variable keeps non-const pointers to them.
         return RangeVarGetRelid(makeRangeVar(pstrdup(schema), pstrdup(name), -1), NoLock, false);
      }
   } // namespace

   // Formats the statement into a pooled array and passes it to the overload below. Arguments go
   // in as plain text, so names and values need appendIdentifier or appendLiteral first.
   int ZeltoPgCommon::executeQuery(const char *format, ...)
   {
      TAVREL_POOL_LOCAL(Array<char>, query);
      {
         // The inner block ends the output before the array is read; the zero written last is the
         // terminator that the other overload insists on.
         ArrayOutput output(query);
         va_list args;
         va_start(args, format);
         output.vprintf(format, args);
         va_end(args);
         output.writeChar(0);
      }
      return executeQuery(query);
   }

   // Runs one statement with a row limit of 1: a SELECT stops after its first row, so its answer
   // is 0 or 1, which is enough for an existence test. A plain INSERT, UPDATE or DELETE without
   // RETURNING is not cut short by the limit and answers its full row count.
   int ZeltoPgCommon::executeQuery(Array<char> &query)
   {
      if (query.size() == 0 || query[query.size() - 1] != 0)
         throw ZeltoPgError("internal error: can not execute query: %s", "the statement is not zero-terminated");
      const char *text = query.data();
      ZeltoPgGuard guard;
      int code = 0;
      uint64 processed = 0;
      if (!guard.run([&] {
             SPI_connect();
             code = SPI_exec(text, 1);
             // Has to be copied before SPI_finish, which puts back the values of the surrounding
             // SPI level.
             processed = SPI_processed;
             SPI_finish();
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not execute query: %s", guard.message()));
      // SPI reports some failures by a negative code instead of raising an error, so a successful
      // guard run alone does not mean that the statement ran.
      if (code < 0)
         throw ZeltoPgError("error (%d) while executing query: %s res", code, text);
      // The server counts in 64 bits; a count of 3000000000 answers 2147483647 here instead of
      // turning negative in the cast.
      return processed > (uint64)INT_MAX ? INT_MAX : (int)processed;
   }

   namespace
   {
      // Kept plans, the most recently used last; a few tables per backend at a time.
      struct KeptPlan
      {
         // The key of the entry: plans are found by comparing the whole statement text.
         Array<char> text;
         // Null until a guarded run has prepared and kept the plan. Deleting the entry does not
         // free it; that takes SPI_freeplan.
         SPIPlanPtr plan;
      };
      const int KEPT_PLANS = 8;
      PtrArray<KeptPlan> *kept_plans = nullptr;
   } // namespace

   // Looks the statement up by its text, moves its entry to the end of the list, prepares it on
   // first use and executes it without a row limit. The parameter types count only at preparation:
   // a later call with the same text runs the plan made for the first call's types, so one text
   // must always come with the same types. No parameter can be null, since no null flags are
   // passed.
   int ZeltoPgCommon::executePrepared(const char *query, int nargs, const unsigned int *types, const uintptr_t *values)
   {
      if (kept_plans == nullptr)
         kept_plans = new PtrArray<KeptPlan>();
      KeptPlan *kept = nullptr;
      for (int i = 0; i < kept_plans->size() && kept == nullptr; i++)
         if (strcmp(kept_plans->at(i)->text.data(), query) == 0)
         {
            // The entry is taken out of the list's ownership first, so that remove() drops only
            // the slot. The loop then ends because kept is set, so the shifted positions do no
            // harm.
            kept = kept_plans->release(i);
            kept_plans->remove(i);
         }
      if (kept == nullptr)
      {
         kept = new KeptPlan();
         kept->text.readString(query, true);
         kept->plan = nullptr;
      }
      // held again before anything can fail, so that an evicted plan is freed and a kept one not lost
      kept_plans->add(kept);
      // With a ninth entry the one at position 0, the least recently used, goes. It cannot be the
      // current one, which was just added at the end. Its plan pointer is saved before remove()
      // deletes the entry, and the plan is freed inside the guard below because SPI_freeplan is a
      // server call. A null pointer means that the entry was never prepared.
      SPIPlanPtr evicted = nullptr;
      if (kept_plans->size() > KEPT_PLANS)
      {
         evicted = kept_plans->at(0)->plan;
         kept_plans->remove(0);
      }
      static_assert(sizeof(uintptr_t) == sizeof(Datum), "a parameter value is a datum");
      ZeltoPgGuard guard;
      int code = 0;
      uint64 processed = 0;
      if (!guard.run([&] {
             if (evicted != nullptr)
                SPI_freeplan(evicted);
             evicted = nullptr;
             SPI_connect();
             if (kept->plan == nullptr)
             {
                SPIPlanPtr plan = SPI_prepare(query, nargs, (Oid *)types);
                if (plan == nullptr)
                   elog(ERROR, "can not prepare: %s", SPI_result_code_string(SPI_result));
                // A plan from SPI_prepare is gone after SPI_finish unless it is kept. The entry
                // receives the plan only after both steps succeeded; if either fails, it stays
                // null and the next call with this text prepares again.
                if (SPI_keepplan(plan) != 0)
                   elog(ERROR, "can not keep the plan");
                kept->plan = plan;
             }
             // The arguments after the values mean: no nulls, not read-only, no row limit. Not
             // read-only lets the statement change data and see earlier changes of the same
             // transaction.
             code = SPI_execute_plan(kept->plan, (Datum *)values, nullptr, false, 0);
             processed = SPI_processed;
             SPI_finish();
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not execute query: %s", guard.message()));
      if (code < 0)
         throw ZeltoPgError("error (%d) while executing query: %s res", code, query);
      return processed > (uint64)INT_MAX ? INT_MAX : (int)processed;
   }

   // Removes a terminator left by an earlier append and writes a new one, so calls can be chained
   // on one array and the result suits executeQuery. Inner double quotes are doubled: a"b becomes
   // "a""b".
   void ZeltoPgCommon::appendIdentifier(Array<char> &out, const char *name)
   {
      // Always quoted: exact case, and no word of the server's grammar can be mistaken for it.
      if (out.size() > 0 && out[out.size() - 1] == 0)
         out.pop();
      out.push('"');
      for (const char *p = name; *p != 0; p++)
      {
         if (*p == '"')
            out.push('"');
         out.push(*p);
      }
      out.push('"');
      out.push(0);
   }

   // Chains on one array like appendIdentifier. Quotes and backslashes are doubled: it's becomes
   // 'it''s', and a\b becomes E'a\\b'. The E prefix is needed for the second form, because in a
   // standard string the doubled backslash would stay two characters.
   void ZeltoPgCommon::appendLiteral(Array<char> &out, const char *text)
   {
      // As the server quotes literals: an escape string when a backslash occurs, whatever
      // standard_conforming_strings says.
      if (out.size() > 0 && out[out.size() - 1] == 0)
         out.pop();
      if (strchr(text, '\\') != nullptr)
         out.push('E');
      out.push('\'');
      for (const char *p = text; *p != 0; p++)
      {
         if (*p == '\'' || *p == '\\')
            out.push(*p);
         out.push(*p);
      }
      out.push('\'');
      out.push(0);
   }

   // Resolves both names in one guard, so a missing relation fails before anything is recorded,
   // then leaves the work to the overload taking OIDs.
   void ZeltoPgCommon::createDependency(const char *schema, const char *dependent, const char *dependedOn)
   {
      Oid depender = InvalidOid;
      Oid referenced = InvalidOid;
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             depender = _relationOid(schema, dependent);
             referenced = _relationOid(schema, dependedOn);
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not execute query: %s", guard.message()));
      createDependency(depender, referenced);
   }

   // Records dependent as an internal part of dependedOn: the server then drops it along with the
   // other relation and refuses to drop it alone. Any token handed out before is replaced as well.
   void ZeltoPgCommon::createDependency(unsigned int dependent, unsigned int dependedOn)
   {
      _drawToken();
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             ObjectAddress depender;
             ObjectAddress referenced;
             ObjectAddressSet(depender, RelationRelationId, (Oid)dependent);
             ObjectAddressSet(referenced, RelationRelationId, (Oid)dependedOn);
             recordDependencyOn(&depender, &referenced, DEPENDENCY_INTERNAL);
             // Makes the new record visible to later catalog reads of the same transaction, such
             // as internalOwner().
             CommandCounterIncrement();
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not execute query: %s", guard.message()));
   }

   void ZeltoPgCommon::dropDependency(const char *schema, const char *name)
   {
      Oid relation = InvalidOid;
      ZeltoPgGuard guard;
      if (!guard.run([&] { relation = _relationOid(schema, name); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not execute query: %s", guard.message()));
      dropDependency(relation);
   }

   // Undoes createDependency for one relation, after which dropRelation can remove it on its own.
   // Replaces the caller token, as createDependency does.
   void ZeltoPgCommon::dropDependency(unsigned int relation)
   {
      _drawToken();
      ZeltoPgGuard guard;
      // Only the record tying the relation to its index goes; its other dependencies (its schema, its
      // row type) stay until the relation itself is dropped.
      if (!guard.run([&] {
             deleteDependencyRecordsForClass(RelationRelationId, (Oid)relation, RelationRelationId, DEPENDENCY_INTERNAL);
             CommandCounterIncrement();
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not execute query: %s", guard.message()));
   }

   // Answers the relation that this one is an internal part of, or InvalidOid when there is none.
   // Should several records match, the last one scanned wins.
   unsigned int ZeltoPgCommon::internalOwner(unsigned int relation)
   {
      ZeltoPgGuard guard;
      Oid owner = InvalidOid;
      if (!guard.run([&] {
             Relation depends = table_open(DependRelationId, AccessShareLock);
             ScanKeyData key[2];
             ScanKeyInit(&key[0], Anum_pg_depend_classid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum(RelationRelationId));
             ScanKeyInit(&key[1], Anum_pg_depend_objid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum((Oid)relation));
             SysScanDesc scan = systable_beginscan(depends, DependDependerIndexId, true, NULL, 2, key);
             HeapTuple tuple;
             while (HeapTupleIsValid(tuple = systable_getnext(scan)))
             {
                Form_pg_depend record = (Form_pg_depend)GETSTRUCT(tuple);
                // The index used covers only the dependent side of a record, so the referenced
                // class and the dependency type are tested on each row found.
                if (record->refclassid == RelationRelationId && record->deptype == DEPENDENCY_INTERNAL)
                   owner = record->refobjid;
             }
             systable_endscan(scan);
             table_close(depends, AccessShareLock);
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not read the dependencies of %u: %s", relation, guard.message()));
      return owner;
   }

   // Answers the smallest index OID of the table, or InvalidOid without indexes. The scan promises
   // no order among the indexes of one table, hence the minimum: 16420, 16407, 16433 gives 16407.
   // Index validity is not looked at.
   unsigned int ZeltoPgCommon::firstIndex(unsigned int table)
   {
      ZeltoPgGuard guard;
      Oid first = InvalidOid;
      if (!guard.run([&] {
             Relation indexes = table_open(IndexRelationId, AccessShareLock);
             ScanKeyData key;
             ScanKeyInit(&key, Anum_pg_index_indrelid, BTEqualStrategyNumber, F_OIDEQ, ObjectIdGetDatum((Oid)table));
             SysScanDesc scan = systable_beginscan(indexes, IndexIndrelidIndexId, true, NULL, 1, &key);
             HeapTuple tuple;
             while (HeapTupleIsValid(tuple = systable_getnext(scan)))
             {
                Oid index = ((Form_pg_index)GETSTRUCT(tuple))->indexrelid;
                if (!OidIsValid(first) || index < first)
                   first = index;
             }
             systable_endscan(scan);
             table_close(indexes, AccessShareLock);
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not read the indexes of %u: %s", table, guard.message()));
      return first;
   }

   // Fails when other objects still depend on the relation, because nothing is cascaded. A
   // relation that is still an internal part of another one is refused too, so dropDependency goes
   // first.
   void ZeltoPgCommon::dropRelation(unsigned int relation)
   {
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             ObjectAddress object;
             ObjectAddressSet(object, RelationRelationId, (Oid)relation);
             performDeletion(&object, DROP_RESTRICT, PERFORM_DELETION_INTERNAL | PERFORM_DELETION_QUIETLY);
             CommandCounterIncrement();
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not drop relation %u: %s", relation, guard.message()));
   }

   // A missing schema answers false rather than raising an error, since its lookup is told to
   // tolerate that. The name lookup does not ask for the kind of relation, so an index or view of
   // that name answers true as well.
   bool ZeltoPgCommon::tableExists(const char *schema, const char *table)
   {
      ZeltoPgGuard guard;
      Oid relation = InvalidOid;
      if (!guard.run([&] {
             Oid namespace_oid = get_namespace_oid(schema, true);
             if (OidIsValid(namespace_oid))
                relation = get_relname_relid(table, namespace_oid);
          }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not execute query: %s", guard.message()));
      return OidIsValid(relation);
   }

   // Strategies 1 to 3 have a name for molecules and one for reactions, 4 and 7 for molecules
   // only: 3 without molecule gives RSMARTS, 7 without it gives nothing. With no name, out is left
   // with size 0 and not even a terminator, so callers check the size before using it as a string.
   void ZeltoPgCommon::getSearchTypeString(int strategy, Array<char> &out, bool molecule)
   {
      out.clear();
      const char *name = nullptr;
      switch (strategy)
      {
      case 1:
         name = molecule ? "SUB" : "RSUB";
         break;
      case 2:
         name = molecule ? "EXACT" : "REXACT";
         break;
      case 3:
         name = molecule ? "SMARTS" : "RSMARTS";
         break;
      case 4:
         name = molecule ? "GROSS" : nullptr;
         break;
      case 7:
         name = molecule ? "SIM" : nullptr;
         break;
      default:
         break;
      }
      if (name != nullptr)
         out.readString(name, true);
   }

   // Copies s into the current memory context, so the copy lives as long as that context or until
   // it is freed with pfree. The original remains the caller's; null answers null.
   char *ZeltoPgCommon::releaseString(const char *s)
   {
      if (s == nullptr)
         return nullptr;
      size_t length = strlen(s) + 1;
      ZeltoPgGuard guard;
      char *copy = nullptr;
      if (!guard.run([&] { copy = (char *)MemoryContextAlloc(CurrentMemoryContext, length); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not copy a string: %s", guard.message()));
      memcpy(copy, s, length);
      return copy;
   }

   void ZeltoPgCommon::setDefaultOptions()
   {
      zeltoSetConfigInt("treat-x-as-pseudoatom", 0);
      zeltoSetConfigInt("ignore-closing-bond-direction-mismatch", 0);
      zeltoSetConfigInt("FP_ORD_SIZE", 25);
      zeltoSetConfigInt("FP_ANY_SIZE", 15);
      zeltoSetConfigInt("FP_TAU_SIZE", 10);
      zeltoSetConfigInt("FP_SIM_SIZE", 8);
      zeltoSetConfigInt("SUB_SCREENING_MAX_BITS", 8);
      zeltoSetConfigInt("SIM_SCREENING_PASS_MARK", 128);
      zeltoAddTautomerRule(1, "N,O,P,S,As,Se,Sb,Te", "N,O,P,S,As,Se,Sb,Te");
      zeltoAddTautomerRule(2, "0C", "N,O,P,S");
      zeltoAddTautomerRule(3, "1C", "N,O");
   }

   namespace
   {
      // Sends two notices, the label and then the set positions, for example "3 17 " for bits 3
      // and 17. The bits argument walks its own kind of set and calls the function it is given for
      // each position, so both printing methods share the formatting.
      template <typename Bits> void _printBits(const char *label, Bits bits)
      {
         zeltoPgReport(NOTICE, "bitset = %s", label != nullptr ? label : "");
         TAVREL_POOL_LOCAL(Array<char>, list);
         {
            ArrayOutput output(list);
            bits([&](int i) { output.printf("%d ", i); });
            output.writeChar(0);
         }
         zeltoPgReport(NOTICE, "%s", list.data());
      }
   } // namespace

   void ZeltoPgCommon::printBitset(const char *label, ZeltoPgExternalBitset &bitset)
   {
      _printBits(label, [&](auto emit) {
         ZeltoPgExternalBitset::Iterator it(bitset);
         for (int i = it.begin(); i != -1; i = it.next())
            emit(i);
      });
   }

   void ZeltoPgCommon::printFPBitset(const char *label, unsigned char *bytes, int bitCount)
   {
      // bytes must hold at least bitCount bits, since each of them is read.
      _printBits(label, [&](auto emit) {
         for (int i = 0; i < bitCount; i++)
            if (bitGetBit(bytes, i))
               emit(i);
      });
   }

   int ZeltoPgCommon::drawCallerToken()
   {
      return _drawToken();
   }

   // A token is good for one check. The comparison comes before the draw, which overwrites the
   // expected value; the draw follows a wrong token too, so a failed check also uses up the token
   // that was outstanding.
   bool ZeltoPgCommon::checkCallerToken(int token)
   {
      bool good = rnd_drawn && token == rnd_check;
      _drawToken();
      return good;
   }

   // Takes the owner from the open index relation itself, so no catalog lookup is needed.
   ZeltoPgCommon::ShadowScope::ShadowScope(void *indexRelation) : _saved_user(InvalidOid), _saved_context(0), _nest_level(0)
   {
      _enter(indexRelation, ((Relation)indexRelation)->rd_rel->relowner);
   }

   ZeltoPgCommon::ShadowScope::ShadowScope(void *indexRelation, unsigned int asOwnerOf)
       : _saved_user(InvalidOid), _saved_context(0), _nest_level(0)
   {
      Oid owner = InvalidOid;
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             HeapTuple tuple = SearchSysCache1(RELOID, ObjectIdGetDatum((Oid)asOwnerOf));
             if (!HeapTupleIsValid(tuple))
                elog(ERROR, "cache lookup failed for relation %u", asOwnerOf);
             // The owner is copied out before the cache entry is released; the tuple must not be
             // read after that.
             owner = ((Form_pg_class)GETSTRUCT(tuple))->relowner;
             ReleaseSysCache(tuple);
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error: can not run as the owner of relation %u: %s", asOwnerOf, guard.message()));
      _enter(indexRelation, owner);
   }

   // Works in steps: save the user and context, switch the user, open a settings level, set
   // search_path. The two flags record how far it came, so that a failure undoes exactly the steps
   // taken.
   void ZeltoPgCommon::ShadowScope::_enter(void *indexRelation, Oid owner)
   {
      Relation relation = (Relation)indexRelation;
      // A temporary relation belongs to this session alone; a security-restricted operation could not
      // create its (temporary) shadow tables.
      int restriction = SECURITY_LOCAL_USERID_CHANGE;
      if (relation->rd_rel->relpersistence != RELPERSISTENCE_TEMP)
         restriction |= SECURITY_RESTRICTED_OPERATION;

      ZeltoPgGuard guard;
      bool switched = false;
      bool nested = false;
      if (!guard.run([&] {
             GetUserIdAndSecContext(&_saved_user, &_saved_context);
             // the server's own restriction of an index build too: these statements are the module's own
             int context = relation->rd_rel->relpersistence == RELPERSISTENCE_TEMP ? (_saved_context & ~SECURITY_RESTRICTED_OPERATION)
                                                                                 : _saved_context;
             SetUserIdAndSecContext(owner, context | restriction);
             switched = true;
             _nest_level = NewGUCNestLevel();
             nested = true;
             // The setting belongs to the level just opened, so closing that level restores the
             // old path. Unqualified names then resolve in pg_catalog first; naming pg_temp
             // explicitly puts it last, where the server would otherwise search it first for
             // relations.
             set_config_option("search_path", "pg_catalog, pg_temp", PGC_USERSET, PGC_S_SESSION, GUC_ACTION_SAVE, true, 0, false);
          }))
      {
         // The destructor does not run for an object whose constructor throws, so the undoing
         // happens here, settings before user, in the reverse order of the steps above.
         ZeltoPgGuard undo;
         if (nested)
            undo.run([&] { AtEOXact_GUC(false, _nest_level); });
         if (switched)
            SetUserIdAndSecContext(_saved_user, _saved_context);
         throw guard.failure(Error(guard.sqlState(), "internal error: can not run as the owner of the index: %s", guard.message()));
      }
   }

   // Rolls back the settings made at this level or deeper, then restores the user even if that
   // failed. A destructor must not throw, so a failure is kept instead. Nested scopes have to end
   // innermost first, as local objects do.
   ZeltoPgCommon::ShadowScope::~ShadowScope()
   {
      ZeltoPgGuard guard;
      int level = _nest_level;
      if (!guard.run([&] { AtEOXact_GUC(false, level); }))
         zeltoPgKeepFailure(Error(guard.sqlState(), "internal error: can not run as the owner of the index: %s", guard.message()));
      SetUserIdAndSecContext(_saved_user, _saved_context);
   }

   namespace
   {
      // The backend's statement session: its core session id, the schema it was configured from and the
      // statement it serves. A statement is told apart by its transaction, its command counter (which
      // every change of the configuration tables within a transaction moves on) and its start time.
      struct StatementSession
      {
         bool valid = false;
         uint64_t session_id = 0;
         Oid schema = InvalidOid;
         LocalTransactionId transaction = InvalidLocalTransactionId;
         CommandId command = InvalidCommandId;
         TimestampTz started = 0;
         // Goes up with each new statement session and whenever the user pointer changes. A
         // handler copies it, so a copy that differs from this value tells that the session has
         // changed hands since.
         uint64_t generation = 0;
         // Compared as an address only and not read through, so it may outlive the object it came
         // from.
         const void *last_user = nullptr;
      };
      StatementSession statement_session;
   } // namespace

   // Either joins the statement's session or configures a new one. It joins only with
   // PER_STATEMENT and when schema, transaction, command and start time all match; the checks for
   // invalid values keep two unknown ones from counting as a match. With calls by users A, A and B
   // in one statement, the first configures and the other two join, and only B's raises the
   // generation.
   ZeltoPgCommon::ZeltoSessionHandler::ZeltoSessionHandler(unsigned int functionOid, Lifetime lifetime, const void *user)
       : _session_id(0), _owned(true), _generation(0)
   {
      // The configuration of the schema that holds the called function.
      ZeltoPgGuard guard;
      Oid namespace_oid = InvalidOid;
      LocalTransactionId transaction = InvalidLocalTransactionId;
      CommandId command = InvalidCommandId;
      TimestampTz started = 0;
      Oid oid = (Oid)functionOid;
      if (!guard.run([&] {
             namespace_oid = get_func_namespace(oid);
             if (lifetime == PER_STATEMENT)
             {
                transaction = MyProc != nullptr ? MyProc->lxid : InvalidLocalTransactionId;
                // Passing false reads the command number without marking it as used, so looking
                // does not itself cause the next increment to move it on.
                command = GetCurrentCommandId(false);
                started = GetCurrentStatementStartTimestamp();
             }
          }))
         throw guard.failure(Error(guard.sqlState(), "internal error while trying get namespace name: %s", guard.message()));

      StatementSession &cached = statement_session;
      if (lifetime == PER_STATEMENT && cached.valid && cached.schema == namespace_oid && OidIsValid(namespace_oid) &&
          cached.transaction == transaction && transaction != InvalidLocalTransactionId && cached.command == command &&
          cached.started == started)
      {
         _session_id = cached.session_id;
         _owned = false;
         if (cached.last_user != user)
            cached.generation++;
         cached.last_user = user;
         _generation = cached.generation;
         // Another session may have been made current since the last call, so the shared one is
         // selected again.
         refresh();
         return;
      }

      char *schema = nullptr;
      if (OidIsValid(namespace_oid) && !guard.run([&] { schema = get_namespace_name(namespace_oid); }))
         throw guard.failure(Error(guard.sqlState(), "internal error while trying get namespace name: %s", guard.message()));
      if (schema == nullptr)
         throw Error("internal error while trying get namespace name: %s", "no schema for the function");
      try
      {
         _configure(schema);
      }
      catch (...)
      {
         // The outcome of this run is ignored on purpose: the error from _configure is the one to
         // pass on.
         guard.run([&] { pfree(schema); });
         throw;
      }
      if (!guard.run([&] { pfree(schema); }))
         throw guard.failure(Error(guard.sqlState(), "internal error while trying get namespace name: %s", guard.message()));

      if (lifetime == PER_STATEMENT)
      {
         // The statement's session replaces the one of an earlier statement.
         if (cached.valid)
            zeltoReleaseSessionID(cached.session_id);
         // Reached only after the new session is fully configured, so a failing configuration
         // leaves the earlier entry as it was. From here the entry owns the session id, and
         // clearing _owned keeps this handler's destructor from releasing it.
         cached.valid = true;
         cached.session_id = _session_id;
         cached.schema = namespace_oid;
         cached.transaction = transaction;
         cached.command = command;
         cached.started = started;
         cached.generation++;
         cached.last_user = user;
         _owned = false;
         _generation = cached.generation;
      }
   }

   // The configuration is read before a session id is allocated, so a failure to read it costs
   // none. The new session is then made current before the handler and settings are applied, and
   // the tautomer rules are announced as ready after the configuration is in place.
   void ZeltoPgCommon::ZeltoSessionHandler::_configure(const char *schema)
   {
      ZeltoPgConfig config;
      config.readDefaultConfig(schema);

      _session_id = zeltoAllocateSessionID();
      try
      {
         refresh();
         setCancellationHandler(&server_interrupts);
         config.setUpZeltoConfiguration();
         zeltoTautomerRulesReady(0, 0, 0);
      }
      catch (...)
      {
         // Failing calls must not use up session ids.
         zeltoReleaseSessionID(_session_id);
         throw;
      }
   }

   // A session joined or handed to the statement's entry is left alone; it is released when a
   // later statement's session replaces it.
   ZeltoPgCommon::ZeltoSessionHandler::~ZeltoSessionHandler()
   {
      if (_owned)
         zeltoReleaseSessionID(_session_id);
   }

   void ZeltoPgCommon::ZeltoSessionHandler::refresh()
   {
      zeltoSetSessionID(_session_id);
      zeltoSetContext(0);
   }

   void ZeltoPgCommon::ZeltoSessionHandler::setFunctionName(const char *name)
   {
      _function_name.readString(name != nullptr ? name : "", true);
   }

   ZeltoPgWrapper::ZeltoPgWrapper() : _name(nullptr)
   {
   }

   ZeltoPgWrapper::~ZeltoPgWrapper()
   {
      clear();
   }

   void ZeltoPgWrapper::clear()
   {
      if (_name == nullptr)
         return;
      // The member is cleared before the free, so a failing pfree cannot lead to a second attempt
      // on the same pointer.
      char *name = _name;
      _name = nullptr;
      ZeltoPgGuard guard;
      if (!guard.run([&] { pfree(name); }))
         zeltoPgKeepFailure(ZeltoPgError(guard.sqlState(), "internal error: can not free a catalog name: %s", guard.message()));
   }

   // Holds one name at a time: the pointer answered is valid until the next lookup, clear() or
   // destruction, so a caller needing two names copies the first or uses two wrappers. An object
   // that does not exist answers null. The name lives in server memory, so the wrapper must end
   // before the memory context holding it is reset.
   template <typename Lookup> const char *ZeltoPgWrapper::_hold(unsigned int oid, Lookup lookup)
   {
      clear();
      ZeltoPgGuard guard;
      char *name = nullptr;
      if (!guard.run([&] { name = lookup((Oid)oid); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "internal error: can not get the name of object %u: %s", oid, guard.message()));
      _name = name;
      return _name;
   }

   const char *ZeltoPgWrapper::getRelName(unsigned int oid)
   {
      return _hold(oid, [](Oid id) { return get_rel_name(id); });
   }

   const char *ZeltoPgWrapper::getFuncName(unsigned int oid)
   {
      return _hold(oid, [](Oid id) { return get_func_name(id); });
   }

   const char *ZeltoPgWrapper::getRelNameSpace(unsigned int oid)
   {
      return _hold(oid, [](Oid id) {
         Oid namespace_oid = get_rel_namespace(id);
         // An object that is gone has no namespace; the result is then null, without a second
         // lookup.
         return OidIsValid(namespace_oid) ? get_namespace_name(namespace_oid) : (char *)nullptr;
      });
   }

   const char *ZeltoPgWrapper::getFuncNameSpace(unsigned int oid)
   {
      return _hold(oid, [](Oid id) {
         Oid namespace_oid = get_func_namespace(id);
         return OidIsValid(namespace_oid) ? get_namespace_name(namespace_oid) : (char *)nullptr;
      });
   }
} // namespace tavrel

// The caller token test: true when token is the current caller token, which it uses up. Nothing in the
// module depends on it (the dependencies are recorded in C); EXECUTE is revoked from PUBLIC.
ZELTO_PG_FUNCTION(_internal_func_check)
{
   int32 token = PG_GETARG_INT32(0);
   PG_RETURN_BOOL(tavrel::ZeltoPgCommon::checkCallerToken(token));
}
