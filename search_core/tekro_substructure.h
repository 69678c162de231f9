#ifndef ZELTO_SEARCH_CORE_TEKRO_SUBSTRUCTURE_H
#define ZELTO_SEARCH_CORE_TEKRO_SUBSTRUCTURE_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj_array.h"
#include "foundation/scanner.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"

namespace tavrel
{
   class ZeltoContext;

   // Reaction substructure and reaction SMARTS search: the query prepared
   // once (search order, map check, aromatization unless SMARTS), its
   // screening fingerprint, and the match against a stored compact record or
   // a reaction text. The target matched last stays highlighted here.
   class TekroSubstructure
   {
   public:
      DECL_ERROR;

      explicit TekroSubstructure(ZeltoContext &context);
      virtual ~TekroSubstructure();

      TekroSubstructure(const TekroSubstructure &) = delete;
      TekroSubstructure &operator=(const TekroSubstructure &) = delete;

      // These searches take no options: always true; clears keep_bond_orders.
      bool parse(const char *options);

      void loadQuery(Scanner &scanner);
      void loadQuery(const char *text);
      void loadQuery(const Array<char> &buf);

      void loadSMARTS(Scanner &scanner);
      void loadSMARTS(const char *text);
      void loadSMARTS(const Array<char> &buf);

      // TekroIndex::fingerprintSize bytes; built on the first call after a
      // query load. The index screens with the leading screening part.
      const unsigned char *getQueryFingerprint();

      void loadTarget(Scanner &scanner);
      void loadTarget(const char *text);
      void loadTarget(const Array<char> &buf);
      bool matchLoadedTarget();

      bool matchBinary(Scanner &crf);
      bool matchBinary(const Array<char> &crf);

      // The target of the last load or match, highlighted after a match, and
      // per molecule its bond orders as read (saved only with
      // keep_bond_orders; empty when they do not belong to this target).
      Reaction &getTarget();
      ObjArray<Array<int>> &getTargetBondOrders();

      // Save the target's bond orders before aromatization for highlighted
      // output; parse clears it, so it is set after each setup.
      bool keep_bond_orders;

   protected:
      void _initQuery(QueryReaction &source, QueryReaction &query);
      void _initSmartsQuery(QueryReaction &source, QueryReaction &query);
      void _initTarget(bool from_database);
      void _validateQueryData();

      ZeltoContext &_context;
      QueryReaction _query;
      Reaction _target;
      ObjArray<Array<int>> _target_bond_orders;
      Array<unsigned char> _query_fp;
      bool _query_fp_valid;
      bool _smarts;
   };
} // namespace tavrel

#endif
