#ifndef ZELTO_CORE_API_TAVREL_INCHI_H
#define ZELTO_CORE_API_TAVREL_INCHI_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{
   class Molecule;

   // InChI and InChIKey through the IUPAC InChI library, and the way back
   // from an InChI to a molecule. One object serves one conversion on one
   // thread; the library itself is entered by one thread at a time.
   class TavrelInchi
   {
   public:
      DECL_ERROR;

      enum
      {
         // what the library's atom record and atom numbers can hold
         MAX_ATOMS = 1023,
         MAX_NEIGHBOURS = 20,
         // 27 characters and a zero byte
         KEY_SIZE = 28
      };

      TavrelInchi();
      ~TavrelInchi();

      TavrelInchi(const TavrelInchi &) = delete;
      TavrelInchi &operator=(const TavrelInchi &) = delete;

      // Options become the empty text, the library's texts are dropped.
      void clear();

      // '/' and '-' both introduce an option; the library is given '-'.
      void setOptions(const char *text);

      // result gets the zero-terminated InChI; it is not touched on failure.
      void saveMoleculeIntoInchi(Molecule &molecule, Array<char> &result);

      // result gets the zero-terminated key (KEY_SIZE bytes).
      static void InChIKey(const char *inchi, Array<char> &result);

      void loadMoleculeFromInchi(const char *inchi, Molecule &molecule);

      // Names the InChI library the module is linked with.
      static const char *version();

      // Every call into the library of every thread runs under it.
      static OsLock inchi_lock;

      // The library's message, log and auxiliary information of the last
      // conversion (zero-terminated, empty when it gave none).
      TAVREL_POOL_MEMBER(Array<char>, warning);
      TAVREL_POOL_MEMBER(Array<char>, log);
      TAVREL_POOL_MEMBER(Array<char>, aux_info);
      // Always zero-terminated.
      TAVREL_POOL_MEMBER(Array<char>, options);
   };
} // namespace tavrel

#endif
