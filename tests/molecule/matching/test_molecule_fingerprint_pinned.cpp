/*
 * Hashes fingerprint bytes into 64-bit digests and compares them with stored constants. One test
 * runs a whole corpus through four ways of loading, another takes chosen shapes one by one, and a
 * third uses a long chain with a different label on each atom. Each structure is loaded or built,
 * aromatized where its form asks for it, and given to a builder whose type is parsed before
 * process runs; the resulting bytes are then folded in order. A further test needs no digests: it
 * compares a rebuilt tautomer superstructure with a new one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/elements.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/matching/molecule_tautomer_superstructure.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"
#include "substructure_corpus.h"

using namespace tavrel;

// Indexes keep fingerprints, so every bit over the whole corpus is pinned: one
// digest per way of loading and fingerprint type, taken from the builder
// before its fragment walk and hashing were reworked.
namespace
{
   const MoleculeFingerprintParameters INDEX_PARAMS = {true, 25, 15, 10, 8};
   // small blocks crowd the bits; no extra bytes
   const MoleculeFingerprintParameters SMALL_PARAMS = {false, 2, 1, 3, 1};

   // The index sizes give 3 + 8 * 58 = 467 bytes, the small ones 8 * 7 = 56. The digest loops read
   // exactly this many bytes from the builder, so a block added to the parameters has to be
   // counted here or it goes unpinned.
   int totalBytes(const MoleculeFingerprintParameters &p)
   {
      return (p.extra_bits ? 3 : 0) + 8 * (p.ord_size + p.any_size + p.tau_size + p.sim_size);
   }

   enum Load
   {
      AROMATIC,
      QUERY,
      SMARTS,
      // the SD records as written: Kekulé bonds, no aromatization
      SD_AS_WRITTEN
   };

   std::vector<std::string> texts(Load how)
   {
      if (how != SD_AS_WRITTEN)
         return tavrel_test::corpusSmiles();
      std::vector<std::string> res;
      FileScanner file("%s", tavrel_test::sharedDataPath("pubchem_200.sdf").c_str());
      SdfLoader sdf(file);
      while (!sdf.isEOF())
      {
         sdf.readNext();
         res.emplace_back(sdf.data.data(), sdf.data.size());
      }
      return res;
   }

   // false when the text does not load that way
   bool load(const std::string &text, Load how, Molecule &mol, QueryMolecule &q)
   {
      try
      {
         BufferScanner scanner(text.c_str(), (int)text.size());
         // Just one of the two molecules is filled: mol for AROMATIC and SD_AS_WRITTEN, q for the
         // other two. The caller has to choose between them by the same split.
         if (how == AROMATIC || how == SD_AS_WRITTEN)
         {
            MoleculeAutoLoader loader(scanner);
            loader.loadMolecule(mol);
            if (how == AROMATIC)
               MoleculeAromatizer::aromatizeBonds(mol);
         }
         else
         {
            SmilesLoader loader(scanner);
            if (how == QUERY)
            {
               loader.loadQueryMolecule(q);
               q.aromatize();
            }
            else
               loader.loadSMARTS(q);
         }
      }
      catch (const Exception &)
      {
         // A text the loader rejects is skipped rather than failing the test; the count pinned in
         // each row shows when the number that load changes. Other exception types still escape.
         return false;
      }
      return true;
   }

   uint64_t corpusDigest(Load how, const char *type, const MoleculeFingerprintParameters &params, int &count)
   {
      const bool for_query = how == QUERY || how == SMARTS;
      // Each byte is xored in and the product wraps modulo 2^64, so the digest depends on the
      // order of bytes and molecules: reordering the corpus changes it even if no fingerprint
      // does.
      uint64_t h = 1469598103934665603ull;
      count = 0;
      for (const std::string &text : texts(how))
      {
         Molecule mol;
         QueryMolecule q;
         if (!load(text, how, mol, q))
            continue;
         // Both arms are cast to a base reference so that the conditional yields the loaded
         // molecule itself and not a copy.
         BaseMolecule &m = for_query ? (BaseMolecule &)q : (BaseMolecule &)mol;
         MoleculeFingerprintBuilder builder(m, params);
         builder.parseFingerprintType(type, for_query);
         builder.process();
         const unsigned char *fp = builder.get();
         for (int i = 0; i < totalBytes(params); i++)
         {
            h ^= fp[i];
            h *= 1099511628211ull;
         }
         count++;
      }
      return h;
   }
} // namespace

TEST(MoleculeFingerprintPinned, CorpusDigests)
{
   struct Row
   {
      Load how;
      const char *type;
      bool small;
      int count;
      uint64_t digest;
   };
   // 1374 texts of the SMILES corpus load in each of the three ways that use it, and 200 records
   // of the SD file. The sub-res rows of QUERY and SMARTS carry the same digest, so these two
   // loads are expected to give the same bytes there.
   const Row rows[] = {
       {AROMATIC, "full", false, 1374, 0x8a231e1df80b7ef1ull},
       {AROMATIC, "sub", false, 1374, 0xdc9b872d373e3f03ull},
       {AROMATIC, "sim", false, 1374, 0xb7fc0de8a7a262adull},
       {AROMATIC, "sub-tau", false, 1374, 0x26d39e0ba49d6331ull},
       {AROMATIC, "sub-res", false, 1374, 0xd7031cac115bac4bull},
       {AROMATIC, "full", true, 1374, 0x47ef463c48f0f59full},
       {QUERY, "sub", false, 1374, 0xcec59b9b0afaedddull},
       {QUERY, "sub-tau", false, 1374, 0x3aca4ae5cafb8eabull},
       {QUERY, "sub-res", false, 1374, 0x5c19b53440096f48ull},
       {QUERY, "sim", false, 1374, 0x4c602b8abec0cf51ull},
       {SMARTS, "sub", false, 1374, 0x2287aa4347a34ac2ull},
       {SMARTS, "sub-res", false, 1374, 0x5c19b53440096f48ull},
       {SMARTS, "sub", true, 1374, 0x4b2e54631bf92ed0ull},
       {SD_AS_WRITTEN, "full", false, 200, 0xc17e0ee6f279520ull},
       {SD_AS_WRITTEN, "sub-tau", false, 200, 0x29cc342dfada7dfeull},
       {SD_AS_WRITTEN, "full", true, 200, 0xd43cc7e7fd9cb9ccull},
   };
   for (const Row &row : rows)
   {
      int count = 0;
      uint64_t digest = corpusDigest(row.how, row.type, row.small ? SMALL_PARAMS : INDEX_PARAMS, count);
      // Compared apart from the digest, so that a change in what loads can be told from a change
      // in the bits.
      EXPECT_EQ(row.count, count) << "load " << row.how << " " << row.type;
      EXPECT_EQ(row.digest, digest) << "load " << row.how << " " << row.type << (row.small ? " small" : "")
                                    << " digest 0x" << std::hex << digest;
   }
}

// A pooled superstructure is rebuilt in place: it must come out as a fresh
// one, whatever it held before.
TEST(MoleculeFingerprintPinned, RebuiltSuperstructureEqualsAFreshOne)
{
   const char *smiles[] = {"Oc1ccccn1", "CC(=O)CC(=O)C", "O=C1NC=CC=C1", "CCO"};
   TautomerSuperStructure reused;
   // The second round lets the first structure follow another one too: seven atoms are built over
   // the three of CCO. The opposite step, from seven atoms to three, comes at the end of each
   // round.
   for (int round = 0; round < 2; round++)
      for (const char *s : smiles)
      {
         Molecule mol;
         MoleculeAutoLoader loader(s);
         loader.loadMolecule(mol);
         MoleculeAromatizer::aromatizeBonds(mol);

         reused.build(mol);
         TautomerSuperStructure fresh(mol);
         // A mismatch in these sizes ends the test, because the loops below use the fresh
         // structure's indices on the reused one.
         ASSERT_EQ(fresh.vertexCount(), reused.vertexCount()) << s;
         ASSERT_EQ(fresh.edgeEnd(), reused.edgeEnd()) << s;
         for (int e = fresh.edgeBegin(); e != fresh.edgeEnd(); e = fresh.edgeNext(e))
         {
            EXPECT_EQ(fresh.getEdge(e).begin, reused.getEdge(e).begin) << s;
            EXPECT_EQ(fresh.getEdge(e).end, reused.getEdge(e).end) << s;
            EXPECT_EQ(fresh.isZeroedBond(e), reused.isZeroedBond(e)) << s;
            EXPECT_EQ(fresh.getBondOrder(e), reused.getBondOrder(e)) << s;
         }
         for (int v = fresh.vertexBegin(); v != fresh.vertexEnd(); v = fresh.vertexNext(v))
            EXPECT_EQ(fresh.getAtomTotalH(v), reused.getAtomTotalH(v)) << s;
         // Clearing is refused with an exception, and the next pass calls build on the same
         // object, so the refusal must leave it fit to be rebuilt.
         EXPECT_THROW(reused.clear(), Exception);
      }
}

// The shapes at the edges of the fragment walk's shortcuts, pinned one digest
// per row: chains longer than the largest tree, rings of 8 and 9 atoms, fused
// and cage systems, tautomeric fragments, explicit and isotopic hydrogens,
// charges, pseudo-atoms (and more atom kinds than a fragment key can name),
// holes left by removed atoms, and queries with and without alternatives.
namespace
{
   enum Form
   {
      TARGET, // aromatized molecule, "full"
      QUERY_SUB, // aromatized query molecule, "sub"
      SMARTS_ALTERNATIVES // SMARTS, "sub" with alternatives, clauses folded in
   };

   struct EdgeRow
   {
      Form form;
      const char *smiles;
      int removed; // an atom removed after loading, or -1
      uint64_t digest;       // with the index's sizes
      uint64_t small_digest; // with small blocks
   };

   // The same step as in corpusDigest, but taking 32 bits at a time so that clause integers fit as
   // well as bytes.
   void fold(uint64_t &h, uint32_t x)
   {
      h ^= x;
      h *= 1099511628211ull;
   }

   uint64_t edgeDigest(const EdgeRow &row, const MoleculeFingerprintParameters &params)
   {
      Molecule mol;
      QueryMolecule q;
      BufferScanner scanner(row.smiles);
      // Nothing is caught here: a text that fails to load makes the test fail instead of being
      // skipped as in the corpus run.
      SmilesLoader loader(scanner);
      if (row.form == TARGET)
      {
         loader.loadMolecule(mol);
         MoleculeAromatizer::aromatizeBonds(mol);
         // Removal comes after aromatization, so aromatic bonds are found on the whole structure
         // before the atom goes.
         if (row.removed >= 0)
            mol.removeAtom(row.removed);
      }
      else
      {
         if (row.form == QUERY_SUB)
         {
            loader.loadQueryMolecule(q);
            q.aromatize();
         }
         else
            loader.loadSMARTS(q);
         if (row.removed >= 0)
            q.removeAtom(row.removed);
      }
      BaseMolecule &m = row.form == TARGET ? (BaseMolecule &)mol : (BaseMolecule &)q;
      MoleculeFingerprintBuilder builder(m, params);
      builder.parseFingerprintType(row.form == TARGET ? "full" : "sub", row.form != TARGET);
      // Has to be set before process, which works out what get and getClauses return.
      builder.screen_alternatives = row.form == SMARTS_ALTERNATIVES;
      builder.process();
      uint64_t h = 1469598103934665603ull;
      for (int i = 0; i < totalBytes(params); i++)
         fold(h, builder.get()[i]);
      // Clauses follow the bytes for every form; where there are none, the digest is that of the
      // bytes alone. The cast is well defined for negative values: -1 is folded in as 0xffffffff.
      for (int i = 0; i < builder.getClauses().size(); i++)
         fold(h, (uint32_t)builder.getClauses()[i]);
      return h;
   }
} // namespace

TEST(MoleculeFingerprintPinned, EdgeShapes)
{
   // Equal digests in two rows can be right: the chain of 12 carbons and the ring of 9 share both
   // of theirs, while the ring of 8 has its own. In the last row, removing atom 1 takes out the
   // middle atom and leaves two that are no longer bonded.
   const EdgeRow rows[] = {
       {TARGET, "CCCCCCCCCCCC", -1, 0xbe96e435ecc12c56ull, 0xb9d6a42d3f27bb3dull},
       {TARGET, "CC(C)(C)C(C)(C)C(C)(C)C", -1, 0xfe02dfff3840be61ull, 0x52163bc34400d8f9ull},
       {TARGET, "C1CCCCCCC1", -1, 0xf5171406d3faf585ull, 0x79f134877d5624d7ull},
       {TARGET, "C1CCCCCCCC1", -1, 0xbe96e435ecc12c56ull, 0xb9d6a42d3f27bb3dull},
       {TARGET, "C1CCC2CCCCC2C1.c1ccc2cc3ccccc3cc2c1", -1, 0x4b9b32dc10729f27ull, 0x51696c952835215bull},
       {TARGET, "C12C3C4C1C5C2C3C45", -1, 0x369f21341f57b726ull, 0x8bf008cdd301c2e4ull},
       {TARGET, "C1C2CC3CC1CC(C2)C3", -1, 0x45b4a93f089745c6ull, 0x2587f46f59b12e2dull},
       {TARGET, "C1CC2CCC1CC2CC1CCCCCCC1", -1, 0x1817478207c16770ull, 0xc5e6ff1a8163b16dull},
       {TARGET, "Oc1ccccn1", -1, 0xa059eb910131d4b9ull, 0xf1408e830b056e2full},
       {TARGET, "CC(=O)CC(=O)C.OCCCC=O", -1, 0xf51316a87c5fedfdull, 0x8f8994af23e07b7aull},
       {TARGET, "O=C1NC=CC=C1", -1, 0x24514703fe345413ull, 0x7302b0d651c65437ull},
       {TARGET, "OC1=CC=CC(=O)N1CC(O)=CC=O", -1, 0x66b0ce3cdc288abull, 0xfab25ff3e480db92ull},
       {TARGET, "[H]C([H])([H])C(=O)O[H]", -1, 0xb472f9aa3672f5e8ull, 0xabf3649a5e64307bull},
       {TARGET, "[2H]OC([2H])=O.[13CH3][N+](C)(C)C.[O-]C(=O)c1cc[n+]cc1", -1, 0x526f6d5221c133eaull, 0x33f915353d17a17dull},
       {TARGET, "C.OCCCC=O.c1ccncc1O", 0, 0x4f3f0d4e94757009ull, 0xfd113717a70fcb58ull},
       {TARGET, "CC(=O)Oc1ccccn1", 0, 0x86439cfb695d489cull, 0x7405307b30a2e27eull},
       {TARGET, "CCO[Si](C)(C)C.[Se]1C=CC=C1.B(O)O", -1, 0x799cb55b98ff6940ull, 0x93b31ce4e7f5139bull},
       {TARGET, "*C(*)C1CC1[*]", -1, 0x17436c3ea38045b1ull, 0xdab49bdb06d70c01ull},
       {QUERY_SUB, "c1ccc2ccccc2c1CC(=O)N", -1, 0xe1827d8db6c01cfdull, 0xd32a9c9499738d1dull},
       {QUERY_SUB, "C1CCCCCCC1.[H]C", -1, 0x6827c5aeb67d6338ull, 0x1e5f839c58e9f86ull},
       {QUERY_SUB, "*C1CC1", 0, 0xd295118e962a54a0ull, 0xc23c02d01d566245ull},
       {SMARTS_ALTERNATIVES, "[C,N]1~[#6]~[#6]~[#6]~[#6]~[#6]1", -1, 0x9e75043795381cull, 0x38f1b0ae903728c4ull},
       {SMARTS_ALTERNATIVES, "[O,S]=C-,=N[$(cc)]", -1, 0x9ef4e209da4d186full, 0xabb0a2cf5288795dull},
       {SMARTS_ALTERNATIVES, "C~C~C~C~C~C~C", -1, 0x27ccc1e5d4dce802ull, 0x6750302cb7775434ull},
       {SMARTS_ALTERNATIVES, "[#7;R]@[#6]@[#6]", 1, 0xaca9a3365607f313ull, 0xa23079e6405e204cull},
   };
   for (const EdgeRow &row : rows)
   {
      const uint64_t digest = edgeDigest(row, INDEX_PARAMS), small = edgeDigest(row, SMALL_PARAMS);
      EXPECT_EQ(row.digest, digest) << row.smiles << " digest 0x" << std::hex << digest;
      EXPECT_EQ(row.small_digest, small) << row.smiles << " small digest 0x" << std::hex << small;
   }
}

// More atom kinds than a fragment key can name: a chain of 300 pseudo-atoms
// with labels of their own, walked without keys.
TEST(MoleculeFingerprintPinned, ManyAtomKinds)
{
   Molecule many;
   int prev = -1;
   for (int i = 0; i < 300; i++)
   {
      const int a = many.addAtom(PSEUDO_ATOM_NUMBER);
      char label[16];
      snprintf(label, sizeof(label), "Q%d", i);
      many.setPseudoAtom(a, label);
      // The bond leading to atom i is double when i is a multiple of 3, so 2-3 and 5-6 are double
      // while 0-1 and 1-2 are single. Atom 0 has no predecessor and adds no bond.
      if (prev >= 0)
         many.addBond(prev, a, i % 3 == 0 ? 2 : 1);
      prev = a;
   }
   // Start value and step are those of edgeDigest, here without clauses; changing either means
   // pinning the digests anew.
   uint64_t h = 1469598103934665603ull;
   MoleculeFingerprintBuilder builder(many, INDEX_PARAMS);
   builder.parseFingerprintType("full", false);
   builder.process();
   for (int i = 0; i < totalBytes(INDEX_PARAMS); i++)
      fold(h, builder.get()[i]);
   EXPECT_EQ(0xdc7598c4a3d7c043ull, h) << "digest 0x" << std::hex << h;
}
