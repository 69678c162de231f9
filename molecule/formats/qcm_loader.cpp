#include "molecule/formats/qcm_loader.h"

#include <cstring>

#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/qcm_saver.h"
#include "molecule/molecule.h"

namespace tavrel
{

IMPL_ERROR(QcmLoader, "QCM loader")

QcmLoader::QcmLoader(Scanner &scanner) : _scanner(scanner)
{
}

void QcmLoader::loadMolecule(Molecule &mol)
{
   try
   {
      _loadMolecule(mol);
   }
   catch (Error &)
   {
      throw;
   }
   catch (CmfLoader::Error &)
   {
      throw;
   }
   catch (Exception &e)
   {
      // a container cut before its CMF, or a drawing the stereo stores
      // cannot mark, is still a bad container
      throw Error("%s", e.message());
   }
}

void QcmLoader::_loadMolecule(Molecule &mol)
{
   char tag[3];
   _scanner.read(3, tag);

   int version = compactContainerVersion(tag, QcmSaver::VERSION1, QcmSaver::VERSION2);
   if (version == 0)
      throw Error("expected '%s' or '%s', got %.*s. Resave your molecule with new format.", QcmSaver::VERSION1,
                  QcmSaver::VERSION2, 3, tag);

   int flags = _scanner.readByte();

   CmfLoader loader(_scanner);
   loader.version = version;
   loader.loadMolecule(mol);

   if (flags & 1)
   {
      loader.loadXyz(_scanner);
      // directions that were not stored are drawn from the stereo
      if (!(flags & 2))
      {
         mol.stereocenters.markBonds();
         mol.allene_stereo.markBonds();
      }
   }
}

} // namespace tavrel
