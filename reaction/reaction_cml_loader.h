#ifndef TAVREL_REACTION_REACTION_CML_LOADER_H
#define TAVREL_REACTION_REACTION_CML_LOADER_H

#include "foundation/exception.h"

namespace tavrel
{

class Reaction;
class Scanner;

// Reads a CML document whose root, or the child of a <cml> root, is a
// <reaction> element: its title and the molecules of its reactant, product
// and spectator lists.
class ReactionCmlLoader
{
public:
   DECL_ERROR;

   explicit ReactionCmlLoader(Scanner &scanner);
   ~ReactionCmlLoader();

   ReactionCmlLoader(const ReactionCmlLoader &) = delete;
   ReactionCmlLoader &operator=(const ReactionCmlLoader &) = delete;

   void loadReaction(Reaction &reaction);

   bool ignore_stereochemistry_errors;

protected:
   Scanner &_scanner;
};

} // namespace tavrel

#endif
