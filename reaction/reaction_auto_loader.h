#ifndef TAVREL_REACTION_REACTION_AUTO_LOADER_H
#define TAVREL_REACTION_REACTION_AUTO_LOADER_H

#include "foundation/array.h"
#include "foundation/exception.h"

namespace tavrel
{

class BaseReaction;
class QueryReaction;
class Reaction;
class Scanner;

// Reads a reaction of unknown format from the current position: gzip,
// an MDL clipboard record, the QCR container, CML, one line of reaction
// SMILES, else an Rxnfile. Each reader gets the options it knows.
class ReactionAutoLoader
{
public:
   DECL_ERROR;

   // The scanner is not owned and must outlive the loader.
   explicit ReactionAutoLoader(Scanner &scanner);
   // Reads the array's bytes in place; the array must outlive the loader.
   explicit ReactionAutoLoader(const Array<char> &arr);
   // Reads the zero-terminated text in place.
   explicit ReactionAutoLoader(const char *text);
   ~ReactionAutoLoader();

   ReactionAutoLoader(const ReactionAutoLoader &) = delete;
   ReactionAutoLoader &operator=(const ReactionAutoLoader &) = delete;

   void loadReaction(Reaction &reaction);
   void loadQueryReaction(QueryReaction &reaction);

   bool treat_x_as_pseudoatom;
   bool ignore_closing_bond_direction_mismatch;
   bool ignore_stereochemistry_errors;
   bool ignore_noncritical_query_features;

protected:
   Scanner *_scanner;
   bool _own_scanner;
   // gzip layers unpacked by the loaders that built this one
   int _gzip_layers;

   void _init();
   void _loadReaction(BaseReaction &reaction, bool query);
};

} // namespace tavrel

#endif
