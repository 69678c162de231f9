/*
 * Builds the stored form of one molecule in two steps. compute reads a structure, brings it into
 * the common aromatic form and derives the hashes and, unless told to skip it, the fingerprint.
 * writeCompact then works on the molecule that compute left behind and derives the compact bytes,
 * coordinates, gross formula, element counts and mass. The texts and arrays handed out by the
 * getters are the object's own buffers, so they must be used or copied before the next record.
 */
#include "search_core/navlo_index.h"

#include <cstring>

#include "foundation/os_sync_wrapper.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/gross_formula.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "molecule/molecule_mass.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   // The order fixes the positions in the text built by writeCompact. NavloGross::parseQuery names
   // its cnt_ columns from the same array, so a change here reaches both the stored rows and the
   // queries.
   const int NavloIndex::counted_elements[6] = {6, 7, 8, 15, 16, 1};

   NavloIndex::NavloIndex() : _molecular_mass(0), _sim_bits_count(0)
   {
   }

   NavloIndex::~NavloIndex()
   {
   }

   void NavloIndex::_clearFingerprint()
   {
      _fingerprint.clear();
      _fingerprint_sim_str.clear();
      // -1 marks a record without a fingerprint, since 0 is a count that a real one can have.
      _sim_bits_count = -1;
   }

   void NavloIndex::clear()
   {
      _cmf.clear();
      _xyz.clear();
      _hash_list.clear();
      _gross_string.clear();
      _counted_elements_string.clear();
      _clearFingerprint();
      _molecular_mass = -1.0f;
   }

   void NavloIndex::compute(Scanner &scanner, Output &output)
   {
      if (!_mol)
         _mol.reset(new Molecule());
      Molecule &mol = *_mol;

      // both options are tested before anything is read
      MoleculeAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = context->treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = context->ignore_closing_bond_direction_mismatch.get();
      loader.loadMolecule(mol);

      mol.clearSGroups();
      // A structure with bad valences throws here, before a hash or fingerprint is made from it;
      // the later steps all see the aromatized form.
      prepareMolecule(mol);

      NavloExact::calculateHash(mol, _hash_list);

      if (skip_fingerprint)
         // a record without a fingerprint must not carry the previous one's
         _clearFingerprint();
      else
      {
         const MoleculeFingerprintParameters &params = context->fingerprint_params;
         profTimerStart(tfing, "moleculeIndex.createFingerprint");
         MoleculeFingerprintBuilder builder(mol, params);
         builder.process();
         profTimerStop(tfing);

         // Three bytes for the extra bits, if they are on, then 8 bytes per unit of the four
         // sizes: extra bits with sizes 2, 1, 0 and 1 give 3 + 8 * 4 = 35.
         // NavloSimilarity::_buildFingerprint repeats this sum and must change with it.
         int size = (params.extra_bits ? 3 : 0) + 8 * (params.ord_size + params.any_size + params.tau_size +
                                                       params.sim_size);
         _fingerprint.clear_resize(size > 0 ? size : 0);
         if (size > 0)
            memcpy(_fingerprint.data(), builder.get(), size);

         _sim_bits_count = builder.countBits_Sim();
         // With skip_fingerprint set this word is not written, and compute leaves output
         // untouched.
         output.writeBinaryWord((unsigned short)_sim_bits_count);

         static const char digits[] = "0123456789ABCDEF";
         const unsigned char *sim = builder.getSim();
         int sim_bytes = 8 * params.sim_size;
         // Two hex digits a byte and a closing zero: a sim_size of 2 gives 16 bytes and 33
         // characters, and the byte 0xA7 becomes A7.
         _fingerprint_sim_str.clear_resize(sim_bytes > 0 ? 2 * sim_bytes + 1 : 1);
         for (int i = 0; i < sim_bytes; i++)
         {
            _fingerprint_sim_str[2 * i] = digits[sim[i] >> 4];
            _fingerprint_sim_str[2 * i + 1] = digits[sim[i] & 15];
         }
         _fingerprint_sim_str.top() = 0;
      }
   }

   void NavloIndex::prepareMolecule(Molecule &mol)
   {
      MoleculeDearomatizer::aromatizeByModel(mol);
      Molecule::checkForConsistency(mol);
   }

   // Needs an earlier compute, which creates and fills _mol; clear does not release that molecule.
   void NavloIndex::writeCompact(Output &output, OsLock *lock)
   {
      Molecule &mol = *_mol;
      TAVREL_POOL_LOCAL(Array<int>, gross);

      {
         // the dictionary grows while the record is written: records enter
         // it one at a time, and the guard releases the lock on every exit
         OsLocker locker(lock);
         ArrayOutput cmf_output(_cmf);
         CmfSaver saver(context->cmf_dict, cmf_output);
         saver.saveMolecule(mol);
         if (mol.have_xyz)
         {
            ArrayOutput xyz_output(_xyz);
            saver.saveXyz(xyz_output);
         }
         else
            _xyz.clear();
      }
      output.write(_cmf.data(), _cmf.size());

      GrossFormula::collect(mol, gross);
      GrossFormula::toString(gross, _gross_string);

      _counted_elements_string.clear();
      {
         ArrayOutput counts_output(_counted_elements_string);
         for (int i = 0; i < 6; i++)
         {
            // The separator goes before each number, the first included: benzene, C6H6, gives ",
            // 6, 0, 0, 0, 0, 6", ready to follow a value already written.
            counts_output.write(", ", 2);
            counts_output.writeDecimal(gross[counted_elements[i]]);
         }
         counts_output.writeChar(0);
      }

      MoleculeMass mass;
      mass.relative_atomic_mass_map = &context->atomic_mass_map;
      _molecular_mass = mass.molecularWeight(mol);
   }

   const ReusableObjArray<NavloExact::HashElement> &NavloIndex::getHash() const
   {
      return _hash_list;
   }

   // An emptied record answers empty texts, never a missing one.
   static const char *_textOf(const Array<char> &text)
   {
      return text.size() > 0 ? text.data() : "";
   }

   const char *NavloIndex::getGrossString() const
   {
      return _textOf(_gross_string);
   }

   const char *NavloIndex::getCountedElementsString() const
   {
      return _textOf(_counted_elements_string);
   }

   const Array<char> &NavloIndex::getCmf() const
   {
      return _cmf;
   }

   const Array<char> &NavloIndex::getXyz() const
   {
      return _xyz;
   }

   const unsigned char *NavloIndex::getFingerprint() const
   {
      return _fingerprint.data();
   }

   const char *NavloIndex::getFingerprint_Sim_Str() const
   {
      return _textOf(_fingerprint_sim_str);
   }

   float NavloIndex::getMolecularMass() const
   {
      return _molecular_mass;
   }

   int NavloIndex::getFpSimilarityBitsCount() const
   {
      return _sim_bits_count;
   }
} // namespace tavrel
