#ifndef ZELTO_SEARCH_CORE_TEKRO_EXACT_H
#define ZELTO_SEARCH_CORE_TEKRO_EXACT_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "reaction/reaction.h"

namespace tavrel
{
   class ZeltoContext;

   // Exact search of reactions: condition words, the prepared query with its
   // reaction hash, and the match against a reaction text or a stored compact
   // record. Queries and text targets are prepared the way index records
   // are (map check, marks as a record keeps them, aromatization), so that
   // both roads compare the same things. The hash is what the index stores
   // per reaction, so it must never change.
   class TekroExact
   {
   public:
      DECL_ERROR;

      struct Token
      {
         const char *name;
         int value;
      };

      // The words a condition text may set or clear ('-' prefix); "ALL"
      // gives every one of them together with the molecule bits.
      static const Token token_list[5];
      enum
      {
         CONDITIONS_ALL = 783
      };

      explicit TekroExact(ZeltoContext &context);

      TekroExact(const TekroExact &) = delete;
      TekroExact &operator=(const TekroExact &) = delete;

      // Null, empty or blank: "ALL". A bad text leaves the conditions as
      // they were.
      void setParameters(const char *conditions);
      int getFlags() const;

      // setParameters must come first: the preparation depends on MATCH_STE.
      void loadQuery(Scanner &scanner);
      void loadQuery(const char *text);
      void loadQuery(const Array<char> &buf);

      int getQueryHash() const;

      void loadTarget(Scanner &scanner);
      void loadTarget(const char *text);
      void loadTarget(const Array<char> &buf);
      bool matchLoadedTarget();

      // A stored record, aromatic and map-checked already; never timed.
      bool matchBinary(Scanner &crf);
      bool matchBinary(const Array<char> &crf);

      // The sum (wrapping) of the hydrogen-free skeleton hashes of every
      // molecule of every role: blind to elements, orders, maps, stereo and
      // molecule order.
      static int calculateHash(Reaction &reaction);

      // What a record's preparation does to a reaction before it is stored,
      // short of aromatization: the map check that may rewrite bond marks,
      // then the marks a compact record keeps.
      static void prepareMarksAsStored(Reaction &reaction);

   private:
      void _load(Scanner &scanner, Reaction &reaction);
      void _initQuery(Reaction &query);
      void _initTarget(bool from_database);

      ZeltoContext &_context;
      Reaction _query;
      Reaction _target;
      int _query_hash;
      int _flags;
   };
} // namespace tavrel

#endif
