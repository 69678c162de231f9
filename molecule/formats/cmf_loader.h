#ifndef TAVREL_MOLECULE_FORMATS_CMF_LOADER_H
#define TAVREL_MOLECULE_FORMATS_CMF_LOADER_H

#include <optional>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/lzw_decoder.h"
#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"
#include "molecule/formats/cmf_saver.h"

namespace tavrel
{

class LzwDict;
class Molecule;
class Scanner;

// Reads molecules written by CmfSaver, one per loadMolecule, from one
// stream; loadXyz then reads the coordinate block of the molecule just
// read. The bytes come from index pages and SQL values, so every count and
// index is checked against what was decoded before it is used: damaged
// input ends in Error ("CMF loader"), never in a crash or a huge
// allocation.
class CmfLoader
{
public:
   DECL_ERROR;

   // Codes are read as stored.
   explicit CmfLoader(Scanner &scanner);
   // Codes come through the caller's decoder; consecutive molecules of its
   // stream are read by consecutive loads.
   explicit CmfLoader(LzwDecoder &decoder);
   // Codes come through an own decoder over the dictionary, which must hold
   // every entry the record was written with.
   CmfLoader(LzwDict &dict, Scanner &scanner);
   ~CmfLoader();

   CmfLoader(const CmfLoader &) = delete;
   CmfLoader &operator=(const CmfLoader &) = delete;

   // For a reader of many records over one dictionary: the LZW entries are
   // expanded through the cache (not owned). No effect without a decoder.
   void setExpansionCache(LzwExpansionCache *cache);

   // A loader made over a dictionary reads its next record from scanner,
   // over the same dictionary, with its options and expansion cache: a scan
   // of many records keeps one loader instead of making one per record.
   void restart(Scanner &scanner);

   void loadMolecule(Molecule &mol);
   // The coordinate block of the molecule of the last loadMolecule.
   void loadXyz(Scanner &scanner);

   bool skip_cistrans;
   bool skip_stereocenters;
   bool skip_valence;
   // Below 2, repeating-unit records carry no subscript.
   int version;

   // When set: per atom (bond) record in written order, the flag bits read.
   Array<int> *atom_flags;
   Array<int> *bond_flags;

   // Filled when the record holds a mapping: written position per own atom
   // (bond) index, and the inverses, own index per written position.
   bool has_mapping;
   TAVREL_POOL_MEMBER(Array<int>, atom_mapping_to_restore);
   TAVREL_POOL_MEMBER(Array<int>, bond_mapping_to_restore);
   TAVREL_POOL_MEMBER(Array<int>, inv_atom_mapping_to_restore);
   TAVREL_POOL_MEMBER(Array<int>, inv_bond_mapping_to_restore);

protected:
   struct _AtomDesc
   {
      int label;        // atomic number; 0 pseudo-atom, RSITE_ATOM_NUMBER R-site
      int pseudo_atom_idx; // offset of the label in _pseudo_labels, -1 none
      int isotope;
      int charge;
      int hydrogens;    // -1 not given
      int valence;      // -1 not given
      int radical;
      int stereo_type;
      int stereo_group;
      bool stereo_invert_pyramid;
      int allene_stereo_parity;
      int flags;
      int rsite_bits;
      bool highlighted;
   };

   struct _BondDesc
   {
      int beg;
      int end;
      int type;
      int cis_trans; // 0 none, 1, 2, -1 ignored
      bool in_ring;
      int direction;
      bool swap;
      int flags;
      bool highlighted;
   };

   struct _AttachmentDesc
   {
      int atom;
      int index;
   };

   Scanner *_scanner;
   // the decoder behind _scanner, if any: codes are taken from it directly
   LzwDecoder *_decoder;
   std::optional<LzwDecoder> _own_decoder;
   std::optional<LzwScanner> _own_scanner;
   // the dictionary of the own decoder, if any
   LzwDict *_dict;
   Molecule *_mol;

   TAVREL_POOL_MEMBER(Array<_AtomDesc>, _atoms);
   TAVREL_POOL_MEMBER(Array<_BondDesc>, _bonds);
   TAVREL_POOL_MEMBER(Array<_AttachmentDesc>, _attachments);
   // zero-terminated labels one after another
   TAVREL_POOL_MEMBER(Array<char>, _pseudo_labels);
   // S-group record codes in reading order, for the coordinate block
   TAVREL_POOL_MEMBER(Array<int>, _sgroup_order);
   // parsing state, kept with the loader so that a scan takes no scratch
   // arrays per record: the atoms that new bonds start from, and the atom
   // that opened each ring-closure number (-1 free)
   TAVREL_POOL_MEMBER(Array<int>, _atom_stack);
   TAVREL_POOL_MEMBER(Array<int>, _cycle_numbers);
   // the atoms as the molecule builds them at once (numbers, charges,
   // isotopes, hydrogens, radicals), then the bonds (the two ends of each,
   // the orders, the ring marks)
   TAVREL_POOL_MEMBER(Array<int>, _bond_build);

   void _init();

   void _loadMolecule(Molecule &mol);
   // inline: every code of every candidate record comes through here
   bool _getNextCode(int &code)
   {
      // the same bytes as through _scanner, without two virtual calls a byte
      if (_decoder != nullptr)
      {
         if (_decoder->isEOF())
            return false;
         code = (byte)_decoder->get();
         return true;
      }
      if (_scanner->isEOF())
         return false;
      code = _scanner->readByte();
      return true;
   }
   void _nextCodeOrFail(int &code)
   {
      // every molecule ends with its end code: a stream that stops earlier
      // was cut
      if (!_getNextCode(code))
         _failCutStream();
   }
   [[noreturn]] void _failCutStream();
   int _readByte(const char *what);
   int _readPackedInt();
   void _readAtom(int &code, _AtomDesc &atom, int atom_idx);
   void _readBond(int &code, _BondDesc &bond);
   bool _readCycleNumber(int &code, int &n);
   void _readExtSection(Molecule &mol);
   void _readSGroup(int code, Molecule &mol);
   void _readGeneralSGroup(BaseMolecule::SGroup &sgroup);
   void _readString(Array<char> &dest);
   void _readUIntArray(Array<int> &dest, int limit, const char *what);
   void _readMappingList(Array<int> &dest, int count, const char *what);
   void _buildMolecule(Molecule &mol);

   void _loadXyz(Scanner &scanner);
   void _readSGroupXYZ(Scanner &scanner, int code, Molecule &mol, int *positions, const CmfSaver::VecRange &range);
   void _readBaseSGroupXyz(Scanner &scanner, BaseMolecule::SGroup &sgroup, const CmfSaver::VecRange &range);
   void _readVec3f(Scanner &scanner, Vec3f &pos, const CmfSaver::VecRange &range);
   void _readVec2f(Scanner &scanner, Vec2f &pos, const CmfSaver::VecRange &range);
   void _readDir2f(Scanner &scanner, Vec2f &dir, const CmfSaver::VecRange &range);
   float _readFloatInRange(Scanner &scanner, float min, float range);
};

} // namespace tavrel

#endif
