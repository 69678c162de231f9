/*
 * Builds a reaction fingerprint in one zeroed buffer by running the molecule fingerprint builder
 * on each reactant and product and OR-ing its bytes into the blocks of that side. process() sizes
 * and fills the buffer, so it must run before the getters are of use. The public flags are handed
 * on to the molecule builder and do not change the layout, which follows from the parameters
 * alone.
 */
#include "reaction/reaction_fingerprint.h"

#include <cstring>
#include <strings.h>

#include "molecule/base_molecule.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "reaction/base_reaction.h"

namespace tavrel
{

IMPL_ERROR(ReactionFingerprintBuilder, "fingerprint builder")

ReactionFingerprintBuilder::ReactionFingerprintBuilder(BaseReaction &reaction,
                                                       const MoleculeFingerprintParameters &parameters)
    : for_query(false), no_ordinary(false), no_similarity(false), no_extra_bits(false), _reaction(reaction),
      _parameters(parameters), TAVREL_POOL_MEMBER_INIT(_fingerprint)
{
}

ReactionFingerprintBuilder::~ReactionFingerprintBuilder()
{
}

// The no_ flags are only raised here, not lowered, so the call counts on a builder whose flags are
// still as constructed.
void ReactionFingerprintBuilder::parseFingerprintType(const char *type, bool query)
{
   for_query = query;

   if (type == nullptr || *type == 0 || strcasecmp(type, "sim") == 0)
   {
      no_ordinary = true;
      no_extra_bits = true;
   }
   else if (strcasecmp(type, "sub") == 0)
      no_similarity = true;
   else if (strcasecmp(type, "full") == 0)
   {
      if (query)
         throw Error("there can not be 'full' fingerprint of a query reaction");
   }
   else
      throw Error("unknown molecule fingerprint type: %s", type);
}

int ReactionFingerprintBuilder::_extraSize() const
{
   return _parameters.extra_bits ? 3 : 0;
}

int ReactionFingerprintBuilder::_sideOrdSize() const
{
   return _extraSize() + 8 * _parameters.ord_size;
}

int ReactionFingerprintBuilder::_simSize() const
{
   return 8 * _parameters.sim_size;
}

void ReactionFingerprintBuilder::process()
{
   int ord = _sideOrdSize();
   int sim = _simSize();

   // With 3 extra bytes, ord_size 2 and sim_size 1 a side takes 19 and 8 bytes, 54 in all: the
   // reactants' blocks start at 0 and 38, the products' at 19 and 46.
   _fingerprint.clear_resize(2 * ord + 2 * sim);
   if (_fingerprint.size() > 0)
      memset(_fingerprint.data(), 0, _fingerprint.size());

   unsigned char *fp = _fingerprint.data();
   _processSide(BaseReaction::ROLE_REACTANT, fp, fp + 2 * ord);
   _processSide(BaseReaction::ROLE_PRODUCT, fp + ord, fp + 2 * ord + sim);
}

void ReactionFingerprintBuilder::_processSide(int role, unsigned char *ord_block, unsigned char *sim_block)
{
   int ord = _sideOrdSize();
   int sim = _simSize();

   for (int i = _reaction._nextElement(role, -1); i != _reaction.end(); i = _reaction._nextElement(role, i))
   {
      MoleculeFingerprintBuilder builder(_reaction.getBaseMolecule(i), _parameters);

      builder.for_query = for_query;
      builder.no_ordinary = no_ordinary;
      builder.no_similarity = no_similarity;
      builder.no_extra_bits = no_extra_bits;
      // the reaction fingerprint has no room for these blocks
      builder.no_tautomer = true;
      builder.no_any_atoms = true;
      builder.no_any_bonds = true;
      builder.no_any_atoms_any_bonds = true;
      builder.no_charge_bit = false;

      builder.process();

      const unsigned char *mol_ord = builder.get();
      // This relies on the molecule fingerprint starting with its extra and ordinary bytes in the
      // size computed here, which is why both builders share the same parameters.
      for (int k = 0; k < ord; k++)
         ord_block[k] |= mol_ord[k];
      const unsigned char *mol_sim = builder.getSim();
      for (int k = 0; k < sim; k++)
         sim_block[k] |= mol_sim[k];
   }
}

const unsigned char *ReactionFingerprintBuilder::get()
{
   return _fingerprint.data();
}

const unsigned char *ReactionFingerprintBuilder::getSim()
{
   // Steps over the ordinary blocks of both sides; the products' similarity block follows
   // _simSize() bytes later.
   return _fingerprint.data() + 2 * _sideOrdSize();
}

} // namespace tavrel
