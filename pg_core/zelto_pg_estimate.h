#ifndef ZELTO_PG_CORE_ZELTO_PG_ESTIMATE_H
#define ZELTO_PG_CORE_ZELTO_PG_ESTIMATE_H

#include "pg_common/pg_server.h"
#include "pg_common/zelto_pg_error.h"

namespace tavrel
{
   // The strategies of the molecule operator classes; the reaction classes number theirs as the first
   // three (substructure, exact, SMARTS).
   enum ZeltoPgSearchStrategy
   {
      ZELTO_SEARCH_SUB = 1,
      ZELTO_SEARCH_EXACT = 2,
      ZELTO_SEARCH_SMARTS = 3,
      ZELTO_SEARCH_GROSS = 4,
      ZELTO_SEARCH_MASS_BELOW = 5,
      ZELTO_SEARCH_MASS_ABOVE = 6,
      ZELTO_SEARCH_SIM = 7
   };

   // What a zelto index tells the planner of one search condition, read from a sample of its own data:
   // the share of its structures that the scan's walk hands to the full match (the screen's survivors,
   // or the rows of a shadow-table cursor), the share that match, and how the walk finds them.
   struct ZeltoPgEstimate
   {
      enum Walk
      {
         WALK_SCREEN, // sections screened by the query's bit pages, candidates matched one by one
         WALK_LOOKUP, // a cursor over an index of a shadow table (exact hash, mass range)
         WALK_SHADOW, // a cursor over a whole shadow table (gross formula, tautomer formula)
         WALK_BITS    // similarity: bit pages and bit counts of every section, nothing decoded
      };
      // structures in the index and its sections
      double structures = 0;
      double sections = 0;
      double candidates = 0;
      double matches = 0;
      // bit pages read per section (screen and similarity walks)
      double bit_pages = 0;
      // blocks of the shadow table a WALK_SHADOW reads
      double shadow_pages = 0;
      int walk = WALK_SCREEN;
      bool reaction = false;
      // the index's nthreads: substructure and SMARTS candidates matched on that many workers
      int threads = 1;
   };

   class ZeltoPgEstimator
   {
   public:
      // Prefix "zelto estimate".
      ZELTO_PG_DECLARE_ERROR;

      // The estimate of the condition of operator-class strategy `strategy` with the search argument
      // `argument` (the query row, or the mass text) on the index (an open Relation). False when the
      // index can not tell (laid out without structures, or an argument the core refuses): the caller
      // falls back to its default. Server and core failures raise; answers are kept per backend for the
      // same index state and argument, so that planning the same condition again costs a meta-page read.
      static bool estimate(void *indexRelation, int strategy, Datum argument, ZeltoPgEstimate &out);
      // The rows of a shadow table whose ex_hash equals hash, counted up to limit through its hash index
      // on ex_hash; -1 when it has none.
      static double hashRows(unsigned int tableOid, int hash, int limit);
   };
} // namespace tavrel

#endif
