#ifndef TAVREL_MOLECULE_FORMATS_MOLFILE_SAVER_H
#define TAVREL_MOLECULE_FORMATS_MOLFILE_SAVER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"

namespace tavrel
{

class Molecule;
class Output;
class QueryMolecule;

// Writes one molecule or query molecule as an MDL Molfile (V2000, V3000,
// or a V2000 RG-file when it carries R-groups), and bare V3000 tables for
// the reaction file writer. Other programs read these files by fixed
// columns, so every format string below is part of the file format.
//
// V2000 cannot hold everything: when a charge, a count or a coordinate
// does not fit its field, the automatic mode writes V3000 and a forced
// V2000 save fails; a file that reads back as a different molecule is
// never written.
class MolfileSaver
{
public:
   DECL_ERROR;

   enum
   {
      MODE_AUTO = 0,
      MODE_2000 = 1,
      MODE_3000 = 2
   };

   explicit MolfileSaver(Output &output);
   ~MolfileSaver();

   MolfileSaver(const MolfileSaver &) = delete;
   MolfileSaver &operator=(const MolfileSaver &) = delete;

   void saveMolecule(Molecule &mol);
   void saveQueryMolecule(QueryMolecule &mol);
   void saveBaseMolecule(BaseMolecule &mol);
   // One "M  V30 BEGIN CTAB" ... "M  V30 END CTAB" block (and its R-group
   // blocks), in the caller's numeric locale.
   void saveCtab3000(Molecule &mol);
   // The name line of a header, line breaks in the name written as blanks;
   // the Rxnfile writer uses it for the reaction's name.
   static void writeNameLine(Output &out, const Array<char> &name);
   // The atoms a wedge may start from, as a reader sees the coordinates
   // printed with that many decimals, and the direction written for a
   // bond: a reader refuses a wedge it cannot place. The CML writer uses
   // them too.
   static void markWedgeCarriers(BaseMolecule &mol, Array<char> &carriers, int decimals);
   static int writtenDirection(BaseMolecule &mol, int bond, const Array<char> &carriers);
   void saveQueryCtab3000(QueryMolecule &mol);

   int mode;
   bool no_chiral;
   // A plain molecule's Kekulé bonds are written as they are, and only its
   // aromatic bonds get a Kekulé form; by default the form depends on the
   // molecule alone, whatever bonds it came with.
   bool keep_bond_orders;
   // The date fields are written from an all-zero time record.
   bool skip_date;

   // Borrowed per-atom (per-bond) values of reaction files, null for none.
   const Array<int> *reaction_atom_mapping;
   const Array<int> *reaction_atom_inversion;
   const Array<int> *reaction_atom_exact_change;
   const Array<int> *reaction_bond_reacting_center;

protected:
   // S-group kinds, as the reader numbers them.
   enum
   {
      _SGROUP_TYPE_SUP = 1,
      _SGROUP_TYPE_DAT = 2,
      _SGROUP_TYPE_SRU = 3,
      _SGROUP_TYPE_MUL = 4,
      _SGROUP_TYPE_GEN = 5
   };

   Output &_output;
   bool _v2000;
   // The reader knows a centre only by a wedge from it or, in a whole file
   // of a plain molecule without wedges, by 3D coordinates: the enhanced
   // stereo of any other centre would be refused on reading.
   bool _centres_from_xyz = true;
   void _markStatedStereocenters(BaseMolecule &mol, Array<char> &stated);
   // mol's coordinates as a file prints them, into its clone printed
   static void _printCoordinates(BaseMolecule &mol, BaseMolecule &printed, const Array<int> &mapping, int decimals);
   static void _dropCentresLostInPrint(BaseMolecule &mol, Array<char> &carriers, int decimals);
   TAVREL_POOL_MEMBER(Array<int>, _atom_mapping);
   TAVREL_POOL_MEMBER(Array<int>, _bond_mapping);

   void _saveMolecule(BaseMolecule &mol, bool query);
   bool _chooseV2000(BaseMolecule &mol, bool query);
   // Why the molecule (R-group fragments included) cannot be a V2000 file,
   // or null when it can.
   const char *_v2000Obstacle(BaseMolecule &mol, bool query);
   const char *_v2000TableObstacle(BaseMolecule &mol, bool query);

   void _writeHeader(BaseMolecule &mol, Output &out, bool zcoord);
   void _writeOccurrenceRanges(Output &out, const Array<int> &ranges);
   int _getStereocenterParity(BaseMolecule &mol, int atom);

   // V2000
   void _writeCtabHeader2000(Output &out, BaseMolecule &mol);
   void _writeCtab2000(Output &out, BaseMolecule &mol, bool query);
   void _writeRGroupIndices2000(Output &out, BaseMolecule &mol);
   void _writeAttachmentValues2000(Output &out, BaseMolecule &mol);
   void _writeDataSGroupText2000(Output &out, int number, const Array<char> &data);

   // V3000
   void _writeCtabHeader(Output &out);
   void _writeCtab(Output &out, BaseMolecule &mol, bool query);
   void _writeRGroup(Output &out, BaseMolecule &mol, int n);
   void _writeGenericSGroup3000(BaseMolecule::SGroup &group, int n, const char *type, Output &out);
   void _writeMultiString(Output &out, const char *text, int length);
   void _writeAtomLabel(Output &out, int number);

   // Shared by both dialects.
   bool _getRingBondCountFlagValue(QueryMolecule &q, int atom, int &value);
   bool _hasNeighborEitherBond(BaseMolecule &mol, int bond);
   bool _checkAttPointOrder(BaseMolecule &mol, int atom);
   void _writeDataSGroupDisplay(BaseMolecule::DataSGroup &group, Output &out);
   int _reactionValue(const Array<int> *values, int index);
};

} // namespace tavrel

#endif
