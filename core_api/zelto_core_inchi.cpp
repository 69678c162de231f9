/*
 * Computes an InChI from a structure text and an InChIKey from an InChI, leaving either result in
 * the session buffer.
 */
#include "core_api/tavrel_inchi.h"
#include "core_api/zelto_core.h"
#include "foundation/reusable_obj.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/molecule.h"
#include "search_core/zelto_context.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

// Both loader settings are checked, then applied before loading. The options must reach the InChI
// object before it saves, and out_length receives the buffer's size as the save left it.
extern "C" const char *navloInChI(const char *data, int length, const char *options, int *out_length)
{
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
      ZeltoContext &context = self.context();
      TAVREL_POOL_LOCAL(Molecule, mol);
      BufferScanner scanner(data, length);
      MoleculeAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = context.ignore_closing_bond_direction_mismatch.get();
      loader.loadMolecule(mol);

      TavrelInchi inchi;
      inchi.setOptions(options);
      inchi.saveMoleculeIntoInchi(mol, self.buffer);
      putOut(out_length, self.buffer.size());
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}

// Works on the InChI text alone, so it loads no structure and checks no loader settings.
extern "C" const char *navloInChIKey(const char *inchi)
{
   ZELTO_BEGIN_API_CALL
   {
      TavrelInchi::InChIKey(inchi, self.buffer);
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}
