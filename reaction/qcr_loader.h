#ifndef TAVREL_REACTION_QCR_LOADER_H
#define TAVREL_REACTION_QCR_LOADER_H

#include "foundation/exception.h"

namespace tavrel
{

class Reaction;
class Scanner;

// Reads one container written by QcrSaver, or one of the first format
// (tag "QCR", CMF version 1).
class QcrLoader
{
public:
   DECL_ERROR;

   explicit QcrLoader(Scanner &scanner);

   QcrLoader(const QcrLoader &) = delete;
   QcrLoader &operator=(const QcrLoader &) = delete;

   void loadReaction(Reaction &reaction);

protected:
   Scanner &_scanner;

   void _loadReaction(Reaction &reaction);
};

} // namespace tavrel

#endif
