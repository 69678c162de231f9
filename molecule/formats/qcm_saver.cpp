#include "molecule/formats/qcm_saver.h"

#include <cstring>

#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"

namespace tavrel
{

void writeCompactContainerHead(Output &output, const char *tag, bool with_xyz, bool with_bond_dirs)
{
   output.write(tag, 3);

   int flags = 0;
   if (with_xyz)
      flags |= 1;
   if (with_bond_dirs)
      flags |= 2;
   output.writeByte((byte)flags);
}

int compactContainerVersion(const char *tag, const char *version1, const char *version2)
{
   if (memcmp(tag, version2, 3) == 0)
      return 2;
   if (memcmp(tag, version1, 3) == 0)
      return 1;
   return 0;
}

const char *QcmSaver::VERSION1 = "QCM";
const char *QcmSaver::VERSION2 = "QM2";

QcmSaver::QcmSaver(Output &output)
    : save_xyz(false), save_bond_dirs(false), save_highlighting(false), save_mapping(false), _output(output)
{
}

bool QcmSaver::checkVersion(const char *text)
{
   return strncmp(text, VERSION1, 3) == 0 || strncmp(text, VERSION2, 3) == 0;
}

bool QcmSaver::wedgesDrawnFromCoordinates(Molecule &mol)
{
   if (mol.stereocenters.size() == 0 && mol.allene_stereo.size() == 0)
      return true;
   // the coordinate block keeps each coordinate to a step of the molecule's
   // box: the test runs on the molecule as the reader gets it back
   TAVREL_POOL_LOCAL(Array<char>, bytes);
   TAVREL_POOL_LOCAL(Molecule, copy);
   try
   {
      ArrayOutput out(bytes);
      CmfSaver saver(out);
      saver.saveMolecule(mol);
      saver.saveXyz(out);
      BufferScanner scanner(bytes);
      CmfLoader loader(scanner);
      loader.loadMolecule(copy);
      loader.loadXyz(scanner);
      copy.stereocenters.markBonds();
      copy.allene_stereo.markBonds();
   }
   catch (Exception &)
   {
      return false;
   }
   return true;
}

void QcmSaver::saveMolecule(Molecule &mol)
{
   // coordinates the wedges cannot be drawn from travel with the directions
   // the molecule has, so that the container reads back
   bool bond_dirs = save_bond_dirs || (save_xyz && !wedgesDrawnFromCoordinates(mol));
   writeCompactContainerHead(_output, VERSION2, save_xyz, bond_dirs);

   CmfSaver saver(_output);
   saver.save_bond_dirs = bond_dirs;
   saver.save_highlighting = save_highlighting;
   saver.save_mapping = save_mapping;
   saver.saveMolecule(mol);

   if (save_xyz)
      saver.saveXyz(_output);
}

} // namespace tavrel
