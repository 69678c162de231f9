// Recursive SMARTS ($(...) atoms) over the drug-like corpus: per query the
// molecules it hits and, for its first atom alone, the target atoms where
// that atom fits. The expected figures were taken from the matcher that
// built a fresh search for every fragment check; the prepared searches that
// replaced it must give the same atoms.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "matching_test_helpers.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/smiles/smiles_loader.h"
#include "substructure_corpus.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   using MSM = MoleculeSubstructureMatcher;

   struct Case
   {
      const char *smarts;
      // molecules hit, and a digest of their positions
      int hits;
      uint32_t hits_digest;
      // (molecule, atom) pairs where the first query atom fits alone, and a
      // digest of them
      int atoms;
      uint32_t atoms_digest;
   };

   const Case cases[] = {
       // the plain ones
       {"[NX3;H2,H1;!$(NC=O)]", 1183, 114866851u, 1351, 616303292u},
       {"[C;$(C(=O)[OH1]),$(C(=O)[O-])]", 45, 630598105u, 50, 3481417041u},
       {"[$([#6]=[#8])]", 274, 217624033u, 410, 3756233128u},
       // nested
       {"[$(*[$(*=O)])]", 1269, 3661775036u, 2966, 2271713617u},
       {"[N;$(N[$(C(=O)[$(*c)])])]", 140, 2696157478u, 171, 1058603677u},
       {"[$([C;$(C(F)(F)F)])]", 261, 639036957u, 265, 58941351u},
       // negated, alone and inside nesting
       {"[c;!$(c[#7,#8])]", 1325, 2334591205u, 15757, 3631611090u},
       {"[N;!$(N-[#6]=[#8]);!$(N-S(=O)=O)]", 993, 1623795941u, 1247, 824480934u},
       {"[#6;$(*[!$(*=O);O])]", 1256, 2602950959u, 3147, 2585810927u},
       // several atoms with the same fragment, and with different ones
       {"[$(C=O)]~*~[$(C=O)]", 13, 120627885u, 27, 4090217358u},
       {"[#6;$(*-[OH])][#6;$(*-[OH])]", 18, 980546427u, 51, 1194833468u},
       {"[$(c1ccccc1)]-[$([CH2]N)]", 99, 3689960943u, 101, 1554706976u},
       {"[$([#7;R]);!$([#7]C=O)]-[#6;$(*=,:*)]", 121, 266419739u, 125, 1244324537u},
       {"[$(C=O),$(C(=O)N)]", 270, 2706479761u, 396, 1384223363u},
       // ring, aromatic and charge constraints
       {"[$([r5]);a]", 1162, 1166665988u, 8774, 382333393u},
       {"[$([N+](=O)[O-]),$([n+][O-])]", 12, 2113931633u, 14, 2355464141u},
       {"[$([#6;R2])]", 245, 2120859391u, 721, 2002790311u},
       {"[C;$([CX4;R]([#6;R])[#6;R])]", 313, 3882580075u, 1058, 1990955696u},
       {"[$(*1~*~*~*~*1)]", 1196, 499693148u, 9209, 4088021092u},
       {"[$([a;x3])]", 218, 1734887165u, 599, 2321959815u},
       {"[$([#7;+]),$([#8;-])]", 89, 3813684762u, 129, 3763560381u},
       // chirality
       {"[$(N[C@@H](C)C(=O)O)]", 1, 2584045742u, 1, 384705815u},
       {"[$(N[C@H](C)C(=O)O)]", 0, 2166136261u, 0, 2166136261u},
       {"[$([C@@H](C)(N)C=O)]", 7, 4101429175u, 10, 2903564972u},
       // hydrogens written in the fragment: the target's become atoms
       {"[C;$(C[#1])]", 967, 961544982u, 3947, 654958682u},
       {"[#1;$([#1]O)]", 130, 236572444u, 0, 2166136261u},
       {"[O;$(O([H])C=O)]", 23, 2967329173u, 26, 2617869086u},
   };

   uint32_t mix(uint32_t h, uint32_t v)
   {
      return (h ^ v) * 16777619u;
   }

   CorpusTargets &corpus()
   {
      static CorpusTargets *c = new CorpusTargets(loadCorpusTargets());
      return *c;
   }

   struct Observed
   {
      int hits = 0;
      uint32_t hits_digest = 2166136261u;
      int atoms = 0;
      uint32_t atoms_digest = 2166136261u;
   };

   Observed observe(const char *smarts)
   {
      QueryMolecule q;
      loadSmiles(smarts, q, SMI_SMARTS);
      Observed res;
      MSM::FragmentMatchCache cache;
      CorpusTargets &targets = corpus();
      for (int i = 0; i < (int)targets.size(); i++)
      {
         Molecule &mol = targets[i]->mol;
         for (int k = 0; k < cache.size(); k++)
            cache[k].clear();
         {
            MSM m(mol);
            m.fragment_cache = &cache;
            m.setQuery(q);
            if (m.find())
            {
               res.hits++;
               res.hits_digest = mix(res.hits_digest, (uint32_t)i);
            }
         }
         // one matcher per target atom, sharing the target's fragment
         // answers, as the engine does for one candidate
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
         {
            MSM m(mol);
            m.fragment_cache = &cache;
            m.setQuery(q);
            if (m.fix(q.vertexBegin(), a) && m.find())
            {
               res.atoms++;
               res.atoms_digest = mix(res.atoms_digest, (uint32_t)(i * 1000 + a));
            }
         }
      }
      return res;
   }
} // namespace

TEST(RecursiveSmartsTest, CorpusAnswers)
{
   std::ostringstream table;
   bool all_equal = true;
   for (const Case &c : cases)
   {
      Observed o;
      try
      {
         o = observe(c.smarts);
      }
      catch (const tavrel::Exception &e)
      {
         ADD_FAILURE() << c.smarts << ": " << e.message();
         continue;
      }
      bool equal = o.hits == c.hits && o.hits_digest == c.hits_digest && o.atoms == c.atoms &&
                   o.atoms_digest == c.atoms_digest;
      EXPECT_TRUE(equal) << c.smarts << ": hits " << o.hits << " (expected " << c.hits << "), atoms " << o.atoms
                         << " (expected " << c.atoms << ")";
      all_equal = all_equal && equal;
      table << "       {\"" << c.smarts << "\", " << o.hits << ", " << o.hits_digest << "u, " << o.atoms << ", "
            << o.atoms_digest << "u},\n";
   }
   if (!all_equal)
      std::cout << "observed:\n" << table.str();
}

// One matcher walking the embeddings call by call: the fragment searches
// prepared in the first call serve the later ones, also where the target's
// hydrogens become atoms for each call and go again after it.
TEST(RecursiveSmartsTest, FindNextReusesTheFragmentSearches)
{
   struct Walk
   {
      const char *query;
      const char *target;
      int embeddings;
   };
   const Walk walks[] = {
       {"[O;$(O[#1])]", "OCC(O)C=O", 2},
       {"[#1;$([#1]O)]", "OCC(O)C=O", 2},
       {"[C;$(C[#1])]~[$(*=O)]", "OCC(O)C=O", 1},
       // the fragment's unwritten bond is single or aromatic: not the
       // carbonyl oxygens
       {"[$(*[$(*=O)])]", "CC(=O)CC(=O)N", 3},
       {"[C;!$(C[$(C=O)])]", "CC(=O)CC(=O)N", 2},
   };
   for (const Walk &w : walks)
   {
      auto q = query(w.query, true);
      auto t = molecule(w.target);
      std::string before = moleculeState(*t);
      MSM::FragmentMatchCache cache;
      MSM m(*t);
      m.fragment_cache = &cache;
      m.setQuery(*q);
      int found = 0;
      if (m.find())
      {
         found++;
         while (m.findNext())
            found++;
      }
      EXPECT_EQ(w.embeddings, found) << w.query << " on " << w.target;
      EXPECT_EQ(before, moleculeState(*t)) << w.query;
   }
}
