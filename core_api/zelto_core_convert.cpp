/*
 * Turns one structure text into another form or into a number: SMILES, Molfile, CML, QCM, a
 * fingerprint, a gross formula, a mass, a count or a verdict on consistency. Most calls check the
 * loader settings, load into a pooled molecule, then run a writer or calculator over it. Text and
 * byte results are left in the session buffer and returned as a pointer into it, so a caller must
 * use or copy them before another call writes there. The atom and bond counts are the exception on
 * input: they load with the loader's own defaults and touch no settings.
 */
#include <cstring>
#include <strings.h>

#include "core_api/zelto_core.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/formats/molecule_cml_saver.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/formats/qcm_saver.h"
#include "molecule/gross_formula.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "molecule/molecule_mass.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "molecule/smiles/smiles_saver.h"
#include "search_core/navlo_index.h"
#include "search_core/zelto_context.h"
#include "search_core/zelto_drawing.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

namespace
{
   // Loads the text with the context's two loader settings; the settings
   // must have been checked by the caller.
   void loadWithSettings(ZeltoCore &self, const char *data, int length, Molecule &mol, bool skip_3d_chirality)
   {
      ZeltoContext &context = self.context();
      BufferScanner scanner(data, length);
      MoleculeAutoLoader loader(scanner);
      // The options are plain fields that the loader consults while reading, so they have to be
      // set before loadMolecule runs.
      loader.treat_x_as_pseudoatom = context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = context.ignore_closing_bond_direction_mismatch.get();
      // navloMass is the caller that passes true here; the writers, the fingerprint, the formula
      // and the consistency check pass false.
      loader.skip_3d_chirality = skip_3d_chirality;
      loader.loadMolecule(mol);
   }

   // Call this once, after the writer has finished: it appends to whatever the buffer holds. The
   // pointer is taken after the push because growing the array may move its storage.
   const char *zeroTerminated(ZeltoCore &self)
   {
      self.buffer.push(0);
      return self.buffer.data();
   }

   // Before a writer: what the molecule must get first for that format.
   template <typename Saver> void prepareFor(Molecule &)
   {
   }

   // Chosen at compile time by the Saver type. A format without a specialization gets the empty
   // general template, so its molecule is written just as loaded.
   template <> void prepareFor<MolfileSaver>(Molecule &mol)
   {
      ZeltoDrawing::drawForMolfile(mol);
   }

   // The structure text read with the session's settings and written out
   // whole by a Saver.
   template <typename Saver> const char *writtenBy(const char *data, int length)
   {
      // The name self, used below without a declaration, comes from this macro.
      ZELTO_BEGIN_API_CALL
      {
         _navloCheckPseudoAndCBDM(self);
         TAVREL_POOL_LOCAL(Molecule, mol);
         loadWithSettings(self, data, length, mol, false);
         prepareFor<Saver>(mol);

         ArrayOutput output(self.buffer);
         Saver saver(output);
         saver.saveMolecule(mol);
         return zeroTerminated(self);
      }
      ZELTO_END_API_CALL(nullptr)
   }
} // namespace

// A nonzero canonical selects the canonical writer; 0 writes the molecule in the form it was
// loaded in, without aromatizing it. Both branches fill the session buffer and share the
// terminator step at the end.
extern "C" const char *navloSMILES(const char *data, int length, int canonical)
{
   profTimerStart(t0, "smiles");
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
      TAVREL_POOL_LOCAL(Molecule, mol);
      loadWithSettings(self, data, length, mol, false);

      if (canonical != 0)
      {
         ArrayOutput output(self.buffer);
         // Done before canonical writing so that benzene given as C1=CC=CC=C1 and as c1ccccc1
         // reaches the writer in one form. It changes mol, which is local to this call.
         MoleculeDearomatizer::aromatizeByModel(mol);
         CanonicalSmilesSaver saver(output);
         saver.saveMolecule(mol);
      }
      else
      {
         // what is written must read back as the molecule that was read
         SmilesSaver::saveReadingBack(mol, self.buffer, [](SmilesSaver &) {});
      }
      return zeroTerminated(self);
   }
   ZELTO_END_API_CALL(nullptr)
}

// Through writtenBy this picks the prepareFor specialization, so the molecule passes through
// ZeltoDrawing before the saver sees it.
extern "C" const char *navloMolfile(const char *data, int length)
{
   return writtenBy<MolfileSaver>(data, length);
}

extern "C" const char *navloCML(const char *data, int length)
{
   return writtenBy<MoleculeCmlSaver>(data, length);
}

// The result is bytes with a length, not a terminated text, so the caller has to go by out_length.
// Coordinates are demanded just when save_xyz is nonzero, and that test comes before anything is
// written to the buffer.
extern "C" const char *navloQCM(const char *data, int length, int save_xyz, int *out_length)
{
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
      TAVREL_POOL_LOCAL(Molecule, mol);
      loadWithSettings(self, data, length, mol, false);

      if (save_xyz != 0 && !BaseMolecule::hasCoord(mol))
         throw ZeltoError("molecule has no XYZ");
      ArrayOutput output(self.buffer);
      QcmSaver saver(output);
      saver.save_xyz = save_xyz != 0;
      saver.saveMolecule(mol);
      putOut(out_length, self.buffer.size());
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}

// The result is raw bytes whose size follows from the session's parameters, not from the molecule.
// With extra_bits set and part sizes 10, 5, 5 and 5 it is 3 + 8 * 25 = 203 bytes; without
// extra_bits it is 200. The parameters must be ready before the molecule is loaded, and type is
// handed to the builder before process() computes the bits.
extern "C" const char *navloFingerprint(const char *data, int length, const char *type, int *out_length)
{
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
      ZeltoContext &context = self.context();
      if (!context.fingerprint_params_ready)
         throw ZeltoError("Fingerprint settings not ready");
      TAVREL_POOL_LOCAL(Molecule, mol);
      loadWithSettings(self, data, length, mol, false);
      // as the index computes it: the bits must not depend on how the
      // aromatic rings were written
      MoleculeDearomatizer::aromatizeByModel(mol);

      const MoleculeFingerprintParameters &fp = context.fingerprint_params;
      MoleculeFingerprintBuilder builder(mol, fp);
      builder.parseFingerprintType(type, false);
      builder.process();

      int size = (fp.extra_bits ? 3 : 0) + 8 * (fp.ord_size + fp.any_size + fp.tau_size + fp.sim_size);
      self.buffer.clear_resize(size);
      if (size > 0)
         memcpy(self.buffer.data(), builder.get(), (size_t)size);
      putOut(out_length, size);
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}

// Works in two steps: collect fills a pooled integer array from the molecule, then toString
// formats that array into the session buffer.
extern "C" const char *navloGross(const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
      TAVREL_POOL_LOCAL(Molecule, mol);
      loadWithSettings(self, data, length, mol, false);

      TAVREL_POOL_LOCAL(Array<int>, gross);
      GrossFormula::collect(mol, gross);
      GrossFormula::toString(gross, self.buffer);
      return zeroTerminated(self);
   }
   ZELTO_END_API_CALL(nullptr)
}

// The mass goes out through the pointer, and the return value tells success (1) from failure (-1).
// The specifier is compared without regard to case, and a null or empty one means the molecular
// weight.
extern "C" int navloMass(const char *data, int length, const char *specifier, float *mass)
{
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
      ZeltoContext &context = self.context();

      enum
      {
         // Each branch below either sets kind or throws, so the switch further down needs no
         // default.
         WEIGHT,
         MOST_ABUNDANT,
         MONOISOTOPIC
      } kind;
      // checked before loading: a bad specifier is the caller's fault
      // whatever the structure
      if (specifier == nullptr || specifier[0] == 0 || strcasecmp(specifier, "molecular-weight") == 0)
         kind = WEIGHT;
      else if (strcasecmp(specifier, "most-abundant-mass") == 0)
         kind = MOST_ABUNDANT;
      else if (strcasecmp(specifier, "monoisotopic-mass") == 0)
         kind = MONOISOTOPIC;
      else
         throw ZeltoError("unknown mass specifier: %s", specifier);

      TAVREL_POOL_LOCAL(Molecule, mol);
      loadWithSettings(self, data, length, mol, true);

      MoleculeMass calc;
      calc.relative_atomic_mass_map = &context.atomic_mass_map;
      switch (kind)
      {
      case WEIGHT:
         putOut(mass, calc.molecularWeight(mol));
         break;
      case MOST_ABUNDANT:
         putOut(mass, calc.mostAbundantMass(mol));
         break;
      case MONOISOTOPIC:
         putOut(mass, calc.monoisotopicMass(mol));
         break;
      }
      return 1;
   }
   ZELTO_END_API_CALL(-1)
}

extern "C" const char *navloCheckMolecule(const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      _navloCheckPseudoAndCBDM(self);
   }
   // With good settings control falls through to the second block, where errors become the
   // returned text instead of taking the usual route. A settings failure therefore leaves here and
   // is not reported as a verdict on the structure.
   ZELTO_END_API_CALL(nullptr)

   try
   {
      TAVREL_POOL_LOCAL(Molecule, mol);
      loadWithSettings(self, data, length, mol, false);
      // consistent exactly when the index takes it
      NavloIndex::prepareMolecule(mol);
      // Null is the good answer: the structure loaded and the index preparation accepted it.
      return nullptr;
   }
   catch (Exception &ex)
   {
      // Errors that isStructureError does not put down to the structure get a suffix, so a reader
      // of the text can tell them from bad input.
      if (!isStructureError(ex, false))
         ex.appendMessage(" INTERNAL ERROR");
      // Copied into the session buffer because ex ends with this handler while the returned
      // pointer has to outlive it.
      self.buffer.readString(ex.message(), true);
      return self.buffer.data();
   }
   catch (...)
   {
      return "INTERNAL UNKNOWN ERROR";
   }
}

namespace
{
   // The molecule as loaded, with every loader option off.
   template <typename Count> int countOfLoaded(const char *data, int length, Count count)
   {
      // The count callback runs while the pooled molecule is still held, and it returns a plain
      // number, so nothing refers to the molecule afterwards. Failure gives -1, which leaves 0
      // free as a real count.
      ZELTO_BEGIN_API_CALL
      {
         TAVREL_POOL_LOCAL(Molecule, mol);
         BufferScanner scanner(data, length);
         MoleculeAutoLoader loader(scanner);
         loader.loadMolecule(mol);
         return count(mol);
      }
      ZELTO_END_API_CALL(-1)
   }
} // namespace

extern "C" int navloGetAtomCount(const char *data, int length)
{
   return countOfLoaded(data, length, [](Molecule &mol) { return mol.vertexCount(); });
}

extern "C" int navloGetBondCount(const char *data, int length)
{
   return countOfLoaded(data, length, [](Molecule &mol) { return mol.edgeCount(); });
}
