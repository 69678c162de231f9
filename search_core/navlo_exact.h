#ifndef ZELTO_SEARCH_CORE_NAVLO_EXACT_H
#define ZELTO_SEARCH_CORE_NAVLO_EXACT_H

#include "foundation/array.h"
#include "foundation/lzw_decoder.h"
#include "foundation/reusable_obj_array.h"
#include "foundation/scanner.h"
#include "molecule/molecule.h"

namespace tavrel
{
   class Graph;
   class ZeltoContext;

   // Exact search of molecules: condition words, the prepared query with its
   // component hashes, and the match against a structure text or a stored
   // compact record. The hash is what the index stores per component, so it
   // must never change.
   class NavloExact
   {
   public:
      struct HashElement
      {
         int count;
         int hash;

         void clear()
         {
            count = 0;
            hash = 0;
         }
      };

      explicit NavloExact(ZeltoContext &context);

      NavloExact(const NavloExact &) = delete;
      NavloExact &operator=(const NavloExact &) = delete;

      // False, leaving the conditions as they were, when the options ask for
      // a tautomer search ("TAU" anywhere, in any case).
      bool parse(const char *options);
      void setParameters(const char *conditions);

      // parse must come first: the preparation depends on MATCH_STE.
      void loadQuery(Scanner &scanner);
      void loadQuery(const char *text);
      void loadQuery(const Array<char> &buf);

      const ReusableObjArray<HashElement> &getQueryHash() const;

      bool needCoords() const;
      // A target may hold components beyond the query's.
      bool needComponentMatching() const;

      void loadTarget(Scanner &scanner);
      void loadTarget(const char *text);
      void loadTarget(const Array<char> &buf);
      bool matchLoadedTarget();

      // xyz: the record's coordinate block, or null.
      bool matchBinary(Scanner &cmf, Scanner *xyz);
      bool matchBinary(const Array<char> &cmf, const Array<char> *xyz);

      // Each distinct hydrogen-free component hash once, in the order of its
      // first component, with the number of components that have it.
      static void calculateHash(Molecule &molecule, ReusableObjArray<HashElement> &list);

   private:
      void _initQuery(Molecule &query);
      void _initTarget(bool from_database);
      static int _vertex_code(Graph &graph, int atom, void *context);

      ZeltoContext &_context;
      Molecule _query;
      Molecule _target;
      // the index dictionary's entries as the scan has expanded them
      LzwExpansionCache _expansions;
      ReusableObjArray<HashElement> _query_hash;
      int _flags;
      float _rms_limit;
   };
} // namespace tavrel

#endif
