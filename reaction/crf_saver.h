#ifndef TAVREL_REACTION_CRF_SAVER_H
#define TAVREL_REACTION_CRF_SAVER_H

#include <optional>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/lzw_encoder.h"

namespace tavrel
{

class LzwDict;
class Molecule;
class Output;
class Reaction;

// Writes a reaction in the compact reaction format: a plain header with the
// molecule counts, then every reactant, product and catalyst as CMF with
// its inversion marks as atom flags and its reacting-centre marks as bond
// flags, each followed by one byte per atom with its map number + 1.
// Over a dictionary everything after the header is one LZW run, finished
// at the end of the record. Indexes store these bytes: never change them.
class CrfSaver
{
public:
   DECL_ERROR;

   explicit CrfSaver(Output &output);
   // The dictionary is initialised (256 symbols, 16-bit codes) when it is
   // not yet.
   CrfSaver(LzwDict &dict, Output &output);
   ~CrfSaver();

   CrfSaver(const CrfSaver &) = delete;
   CrfSaver &operator=(const CrfSaver &) = delete;

   void saveReaction(Reaction &reaction);

   // A reacting-centre mark as a record keeps it: only the bits 2, 4 and 8
   // have room, so RC_CENTER, RC_NOT_CENTER and RC_UNMARKED all read back
   // as 0. Whoever compares stored reactions with reactions that were never
   // stored applies this to the latter.
   static int storedReactingCenter(int mark);

   // Where every molecule's coordinate block goes; none: no coordinates.
   Output *xyz_output;
   bool save_bond_dirs;
   bool save_highlighting;
   bool save_mapping;

protected:
   Output &_output;
   std::optional<LzwEncoder> _encoder;

   const Array<int> *_atom_stereo_flags;
   const Array<int> *_bond_rc_flags;
   const Array<int> *_aam;

   void _init();
   void _writeReactionInfo(Reaction &reaction);
   void _writeReactionMolecule(Reaction &reaction, int slot);
   void _writeMolecule(Molecule &mol);
   void _writeAam(const Array<int> &aam, const Array<int> &sequence);
};

} // namespace tavrel

#endif
