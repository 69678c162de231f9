#ifndef TAVREL_REACTION_RXNFILE_LOADER_H
#define TAVREL_REACTION_RXNFILE_LOADER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{

class BaseReaction;
class MolfileLoader;
class QueryReaction;
class Reaction;
class Scanner;

// Reads one MDL Rxnfile, V2000 or V3000: the frame lines are compared
// exactly, the molecules are read by the Molfile reader together with
// their reaction data.
class RxnfileLoader
{
public:
   DECL_ERROR;

   explicit RxnfileLoader(Scanner &scanner);
   ~RxnfileLoader();

   RxnfileLoader(const RxnfileLoader &) = delete;
   RxnfileLoader &operator=(const RxnfileLoader &) = delete;

   void loadReaction(Reaction &reaction);
   void loadQueryReaction(QueryReaction &reaction);

   bool treat_x_as_pseudoatom;
   bool ignore_stereochemistry_errors;
   bool ignore_noncritical_query_features;

protected:
   BaseReaction *_brxn;
   QueryReaction *_qrxn;
   Reaction *_rxn;
   Scanner &_scanner;
   int _n_reactants;
   int _n_products;
   int _n_catalysts;
   bool _v3000;
   TAVREL_POOL_MEMBER(Array<char>, _line);

   void _loadReaction();
   void _readRxnHeader();
   void _readReactantsHeader();
   void _readProductsHeader();
   void _readCatalystsHeader();
   void _readReactantsFooter();
   void _readProductsFooter();
   void _readCatalystsFooter();
   void _readMolHeader();
   void _readMol(MolfileLoader &loader, int slot);

private:
   // Reads the next line; true when it equals the text.
   bool _lineIs(const char *text);
};

} // namespace tavrel

#endif
