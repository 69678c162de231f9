#ifndef TAVREL_MOLECULE_FORMATS_CMF_SAVER_H
#define TAVREL_MOLECULE_FORMATS_CMF_SAVER_H

#include <optional>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/lzw_encoder.h"
#include "foundation/reusable_obj.h"
#include "foundation/vec2f.h"
#include "foundation/vec3f.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

class LzwDict;
class Molecule;
class Output;

// Writes a plain molecule in the compact molecule format: a depth-first
// walk of one-byte codes (atoms with their modifiers, bonds, branches, ring
// closures, components), an optional extension section and the end code;
// optionally followed, through saveXyz, by the coordinate block of the same
// molecule. The bytes are what indexes store and what every scan decodes,
// so the order of the codes must never change.
class CmfSaver
{
public:
   DECL_ERROR;

   // Bounding box that quantises the coordinate block.
   struct VecRange
   {
      Vec3f xyz_min;
      Vec3f xyz_range;
      bool have_z;
   };

   // Written positions per atom and per bond index, -1 where none.
   struct Mapping
   {
      Array<int> *atom_mapping;
      Array<int> *bond_mapping;
   };

   // Codes go to the output as they are.
   explicit CmfSaver(Output &output);
   // Codes go through the caller's encoder, restarted by every save; the
   // caller finishes it when its stream is complete.
   explicit CmfSaver(LzwEncoder &encoder);
   // Codes go through an own encoder over the dictionary (initialised to
   // 256 symbols and 16-bit codes when it is not yet), finished after the
   // molecule: such a saver writes one molecule.
   CmfSaver(LzwDict &dict, Output &output);
   ~CmfSaver();

   CmfSaver(const CmfSaver &) = delete;
   CmfSaver &operator=(const CmfSaver &) = delete;

   void saveMolecule(Molecule &mol);
   // The coordinate block of the molecule of the last saveMolecule.
   void saveXyz(Output &output);

   // Atom indices in the order the last saveMolecule wrote them.
   const Array<int> &getAtomSequence();

   // Per atom index: bits 0 and 1 are written (null: none).
   const Array<int> *atom_flags;
   // Per bond index: bits 0 to 2 are written (null: none).
   const Array<int> *bond_flags;

   bool save_bond_dirs;
   bool save_highlighting;
   // Lets the reader restore the molecule's own atom and bond indices.
   bool save_mapping;

protected:
   TAVREL_POOL_MEMBER(Array<int>, _atom_sequence);

   Output *_output;
   std::optional<LzwEncoder> _own_encoder;
   std::optional<LzwOutput> _own_output;
   LzwEncoder *_ext_encoder;
   bool _own_encoder_used;
   Molecule *_mol;

   void _init();

   void _encode(int code);
   void _encodeAtom(Molecule &mol, int idx, const int *mapping);
   void _encodeBond(Molecule &mol, int idx, const int *mapping);
   void _encodeCycleNumer(int n);
   void _encodeString(const Array<char> &str);
   void _encodeUIntArray(const Array<int> &data, const Array<int> &mapping);
   void _encodeUIntArraySkipNegative(const Array<int> &data);
   void _encodeBaseSGroup(BaseMolecule::SGroup &sgroup, const Mapping &mapping);
   void _encodeExtSection(Molecule &mol, const Mapping &mapping);

   void _updateSGroupsXyzMinMax(Molecule &mol, Vec3f &min, Vec3f &max);
   void _updateBaseSGroupXyzMinMax(BaseMolecule::SGroup &sgroup, Vec3f &min, Vec3f &max);
   void _writeSGroupsXyz(Molecule &mol, Output &output, const VecRange &range);
   void _writeBaseSGroupXyz(Output &output, BaseMolecule::SGroup &sgroup, const VecRange &range);
   void _writeVec3f(Output &output, const Vec3f &pos, const VecRange &range);
   void _writeVec2f(Output &output, const Vec2f &pos, const VecRange &range);
   void _writeDir2f(Output &output, const Vec2f &dir, const VecRange &range);
   void _writeFloatInRange(Output &output, float v, float min, float range);
};

} // namespace tavrel

#endif
