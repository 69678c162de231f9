#ifndef TAVREL_MOLECULE_FORMATS_MOLECULE_AUTO_LOADER_H
#define TAVREL_MOLECULE_FORMATS_MOLECULE_AUTO_LOADER_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "molecule/formats/sdf_loader.h"

namespace tavrel
{

class BaseMolecule;
class Molecule;
class QueryMolecule;
class Scanner;

// Reads one molecule whose format nobody states. The tests run in this
// order: gzip (plain loads), an MDLCT record, the QCM container (plain
// loads, 4 bytes or more), a CML document, a single line (SMILES), else the
// first SD record as a Molfile. Every test that does not claim the input
// puts the scanner back where it was, and the tests allocate nothing once
// the scratch pools are warm.
//
// A loader serves one load: construct it, set the options, call one load
// function, read properties if wanted, destroy it.
class MoleculeAutoLoader
{
public:
   DECL_ERROR;

   enum
   {
      // gzip inside gzip is unpacked, one more layer is refused: each layer
      // can multiply the size of what the one above it holds
      MAX_GZIP_LAYERS = 2,
      // most bytes one gzip layer may decompress to
      MAX_GZIP_OUTPUT = 104857600
   };

   // The scanner is not owned and must outlive the loader.
   explicit MoleculeAutoLoader(Scanner &scanner);
   // Reads the zero-terminated text in place.
   explicit MoleculeAutoLoader(const char *text);
   // Reads the array's bytes in place; the array must outlive the loader.
   explicit MoleculeAutoLoader(const Array<char> &arr);
   ~MoleculeAutoLoader();

   MoleculeAutoLoader(const MoleculeAutoLoader &) = delete;
   MoleculeAutoLoader &operator=(const MoleculeAutoLoader &) = delete;

   void loadMolecule(Molecule &mol);
   void loadQueryMolecule(QueryMolecule &mol);

   // True when the stream at its current position is an MDLCT record; its
   // Molfile text, lines ended by line feeds, is then in outbuf. The
   // scanner is always left where it was.
   static bool tryMDLCT(Scanner &scanner, Array<char> &outbuf);

   bool ignore_stereochemistry_errors;
   bool ignore_closing_bond_direction_mismatch;
   bool ignore_noncritical_query_features;
   bool treat_x_as_pseudoatom;
   bool skip_3d_chirality;

   // Data items of the SD record the last load read: name to value, each
   // value its text followed by a zero byte. Empty after every other path.
   TAVREL_POOL_MEMBER(RecordPropertiesMap, properties);

protected:
   void _init();
   void _loadMolecule(BaseMolecule &mol, bool query);
   void _loadMolfile(Scanner &text, BaseMolecule &mol, bool query);

   Scanner *_scanner;
   bool _own_scanner;
   // gzip layers unpacked by the loaders that built this one
   int _gzip_layers;
};

} // namespace tavrel

#endif
