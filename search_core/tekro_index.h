#ifndef ZELTO_SEARCH_CORE_TEKRO_INDEX_H
#define ZELTO_SEARCH_CORE_TEKRO_INDEX_H

#include <memory>

#include "foundation/array.h"
#include "search_core/zelto_index.h"

namespace tavrel
{
   class Reaction;
   struct MoleculeFingerprintParameters;

   // Everything a reaction index stores about one reaction: the reaction
   // hash, the reaction fingerprint and the compact bytes written through
   // the context's shared dictionary. Stored records depend on every step,
   // so their order must never change. The object is reused from record to
   // record; several run at once on worker threads over one context.
   class TekroIndex : public ZeltoIndex
   {
   public:
      TekroIndex();
      ~TekroIndex() override;

      // Neither writes anything to output.
      void compute(Scanner &scanner, Output &output) override;
      void writeCompact(Output &output, OsLock *lock) override;

      // fingerprintSize(context's parameters) bytes, or none with
      // skip_fingerprint.
      const unsigned char *getFingerprint() const;
      int getFingerprintLength() const;
      const Array<char> &getCrf() const;
      int getHash() const;

      // Empties the fingerprint and the compact bytes; the hash stays.
      void clear();

      // Bytes of a reaction fingerprint: both sides' ordinary and similarity
      // parts plus the extra bits.
      static int fingerprintSize(const MoleculeFingerprintParameters &params);
      // The leading part the index screens substructure queries with.
      static int screeningSize(const MoleculeFingerprintParameters &params);

   private:
      // loaded, checked and aromatized by compute; held apart because
      // the record objects are moved in memory as their array grows
      std::unique_ptr<Reaction> _reaction;
      Array<unsigned char> _fingerprint;
      Array<char> _crf;
      int _hash;
   };
} // namespace tavrel

#endif
