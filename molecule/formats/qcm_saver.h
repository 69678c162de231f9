#ifndef TAVREL_MOLECULE_FORMATS_QCM_SAVER_H
#define TAVREL_MOLECULE_FORMATS_QCM_SAVER_H

#include "foundation/exception.h"

namespace tavrel
{

class Molecule;
class Output;

// The head the molecule and reaction containers share: the three-byte tag
// and the flags byte (bit 0 coordinates, bit 1 bond directions).
void writeCompactContainerHead(Output &output, const char *tag, bool with_xyz, bool with_bond_dirs);

// The CMF version a container tag stands for: 2 for the current tag, 1 for
// the first one, 0 for anything else.
int compactContainerVersion(const char *tag, const char *version1, const char *version2);

// The stand-alone compact container: a three-byte tag, a flags byte, the
// molecule as uncompressed CMF and, when asked for, its coordinate block.
// It needs no dictionary, so the bytes can be exported and read anywhere.
class QcmSaver
{
public:
   explicit QcmSaver(Output &output);

   QcmSaver(const QcmSaver &) = delete;
   QcmSaver &operator=(const QcmSaver &) = delete;

   void saveMolecule(Molecule &mol);

   // True when the text begins with one of the two tags.
   static bool checkVersion(const char *text);

   // Whether a reader can draw the wedges of mol's centres and allenes from
   // its coordinates, as the container readers do without stored
   // directions: where a geometric test fails there (atoms on one spot or
   // on one line) they refuse the container, so the savers store the
   // directions then.
   static bool wedgesDrawnFromCoordinates(Molecule &mol);

   // Tags, three characters each: the first format (read only) and the
   // one written now.
   static const char *VERSION1;
   static const char *VERSION2;

   // Flag bit 0: a coordinate block follows the CMF.
   bool save_xyz;
   // Flag bit 1: the CMF carries bond directions.
   bool save_bond_dirs;
   bool save_highlighting;
   bool save_mapping;

protected:
   Output &_output;
};

} // namespace tavrel

#endif
