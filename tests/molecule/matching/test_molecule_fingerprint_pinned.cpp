#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/scanner.h"
#include "molecule/formats/molecule_auto_loader.h"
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
         return false;
      }
      return true;
   }

   uint64_t corpusDigest(Load how, const char *type, const MoleculeFingerprintParameters &params, int &count)
   {
      const bool for_query = how == QUERY || how == SMARTS;
      uint64_t h = 1469598103934665603ull;
      count = 0;
      for (const std::string &text : texts(how))
      {
         Molecule mol;
         QueryMolecule q;
         if (!load(text, how, mol, q))
            continue;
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
   for (int round = 0; round < 2; round++)
      for (const char *s : smiles)
      {
         Molecule mol;
         MoleculeAutoLoader loader(s);
         loader.loadMolecule(mol);
         MoleculeAromatizer::aromatizeBonds(mol);

         reused.build(mol);
         TautomerSuperStructure fresh(mol);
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
         EXPECT_THROW(reused.clear(), Exception);
      }
}
