#include "reaction/qcr_loader.h"

#include <cstring>

#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/qcm_saver.h"
#include "reaction/crf_loader.h"
#include "reaction/qcr_saver.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(QcrLoader, "QCR loader")

QcrLoader::QcrLoader(Scanner &scanner) : _scanner(scanner)
{
}

void QcrLoader::loadReaction(Reaction &reaction)
{
   try
   {
      _loadReaction(reaction);
   }
   catch (Error &)
   {
      throw;
   }
   catch (CrfLoader::Error &)
   {
      throw;
   }
   catch (CmfLoader::Error &)
   {
      throw;
   }
   catch (Exception &e)
   {
      // a container cut before its body, or a drawing the stereo stores
      // cannot mark, is still a bad container
      throw Error("%s", e.message());
   }
}

void QcrLoader::_loadReaction(Reaction &reaction)
{
   char tag[3];
   _scanner.read(3, tag);

   int version = compactContainerVersion(tag, QcrSaver::VERSION1, QcrSaver::VERSION2);
   if (version == 0)
      throw Error("expected '%s' or '%s', got %.*s. Resave your reaction with new format.", QcrSaver::VERSION1,
                  QcrSaver::VERSION2, 3, tag);

   int flags = _scanner.readByte();

   CrfLoader loader(_scanner);
   loader.version = version;
   if (flags & 1)
      loader.xyz_scanner = &_scanner;
   loader.loadReaction(reaction);

   // directions that were not stored are drawn from the stereo
   if ((flags & 1) && !(flags & 2))
      reaction.markStereocenterBonds();
}

} // namespace tavrel
