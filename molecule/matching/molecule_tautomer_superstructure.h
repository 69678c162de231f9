#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_SUPERSTRUCTURE_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_TAUTOMER_SUPERSTRUCTURE_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"
#include "molecule/molecule.h"

namespace tavrel
{
   // A copy of a molecule plus "attached" bonds: plain graph edges from an
   // emitter carbon to an acceptor heteroatom 4 or 5 bonds away, each closing
   // a 5- or 6-ring that only another tautomer has. Through the virtual
   // interface an attached bond reads as order -1 and topology -1, which is
   // how bond-order readers tell them from real bonds. Built by the
   // constructor or by build, which replaces the whole content (a pooled
   // object keeps its buffers from molecule to molecule); clear is refused.
   class TautomerSuperStructure : public Molecule
   {
   public:
      // Raised when the session's cancellation handler stops the build.
      TAVREL_DECLARE_EXCEPTION(TimeoutException);

      enum
      {
         SUBGRAPH_REJECTED = 0,   // an atom touches two attached bonds of the fragment
         SUBGRAPH_TAUTOMERIC = 1, // at least one attached bond, none sharing an atom
         SUBGRAPH_PLAIN = 2       // no attached bond
      };

      // Empty until build.
      TautomerSuperStructure();
      explicit TautomerSuperStructure(Molecule &mol);
      ~TautomerSuperStructure() override;

      void build(Molecule &mol);

      void clear() override;

      int getAtomTotalH(int atom) override;
      int getBondOrder(int bond) override;
      int getBondTopology(int bond) override;
      bool possibleBondOrder(int bond, int order) override;

      const int *getMapping();
      const Array<int> &getInvMapping();

      bool isZeroedBond(int bond);

      int getSubgraphType(const Array<int> &vertices, const Array<int> &edges);

      // The attached bonds that build adds for mol, as pairs of mol's own
      // atoms (emitter, acceptor) in the order build adds them: enough for a
      // reader of the graph alone, without copying the molecule.
      static void findAttachedBonds(Molecule &mol, Array<int> &pairs);

   protected:
      bool _constructing;

      TAVREL_POOL_MEMBER(Array<bool>, _isBondAttachedArray);
      TAVREL_POOL_MEMBER(Array<int>, _mapping);
      TAVREL_POOL_MEMBER(Array<int>, _inv_mapping);
      TAVREL_POOL_MEMBER(Array<int>, _total_h);
   };
} // namespace tavrel

#endif
