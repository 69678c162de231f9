#include "molecule/formats/qcm_saver.h"

#include <cstring>

#include "foundation/output.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"

namespace tavrel
{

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
   _output.write(VERSION2, 3);

   int flags = 0;
   if (save_xyz)
      flags |= 1;
   if (save_bond_dirs)
      flags |= 2;
   _output.writeByte((byte)flags);

   CmfSaver saver(_output);
   saver.save_bond_dirs = save_bond_dirs;
   saver.save_highlighting = save_highlighting;
   saver.save_mapping = save_mapping;
   saver.saveMolecule(mol);

   if (save_xyz)
      saver.saveXyz(_output);
}

} // namespace tavrel
