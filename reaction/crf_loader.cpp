/*
 * Rebuilds a reaction from its compact binary form: plain molecule counts and a flag byte, then
 * reactants, products and catalysts in that order. A fresh CMF loader parses each molecule; its
 * atom and bond flags become the inversion and reacting-centre marks of its slot, and map numbers
 * follow if the header announces them. With a dictionary, molecules and map numbers come through
 * the decoder instead of the scanner. The array pointers are set for each slot before its molecule
 * is loaded.
 */
#include "reaction/crf_loader.h"

#include <climits>

#include "foundation/lzw_dictionary.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(CrfLoader, "CRF loader")

CrfLoader::CrfLoader(Scanner &scanner) : _scanner(scanner), _dict(nullptr)
{
   _init();
}

CrfLoader::CrfLoader(LzwDict &dict, Scanner &scanner) : _scanner(scanner), _dict(&dict)
{
   _init();
   // without a code width the decoder could not even split the bits
   if (!dict.isInitialized())
      throw Error("the dictionary is not initialised");
   _decoder.emplace(dict, scanner);
}

CrfLoader::~CrfLoader()
{
}

void CrfLoader::_init()
{
   xyz_scanner = nullptr;
   version = 2;
   _bond_rc_flags = nullptr;
   _atom_stereo_flags = nullptr;
   _aam = nullptr;
}

void CrfLoader::loadReaction(Reaction &reaction)
{
   try
   {
      _loadReaction(reaction);
   }
   catch (Error &)
   {
      throw;
   }
   catch (CmfLoader::Error &)
   {
      // Keeps its own type, so a caller can tell a molecule the CMF reader refused from other bad
      // records.
      throw;
   }
   catch (Exception &e)
   {
      // a record cut in its header or its map numbers, or codes the
      // dictionary does not hold, is a bad record
      throw Error("%s", e.message());
   }
}

int CrfLoader::_readCount()
{
   unsigned int value = _scanner.readPackedUInt();
   // A larger value would turn negative in the cast, and the loop over it would silently add no
   // molecules.
   if (value > (unsigned int)INT_MAX)
      throw Error("molecule count %u is out of range", value);
   return (int)value;
}

void CrfLoader::_loadReaction(Reaction &reaction)
{
   _bond_rc_flags = nullptr;
   _atom_stereo_flags = nullptr;
   _aam = nullptr;

   // The header is read before the reaction is cleared: a failure here leaves the old contents, a
   // failure in a later molecule leaves a partly filled reaction.
   int reactants = _readCount();
   int products = _readCount();
   // Value 1 announces map numbers, value 2 a catalyst count. Two reactants and one product give
   // 2, 1, 1; one catalyst more gives 2, 1, 3, 1.
   int flags = _scanner.readByte();
   int catalysts = (flags & 2) ? _readCount() : 0;
   bool have_aam = (flags & 1) != 0;

   // the molecules of the previous record are refilled, not rebuilt
   reaction.clearKeepingMolecules();

   for (int i = 0; i < reactants; i++)
      _loadReactionMolecule(reaction, reaction.addReactant(), have_aam);
   for (int i = 0; i < products; i++)
      _loadReactionMolecule(reaction, reaction.addProduct(), have_aam);
   for (int i = 0; i < catalysts; i++)
      _loadReactionMolecule(reaction, reaction.addCatalyst(), have_aam);
}

void CrfLoader::_loadReactionMolecule(Reaction &reaction, int slot, bool have_aam)
{
   _bond_rc_flags = &reaction.getReactingCenterArray(slot);
   _atom_stereo_flags = &reaction.getInversionArray(slot);
   _aam = have_aam ? &reaction.getAAMArray(slot) : nullptr;
   _loadMolecule(reaction.getMolecule(slot));
}

void CrfLoader::_loadMolecule(Molecule &mol)
{
   // every molecule takes at least its end code, so counts beyond the
   // bytes end here instead of in a run of empty molecules
   if (_decoder ? _decoder->isEOF() : _scanner.isEOF())
      throw Error("the record ends before its molecules");

   std::optional<CmfLoader> loader;
   if (_decoder)
      loader.emplace(*_decoder);
   else
      loader.emplace(_scanner);

   TAVREL_POOL_LOCAL(Array<int>, atom_flags);
   TAVREL_POOL_LOCAL(Array<int>, bond_flags);

   loader->version = version;
   loader->atom_flags = &atom_flags;
   loader->bond_flags = &bond_flags;
   loader->loadMolecule(mol);

   // Flags and map numbers arrive in record order; these tables turn a record position into an
   // index in the molecule. If atom_order[0] is 3, the first flag belongs to atom 3.
   const Array<int> *atom_order = loader->has_mapping ? &loader->inv_atom_mapping_to_restore : nullptr;
   const Array<int> *bond_order = loader->has_mapping ? &loader->inv_bond_mapping_to_restore : nullptr;

   Array<int> &inversions = *_atom_stereo_flags;
   inversions.clear_resize(mol.vertexCount());
   inversions.zerofill();
   for (int i = 0; i < atom_flags.size(); i++)
   {
      int idx = atom_order != nullptr ? (*atom_order)[i] : i;
      // crossed, as the writer stores them
      if (atom_flags[i] & 1)
         inversions[idx] |= BaseReaction::INV_RETAINS;
      if (atom_flags[i] & 2)
         inversions[idx] |= BaseReaction::INV_INVERTS;
   }

   Array<int> &centers = *_bond_rc_flags;
   centers.clear_resize(mol.edgeCount());
   centers.zerofill();
   for (int i = 0; i < bond_flags.size(); i++)
   {
      int idx = bond_order != nullptr ? (*bond_order)[i] : i;
      if (bond_flags[i] & 1)
         centers[idx] |= BaseReaction::RC_UNCHANGED;
      if (bond_flags[i] & 2)
         centers[idx] |= BaseReaction::RC_MADE_OR_BROKEN;
      if (bond_flags[i] & 4)
         centers[idx] |= BaseReaction::RC_ORDER_CHANGED;
   }

   if (_aam != nullptr)
   {
      Array<int> &aam = *_aam;
      aam.clear_resize(mol.vertexCount());
      aam.zerofill();
      for (int i = 0; i < atom_flags.size(); i++)
      {
         int idx = atom_order != nullptr ? (*atom_order)[i] : i;
         // Stored as the number plus one: 1 gives 0, 13 gives 12.
         int value = _decoder ? _decoder->get() : _scanner.readByte();
         aam[idx] = value - 1;
      }
   }

   // loadXyz is not given the molecule, so it has to run on the loader that has just read it.
   if (xyz_scanner != nullptr)
      loader->loadXyz(*xyz_scanner);
}

} // namespace tavrel
