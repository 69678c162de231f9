#ifndef TAVREL_REACTION_QCR_SAVER_H
#define TAVREL_REACTION_QCR_SAVER_H

#include "foundation/exception.h"

namespace tavrel
{

class Output;
class Reaction;

// The stand-alone compact reaction container: a three-byte tag, a flags
// byte and the reaction as CRF without a dictionary, with a coordinate
// block after every molecule when asked for.
class QcrSaver
{
public:
   DECL_ERROR;

   explicit QcrSaver(Output &output);

   QcrSaver(const QcrSaver &) = delete;
   QcrSaver &operator=(const QcrSaver &) = delete;

   void saveReaction(Reaction &reaction);

   // True when the text begins with one of the two tags.
   static bool checkVersion(const char *text);

   // Tags, three characters each: the first format (read only) and the
   // one written now.
   static const char *VERSION1;
   static const char *VERSION2;

   // Flag bit 0: coordinate blocks follow the molecules.
   bool save_xyz;
   // Flag bit 1: the molecules carry bond directions.
   bool save_bond_dirs;
   bool save_highlighting;
   bool save_mapping;

protected:
   Output &_output;
};

} // namespace tavrel

#endif
