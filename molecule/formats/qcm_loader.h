#ifndef TAVREL_MOLECULE_FORMATS_QCM_LOADER_H
#define TAVREL_MOLECULE_FORMATS_QCM_LOADER_H

#include "foundation/exception.h"

namespace tavrel
{

class Molecule;
class Scanner;

// Reads one container written by QcmSaver, or one of the first format
// (tag "QCM", CMF version 1), and stops right after it.
class QcmLoader
{
public:
   DECL_ERROR;

   explicit QcmLoader(Scanner &scanner);

   QcmLoader(const QcmLoader &) = delete;
   QcmLoader &operator=(const QcmLoader &) = delete;

   void loadMolecule(Molecule &mol);

protected:
   Scanner &_scanner;

   void _loadMolecule(Molecule &mol);
};

} // namespace tavrel

#endif
