#ifndef TAVREL_MOLECULE_FORMATS_MOLECULE_CML_SAVER_H
#define TAVREL_MOLECULE_FORMATS_MOLECULE_CML_SAVER_H

#include "foundation/exception.h"

namespace tavrel
{

class Molecule;
class Output;

// Writes one plain molecule as a CML document, or with skip_cml_tag as a
// bare molecule element for the reaction writer's document. With the
// coordinates flag the stereo travels as coordinates and wedges, without
// it as atom parities and cis-trans marks: what the CML reader reads.
class MoleculeCmlSaver
{
public:
   DECL_ERROR;

   explicit MoleculeCmlSaver(Output &output);

   MoleculeCmlSaver(const MoleculeCmlSaver &) = delete;
   MoleculeCmlSaver &operator=(const MoleculeCmlSaver &) = delete;

   void saveMolecule(Molecule &mol);

   bool skip_cml_tag;

protected:
   Output &_output;

   // Attribute text with '&', '<', '>' and '"' as entities.
   void _writeEscaped(const char *text);
};

} // namespace tavrel

#endif
