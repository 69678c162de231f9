// The extended block after a SMILES text ("|...|").

#include "molecule/smiles/smiles_loader.h"

namespace tavrel
{

void SmilesLoader::_readOtherStuff()
{
   // Reading the block comes with the SMILES writer, which defines its
   // sections; until then a block is refused rather than taken for a name.
   throw Error("the extended SMILES block is not supported yet");
}

} // namespace tavrel
