#ifndef ZELTO_SEARCH_CORE_NAVLO_TAUTOMER_H
#define ZELTO_SEARCH_CORE_NAVLO_TAUTOMER_H

#include "foundation/array.h"
#include "foundation/lzw_decoder.h"
#include "foundation/auto_ptr.h"
#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule.h"

namespace tavrel
{
   class ZeltoContext;

   // Tautomer search of molecules, substructure mode (the target contains a
   // tautomer of the query) or exact mode (the target is a tautomer of the
   // query), with the context's rule list. The index screens substructure
   // searches by the query's tautomer fingerprint and exact ones by its
   // hydrogen-free gross formula.
   class NavloTautomer
   {
   public:
      DECL_ERROR;

      explicit NavloTautomer(ZeltoContext &context);
      ~NavloTautomer();

      NavloTautomer(const NavloTautomer &) = delete;
      NavloTautomer &operator=(const NavloTautomer &) = delete;

      // True, with the options taken, when the first word is "TAU". Either
      // way a text drops the loaded query: a setup follows.
      bool parseSub(const char *options);
      bool parseExact(const char *options);

      void setParameters(const char *options);
      NavloTautomer &setParams(int rules, bool force_hydrogens, bool ring_chain, bool substructure);

      void loadQuery(Scanner &scanner);
      void loadQuery(const char *text);
      void loadQuery(const Array<char> &buf);

      // Substructure mode: as many bytes as the context's fingerprint
      // parameters give.
      const unsigned char *getQueryFingerprint();
      // Exact mode: zero-terminated, hydrogen left out.
      const char *getQueryGross();

      void loadTarget(Scanner &scanner);
      void loadTarget(const char *text);
      void loadTarget(const Array<char> &buf);
      // Highlights the match in the target.
      bool matchLoadedTarget();

      // A stored compact record, matched without highlighting.
      bool matchBinary(Scanner &scanner);
      bool matchBinary(const Array<char> &buf);

      // The target of the last load or match, and its bond orders as read
      // (saved only with keep_bond_orders).
      Molecule &getTarget();
      const Array<int> &getTargetBondOrders() const;

      // The target as a Molfile with the highlighting of the last match; a
      // target without coordinates is laid out first. Changes the target in
      // place (coordinates, wedges, restored bond orders).
      void getHighlightedTarget(Array<char> &out);

      // Save the target's bond orders before aromatization for highlighted
      // output; the parsers clear it, so it is set after each setup.
      bool keep_bond_orders;

   private:
      // A setup that fails after this must not leave the previous query to
      // be matched with other settings.
      void _dropQuery();
      bool _parse(const char *options, bool blank_is_refusal, bool substructure);
      void _initTarget(bool from_database);
      void _validateQueryData();
      bool _match(bool highlight);

      int _rules;
      bool _force_hydrogens;
      bool _ring_chain;
      bool _substructure;
      ZeltoContext &_context;
      AutoPtr<BaseMolecule> _query;
      Molecule _target;
      // the index dictionary's entries as the scan has expanded them
      LzwExpansionCache _expansions;
      Array<char> _query_gross_text;
      Array<unsigned char> _query_fp;
      bool _query_data_valid;
      Array<int> _target_bond_orders;
      // The saved orders belong to the target now held: off from the start
      // of every target load until they are saved from it.
      bool _bond_orders_of_target;
   };
} // namespace tavrel

#endif
