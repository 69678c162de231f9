#include "molecule/formats/qcm_saver.h"

#include <cstring>

#include "foundation/output.h"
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

void QcmSaver::saveMolecule(Molecule &mol)
{
   writeCompactContainerHead(_output, VERSION2, save_xyz, save_bond_dirs);

   CmfSaver saver(_output);
   saver.save_bond_dirs = save_bond_dirs;
   saver.save_highlighting = save_highlighting;
   saver.save_mapping = save_mapping;
   saver.saveMolecule(mol);

   if (save_xyz)
      saver.saveXyz(_output);
}

} // namespace tavrel
