/*
 * Finds the format of one molecule by probing the input and hands the input to the matching
 * reader. Each probe notes the scanner position, reads ahead and seeks back when it declines, so
 * the next probe meets the same bytes; the source must therefore be able to seek. Gzip data is
 * unpacked into memory and given to a nested loader with the same options, while MDLCT and SD
 * input is reduced to Molfile text that goes through one shared last step.
 */
#include "molecule/formats/molecule_auto_loader.h"

#include <cstring>

#include "foundation/scanner.h"
#include "molecule/base_molecule.h"
#include "molecule/formats/gzip_scanner.h"
#include "molecule/formats/molecule_cml_loader.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/qcm_loader.h"
#include "molecule/formats/qcm_saver.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel
{

IMPL_ERROR(MoleculeAutoLoader, "molecule auto loader")

MoleculeAutoLoader::MoleculeAutoLoader(Scanner &scanner)
    : TAVREL_POOL_MEMBER_INIT(properties), _scanner(&scanner), _own_scanner(false), _gzip_layers(0)
{
   _init();
}

MoleculeAutoLoader::MoleculeAutoLoader(const char *text)
    : TAVREL_POOL_MEMBER_INIT(properties), _scanner(nullptr), _own_scanner(false), _gzip_layers(0)
{
   _scanner = new BufferScanner(text);
   _own_scanner = true;
   _init();
}

MoleculeAutoLoader::MoleculeAutoLoader(const Array<char> &arr)
    : TAVREL_POOL_MEMBER_INIT(properties), _scanner(nullptr), _own_scanner(false), _gzip_layers(0)
{
   _scanner = new BufferScanner(arr);
   _own_scanner = true;
   _init();
}

MoleculeAutoLoader::~MoleculeAutoLoader()
{
   // The flag is set only by the constructors that create a scanner themselves; a scanner passed
   // in by the caller is left alone.
   if (_own_scanner)
      delete _scanner;
}

void MoleculeAutoLoader::_init()
{
   // The options are read during the load, so a caller changes them between construction and the
   // load call.
   ignore_stereochemistry_errors = false;
   ignore_closing_bond_direction_mismatch = false;
   ignore_noncritical_query_features = false;
   treat_x_as_pseudoatom = false;
   skip_3d_chirality = false;
}

void MoleculeAutoLoader::loadMolecule(Molecule &mol)
{
   _loadMolecule(mol, false);
}

void MoleculeAutoLoader::loadQueryMolecule(QueryMolecule &mol)
{
   _loadMolecule(mol, true);
}

bool MoleculeAutoLoader::tryMDLCT(Scanner &scanner, Array<char> &outbuf)
{
   // a line length is one byte of at most 90 ('Z'), so text that starts with
   // a lower-case letter is refused at its first byte
   enum
   {
      MAX_LINE = 90
   };

   int pos = scanner.tell();
   bool endmark = false;
   // One byte more than the longest line, for the zero that lets strcmp compare it.
   char line[MAX_LINE + 1];

   outbuf.clear();
   while (!scanner.isEOF())
   {
      int len = scanner.readByte();
      // An impossible length ends the scan but does not refuse the record by itself: the result is
      // still true when the line just before it ended a molecule.
      if (len > MAX_LINE)
         break;

      for (int i = 0; i < len; i++)
      {
         if (scanner.isEOF())
         {
            // A line cut short by the end of the input refuses the whole record, even when an end
            // mark came earlier.
            scanner.seek(pos, SEEK_SET);
            return false;
         }
         line[i] = scanner.readChar();
      }
      line[len] = 0;

      // after the end of a molecule only the end of a table or the next
      // molecule of the same record may follow
      if (endmark && strcmp(line, "$END CTAB") != 0 && strcmp(line, "$MOL") != 0)
         break;

      // Set anew for each line, so it tells whether the last accepted line ended a molecule:
      // length 6 with "M  END" sets it, a following length 9 with "$END CTAB" clears it again.
      endmark = (strcmp(line, "M  END") == 0 || strcmp(line, "$END MOL") == 0);
      outbuf.appendString(line, false);
      outbuf.push('\n');
   }

   scanner.seek(pos, SEEK_SET);
   return endmark;
}

void MoleculeAutoLoader::_loadMolecule(BaseMolecule &mol, bool query)
{
   Scanner &scanner = *_scanner;
   properties.clear();

   // gzip
   if (!query && scanner.length() >= 2)
   {
      int pos = scanner.tell();
      unsigned char signature[2];
      scanner.readCharsFix(2, (char *)signature);
      scanner.seek(pos, SEEK_SET);

      if (signature[0] == 0x1F && signature[1] == 0x8B)
      {
         // The outermost loader counts 0 and unpacks, the one it builds counts 1 and unpacks, and
         // the third counts 2 and fails here if its input is gzip again.
         if (_gzip_layers >= MAX_GZIP_LAYERS)
            throw Error("gzip data nested deeper than %d layers", (int)MAX_GZIP_LAYERS);

         TAVREL_POOL_LOCAL(Array<char>, buf);
         {
            // The block ends the gzip scanner, and with it the zlib state, before the nested
            // loader starts; only the unpacked bytes stay.
            GZipScanner gzscanner(scanner);
            gzscanner.output_limit = MAX_GZIP_OUTPUT;
            gzscanner.readAll(buf);
         }

         // The nested loader runs every test again on the unpacked bytes and reads them in place,
         // so buf must live until it returns. An option added to this class has to be copied here
         // too, or compressed input would ignore it.
         MoleculeAutoLoader inner(buf);
         inner.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
         inner.ignore_closing_bond_direction_mismatch = ignore_closing_bond_direction_mismatch;
         inner.ignore_noncritical_query_features = ignore_noncritical_query_features;
         inner.treat_x_as_pseudoatom = treat_x_as_pseudoatom;
         inner.skip_3d_chirality = skip_3d_chirality;
         inner._gzip_layers = _gzip_layers + 1;
         inner.loadMolecule(mol.asMolecule());
         return;
      }
   }

   // MDLCT
   {
      TAVREL_POOL_LOCAL(Array<char>, buf);
      if (tryMDLCT(scanner, buf))
      {
         // The Molfile is read from the extracted copy, so the original scanner still stands
         // before the record after this load.
         BufferScanner text(buf);
         _loadMolfile(text, mol, query);
         return;
      }
   }

   // QCM container
   if (!query && scanner.length() >= 4)
   {
      int pos = scanner.tell();
      char tag[4];
      scanner.readCharsFix(3, tag);
      tag[3] = 0;
      scanner.seek(pos, SEEK_SET);

      if (QcmSaver::checkVersion(tag))
      {
         QcmLoader loader(scanner);
         loader.loadMolecule(mol.asMolecule());
         return;
      }
   }

   // CML
   {
      int pos = scanner.tell();
      scanner.skipSpace();
      // A leading '<' is not enough: without "<molecule" further on, the position is restored and
      // the later tests get the text.
      if (scanner.lookNext() == '<' && scanner.findWord("<molecule"))
      {
         MoleculeCmlLoader loader(scanner);
         loader.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
         loader.skip_3d_chirality = skip_3d_chirality;
         if (query)
            throw Error("CML queries not supported");
         loader.loadMolecule(mol.asMolecule());
         return;
      }
      scanner.seek(pos, SEEK_SET);
   }

   // a single line: SMILES
   if (Scanner::isSingleLine(scanner))
   {
      SmilesLoader loader(scanner);
      loader.ignore_closing_bond_direction_mismatch = ignore_closing_bond_direction_mismatch;
      loader.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
      if (query)
         loader.loadQueryMolecule(mol.asQueryMolecule());
      else
         loader.loadMolecule(mol.asMolecule());
      return;
   }

   // the first record of an SD file
   SdfLoader sdf(scanner);
   sdf.readNext();

   properties.clear();
   // The SD loader dies with this function, so names and values are copied out. This comes before
   // the Molfile is parsed, so they are there even when parsing throws.
   for (int i = sdf.properties.begin(); i != sdf.properties.end(); i = sdf.properties.next(i))
      properties.insert(sdf.properties.key(i)).copy(sdf.properties.value(i));

   BufferScanner text(sdf.data);
   _loadMolfile(text, mol, query);
}

// A Molfile found inside another wrapper (an MDLCT record, an SD record)
// is read with the options the caller set on this loader.
void MoleculeAutoLoader::_loadMolfile(Scanner &text, BaseMolecule &mol, bool query)
{
   MolfileLoader loader(text);
   loader.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
   loader.treat_x_as_pseudoatom = treat_x_as_pseudoatom;
   loader.skip_3d_chirality = skip_3d_chirality;
   loader.ignore_noncritical_query_features = ignore_noncritical_query_features;
   if (query)
      loader.loadQueryMolecule(mol.asQueryMolecule());
   else
      loader.loadMolecule(mol.asMolecule());
}

} // namespace tavrel
