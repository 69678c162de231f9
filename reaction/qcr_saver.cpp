/*
 * Writes a reaction as one compact container: the head with tag and flags first, then the CRF body
 * through a CrfSaver on the same output. The options are settled before the head goes out, because
 * its flags must agree with what the body then holds.
 */
#include "reaction/qcr_saver.h"

#include <cstring>

#include "foundation/output.h"
#include "molecule/formats/qcm_saver.h"
#include "reaction/crf_saver.h"
#include "reaction/reaction.h"

namespace tavrel
{

IMPL_ERROR(QcrSaver, "QCR saver")

const char *QcrSaver::VERSION1 = "QCR";
const char *QcrSaver::VERSION2 = "QR2";

QcrSaver::QcrSaver(Output &output)
    : save_xyz(false), save_bond_dirs(false), save_highlighting(false), save_mapping(false), _output(output)
{
}

bool QcrSaver::checkVersion(const char *text)
{
   // The comparison stops at a terminating zero, so text shorter than three characters is rejected
   // without reading past its end.
   return strncmp(text, VERSION1, 3) == 0 || strncmp(text, VERSION2, 3) == 0;
}

void QcrSaver::saveReaction(Reaction &reaction)
{
   // coordinates the wedges cannot be drawn from travel with the directions
   // the molecules have, so that the container reads back
   bool bond_dirs = save_bond_dirs;
   // One molecule whose wedges cannot be redrawn is enough to store directions for all, since the
   // container has a single flag for them.
   if (save_xyz)
      for (int i = reaction.begin(); i != reaction.end() && !bond_dirs; i = reaction.next(i))
         bond_dirs = !QcmSaver::wedgesDrawnFromCoordinates(reaction.getMolecule(i));
   writeCompactContainerHead(_output, VERSION2, save_xyz, bond_dirs);

   CrfSaver saver(_output);
   if (save_xyz)
      saver.xyz_output = &_output;
   saver.save_bond_dirs = bond_dirs;
   saver.save_highlighting = save_highlighting;
   saver.save_mapping = save_mapping;
   saver.saveReaction(reaction);
}

} // namespace tavrel
