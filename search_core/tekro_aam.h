#ifndef ZELTO_SEARCH_CORE_TEKRO_AAM_H
#define ZELTO_SEARCH_CORE_TEKRO_AAM_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "reaction/reaction.h"

namespace tavrel
{
   // Atom-to-atom mapping of one reaction, written back as an Rxnfile. Not
   // bound to a search context: the core copies the two loader options in
   // before each load. The held reaction keeps every change (mapping,
   // coordinates, wedges) until the next load replaces it.
   class TekroAAM
   {
   public:
      DECL_ERROR;

      TekroAAM();

      TekroAAM(const TekroAAM &) = delete;
      TekroAAM &operator=(const TekroAAM &) = delete;

      void loadReaction(Scanner &scanner);
      void loadReaction(const char *text);
      void loadReaction(const Array<char> &buf);

      // "CLEAR", "DISCARD", "ALTER" or "KEEP", in any case; any other word
      // leaves the reaction as it is.
      void parse(const char *mode);

      // A reaction with a molecule lacking coordinates is laid out whole
      // and gets wedges for its new drawing; otherwise it is written as it
      // stands.
      void getResult(Array<char> &out);

      bool treat_x_as_pseudoatom;
      bool ignore_closing_bond_direction_mismatch;
      Reaction reaction;
   };
} // namespace tavrel

#endif
