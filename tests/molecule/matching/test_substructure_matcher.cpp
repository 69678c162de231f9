/*
 * Runs the substructure matcher on small hand-written pairs of query and target and checks its
 * answers, its mappings and the state it leaves the target in. Simple yes-or-no cases go through
 * the helpers with a SearchSetup. The others drive a matcher directly: options and counters are
 * set first, then setQuery, then fix or the ignore calls, then find and findNext. Embeddings reach
 * a test through a plain function pointer and a void context, which points at a vector that the
 * test owns and that must outlive the search.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/cancellation_handler.h"
#include "molecule/elements.h"
#include "molecule/matching/matching_test_helpers.h"
#include "molecule/matching/molecule_atom_neighbourhood_counters.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// The substructure search as a whole: the pair tests, the acceptance chain,
// what a search leaves in the target, 3D modes and the stored embeddings.

namespace
{
   using MSM = MoleculeSubstructureMatcher;
   using QM = QueryMolecule;

   // Reports cancellation whenever it is asked, so a search run while it is installed ends in an
   // exception, whatever the size of the target.
   class FiringHandler : public CancellationHandler
   {
   public:
      bool isCancelled() override
      {
         return true;
      }
      const char *cancelledRequestMessage() override
      {
         return "stopped by the test";
      }
   };

   // Counts the calls to prepare, which shows whether a search took up the handler at all; the
   // other answers are constants, since no test reads them.
   class CountingEquivalence : public GraphVertexEquivalence
   {
   public:
      int prepared = 0;
      void prepare() override
      {
         prepared++;
      }
      int getVertexClass(int) override
      {
         return -1;
      }
      void fixVertex(int) override
      {
      }
      void unfixVertex(int) override
      {
      }
      bool useHeuristic() override
      {
         return false;
      }
   };

   // A distance test between the points of atoms a and b.
   void addDistance(QueryMolecule &q, int a, int b, float top)
   {
      // init runs only while there are no constraints yet, so a further call on the same query
      // adds to the earlier ones.
      if (q.spatial_constraints.end() == q.spatial_constraints.begin())
         q.spatial_constraints.init();
      Molecule3dConstraints::DistanceByPoints *d = new Molecule3dConstraints::DistanceByPoints();
      d->beg_id = a;
      d->end_id = b;
      d->bottom = 0;
      d->top = top;
      q.spatial_constraints.add(d);
   }

   // Every embedding, as the query-to-target mapping of the query's atoms.
   using Embedding = std::vector<int>;

   // The context must be a std::vector<Embedding>. Atoms are read in the query's vertex order, so
   // entry i belongs to the i-th existing atom even if indices have gaps. Returning true lets an
   // exhaustive search go on; false would end it.
   bool collect(Graph &query, Graph &, const int *core_sub, const int *, void *context)
   {
      Embedding e;
      for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
         e.push_back(core_sub[i]);
      ((std::vector<Embedding> *)context)->push_back(e);
      return true;
   }
} // namespace

// Each row turns on one condition. "[H]N" fails on CN(C)C, whose nitrogen has three carbons and no
// hydrogen, but fits CNC, whose nitrogen has one. "[CH2]" fails on CC, where both carbons carry
// three hydrogens, and fits the middle of CCC.
TEST(SubstructureMatcherTest, Hits)
{
   struct Row
   {
      const char *query;
      bool smarts;
      const char *target;
      bool expected;
   } rows[] = {
       {"CC(=O)O", false, "CCC(=O)OC", true},
       {"CCl", false, "CC", false},
       {"O=C1CC1", false, "O=C1CCC1", false},
       {"c1ccccc1", false, "Cc1ccccc1", true},
       {"c1ccncc1", false, "c1ccccc1", false},
       // a drawn hydrogen asks for a hydrogen on its neighbour
       {"[H]N", false, "CN(C)C", false},
       {"[H]N", false, "CNC", true},
       {"[H]C([H])([H])C", false, "CC(C)C", true},
       {"[H]C([H])([H])C", false, "C(C)(C)(C)C", true},
       {"[H]C([H])([H])C", false, "FC(F)(F)C(F)(F)F", false},
       {"[CH2]", false, "CC", false},
       {"[CH2]", false, "CCC", true},
       // bare hydrogens match the target's hydrogens, unfolded
       {"[H][H]", false, "[H][H]", true},
       {"[#1,#6]C", true, "C", true},
       {"[#1,#6]C", true, "[Na]", false},
       {"[#6;R]", true, "CCC", false},
       {"[#6;R2]", true, "c1ccc2ccccc2c1", true},
       {"C@C", true, "CCC", false},
       {"C@C", true, "C1CC1", true},
   };
   for (const Row &row : rows)
   {
      // Query and target are built anew for each row, so nothing that a search changes can reach
      // the next one.
      auto q = query(row.query, row.smarts);
      auto t = molecule(row.target);
      EXPECT_EQ(row.expected, hits(*q, *t)) << row.query << " in " << row.target;
   }
}

TEST(SubstructureMatcherTest, TargetUnchangedAfterSearch)
{
   // the query needs the target's hydrogens as atoms
   auto q = query("[#1,#6][#6]", true);
   const char *targets[] = {"C[C@H](N)C(=O)O", "F/C=C/CO", "c1ccccc1[NH3+]", "[13CH3]CO"};

   for (const char *smiles : targets)
   {
      auto t = molecule(smiles);
      std::string before = moleculeState(*t);
      int atoms = t->vertexCount();

      {
         // The matcher lives in its own block, but the state is compared while it still exists:
         // the hydrogens must be gone when find or findNext returns, not just after the
         // destructor.
         MSM m(*t);
         m.highlight = true;
         m.setQuery(*q);
         EXPECT_TRUE(m.find());
         EXPECT_EQ(before, moleculeState(*t)) << smiles;
         EXPECT_TRUE(m.findNext());
         EXPECT_EQ(before, moleculeState(*t)) << smiles;
      }

      {
         // a cancelled search takes its hydrogens out as well
         FiringHandler handler;
         // Declared after the handler, so it is destroyed before the handler it refers to.
         AutoCancellationHandler installed(handler);
         MSM m2(*t);
         m2.setQuery(*q);
         // The tail of the message is the handler's own text, which shows that the exception came
         // from this cancellation.
         EXPECT_EQ("embedding enumerator timeout: stopped by the test", errorOf([&] { m2.find(); }));
         EXPECT_EQ(before, moleculeState(*t)) << smiles;
      }

      {
         MSM m(*t);
         // With removal switched off the added hydrogens stay in the target for good, so this
         // block has to be the last one to use t.
         m.remove_unfolded_h = false;
         m.setQuery(*q);
         EXPECT_TRUE(m.find());
         EXPECT_GT(t->vertexCount(), atoms) << smiles;
      }
   }
}

// findNext unfolds the hydrogens again: each one must come back with its
// index, also where the target has holes that the unfolding fills.
TEST(SubstructureMatcherTest, FindNextSeesTheSameEmbeddingsAsOneExhaustiveSearch)
{
   auto q = query("[#1,#8]C[#1,#7]", true);

   std::vector<std::function<void(Molecule &)>> builders = {
       [](Molecule &m) { loadSmiles("CC(N)O", m); },
       [](Molecule &m) {
          // Atoms get indices 0, 2, 4 and 5, with holes at 1, 3 and 6. The bonds close a ring
          // C0-N2-C4-O5, whose two carbons have hydrogens to unfold into those holes.
          MoleculeBuilder(m).atom(6).holeAtom().atom(7).holeAtom().atom(6).atom(8).holeAtom()
              .bond(0, 2).bond(2, 4).bond(4, 5).bond(0, 5).done();
       },
   };

   for (auto &build : builders)
   {
      Molecule all_target;
      build(all_target);
      std::vector<Embedding> all;
      {
         // The reference list comes from one find call, in which the hydrogens are unfolded once
         // and keep their indices throughout.
         MSM m(all_target);
         m.all_embeddings = true;
         m.embedding_callback = collect;
         m.embedding_context = &all;
         m.setQuery(*q);
         EXPECT_TRUE(m.find());
      }
      ASSERT_GT(all.size(), 3u);

      // The same builder gives a second molecule with equal indices; without that the two lists
      // could not be compared number by number.
      Molecule t;
      build(t);
      std::string before = moleculeState(t);
      std::vector<Embedding> one_by_one;
      MSM m(t);
      m.embedding_callback = collect;
      m.embedding_context = &one_by_one;
      m.setQuery(*q);
      bool found = m.find();
      while (found)
         found = m.findNext();
      // Vector equality also compares order, so the stepwise walk must give the same embeddings in
      // the same sequence, with the same indices for the unfolded hydrogens.
      EXPECT_EQ(all, one_by_one);
      EXPECT_EQ(before, moleculeState(t));
   }
}

TEST(SubstructureMatcherTest, AtomsOf3dFeaturesNeverMapToUnfoldedHydrogens)
{
   // without the feature the query hydrogen may take an unfolded one
   auto plain = query("[H]C");
   SearchSetup keep;
   // Keeps the drawn hydrogen as a query atom of its own, so that it needs a target atom to map
   // to.
   keep.keep_query_hydrogens = true;
   auto methane = molecule("C");
   EXPECT_TRUE(hits(*plain, *methane, keep));

   auto with_3d = query("[H]C");
   // Atoms 0 and 1 are the hydrogen and the carbon. The same limit of 10 passes on the drawn
   // hydrogen below, so the refusal on methane is due to the unfolded hydrogen and not to the
   // distance.
   addDistance(*with_3d, 0, 1, 10);
   EXPECT_FALSE(hits(*with_3d, *methane, keep));
   // a drawn hydrogen of the target is a real atom
   auto drawn = molecule("[H]C");
   EXPECT_TRUE(hits(*with_3d, *drawn, keep));
   // and the 3D test itself is applied
   auto too_close = query("[H]C");
   // The range runs from 0 up to -1, so no distance can lie in it.
   addDistance(*too_close, 0, 1, -1);
   EXPECT_FALSE(hits(*too_close, *drawn, keep));
}

TEST(SubstructureMatcherTest, GeometryModes)
{
   // Expects atoms at indices 0 to n-1, which holds for the freshly loaded chains used here.
   auto chain = [](BaseMolecule &mol, const float (*xyz)[3], int n) {
      for (int i = 0; i < n; i++)
      {
         mol.setAtomXyz(i, xyz[i][0], xyz[i][1], xyz[i][2]);
      }
      mol.have_xyz = true;
   };
   const float trans[4][3] = {{0, 0, 0}, {1.5f, 0, 0}, {2, 1.4f, 0}, {3.5f, 1.4f, 0}};
   // The last point is that of trans turned half round about the middle bond. Bond lengths and
   // angles stay the same, but the distance between the ends drops from about 3.77 to 2.50.
   const float cis[4][3] = {{0, 0, 0}, {1.5f, 0, 0}, {2, 1.4f, 0}, {0.8393665f, 2.3502262f, 0}};
   // the same trans chain turned and moved
   const float moved[4][3] = {{5, 5, 1}, {5, 6.5f, 1}, {3.6f, 7, 1}, {3.6f, 8.5f, 1}};

   auto q = query("CCCC");
   chain(*q, trans, 4);

   struct Row
   {
      const float (*xyz)[3];
      // Mode 0 ignores geometry, mode 1 overlays the chain as a rigid body, and mode 2 also lets
      // single bonds turn.
      int mode;
      bool expected;
   } rows[] = {
       {moved, 1, true},
       {cis, 1, false},
       {cis, 2, true}, // turning about the middle single bond
       {trans, 2, true},
   };
   // The moved chain is trans with each (x, y, 0) taken to (5-y, 5+x, 1), a quarter turn and a
   // shift, so a rigid overlay fits it.
   for (const Row &row : rows)
   {
      auto t = molecule("CCCC");
      chain(*t, row.xyz, 4);
      SearchSetup s;
      s.geometry_mode = row.mode;
      // Far below the misfit of cis on trans, whose end-to-end distances differ by about 1.27, so
      // a rigid overlay cannot pass by tolerance.
      s.rms_limit = 0.1f;
      EXPECT_EQ(row.expected, hits(*q, *t, s)) << "mode " << row.mode;
   }

   // a double bond does not turn
   auto rigid = query("CC=CC");
   chain(*rigid, trans, 4);
   auto t = molecule("CC=CC");
   chain(*t, cis, 4);
   SearchSetup s;
   s.geometry_mode = 2;
   s.rms_limit = 0.1f;
   EXPECT_FALSE(hits(*rigid, *t, s));

   // no coordinates
   auto flat_query = query("CC");
   auto flat_target = molecule("CCC");
   s.geometry_mode = 1;
   EXPECT_EQ("molecule substructure matcher: cannot do 3D match without XYZ in the query",
             errorOf([&] { hits(*flat_query, *flat_target, s); }));
   EXPECT_FALSE(hits(*q, *flat_target, s));
   s.geometry_mode = 0;
   EXPECT_TRUE(hits(*flat_query, *flat_target, s));

   EXPECT_TRUE(MSM::needCoords(1, *flat_query));
   EXPECT_FALSE(MSM::needCoords(0, *flat_query));
   // Added only after the check above, because a distance constraint alone makes coordinates
   // necessary even in mode 0.
   addDistance(*flat_query, 0, 1, 2);
   EXPECT_TRUE(MSM::needCoords(0, *flat_query));
}

TEST(SubstructureMatcherTest, EmbeddingCountsAndStore)
{
   struct Row
   {
      const char *query;
      const char *target;
      // Counts every mapping: benzene on itself gives 6 starting atoms times 2 directions, 12 in
      // all.
      int all;
      // Mappings over the same set of target atoms count once, so the 8 paths round the four-ring
      // become 1.
      int distinct;
      // Here the set of target bonds must differ too: the four-ring gives 4, one for each bond
      // left out.
      int by_edges;
   } rows[] = {
       {"c1ccccc1", "c1ccccc1", 12, 1, 1},
       {"CC", "CCC", 4, 2, 2},
       // a path over the four atoms of a four-ring leaves out one bond
       {"CCCC", "C1CCC1", 8, 1, 4},
       {"CO", "CCC", 0, 0, 0},
   };
   for (const Row &row : rows)
   {
      auto q = query(row.query);
      auto t = molecule(row.target);
      SearchSetup s;
      EXPECT_EQ(row.all, countEmbeddings(*q, *t, s)) << row.query;

      s.distinct = true;
      EXPECT_EQ(row.distinct, countEmbeddings(*q, *t, s)) << row.query;
      // Refines the distinct setting, which stays on from the step before.
      s.distinct_by_edges = true;
      EXPECT_EQ(row.by_edges, countEmbeddings(*q, *t, s)) << row.query;

      // the store holds what the callback saw; find answers whether
      // anything was accepted, with a store and without one
      for (bool distinct : {true, false})
      {
         MSM m(*t);
         m.all_embeddings = true;
         // The second pass turns off both filtering and keeping, so the store must stay empty
         // while find still reports a match.
         m.distinct_embeddings = distinct;
         m.keep_embeddings = distinct;
         m.setQuery(*q);
         EXPECT_EQ(row.all > 0, m.find()) << row.query;
         EXPECT_EQ(distinct ? row.distinct : 0, m.getEmbeddingsStorage().count()) << row.query;
      }
   }

   // kept embeddings carry their bonds and their query mapping
   auto q = query("CC");
   auto t = molecule("CCC");
   MSM m(*t);
   m.all_embeddings = true;
   m.keep_embeddings = true;
   m.setQuery(*q);
   EXPECT_TRUE(m.find());
   GraphEmbeddingsStorage &store = m.getEmbeddingsStorage();
   // Without the distinct filter both directions of each of the two bonds are kept, 2 times 2.
   ASSERT_EQ(4, store.count());
   int count;
   store.getEdges(0, count);
   EXPECT_EQ(1, count);
   store.getMappingSub(0, count);
   EXPECT_EQ(2, count);
}

TEST(SubstructureMatcherTest, CallbackStopsAndHighlighting)
{
   auto q = query("CO");
   auto t = molecule("OCCO");

   std::vector<Embedding> seen;
   MSM m(*t);
   m.all_embeddings = true;
   m.highlight = true;
   // OCCO holds two C-O pairs and the search is exhaustive, so seeing just one shows that the
   // false return ended it. That embedding still counts as found.
   m.embedding_callback = [](Graph &, Graph &, const int *core_sub, const int *, void *context) {
      ((std::vector<Embedding> *)context)->push_back({core_sub[0], core_sub[1]});
      return false;
   };
   m.embedding_context = &seen;
   m.setQuery(*q);
   EXPECT_TRUE(m.find());
   ASSERT_EQ(1u, seen.size());

   // the stopping embedding is highlighted, nothing else
   for (int a = t->vertexBegin(); a != t->vertexEnd(); a = t->vertexNext(a))
      EXPECT_EQ(a == seen[0][0] || a == seen[0][1], t->isAtomHighlighted(a)) << a;
   for (int b = t->edgeBegin(); b != t->edgeEnd(); b = t->edgeNext(b))
      EXPECT_EQ(b == t->findEdgeIndex(seen[0][0], seen[0][1]), t->isBondHighlighted(b)) << b;
   EXPECT_EQ(seen[0][0], m.getQueryMapping()[0]);
   // The target mapping is the inverse of the query mapping: the oxygen that was hit leads back to
   // query atom 1.
   EXPECT_EQ(1, m.getTargetMapping()[seen[0][1]]);
}

TEST(SubstructureMatcherTest, StereoAndComponents)
{
   // a stereocentre of the query needs one of at least its type
   auto abs_q = query("C[C@H](N)O");
   auto abs_t = molecule("C[C@H](N)O");
   auto inverted = molecule("C[C@@H](N)O");
   auto flat = molecule("CC(N)O");
   EXPECT_TRUE(hits(*abs_q, *abs_t));
   EXPECT_FALSE(hits(*abs_q, *inverted));
   EXPECT_FALSE(hits(*abs_q, *flat));
   auto flat_q = query("CC(N)O");
   EXPECT_TRUE(hits(*flat_q, *abs_t));

   auto and_t = molecule("C[C@H](N)O");
   and_t->stereocenters.setType(1, MoleculeStereocenters::STEREO_TYPE_AND, 1);
   EXPECT_FALSE(hits(*abs_q, *and_t));
   // This changes the query itself, so the checks that need its absolute centre have to come
   // before.
   abs_q->stereocenters.setType(1, MoleculeStereocenters::STEREO_TYPE_AND, 1);
   EXPECT_TRUE(hits(*abs_q, *and_t));

   // cis-trans
   EXPECT_TRUE(hits("F/C=C/F", "F/C=C/F"));
   EXPECT_FALSE(hits("F/C=C/F", "F/C=C\\F"));
   EXPECT_TRUE(hits("FC=CF", "F/C=C\\F"));

   // component groups: equal numbers in one target component, different
   // numbers in different ones
   struct Row
   {
      // Group numbers for the carbon and the oxygen; 0 leaves an atom ungrouped, free to lie in
      // any component.
      int c0, c1;
      const char *target;
      bool expected;
   } rows[] = {
       {1, 1, "CO", true},   {1, 1, "C.O", false}, {1, 2, "C.O", true},
       {1, 2, "CO", false},  {0, 0, "C.O", true},  {0, 2, "CO", true},
   };
   for (const Row &row : rows)
   {
      auto q = query("C.O");
      q->components.clear();
      q->components.push(row.c0);
      q->components.push(row.c1);
      auto t = molecule(row.target);
      EXPECT_EQ(row.expected, hits(*q, *t)) << row.c0 << " " << row.c1 << " " << row.target;
   }
   // atoms past the list are ungrouped
   auto q = query("C.O.N");
   // Only the carbon and the oxygen get an entry, both in group 1, so they must share the
   // component CO while the nitrogen may sit elsewhere.
   q->components.clear();
   q->components.push(1);
   q->components.push(1);
   auto t = molecule("CO.N");
   EXPECT_TRUE(hits(*q, *t));
}

TEST(SubstructureMatcherTest, RSitesAndPinnedAtoms)
{
   // an R-site of a query without R-group definitions constrains nothing
   QueryMolecule q;
   QueryBuilder(q).atom(6).atom(8).bond(0, 1).done();
   int rsite = q.addAtom(new QM::Atom(QM::ATOM_RSITE, 1));
   // The target's oxygen has no double bond and no further neighbour, so the match succeeds only
   // if the R-site and its bond are left out.
   q.addBond(1, rsite, new QM::Bond(QM::BOND_ORDER, 2));
   auto t = molecule("CO");
   EXPECT_TRUE(hits(q, *t));

   auto cc = query("CC");
   auto propane = molecule("CCC");
   {
      MSM m(*propane);
      m.setQuery(*cc);
      // Pins query atom 0 to the middle carbon before the search, leaving either end for the other
      // atom.
      EXPECT_TRUE(m.fix(0, 1));
      EXPECT_TRUE(m.find());
      EXPECT_EQ(1, m.getQueryMapping()[0]);
   }
   {
      MSM m(*propane);
      m.setQuery(*cc);
      // Without the middle carbon the two ends share no bond, so CC has nowhere to go.
      m.ignoreTargetAtom(1);
      EXPECT_FALSE(m.find());
   }
   {
      auto o = query("CO");
      MSM m(*propane);
      m.setQuery(*o);
      m.ignoreQueryAtom(1);
      EXPECT_TRUE(m.find());
      // Propane has no oxygen, yet the search succeeds; the ignored atom's entry holds -3 in place
      // of a target index.
      EXPECT_EQ(-3, m.getQueryMapping()[1]);
   }
   {
      auto n = query("N");
      MSM m(*propane);
      m.setQuery(*n);
      // The pair is tested in fix itself: nitrogen on carbon is refused before any search.
      EXPECT_FALSE(m.fix(0, 1));
   }
}

TEST(SubstructureMatcherTest, NeighbourhoodCountersAreConsulted)
{
   auto q = query("CN");
   auto t = molecule("CN");
   auto other = molecule("CC");
   MoleculeAtomNeighbourhoodCounters qc, tc, wrong;
   qc.calculate(*q);
   tc.calculate(*t);
   wrong.calculate(*other);

   MSM m1(*t);
   m1.setNeiCounters(&qc, &tc);
   m1.setQuery(*q);
   EXPECT_TRUE(m1.find());

   // counters of another molecule reject the carbon pair
   MSM m2(*t);
   // The target does fit the query, so only the counters, which know no nitrogen beside the
   // carbon, can cause the refusal.
   m2.setNeiCounters(&qc, &wrong);
   m2.setQuery(*q);
   EXPECT_FALSE(m2.find());

   // one side alone is not used
   MSM m3(*t);
   m3.setNeiCounters(&qc, nullptr);
   m3.setQuery(*q);
   EXPECT_TRUE(m3.find());
}

TEST(SubstructureMatcherTest, EquivalenceHandlerOnlyWithoutStereoAnd3d)
{
   auto t = molecule("C[C@H](N)O");
   struct Row
   {
      const char *query;
      bool with_3d;
      // The CN rows use the same chiral target, so it is stereo in the query, not in the target,
      // that keeps the handler out.
      int prepared;
   } rows[] = {{"CN", false, 1}, {"C[C@H](N)O", false, 0}, {"CN", true, 0}};
   for (const Row &row : rows)
   {
      auto q = query(row.query);
      if (row.with_3d)
         addDistance(*q, 0, 1, 100);
      CountingEquivalence eq;
      MSM m(*t);
      m.equivalence_handler = &eq;
      m.setQuery(*q);
      m.find();
      EXPECT_EQ(row.prepared, eq.prepared) << row.query;
   }
}

TEST(SubstructureMatcherTest, Lifecycle)
{
   auto t = molecule("CCO");
   auto q = query("CO");

   MSM m(*t);
   EXPECT_EQ("molecule substructure matcher: no query", errorOf([&] { m.find(); }));
   EXPECT_EQ("molecule substructure matcher: query not set", errorOf([&] { m.getQuery(); }));
   EXPECT_EQ("obj: no object", errorOf([&] { m.getEmbeddingsStorage(); }));

   m.setQuery(*q);
   EXPECT_EQ(q.get(), &m.getQuery());
   EXPECT_TRUE(m.find());
   // one search per query
   EXPECT_EQ("obj: create(): already have object", errorOf([&] { m.find(); }));
   // Setting the query again, even the same one, clears the finished search and allows another
   // find.
   m.setQuery(*q);
   EXPECT_TRUE(m.find());

   // a query with R-group definitions is searched over a working copy
   QueryMolecule markush;
   QueryBuilder(markush).atom(6).done();
   markush.rgroups.getRGroup(1).fragments.add(new QueryMolecule());
   MSM mk(*t);
   mk.setQuery(markush);
   EXPECT_NE(&markush, &mk.getQuery());
   EXPECT_EQ(1, mk.getQuery().vertexCount());

   // a target without pi-systems answers the same with resonance on
   MSM r(*t);
   r.resonance = true;
   r.setQuery(*q);
   EXPECT_TRUE(r.find());

   // a query target keeps its hydrogens implicit
   auto qt = query("CCO");
   auto h = query("[#1,#6][#6]", true);
   MSM onq(*qt);
   onq.setQuery(*h);
   // Two bonded carbons satisfy the query, so it matches without any hydrogen atoms.
   EXPECT_TRUE(onq.find());
   EXPECT_EQ(3, qt->vertexCount());
}
