#ifndef TAVREL_REACTION_REACTION_CML_SAVER_H
#define TAVREL_REACTION_REACTION_CML_SAVER_H

#include "foundation/exception.h"

namespace tavrel
{

class Output;
class Reaction;

// Writes a reaction as a CML document: a <reaction> element with one list
// per role present, each molecule as the molecule CML writer writes it.
class ReactionCmlSaver
{
public:
   DECL_ERROR;

   explicit ReactionCmlSaver(Output &output);
   ~ReactionCmlSaver();

   ReactionCmlSaver(const ReactionCmlSaver &) = delete;
   ReactionCmlSaver &operator=(const ReactionCmlSaver &) = delete;

   void saveReaction(Reaction &reaction);

   // No XML declaration and no <cml> wrapper.
   bool skip_cml_tag;

protected:
   Output &_output;
};

} // namespace tavrel

#endif
