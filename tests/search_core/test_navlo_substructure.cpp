/*
 * Checks a substructure search engine by asking it the same question along two roads: a target
 * read from text, and a stored compact record that a fingerprint screens before its bytes are
 * matched. A test configures a context, has the engine parse the options, loads a query and then
 * feeds it targets; a later step relies on the state left by the earlier ones. The context's
 * dictionary links the stored records to the engine, since the bytes are written and decoded
 * through it. Besides the answers, the tests look at what stays in the engine between calls:
 * highlighting, saved bond orders, the query fingerprint and the last target. Failed setups,
 * damaged input and long reuse of one engine are covered as well.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/profiling.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/molecule_dearom.h"
#include "molecule/smiles/smiles_loader.h"
#include "navlo_test_corpus.h"
#include "search_core/navlo_substructure.h"
#include "test_support.h"
#include "../molecule/matching/substructure_corpus.h"

using namespace tavrel;
using namespace navlo_test;
using tavrel_test::errorOf;

namespace
{
   // The first record of a 2D SD file: a query that carries coordinates.
   const std::string &queryWithCoords()
   {
      // The file is read once, on the first call, and the returned reference stays valid for the
      // whole run. An empty file makes at() throw instead of yielding an empty query.
      static const std::string text = sdRecords("pubchem_200.sdf").at(0);
      return text;
   }

   // Looks at the 8 * ord_size bytes of the ordinary block, which starts after 3 extra bytes when
   // extra_bits is set. With extra bits and ord_size 2 these are bytes 3 to 18. The tests use an
   // empty block as the visible sign that the query was set up for resonance.
   bool ordinaryBlockEmpty(const unsigned char *fp, const MoleculeFingerprintParameters &p)
   {
      int start = p.extra_bits ? 3 : 0;
      for (int i = start; i < start + 8 * p.ord_size; i++)
         if (fp[i] != 0)
            return false;
      return true;
   }

   // The text road: the target is parsed and then matched in two separate calls. The engine keeps
   // the target afterwards, so a caller can go on to inspect getTarget().
   bool perRow(NavloSubstructure &sub, const std::string &target)
   {
      sub.loadTarget(target.c_str());
      return sub.matchLoadedTarget();
   }

   // The index road: the stored fingerprint screens, the stored bytes
   // confirm.
   bool indexRoad(NavloSubstructure &sub, const StoredRecord &rec)
   {
      // A failed screen counts as a final "no" and the bytes are not decoded, so the engine's
      // target is still the previous one after such a return. A passed screen proves nothing yet
      // and has to be confirmed by the match.
      if (!screenPasses(sub.getQueryFingerprint(), rec.fingerprint))
         return false;
      // Coordinates are handed over only when the parsed options ask for geometry; otherwise the
      // target is decoded without them.
      return sub.matchBinary(rec.cmf, sub.needCoords() ? &rec.xyz : nullptr);
   }

   // A compact record written as given: not aromatized, unlike the index's.
   void storeAsIs(ZeltoContext &ctx, const char *smiles, Array<char> &cmf)
   {
      Molecule mol;
      BufferScanner scanner(smiles);
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
      ArrayOutput out(cmf);
      // The saver encodes through the context's dictionary, so the bytes have to be matched by an
      // engine on the same context.
      CmfSaver saver(ctx.cmf_dict, out);
      saver.saveMolecule(mol);
   }

   std::string molfileOf(Molecule &mol)
   {
      return tavrel_test::savedBy<MolfileSaver>(mol);
   }

   // The loader works out the format itself, so one helper serves SD records and Molfiles alike.
   void loadText(const std::string &text, Molecule &mol)
   {
      BufferScanner scanner(text.c_str());
      MoleculeAutoLoader loader(scanner);
      loader.loadMolecule(mol);
   }

   // The first n atoms reached breadth-first from atom 0, with their
   // coordinates, as a Molfile query.
   std::string pieceOf(const std::string &record, int n)
   {
      Molecule mol;
      loadText(record, mol);
      // aromatic bonds as such: a cut Kekule ring would ask for Kekule bonds
      mol.aromatize();
      // The vector is both the search queue and the result: i walks over the atoms already taken
      // while new neighbours are appended behind it.
      std::vector<int> order = {mol.vertexBegin()};
      // Sized by vertexEnd() and not by the atom count, because it is indexed by vertex number.
      std::vector<bool> seen(mol.vertexEnd(), false);
      seen[order[0]] = true;
      // The limit is tested here and again in the inner loop, so the piece stops at exactly n
      // atoms even in the middle of one atom's neighbours. If fewer than n atoms are connected to
      // the first one, the queue runs dry and the piece is smaller.
      for (size_t i = 0; i < order.size() && (int)order.size() < n; i++)
      {
         const Vertex &v = mol.getVertex(order[i]);
         for (int j = v.neiBegin(); j != v.neiEnd() && (int)order.size() < n; j = v.neiNext(j))
            if (!seen[v.neiVertex(j)])
            {
               seen[v.neiVertex(j)] = true;
               order.push_back(v.neiVertex(j));
            }
      }
      Array<int> atoms;
      for (int a : order)
         atoms.push(a);
      Molecule piece;
      piece.makeSubmolecule(mol, atoms, nullptr, 0);
      return molfileOf(piece);
   }

   // The counters belong to one profiling instance shared by the whole process and keep growing,
   // so a caller has to compare two readings instead of expecting an absolute number.
   long long callCount(const char *label)
   {
      return (long long)ProfilingSystem::getInstance().getLabelCallCount(label, true);
   }
} // namespace

TEST(NavloSubstructure, Options)
{
   ZeltoContext ctx(0);
   configure(ctx);
   struct Case
   {
      const char *text;
      bool accepted;
      bool geometry;
      bool resonance;
      // When this is set, parse() has to throw exactly this text and the other expectations of the
      // row are not looked at.
      const char *error;
   };
   const std::vector<Case> cases = {
       {nullptr, true, false, false, nullptr},
       {"", true, false, false, nullptr},
       {" \t\n ", true, false, false, nullptr},
       {"aff 0.5", true, true, false, nullptr},
       {"Conf 1.5", true, true, false, nullptr},
       {"res", true, false, true, nullptr},
       {"AFF 0.5 RES", true, true, true, nullptr},
       {"RES CONF 2", true, true, true, nullptr},
       // trailing blanks end the text like its end does
       {"RES ", true, false, true, nullptr},
       {"AFF 0.5 ", true, true, false, nullptr},
       // the first geometry word's settings stay after a refusal
       {"AFF 0.5 CONF 1", false, true, false, nullptr},
       {"AFF 1 AFF 2", false, true, false, nullptr},
       // the core offers these to the tautomer engine
       {"RES TAU", false, false, true, nullptr},
       {"TAU", false, false, false, nullptr},
       {"RESX", false, false, false, nullptr},
       {"AFF", false, false, false, "scanner: readFloat(): error parsing"},
       {"CONF RES", false, false, false, "scanner: readFloat(): error parsing"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.text == nullptr ? "(null)" : c.text);
      NavloSubstructure sub(ctx);
      // Raised beforehand so that the check after parse() shows the flag being cleared, for
      // refused options too.
      sub.keep_bond_orders = true;
      if (c.error != nullptr)
      {
         EXPECT_EQ(c.error, errorOf([&] { sub.parse(c.text); }));
         continue;
      }
      EXPECT_EQ(c.accepted, sub.parse(c.text));
      EXPECT_FALSE(sub.keep_bond_orders);
      EXPECT_EQ(c.geometry, sub.needCoords());

      // One query with coordinates serves every row, since a geometry option rejects a query
      // without them. It is loaded even after parse() returned false, which shows the settings
      // that a refused text left behind.
      sub.loadQuery(queryWithCoords().c_str());
      // the resonance screen leaves out the ordinary block
      EXPECT_EQ(c.resonance, ordinaryBlockEmpty(sub.getQueryFingerprint(), ctx.fingerprint_params));
   }
}

TEST(NavloSubstructure, ResonanceAndSmarts)
{
   ZeltoContext ctx(0);
   configure(ctx);
   struct Case
   {
      const char *query;
      bool smarts;
      const char *options;
      const char *target;
      bool expected;
   };
   // In the first two rows query and target share the C-C-O chain, but the charge sits on carbon
   // in one and on oxygen in the other, and the double bond is shifted. Only RES makes them equal.
   // In the SMARTS rows [#8+0] asks for an uncharged oxygen, so the charged one is refused with or
   // without RES.
   const std::vector<Case> cases = {
       {"[CH-]C=O", false, "", "CC=C[O-]", false},
       {"[CH-]C=O", false, "RES", "CC=C[O-]", true},
       {"[#6]~[#6]~[#8+0]", true, "", "CC=C[O-]", false},
       // a SMARTS query never uses the resonance matcher
       {"[#6]~[#6]~[#8+0]", true, "RES", "CC=C[O-]", false},
       {"[$(C=O)]N", true, "", "CC(=O)NC", true},
       {"[$(C=O)]N", true, "", "CC(O)NC", false},
       // SMARTS is not aromatized: a Kekule ring asks for Kekule bonds
       {"C1=CC=CC=C1", false, "", "Cc1ccccc1", true},
       {"C1=CC=CC=C1", true, "", "Cc1ccccc1", false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.query) + " / " + c.options + " / " + c.target);
      NavloSubstructure sub(ctx);
      ASSERT_TRUE(sub.parse(c.options));
      if (c.smarts)
         sub.loadSMARTS(c.query);
      else
         sub.loadQuery(c.query);
      EXPECT_EQ(c.expected, perRow(sub, c.target));
      // The ordinary block is filled for a SMARTS query or for empty options. A SMARTS query under
      // RES therefore still has its ordinary bits, which agrees with it not being matched by
      // resonance.
      EXPECT_EQ(c.smarts || c.options[0] == 0, !ordinaryBlockEmpty(sub.getQueryFingerprint(), ctx.fingerprint_params));

      std::vector<StoredRecord> stored = storeAll(ctx, {c.target});
      ASSERT_TRUE(stored[0].loaded);
      // Goes through the screen as well, so an expected hit also proves that the fingerprint does
      // not reject it.
      EXPECT_EQ(c.expected, indexRoad(sub, stored[0]));
   }
}

TEST(NavloSubstructure, HighlightAndBondOrders)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));
   sub.loadQuery("c1ccccc1");

   // without the flag nothing is saved
   EXPECT_TRUE(perRow(sub, "CC1=CC=CC=C1"));
   EXPECT_EQ(0, sub.getTargetBondOrders().size());
   EXPECT_EQ(6, sub.getTarget().countHighlightedAtoms());
   EXPECT_EQ(6, sub.getTarget().countHighlightedBonds());

   sub.keep_bond_orders = true;
   EXPECT_TRUE(perRow(sub, "CC1=CC=CC=C1"));
   Molecule &t = sub.getTarget();
   const Array<int> &orders = sub.getTargetBondOrders();
   // The saved orders are indexed by edge number, so the array has to reach up to edgeEnd().
   ASSERT_EQ(t.edgeEnd(), orders.size());
   int singles = 0, doubles = 0;
   for (int e = t.edgeBegin(); e != t.edgeEnd(); e = t.edgeNext(e))
   {
      // Toluene has seven bonds; skipping the one to the methyl group leaves the six of the ring.
      if (t.getEdgeTopology(e) != EDGE_TOPOLOGY_RING)
         continue;
      EXPECT_EQ(4, t.getBondOrder(e)); // aromatic
      // The target's own ring bonds are already aromatic, while the saved array still has the
      // alternating orders of the input text: three single and three double bonds.
      singles += orders[e] == 1;
      doubles += orders[e] == 2;
   }
   EXPECT_EQ(3, singles);
   EXPECT_EQ(3, doubles);

   // a new setup clears the flag
   ASSERT_TRUE(sub.parse("RES"));
   EXPECT_FALSE(sub.keep_bond_orders);
   sub.loadQuery("c1ccccc1");
   EXPECT_TRUE(perRow(sub, "CC1=CC=CC=C1"));
   // The previous match did save orders, so an empty array here also shows that the old ones were
   // dropped.
   EXPECT_EQ(0, sub.getTargetBondOrders().size());

   std::vector<StoredRecord> stored = storeAll(ctx, {"CC1=CC=CC=C1", "CC1CCCCC1"});
   EXPECT_TRUE(indexRoad(sub, stored[0]));
   EXPECT_EQ(6, sub.getTarget().countHighlightedAtoms());
   // Called without the screen, so that the matcher itself has to refuse the saturated ring. The
   // target before it had six highlighted atoms, and none of them may show on this one.
   EXPECT_FALSE(sub.matchBinary(stored[1].cmf));
   EXPECT_EQ(0, sub.getTarget().countHighlightedAtoms());
}

// The highlighting is put on when the target is asked for; a query whose
// search unfolds target hydrogens highlights as it matches, and the
// hydrogens are gone afterwards either way.
TEST(NavloSubstructure, HighlightIsTheMatchedAtomsWhenAskedFor)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));

   // The query matches nothing but a hydrogen. In methanol the hit is real, yet afterwards just
   // carbon and oxygen remain and the matched atom is gone, so there is nothing left to highlight.
   sub.loadSMARTS("[#1]");
   EXPECT_TRUE(perRow(sub, "CO"));
   EXPECT_EQ(2, sub.getTarget().vertexCount());
   EXPECT_EQ(0, sub.getTarget().countHighlightedAtoms());

   sub.loadSMARTS("[OX2H1]C");
   std::vector<StoredRecord> stored = storeAll(ctx, {"OCC", "CCC", "OC(C)C"});
   EXPECT_TRUE(indexRoad(sub, stored[0]));
   // A miss between two hits: the highlighting of the first hit must not be shown on this target,
   // nor spoil that of the next one.
   EXPECT_FALSE(sub.matchBinary(stored[1].cmf));
   EXPECT_EQ(0, sub.getTarget().countHighlightedAtoms());
   EXPECT_TRUE(sub.matchBinary(stored[2].cmf));
   Molecule &t = sub.getTarget();
   // The query names an oxygen and a carbon, so two atoms and the bond between them are marked in
   // the four-atom target.
   EXPECT_EQ(2, t.countHighlightedAtoms());
   EXPECT_EQ(1, t.countHighlightedBonds());
   for (int v = t.vertexBegin(); v != t.vertexEnd(); v = t.vertexNext(v))
   {
      if (t.getAtomNumber(v) == 8)
      {
         EXPECT_TRUE(t.isAtomHighlighted(v));
      }
   }
   Array<char> smiles;
   sub.getHighlightedTarget_Smiles(smiles);
   // Writing the highlighted SMILES must leave the highlighting on the target as it was.
   EXPECT_EQ(2, sub.getTarget().countHighlightedAtoms());
}

TEST(NavloSubstructure, StoredTargetsAreNotAromatized)
{
   ZeltoContext ctx(0);
   configure(ctx);
   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(nullptr));
   sub.loadQuery("C=C");

   Array<char> kekule;
   // The ring is stored with alternating single and double bonds, and matchBinary() takes the
   // bonds as stored. Whoever writes an index has to aromatize first, or the two roads give
   // different answers.
   storeAsIs(ctx, "C1=CC=CC=C1", kekule);
   EXPECT_TRUE(sub.matchBinary(kekule));
   // the same text as a row is aromatized first and has no double bond
   EXPECT_FALSE(perRow(sub, "C1=CC=CC=C1"));
}

TEST(NavloSubstructure, StereoOfStoredTargets)
{
   ZeltoContext ctx(0);
   configure(ctx);
   // Two mirror images followed by the trans and cis forms of one alkene. The hits of each case
   // below are listed in this order.
   std::vector<StoredRecord> stored =
       storeAll(ctx, {"N[C@@H](C)C(=O)O", "N[C@H](C)C(=O)O", "C/C=C/CC", "C/C=C\\CC"});
   for (const StoredRecord &r : stored)
      ASSERT_TRUE(r.loaded);

   struct Case
   {
      const char *query;
      std::vector<bool> hits;
      // the decoded stereo of one record: only what the query asks for
      int probe, stereocenters, cis_trans;
   };
   const std::vector<Case> cases = {
       {"N[C@@H](C)C(=O)O", {true, false, false, false}, 0, 1, 0},
       {"NC(C)C(=O)O", {true, true, false, false}, 0, 0, 0},
       {"C/C=C/C", {false, false, true, false}, 2, 0, 1},
       {"CC=CC", {false, false, true, true}, 2, 0, 0},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.query);
      NavloSubstructure sub(ctx);
      ASSERT_TRUE(sub.parse(""));
      sub.loadQuery(c.query);
      for (size_t i = 0; i < stored.size(); i++)
         EXPECT_EQ(c.hits[i], sub.matchBinary(stored[i].cmf)) << i;
      // The loop above ends on the last record, so the probed one is matched again to become the
      // engine's current target.
      sub.matchBinary(stored[c.probe].cmf);
      // Record 0 has a stereocentre in both of the first two cases, but it is decoded for the
      // query that specifies one and left out for the one that does not: 1 and 0. The alkene in
      // record 2 gives the same pair for cis_trans.
      EXPECT_EQ(c.stereocenters, sub.getTarget().stereocenters.size());
      EXPECT_EQ(c.cis_trans, sub.getTarget().cis_trans.count());
   }
}

TEST(NavloSubstructure, Geometry)
{
   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<std::string> records = sdRecords("bzr_3d.sdf");
   ASSERT_GT(records.size(), 100u);

   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse("AFF 0.5"));
   // Parsing the geometry option succeeds; the refusal comes when the query is loaded, because
   // only then is it known to lack coordinates. Both loaders have to make this check.
   EXPECT_EQ("substructure: cannot do 3D match without XYZ in the query", errorOf([&] { sub.loadQuery("c1ccccc1"); }));
   EXPECT_EQ("substructure: cannot do 3D match without XYZ in the query",
             errorOf([&] { sub.loadSMARTS("c1ccccc1"); }));

   // the record itself fits; with one atom moved 3 A only a loose limit
   // lets it through
   Molecule moved;
   loadText(records[0], moved);
   // A reference into the molecule, so the shift below changes the atom that is then saved.
   Vec3f &p = moved.getAtomXyz(moved.vertexBegin());
   p.x += 3;
   std::string moved_text = molfileOf(moved);
   struct Case
   {
      const char *options;
      bool itself, distorted;
   };
   // With no option the moved atom does not matter, as the bonds are the same. The same engine is
   // set up again for each row, so the limit of one row must not linger in the next.
   for (const Case &c : std::vector<Case>{{"AFF 0.05", true, false}, {"AFF 100", true, true}, {"", true, true}})
   {
      SCOPED_TRACE(c.options);
      ASSERT_TRUE(sub.parse(c.options));
      sub.loadQuery(records[0].c_str());
      EXPECT_EQ(c.options[0] != 0, sub.needCoords());
      EXPECT_EQ(c.itself, perRow(sub, records[0]));
      EXPECT_EQ(c.distorted, perRow(sub, moved_text));
   }

   // the coordinates of the last stored target come later on request
   NavloSubstructure fresh(ctx);
   BufferScanner none("");
   // With no target matched yet there is nothing to attach coordinates to, and the call has to
   // fail.
   EXPECT_EQ("obj: no object", errorOf([&] { fresh.loadBinaryTargetXyz(none); }));
   std::vector<StoredRecord> stored = storeAll(ctx, {records[0]});
   ASSERT_TRUE(stored[0].loaded);
   ASSERT_GT(stored[0].xyz.size(), 0);
   ASSERT_TRUE(fresh.parse(""));
   fresh.loadQuery("c1ccccc1");
   // No coordinates are passed to the match, so the target lacks them until the separate call
   // below fills them in. That call works on the target of the last match and has to follow it.
   EXPECT_TRUE(fresh.matchBinary(stored[0].cmf));
   EXPECT_FALSE(fresh.getTarget().have_xyz);
   BufferScanner xyz(stored[0].xyz);
   fresh.loadBinaryTargetXyz(xyz);
   EXPECT_TRUE(fresh.getTarget().have_xyz);
}

TEST(NavloSubstructure, GeometryAgreement)
{
   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<std::string> records = sdRecords("bzr_3d.sdf");
   std::vector<StoredRecord> stored = storeAll(ctx, records);
   int loaded = 0;
   for (const StoredRecord &r : stored)
      loaded += r.loaded;
   // The comparison below reads each stored record without checking its loaded flag, so all of
   // them are expected to have loaded.
   EXPECT_EQ(records.size(), loaded);

   for (int source : {0, 40})
   {
      std::string piece = pieceOf(records[source], 10);
      std::vector<int> hits;
      // Ordered from no limit to the tightest one, which is what the comparisons of hits[0] to
      // hits[3] rely on. Reordering the list breaks them.
      for (const char *options : {"", "CONF 0.1", "AFF 0.1", "AFF 0.02"})
      {
         SCOPED_TRACE(std::string(options) + " from record " + std::to_string(source));
         NavloSubstructure sub(ctx);
         ASSERT_TRUE(sub.parse(options));
         sub.loadQuery(piece.c_str());
         hits.push_back(0);
         for (size_t i = 0; i < records.size(); i++)
         {
            SCOPED_TRACE(i);
            bool row = perRow(sub, records[i]);
            // The row answer is taken first and both roads share one engine, so a target left over
            // from the text road must not influence the stored one.
            EXPECT_EQ(row, indexRoad(sub, stored[i]));
            hits.back() += row;
         }
      }
      // the piece fits its own record; the limits narrow the hits down
      EXPECT_GT(hits[3], 0);
      EXPECT_LE(hits[3], hits[2]);
      EXPECT_LE(hits[2], hits[1]);
      EXPECT_LE(hits[1], hits[0]);
      // A strict comparison: if the options were ignored, all four counts would be equal and the
      // checks above would still pass.
      EXPECT_LT(hits[3], hits[0]);
   }
}

// The core keeps the search kind of a failed setup: nothing of the query
// before may be handed out after it.
TEST(NavloSubstructure, FailedSetupLeavesNoQuery)
{
   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<StoredRecord> stored = storeAll(ctx, {"Cc1ccccc1"});

   struct Case
   {
      const char *name;
      // Each setup has to end in an exception; one that returns quietly fails the test.
      std::function<void(NavloSubstructure &)> setup;
   };
   const std::vector<Case> cases = {
       {"bad SMILES",
        [](NavloSubstructure &s) {
           s.parse("");
           s.loadQuery("C1CC((");
        }},
       {"bad SMARTS",
        [](NavloSubstructure &s) {
           s.parse("");
           s.loadSMARTS("[C;");
        }},
       {"3D option, no coordinates",
        [](NavloSubstructure &s) {
           s.parse("AFF 1");
           s.loadQuery("CC");
        }},
       {"unset loader option",
        [&](NavloSubstructure &s) {
           s.parse("");
           // Breaks the shared context and not just the engine, which is why the context is
           // configured again right after the setup and at the start of each case.
           ctx.ignore_closing_bond_direction_mismatch.reset();
           s.loadSMARTS("CC");
        }},
       {"options without a number", [](NavloSubstructure &s) { s.parse("AFF"); }},
       // refused here and then by the tautomer engine
       {"refused options", [](NavloSubstructure &s) {
           // A refusal is reported by the return value, so it is turned into an exception to fit
           // the common check.
           if (!s.parse("RES FOO"))
              throw NavloSubstructure::Error("refused");
        }},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      configure(ctx);
      NavloSubstructure sub(ctx);
      ASSERT_TRUE(sub.parse(""));
      sub.loadQuery("c1ccccc1");
      ASSERT_TRUE(sub.matchBinary(stored[0].cmf));
      // Asks for the fingerprint while the first query is good, so that one is really at hand
      // which could wrongly be returned after the failure.
      sub.getQueryFingerprint();

      // errorOf() gives this marker text when nothing was thrown.
      EXPECT_NE("<no exception>", errorOf([&] { c.setup(sub); }));
      configure(ctx);
      EXPECT_EQ("substructure: no query loaded", errorOf([&] { sub.getQueryFingerprint(); }));
      EXPECT_EQ("substructure: no query loaded", errorOf([&] { sub.matchBinary(stored[0].cmf); }));
      // A target can be loaded without a query; the refusal is due when it is matched.
      sub.loadTarget("Cc1ccccc1");
      EXPECT_EQ("substructure: no query loaded", errorOf([&] { sub.matchLoadedTarget(); }));

      // the next good setup is used again
      ASSERT_TRUE(sub.parse(""));
      // Toluene has no chain of four aliphatic carbons, so the answer is a miss where the first
      // query gave a hit. A leftover of that query would show here.
      sub.loadQuery("CCCC");
      EXPECT_FALSE(sub.matchBinary(stored[0].cmf));
   }
}

TEST(NavloSubstructure, QueryFingerprintKeptUntilNextLoad)
{
   ZeltoContext ctx(0);
   // The four sizes add up to 5 blocks of 8 bytes, and with the 3 extra bytes the fingerprint is
   // 43 bytes long.
   configure(ctx, {true, 2, 1, 1, 1});
   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));
   sub.loadQuery("c1ccccc1O");
   // Copied out, because the returned pointer refers to memory of the engine that the next query
   // may change.
   std::vector<unsigned char> first(sub.getQueryFingerprint(), sub.getQueryFingerprint() + 3 + 8 * 5);

   // a changed layout takes effect with the next query only
   configure(ctx, {false, 2, 1, 1, 1});
   // Still reads 43 bytes, although the new layout has only 40. This holds because the fingerprint
   // of the loaded query is kept as it was made.
   std::vector<unsigned char> again(sub.getQueryFingerprint(), sub.getQueryFingerprint() + 3 + 8 * 5);
   EXPECT_EQ(first, again);

   sub.loadQuery("c1ccccc1O");
   // The new load follows the new layout, so exactly 40 bytes may be read.
   std::vector<unsigned char> second(sub.getQueryFingerprint(), sub.getQueryFingerprint() + 8 * 5);
   // the same blocks without the extra bytes in front
   EXPECT_EQ(std::vector<unsigned char>(first.begin() + 3, first.end()), second);
}

TEST(NavloSubstructure, Timers)
{
   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<StoredRecord> stored = storeAll(ctx, {"Cc1ccccc1", "CCCC"});
   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));
   sub.loadQuery("c1ccccc1");

   const char *labels[] = {"match.cmf", "match.init_target", "match.embedding", "match.embedding_found",
                           "match.embedding_not_found"};
   std::vector<long long> before;
   // Earlier tests in the same process may have raised these counters, so their present values are
   // taken as the base.
   for (const char *l : labels)
      before.push_back(callCount(l));
   EXPECT_TRUE(sub.matchBinary(stored[0].cmf));
   EXPECT_FALSE(sub.matchBinary(stored[1].cmf));
   EXPECT_TRUE(perRow(sub, "c1ccccc1"));
   // In the order of the labels: two stored targets were decoded and prepared, and three searches
   // ran in all. Toluene and benzene were found and butane was not. The text target adds to the
   // search counters but not to the first two.
   std::vector<long long> expected = {2, 2, 3, 2, 1};
   for (size_t i = 0; i < expected.size(); i++)
      EXPECT_EQ(expected[i], callCount(labels[i]) - before[i]) << labels[i];
}

// Every road of the index gives the per-row answer, and the per-row answer
// is the oracle's where the oracle can express the query.
TEST(NavloSubstructure, CorpusAgreement)
{
   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<std::string> smiles = tavrel_test::corpusSmiles();
   // pi-systems that only the resonance matcher sees
   smiles.insert(smiles.end(), {"CC=C[O-]", "C[CH-]C=O", "C=C[CH+]C", "CC(=O)[O-].CC=C[O-]"});
   std::vector<StoredRecord> stored = storeAll(ctx, smiles);

   // the oracle's targets, in the same order
   std::vector<std::unique_ptr<Molecule>> oracle_targets(smiles.size());
   for (size_t i = 0; i < smiles.size(); i++)
   {
      // A record that did not load leaves a null pointer here. The matching loop below skips the
      // same indexes, so it is not dereferenced.
      if (!stored[i].loaded)
         continue;
      oracle_targets[i].reset(new Molecule());
      BufferScanner scanner(smiles[i].c_str());
      SmilesLoader loader(scanner);
      loader.loadMolecule(*oracle_targets[i]);
      // as the engine prepares its targets
      MoleculeDearomatizer::aromatizeByModel(*oracle_targets[i]);
   }

   struct Query
   {
      std::string text;
      bool smarts, oracle;
      const char *options;
      // Guards against agreement by accident: two roads that both found nothing at all would
      // otherwise pass.
      bool some_hits;
   };
   std::vector<Query> panel;
   for (const tavrel_test::PanelQuery &pq : tavrel_test::queryPanel())
      // SMARTS is not aromatized, so a Kekule SMARTS ring finds no
      // aromatic ring
      panel.push_back({pq.text, pq.smarts, pq.oracle, "", std::string(pq.name) != "Kekule ring, open atom"});
   // Resonance queries are added by hand. The oracle is consulted for the benzene ring alone, and
   // the others rest on the agreement of the two roads.
   panel.push_back({"[CH-]C=O", false, false, "RES", true});
   panel.push_back({"C=C[O-]", false, false, "RES", true});
   panel.push_back({"c1ccccc1", false, true, "RES", true});
   panel.push_back({"C(=O)N", false, false, "RES", true});

   int total = 0, screened_out = 0;
   for (const Query &q : panel)
   {
      SCOPED_TRACE(q.text + " " + q.options);
      NavloSubstructure sub(ctx);
      ASSERT_TRUE(sub.parse(q.options));
      if (q.smarts)
         sub.loadSMARTS(q.text.c_str());
      else
         sub.loadQuery(q.text.c_str());
      // Stays null for a query the oracle cannot express, and the comparison in the loop is then
      // left out.
      std::unique_ptr<tavrel_test::OracleQuery> oracle;
      if (q.oracle)
         oracle = tavrel_test::oracleQuery(q.text.c_str());

      int hits = 0;
      for (size_t i = 0; i < smiles.size(); i++)
      {
         if (!stored[i].loaded)
            continue;
         SCOPED_TRACE(smiles[i]);
         bool row = perRow(sub, smiles[i]);
         bool screened = screenPasses(sub.getQueryFingerprint(), stored[i].fingerprint);
         screened_out += !screened;
         // When the screen rejects a record the right side is false without any decoding, so a
         // screen that throws away a true hit fails here. When it passes, the matcher has to
         // repeat the row answer.
         EXPECT_EQ(row, screened && sub.matchBinary(stored[i].cmf));
         if (oracle)
         {
            EXPECT_EQ(tavrel_test::oracleHits(*oracle, *oracle_targets[i]), row);
         }
         hits += row;
      }
      // Compares whether there were hits, not how many, so the corpus can grow without changing
      // the panel. The count is printed on failure.
      EXPECT_EQ(q.some_hits, hits > 0) << hits;
      total += hits;
   }
   // the screen does work: most pairs never reach the matcher
   EXPECT_GT(screened_out, total);
}

// Damaged stored bytes and texts end in the system's errors.
TEST(NavloSubstructure, DamagedInput)
{
   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<std::string> smiles = tavrel_test::corpusSmiles();
   smiles.resize(40);
   std::vector<StoredRecord> stored = storeAll(ctx, smiles);

   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));
   sub.loadQuery("c1ccccc1");
   // A fixed seed makes the damage the same in each run, so a failure can be repeated.
   std::mt19937 rng(7);
   int failures = 0;
   for (int round = 0; round < 3000; round++)
   {
      // Forty records and three kinds of damage share no common factor, so each record meets each
      // kind once in 120 rounds, or 25 times in 3000.
      const StoredRecord &r = stored[round % stored.size()];
      if (!r.loaded)
         continue;
      Array<char> cmf;
      cmf.copy(r.cmf);
      int kind = round % 3;
      if (kind == 0 && cmf.size() > 0)
         cmf[(int)(rng() % cmf.size())] ^= (char)(1 + rng() % 255);
      else if (kind == 1)
         cmf.resize((int)(rng() % (cmf.size() + 1)));
      else
         for (int k = 0; k < 4; k++)
            cmf.push((char)rng());
      try
      {
         // The answer is ignored, since damaged bytes may still decode to some molecule. What
         // counts is that the call returns or throws the library's Exception; any other exception
         // type escapes the handler and fails the test.
         sub.matchBinary(cmf);
      }
      catch (const Exception &)
      {
         failures++;
      }
   }
   // Makes sure that the damage was noticed at least once and the loop did not just match good
   // records.
   EXPECT_GT(failures, 0);

   for (int round = 0; round < 600; round++)
   {
      std::string text = smiles[round % smiles.size()];
      // The number 29 is the length of the character list and has to change with it. Many of the
      // replacements open or close a bracket, a ring or a bond that the rest of the text does not
      // complete.
      text[rng() % text.size()] = "()[]=#@+-%0123456789cnoCNO/\\."[rng() % 29];
      try
      {
         // A new engine per round, so a failure cannot come from what an earlier text left behind.
         // The damaged text is used as the query and then as the target. As the list has 40 texts,
         // an even number, a given text goes to the same loader in each of its rounds.
         NavloSubstructure q(ctx);
         q.parse("");
         if (round % 2)
            q.loadSMARTS(text.c_str());
         else
            q.loadQuery(text.c_str());
         q.loadTarget(text.c_str());
         q.matchLoadedTarget();
      }
      catch (const Exception &)
      {
      }
   }
}

// One engine over two indexes, whose dictionaries the layer loads in turn
// into the same context: the entries the engine has expanded for one must
// never stand for the other's codes.
TEST(NavloSubstructure, StoredRecordsOfTwoDictionariesInTurn)
{
   ZeltoContext ctx(3);
   configure(ctx);
   std::vector<Entry> all = corpus();
   ASSERT_GT(all.size(), 400u);
   std::vector<std::string> texts[2];
   // The first 200 entries go to index 0 and the next 200 to index 1, hence the demand for more
   // than 400 above.
   for (size_t i = 0; i < 400; i++)
      texts[i / 200].push_back(all[i].smiles);

   std::vector<StoredRecord> stored[2];
   Array<char> image[2];
   for (int k = 0; k < 2; k++)
   {
      // Emptied before each half, so that the two dictionaries are built independently and the
      // same code can stand for different things in them.
      ctx.cmf_dict.reset();
      stored[k] = storeAll(ctx, texts[k]);
      ArrayOutput out(image[k]);
      // Saved after the records have been stored, because storing them is what fills the
      // dictionary.
      ctx.cmf_dict.saveFull(out);
   }

   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));
   sub.loadQuery("c1ccccc1N");
   // Returning to the first dictionary checks the change in both directions, including entries the
   // engine had already expanded in the first pass.
   for (int k : {0, 1, 0})
   {
      BufferScanner scanner(image[k]);
      ctx.cmf_dict.load(scanner);
      for (size_t i = 0; i < texts[k].size(); i++)
      {
         if (!stored[k][i].loaded)
            continue;
         sub.loadTarget(texts[k][i].c_str());
         bool expected = sub.matchLoadedTarget();
         // The highlighting is removed so that the comparison sees just the structure.
         sub.getTarget().unhighlightAll();
         // Has to be taken before the stored match, which replaces the engine's target.
         std::string from_text = canonical(sub.getTarget());
         ASSERT_EQ(expected, sub.matchBinary(stored[k][i].cmf)) << texts[k][i];
         sub.getTarget().unhighlightAll();
         // A hit or miss could agree by luck with wrongly decoded atoms, so the whole molecules
         // are compared too.
         ASSERT_EQ(from_text, canonical(sub.getTarget())) << texts[k][i];
      }
   }
}

// One engine matches target after target with the same loader, target
// molecule and matcher: whatever one target leaves behind (stereo marks,
// charges, isotopes, unfolded hydrogens, aromatic bonds, fragment results,
// highlighting, a larger size) must not change the answer for the next.
// Every target is matched after every other one, on both roads, and the
// answer and highlighting are compared with those of a fresh engine.
TEST(NavloSubstructure, ReusedTargetCarriesNothing)
{
   ZeltoContext ctx(0);
   configure(ctx);
   struct Target
   {
      const char *smiles;
      bool expected;
   };
   struct Case
   {
      const char *query;
      bool smarts;
      const char *options;
      std::vector<Target> targets;
   };
   // Much larger than the other targets, so a smaller one that follows it would reveal atoms or
   // results left over from its size.
   const char *big = "COc1cc(CN2CCC(Nc3nc4ccccc4s3)CC2)c(OC)c2ccccc12";
   const std::vector<Case> cases = {
       {"N[C@@H](C)C(=O)O", false, "",
        {{"N[C@@H](C)C(=O)O", true}, {"N[C@H](C)C(=O)O", false}, {"NC(C)C(=O)O", false}, {big, false}}},
       {"C/C=C/C", false, "", {{"C/C=C/C", true}, {"C/C=C\\C", false}, {"CC=CC", false}, {"C/C=C/CC", true}}},
       {"CC(=O)[O-]", false, "", {{"CC(=O)[O-]", true}, {"CC(=O)O", false}, {"[Na+].CC(=O)[O-]", true}, {big, false}}},
       {"[13CH3]O", false, "", {{"[13CH3]O", true}, {"CO", false}, {"[13CH3]CO", false}, {"O[13CH3]", true}}},
       {"[2H]C", false, "", {{"[2H]CO", true}, {"CO", false}, {"[2H]OC", false}, {big, false}}},
       // needs the target's hydrogens as atoms
       {"[#1,#6]C(=O)O", true, "", {{"OC=O", true}, {"CC(=O)O", true}, {"C=O", false}, {big, false}}},
       {"c1ccccc1", false, "",
        {{"c1ccccc1", true}, {"C1CCCCC1", false}, {"C1=CC=CC=C1", true}, {"c1ccncc1", false}, {big, true}}},
       {"C(=O)N", false, "RES", {{"CC(=O)N", true}, {"CC=O", false}, {big, false}, {"NC(=O)c1ccccc1", true}}},
       {"[C;$(C=O)]", true, "", {{"CC(C)=O", true}, {"CC", false}, {"OCC=O", true}, {big, false}}},
       {"[CX3](=O)[OX2H1]", true, "", {{"CC(=O)O", true}, {"CC(=O)OC", false}, {"CC(=O)[O-]", false}, {big, false}}},
       {"[NX3;H2,H1;!$(NC=O)]", true, "", {{"CCN", true}, {"CC(=O)N", false}, {"CN(C)C", false}, {big, true}}},
   };

   // A failed ASSERT leaves just this lambda and not the test, so the caller carries on with the
   // failure already recorded.
   auto load = [](NavloSubstructure &sub, const Case &c) {
      ASSERT_TRUE(sub.parse(c.options));
      if (c.smarts)
         sub.loadSMARTS(c.query);
      else
         sub.loadQuery(c.query);
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.query);
      std::vector<std::string> texts;
      for (const Target &t : c.targets)
         texts.push_back(t.smiles);
      std::vector<StoredRecord> stored = storeAll(ctx, texts);

      // the answer and highlighting of a fresh engine, per target and road
      std::vector<std::string> fresh_highlight[2];
      for (size_t j = 0; j < texts.size(); j++)
      {
         ASSERT_TRUE(stored[j].loaded) << texts[j];
         // Road 0 is the stored record and road 1 the text. The baseline is kept per road, so each
         // later answer is compared with one obtained the same way.
         for (int road = 0; road < 2; road++)
         {
            NavloSubstructure fresh(ctx);
            load(fresh, c);
            bool hit = road == 0 ? fresh.matchBinary(stored[j].cmf) : perRow(fresh, texts[j]);
            EXPECT_EQ(c.targets[j].expected, hit) << texts[j] << " road " << road;
            Array<char> out;
            // Asked for after misses as well, so the baseline also records what an unmatched
            // target looks like.
            fresh.getHighlightedTarget_Smiles(out);
            // Built from pointer and length, as the array is not relied on to end with a zero
            // byte.
            fresh_highlight[road].push_back(std::string(out.data(), out.size()));
         }
      }

      NavloSubstructure sub(ctx);
      load(sub, c);
      // All ordered pairs, including a target after itself: four targets on two roads give 32
      // combinations per query.
      for (size_t i = 0; i < texts.size(); i++)
         for (size_t j = 0; j < texts.size(); j++)
            for (int road = 0; road < 2; road++)
            {
               SCOPED_TRACE(texts[i] + " then " + texts[j] + (road == 0 ? ", stored" : ", text"));
               // the earlier target by the other road
               if (road == 0)
                  perRow(sub, texts[i]);
               else
                  sub.matchBinary(stored[i].cmf);
               // The screen is bypassed on the stored road, so every pair reaches the matcher and
               // no leftover can hide behind an early rejection.
               bool hit = road == 0 ? sub.matchBinary(stored[j].cmf) : perRow(sub, texts[j]);
               EXPECT_EQ(c.targets[j].expected, hit);
               Array<char> out;
               sub.getHighlightedTarget_Smiles(out);
               EXPECT_EQ(fresh_highlight[road][j], std::string(out.data(), out.size()));
            }
   }
}

// A stored target that fails to decode leaves the engine usable: the next
// one is answered as a fresh engine answers it.
TEST(NavloSubstructure, ReusedAfterDamagedTarget)
{
   ZeltoContext ctx(0);
   configure(ctx);
   std::vector<StoredRecord> stored = storeAll(ctx, {"c1ccccc1CC(=O)O", "CCCC", "Oc1ccccc1"});
   NavloSubstructure sub(ctx);
   ASSERT_TRUE(sub.parse(""));
   sub.loadQuery("c1ccccc1");
   // Repeated so that the damaged record also arrives after successful matches and not just at a
   // newly set up engine.
   for (int round = 0; round < 3; round++)
   {
      Array<char> cut;
      cut.copy(stored[0].cmf);
      // Half of the bytes are cut off, so decoding stops in the middle of a molecule with part of
      // it already read.
      cut.resize(cut.size() / 2);
      EXPECT_THROW(sub.matchBinary(cut), Exception);
      // A hit, a miss and a hit follow the failure, so an engine stuck on either answer is
      // noticed. The last one is the uncut form of the very record that failed.
      EXPECT_TRUE(sub.matchBinary(stored[2].cmf));
      EXPECT_FALSE(sub.matchBinary(stored[1].cmf));
      EXPECT_TRUE(sub.matchBinary(stored[0].cmf));
   }
}
