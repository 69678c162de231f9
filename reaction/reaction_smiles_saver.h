#ifndef TAVREL_REACTION_REACTION_SMILES_SAVER_H
#define TAVREL_REACTION_REACTION_SMILES_SAVER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{

class BaseReaction;
class Output;
class QueryReaction;
class Reaction;

// Writes "reactants>catalysts>products" with map numbers on the atoms and,
// when needed, one extension block " |...|" whose atom, bond and fragment
// numbers count in written order across the whole reaction, as the
// reaction SMILES reader counts them.
class RSmilesSaver
{
public:
   DECL_ERROR;

   explicit RSmilesSaver(Output &output);
   ~RSmilesSaver();

   RSmilesSaver(const RSmilesSaver &) = delete;
   RSmilesSaver &operator=(const RSmilesSaver &) = delete;

   void saveReaction(Reaction &reaction);
   void saveQueryReaction(QueryReaction &reaction);

   bool smarts_mode;

protected:
   struct _Idx
   {
      int mol;
      int idx;
   };

   BaseReaction *_brxn;
   QueryReaction *_qrxn;
   Reaction *_rxn;
   Output &_output;

   TAVREL_POOL_MEMBER(Array<_Idx>, _written_atoms);
   TAVREL_POOL_MEMBER(Array<_Idx>, _written_bonds);
   TAVREL_POOL_MEMBER(Array<int>, _written_components);
   // global written-bond positions of the double bonds the marks leave unstated
   TAVREL_POOL_MEMBER(Array<int>, _cis_bonds);
   TAVREL_POOL_MEMBER(Array<int>, _trans_bonds);
   bool _block_opened;

   void _saveReaction();
   void _writeMolecule(int slot);
   void _writeFragmentsInfo();
   void _writeCisTrans();
   void _writeStereogroups();
   void _writeRadicals();
   void _writePseudoAtoms();
   void _writeHighlighting();

private:
   void _startTag();
   bool _isPseudoOrRSite(int i);
};

} // namespace tavrel

#endif
