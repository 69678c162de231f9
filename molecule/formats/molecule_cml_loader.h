#ifndef TAVREL_MOLECULE_FORMATS_MOLECULE_CML_LOADER_H
#define TAVREL_MOLECULE_FORMATS_MOLECULE_CML_LOADER_H

#include "foundation/exception.h"

class TiXmlHandle;

namespace tavrel
{

class Molecule;
class Scanner;

// Reads one molecule of a CML document: atoms with element, isotope,
// charge, radical, hydrogen count and coordinates, bonds with orders and
// wedges, stereocentres from atom parities or wedges, cis-trans bonds from
// bond marks or coordinates. Plain molecules only.
//
// A reader serves one load: construct it, set the option, call
// loadMolecule once. The document comes from users: every failure ends in
// Error or the error of the container or molecule operation that refused.
class MoleculeCmlLoader
{
public:
   DECL_ERROR;

   enum
   {
      // TinyXML parses and destroys element trees recursively, one stack
      // frame per level, so user text must not choose the depth.
      MAX_XML_DEPTH = 256
   };

   // The whole rest of the scanner is one XML document.
   explicit MoleculeCmlLoader(Scanner &scanner);
   // The handle designates the molecule element of a document that the
   // caller keeps alive during the load.
   explicit MoleculeCmlLoader(TiXmlHandle &handle);

   MoleculeCmlLoader(const MoleculeCmlLoader &) = delete;
   MoleculeCmlLoader &operator=(const MoleculeCmlLoader &) = delete;

   void loadMolecule(Molecule &mol);

   // Fails unless the elements of the zero-terminated XML text nest at most
   // MAX_XML_DEPTH deep; run it before TinyXML parses user text.
   static void checkXmlDepth(const char *text);

   // Wedges and parities that form no stereocentre are dropped instead of
   // failing the load.
   bool ignore_stereochemistry_errors;
   // no centres from the 3D coordinates of a structure without parities
   // or wedges
   bool skip_3d_chirality;

protected:
   void _loadMolecule(TiXmlHandle &handle, Molecule &mol);

   Scanner *_scanner;
   TiXmlHandle *_handle;
};

} // namespace tavrel

#endif
