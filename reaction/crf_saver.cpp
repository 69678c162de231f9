/*
 * Serialises a reaction into a compact record that CrfLoader reads back. The header goes straight
 * to the output; molecules and their map numbers pass through the LZW encoder when a dictionary
 * was given. For each slot the mark arrays are selected first, then turned into CMF flags, and the
 * map numbers follow in the atom order the CMF saver chose. The order of roles and fields is the
 * format itself, so the loader must change along with it.
 */
#include "reaction/crf_saver.h"

#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(CrfSaver, "CRF saver")

CrfSaver::CrfSaver(Output &output) : _output(output)
{
   _init();
}

CrfSaver::CrfSaver(LzwDict &dict, Output &output) : _output(output)
{
   // Must precede the encoder, which is built on this dictionary; one already initialised is left
   // as it is.
   if (!dict.isInitialized())
      dict.init(256, 16);
   _encoder.emplace(dict, output);
   _init();
}

CrfSaver::~CrfSaver()
{
}

void CrfSaver::_init()
{
   xyz_output = nullptr;
   save_bond_dirs = false;
   save_highlighting = false;
   save_mapping = false;
   _atom_stereo_flags = nullptr;
   _bond_rc_flags = nullptr;
   _aam = nullptr;
}

int CrfSaver::storedReactingCenter(int mark)
{
   // Masking alone would be wrong for negative marks: -1 has all its low bits set and would come
   // out as 14. A positive mark just loses its other bits, so 5 becomes 4.
   if (mark <= 0)
      return 0;
   return mark & (BaseReaction::RC_UNCHANGED | BaseReaction::RC_MADE_OR_BROKEN | BaseReaction::RC_ORDER_CHANGED);
}

void CrfSaver::saveReaction(Reaction &reaction)
{
   _atom_stereo_flags = nullptr;
   _bond_rc_flags = nullptr;
   _aam = nullptr;

   _writeReactionInfo(reaction);

   for (int i = reaction._nextElement(BaseReaction::ROLE_REACTANT, -1); i != reaction.end();
        i = reaction._nextElement(BaseReaction::ROLE_REACTANT, i))
      _writeReactionMolecule(reaction, i);

   for (int i = reaction._nextElement(BaseReaction::ROLE_PRODUCT, -1); i != reaction.end();
        i = reaction._nextElement(BaseReaction::ROLE_PRODUCT, i))
      _writeReactionMolecule(reaction, i);

   if (reaction.catalystCount() > 0)
   {
      for (int i = reaction._nextElement(BaseReaction::ROLE_CATALYST, -1); i != reaction.end();
           i = reaction._nextElement(BaseReaction::ROLE_CATALYST, i))
         _writeReactionMolecule(reaction, i);
   }

   if (_encoder)
      _encoder->finish();
}

void CrfSaver::_writeReactionInfo(Reaction &reaction)
{
   // counts stay readable without decoding
   _output.writePackedUInt(reaction.reactantCount());
   _output.writePackedUInt(reaction.productCount());

   if (reaction.catalystCount() > 0)
   {
      // 3 is the map number bit plus the catalyst bit. The map number bit is set in both branches
      // because _writeAam runs for each molecule.
      _output.writeByte(3);
      _output.writePackedUInt(reaction.catalystCount());
   }
   else
      _output.writeByte(1);
}

void CrfSaver::_writeReactionMolecule(Reaction &reaction, int slot)
{
   _atom_stereo_flags = &reaction.getInversionArray(slot);
   _bond_rc_flags = &reaction.getReactingCenterArray(slot);
   _aam = &reaction.getAAMArray(slot);
   _writeMolecule(reaction.getMolecule(slot));
}

void CrfSaver::_writeMolecule(Molecule &mol)
{
   std::optional<CmfSaver> saver;
   if (_encoder)
      saver.emplace(*_encoder);
   else
      saver.emplace(_output);

   TAVREL_POOL_LOCAL(Array<int>, atom_flags);
   TAVREL_POOL_LOCAL(Array<int>, bond_flags);

   // Sized by the end index, not the atom count, because the flags are indexed by atom number and
   // the numbering may have gaps.
   atom_flags.clear_resize(mol.vertexEnd());
   atom_flags.zerofill();
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      int inversion = (*_atom_stereo_flags)[i];
      // the two marks cross over in the flag bits
      if (inversion == BaseReaction::INV_RETAINS)
         atom_flags[i] = 1;
      else if (inversion == BaseReaction::INV_INVERTS)
         atom_flags[i] = 2;
   }

   bond_flags.clear_resize(mol.edgeEnd());
   bond_flags.zerofill();
   // The lowest bit is free after the masking, so the shift packs the marks into bits 1, 2 and 4:
   // a mark of 12 is stored as 6.
   for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
      bond_flags[i] = storedReactingCenter((*_bond_rc_flags)[i]) >> 1;

   saver->atom_flags = &atom_flags;
   saver->bond_flags = &bond_flags;
   saver->save_bond_dirs = save_bond_dirs;
   saver->save_highlighting = save_highlighting;
   saver->save_mapping = save_mapping;
   saver->saveMolecule(mol);

   // The atom sequence is taken after saveMolecule has run. Writing in that order lets the loader
   // match the i-th byte to the i-th atom of the record.
   _writeAam(*_aam, saver->getAtomSequence());

   if (xyz_output != nullptr)
   {
      if (xyz_output == &_output && _encoder)
      {
         // the block goes plain between two runs
         _encoder->finish();
         saver->saveXyz(*xyz_output);
         _encoder->start();
      }
      else
         saver->saveXyz(*xyz_output);
   }
}

void CrfSaver::_writeAam(const Array<int> &aam, const Array<int> &sequence)
{
   for (int i = 0; i < sequence.size(); i++)
   {
      int value = aam[sequence[i]] + 1;
      // The byte holds map numbers 0 to 254, stored as 1 to 255; 255 would need 256 and is
      // refused. The header is already written by then, so the output keeps a partial record.
      if (value < 1 || value > 255)
         throw Error("bad AAM value: %d", value);
      if (_encoder)
         _encoder->send(value);
      else
         _output.writeByte((byte)value);
   }
}

} // namespace tavrel
