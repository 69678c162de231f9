#ifndef TAVREL_REACTION_REACTION_FINGERPRINT_H
#define TAVREL_REACTION_REACTION_FINGERPRINT_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{

class BaseReaction;
struct MoleculeFingerprintParameters;

// Fingerprint of a reaction or reaction query: the extra and ordinary bits
// of the reactants, then those of the products, then the similarity bits of
// each side; each side is the OR of the molecule fingerprints of its
// molecules, catalysts take no part. A reaction contains a query only if
// every bit of the query's fingerprint is set in its own. Indexes store and
// screen these bits, so every writer must set exactly these.
class ReactionFingerprintBuilder
{
public:
   DECL_ERROR;

   // Both are referenced, not copied; they must outlive the builder.
   ReactionFingerprintBuilder(BaseReaction &reaction, const MoleculeFingerprintParameters &parameters);
   ~ReactionFingerprintBuilder();

   ReactionFingerprintBuilder(const ReactionFingerprintBuilder &) = delete;
   ReactionFingerprintBuilder &operator=(const ReactionFingerprintBuilder &) = delete;

   bool for_query;
   bool no_ordinary;
   bool no_similarity;
   bool no_extra_bits;

   // "sim" (also null or empty), "sub" or "full", without regard to case;
   // for_query is set first, also on failure.
   void parseFingerprintType(const char *type, bool query);

   void process();

   const unsigned char *get();
   // The reactants' similarity block.
   const unsigned char *getSim();

protected:
   BaseReaction &_reaction;
   const MoleculeFingerprintParameters &_parameters;

   TAVREL_POOL_MEMBER(Array<unsigned char>, _fingerprint);

   int _extraSize() const;
   int _sideOrdSize() const;
   int _simSize() const;
   void _processSide(int role, unsigned char *ord_block, unsigned char *sim_block);
};

} // namespace tavrel

#endif
