#include "molecule/matching/molecule_fingerprint.h"

#include <cstring>
#include <strings.h>

#include "foundation/bitarray.h"
#include "foundation/crc32.h"
#include "foundation/obj_array.h"
#include "foundation/reusable_obj.h"
#include "graph/filter.h"
#include "graph/subgraph_hash.h"
#include "molecule/base_molecule.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/matching/molecule_tautomer_superstructure.h"

namespace tavrel
{
   IMPL_ERROR(MoleculeFingerprintBuilder, "fingerprint builder");

   namespace
   {
      // bitOf for a block of at most 2^32 - 1 bits: q / (2^32 - 1) without
      // dividing. With q = a 2^32 + b, q is a (2^32 - 1) + a + b, and a + b
      // stays below 2 (2^32 - 1), so the quotient is a, plus 1 when
      // a + b + 1 carries into bit 32; q + a + 1 stays below 2^64.
      inline uint64_t bitOfSmall(uint32_t x, uint64_t n)
      {
         const uint64_t q = n * (uint64_t)x;
         const uint64_t bit = (q + (q >> 32) + 1) >> 32;
         // x = 0xFFFFFFFF alone gives n: keep it on the block's last bit
         return bit >= n ? n - 1 : bit;
      }

      // The generator's bit for state x in a block of n bits.
      inline uint64_t bitOf(uint32_t x, uint64_t n)
      {
         if (n <= 0xFFFFFFFFull)
            return bitOfSmall(x, n);
         const uint64_t bit = n * (uint64_t)x / 0xFFFFFFFFull;
         return bit >= n ? n - 1 : bit;
      }

      inline void setBits(uint32_t hash, unsigned char *block, int size_words, int k)
      {
         const uint64_t n = 64 * (uint64_t)size_words;
         uint32_t x = hash;
         for (int i = 0; i < k; i++)
         {
            x = x * 0x08088405u + 1u;
            const uint64_t bit = bitOf(x, n);
            block[bit >> 3] |= (unsigned char)(1u << (bit & 7));
         }
      }

      // The bits setBits would set, as bit numbers from first (the block's
      // first bit in the whole fingerprint); repeats are left out.
      inline int bitNumbers(uint32_t hash, int first, int size_words, int k, int *out)
      {
         const uint64_t n = 64 * (uint64_t)size_words;
         uint32_t x = hash;
         int count = 0;
         for (int i = 0; i < k; i++)
         {
            x = x * 0x08088405u + 1u;
            const int bit = first + (int)bitOf(x, n);
            bool seen = false;
            for (int j = 0; j < count; j++)
               seen = seen || out[j] == bit;
            if (!seen)
               out[count++] = bit;
         }
         return count;
      }

      inline bool fpBit(const unsigned char *fp, int bit)
      {
         return (fp[bit >> 3] >> (bit & 7)) & 1;
      }

      // Bits per fragment in the ordinary and any blocks.
      inline int bitsPerFragment(int nv, int ne, int different)
      {
         if (2 * nv > 3 * different)
            return 5;
         if (nv <= 4 || nv == ne)
            return 2;
         return 1;
      }
   } // namespace

   void fingerprintSetBits(uint32_t hash, unsigned char *block, int size_words, int k)
   {
      setBits(hash, block, size_words, k);
   }

   MoleculeFingerprintBuilder::MoleculeFingerprintBuilder(BaseMolecule &mol,
                                                          const MoleculeFingerprintParameters &parameters)
       : for_query(false), no_ordinary(false), no_similarity(false), no_tautomer(false), no_extra_bits(false),
         no_charge_bit(false), no_any_atoms(false), no_any_bonds(false), no_any_atoms_any_bonds(false),
         screen_alternatives(false), _mol(mol), _parameters(parameters), _graph(nullptr), _attached(nullptr),
         _scratch(nullptr), _tree(), TAVREL_POOL_MEMBER_INIT(_total_fingerprint), _clause_count(0), _depth(0)
   {
      _total_fingerprint.resize(_totalSize());
   }

   MoleculeFingerprintBuilder::~MoleculeFingerprintBuilder()
   {
   }

   void MoleculeFingerprintBuilder::parseFingerprintType(const char *type, bool query)
   {
      for_query = query;

      if (type == nullptr || *type == 0 || strcasecmp(type, "sim") == 0)
      {
         no_ordinary = true;
         no_tautomer = true;
         no_extra_bits = true;
         no_any_atoms = true;
         no_any_bonds = true;
         no_any_atoms_any_bonds = true;
      }
      else if (strcasecmp(type, "sub") == 0)
      {
         no_similarity = true;
         no_tautomer = true;
      }
      else if (strcasecmp(type, "sub-res") == 0)
      {
         no_ordinary = true;
         no_similarity = true;
         no_tautomer = true;
         no_charge_bit = true;
         no_any_atoms = true;
      }
      else if (strcasecmp(type, "sub-tau") == 0)
      {
         no_ordinary = true;
         no_similarity = true;
         no_any_atoms = true;
         no_any_bonds = true;
         no_any_atoms_any_bonds = true;
      }
      else if (strcasecmp(type, "full") == 0)
      {
         if (query)
            throw Error("there can not be 'full' fingerprint of a query molecule");
      }
      else
         throw Error("unknown molecule fingerprint type: %s", type);
   }

   int MoleculeFingerprintBuilder::_ordOffset() const
   {
      return _parameters.extra_bits ? 3 : 0;
   }

   int MoleculeFingerprintBuilder::_simOffset() const
   {
      return _ordOffset() + 8 * _parameters.ord_size;
   }

   int MoleculeFingerprintBuilder::_tauOffset() const
   {
      return _simOffset() + 8 * _parameters.sim_size;
   }

   int MoleculeFingerprintBuilder::_anyOffset() const
   {
      return _tauOffset() + 8 * _parameters.tau_size;
   }

   int MoleculeFingerprintBuilder::_totalSize() const
   {
      return _anyOffset() + 8 * _parameters.any_size;
   }

   const unsigned char *MoleculeFingerprintBuilder::get()
   {
      return _total_fingerprint.data();
   }

   const unsigned char *MoleculeFingerprintBuilder::getOrd()
   {
      return _total_fingerprint.data() + _ordOffset();
   }

   const unsigned char *MoleculeFingerprintBuilder::getSim()
   {
      return _total_fingerprint.data() + _simOffset();
   }

   const unsigned char *MoleculeFingerprintBuilder::getTau()
   {
      return _total_fingerprint.data() + _tauOffset();
   }

   const unsigned char *MoleculeFingerprintBuilder::getAny()
   {
      return _total_fingerprint.data() + _anyOffset();
   }

   const Array<int> &MoleculeFingerprintBuilder::getClauses() const
   {
      return _clauses;
   }

   int MoleculeFingerprintBuilder::countBits_Sim()
   {
      return bitGetOnesCount(getSim(), 8 * _parameters.sim_size);
   }

   bool MoleculeFingerprintBuilder::_similarityOnly() const
   {
      return no_ordinary && no_tautomer && no_any_atoms && no_any_bonds && no_any_atoms_any_bonds;
   }

   // Codes and adjacency of the graph the fragments come from, read once per
   // molecule so the per-fragment work touches plain arrays only.
   struct MoleculeFingerprintBuilder::_Scratch
   {
      enum
      {
         EDGE_KNOWN = 1,    // the order can be hashed
         EDGE_ATTACHED = 2, // an attached bond of the tautomer superstructure
         EDGE_PRESENT = 4   // not a hole
      };
      // edges are 0 .. edge_end - 1, holes included
      int edge_end;

      // the codes of a vertex (edge) in the four hashes, in mode order
      Array<uint32_t> atom_lanes;
      Array<char> atom_known;
      Array<uint32_t> bond_lanes;
      Array<char> bond_flags;
      Array<char> allowed;
      // neighbours of v: adjacency[2 * i] (vertex) and adjacency[2 * i + 1]
      // (edge) for i in adjacency_start[v] .. adjacency_start[v + 1]
      Array<int> adjacency_start;
      Array<int> adjacency;
      // position of a vertex in the tree being grown, or -1
      Array<int> in_tree;
      // per edge: whether a cycle of allowed vertices passes through it (no
      // ring has any other edge), and the depth-first search that finds them
      Array<char> ring_edge;
      Array<int> order;
      Array<int> low;
      Array<int> stack;
      // candidate extensions of every level of the tree, 3 ints each: edge,
      // position of its tree end, vertex outside
      Array<int> candidates;
      int candidates_top;

      // Query alternatives: per vertex the element numbers it may be (count
      // 0: not known, or too many), per edge the orders a matched target
      // bond may have; only for atoms and bonds not known.
      Array<int> atom_choice_count;
      Array<uint32_t> atom_choices;
      Array<int> bond_choice_count;
      Array<uint32_t> bond_choices;

      // blocks fed by each of the four hashes of a fragment, by what decides
      // them: tautomeric, similarity-sized, atoms known, bonds known
      int blocks[16][4];
      int ord_offset, sim_offset, tau_offset, any_offset;

      // The same as a flat list per kind of fragment (the index into
      // blocks): per lane (in mode order) the blocks it writes, none for a
      // lane that does not write,
      // each with its first byte, its bit count n and the bits per fragment
      // (0: the count from the distinct codes).
      struct Target
      {
         unsigned char *block;
         uint64_t n;
         int k;
      };
      struct LanePlan
      {
         int lane;
         int targets;
         Target target[4];
      };
      struct Plan
      {
         int lanes;
         LanePlan lane[4];
      };
      Plan plans[16];
      // every block has at most 2^32 bits, so the generator's bit needs no division
      bool small_blocks;

      // Fragments waiting for another of their shape (the same counts and
      // ends), so that two are hashed at once, in two slots per shape; one
      // whose slot another shape takes is hashed alone. Bits are only ever
      // set, so when a fragment's bits are written does not matter. Shape
      // 0: an empty slot. A tree's ends are in its shape. The table is small
      // and its used slots are also kept as bits: a single insert meets it
      // with cold caches, and a run then touches only the slots it uses.
      enum
      {
         PENDING_SLOT_BITS = 6
      };
      struct Pending
      {
         uint64_t shape;
         int kind;
         int vertices[_Fragment::MAX_SIZE];
         int edges[_Fragment::MAX_SIZE];
      };
      Pending pending[1 << PENDING_SLOT_BITS] = {};
      static_assert(PENDING_SLOT_BITS <= 6, "one word of used slots");
      uint64_t pending_used = 0;

      bool pendingHolds(int slot, uint64_t shape) const
      {
         return (pending_used >> slot & 1) != 0 && pending[slot].shape == shape;
      }
      bool pendingFree(int slot) const
      {
         return (pending_used >> slot & 1) == 0;
      }

      // Hashes a lane wrote in this run, with the kind of fragment and the
      // bit count, one direct-mapped table per lane: fragments of one shape
      // repeat their hash many times, above all without atom codes, and bits
      // set again change nothing. An entry is the hash, the tag and the run's
      // stamp in one word, so a run starts without clearing the tables.
      // Small tables: a single insert meets them with cold caches, where a
      // line fetched costs more than the few bits a lost entry sets again.
      enum
      {
         SEEN_SLOT_BITS = 8
      };
      uint64_t seen[4][1 << SEEN_SLOT_BITS] = {};
      // the run's stamp, shifted into place (bits 40 and up)
      uint64_t seen_stamp = 0;

      // The next run's stamp in the bits from shift up; when the stamps run
      // out the table is cleared, so that no entry of an old run matches.
      static void nextStamp(uint64_t &stamp, int shift, void *table, size_t bytes)
      {
         stamp += 1ull << shift;
         if (stamp == 0)
         {
            memset(table, 0, bytes);
            stamp = 1ull << shift;
         }
      }

      void startSeen()
      {
         nextStamp(seen_stamp, 40, seen, sizeof(seen));
      }

      // whether the lane wrote this hash for this tag before; noted if not.
      // The tag is the run's stamp and a number below 256 shifted into bits
      // 32 to 39.
      inline bool laneSeen(int lane, uint32_t hash, uint64_t tag)
      {
         const uint32_t slot = (hash * 0x9E3779B1u) >> (32 - SEEN_SLOT_BITS);
         const uint64_t entry = tag | hash;
         uint64_t &at = seen[lane][slot];
         if (at == entry)
            return true;
         at = entry;
         return false;
      }

      // Fragments met in this run, by their keys (_Fragment::key_atoms and
      // key_bonds). Two fragments with one key are one labelled graph, so
      // they have the same hashes, the same blocks and the same bits: a
      // repeat (a ring or a chain met from each of its like atoms, the
      // same group at several places) is skipped whole. Atoms of one class
      // have the same codes and knownness, bonds of one class the same
      // codes and flags; with more classes than a key holds, or with query
      // alternatives (which the key does not hold), nothing is kept.
      enum
      {
         MAX_ATOM_CLASSES = 255,
         MAX_BOND_CLASSES = 15,
         MEMO_SLOT_BITS = 9
      };
      Array<unsigned char> atom_class;
      Array<unsigned char> bond_class;
      // the same arrays and atom_known and bond_flags, read without a bounds
      // check in the walk: every fragment step reads them
      const unsigned char *atom_class_at = nullptr;
      const unsigned char *bond_class_at = nullptr;
      const char *atom_known_at = nullptr;
      const char *bond_flags_at = nullptr;
      bool memo_on = false;
      // A direct-mapped table: a slot holds the last key that fell on it, so
      // a repeat is missed only when another key took its slot in between,
      // and the fragment is then hashed again. It is small for the same
      // reason as the lanes' tables. key_bonds uses the low 56 bits; the top
      // byte holds the run's stamp, so a run starts without clearing it.
      struct MemoSlot
      {
         uint64_t atoms, bonds;
      };
      MemoSlot memo[1 << MEMO_SLOT_BITS] = {};
      uint64_t memo_stamp = 0;

      void startMemo()
      {
         nextStamp(memo_stamp, 56, memo, sizeof(memo));
      }

      // whether the key was met before in this run; a new key is noted
      bool repeated(uint64_t a, uint64_t b)
      {
         static_assert(7 * _Fragment::MAX_SIZE <= 56, "the stamp's byte is free in key_bonds");
         const uint64_t h = (a * 0x9E3779B97F4A7C15ull ^ b) * 0xC2B2AE3D27D4EB4Full;
         MemoSlot &slot = memo[h >> (64 - MEMO_SLOT_BITS)];
         const uint64_t tagged = b | memo_stamp;
         if (slot.atoms == a && slot.bonds == tagged)
            return true;
         slot.atoms = a;
         slot.bonds = tagged;
         return false;
      }
   };

   void MoleculeFingerprintBuilder::process()
   {
      _total_fingerprint.resize(_totalSize());
      if (_total_fingerprint.size() > 0)
         memset(_total_fingerprint.data(), 0, _total_fingerprint.size());
      _clauses.clear();
      _clause_count = 0;
      const bool alternatives = for_query && screen_alternatives && _mol.isQueryMolecule();
      if (alternatives)
         _clause_slots.clear_resize(_MAX_CLAUSES);

      TAVREL_POOL_LOCAL(Filter, vfilter);
      vfilter.initAll(_mol.vertexEnd());
      for (int v = _mol.vertexBegin(); v != _mol.vertexEnd(); v = _mol.vertexNext(v))
         if (_mol.possibleAtomNumber(v, 1))
            vfilter.hide(v);

      // the builder may run again after a failure: never leave a dangling graph
      struct GraphReset
      {
         MoleculeFingerprintBuilder &self;
         ~GraphReset()
         {
            self._graph = nullptr;
            self._attached = nullptr;
            self._scratch = nullptr;
         }
      } graph_reset{*this};

      // Fragments of the tautomer superstructure: the molecule's own graph
      // with the superstructure's attached bonds added as further edges, read
      // in place instead of from a copy of the molecule. Fragments are sets,
      // so the numbering of the copy never mattered.
      TAVREL_POOL_LOCAL(Array<int>, attached);
      _graph = &_mol;
      if (!for_query && _parameters.tau_size >= 1 && !no_tautomer)
      {
         TautomerSuperStructure::findAttachedBonds(_mol.asMolecule(), attached);
         _attached = &attached;
      }
      const Filter *fragment_filter = &vfilter;

      if (!(no_ordinary && no_similarity && no_tautomer && no_any_atoms && no_any_bonds && no_any_atoms_any_bonds))
      {
         TAVREL_POOL_LOCAL(_Scratch, scratch);
         _scratch = &scratch;
         _prepareGraph(*fragment_filter);

         const bool sim_only = _similarityOnly();
         _enumerateRings(sim_only ? 6 : 8);
         _enumerateTrees(sim_only ? 5 : 7);
         _flushPending();
      }

      if (!no_extra_bits && _parameters.extra_bits)
         _calcExtraBits(vfilter);

      if (alternatives)
      {
         if (_depth < _MAX_RECURSION)
            _recursiveRequirements();
         _finishClauses();
      }
   }

   void MoleculeFingerprintBuilder::_prepareGraph(const Filter &fragment_filter)
   {
      _Scratch &s = *_scratch;
      BaseMolecule &g = *_graph;
      const int nv = g.vertexEnd();
      // attached bond i is edge g.edgeEnd() + i
      const int first_attached = g.edgeEnd();
      const int attached = _attached != nullptr ? _attached->size() / 2 : 0;
      const int ne = first_attached + attached;
      s.edge_end = ne;

      s.atom_lanes.clear_resize(4 * nv);
      s.atom_known.clear_resize(nv);
      s.allowed.clear_resize(nv);
      s.in_tree.clear_resize(nv);
      s.adjacency_start.clear_resize(nv + 1);
      s.bond_lanes.clear_resize(4 * ne);
      s.bond_flags.clear_resize(ne);
      s.bond_flags.zerofill();

      int entries = 0;
      for (int v = 0; v < nv; v++)
      {
         s.allowed[v] = 0;
         s.in_tree[v] = -1;
         s.adjacency_start[v] = entries;
         if (!g.hasVertex(v))
            continue;
         s.allowed[v] = fragment_filter.valid(v) ? 1 : 0;
         uint32_t code = g.isPseudoAtom(v) ? CRC32::get(g.getPseudoAtom(v)) : (uint32_t)g.getAtomNumber(v);
         uint32_t *lanes = s.atom_lanes.data() + 4 * v;
         lanes[_MODE_FULL] = lanes[_MODE_ATOMS] = code;
         lanes[_MODE_BONDS] = lanes[_MODE_TOPOLOGY] = 0;
         s.atom_known[v] = g.getAtomNumber(v) != -1 ? 1 : 0;
         entries += g.getVertex(v).degree();
      }
      s.adjacency_start[nv] = entries + 2 * attached;

      // each atom's attached bonds follow its own
      TAVREL_POOL_LOCAL(Array<int>, extra);
      extra.clear_resize(nv + 1);
      extra.zerofill();
      for (int i = 0; i < attached; i++)
      {
         extra[(*_attached)[2 * i] + 1]++;
         extra[(*_attached)[2 * i + 1] + 1]++;
      }
      for (int v = 0; v < nv; v++)
      {
         extra[v + 1] += extra[v];
         s.adjacency_start[v] += extra[v];
      }

      s.adjacency.clear_resize(2 * (entries + 2 * attached));
      int edges = 0;
      for (int v = 0; v < nv; v++)
      {
         if (!g.hasVertex(v))
            continue;
         const Vertex &vertex = g.getVertex(v);
         int *out = s.adjacency.data() + 2 * s.adjacency_start[v];
         for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
         {
            *out++ = vertex.neiVertex(i);
            *out++ = vertex.neiEdge(i);
         }
         // the rest of v's entries, filled below
         extra[v] = (int)(out - s.adjacency.data()) / 2;
      }
      for (int i = 0; i < attached; i++)
      {
         const int a = (*_attached)[2 * i], b = (*_attached)[2 * i + 1], e = first_attached + i;
         int *out = s.adjacency.data() + 2 * extra[a]++;
         out[0] = b;
         out[1] = e;
         out = s.adjacency.data() + 2 * extra[b]++;
         out[0] = a;
         out[1] = e;
      }

      for (int e = g.edgeBegin(); e != g.edgeEnd(); e = g.edgeNext(e))
      {
         edges++;
         int order = g.getBondOrder(e);
         uint32_t *lanes = s.bond_lanes.data() + 4 * e;
         lanes[_MODE_FULL] = lanes[_MODE_BONDS] = (uint32_t)order;
         lanes[_MODE_ATOMS] = lanes[_MODE_TOPOLOGY] = 0;
         // a query bond that may also match aromatic bonds can't be hashed by its order
         bool known = order != -1 &&
                      !(for_query && g.asQueryMolecule().aromaticity.canBeAromatic(e) && order != AROMATIC_BOND_ORDER);
         s.bond_flags[e] = (char)((known ? _Scratch::EDGE_KNOWN : 0) | _Scratch::EDGE_PRESENT);
      }
      for (int e = first_attached; e < ne; e++)
      {
         edges++;
         // the superstructure reads an attached bond as order -1
         uint32_t *lanes = s.bond_lanes.data() + 4 * e;
         lanes[_MODE_FULL] = lanes[_MODE_BONDS] = (uint32_t)-1;
         lanes[_MODE_ATOMS] = lanes[_MODE_TOPOLOGY] = 0;
         s.bond_flags[e] = _Scratch::EDGE_ATTACHED | _Scratch::EDGE_PRESENT;
      }

      s.atom_choice_count.clear();
      if (for_query && screen_alternatives && g.isQueryMolecule())
         _prepareAlternatives();
      _prepareClasses();
      s.atom_class_at = s.atom_class.data();
      s.bond_class_at = s.bond_class.data();
      s.atom_known_at = s.atom_known.data();
      s.bond_flags_at = s.bond_flags.data();

      s.startSeen();
      // a run that an exception cut short may have left fragments waiting
      for (uint64_t used = s.pending_used; used != 0; used &= used - 1)
         s.pending[__builtin_ctzll(used)].shape = 0;
      s.pending_used = 0;

      // every level of a tree holds at most one candidate per edge
      s.candidates.clear_resize(3 * (_Fragment::MAX_SIZE + 1) * (edges + 1));
      s.candidates_top = 0;

      s.ord_offset = _ordOffset();
      s.sim_offset = _simOffset();
      s.tau_offset = _tauOffset();
      s.any_offset = _anyOffset();
      unsigned char *fp = _total_fingerprint.data();
      s.small_blocks = true;
      for (int i = 0; i < 16; i++)
      {
         _fragmentBlocks((i & 8) ? TautomerSuperStructure::SUBGRAPH_TAUTOMERIC : TautomerSuperStructure::SUBGRAPH_PLAIN,
                         (i & 4) != 0, (i & 2) != 0, (i & 1) != 0, s.blocks[i]);
         _Scratch::Plan &plan = s.plans[i];
         plan.lanes = 0;
         for (int mode = 0; mode < 4; mode++)
         {
            const int b = s.blocks[i][mode];
            _Scratch::LanePlan &lane = plan.lane[mode];
            lane.lane = mode;
            lane.targets = 0;
            if (b == 0)
               continue;
            plan.lanes++;
            auto add = [&](int offset, int size, int k) {
               const uint64_t n = 64 * (uint64_t)size;
               s.small_blocks = s.small_blocks && n <= 0xFFFFFFFFull;
               lane.target[lane.targets++] = {fp + offset, n, k};
            };
            if (b & _MASK_SIM)
               add(s.sim_offset, _parameters.sim_size, 1);
            if (b & _MASK_ORD)
               add(s.ord_offset, _parameters.ord_size, 0);
            if (b & _MASK_ANY)
               add(s.any_offset, _parameters.any_size, 0);
            if (b & _MASK_TAU)
               add(s.tau_offset, _parameters.tau_size, 2);
         }
      }
   }

   namespace
   {
      // The class (from 1) of a code and flag among the count classes met so
      // far, a new one if none matches; 0 when that would exceed max.
      int classOf(uint32_t *codes, char *flags, int &count, int max, uint32_t code, char flag)
      {
         for (int c = 0; c < count; c++)
            if (codes[c] == code && flags[c] == flag)
               return c + 1;
         if (count == max)
            return 0;
         codes[count] = code;
         flags[count] = flag;
         return ++count;
      }
   } // namespace

   // Atom and bond classes for the fragment keys, after the codes are final.
   void MoleculeFingerprintBuilder::_prepareClasses()
   {
      _Scratch &s = *_scratch;
      BaseMolecule &g = *_graph;
      const int nv = g.vertexEnd();
      s.atom_class.clear_resize(nv);
      s.bond_class.clear_resize(s.edge_end);
      s.atom_class.zerofill();
      s.bond_class.zerofill();
      s.memo_on = false;
      if (s.atom_choice_count.size() > 0)
         return;

      // the classes met so far, searched in turn: a molecule has few
      uint32_t atom_codes[_Scratch::MAX_ATOM_CLASSES];
      char atom_known[_Scratch::MAX_ATOM_CLASSES];
      int atom_classes = 0;
      for (int v = 0; v < nv; v++)
      {
         if (!s.allowed[v])
            continue;
         const int c = classOf(atom_codes, atom_known, atom_classes, _Scratch::MAX_ATOM_CLASSES,
                               s.atom_lanes[4 * v + _MODE_FULL], s.atom_known[v]);
         if (c == 0)
            return;
         s.atom_class[v] = (unsigned char)c;
      }

      uint32_t bond_codes[_Scratch::MAX_BOND_CLASSES];
      char bond_flags[_Scratch::MAX_BOND_CLASSES];
      int bond_classes = 0;
      for (int e = 0; e < s.edge_end; e++)
      {
         if (!(s.bond_flags[e] & _Scratch::EDGE_PRESENT))
            continue;
         const int c = classOf(bond_codes, bond_flags, bond_classes, _Scratch::MAX_BOND_CLASSES,
                               s.bond_lanes[4 * e + _MODE_FULL], s.bond_flags[e]);
         if (c == 0)
            return;
         s.bond_class[e] = (unsigned char)c;
      }
      s.memo_on = true;
      s.startMemo();
   }

   // Every simple ring of 3 to max_length allowed vertices exactly once: paths
   // from the ring's lowest-numbered vertex through higher ones, closed back
   // to it, in the one direction whose second vertex is the lower of the
   // root's two ring neighbours. Vertex i and i + 1 are joined by edge i, the
   // last edge closes the ring.
   void MoleculeFingerprintBuilder::_enumerateRings(int max_length)
   {
      _Scratch &s = *_scratch;
      const int nv = _graph->vertexEnd();
      _markRingEdges();

      for (int root = 0; root < nv; root++)
      {
         if (!s.allowed[root])
            continue;
         _startFragment(root);
         _growRing(root, max_length);
         s.in_tree[root] = -1;
      }
   }

   // The edges of the allowed vertices' graph that are no bridges, by the
   // lowest discovery number each depth-first subtree reaches; without a
   // call per vertex, so that a huge structure cannot exhaust the stack.
   void MoleculeFingerprintBuilder::_markRingEdges()
   {
      _Scratch &s = *_scratch;
      const int nv = _graph->vertexEnd();
      const int *adj = s.adjacency.data();
      const int *adj_start = s.adjacency_start.data();
      s.ring_edge.clear_resize(s.edge_end);
      s.ring_edge.zerofill();
      s.order.clear_resize(nv);
      s.order.fffill();
      s.low.clear_resize(nv);
      // per level: vertex, edge from its parent, next adjacency entry
      s.stack.clear_resize(3 * nv);
      int *order = s.order.data(), *low = s.low.data(), *stack = s.stack.data();
      int counter = 0;
      for (int root = 0; root < nv; root++)
      {
         if (!s.allowed[root] || order[root] >= 0)
            continue;
         int top = 0;
         stack[0] = root;
         stack[1] = -1;
         stack[2] = adj_start[root];
         order[root] = low[root] = counter++;
         while (top >= 0)
         {
            int *level = stack + 3 * top;
            const int v = level[0];
            if (level[2] < adj_start[v + 1])
            {
               const int i = level[2]++;
               const int x = adj[2 * i], e = adj[2 * i + 1];
               if (!s.allowed[x] || e == level[1])
                  continue;
               if (order[x] < 0)
               {
                  order[x] = low[x] = counter++;
                  top++;
                  stack[3 * top] = x;
                  stack[3 * top + 1] = e;
                  stack[3 * top + 2] = adj_start[x];
               }
               else
               {
                  // an edge back to a vertex met before closes a cycle
                  s.ring_edge[e] = 1;
                  if (order[x] < low[v])
                     low[v] = order[x];
               }
               continue;
            }
            top--;
            if (top >= 0)
            {
               const int parent = stack[3 * top];
               if (low[v] < low[parent])
                  low[parent] = low[v];
               if (low[v] <= order[parent])
                  s.ring_edge[level[1]] = 1;
            }
         }
      }
   }

   void MoleculeFingerprintBuilder::_growRing(int root, int max_length)
   {
      _Scratch &s = *_scratch;
      const int *adj = s.adjacency.data();
      const int *adj_start = s.adjacency_start.data();
      const char *allowed = s.allowed.data();
      const char *ring_edge = s.ring_edge.data();
      int *in_tree = s.in_tree.data();
      const int depth = _tree.vertex_count;
      const int cur = _tree.vertices[depth - 1];

      for (int i = adj_start[cur]; i < adj_start[cur + 1]; i++)
      {
         const int x = adj[2 * i];
         const int e = adj[2 * i + 1];
         if (!ring_edge[e])
            continue;

         if (x == root)
         {
            if (depth >= 3 && _tree.vertices[1] < cur)
            {
               _pushEdge(e, depth - 1, 0);
               _handleFragment(_tree);
               _popEdge();
            }
            continue;
         }
         if (depth == max_length || x < root || !allowed[x] || in_tree[x] >= 0)
            continue;

         _pushVertex(x);
         _pushEdge(e, depth - 1, depth);
         in_tree[x] = depth;
         _growRing(root, max_length);
         in_tree[x] = -1;
         _popEdge();
         _popVertex();
      }
   }

   // Every subtree of the allowed vertices exactly once, grown from its
   // lowest-numbered vertex: at each level the candidate edges are tried in
   // turn, and an edge passed over is never taken deeper in that branch, so
   // no tree comes from two branches. Rings and fragments are order-free
   // sets, so the order in which trees come does not change any bit.
   void MoleculeFingerprintBuilder::_enumerateTrees(int max_vertices)
   {
      _Scratch &s = *_scratch;
      const int nv = _graph->vertexEnd();

      for (int root = 0; root < nv; root++)
      {
         if (!s.allowed[root])
            continue;

         _startFragment(root);

         int begin = s.candidates_top;
         int *cand = s.candidates.data() + begin;
         const int *adj = s.adjacency.data();
         for (int i = s.adjacency_start[root]; i < s.adjacency_start[root + 1]; i++)
         {
            int w = adj[2 * i];
            if (w > root && s.allowed[w])
            {
               *cand++ = adj[2 * i + 1];
               *cand++ = 0;
               *cand++ = w;
            }
         }
         int end = (int)(cand - s.candidates.data());
         s.candidates_top = end;
         _growTree(root, max_vertices, begin, end);
         s.candidates_top = begin;
         s.in_tree[root] = -1;
      }
   }

   void MoleculeFingerprintBuilder::_growTree(int root, int max_vertices, int cand_begin, int cand_end)
   {
      _handleFragment(_tree);
      if (_tree.vertex_count >= max_vertices)
         return;

      _Scratch &s = *_scratch;
      const int *adj = s.adjacency.data();
      const int *adj_start = s.adjacency_start.data();
      const char *allowed = s.allowed.data();
      int *in_tree = s.in_tree.data();

      for (int c = cand_begin; c < cand_end; c += 3)
      {
         int *base = s.candidates.data();
         const int edge = base[c], from = base[c + 1], w = base[c + 2];

         const int pos = _tree.vertex_count;
         _pushVertex(w);
         _pushEdge(edge, from, pos);
         if (pos + 1 >= max_vertices)
         {
            // a tree of the largest size grows no further: no candidates
            _handleFragment(_tree);
            _popEdge();
            _popVertex();
            continue;
         }
         in_tree[w] = pos;

         // the later candidates but those reaching w, then w's own edges
         const int begin = s.candidates_top;
         int *out = base + begin;
         for (int d = c + 3; d < cand_end; d += 3)
            if (base[d + 2] != w)
            {
               out[0] = base[d];
               out[1] = base[d + 1];
               out[2] = base[d + 2];
               out += 3;
            }
         for (int i = adj_start[w]; i < adj_start[w + 1]; i++)
         {
            int x = adj[2 * i];
            if (x > root && allowed[x] && in_tree[x] < 0)
            {
               out[0] = adj[2 * i + 1];
               out[1] = pos;
               out[2] = x;
               out += 3;
            }
         }
         const int end = (int)(out - base);
         s.candidates_top = end;
         _growTree(root, max_vertices, begin, end);
         s.candidates_top = begin;

         in_tree[w] = -1;
         _popEdge();
         _popVertex();
      }
   }

   void MoleculeFingerprintBuilder::_startFragment(int root)
   {
      _tree.vertex_count = 0;
      _tree.edge_count = 0;
      _tree.unknown_atoms = 0;
      _tree.unknown_bonds = 0;
      _tree.attached = 0;
      _tree.crowded = 0;
      _tree.key_atoms = 0;
      _tree.key_bonds = 0;
      _pushVertex(root);
      _scratch->in_tree[root] = 0;
   }

   inline void MoleculeFingerprintBuilder::_pushVertex(int v)
   {
      const int pos = _tree.vertex_count++;
      _tree.vertices[pos] = v;
      _tree.attached_at[pos] = 0;
      _tree.key_atoms |= (uint64_t)_scratch->atom_class_at[v] << (8 * pos);
      if (!_scratch->atom_known_at[v])
         _tree.unknown_atoms++;
   }

   inline void MoleculeFingerprintBuilder::_popVertex()
   {
      const int pos = --_tree.vertex_count;
      _tree.key_atoms &= ~(0xFFull << (8 * pos));
      if (!_scratch->atom_known_at[_tree.vertices[pos]])
         _tree.unknown_atoms--;
   }

   inline void MoleculeFingerprintBuilder::_pushEdge(int e, int from, int to)
   {
      const int i = _tree.edge_count++;
      _tree.edges[i] = e;
      _tree.ends[2 * i] = from;
      _tree.ends[2 * i + 1] = to;
      _tree.key_bonds |= (uint64_t)(_scratch->bond_class_at[e] | (from << 4)) << (7 * i);
      const int flags = _scratch->bond_flags_at[e];
      if (!(flags & _Scratch::EDGE_KNOWN))
         _tree.unknown_bonds++;
      if (flags & _Scratch::EDGE_ATTACHED)
      {
         _tree.attached++;
         if (++_tree.attached_at[from] == 2)
            _tree.crowded++;
         if (++_tree.attached_at[to] == 2)
            _tree.crowded++;
      }
   }

   inline void MoleculeFingerprintBuilder::_popEdge()
   {
      const int i = --_tree.edge_count;
      _tree.key_bonds &= ~(0x7Full << (7 * i));
      const int flags = _scratch->bond_flags_at[_tree.edges[i]];
      if (!(flags & _Scratch::EDGE_KNOWN))
         _tree.unknown_bonds--;
      if (flags & _Scratch::EDGE_ATTACHED)
      {
         _tree.attached--;
         if (_tree.attached_at[_tree.ends[2 * i]]-- == 2)
            _tree.crowded--;
         if (_tree.attached_at[_tree.ends[2 * i + 1]]-- == 2)
            _tree.crowded--;
      }
   }

   int MoleculeFingerprintBuilder::_blocksFor(_HashMode mode, int subgraph_type, bool sim_sized, int mask) const
   {
      const bool S = !no_similarity && _parameters.sim_size >= 1 && sim_sized;
      const bool O = !no_ordinary && _parameters.ord_size >= 1;
      const bool A = _parameters.any_size >= 1;
      const bool T = !no_tautomer && _parameters.tau_size >= 1;

      bool sim = false, ord = false, any = false, tau = false;
      if (subgraph_type == TautomerSuperStructure::SUBGRAPH_PLAIN)
      {
         switch (mode)
         {
         case _MODE_FULL:
            sim = S;
            ord = O;
            break;
         case _MODE_ATOMS:
            any = A && !no_any_bonds;
            tau = T;
            break;
         case _MODE_BONDS:
            any = A && !no_any_atoms;
            break;
         case _MODE_TOPOLOGY:
            any = A && !no_any_atoms_any_bonds;
            tau = T;
            break;
         }
      }
      else if (mode == _MODE_ATOMS || mode == _MODE_TOPOLOGY)
         tau = T;

      if (for_query)
      {
         if (mask & _MASK_SIM)
            sim = false;
         if (mask & _MASK_ORD)
            ord = false;
         if (mask & (_MASK_ORD | _MASK_ANY))
            any = false;
         if (mask & _MASK_TAU)
            tau = false;
      }

      return (sim ? _MASK_SIM : 0) | (ord ? _MASK_ORD : 0) | (any ? _MASK_ANY : 0) | (tau ? _MASK_TAU : 0);
   }

   // Which blocks each of the four hashes goes to; for a query a block that a
   // more specific hash already fed is left alone.
   void MoleculeFingerprintBuilder::_fragmentBlocks(int subgraph_type, bool sim_sized, bool atoms_known,
                                                    bool bonds_known, int *blocks) const
   {
      blocks[_MODE_FULL] = blocks[_MODE_ATOMS] = blocks[_MODE_BONDS] = blocks[_MODE_TOPOLOGY] = 0;
      int m1 = 0;
      if (atoms_known && bonds_known)
         m1 = blocks[_MODE_FULL] = _blocksFor(_MODE_FULL, subgraph_type, sim_sized, 0);
      if (!for_query || atoms_known)
         blocks[_MODE_ATOMS] = _blocksFor(_MODE_ATOMS, subgraph_type, sim_sized, m1);
      if (!for_query || bonds_known)
         blocks[_MODE_BONDS] = _blocksFor(_MODE_BONDS, subgraph_type, sim_sized, m1);
      blocks[_MODE_TOPOLOGY] =
          _blocksFor(_MODE_TOPOLOGY, subgraph_type, sim_sized, m1 | blocks[_MODE_ATOMS] | blocks[_MODE_BONDS]);
   }

   inline void MoleculeFingerprintBuilder::_handleFragment(const _Fragment &f)
   {
      _Scratch &s = *_scratch;
      const int nv = f.vertex_count;
      const int ne = f.edge_count;

      // an atom with two attached bonds: no tautomer has this fragment
      if (f.crowded > 0)
         return;
      if (s.memo_on && s.repeated(f.key_atoms, f.key_bonds))
         return;
      const int subgraph_type =
          f.attached > 0 ? TautomerSuperStructure::SUBGRAPH_TAUTOMERIC : TautomerSuperStructure::SUBGRAPH_PLAIN;
      const bool bonds_known = f.unknown_bonds == 0;
      const bool atoms_known = f.unknown_atoms == 0;

      if (subgraph_type == TautomerSuperStructure::SUBGRAPH_PLAIN && !(atoms_known && bonds_known) &&
          s.atom_choice_count.size() > 0)
         _fragmentClause(f, atoms_known, bonds_known);

      const bool sim_sized = nv <= 6 && !(nv == 6 && ne == 5);
      const int kind = (subgraph_type == TautomerSuperStructure::SUBGRAPH_TAUTOMERIC ? 8 : 0) + (sim_sized ? 4 : 0) +
                       (atoms_known ? 2 : 0) + (bonds_known ? 1 : 0);
      const _Scratch::Plan &plan = s.plans[kind];
      if (plan.lanes == 0)
         return;

      // the shape: the counts and the earlier end of every edge (bits 4 to
      // 6 of each edge's 7 in the key)
      const uint64_t from_bits = 0xE1C3870E1C387ull << 4;
      static_assert(_Fragment::MAX_SIZE == 8, "eight edges of 7 bits each");
      const uint64_t shape = (f.key_bonds & from_bits) | (uint64_t)(nv + 16 * ne) << 56;
      int slot = (int)((shape * 0x9E3779B97F4A7C15ull) >> (64 - _Scratch::PENDING_SLOT_BITS));
      if (!s.pendingHolds(slot, shape) && s.pendingHolds(slot ^ 1, shape))
         slot ^= 1;
      _Scratch::Pending &p = s.pending[slot];
      if (s.pendingHolds(slot, shape))
      {
         const int *vertex_ids[2] = {p.vertices, f.vertices};
         const int *edge_ids[2] = {p.edges, f.edges};
         uint32_t hashes[8];
         int different[8];
         SubgraphHash::getGrownHashLanesPair(nv, s.atom_lanes.data(), vertex_ids, ne, f.ends, s.bond_lanes.data(),
                                             edge_ids, (ne + 1) / 2, hashes, different);
         p.shape = 0;
         s.pending_used &= ~(1ull << slot);
         _writeFragment(p.kind, nv, ne, hashes, different);
         _writeFragment(kind, nv, ne, hashes + 4, different + 4);
         return;
      }
      if (!s.pendingFree(slot) && s.pendingFree(slot ^ 1))
         slot ^= 1;
      else if (!s.pendingFree(slot))
         _hashPending(slot);
      _Scratch::Pending &q = s.pending[slot];
      s.pending_used |= 1ull << slot;
      q.shape = shape;
      q.kind = kind;
      memcpy(q.vertices, f.vertices, sizeof(q.vertices));
      memcpy(q.edges, f.edges, sizeof(q.edges));
   }

   // A waiting fragment hashed alone; its slot is left empty.
   void MoleculeFingerprintBuilder::_hashPending(int slot)
   {
      _Scratch &s = *_scratch;
      _Scratch::Pending &p = s.pending[slot];
      const int nv = (int)(p.shape >> 56) & 15, ne = (int)(p.shape >> 60);
      int ends[2 * _Fragment::MAX_SIZE];
      for (int i = 0; i < ne; i++)
         ends[2 * i] = (int)(p.shape >> (7 * i + 4)) & 7;
      // lanes in mode order: atoms and bonds, atoms only, bonds only, neither
      static_assert(_MODE_FULL == 0 && _MODE_ATOMS == 1 && _MODE_BONDS == 2 && _MODE_TOPOLOGY == 3,
                    "lane order");
      static_assert(SubgraphHash::LANES == 4, "one lane per mode");
      uint32_t hashes[4];
      int different[4];
      // trees and rings are listed as they were grown
      SubgraphHash::getGrownHashLanes(nv, s.atom_lanes.data(), p.vertices, ne, ends, s.bond_lanes.data(), p.edges,
                                      (ne + 1) / 2, hashes, different);
      p.shape = 0;
      s.pending_used &= ~(1ull << slot);
      _writeFragment(p.kind, nv, ne, hashes, different);
   }

   void MoleculeFingerprintBuilder::_flushPending()
   {
      while (_scratch->pending_used != 0)
         _hashPending(__builtin_ctzll(_scratch->pending_used));
   }

   inline void MoleculeFingerprintBuilder::_writeFragment(int kind, int nv, int ne, const uint32_t *hashes,
                                                          const int *different)
   {
      // bitsPerFragment with what the lanes share worked out once
      const int k_spread = (nv <= 4 || nv == ne) ? 2 : 1;
      if (_scratch->small_blocks)
         _writeLanes<true>(kind, nv, k_spread, hashes, different);
      else
         _writeLanes<false>(kind, nv, k_spread, hashes, different);
   }

   // The bits of a fragment's lanes. A lane's generator states are worked
   // out once for all its blocks.
   template <bool SMALL>
   inline void MoleculeFingerprintBuilder::_writeLanes(int kind, int nv, int k_spread, const uint32_t *hashes,
                                                       const int *different)
   {
      _Scratch &s = *_scratch;
      const _Scratch::Plan &plan = s.plans[kind];
      const uint64_t tag = s.seen_stamp | (uint64_t)(8 * kind + 1) << 32;
      // four lanes unrolled: their tables and codes at fixed places
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
      for (int j = 0; j < 4; j++)
      {
         const _Scratch::LanePlan &lane = plan.lane[j];
         if (lane.targets == 0)
            continue;
         const uint32_t hash = hashes[j];
         const int k = 2 * nv > 3 * different[j] ? 5 : k_spread;
         if (s.laneSeen(j, hash, tag + ((uint64_t)k << 32)))
            continue;
         // every count is at most 5; the states as straight code
         uint32_t x[5];
         x[0] = hash * 0x08088405u + 1u;
         x[1] = x[0] * 0x08088405u + 1u;
         x[2] = x[1] * 0x08088405u + 1u;
         x[3] = x[2] * 0x08088405u + 1u;
         x[4] = x[3] * 0x08088405u + 1u;
         const _Scratch::Target *target = lane.target, *end = lane.target + lane.targets;
         do
         {
            const uint64_t n = target->n;
            unsigned char *block = target->block;
            auto set = [&](uint32_t state) {
               const uint64_t bit = SMALL ? bitOfSmall(state, n) : bitOf(state, n);
               block[bit >> 3] |= (unsigned char)(1u << (bit & 7));
            };
            // the counts are 1, 2 and 5
            const int bits = target->k != 0 ? target->k : k;
            switch (bits)
            {
            case 5:
               set(x[4]);
               set(x[3]);
               set(x[2]);
               [[fallthrough]];
            case 2:
               set(x[1]);
               [[fallthrough]];
            case 1:
               set(x[0]);
               break;
            default:
               for (int i = 0; i < bits && i < 5; i++)
                  set(x[i]);
            }
         } while (++target != end);
      }
   }

   // What a matched target atom or bond may be, for the atoms and bonds whose
   // element or order the query does not fix. Stored records hold bond orders
   // 1 to 4 only, and a target atom is aromatic exactly when it has an
   // aromatic bond, so a bond at an atom that must be aliphatic is not
   // aromatic. A bond left with one order is hashed by it like a fixed one.
   void MoleculeFingerprintBuilder::_prepareAlternatives()
   {
      _Scratch &s = *_scratch;
      QueryMolecule &q = _graph->asQueryMolecule();
      const int nv = q.vertexEnd();
      const int ne = q.edgeEnd();
      s.atom_choice_count.clear_resize(nv);
      s.atom_choices.clear_resize(nv * _MAX_ATOM_CHOICES);
      s.bond_choice_count.clear_resize(ne);
      s.bond_choices.clear_resize(ne * 4);
      s.atom_choice_count.zerofill();
      s.bond_choice_count.zerofill();

      TAVREL_POOL_LOCAL(Array<char>, aliphatic);
      aliphatic.clear_resize(nv);
      aliphatic.zerofill();
      for (int v = q.vertexBegin(); v != q.vertexEnd(); v = q.vertexNext(v))
      {
         int aromaticity;
         aliphatic[v] = q.getAtom(v).sureValue(QueryMolecule::ATOM_AROMATIC, aromaticity) && aromaticity == 2;
         if (!s.allowed[v] || s.atom_known[v] || q.isPseudoAtom(v) || q.isRSite(v))
            continue;
         int numbers[_MAX_ATOM_CHOICES + 1];
         int count = 0;
         for (int z = 2; z < PSEUDO_ATOM_NUMBER && count <= _MAX_ATOM_CHOICES; z++)
            if (q.possibleAtomNumber(v, z))
               numbers[count++] = z;
         if (count == 0 || count > _MAX_ATOM_CHOICES || q.possibleAtomNumber(v, PSEUDO_ATOM_NUMBER) ||
             q.possibleAtomNumber(v, RSITE_ATOM_NUMBER) || !q.atomNumberBelongs(v, numbers, count))
            continue;
         s.atom_choice_count[v] = count;
         for (int i = 0; i < count; i++)
            s.atom_choices[v * _MAX_ATOM_CHOICES + i] = (uint32_t)numbers[i];
      }

      for (int e = q.edgeBegin(); e != q.edgeEnd(); e = q.edgeNext(e))
      {
         if (s.bond_flags[e] & _Scratch::EDGE_KNOWN)
            continue;
         const Edge &edge = q.getEdge(e);
         const bool no_aromatic = aliphatic[edge.begin] || aliphatic[edge.end];
         int count = 0;
         for (int order = 1; order <= AROMATIC_BOND_ORDER; order++)
         {
            bool possible = q.possibleBondOrder(e, order) ||
                            (order == AROMATIC_BOND_ORDER && q.aromaticity.canBeAromatic(e));
            if (order == AROMATIC_BOND_ORDER && no_aromatic)
               possible = false;
            if (possible)
               s.bond_choices[e * 4 + count++] = (uint32_t)order;
         }
         s.bond_choice_count[e] = count;
         if (count == 1)
         {
            uint32_t *lanes = s.bond_lanes.data() + 4 * e;
            lanes[_MODE_FULL] = lanes[_MODE_BONDS] = s.bond_choices[e * 4];
            s.bond_flags[e] |= _Scratch::EDGE_KNOWN;
         }
      }
   }

   // A fragment whose atoms or bonds are not all known is held by the target
   // in one of its few possible forms: a clause of the hashes of each form,
   // in the most specific hash mode whose forms are few enough.
   void MoleculeFingerprintBuilder::_fragmentClause(const _Fragment &f, bool atoms_known, bool bonds_known)
   {
      _Scratch &s = *_scratch;
      const int nv = f.vertex_count, ne = f.edge_count;
      long atom_forms = 1, bond_forms = 1;
      int radix[2 * _Fragment::MAX_SIZE];
      for (int i = 0; i < nv; i++)
      {
         radix[i] = s.atom_known[f.vertices[i]] ? 1 : s.atom_choice_count[f.vertices[i]];
         atom_forms *= radix[i];
      }
      for (int i = 0; i < ne; i++)
      {
         radix[nv + i] = (s.bond_flags[f.edges[i]] & _Scratch::EDGE_KNOWN) ? 1 : s.bond_choice_count[f.edges[i]];
         bond_forms *= radix[nv + i];
      }

      const bool O = !no_ordinary && _parameters.ord_size >= 1;
      const bool A = _parameters.any_size >= 1;
      int mode;
      long forms;
      if (O && atom_forms * bond_forms >= 1 && atom_forms * bond_forms <= _MAX_ALTERNATIVES)
      {
         mode = _MODE_FULL;
         forms = atom_forms * bond_forms;
      }
      else if (!atoms_known && A && !no_any_bonds && atom_forms >= 1 && atom_forms <= _MAX_ALTERNATIVES)
      {
         mode = _MODE_ATOMS;
         forms = atom_forms;
      }
      else if (!bonds_known && A && !no_any_atoms && bond_forms >= 1 && bond_forms <= _MAX_ALTERNATIVES)
      {
         mode = _MODE_BONDS;
         forms = bond_forms;
      }
      else
         return;
      if (!_clauseWanted(16 * nv + ne))
         return;
      const bool use_atoms = mode != _MODE_BONDS, use_bonds = mode != _MODE_ATOMS;
      const int first = 8 * (mode == _MODE_FULL ? s.ord_offset : s.any_offset);
      const int size = mode == _MODE_FULL ? _parameters.ord_size : _parameters.any_size;

      _Clause clause;
      clause.score = 16 * nv + ne;
      clause.alternatives = (int)forms;
      uint32_t vcodes[4 * _Fragment::MAX_SIZE];
      uint32_t ecodes[4 * _Fragment::MAX_SIZE];
      for (int base = 0; base < (int)forms; base += 4)
      {
         for (int lane = 0; lane < 4; lane++)
         {
            // the form's choices, the form number written in the mixed radix
            int rest = base + lane < (int)forms ? base + lane : 0;
            for (int i = 0; i < nv; i++)
            {
               const int v = f.vertices[i];
               uint32_t code = 0;
               if (use_atoms)
                  code = s.atom_known[v] ? s.atom_lanes[4 * v + _MODE_FULL]
                                         : s.atom_choices[v * _MAX_ATOM_CHOICES + rest % radix[i]];
               if (use_atoms && !s.atom_known[v])
                  rest /= radix[i];
               vcodes[4 * i + lane] = code;
            }
            for (int i = 0; i < ne; i++)
            {
               const int e = f.edges[i];
               const bool known = (s.bond_flags[e] & _Scratch::EDGE_KNOWN) != 0;
               uint32_t code = 0;
               if (use_bonds)
                  code = known ? s.bond_lanes[4 * e + _MODE_FULL] : s.bond_choices[e * 4 + rest % radix[nv + i]];
               if (use_bonds && !known)
                  rest /= radix[nv + i];
               ecodes[4 * i + lane] = code;
            }
         }
         uint32_t hashes[4];
         int different[4];
         SubgraphHash::getHashLanes(nv, vcodes, ne, f.ends, ecodes, (ne + 1) / 2, hashes, different);
         for (int lane = 0; lane < 4 && base + lane < (int)forms; lane++)
         {
            const int k = bitsPerFragment(nv, ne, different[lane]);
            clause.bit_count[base + lane] = bitNumbers(hashes[lane], first, size, k, clause.bits[base + lane]);
         }
      }
      _addClause(clause);
   }

   bool MoleculeFingerprintBuilder::_clauseWanted(int score) const
   {
      if (_clause_count < _MAX_CLAUSES)
         return true;
      for (int i = 0; i < _clause_count; i++)
         if (_clause_slots[i].score < score)
            return true;
      return false;
   }

   void MoleculeFingerprintBuilder::_addClause(const _Clause &clause)
   {
      if (_clause_count < _MAX_CLAUSES)
      {
         _clause_slots[_clause_count++] = clause;
         return;
      }
      int weakest = 0;
      for (int i = 1; i < _clause_count; i++)
         if (_clause_slots[i].score < _clause_slots[weakest].score)
            weakest = i;
      if (_clause_slots[weakest].score < clause.score)
         _clause_slots[weakest] = clause;
   }

   // A recursive atom is matched only where its fragment embeds, rooted at
   // the atom, so the target holds every bit the fragment's own screen
   // needs; of an OR, the bits all its branches need, and a clause of the
   // rest.
   void MoleculeFingerprintBuilder::_recursiveRequirements()
   {
      QueryMolecule &q = _mol.asQueryMolecule();
      const int size = _total_fingerprint.size();
      Array<unsigned char> must;
      for (int v = q.vertexBegin(); v != q.vertexEnd(); v = q.vertexNext(v))
      {
         if (!q.getAtom(v).hasConstraint(QueryMolecule::ATOM_FRAGMENT))
            continue;
         must.clear_resize(size);
         must.zerofill();
         if (!_treeRequirement(&q.getAtom(v), must, 0, true))
            continue;
         for (int i = 0; i < size; i++)
            _total_fingerprint[i] |= must[i];
      }
   }

   // A clause found below an OR holds only where its branch is taken: only
   // nodes under ANDs alone (outermost) add theirs.
   bool MoleculeFingerprintBuilder::_treeRequirement(void *node_ptr, Array<unsigned char> &must, int depth,
                                                     bool outermost)
   {
      QueryMolecule::Atom &node = *(QueryMolecule::Atom *)node_ptr;
      const int size = _total_fingerprint.size();
      // trees of queries are small, but a degenerate one is not walked forever
      if (depth > 32)
         return false;
      switch (node.type)
      {
      case QueryMolecule::OP_AND: {
         bool any = false;
         for (int i = 0; i < node.children.size(); i++)
            any = _treeRequirement(node.child(i), must, depth + 1, outermost) || any;
         return any;
      }
      case QueryMolecule::OP_OR: {
         const int n = node.children.size();
         if (n == 0 || n > _MAX_ALTERNATIVES)
            return false;
         ObjArray<Array<unsigned char>> branches;
         for (int i = 0; i < n; i++)
         {
            Array<unsigned char> &b = branches.push();
            b.clear_resize(size);
            b.zerofill();
            if (!_treeRequirement(node.child(i), b, depth + 1, false))
               return false; // a branch that needs nothing: the OR needs nothing
         }
         bool common_any = false;
         for (int i = 0; i < size; i++)
         {
            unsigned char common = 0xFF;
            for (int j = 0; j < n; j++)
               common &= branches[j][i];
            must[i] |= common;
            common_any = common_any || common != 0;
            for (int j = 0; j < n; j++)
               branches[j][i] &= (unsigned char)~common;
         }
         _Clause clause;
         clause.score = 16 * _Fragment::MAX_SIZE;
         clause.alternatives = n;
         for (int j = 0; j < n; j++)
         {
            // any of a branch's bits will do; the first ones are those of
            // the extra bytes and the ordinary block, the rarest
            int count = 0;
            for (int bit = 0; bit < 8 * size && count < _MAX_ALTERNATIVE_BITS; bit++)
               if (fpBit(branches[j].data(), bit))
                  clause.bits[j][count++] = bit;
            clause.bit_count[j] = count;
            if (count == 0)
               return common_any; // a branch fully inside the common bits
         }
         if (outermost)
            _addClause(clause);
         return common_any;
      }
      case QueryMolecule::ATOM_FRAGMENT: {
         QueryMolecule *fragment = node.fragment.get();
         if (fragment == nullptr || fragment->vertexCount() == 0)
            return false;
         MoleculeFingerprintBuilder builder(*fragment, _parameters);
         builder.for_query = true;
         builder.no_ordinary = no_ordinary;
         builder.no_similarity = no_similarity;
         builder.no_tautomer = no_tautomer;
         builder.no_extra_bits = no_extra_bits;
         builder.no_charge_bit = no_charge_bit;
         builder.no_any_atoms = no_any_atoms;
         builder.no_any_bonds = no_any_bonds;
         builder.no_any_atoms_any_bonds = no_any_atoms_any_bonds;
         builder.screen_alternatives = true;
         builder._depth = _depth + 1;
         builder.process();
         const unsigned char *fp = builder.get();
         bool any = false;
         for (int i = 0; i < size; i++)
         {
            must[i] |= fp[i];
            any = any || fp[i] != 0;
         }
         return any;
      }
      default:
         return false;
      }
   }

   // Bits that every alternative of a clause needs are needed outright; an
   // alternative whose bits are all needed already is always met, and so is
   // its clause.
   void MoleculeFingerprintBuilder::_finishClauses()
   {
      unsigned char *fp = _total_fingerprint.data();
      for (int c = 0; c < _clause_count; c++)
      {
         _Clause &clause = _clause_slots[c];
         for (int i = 0; i < clause.bit_count[0]; i++)
         {
            const int bit = clause.bits[0][i];
            bool everywhere = true;
            for (int a = 1; a < clause.alternatives && everywhere; a++)
            {
               bool found = false;
               for (int j = 0; j < clause.bit_count[a]; j++)
                  found = found || clause.bits[a][j] == bit;
               everywhere = found;
            }
            if (everywhere)
               fp[bit >> 3] |= (unsigned char)(1u << (bit & 7));
         }
      }

      _clauses.clear();
      for (int c = 0; c < _clause_count; c++)
      {
         const _Clause &clause = _clause_slots[c];
         const int start = _clauses.size();
         _clauses.push(0);
         bool met = false;
         for (int a = 0; a < clause.alternatives && !met; a++)
         {
            const int at = _clauses.size();
            _clauses.push(0);
            for (int j = 0; j < clause.bit_count[a]; j++)
               if (!fpBit(fp, clause.bits[a][j]))
                  _clauses.push(clause.bits[a][j]);
            const int count = _clauses.size() - at - 1;
            if (count == 0)
               met = true;
            _clauses[at] = count;
            // forms that hash alike (a symmetric fragment) need one test
            bool repeated = false;
            for (int prev = start + 1; prev < at && !repeated; prev += 1 + _clauses[prev])
               repeated = _clauses[prev] == count && memcmp(&_clauses[prev + 1], &_clauses[at + 1], sizeof(int) * count) == 0;
            if (repeated)
               _clauses.resize(at);
            else
               _clauses[start]++;
         }
         if (met)
            _clauses.resize(start);
      }
   }

   void MoleculeFingerprintBuilder::_calcExtraBits(const Filter &filter)
   {
      int ncarbon = 0, nnitrogen = 0, noxygen = 0, nphosphorus = 0, nsulfur = 0, nhalogens = 0, nother = 0;
      int ncharged = 0, nisotopic = 0;

      for (int v = _mol.vertexBegin(); v != _mol.vertexEnd(); v = _mol.vertexNext(v))
      {
         if (!filter.valid(v))
            continue;

         int number = _mol.getAtomNumber(v);
         if (number == 6)
            ncarbon++;
         else if (number == 7)
            nnitrogen++;
         else if (number == 8)
            noxygen++;
         else if (number == 15)
            nphosphorus++;
         else if (number == 16)
            nsulfur++;
         else if (number >= 2 && Element::isHalogen(number))
            nhalogens++;
         else if (number >= 2)
            nother++;

         if (!no_charge_bit)
         {
            int charge = _mol.getAtomCharge(v);
            if (charge != 0 && charge != -100)
               ncharged++;
         }
         if (_mol.getAtomIsotope(v) > 0)
            nisotopic++;
      }

      unsigned char *extra = _total_fingerprint.data();
      if (ncarbon > 13)
         extra[0] |= 1;
      if (ncarbon > 16)
         extra[0] |= 2;
      if (ncarbon > 19)
         extra[0] |= 4;
      if (nnitrogen > 1)
         extra[0] |= 8;
      if (nnitrogen > 2)
         extra[0] |= 16;
      if (noxygen > 3)
         extra[0] |= 32;
      if (noxygen > 4)
         extra[0] |= 64;
      if (nphosphorus >= 1)
         extra[0] |= 128;
      if (nsulfur >= 1)
         extra[1] |= 1;
      if (nsulfur >= 2)
         extra[1] |= 2;
      if (nhalogens > 1)
         extra[1] |= 4;
      if (nhalogens > 2)
         extra[1] |= 8;
      if (nother >= 1)
         extra[1] |= 16;
      if (nother >= 2)
         extra[1] |= 32;
      if (ncharged >= 1)
         extra[1] |= 64;
      if (nisotopic >= 2)
         extra[1] |= 128;
   }
} // namespace tavrel
