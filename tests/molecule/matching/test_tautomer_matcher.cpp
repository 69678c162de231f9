/*
 * Runs whole tautomer searches on small structures and checks the answer, the mapping, the
 * highlighting and the state left behind. Rows in worked() pass through search(), which parses the
 * option words, prepares both structures and hands rules and query to a matcher before find(). The
 * same rows are reused for the swapped exact search and, on a molecule corpus, for the fingerprint
 * screen. A second corpus test makes its own hydrogen shifts, so its expected answers don't come
 * from the matcher. The hand-made rule list is shared and fixed, because the R numbers in the rows
 * refer to positions in it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/exception.h"
#include "foundation/ptr_array.h"
#include "matching_test_helpers.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/matching/molecule_tautomer_matcher.h"
#include "molecule/molecule_dearom.h"
#include "substructure_corpus.h"

using namespace tavrel;
using tavrel_test::molecule;
using tavrel_test::query;

namespace
{
   struct Options
   {
      // Rule Rk is bit k - 1, so "R1 R3" gives 1 + 4 = 5. Zero selects no particular rule, and
      // such a search is not limited by the list: acetone finds its enol with "TAU" but not with
      // "TAU R2".
      int rules = 0;
      bool hyd = false;
      bool ring_chain = false;
   };

   // An unknown word makes parseConditions throw, and the exception goes straight through to the
   // caller; the ParseConditions test depends on that.
   Options options(const char *words)
   {
      Options o;
      MoleculeTautomerMatcher::parseConditions(words, o.rules, o.hyd, o.ring_chain);
      return o;
   }

   // rule list: R1 O..C, R2 N..N, R3 O..N (slots 3 and 4 empty)
   struct RuleList
   {
      PtrArray<TautomerRule> list;

      // The order of these calls gives the rules their numbers. "R2" has mask 2 and picks the
      // second entry, N..N; a rule inserted before it would shift the numbers and break the
      // expected answers in worked().
      RuleList()
      {
         add({8}, {6});
         add({7}, {7});
         add({8}, {7});
      }

      void add(std::vector<int> beg, std::vector<int> end)
      {
         TautomerRule *r = new TautomerRule();
         for (int e : beg)
            r->beg_elements.push(e);
         for (int e : end)
            r->end_elements.push(e);
         // With -1 an end is judged by its element alone, whether or not the atom is aromatic.
         r->beg_aromaticity = -1;
         r->end_aromaticity = -1;
         list.add(r);
      }
   };

   // The list is built on the first call and lives until the program ends, so the address that
   // search() passes to a matcher stays valid for as long as that matcher exists.
   const PtrArray<TautomerRule> &rules()
   {
      static RuleList r;
      return r.list;
   }

   // Opens the matcher's inner context to the test, which reads it only after setQuery() and
   // find() have run.
   struct Probe : MoleculeTautomerMatcher
   {
      using MoleculeTautomerMatcher::MoleculeTautomerMatcher;
      TautomerSearchContext &context()
      {
         return _context.ref();
      }
   };

   // Builds a new matcher for each call, so no row can influence the next. The target is
   // aromatized in every case, the query only under the condition below: "OC1=NC=CC=C1" has a ring
   // digit and no lowercase atom, so it keeps its single and double bonds, while "Oc1ccccn1" is
   // aromatized.
   bool search(bool substructure, const std::string &q, const std::string &t, const char *words)
   {
      Options o = options(words);
      // Both kinds of query are held through the base class, since query() and molecule() return
      // different types.
      std::unique_ptr<BaseMolecule> qm;
      if (substructure)
         qm = query(q);
      else
         qm = molecule(q);
      auto tm = molecule(t);
      // a query written in Kekule form (capital ring atoms) is searched as written
      if (q.find('1') == std::string::npos || q.find_first_of("cnos") != std::string::npos)
         qm->aromatize();
      tm->aromatize();
      MoleculeTautomerMatcher m(*tm, substructure);
      m.setRulesList(&rules());
      m.setRules(o.rules, o.hyd, o.ring_chain);
      m.setQuery(*qm);
      return m.find();
   }

   // Gives n carbons in a row, which add n atoms and, once joined at both ends, n + 1 bonds.
   std::string chain(int n)
   {
      return std::string(n, 'C');
   }

   // One search with its expected answer; the flag for substructure also decides whether the query
   // text is read as a query or as a plain molecule.
   struct Worked
   {
      bool substructure;
      std::string query, target;
      const char *words;
      bool expected;
      // Printed when the row fails, and takes no part in the search.
      const char *what;
      // an aromatic query ring bond is never a chain step, so the aromatic
      // 2-hydroxypyridine finds the Kekule pyridone only as the target
      bool symmetric = true;
   };

   // 38 carbons between two ketone ends: 44 atoms, 43 bonds
   const std::string kk = "CC(=O)" + chain(38) + "C(=O)C";
   // Against kk, ee differs at both ends and needs two hydrogen shifts, while ek differs at one
   // end and needs one. With 44 + 43 = 87 the target is over 80, where the context allows a single
   // chain, so ee must miss and ek must hit.
   const std::string ee = "C=C(O)" + chain(38) + "C(O)=C";
   const std::string ek = "C=C(O)" + chain(38) + "C(=O)C";
   // the same with 10 carbons: 16 atoms, 15 bonds
   const std::string kk_small = "CC(=O)" + chain(10) + "C(=O)C";
   // Here 16 + 15 = 31, well under that size, so the same two shifts must be found.
   const std::string ee_small = "C=C(O)" + chain(10) + "C(O)=C";

   // Built on the first call from a running test, when the namespace strings used in the rows are
   // already initialized. Substructure rows also feed the fingerprint test, so a row added here is
   // run there too.
   const std::vector<Worked> &worked()
   {
      static const std::vector<Worked> cases = {
          {false, "CC(=O)C", "CC(O)=C", "TAU", true, "acetone keto/enol"},
          {false, "CC(=O)C", "CC(O)=C", "TAU HYD", true, "keto/enol with real hydrogens only"},
          {false, "CC(=O)CC(=O)C", "CC(O)=CC(=O)C", "TAU", true, "acetylacetone"},
          {false, "O=C1C=CC=CN1", "Oc1ccccn1", "TAU", true, "2-pyridone / 2-hydroxypyridine", false},
          {false, "OC1=NC=CC=C1", "O=C1C=CC=CN1", "TAU", true, "Kekule 2-hydroxypyridine / 2-pyridone"},
          {false, "Oc1ccccn1", "O=C1C=CC=CN1", "TAU", false, "aromatic query ring bonds take no chain", false},
          {false, "CC(C)=NC", "CC(=C)NC", "TAU", true, "imine / enamine"},
          {false, "CC(=O)N", "CC(O)=N", "TAU", true, "amide / imidic acid"},
          {false, "CC(=O)C", "CCC=O", "TAU", false, "acetone / propanal"},
          {false, "CC(=O)C", "CCC=O", "TAU R-C", false, "acetone / propanal, ring-chain on"},
          {false, "CC(=O)C", "CC(=O)CC", "TAU", false, "one heavy atom more"},
          {false, kk_small, ee_small, "TAU", true, "two shifts on a small target"},
          {false, ee, kk, "TAU", false, "two shifts, more than 80 atoms plus bonds"},
          {false, ek, kk, "TAU", true, "one shift, more than 80 atoms plus bonds"},
          {false, "CC(=O)C", "CC(O)=C", "TAU R1", true, "rule O..C"},
          {false, "CC(=O)C", "CC(O)=C", "TAU R2", false, "rule N..N only"},
          {false, "CC(=O)C", "CC(O)=C", "TAU R4 R5", false, "rules at empty positions"},
          {false, "CC(=O)C", "CC(O)=C", "TAU R2 R1", true, "one selected rule fits"},
          {false, "CC(=O)N", "CC(O)=N", "TAU R3", true, "rule O..N, amide"},
          {true, "CC(=O)C", "CC(O)=C", "TAU", true, "keto query on the enol"},
          {true, "C=C(O)C", "CC(=O)C", "TAU", true, "enol query on the ketone"},
          {true, "C=C(O)", "CC(=O)CC", "TAU", true, "enol fragment in butanone"},
          {true, "C=C(O)", "CC(=O)CC", "TAU HYD", true, "enol fragment, real hydrogens"},
          {true, "C=C(O)C", "CC(=O)C", "TAU R2", false, "substructure, rule N..N only"},
          {true, "C=C(O)C", "CC(=O)C", "TAU R1", true, "substructure, rule O..C"},
          {true, "OC1=NC=CC=C1", "O=C1C=CC=CN1", "TAU", true, "hydroxypyridine query on pyridone"},
          {true, "O=C1C=CC=CN1", "Oc1ccccn1", "TAU", true, "pyridone query on hydroxypyridine"},
          {true, "CC(C)=NC", "CC(=C)NC", "TAU", true, "imine query on the enamine"},
          {true, "CCC=O", "CC(=O)C", "TAU", false, "propanal query on acetone"},
          {true, "CC(=O)C", "CCC=O", "TAU", false, "acetone query on propanal"},
          {true, "OC1CCCCO1", "OCCCCC=O", "TAU R-C", true, "hemiacetal on 5-hydroxypentanal, ring-chain"},
          {true, "OC1CCCCO1", "OCCCCC=O", "TAU", false, "hemiacetal on 5-hydroxypentanal, no ring-chain"},
          {true, "C=C(O)CCCC", "CC(=O)CCCCC", "TAU", true, "enol query on a longer ketone"},
      };
      return cases;
   }
} // namespace

// Checks the option words: case and extra blanks don't matter, TAU sets nothing, and several R
// words are joined by OR.
TEST(MoleculeTautomerMatcher, ParseConditions)
{
   struct Case
   {
      const char *text;
      int rules;
      bool hyd, ring_chain;
   };
   // "R*" sets the low 24 bits, so "R* R30" adds bit 29 to them. "R32" reaches the sign bit, hence
   // the cast. In "R3x" the number ends at the first character that is not a digit, which leaves
   // rule 3, mask 4.
   const Case cases[] = {
       {"TAU R1 R3 HYD", 5, true, false},
       {"tau r-c", 0, false, true},
       {"R1 R*", 0xFFFFFF, false, false},
       {"R* R30", 0xFFFFFF | (1 << 29), false, false},
       {"R32", (int)0x80000000U, false, false},
       {"R3x", 4, false, false},
       {"r12  R12 ", 1 << 11, false, false},
       {"", 0, false, false},
       {"   \t ", 0, false, false},
       {"Hyd R-C R2", 2, true, true},
   };
   for (const Case &c : cases)
   {
      Options o = options(c.text);
      EXPECT_EQ(c.rules, o.rules) << c.text;
      EXPECT_EQ(c.hyd, o.hyd) << c.text;
      EXPECT_EQ(c.ring_chain, o.ring_chain) << c.text;
   }

   // R0 and R33 lie just outside the accepted numbers 1 to 32. The last text has two good words
   // before the bad one, so an error must still be raised after a partial parse.
   for (const char *bad : {"R0", "R33", "RX", "R", "Q", "TAU R1 R-"})
   {
      try
      {
         options(bad);
         ADD_FAILURE() << bad << " accepted";
      }
      catch (MoleculeTautomerMatcher::Error &e)
      {
         std::string msg = e.message();
         EXPECT_NE(std::string::npos, msg.find("unknown tautomer-search option '")) << msg;
         // Takes the last word, which is the bad one in each text. Without a space rfind gives
         // npos, and npos + 1 wraps to 0, so the whole text is kept; "TAU R1 R-" gives "R-".
         std::string last = std::string(bad).substr(std::string(bad).rfind(' ') + 1);
         EXPECT_NE(std::string::npos, msg.find(last)) << msg;
      }
   }

   // These stay unset because the call must throw on a null text, and nothing reads them
   // afterwards.
   int r;
   bool h, rc;
   EXPECT_THROW(MoleculeTautomerMatcher::parseConditions(nullptr, r, h, rc), MoleculeTautomerMatcher::Error);
}

// EXPECT lets the other rows run after a wrong answer, and the message carries the whole row.
TEST(MoleculeTautomerMatcher, WorkedSearches)
{
   for (const Worked &c : worked())
      EXPECT_EQ(c.expected, search(c.substructure, c.query, c.target, c.words))
          << c.what << ": " << c.query << " / " << c.target << " [" << c.words << "]";
}

// Swaps query and target and compares the two answers with each other, not with the expected
// value. The swap also changes which text decides about aromatizing: for the Kekule
// hydroxypyridine row the pyridone becomes the query and is searched as written. Substructure rows
// are left out, since a fragment and its target can't change places.
TEST(MoleculeTautomerMatcher, ExactSearchIsSymmetric)
{
   for (const Worked &c : worked())
   {
      if (!c.substructure && c.symmetric)
      {
         EXPECT_EQ(search(false, c.query, c.target, c.words), search(false, c.target, c.query, c.words))
             << c.what;
      }
   }
}

TEST(MoleculeTautomerMatcher, CountNonHydrogens)
{
   // The plain hydrogen and the deuterium are both left out, while the any-atom counts, which
   // gives 2 with the carbon.
   auto q = query("[H]C([2H])[*]", true);
   EXPECT_EQ(2, MoleculeTautomerMatcher::countNonHydrogens(*q));
   auto m = molecule("[H]OC");
   EXPECT_EQ(2, MoleculeTautomerMatcher::countNonHydrogens(*m));
   // explicit hydrogens alone do not stop an exact search
   EXPECT_TRUE(search(false, "[H]OC(C)=C", "CC(=O)C", "TAU"));
}

// Repeats the search on one matcher to show that a find() leaves nothing that alters the next one,
// after a hit as well as after a miss.
TEST(MoleculeTautomerMatcher, RepeatedFindHighlightAndCleanState)
{
   struct Case
   {
      const char *query, *target, *words;
      bool expected;
   };
   const Case cases[] = {
       {"OC1CCCCO1", "OCCCCC=O", "TAU R-C", true},
       {"C=C(O)C", "CC(=O)C", "TAU", true},
       {"CC(C)=NC", "CC(=C)NC", "TAU", true},
       {"Oc1ccccn1", "Oc1ccccc1", "TAU", false},
       {"CCC=O", "CC(=O)C", "TAU", false},
   };
   for (const Case &c : cases)
   {
      Options o = options(c.words);
      auto q = query(c.query);
      auto t = molecule(c.target);
      q->aromatize();
      t->aromatize();
      Probe m(*t, true);
      m.setRules(o.rules, o.hyd, o.ring_chain);
      m.setQuery(*q);
      m.highlight = true;

      // No mapping exists before the first find(), so asking for one must throw.
      EXPECT_THROW(m.getQueryMapping(), Exception);
      ASSERT_EQ(c.expected, m.find()) << c.query;
      EXPECT_EQ(c.expected, m.find()) << c.query << ": second find";
      EXPECT_EQ(c.expected, m.find()) << c.query << ": third find";

      // Read after the third find(), so it shows the state that repeated searches leave.
      TautomerSearchContext &ctx = m.context();
      if (c.expected)
      {
         // the mapping covers the query as given, onto distinct atoms
         const int *mapping = m.getQueryMapping();
         // Atoms already used by the mapping; a second use of one would mean that two query atoms
         // share a target atom.
         std::vector<int> seen;
         for (int i = q->vertexBegin(); i != q->vertexEnd(); i = q->vertexNext(i))
         {
            ASSERT_GE(mapping[i], 0) << c.query;
            for (int s : seen)
               EXPECT_NE(s, mapping[i]);
            seen.push_back(mapping[i]);
         }
         // highlighting in the target: matched atoms at least, bonds only real ones
         int atoms = 0;
         // The marks are read from the caller's own molecule. There may be more of them than query
         // atoms, because atoms of a hydrogen chain can be lit as well.
         for (int i = t->vertexBegin(); i != t->vertexEnd(); i = t->vertexNext(i))
            atoms += t->isAtomHighlighted(i) ? 1 : 0;
         EXPECT_GE(atoms, q->vertexCount()) << c.query;
      }
      else
      {
         // a miss leaves no bond fix behind: every aromatic bond answers like
         // a fresh matcher over fresh Kekule forms
         DearomatizationsStorage forms;
         // The reference forms are enumerated anew from the context's target. The storage is
         // declared before the matcher that uses it and so outlives it.
         Dearomatizer d(ctx.g2, nullptr);
         d.enumerateDearomatizations(forms);
         DearomatizationMatcher fresh(forms, ctx.g2, nullptr);
         // A bond still fixed as single would refuse order 2 here while the fresh matcher accepts
         // it, and the other way round. The phenol row gives this comparison its aromatic bonds;
         // acetone has none.
         for (int e = ctx.g2.edgeBegin(); e != ctx.g2.edgeEnd(); e = ctx.g2.edgeNext(e))
            for (int order = 1; order <= 2; order++)
               EXPECT_EQ(fresh.isAbleToFixBond(e, order), ctx.dearomatization_matcher.ref().isAbleToFixBond(e, order))
                   << c.query << " bond " << e;
      }
   }
}

// The hemiacetal query has 7 atoms and 7 bonds, the open target 7 atoms and 6 bonds. The match
// therefore needs one ring-closing bond that the target itself lacks.
TEST(MoleculeTautomerMatcher, HighlightSkipsAttachedBonds)
{
   auto q = query("OC1CCCCO1");
   auto t = molecule("OCCCCC=O");
   Options o = options("TAU R-C");
   MoleculeTautomerMatcher m(*t, true);
   m.setRules(o.rules, o.hyd, o.ring_chain);
   m.setQuery(*q);
   m.highlight = true;
   ASSERT_TRUE(m.find());
   // the ring bond exists only in the superstructure; the target has no bond
   // between the hydroxyl O and the carbonyl C, and nothing else is lost
   for (int i = t->vertexBegin(); i != t->vertexEnd(); i = t->vertexNext(i))
      EXPECT_TRUE(t->isAtomHighlighted(i)) << i;
   for (int e = t->edgeBegin(); e != t->edgeEnd(); e = t->edgeNext(e))
      EXPECT_TRUE(t->isBondHighlighted(e)) << e;
   // -1 means no such bond: the search must not have added the ring closure to the caller's
   // molecule.
   EXPECT_EQ(-1, t->findEdgeIndex(0, 5));
}

// Independent model: one 1,3-hydrogen shift H-X-Y=Z -> X=Y-Z-H made by the
// test itself on corpus molecules; exact tautomer search must find it, and
// must not find the shifted form with one element changed.
TEST(MoleculeTautomerMatcher, CorpusOneShift)
{
   std::vector<std::string> corpus = tavrel_test::corpusSmiles();
   ASSERT_FALSE(corpus.empty());
   // Counts the molecules that passed the filters and had a suitable triple; the loop ends at 40
   // of them.
   int tried = 0;

   for (size_t k = 0; k < corpus.size() && tried < 40; k++)
   {
      auto original = molecule(corpus[k]);
      // Keeps the targets at a size where the context allows more than one chain, and the searches
      // short.
      if (original->vertexCount() + original->edgeCount() > 80 || original->vertexCount() > 30)
         continue;
      // The shift moves a double bond and changes hydrogen counts, so stereo marks of the original
      // could not simply be carried over to the shifted form.
      if (original->stereocenters.size() > 0 || original->cis_trans.count() > 0)
         continue;
      // The shift is made by changing hydrogen counts, which cannot move a hydrogen that is an
      // atom of its own.
      if (MoleculeTautomerMatcher::countNonHydrogens(*original) != original->vertexCount())
         continue;

      // find X(H)-Y=Z, all three non-aromatic, X and Z heteroatoms or carbons
      int x = -1, y = -1, z = -1, xy = -1, yz = -1;
      // Takes the first triple that fits and ignores later ones; x stays -1 until then and also
      // ends the loops.
      for (int b = original->edgeBegin(); b != original->edgeEnd() && x == -1; b = original->edgeNext(b))
      {
         if (original->getBondOrder(b) != 2)
            continue;
         const Edge &e = original->getEdge(b);
         // Either end of the double bond may be the middle atom Y, so both directions are tried.
         for (int side = 0; side < 2 && x == -1; side++)
         {
            int yy = side ? e.end : e.begin, zz = side ? e.begin : e.end;
            const Vertex &v = original->getVertex(yy);
            for (int n = v.neiBegin(); n != v.neiEnd(); n = v.neiNext(n))
            {
               int xx = v.neiVertex(n);
               if (xx == zz || original->getBondOrder(v.neiEdge(n)) != 1)
                  continue;
               // X must have a hydrogen to give away, and both ends must be neutral, so the shift
               // creates no charges.
               if (original->getAtomTotalH(xx) < 1 || original->getAtomCharge(xx) != 0 ||
                   original->getAtomCharge(zz) != 0)
                  continue;
               if (original->getAtomAromaticity(xx) == 1 || original->getAtomAromaticity(yy) == 1 ||
                   original->getAtomAromaticity(zz) == 1)
                  continue;
               x = xx, y = yy, z = zz, xy = v.neiEdge(n), yz = b;
               break;
            }
         }
      }
      if (x == -1)
         continue;

      // The atom and bond numbers found in the original are used on the clone, so this relies on
      // cloning keeping the numbering.
      Molecule shifted;
      shifted.clone(*original, nullptr, nullptr, 0);
      // Total counts can be written back as implicit ones only because molecules with explicit
      // hydrogens were skipped. For acetone X has 3 and Z has 0, which become 2 and 1, the enol.
      int hx = shifted.getAtomTotalH(x), hz = shifted.getAtomTotalH(z);
      shifted.setBondOrder(xy, 2, false);
      shifted.setBondOrder(yz, 1, false);
      shifted.setImplicitH(x, hx - 1);
      shifted.setImplicitH(z, hz + 1);

      Molecule changed;
      changed.clone(shifted, nullptr, nullptr, 0);
      // Carbon becomes nitrogen and any other element carbon. The number of heavy atoms stays the
      // same, so the miss has to come from the element.
      int elem = changed.getAtomNumber(z) == 6 ? 7 : 6;
      // Read before the atom is reset and written back after it, so that only the element differs
      // from the shifted form.
      int hz_changed = changed.getAtomTotalH(z);
      changed.resetAtom(z, elem);
      changed.setImplicitH(z, hz_changed);

      Molecule q;
      q.clone(*original, nullptr, nullptr, 0);
      // Aromatizing comes after all edits, because the edits above set plain single and double
      // bonds.
      q.aromatize();
      shifted.aromatize();
      changed.aromatize();

      tried++;
      {
         MoleculeTautomerMatcher m(shifted, false);
         m.setQuery(q);
         EXPECT_TRUE(m.find()) << corpus[k] << " shift " << x << "-" << y << "=" << z;
      }
      {
         MoleculeTautomerMatcher m(changed, false);
         m.setQuery(q);
         EXPECT_FALSE(m.find()) << corpus[k] << " changed at " << z;
      }
   }
   // Without this floor the test would pass even if the filters let no molecule through.
   EXPECT_GE(tried, 10);
}

// Every tautomer substructure hit on the corpus keeps the query's "sub-tau"
// bits within the target's "full" fingerprint, so the index screen never
// drops a hit.
TEST(MoleculeTautomerMatcher, CorpusHitsPassTheTautomerScreen)
{
   const MoleculeFingerprintParameters params = {true, 25, 15, 10, 8};
   // 3 + 8 * 58 = 467. It has to agree with the parameters above, as the loops below read the
   // builders' raw buffers up to this length.
   const int bytes = 3 + 8 * (25 + 15 + 10 + 8);
   tavrel_test::CorpusTargets targets = tavrel_test::loadCorpusTargets();
   ASSERT_FALSE(targets.empty());
   if (targets.size() > 50)
      targets.resize(50);

   int hits = 0;
   for (const Worked &c : worked())
   {
      if (!c.substructure)
         continue;
      Options o = options(c.words);
      // Unlike in search(), the query is aromatized even when written in Kekule form, and no rule
      // list is set. Expected answers of the rows are not used; whatever hits is checked.
      auto q = query(c.query);
      q->aromatize();
      MoleculeFingerprintBuilder qb(*q, params);
      qb.parseFingerprintType("sub-tau", true);
      qb.process();
      std::vector<unsigned char> qfp(qb.get(), qb.get() + bytes);

      for (auto &t : targets)
      {
         // The search runs on a copy, so the loaded target stays unchanged for the fingerprint and
         // for the next rows.
         Molecule target;
         target.clone(t->mol, nullptr, nullptr, 0);
         MoleculeTautomerMatcher m(target, true);
         m.setRules(o.rules, o.hyd, o.ring_chain);
         m.setQuery(*q);
         if (!m.find())
            continue;
         hits++;
         MoleculeFingerprintBuilder tb(t->mol, params);
         tb.parseFingerprintType("full", false);
         tb.process();
         const unsigned char *tfp = tb.get();
         // Leaves the bits that the query has and the target lacks. Query 5 against target 4
         // leaves 1, a hit that the screen would have dropped.
         for (int i = 0; i < bytes; i++)
            ASSERT_EQ(0, qfp[i] & ~tfp[i]) << c.query << " on " << t->smiles << " byte " << i;
      }
   }
   EXPECT_GT(hits, 10) << hits;
}
