#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_FINGERPRINT_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_FINGERPRINT_H

namespace tavrel
{
   // Layout of a molecule fingerprint: the 3 extra bytes (when extra_bits),
   // then the ordinary, similarity, tautomer and any blocks, in that order
   // (not the order of the fields). Sizes are in 8-byte words. Indexes store
   // fingerprints built with these values, so every writer must use the same.
   // A plain record: whoever holds one sets its values.
   struct MoleculeFingerprintParameters
   {
      bool extra_bits;
      int ord_size;
      int any_size;
      int tau_size;
      int sim_size;
   };
} // namespace tavrel

#endif
