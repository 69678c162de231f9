#ifndef TAVREL_REACTION_CRF_LOADER_H
#define TAVREL_REACTION_CRF_LOADER_H

#include <optional>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/lzw_decoder.h"

namespace tavrel
{

class LzwDict;
class Molecule;
class Reaction;
class Scanner;

// Reads one record written by CrfSaver per loadReaction. Records come from
// index pages and SQL values: damaged bytes end in Error (or the CMF
// reader's error for a damaged molecule), never in a crash, and the counts
// of the header cannot make it add more molecules than the bytes hold.
class CrfLoader
{
public:
   DECL_ERROR;

   explicit CrfLoader(Scanner &scanner);
   // The dictionary must hold every entry the record was written with.
   CrfLoader(LzwDict &dict, Scanner &scanner);
   ~CrfLoader();

   CrfLoader(const CrfLoader &) = delete;
   CrfLoader &operator=(const CrfLoader &) = delete;

   void loadReaction(Reaction &reaction);

   // Where every molecule's coordinate block is read from; none: no coordinates.
   Scanner *xyz_scanner;
   // CMF version of the molecules.
   int version;

protected:
   Scanner &_scanner;
   std::optional<LzwDecoder> _decoder;
   LzwDict *_dict;

   Array<int> *_bond_rc_flags;
   Array<int> *_atom_stereo_flags;
   Array<int> *_aam;

   void _init();
   void _loadReaction(Reaction &reaction);
   void _loadReactionMolecule(Reaction &reaction, int slot, bool have_aam);
   void _loadMolecule(Molecule &mol);
   int _readCount();
};

} // namespace tavrel

#endif
