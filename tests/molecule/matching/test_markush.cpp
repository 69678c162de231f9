/*
 * Searches targets with R-group queries and checks whether they hit, which choice each site took,
 * what errors bad attachments raise and what state the matcher is left in. Tables describe a core
 * and its groups, and markush turns them into one query. That query goes to markushHits for a yes
 * or no, or to acceptedDecisions, whose callback reads the matcher's Markush context while an
 * embedding is being accepted. Later tests compare the answers with plain queries over a corpus,
 * read a query from file text and keep one matcher over a refilled target, where targetChanged
 * must come between the refill and the next find.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/substructure_corpus.h"
#include "molecule/molecule_rgroups.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// R-group queries: the core with "[*:n]" sites from SMILES, every fragment a
// query SMILES with its attachment atoms by order.

namespace
{
   // Open upper end of an occurrence range. It fills the low 16 bits exactly, so a larger value
   // would spill into the lower bound that is packed above it.
   const int ANY = 0xFFFF;

   // An order may list several atoms as alternatives: {{0, 1}, {2}} lets atom 0 or atom 1 take the
   // first attachment and atom 2 the second.
   struct Frag
   {
      const char *smiles;
      std::vector<std::vector<int>> orders; // per order (from 1) its atoms
   };

   // The tables fill this by position, as fragments, ranges, rest_h, if_then, so the order of the
   // fields must stay.
   struct Group
   {
      std::vector<Frag> fragments;
      // Lower and upper bound of the number of filled sites, both inclusive; the default admits
      // every count, zero too.
      std::vector<std::pair<int, int>> ranges = {{0, ANY}};
      // With 1, an empty site claims a hydrogen of the atom it hangs on: an oxygen with two empty
      // sites fits O, which has two, but not CO, which has one.
      int rest_h = 0;
      // Number, counted from 1, of the group this one depends on; 0 for none.
      int if_then = 0;
   };

   // The position in the list gives the number: groups[0] serves the sites written "[*:1]",
   // groups[1] those written "[*:2]". A fragment may carry sites of its own, which draw on the
   // same list.
   std::unique_ptr<QueryMolecule> markush(const std::string &core, const std::vector<Group> &groups)
   {
      auto q = query(core);
      for (size_t g = 0; g < groups.size(); g++)
      {
         RGroup &rg = q->rgroups.getRGroup((int)g + 1);
         for (const Frag &f : groups[g].fragments)
         {
            // release keeps the unique_ptr from destroying the fragment at the end of this
            // statement. The attachment points are added through the same pointer once the
            // fragment is in the group's list.
            QueryMolecule *fragment = query(f.smiles).release();
            rg.fragments.add(fragment);
            for (size_t order = 0; order < f.orders.size(); order++)
               for (int atom : f.orders[order])
                  fragment->addAttachmentPoint((int)order + 1, atom);
         }
         // Lower bound in the high half, upper bound in the low half: {1, 1} becomes 0x10001 and
         // {1, ANY} becomes 0x1FFFF.
         for (auto &r : groups[g].ranges)
            rg.occurrence.push(r.first << 16 | r.second);
         rg.rest_h = groups[g].rest_h;
         rg.if_then = groups[g].if_then;
      }
      return q;
   }

   // Gives the tests the per-target hydrogen claims.
   class Probe : public MoleculeSubstructureMatcher
   {
   public:
      explicit Probe(BaseMolecule &target) : MoleculeSubstructureMatcher(target)
      {
      }

      std::vector<int> hTaken()
      {
         return toVector(_h_taken);
      }
   };

   // For a decided site the entry is the number of the R-group that filled it, not of the
   // fragment, or -1 if it stays empty. Thus "1 -1" means group 1 on the first site and nothing on
   // the second.
   std::string decisions(MoleculeSubstructureMatcher::MarkushContext &c)
   {
      std::string res;
      for (int i = 0; i < c.site_list.size(); i++)
         res += (i ? " " : "") + std::to_string(c.site_list[i]);
      return res;
   }

   // Travels through the callback's untyped context pointer. The set folds together embeddings
   // that differ in atoms but not in decisions.
   struct Seen
   {
      MoleculeSubstructureMatcher *matcher;
      std::set<std::string> decisions;
   };

   // The decisions have to be read here, during the search: once all embeddings are exhausted the
   // context is back at level 0 and the choices are gone.
   bool record(Graph &, Graph &, const int *, const int *, void *context)
   {
      Seen &seen = *(Seen *)context;
      seen.decisions.insert(decisions(*seen.matcher->getMarkushContext()));
      return true;
   }

   // Every combination of site decisions some accepted embedding took.
   std::set<std::string> acceptedDecisions(QueryMolecule &q, const std::string &target)
   {
      auto t = molecule(target);
      MoleculeSubstructureMatcher m(*t);
      Seen seen = {&m, {}};
      // Without this the search could end at the first hit and the other decisions would be
      // missed.
      m.all_embeddings = true;
      m.embedding_callback = record;
      m.embedding_context = &seen;
      m.setQuery(q);
      // The result is not needed: an empty set already says that no embedding was accepted.
      m.find();
      return seen.decisions;
   }

   bool markushHits(QueryMolecule &q, const std::string &target)
   {
      auto t = molecule(target);
      return hits(q, *t);
   }

   using Decisions = std::set<std::string>;

   // Atoms with their R-site attachment orders, bonds as sorted atom pairs
   // with their orders, stereocentres.
   std::string queryState(QueryMolecule &q)
   {
      std::string res;
      for (int v = q.vertexBegin(); v != q.vertexEnd(); v = q.vertexNext(v))
      {
         res += std::to_string(v) + ":" + std::to_string(q.getAtomNumber(v));
         // Attachment orders of a site count from 0 and end at the first -1, so a site between
         // atoms 0 and 2 adds "/0/2".
         if (q.isRSite(v))
            for (int k = 0; q.getRSiteAttachmentPointByOrder(v, k) != -1; k++)
               res += "/" + std::to_string(q.getRSiteAttachmentPointByOrder(v, k));
         res += " ";
      }
      // Collected in a set so that the text depends on which atoms are bonded and how, not on edge
      // indices, which may differ after bonds were removed and added again.
      std::set<std::string> bonds;
      for (int e = q.edgeBegin(); e != q.edgeEnd(); e = q.edgeNext(e))
      {
         const Edge &edge = q.getEdge(e);
         int a = std::min(edge.begin, edge.end), b = std::max(edge.begin, edge.end);
         bonds.insert(std::to_string(a) + "-" + std::to_string(b) + "=" + std::to_string(q.getBondOrder(e)));
      }
      for (const std::string &b : bonds)
         res += b + " ";
      return res + "stereo " + std::to_string(q.stereocenters.size());
   }
} // namespace

// Each row lists the complete set of accepted decisions, so a surplus one fails the test just as a
// missing one does.
TEST(MarkushTest, SiteDecisions)
{
   Frag cl = {"Cl", {{0}}};
   Frag br = {"Br", {{0}}};
   struct Case
   {
      const char *name;
      std::string core;
      std::vector<Group> groups;
      const char *target;
      Decisions expected;
   };
   Group only_one;
   only_one.fragments = {cl};
   // Counts the filled sites: of two sites, both filled gives 2 and both empty gives 0, which
   // leaves "1 -1" and "-1 1".
   only_one.ranges = {{1, 1}};
   Group not_zero;
   not_zero.fragments = {cl};
   not_zero.ranges = {{1, ANY}};
   Group rest_h_no_fragments;
   // With nothing to put on the site it can only stay empty, so the hydrogen condition alone
   // decides these rows.
   rest_h_no_fragments.fragments = {};
   rest_h_no_fragments.rest_h = 1;
   Group rest_h_cl;
   rest_h_cl.fragments = {cl};
   rest_h_cl.rest_h = 1;
   Group cl_then_2 = {{cl}, {{0, ANY}}, 0, 2};
   // Starting at 1, the range rejects an empty second site, so on ClCCBr only "1 2" and "-1 2"
   // remain, and ClCCC, having no bromine, gives nothing.
   Group br_needed = {{br}, {{1, ANY}}, 0, 0};
   // These two groups name each other, and both ranges start at 1. CCC is nevertheless accepted
   // with both sites empty, which shows that the ranges are skipped as well as the if-then links.
   Group cycle1 = {{cl}, {{1, ANY}}, 0, 2};
   Group cycle2 = {{br}, {{1, ANY}}, 0, 1};
   // Leads from group 3 into the loop of groups 1 and 2. All the ranges admit zero, so the link is
   // what turns CCl away: the same groups without it accept "3" and "-1".
   Group into_cycle = {{cl}, {{0, ANY}}, 0, 1};
   Group open1 = {{cl}, {{0, ANY}}, 0, 2};
   Group open2 = {{br}, {{0, ANY}}, 0, 1};

   // In the two-attachment rows the first order meets the site's first neighbour, N, and the
   // second meets S, so the fragment CO fits NCOS but not NOCS. With {{0, 1}, {2}} on CCO,
   // nitrogen sits on atom 0 in NCCOS and on atom 1 in NC(C)OS.
   const std::vector<Case> cases = {
       {"two fragments, then the empty site", "C[*:1]", {{{cl, br}}}, "CCl", {"1", "-1"}},
       {"two sites, every choice", "[*:1]CC[*:1]", {{{cl}}}, "ClCCCl", {"1 1", "1 -1", "-1 1", "-1 -1"}},
       {"occurrence only 1", "[*:1]CC[*:1]", {only_one}, "ClCCCl", {"1 -1", "-1 1"}},
       {"occurrence excludes 0", "C[*:1]", {not_zero}, "CC", {}},
       {"occurrence excludes 0, filled", "C[*:1]", {not_zero}, "CCl", {"1"}},
       {"rest-H, one empty site with a hydrogen", "O[*:1]", {rest_h_no_fragments}, "CO", {"-1"}},
       {"rest-H, one empty site without", "O[*:1]", {rest_h_no_fragments}, "COC", {}},
       {"rest-H, two empty sites, one hydrogen", "O([*:1])[*:1]", {rest_h_no_fragments}, "CO", {}},
       {"rest-H, two empty sites, two hydrogens", "O([*:1])[*:1]", {rest_h_no_fragments}, "O", {"-1 -1"}},
       {"no rest-H, empty site needs no hydrogen", "O[*:1]", {{{}}}, "COC", {"-1"}},
       // the group is satisfied only when every site allowing it carries it
       {"rest-H group, one site left empty", "[*:1]CC[*:1]", {rest_h_cl}, "ClCCCl", {"1 1"}},
       {"if-then chain", "[*:1]CC[*:2]", {cl_then_2, br_needed}, "ClCCBr", {"1 2", "-1 2"}},
       {"if-then chain, partner unsatisfied", "[*:1]CC[*:2]", {cl_then_2, br_needed}, "ClCCC", {}},
       // groups only on a cycle are not checked
       {"if-then cycle alone", "[*:1]CC[*:2]", {cycle1, cycle2}, "CCC", {"-1 -1"}},
       {"chain into a cycle", "C[*:3]", {open1, open2, into_cycle}, "CCl", {}},
       {"no chain into the cycle", "C[*:3]", {open1, open2, {{cl}}}, "CCl", {"3", "-1"}},
       {"two attachments, order kept", "N[*:1]S", {{{{"CO", {{0}, {1}}}}}}, "NCOS", {"1"}},
       {"two attachments, reversed target", "N[*:1]S", {{{{"CO", {{0}, {1}}}}}}, "NOCS", {}},
       {"two attachment pairs, first", "N[*:1]S", {{{{"CCO", {{0, 1}, {2}}}}}}, "NCCOS", {"1"}},
       {"two attachment pairs, second", "N[*:1]S", {{{{"CCO", {{0, 1}, {2}}}}}}, "NC(C)OS", {"1"}},
       {"nested site", "C[*:1]", {{{{"O[*:2]", {{0}}}}}, {{br}}}, "COBr", {"1 2", "1 -1", "-1"}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      auto q = markush(c.core, c.groups);
      EXPECT_EQ(c.expected, acceptedDecisions(*q, c.target));
      // A second search with the same query object, this time without the callback, must agree on
      // whether there is a hit at all.
      EXPECT_EQ(!c.expected.empty(), markushHits(*q, c.target));
   }
}

// An empty site next to a query hydrogen: with the hydrogens kept, the
// neighbour maps to a hydrogen that unfolding added to the target, beyond the
// target's atoms when the matcher was built; without, the hydrogen is left
// out and has nothing to give.
TEST(MarkushTest, EmptySiteNextToAHydrogen)
{
   Group rest_h;
   rest_h.rest_h = 1;
   // A hydrogen atom carries no hydrogen of its own, so the claim of the empty site cannot be met
   // and methane is refused in both modes.
   auto with_rest_h = markush("[H][*:1]", {rest_h});
   auto without = markush("[H][*:1]", {Group()});
   for (bool keep : {true, false})
   {
      SCOPED_TRACE(keep);
      SearchSetup s;
      s.keep_query_hydrogens = keep;
      auto t = molecule("C");
      EXPECT_FALSE(hits(*with_rest_h, *t, s));
      EXPECT_TRUE(hits(*without, *t, s));
      // Methane has one atom here; hydrogens unfolded for the search must be gone from the target
      // afterwards.
      EXPECT_EQ(1, t->vertexCount());
   }
}

TEST(MarkushTest, Errors)
{
   struct Case
   {
      const char *name;
      std::string core;
      std::vector<Frag> fragments;
      const char *message;
   };
   // The second row gives two orders to a site with a single bond. In the third the fragment is in
   // order and the core itself is at fault, with three bonds on the site.
   const std::vector<Case> cases = {
       {"three attachment orders", "C[*:1]", {{"CCC", {{0}, {1}, {2}}}}, "more than two attachment points"},
       {"orders unlike the site", "C[*:1]", {{"CC", {{0}, {1}}}},
        "number of attachment points must be equal to R-group site degree"},
       {"site with three neighbours", "C[*:1](C)C", {{"C", {{0}}}}, "unsupported number of attachment points (3)"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Building the query stays outside errorOf, so the expected message has to come from the
      // search and not from putting the query together.
      auto q = markush(c.core, {{c.fragments}});
      EXPECT_EQ(std::string("molecule substructure matcher: ") + c.message,
                errorOf([&] { markushHits(*q, "CCCC"); }));
   }

   // a two-attachment site whose first order names an atom that is no
   // neighbour
   auto q = markush("C[*:1]OC", {{{{"CC", {{0}, {1}}}}}});
   // Atom 1 is the site, with neighbours 0 and 2; atom 3 is the last carbon. The order 0 given
   // here is the site's first, as sites count from 0 while fragments count from 1.
   q->setRSiteAttachmentOrder(1, 3, 0);
   EXPECT_EQ("molecule substructure matcher: Internal or rgroup query file error!",
             errorOf([&] { markushHits(*q, "CCCOC"); }));
}

// Both core sites take chlorine or a carbon that brings a nested site for bromine, so choosing the
// carbon adds a site during the search. The runs cover no match, all matches and a stop at the
// first match.
TEST(MarkushTest, StateAfterSearch)
{
   auto q = markush("O([*:1])[*:1]", {{{{"Cl", {{0}}}, {"C[*:2]", {{0}}}}}, {{{"Br", {{0}}}}}});
   std::string before = queryState(*q);

   // exhausted: everything back to its start
   {
      // There is no oxygen, so the core finds no place.
      auto t = molecule("NN");
      Probe m(*t);
      m.setQuery(*q);
      EXPECT_FALSE(m.find());
      MoleculeSubstructureMatcher::MarkushContext &c = *m.getMarkushContext();
      EXPECT_EQ(before, queryState(c.working_query));
      EXPECT_EQ(0, c.level);
      // Neither core site allows group 2, so these are not decisions: the entries equal the atom
      // numbers of the two sites, the oxygen being atom 0.
      EXPECT_EQ("1 2", decisions(c));
      for (int h : m.hTaken())
         EXPECT_EQ(0, h);
   }
   {
      auto t = molecule("CO");
      Probe m(*t);
      // Here some choices are accepted before the search goes on, such as both sites empty, and
      // those have to be undone as well.
      m.all_embeddings = true;
      m.setQuery(*q);
      m.find();
      MoleculeSubstructureMatcher::MarkushContext &c = *m.getMarkushContext();
      EXPECT_EQ(before, queryState(c.working_query));
      EXPECT_EQ(0, c.level);
      for (int h : m.hTaken())
         EXPECT_EQ(0, h);
   }

   // stopped: the accepted choices stay
   {
      auto t = molecule("BrCOCl");
      Probe m(*t);
      m.setQuery(*q);
      EXPECT_TRUE(m.find());
      MoleculeSubstructureMatcher::MarkushContext &c = *m.getMarkushContext();
      // Two sites of the core and the one that the carbon fragment brought, all decided.
      EXPECT_EQ(3, c.level);
      EXPECT_EQ("1 1 2", decisions(c));
      EXPECT_EQ(c.level, c.site_list.size());
      // the core with its two sites, chlorine, the carbon with its site and
      // bromine
      EXPECT_EQ(7, c.working_query.vertexCount());
   }
}

// Where the conditions admit every choice, the R-group query hits a target
// exactly when one of the plain queries written out for its combinations
// does.
TEST(MarkushTest, CorpusAgreesWithWrittenOutCombinations)
{
   struct Site
   {
      std::vector<std::string> alternatives; // SMILES branches, "" empty
   };
   struct Case
   {
      const char *name;
      std::string core;
      std::vector<Group> groups;
      // the plain queries: the template with "{n}" per site
      std::string plain_template;
      std::vector<Site> sites;
   };
   // In the linker row {{0}, {0}} puts both attachments on one atom, so C and N bridge the rings
   // alone while CC uses both its atoms. Its alternatives leave out "", which would ask for
   // directly bonded rings, something no fragment stands for.
   const std::vector<Case> cases = {
       {"substituted benzene", "c1ccc([*:1])cc1", {{{{"Cl", {{0}}}, {"O", {{0}}}, {"N", {{0}}}}}}, "c1ccc({1})cc1",
        {{{"(Cl)", "(O)", "(N)", ""}}}},
       {"amide or ester carbonyl", "[*:1]C(=O)[*:2]", {{{{"N", {{0}}}, {"O", {{0}}}}}, {{{"c1ccccc1", {{0}}}, {"C", {{0}}}}}},
        "C(=O){1}{2}", {{{"(N)", "(O)", ""}}, {{"(c1ccccc1)", "(C)", ""}}}},
       {"linker between rings", "c1ccccc1[*:1]c1ccccc1", {{{{"C", {{0}, {0}}}, {"N", {{0}, {0}}}, {"CC", {{0}, {1}}}}}},
        "c1ccccc1{1}c1ccccc1", {{{"C", "N", "CC"}}}},
   };

   CorpusTargets targets = loadCorpusTargets();
   // A missing or shortened corpus must stop the test, since the comparison over few targets would
   // pass while proving little.
   ASSERT_GT(targets.size(), 1300u);

   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      auto q = markush(c.core, c.groups);
      MoleculeAtomNeighbourhoodCounters counters;
      counters.calculate(*q);

      // Filling one site at a time multiplies the list by that site's alternatives: the carbonyl
      // row grows from 1 to 3 and then to 9 queries.
      std::vector<std::string> plain = {c.plain_template};
      for (size_t s = 0; s < c.sites.size(); s++)
      {
         std::vector<std::string> next;
         std::string key = "{" + std::to_string(s + 1) + "}";
         for (const std::string &p : plain)
            for (const std::string &alt : c.sites[s].alternatives)
            {
               std::string text = p;
               // The template must contain the key: if find fails, replace throws
               // std::out_of_range.
               text.replace(text.find(key), key.size(), alt);
               next.push_back(text);
            }
         plain = next;
      }
      std::vector<std::unique_ptr<QueryMolecule>> plain_queries;
      for (const std::string &p : plain)
         plain_queries.push_back(query(p));

      int n_hits = 0;
      for (auto &t : targets)
      {
         bool expected = false;
         for (auto &p : plain_queries)
            if (hits(*p, t->mol))
            {
               expected = true;
               break;
            }
         bool got = hits(*q, t->mol);
         EXPECT_EQ(expected, got) << t->smiles;

         // as the engine runs it, with the neighbourhood counters
         MoleculeSubstructureMatcher m(t->mol);
         // Counters may only save work, so the answer must equal the one without them. Those of
         // the query are computed once and serve all targets.
         m.setNeiCounters(&counters, &t->counters);
         m.setQuery(*q);
         EXPECT_EQ(expected, m.find()) << t->smiles << " with counters";
         n_hits += got ? 1 : 0;
      }
      printf("%-26s %5d hits\n", c.name, n_hits);
      // A query that hit nothing, or everything, would make the agreement above nearly
      // meaningless.
      EXPECT_GT(n_hits, 0);
      EXPECT_LT(n_hits, (int)targets.size());
   }
}

namespace
{
   // The format is read by column: the symbol is padded to three characters so that the fields
   // after it stay in place.
   std::string atomLine(const char *symbol)
   {
      char line[128];
      snprintf(line, sizeof(line), "    0.0000    0.0000    0.0000 %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", symbol);
      return line;
   }

   // The bond count is the number of newlines, so each bond line must end with one. Two atoms and
   // one bond give "  2  1" at the head of the counts line.
   std::string ctab(const std::vector<const char *> &atoms, const std::string &bonds, const std::string &props)
   {
      char counts[64];
      int n_bonds = (int)std::count(bonds.begin(), bonds.end(), '\n');
      snprintf(counts, sizeof(counts), "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", (int)atoms.size(), n_bonds);
      std::string s = "$CTAB\n";
      s += counts;
      for (const char *a : atoms)
         s += atomLine(a);
      return s + bonds + props + "M  END\n$END CTAB\n";
   }
} // namespace

// The same search on a query read from an R-group file: a methyl site with
// an oxygen or a nitrogen, at least once (the file's default occurrence).
TEST(MarkushTest, RGroupFile)
{
   // Atom numbers in the file start at 1. The RGP line makes atom 1 of the core a site of group 1,
   // and each APO line makes atom 1 of its member the first attachment.
   std::string text = "$MDL  REV  1\n$MOL\n$HDR\nmarkush\n  program\n\n$END HDR\n" +
                      ctab({"R#", "C"}, "  1  2  1  0\n", "M  RGP  1   1   1\n") + "$RGP\n  1\n" +
                      ctab({"O"}, "", "M  APO  1   1   1\n") + ctab({"N"}, "", "M  APO  1   1   1\n") +
                      "$END RGP\n$END MOL\n";
   QueryMolecule q;
   BufferScanner scanner(text.c_str());
   MolfileLoader loader(scanner);
   loader.loadQueryMolecule(q);
   ASSERT_EQ(1, q.rgroups.getRGroupCount());

   struct Case
   {
      const char *target;
      bool hit;
   };
   // CC misses because the site must be filled, unlike with the default range of Group; CS misses
   // because sulfur is not among the members.
   for (const Case &c : std::vector<Case>{{"CO", true}, {"CCN", true}, {"CC", false}, {"CS", false}})
   {
      SCOPED_TRACE(c.target);
      EXPECT_EQ(c.hit, markushHits(q, c.target));
   }
}

// One matcher kept over a target object that is emptied and refilled, told
// so by targetChanged, answers every target as a matcher made for it does:
// after any other target, for a plain query, a recursive fragment, a query
// that needs the target's hydrogens as atoms and an R-group query (set up
// again for each target).
TEST(MarkushTest, MatcherKeptAcrossRefilledTargets)
{
   std::vector<std::unique_ptr<QueryMolecule>> queries;
   queries.push_back(query("c1ccccc1"));
   queries.push_back(query("[C;$(C=O)]O", true));
   queries.push_back(query("[#1,#6]C(=O)O", true));
   queries.push_back(query("[C@@H](N)(C)C(=O)O"));
   queries.push_back(markush("O([*:1])[*:1]", {{{{"Cl", {{0}}}, {"C[*:2]", {{0}}}}}, {{{"Br", {{0}}}}}}));
   const std::vector<std::string> targets = {"BrCOCl", "OC=O", "c1ccccc1C(=O)O", "N[C@@H](C)C(=O)O",
                                             "N[C@H](C)C(=O)O", "CCOCC", "ClOCl", "CC(=O)OC", "C"};

   for (size_t qi = 0; qi < queries.size(); qi++)
   {
      SCOPED_TRACE(qi);
      QueryMolecule &q = *queries[qi];
      // Reference answers, each from a search on a newly made target.
      std::vector<bool> fresh;
      for (const std::string &t : targets)
      {
         auto mol = molecule(t);
         fresh.push_back(hits(q, *mol));
      }
      // If all answers were negative, a kept matcher that finds nothing would pass unnoticed.
      EXPECT_NE(std::find(fresh.begin(), fresh.end(), true), fresh.end());

      MoleculeSubstructureMatcher::QueryAnalysis analysis;
      MoleculeSubstructureMatcher::analyseQuery(q, false, false, analysis);
      MoleculeSubstructureMatcher::FragmentMatchCache cache;
      Molecule target;
      MoleculeSubstructureMatcher m(target);
      m.fragment_cache = &cache;
      m.query_analysis = &analysis;
      bool set = false;
      // Nine targets give 81 ordered pairs, a target after itself included, and so 162 searches
      // per query on the one matcher.
      for (size_t i = 0; i < targets.size(); i++)
         for (size_t j = 0; j < targets.size(); j++)
         {
            SCOPED_TRACE(targets[i] + " then " + targets[j]);
            for (size_t k : {i, j})
            {
               auto mol = molecule(targets[k]);
               // The matcher was built on this object, so the contents are replaced in place and
               // the object stays the same.
               target.clone(*mol, nullptr, nullptr, 0);
               // Remembered fragment matches belong to the atoms just replaced; left in place,
               // they could answer for the new ones.
               for (int a = 0; a < cache.size(); a++)
                  cache[a].clear();
               // Only the very first search sets the query. The flag outlives the pairs, so all
               // later searches rely on targetChanged alone.
               if (set)
                  m.targetChanged();
               else
                  m.setQuery(q);
               set = true;
               // Taken after the matcher is prepared and compared after find, so a search that
               // unfolds hydrogens must also take them away again.
               std::string before = moleculeState(target);
               EXPECT_EQ(fresh[k], m.find());
               EXPECT_EQ(before, moleculeState(target));
            }
         }
   }
}
