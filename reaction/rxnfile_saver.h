#ifndef TAVREL_REACTION_RXNFILE_SAVER_H
#define TAVREL_REACTION_RXNFILE_SAVER_H

#include "foundation/exception.h"

namespace tavrel
{

class BaseReaction;
class MolfileSaver;
class Output;
class QueryReaction;
class Reaction;

// Writes an MDL Rxnfile, V2000 ("$RXN" with one Molfile per molecule) or
// V3000 (one connection table per molecule inside role blocks); the
// molecules carry the reaction's map numbers, inversion, reacting-centre
// and, for queries, exact-change marks.
class RxnfileSaver
{
public:
   DECL_ERROR;

   enum
   {
      MODE_AUTO = 0,
      MODE_2000 = 1,
      MODE_3000 = 2
   };

   explicit RxnfileSaver(Output &output);
   ~RxnfileSaver();

   RxnfileSaver(const RxnfileSaver &) = delete;
   RxnfileSaver &operator=(const RxnfileSaver &) = delete;

   void saveReaction(Reaction &reaction);
   void saveQueryReaction(QueryReaction &reaction);
   void saveBaseReaction(BaseReaction &reaction);

   int mode;
   bool skip_date;
   // Passed to the Molfile writer: Kekulé bonds are written as they are.
   bool keep_bond_orders;

protected:
   bool _v2000;
   BaseReaction *_brxn;
   QueryReaction *_qrxn;
   Reaction *_rxn;
   Output &_output;

   void _saveReaction();
   void _writeRxnHeader();
   void _writeReactantsHeader();
   void _writeProductsHeader();
   void _writeCatalystsHeader();
   void _writeReactantsFooter();
   void _writeProductsFooter();
   void _writeCatalystsFooter();
   void _writeMolHeader();
   void _writeMol(MolfileSaver &saver, int slot);
   void _writeRxnFooter();

private:
   bool _needsV3000();
};

} // namespace tavrel

#endif
