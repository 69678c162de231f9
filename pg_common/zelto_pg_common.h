#ifndef ZELTO_PG_COMMON_ZELTO_PG_COMMON_H
#define ZELTO_PG_COMMON_ZELTO_PG_COMMON_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/red_black.h"
#include "pg_common/zelto_pg_error.h"

namespace tavrel
{
   class Scanner;
   class Output;
   class ZeltoPgExternalBitset;

   // Small server services of the database layer: statements, the shadow tables' dependencies on their
   // index, table existence, search-type names. Statement failures are ZeltoPgError.
   class ZeltoPgCommon
   {
   public:
      // Prefix "zelto postgres".
      ZELTO_PG_DECLARE_ERROR;

      // Runs one statement (the text formatted printf-style) in a connection of its own; answers the
      // number of rows it processed.
      static int executeQuery(const char *format, ...) TAVREL_PRINTF_METHOD(1, 2);
      // The same for a zero-terminated statement text.
      static int executeQuery(Array<char> &query);
      // Runs a statement with parameters $1 .. $nargs of the given types, planned once per backend and
      // kept: the server replans it when a table it names changes. A statement is known by its text,
      // so a renamed or recreated table, named anew, gets a plan of its own. Answers the rows processed.
      static int executePrepared(const char *query, int nargs, const unsigned int *types, const uintptr_t *values);

      // Appends name as a quoted identifier, or text as a quoted literal, to a zero-terminated text.
      static void appendIdentifier(Array<char> &out, const char *name);
      static void appendLiteral(Array<char> &out, const char *text);

      // Records that the relation dependent (a shadow table) is an internal part of dependedOn (its
      // index), both in schema: dropping the index drops it, and it cannot be dropped on its own.
      static void createDependency(const char *schema, const char *dependent, const char *dependedOn);
      // The same for relations given by OID.
      static void createDependency(unsigned int dependent, unsigned int dependedOn);
      // Removes that record of the relation name in schema, so that it can be dropped.
      static void dropDependency(const char *schema, const char *name);
      static void dropDependency(unsigned int relation);
      // The relation that relation is recorded as an internal part of (InvalidOid for none).
      static unsigned int internalOwner(unsigned int relation);
      // The index of the table with the lowest OID (InvalidOid for none); sees the indexes made earlier in
      // the same statement.
      static unsigned int firstIndex(unsigned int table);
      // Drops the relation and what depends on it automatically (its indexes), without a message; its
      // record as an internal part of another relation must be gone first.
      static void dropRelation(unsigned int relation);
      // True when a relation of that name exists in schema (names compared exactly).
      static bool tableExists(const char *schema, const char *table);

      // The core's search type name of a scan strategy ("SUB", "EXACT", ..., "RSUB", ...); empty for
      // strategies without one.
      static void getSearchTypeString(int strategy, Array<char> &out, bool molecule);

      // A copy of s in the server's current memory context; null for null.
      static char *releaseString(const char *s);

      // Pushes the built-in configuration into the current core session, results not examined. Nothing
      // configures sessions or indexes with it: the configuration tables are seeded with the same values.
      static void setDefaultOptions();
      // NOTICEs "bitset = <label>" and the positions of the set bits, for looking at index data by hand.
      static void printBitset(const char *label, ZeltoPgExternalBitset &bitset);
      static void printFPBitset(const char *label, unsigned char *bytes, int bitCount);

      // The caller token that _internal_func_check tests: a new one is drawn and answered.
      static int drawCallerToken();
      // Compares token with the current one, which is used up whatever the answer.
      static bool checkCallerToken(int token);

      // Runs the statements of its lifetime on the shadow tables of an index: as the owner of the index
      // relation, security-restricted (unless the index is temporary: its shadow tables are temporary
      // too), with the search path "pg_catalog, pg_temp", so that statements use schema-qualified names
      // and the caller's path and rights neither matter nor change. Everything is put back at the end of
      // the scope. Statements inside take the snapshot rules of executeQuery and ZeltoPgCursor: a cursor
      // reads with the snapshot of the calling query, so it does not see rows written by earlier
      // statements of the same call.
      class ShadowScope
      {
      public:
         explicit ShadowScope(void *indexRelation);
         // The same as the owner of the relation given by OID (the owner of the index's own statements
         // may not be the owner of every relation they touch).
         ShadowScope(void *indexRelation, unsigned int asOwnerOf);
         ~ShadowScope();

         ShadowScope(const ShadowScope &) = delete;
         ShadowScope &operator=(const ShadowScope &) = delete;

      private:
         void _enter(void *indexRelation, Oid owner);

         Oid _saved_user;
         int _saved_context;
         int _nest_level;
      };

      // Reading and writing the parameter section of an index configuration page.
      class DataProcessing
      {
      public:
         // Given in: empties the map and reads it (and writes what it reads to out when given); given only
         // out: writes the map.
         static void handleRedBlackStringArr(RedBlackStringObjMap<Array<char>> &map, Scanner *in, Output *out);
      };

      // The configured core session of one SQL function call (allocated, selected and configured from
      // the configuration tables of the function's schema; released at the end of the call, also when
      // the call fails).
      //
      // A per-row function asks for the statement's session instead: the backend keeps one configured
      // session, set up by the first call of a statement and selected again by every later call of the
      // same statement and schema, so that reading the configuration tables and configuring the core is
      // paid once per statement, not once per row. Such a session must hold nothing that a call leaves
      // for a later one, apart from what the session's generation vouches for.
      class ZeltoSessionHandler
      {
      public:
         enum Lifetime
         {
            PER_CALL,
            PER_STATEMENT
         };

         // user: who keeps state in a statement session; the generation changes when another user had
         // the session in between.
         explicit ZeltoSessionHandler(unsigned int functionOid, Lifetime lifetime = PER_CALL, const void *user = nullptr);
         virtual ~ZeltoSessionHandler();

         // Changes whenever a statement session is configured anew: state kept in it (a query set up)
         // is valid only while the generation is the one it was made in.
         uint64_t getGeneration() const
         {
            return _generation;
         }

         ZeltoSessionHandler(const ZeltoSessionHandler &) = delete;
         ZeltoSessionHandler &operator=(const ZeltoSessionHandler &) = delete;

         // Selects the session again, with context 0.
         void refresh();
         void setFunctionName(const char *name);
         const char *getFunctionName() const
         {
            return _function_name.size() > 0 ? _function_name.data() : "";
         }
         uint64_t getSessionId() const
         {
            return _session_id;
         }

      protected:
         uint64_t _session_id;
         Array<char> _function_name;

      private:
         void _configure(const char *schema);

         bool _owned;
         uint64_t _generation;
      };
   };

   // One catalog name, allocated by the server and freed by the wrapper. A name answered stays valid until
   // the next call on the same wrapper or its end; null when the server knows no such object.
   class ZeltoPgWrapper
   {
   public:
      ZeltoPgWrapper();
      ~ZeltoPgWrapper();

      ZeltoPgWrapper(const ZeltoPgWrapper &) = delete;
      ZeltoPgWrapper &operator=(const ZeltoPgWrapper &) = delete;

      const char *getRelName(unsigned int oid);
      const char *getFuncName(unsigned int oid);
      const char *getRelNameSpace(unsigned int oid);
      const char *getFuncNameSpace(unsigned int oid);

      // Never throws: a server error here is kept as the call's failure.
      void clear();

   private:
      template <typename Lookup> const char *_hold(unsigned int oid, Lookup lookup);

      char *_name;
   };
} // namespace tavrel

#endif
