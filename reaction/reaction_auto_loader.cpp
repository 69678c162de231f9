/*
 * Detects the format of a reaction by peeking at the scanner and hands it to the matching loader.
 * _loadReaction tries the formats from the most distinctive to the least: binary signatures and
 * tags first, then CML, then a single line as SMILES, with Rxnfile as the fallback that needs no
 * signature. Each failed test must leave the scanner where it started, since the next test reads
 * from there. Gzip data is unpacked and passed to a nested loader that repeats the whole
 * detection.
 */
#include "reaction/reaction_auto_loader.h"

#include <cstdio>

#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/formats/gzip_scanner.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "reaction/qcr_loader.h"
#include "reaction/qcr_saver.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_cml_loader.h"
#include "reaction/reaction_smiles_loader.h"
#include "reaction/rxnfile_loader.h"

namespace tavrel
{

IMPL_ERROR(ReactionAutoLoader, "reaction auto loader")

ReactionAutoLoader::ReactionAutoLoader(Scanner &scanner) : _scanner(&scanner), _own_scanner(false), _gzip_layers(0)
{
   _init();
}

// The array and text constructors create their own BufferScanner, which the destructor deletes; a
// scanner passed in by the caller is left alone.
ReactionAutoLoader::ReactionAutoLoader(const Array<char> &arr)
    : _scanner(new BufferScanner(arr)), _own_scanner(true), _gzip_layers(0)
{
   _init();
}

ReactionAutoLoader::ReactionAutoLoader(const char *text)
    : _scanner(new BufferScanner(text)), _own_scanner(true), _gzip_layers(0)
{
   _init();
}

ReactionAutoLoader::~ReactionAutoLoader()
{
   if (_own_scanner)
      delete _scanner;
}

void ReactionAutoLoader::_init()
{
   treat_x_as_pseudoatom = false;
   ignore_closing_bond_direction_mismatch = false;
   ignore_stereochemistry_errors = false;
   ignore_noncritical_query_features = false;
}

void ReactionAutoLoader::loadReaction(Reaction &reaction)
{
   _loadReaction(reaction, false);
}

void ReactionAutoLoader::loadQueryReaction(QueryReaction &reaction)
{
   _loadReaction(reaction, true);
}

// Shared by both public methods. The query flag must match the real type of the reaction, because
// it decides whether asQueryReaction() or asReaction() is called on it.
void ReactionAutoLoader::_loadReaction(BaseReaction &reaction, bool query)
{
   Scanner &scanner = *_scanner;
   // peeks look at what is left, so a short text near the end of a larger
   // scanner is still read
   int left = scanner.length() - scanner.tell();

   if (left >= 2)
   {
      int pos = scanner.tell();
      unsigned char signature[2];
      scanner.readCharsFix(2, (char *)signature);
      scanner.seek(pos, SEEK_SET);

      // These two bytes open every gzip stream.
      if (signature[0] == 0x1F && signature[1] == 0x8B)
      {
         // the molecule detector's bound: a self-reproducing stream must not
         // recurse without end
         if (_gzip_layers >= MoleculeAutoLoader::MAX_GZIP_LAYERS)
            throw Error("gzip data nested deeper than %d layers", (int)MoleculeAutoLoader::MAX_GZIP_LAYERS);

         TAVREL_POOL_LOCAL(Array<char>, buf);
         {
            // The inner block ends the unpacker's life before parsing starts; only the unpacked
            // bytes in buf are needed from here on.
            GZipScanner gzscanner(scanner);
            gzscanner.output_limit = MoleculeAutoLoader::MAX_GZIP_OUTPUT;
            gzscanner.readAll(buf);
         }
         // The nested loader reads buf in place, so buf is declared first and outlives it.
         ReactionAutoLoader inner(buf);
         inner.treat_x_as_pseudoatom = treat_x_as_pseudoatom;
         inner.ignore_closing_bond_direction_mismatch = ignore_closing_bond_direction_mismatch;
         inner.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
         inner.ignore_noncritical_query_features = ignore_noncritical_query_features;
         // Passing the depth on is what makes the limit above work; a fresh loader starts at 0 and
         // would never reach it.
         inner._gzip_layers = _gzip_layers + 1;
         if (query)
            inner.loadQueryReaction(reaction.asQueryReaction());
         else
            inner.loadReaction(reaction.asReaction());
         return;
      }
   }

   {
      TAVREL_POOL_LOCAL(Array<char>, buf);
      // On success buf holds the decoded record, which is then read as an Rxnfile in place of the
      // original scanner.
      if (MoleculeAutoLoader::tryMDLCT(scanner, buf))
      {
         BufferScanner text(buf);
         RxnfileLoader loader(text);
         loader.treat_x_as_pseudoatom = treat_x_as_pseudoatom;
         loader.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
         loader.ignore_noncritical_query_features = ignore_noncritical_query_features;
         if (query)
            loader.loadQueryReaction(reaction.asQueryReaction());
         else
            loader.loadReaction(reaction.asReaction());
         return;
      }
   }

   // Requires at least one byte after the three-character tag; shorter input goes on to the text
   // formats.
   if (left > 3)
   {
      int pos = scanner.tell();
      char tag[4] = {0, 0, 0, 0};
      scanner.readCharsFix(3, tag);
      scanner.seek(pos, SEEK_SET);
      if (QcrSaver::checkVersion(tag))
      {
         // QcrLoader fills plain reactions only, so a query is refused here rather than tried as
         // another format.
         if (query)
            throw Error("cannot load query reaction from QCR format");
         QcrLoader loader(scanner);
         loader.loadReaction(reaction.asReaction());
         return;
      }
   }

   int pos = scanner.tell();
   scanner.skipSpace();
   // The cheap test for '<' comes first, so text that cannot be XML is not searched for the
   // reaction element.
   if (scanner.lookNext() == '<' && scanner.findWord("<reaction"))
   {
      if (query)
         throw Error("CML queries not supported");
      ReactionCmlLoader loader(scanner);
      loader.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
      loader.loadReaction(reaction.asReaction());
      return;
   }
   // Undoes the skipped blanks and any search. Leading blank lines matter to an Rxnfile, whose
   // header is read line by line.
   scanner.seek(pos, SEEK_SET);

   if (Scanner::isSingleLine(scanner))
   {
      RSmilesLoader loader(scanner);
      loader.ignore_closing_bond_direction_mismatch = ignore_closing_bond_direction_mismatch;
      if (query)
         loader.loadQueryReaction(reaction.asQueryReaction());
      else
         loader.loadReaction(reaction.asReaction());
      return;
   }

   // Nothing is recognised at this point, so input in an unknown format is reported by the Rxnfile
   // loader's own errors.
   RxnfileLoader loader(scanner);
   loader.treat_x_as_pseudoatom = treat_x_as_pseudoatom;
   loader.ignore_stereochemistry_errors = ignore_stereochemistry_errors;
   loader.ignore_noncritical_query_features = ignore_noncritical_query_features;
   if (query)
      loader.loadQueryReaction(reaction.asQueryReaction());
   else
      loader.loadReaction(reaction.asReaction());
}

} // namespace tavrel
