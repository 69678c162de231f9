// What an SD or RD export writes of a structure that is stored as a connection table already: the
// table as it is. Every other stored form is converted by navloMolfile or tekroRxnfile, as molfile()
// and rxnfile() convert it.

#include <cstring>

#include "core_api/zelto_core.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/molecule.h"
#include "reaction/reaction.h"
#include "reaction/rxnfile_loader.h"
#include "search_core/zelto_context.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

namespace
{
   const char *resultText(ZeltoCore &self)
   {
      self.buffer.push(0);
      return self.buffer.data();
   }

   bool startsWith(const char *data, int length, const char *prefix)
   {
      int i = 0;
      for (; prefix[i] != 0; i++)
         if (i >= length || data[i] != prefix[i])
            return false;
      return true;
   }
} // namespace

// The Molfile of a structure stored as a Molfile or as an SD record, plain or gzip (the record's own
// data items left out, lines ended by line feeds), once it reads with the session's settings. The empty text
// for any other stored form, and for a table that does not read: its conversion then tells why.
extern "C" const char *navloStoredMolfile(const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
      ZeltoContext &context = self.context();
      self.buffer.clear();
      BufferScanner scanner(data, length);
      // a single line is SMILES (or a binary form), never a table
      if (length > 0 && !Scanner::isSingleLine(scanner))
      {
         try
         {
            SdfLoader sdf(scanner);
            sdf.readNext();
            BufferScanner text(sdf.data);
            MolfileLoader loader(text);
            loader.treat_x_as_pseudoatom = context.treat_x_as_pseudoatom.get();
            TAVREL_POOL_LOCAL(Molecule, mol);
            loader.loadMolecule(mol);
            self.buffer.copy(sdf.data);
         }
         catch (Exception &)
         {
            self.buffer.clear();
         }
      }
      return resultText(self);
   }
   ZELTO_END_API_CALL(nullptr)
}

// The Rxnfile of a reaction stored as one, once it reads with the session's settings; the empty text
// for any other stored form and for an Rxnfile that does not read.
extern "C" const char *tekroStoredRxnfile(const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
      ZeltoContext &context = self.context();
      self.buffer.clear();
      if (startsWith(data, length, "$RXN"))
      {
         try
         {
            BufferScanner scanner(data, length);
            RxnfileLoader loader(scanner);
            loader.treat_x_as_pseudoatom = context.treat_x_as_pseudoatom.get();
            TAVREL_POOL_LOCAL(Reaction, reaction);
            loader.loadReaction(reaction);
            self.buffer.clear_resize(length);
            memcpy(self.buffer.data(), data, (size_t)length);
         }
         catch (Exception &)
         {
            self.buffer.clear();
         }
      }
      return resultText(self);
   }
   ZELTO_END_API_CALL(nullptr)
}
