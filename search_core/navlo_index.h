#ifndef ZELTO_SEARCH_CORE_NAVLO_INDEX_H
#define ZELTO_SEARCH_CORE_NAVLO_INDEX_H

#include <memory>

#include "foundation/array.h"
#include "foundation/reusable_obj_array.h"
#include "search_core/navlo_exact.h"
#include "search_core/zelto_index.h"

namespace tavrel
{
   class Molecule;

   // Everything a molecule index stores about one molecule: component
   // hashes, fingerprint with its similarity bit count and hex text, the
   // compact bytes and coordinate block written through the context's shared
   // dictionary, gross formula, counted elements and mass. Stored records
   // depend on every byte, so the steps and their order must never change.
   // The object is reused from record to record; several run at once on
   // worker threads over one context.
   class NavloIndex : public ZeltoIndex
   {
   public:
      NavloIndex();
      ~NavloIndex() override;

      void compute(Scanner &scanner, Output &output) override;
      void writeCompact(Output &output, OsLock *lock) override;

      const ReusableObjArray<NavloExact::HashElement> &getHash() const;
      const char *getGrossString() const;
      const char *getCountedElementsString() const;
      const Array<char> &getCmf() const;
      const Array<char> &getXyz() const;
      // As many bytes as the context's fingerprint parameters give.
      const unsigned char *getFingerprint() const;
      const char *getFingerprint_Sim_Str() const;
      float getMolecularMass() const;
      int getFpSimilarityBitsCount() const;

      void clear();

      // A loaded molecule as every molecule search sees it: aromatized by
      // the model, then its valences checked (the structure error of the
      // first bad atom). The per-row matchers take it the same way, so that
      // a structure the index refuses is refused by them too. Checked after
      // the aromatization, an atom of a ring the model writes in a Kekulé
      // form gets its valence from that form; checked as written, a ring
      // atom would get it from the short table of aromatic valences, which
      // lacks rare hypervalent and charged ring atoms (S+ with S=O, Se,
      // Te+), and real structures that the matchers find would be missing
      // from the index.
      static void prepareMolecule(Molecule &mol);

      // C, N, O, P, S, H: the order of the counted-elements text.
      static const int counted_elements[6];

   private:
      void _clearFingerprint();

      // loaded and prepared by compute; held apart because
      // the record objects are moved in memory as their array grows
      std::unique_ptr<Molecule> _mol;
      Array<char> _cmf;
      Array<char> _xyz;
      ReusableObjArray<NavloExact::HashElement> _hash_list;
      Array<char> _gross_string;
      Array<unsigned char> _fingerprint;
      Array<char> _fingerprint_sim_str;
      Array<char> _counted_elements_string;
      float _molecular_mass;
      int _sim_bits_count;
   };
} // namespace tavrel

#endif
