#ifndef TAVREL_MOLECULE_MATCHING_MOLECULE_FINGERPRINT_H
#define TAVREL_MOLECULE_MATCHING_MOLECULE_FINGERPRINT_H

#include <cstdint>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/reusable_obj.h"

namespace tavrel
{
   class BaseMolecule;
   class Filter;
   class Graph;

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

   // The bit generator of every fingerprint writer: sets k bits of a block of
   // 64 * size_words bits from a fragment hash. Stored fingerprints depend on
   // it bit for bit, so no writer may use another.
   void fingerprintSetBits(uint32_t hash, unsigned char *block, int size_words, int k);

   // Fingerprint of one molecule or query: hashed rings (up to 8 atoms) and
   // subtrees (up to 7 atoms) plus element-count bits. A target contains a
   // query only if every bit of the query's fingerprint is set in its own.
   class MoleculeFingerprintBuilder
   {
   public:
      DECL_ERROR;

      // Both are referenced, not copied; they must outlive the builder.
      MoleculeFingerprintBuilder(BaseMolecule &mol, const MoleculeFingerprintParameters &parameters);
      ~MoleculeFingerprintBuilder();

      MoleculeFingerprintBuilder(const MoleculeFingerprintBuilder &) = delete;
      MoleculeFingerprintBuilder &operator=(const MoleculeFingerprintBuilder &) = delete;

      bool for_query;
      bool no_ordinary;
      bool no_similarity;
      bool no_tautomer;
      bool no_extra_bits;
      bool no_charge_bit;
      bool no_any_atoms;
      bool no_any_bonds;
      bool no_any_atoms_any_bonds;
      // Query only: screen with what every match of the query sets in a
      // target's fingerprint also where an atom or a bond has a few
      // alternatives (atom lists, bonds of several orders, bonds that the
      // atoms' aromaticity fixes) and for recursive atoms. Bits common to
      // all alternatives go into the fingerprint; the rest become clauses.
      bool screen_alternatives;

      // "sim" (also null or empty), "sub", "sub-res", "sub-tau" or "full",
      // without regard to case; for_query is set first, also on failure.
      void parseFingerprintType(const char *type, bool query);

      void process();

      const unsigned char *get();
      const unsigned char *getOrd();
      const unsigned char *getSim();
      const unsigned char *getTau();
      const unsigned char *getAny();

      int countBits_Sim();

      // The clauses of the last process with screen_alternatives: a target
      // can hold a match only if, for every clause, every bit of at least one
      // of its alternatives is set in its fingerprint. Flat: per clause the
      // number of alternatives, then per alternative its number of bits and
      // the bits (bit b of the whole fingerprint is bit b % 8 of byte b / 8).
      const Array<int> &getClauses() const;

   protected:
      enum
      {
         _MASK_SIM = 1,
         _MASK_ORD = 2,
         _MASK_ANY = 4,
         _MASK_TAU = 8
      };

      enum _HashMode
      {
         _MODE_FULL,
         _MODE_ATOMS,
         _MODE_BONDS,
         _MODE_TOPOLOGY
      };

      // One ring or subtree: graph vertices and edges, and each edge's ends
      // as positions in the vertex list. What decides a fragment's blocks is
      // counted as it grows, so a fragment costs no walk of its own.
      struct _Fragment
      {
         enum
         {
            MAX_SIZE = 8
         };
         int vertex_count;
         int edge_count;
         int vertices[MAX_SIZE];
         int edges[MAX_SIZE];
         int ends[2 * MAX_SIZE];
         // vertices without a known atom, edges whose order can't be hashed,
         // attached edges, and vertices with two or more attached edges
         int unknown_atoms;
         int unknown_bonds;
         int attached;
         int crowded;
         // attached edges met per vertex position
         int attached_at[MAX_SIZE];
         // the fragment as grown, exactly: the class of the atom at every
         // position (8 bits each), and per edge its class and the position
         // it grows from (7 bits each); 0 where nothing is
         uint64_t key_atoms;
         uint64_t key_bonds;
      };

      struct _Scratch;

      enum
      {
         // at most this many alternatives per clause and bits per alternative
         _MAX_ALTERNATIVES = 16,
         _MAX_ALTERNATIVE_BITS = 6,
         // clauses kept, those of the largest fragments first
         _MAX_CLAUSES = 24,
         // element alternatives of one atom, order alternatives of one bond
         _MAX_ATOM_CHOICES = 4,
         // nesting of recursive atoms followed
         _MAX_RECURSION = 3
      };

      // One clause while it is gathered; score orders clauses by the size
      // of their fragment.
      struct _Clause
      {
         int score;
         int alternatives;
         int bit_count[_MAX_ALTERNATIVES];
         int bits[_MAX_ALTERNATIVES][_MAX_ALTERNATIVE_BITS];
      };

      void _prepareGraph(const Filter &fragment_filter);
      void _prepareClasses();
      void _enumerateRings(int max_length);
      void _markRingEdges();
      void _growRing(int root, int max_length);
      void _enumerateTrees(int max_vertices);
      void _growTree(int root, int max_vertices, int cand_begin, int cand_end);
      void _startFragment(int root);
      void _pushVertex(int v);
      void _popVertex();
      void _pushEdge(int e, int from, int to);
      void _popEdge();
      void _handleFragment(const _Fragment &fragment);
      void _hashPending(int slot);
      void _flushPending();
      void _writeFragment(int kind, int nv, int ne, const uint32_t *hashes, const int *different);
      template <bool SMALL>
      void _writeLanes(int kind, int nv, int k_spread, const uint32_t *hashes, const int *different);
      int _blocksFor(_HashMode mode, int subgraph_type, bool sim_sized, int mask) const;
      void _fragmentBlocks(int subgraph_type, bool sim_sized, bool atoms_known, bool bonds_known, int *blocks) const;
      void _calcExtraBits(const Filter &filter);
      void _prepareAlternatives();
      void _fragmentClause(const _Fragment &f, bool atoms_known, bool bonds_known);
      // whether a clause of this score would be kept
      bool _clauseWanted(int score) const;
      void _addClause(const _Clause &clause);
      void _recursiveRequirements();
      bool _treeRequirement(void *node, Array<unsigned char> &must, int depth, bool outermost);
      void _finishClauses();
      bool _similarityOnly() const;

      int _ordOffset() const;
      int _simOffset() const;
      int _tauOffset() const;
      int _anyOffset() const;
      int _totalSize() const;

      BaseMolecule &_mol;
      const MoleculeFingerprintParameters &_parameters;

      // the graph the fragments come from while process runs, and with the
      // tautomer block the attached bonds of its superstructure (pairs of
      // atoms) that join it
      BaseMolecule *_graph;
      const Array<int> *_attached;
      // per-vertex and per-edge codes, adjacency and the tree being grown,
      // set while process runs
      _Scratch *_scratch;
      _Fragment _tree;

      TAVREL_POOL_MEMBER(Array<unsigned char>, _total_fingerprint);
      Array<int> _clauses;
      // the clauses gathered while process runs, _clause_count of them
      Array<_Clause> _clause_slots;
      int _clause_count;
      // nesting of the recursive atom this builder serves (0 for a query)
      int _depth;
   };
} // namespace tavrel

#endif
