#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/molecule_pi_systems_matcher.h"
#include "molecule/matching/substructure_corpus.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   // Opens the per-pi-system state for inspection.
   class PiSystemsProbe : public MoleculePiSystemsMatcher
   {
   public:
      explicit PiSystemsProbe(Molecule &target) : MoleculePiSystemsMatcher(target)
      {
      }

      // Per target atom its pi-system index, "-" for none.
      std::string marks(Molecule &mol)
      {
         std::string res;
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         {
            if (!res.empty())
               res += " ";
            res += isAtomInPiSystem(v) ? std::to_string(_atom_pi_system_idx[v]) : "-";
         }
         return res;
      }

      int extracted()
      {
         int n = 0;
         for (int i = 0; i < _pi_systems_count; i++)
            if (_pi_systems[i]->initialized)
               n++;
         return n;
      }

      // The stored (double bonds, primary, secondary) triples of a pi-system.
      std::string localizations(int p)
      {
         std::string res;
         const Array<_Pi_System::Localization> &locs = _pi_systems[p]->localizations;
         for (int i = 0; i < locs.size(); i++)
            res += "(" + std::to_string(locs[i].double_bonds) + "," + std::to_string(locs[i].primary_lonepairs) +
                   "," + std::to_string(locs[i].secondary_lonepairs) + ")";
         return res;
      }
   };

   // "^" after the SMILES: its last atom is a doublet radical.
   std::unique_ptr<Molecule> target(const std::string &text)
   {
      bool radical = !text.empty() && text.back() == '^';
      auto t = molecule(radical ? text.substr(0, text.size() - 1) : text);
      if (radical)
      {
         int last = t->vertexBegin();
         for (int v = t->vertexBegin(); v != t->vertexEnd(); v = t->vertexNext(v))
            last = v;
         t->setAtomRadical(last, 2);
      }
      return t;
   }

   bool resonanceHits(QueryMolecule &qm, const std::string &target_text, bool resonance)
   {
      auto t = target(target_text);
      MoleculeSubstructureMatcher::FragmentMatchCache cache;
      MoleculeSubstructureMatcher m(*t);
      m.fragment_cache = &cache;
      m.resonance = resonance;
      m.setQuery(qm);
      return m.find();
   }

   bool resonanceHits(const std::string &q, bool smarts, const std::string &target_text, bool resonance)
   {
      auto qm = query(q, smarts);
      auto t = target(target_text);
      MoleculeSubstructureMatcher::FragmentMatchCache cache;
      MoleculeSubstructureMatcher m(*t);
      m.fragment_cache = &cache;
      m.resonance = resonance;
      m.setQuery(*qm);
      return m.find();
   }

   // A pi-system matcher over the target answering one embedding given as
   // the target atom of every query atom in order.
   bool check(const std::string &q, bool smarts, PiSystemsProbe &probe, std::vector<int> image)
   {
      auto qm = query(q, smarts);
      std::vector<int> core(qm->vertexEnd(), -1);
      int k = 0;
      for (int v = qm->vertexBegin(); v != qm->vertexEnd(); v = qm->vertexNext(v))
         core[v] = image[k++];
      return probe.checkEmbedding(*qm, core.data());
   }
} // namespace

TEST(PiSystemsMatcherTest, Marks)
{
   struct Case
   {
      const char *name;
      const char *smiles;
      const char *marks;
   };
   const std::vector<Case> cases = {
       {"allyl cation", "C=C[CH2+]", "0 0 0"},
       {"enolate", "C=C[O-]", "0 0 0"},
       {"nitro group", "C[N+](=O)[O-]", "- 0 0 0"},
       {"carboxylate", "CC(=O)[O-]", "- 0 0 0"},
       // the ring atoms lie on a cycle, and the cation is left alone
       {"charged atom beside a ring", "[CH2+]c1ccccc1", "- - - - - - -"},
       {"charged atom beside a Kekule ring", "[CH2+]C1=CC=CC=C1", "- - - - - - -"},
       {"benzene", "c1ccccc1", "- - - - - -"},
       {"plain alkene", "C=CC", "- - -"},
       // a doublet carbon with three bonds has no orbital left for the system
       {"allyl radical", "C=C[CH2]^", "- - -"},
       {"boryl radical beside a double bond", "C=C[BH]^", "0 0 0"},
       {"two systems", "C=C[O-].CC.C=C[CH2+]", "0 0 0 - - 1 1 1"},
       {"enolate on a saturated chain", "CCC=C[O-]", "- - 0 0 0"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      auto t = target(c.smiles);
      PiSystemsProbe probe(*t);
      EXPECT_EQ(c.marks, probe.marks(*t));
      EXPECT_EQ(0, probe.extracted());
      for (int e = t->edgeBegin(); e != t->edgeEnd(); e = t->edgeNext(e))
      {
         const Edge &edge = t->getEdge(e);
         EXPECT_EQ(probe.isAtomInPiSystem(edge.begin) && probe.isAtomInPiSystem(edge.end) &&
                       probe.marks(*t)[2 * edge.begin] == probe.marks(*t)[2 * edge.end],
                   probe.isBondInPiSystem(e));
      }
   }
}

TEST(PiSystemsMatcherTest, ExtractionOnlyWhenTouched)
{
   auto t = molecule("CCC=C[O-]");
   PiSystemsProbe probe(*t);
   // the ethyl part lies in no pi-system
   EXPECT_TRUE(check("CC", false, probe, {0, 1}));
   EXPECT_EQ(0, probe.extracted());
   EXPECT_TRUE(check("CC=C", false, probe, {1, 2, 3}));
   EXPECT_EQ(1, probe.extracted());
}

TEST(PiSystemsMatcherTest, CopyLocalizationWritesTheAcceptedForm)
{
   // the enolate accepted as its carbanion form: the copy takes that form
   auto t = molecule("CC=C[O-]");
   PiSystemsProbe probe(*t);
   ASSERT_TRUE(check("[CH-]C=O", false, probe, {1, 2, 3}));
   auto copy = molecule("CC=C[O-]");
   probe.copyLocalization(*copy);
   EXPECT_EQ(-1, copy->getAtomCharge(1));
   EXPECT_EQ(0, copy->getAtomCharge(3));
   EXPECT_EQ(1, copy->getBondOrder(copy->findEdgeIndex(1, 2)));
   EXPECT_EQ(2, copy->getBondOrder(copy->findEdgeIndex(2, 3)));
   // atoms outside every pi-system keep what they had
   EXPECT_EQ(0, copy->getAtomCharge(0));
   EXPECT_EQ(1, copy->getBondOrder(copy->findEdgeIndex(0, 1)));
}

TEST(PiSystemsMatcherTest, LocalizationSearches)
{
   struct Case
   {
      const char *smiles;
      const char *localizations;
   };
   // allyl cation: two pi electrons, one double bond, no lone pair at all;
   // enolate: one double bond, the oxygen's two neutral pairs and one
   // further pair (on the oxygen or on the carbon); nitro: one double bond,
   // the oxygens' neutral pairs and one further pair
   const std::vector<Case> cases = {
       {"C=C[CH2+]", "(1,0,0)"},
       {"C=C[O-]", "(1,2,1)"},
       {"C[N+](=O)[O-]", "(1,4,1)"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      auto t = molecule(c.smiles);
      PiSystemsProbe probe(*t);
      std::vector<int> image;
      for (int v = t->vertexBegin(); v != t->vertexEnd(); v = t->vertexNext(v))
         image.push_back(v);
      auto qm = query(c.smiles);
      std::vector<int> core(qm->vertexEnd(), -1);
      for (size_t i = 0; i < image.size(); i++)
         core[i] = image[i];
      EXPECT_TRUE(probe.checkEmbedding(*qm, core.data()));
      EXPECT_EQ(c.localizations, probe.localizations(0));
   }
}

TEST(PiSystemsMatcherTest, ResonanceForms)
{
   struct Case
   {
      const char *name;
      const char *query;
      bool smarts;
      const char *target;
      bool without;
      bool with;
   };
   const std::vector<Case> cases = {
       {"enolate, same form", "C=C[O-]", false, "CC=C[O-]", true, true},
       {"enolate as carbanion", "[CH-]C=O", false, "CC=C[O-]", false, true},
       {"carbanion as enolate", "C=C[O-]", false, "C[CH-]C=O", false, true},
       {"allyl cation, other end", "[CH2+]C=CC", false, "C=C[CH+]C", false, true},
       // the cationic carbon of an allyl cation has no double bond in any form
       {"double bond at the cationic carbon", "[#6]=[#6+]", true, "C=C[CH+]C", false, false},
       {"nitro drawn with the other oxygen charged", "C[N+]([O-])=O", false, "C[N+](=O)[O-]", true, true},
       {"nitro, both oxygens double", "CN(=O)=O", false, "C[N+](=O)[O-]", false, false},
       {"bond orders alone", "[#6]=[#6]-[#8]", true, "CC=C[O-]", true, true},
       {"charge alone", "[#6]~[#6]~[#8+0]", true, "CC=C[O-]", false, true},
       // each constraint alone has a placement, both at once none
       {"orders and charge at once", "[#6]=[#6]-[#8+0]", true, "CC=C[O-]", false, false},
       {"second pi-system of the target", "[CH-]C=O", false, "CC(=O)[O-].CC=C[O-]", false, true},
       {"outside every pi-system", "C[CH2+]", false, "CC[CH2+]", true, true},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.without, resonanceHits(c.query, c.smarts, c.target, false));
      EXPECT_EQ(c.with, resonanceHits(c.query, c.smarts, c.target, true));
   }
}

TEST(PiSystemsMatcherTest, Errors)
{
   struct Case
   {
      const char *query;
      bool smarts;
      const char *target;
      const char *message;
   };
   const std::vector<Case> cases = {
       {"C=C", false, "C=C[BH]^", "Pi-system matcher: Electrons number must be even"},
       {"[#6]-,#[#6]", true, "C=C[CH2+]", "Pi-system matcher: Unsupported bond order specified (can be single or triple)"},
       {"[#6]=,#[#6]", true, "C=C[CH2+]", "Pi-system matcher: Unsupported bond order specified (can be double or triple)"},
       {"[#6;+1,-1]", true, "C=C[CH2+]", "Pi-system matcher: Unsupported atom charge specified"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.query);
      EXPECT_EQ(c.message, errorOf([&] { resonanceHits(c.query, c.smarts, c.target, true); }));
   }

   // a valence constraint that leaves two valences open (as a Molfile's
   // valence field and a list would give)
   QueryMolecule open_valence;
   open_valence.addAtom(QueryMolecule::Atom::oder(new QueryMolecule::Atom(QueryMolecule::ATOM_VALENCE, 3),
                                                  new QueryMolecule::Atom(QueryMolecule::ATOM_VALENCE, 4)));
   EXPECT_EQ("Pi-system matcher: Unsupported atom valence specified",
             errorOf([&] { resonanceHits(open_valence, "C=C[CH2+]", true); }));

   // the odd count is found when an embedding touches the pi-system, not
   // when the matcher is built
   auto t = target("CCC=C[BH]^");
   PiSystemsProbe probe(*t);
   EXPECT_EQ("- - 0 0 0", probe.marks(*t));
   EXPECT_TRUE(check("CC", false, probe, {0, 1}));
   EXPECT_EQ("Pi-system matcher: Electrons number must be even",
             errorOf([&] { check("CC", false, probe, {1, 2}); }));
}

// Most drug-like structures have no pi-system: on them resonance must not
// change a single answer of the query panel.
TEST(PiSystemsMatcherTest, CorpusWithoutPiSystemsUnchanged)
{
   CorpusTargets targets = loadCorpusTargets();
   ASSERT_GT(targets.size(), 1300u);

   std::vector<CorpusTarget *> plain;
   for (auto &t : targets)
   {
      MoleculePiSystemsMatcher pi(t->mol);
      bool any = false;
      for (int v = t->mol.vertexBegin(); v != t->mol.vertexEnd(); v = t->mol.vertexNext(v))
         if (pi.isAtomInPiSystem(v))
            any = true;
      if (!any)
         plain.push_back(t.get());
   }
   printf("%d of %d targets without a pi-system\n", (int)plain.size(), (int)targets.size());
   EXPECT_GT(plain.size(), targets.size() / 2);
   EXPECT_LT(plain.size(), targets.size());

   MoleculeSubstructureMatcher::FragmentMatchCache cache;
   int hits = 0;
   for (const PanelQuery &pq : queryPanel())
   {
      SCOPED_TRACE(pq.name);
      auto q = prepareQuery(pq, pq.smarts ? ORDER_SMARTS : ORDER_COUNTERS);
      for (CorpusTarget *t : plain)
      {
         bool answers[2];
         for (int resonance = 0; resonance < 2; resonance++)
         {
            for (int i = 0; i < cache.size(); i++)
               cache[i].clear();
            MoleculeSubstructureMatcher m(t->mol);
            m.fragment_cache = &cache;
            m.resonance = resonance != 0;
            m.setNeiCounters(&q->counters, &t->counters);
            m.setQuery(q->query);
            answers[resonance] = m.find();
         }
         EXPECT_EQ(answers[0], answers[1]) << t->smiles;
         hits += answers[0] ? 1 : 0;
      }
   }
   EXPECT_GT(hits, 1000);
}
