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

public:
   // Text for an attribute value of the document: markup characters as
   // entities, and what XML cannot hold made harmless: a byte that is not
   // part of valid UTF-8 becomes the character of that code (Latin-1), a
   // control character a '?'. The reaction writer uses it for its title.
   static void writeXmlText(Output &output, const char *text);
};

} // namespace tavrel

#endif
