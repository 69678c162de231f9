/*
 * Checks exact reaction matching from three sides: the parsing of condition words, the reaction
 * hash, and the match itself. A match is asked for on two roads, per row by loading the target
 * text and through the index by reading a stored binary record, and both must agree. The tests set
 * the conditions first, then load the query, then offer targets, because a loaded query is
 * compared with many targets in turn. The last test measures both roads against an independent
 * model on randomly altered queries, with fixed seeds so that its draws repeat.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/nullable.h"
#include "reaction/crf_saver.h"
#include "reaction/reaction_auto_loader.h"
#include "search_core/tekro_exact.h"
#include "search_core/tekro_index.h"
#include "tekro_test_reactions.h"
#include "test_support.h"

using namespace tavrel;
using namespace tekro_test;
using tavrel_test::errorOf;

namespace
{
   int hashOf(const std::string &text)
   {
      Reaction rxn;
      readReaction(text, rxn);
      return TekroExact::calculateHash(rxn);
   }

   // Per role, the sorted canonical SMILES of its molecules (catalysts only
   // by number): what an exact match under "ALL -AAM -RCT" compares.
   // Independent of the matcher, sharing only the reader.
   std::vector<std::string> roleModel(const std::string &text)
   {
      // The result holds three strings: reactants, products and the catalyst count. Sorting makes
      // molecule order irrelevant while keeping repeats, so "CCO.CCO>>" gives two entries on the
      // reactant side and differs from "CCO>>".
      Reaction rxn;
      readReaction(text, rxn);
      std::vector<std::string> res;
      for (int role : {R, P})
      {
         std::vector<std::string> part;
         for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
         {
            Molecule &mol = rxn.getMolecule(i);
            // Without this, a Kekulé and an aromatic spelling of one ring would give different
            // strings. It changes only the local copy, so the matcher still gets the text as
            // written.
            mol.aromatize();
            // a ring's double bond configuration is not compared
            for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
               if (mol.getEdgeTopology(e) == EDGE_TOPOLOGY_RING)
                  mol.cis_trans.setParity(e, 0);
            part.push_back(canonical(mol));
         }
         std::sort(part.begin(), part.end());
         std::string joined;
         for (const std::string &s : part)
            joined += s + " ";
         res.push_back(joined);
      }
      res.push_back(std::to_string(rxn.catalystCount()));
      return res;
   }

   // Members are initialised in declaration order and exact is built from ctx, so ctx has to stay
   // first. The loader options are set in the constructor body, after both exist but before a test
   // can load a reaction, which fails while they are unset.
   struct Engine
   {
      ZeltoContext ctx{0};
      TekroExact exact{ctx};
      Engine()
      {
         configure(ctx, {true, 25, 0, 0, 8});
      }
   };
} // namespace

// The words are read left to right, and order matters: "ELE ALL" is accepted and ends as the full
// set, while "ALL ELE" is an error. A removal written before ALL is lost, so "-AAM ALL" still
// gives 783.
TEST(TekroExact, ConditionWords)
{
   struct Case
   {
      const char *text;
      int flags;         // when no error
      const char *error; // the text after the prefix, or null
   };
   // The numbers follow from the rows: ELE is 1, MAS 2, STE 4, AAM 256 and RCT 512. ALL is 783,
   // which is their sum 775 plus a bit of 8 that no word takes away; hence "ALL -AAM -RCT" is 783
   // - 256 - 512 = 15, and removing ELE, MAS and STE leaves 0x308.
   const Case cases[] = {
       {nullptr, 783, nullptr},
       {"", 783, nullptr},
       {"  \t ", 783, nullptr},
       {"ALL", 783, nullptr},
       {"all", 783, nullptr},
       {"NONE", 0, nullptr},
       {" none ", 0, nullptr},
       {"ALL -AAM", 527, nullptr},
       {"-AAM ALL", 783, nullptr},
       {"ALL -AAM -RCT", 15, nullptr},
       {"ALL -ELE -MAS -STE", 0x308, nullptr},
       {"ELE ALL", 783, nullptr},
       {"ELE STE", 5, nullptr},
       {"aam Rct", 0x300, nullptr},
       {"ELE -ELE MAS", 2, nullptr},
       {"-STE", 0, nullptr},
       {"ALL ELE", 0, "only negative flags are allowed together with ALL"},
       {"ALL -AAM RCT", 0, "only negative flags are allowed together with ALL"},
       {"NONE ELE", 0, "no flags are allowed together with NONE"},
       {"ELE NONE", 0, "no flags are allowed together with NONE"},
       {"NONE NONE", 0, "no flags are allowed together with NONE"},
       {"NONE -AAM", 0, "no flags are allowed together with NONE"},
       {"NONE ALL", 0, "ALL conflicts with NONE"},
       {"ALL NONE", 0, "NONE conflicts with ALL"},
       {"FRA", 0, "unknown reaction exact-search option 'FRA'; expected ALL, NONE, ELE, MAS, STE, AAM, RCT (each may be taken away with a leading '-')"},
       {"ALL -FRA", 0, "unknown reaction exact-search option '-FRA'; expected ALL, NONE, ELE, MAS, STE, AAM, RCT (each may be taken away with a leading '-')"},
       {"ELE 0.5", 0, "unknown reaction exact-search option '0.5'; expected ALL, NONE, ELE, MAS, STE, AAM, RCT (each may be taken away with a leading '-')"},
       {"TAU", 0, "unknown reaction exact-search option 'TAU'; expected ALL, NONE, ELE, MAS, STE, AAM, RCT (each may be taken away with a leading '-')"},
       {"-", 0, "unknown reaction exact-search option '-'; expected ALL, NONE, ELE, MAS, STE, AAM, RCT (each may be taken away with a leading '-')"},
   };
   Engine e;
   for (const Case &c : cases)
   {
      // One engine serves all the cases, so the state is reset each time. MAS STE gives 2 + 4 = 6,
      // a value no accepted row expects, so a call that silently did nothing would also be
      // noticed.
      SCOPED_TRACE(c.text ? c.text : "(null)");
      // a known state, which a failure must keep
      e.exact.setParameters("MAS STE");
      if (c.error == nullptr)
      {
         e.exact.setParameters(c.text);
         EXPECT_EQ(c.flags, e.exact.getFlags());
      }
      else
      {
         // A rejected text must leave the earlier flags whole, even when valid words came before
         // the bad one, as in "ELE 0.5".
         EXPECT_EQ(std::string("Tekro exact: ") + c.error, errorOf([&] { e.exact.setParameters(c.text); }));
         EXPECT_EQ(6, e.exact.getFlags());
      }
   }
}

// The hash is only a first sieve, so equal hashes do not mean equal reactions: CCO and CCC agree
// because elements are not looked at. Roles do not count either, so swapping sides or moving a
// molecule across keeps the value. Catalysts do enter it, which is why adding one changes the hash
// while exchanging Pd for Pt does not.
TEST(TekroExact, HashSeesTheHydrogenFreeSkeletonOnly)
{
   struct Case
   {
      const char *a, *b;
      bool same;
      const char *what;
   };
   const Case cases[] = {
       {"CCO>>CC=O", "CCN>>CC=S", true, "elements"},
       {"CCO>>CC=O", "C=CO>>CCO", true, "bond orders"},
       {"c1ccccc1>>C1CCCCC1", "C1=CC=CC=C1>>C1CCCCC1", true, "aromatic and Kekule"},
       {"[CH3:1][OH:2]>>[CH2:1]=[O:2]", "CO>>C=O", true, "maps"},
       {"CC(=O)O.OCC>>CC(=O)OCC.O", "OCC.CC(=O)O>>O.CC(=O)OCC", true, "molecule order"},
       {"CC(=O)O.OCC>>CC(=O)OCC.O", "CC(=O)OCC.O>>CC(=O)O.OCC", true, "roles swapped"},
       {"CC(=O)O.OCC>>CC(=O)OCC.O", "CC(=O)O>>OCC.CC(=O)OCC.O", true, "a molecule moved to the other side"},
       {"CCO>>CC=O", "[H]OC([H])([H])C>>CC=O", true, "explicit hydrogens"},
       {"N[C@@H](C)C(=O)O>>C", "NC(C)C(=O)O>>C", true, "stereo"},
       {"[NH3+]CC([O-])=O>>C", "NCC(O)=O>>C", true, "charges"},
       {"CCO>>CC=O", "CCO>[Pt]>CC=O", false, "a catalyst"},
       {"CCO>[Pd]>CC=O", "CCO>[Pt]>CC=O", true, "the catalyst's element"},
       {"CCO>>CC=O", "CCC>>CC=O", true, "a carbon for the oxygen"},
       {"CCO>>CC=O", "CC(C)O>>CC=O", false, "a branch"},
       {"C1CCCCC1>>C", "CCCCCC>>C", false, "a ring closure"},
       {"CCO>>CC=O", "CCO>>CC=O.O", false, "another product"},
       {"CCO>>CC=O", "CCO.CCO>>CC=O", false, "a repeated reactant"},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.same, hashOf(c.a) == hashOf(c.b)) << c.what << ": " << c.a << " / " << c.b;
}

TEST(TekroExact, HashIsTheWrappingSumOverMolecules)
{
   // many large molecules push the 32-bit sum past its range; the sum of
   // the molecule hashes modulo 2^32 is the reaction's
   std::vector<std::string> mols = drugLike();
   ASSERT_GT(mols.size(), 1000u);
   std::mt19937 rng(41);
   int wrapped = 0;
   for (int trial = 0; trial < 60; trial++)
   {
      // Each trial joins 2 to 13 corpus molecules as reactants and adds up their separate hashes
      // in 64 bits, where so few 32-bit values cannot overflow.
      std::string text;
      int64_t wide = 0;
      int n = 2 + rng() % 12;
      for (int k = 0; k < n; k++)
      {
         const std::string &m = mols[rng() % mols.size()];
         text += (k ? "." : "") + m;
         wide += hashOf(m + ">>");
      }
      text += ">>";
      // Counts the trials whose true sum leaves the 32-bit range. The check after the loop needs
      // more than five, otherwise the wrapping would hardly have been exercised.
      if (wide > INT32_MAX || wide < INT32_MIN)
         wrapped++;
      // Going through unsigned types keeps the low 32 bits. Two hashes of 2000000000 add up to
      // 4000000000, which is expected to come back as 4000000000 - 4294967296 = -294967296.
      EXPECT_EQ((int32_t)(uint32_t)(uint64_t)wide, hashOf(text)) << text;
   }
   EXPECT_GT(wrapped, 5);
}

TEST(TekroExact, PinnedHashes)
{
   // the shadow tables of existing indexes hold these values
   struct Case
   {
      const char *text;
      int hash;
   };
   // An index scan selects rows by these values, so a changed hash would make existing indexes
   // miss their rows until rebuilt. The empty reaction is the empty sum 0, and "C>>C" counts the
   // same one-atom molecule twice.
   const Case cases[] = {
       {">>", 0},
       {"C>>C", 58},
       {"CCO>>CC=O", -666333606},
       {"c1ccccc1.CC(=O)Cl>>CC(=O)c1ccccc1", 1846547267},
   };
   for (const Case &c : cases)
      EXPECT_EQ(c.hash, hashOf(c.text)) << c.text;
}

namespace
{
   // Reaction texts a test feeds both roads with: the hand-written mapped
   // reactions as SMILES and as Rxnfiles, and corpus reactions mapped by the
   // automapper.
   std::vector<std::string> mappedTexts(int corpus_count)
   {
      std::vector<std::string> res;
      for (const std::string &t : mappedReactions())
      {
         res.push_back(t);
         Reaction rxn;
         readReaction(t, rxn);
         res.push_back(rxnfileOf(rxn));
      }
      // The hand-written reactions give two texts each, so the loop runs until corpus_count more
      // have been added. Assemblies for which the automapper yields nothing, or a text without a
      // map number, are skipped and replaced by another draw; the number of attempts is therefore
      // not bounded.
      std::vector<std::string> small = drugLike(18);
      std::mt19937 rng(4141);
      while ((int)res.size() < 2 * (int)mappedReactions().size() + corpus_count)
      {
         std::string mapped = automapped(assemble(small, rng).text);
         if (!mapped.empty() && mapped.find(':') != std::string::npos)
            res.push_back(mapped);
      }
      return res;
   }

   // Marks that disagree with the map: the made ester bond said to be
   // unchanged, an unchanged bond said to be made, a bond called "not a
   // centre" and one called "a centre".
   std::string contradictingRxnfile()
   {
      Reaction rxn;
      readReaction(mappedReactions()[0], rxn);
      for (int i = rxn._nextElement(P, -1); i != rxn.end(); i = rxn._nextElement(P, i))
      {
         // The array is taken by reference, so the loop overwrites the marks inside rxn before it
         // is written out. The four values repeat by bond index, so a product needs at least four
         // marks for all of them to occur; the test that uses this text asserts that the last two
         // kinds survive reading.
         Array<int> &marks = rxn.getReactingCenterArray(i);
         const int values[] = {BaseReaction::RC_MADE_OR_BROKEN, BaseReaction::RC_UNCHANGED,
                               BaseReaction::RC_NOT_CENTER, BaseReaction::RC_CENTER};
         for (int b = 0; b < marks.size(); b++)
            marks[b] = values[b % 4];
      }
      return rxnfileOf(rxn);
   }

   // The per-row road. The query and conditions must already be set on exact; loading a target
   // leaves them in place, so one query can be tried on many rows.
   bool matchRow(TekroExact &exact, const std::string &target)
   {
      exact.loadTarget(target.c_str());
      return exact.matchLoadedTarget();
   }

   // The index road without its hash selection: it compares the stored record alone. Callers that
   // want what a scan would return must compare the hashes as well.
   bool matchStored(TekroExact &exact, const StoredReaction &stored)
   {
      BufferScanner scanner(stored.crf.data(), (int)stored.crf.size());
      return exact.matchBinary(scanner);
   }

   int marksOf(const std::string &text, int mark)
   {
      Reaction rxn;
      readReaction(text, rxn);
      int n = 0;
      for (int i = rxn.begin(); i != rxn.end(); i = rxn.next(i))
         for (int b = 0; b < rxn.getReactingCenterArray(i).size(); b++)
            n += rxn.getReactingCenter(i, b) == mark;
      return n;
   }
} // namespace

TEST(TekroExact, MappedReactionsFindThemselvesOnBothRoads)
{
   std::vector<std::string> texts = mappedTexts(25);
   // Added last so that texts.back() below is this fixture. Its marks contradict its map, yet the
   // query and the stored record must still come to the same reaction.
   texts.push_back(contradictingRxnfile());
   // the fixture does say "a centre" and "not a centre", which no record keeps
   ASSERT_GT(marksOf(texts.back(), BaseReaction::RC_CENTER), 0);
   ASSERT_GT(marksOf(texts.back(), BaseReaction::RC_NOT_CENTER), 0);

   for (const char *conditions : {"ALL", "ALL -AAM", "ALL -RCT", "NONE", "STE AAM RCT"})
   {
      Engine e;
      std::vector<StoredReaction> stored = storeAll(e.ctx, texts);
      e.exact.setParameters(conditions);
      for (size_t i = 0; i < texts.size(); i++)
      {
         SCOPED_TRACE(std::string(conditions) + ": " + texts[i]);
         ASSERT_TRUE(stored[i].loaded);
         e.exact.loadQuery(texts[i].c_str());
         EXPECT_EQ(stored[i].hash, e.exact.getQueryHash());
         EXPECT_TRUE(matchStored(e.exact, stored[i]));
         EXPECT_TRUE(matchRow(e.exact, texts[i]));
      }
   }
}

TEST(TekroExact, MapsAndMarksTellReactionsApartUnderAll)
{
   const std::string ester = mappedReactions()[0];
   struct Case
   {
      std::string target;
      const char *conditions;
      bool match;
   };
   // the same molecules with no map, with a different map, and with the
   // map of a different reaction
   const std::string unmapped = "CC(=O)O.CCO>>CC(=O)OCC.O";
   const std::string remapped = "[CH3:1][C:2](=[O:3])[OH:4].[CH3:5][CH2:6][OH:7]>>"
                                "[CH3:1][C:2](=[O:3])[O:4][CH2:6][CH3:5].[OH2:7]";
   // The unmapped target passes only once both AAM and RCT are taken away; with -AAM alone the
   // reacting centres still tell it apart. In the remapped target the acid's oxygen 4 stays in the
   // ester and the alcohol's oxygen 7 leaves as water, and this is refused even under NONE. The
   // ester against itself shows that the refusals are not general.
   const Case cases[] = {
       {unmapped, "ALL", false},       {unmapped, "ALL -AAM", false}, {unmapped, "ALL -AAM -RCT", true},
       // the maps disagree with each other whatever the conditions
       {remapped, "ALL", false},       {remapped, "ALL -RCT", false}, {remapped, "NONE", false},
       {ester, "ALL", true},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.target + " " + c.conditions);
      Engine e;
      std::vector<StoredReaction> stored = storeAll(e.ctx, {c.target});
      e.exact.setParameters(c.conditions);
      e.exact.loadQuery(ester.c_str());
      EXPECT_EQ(c.match, matchRow(e.exact, c.target));
      EXPECT_EQ(c.match, matchStored(e.exact, stored[0]));
   }
}

TEST(TekroExact, StereoConditionIgnoresRingCisTrans)
{
   // an eight-membered ring's double bond has a cis/trans mark, which the
   // query drops under STE
   struct Case
   {
      const char *query, *target, *conditions;
      bool match;
   };
   const Case cases[] = {
       {"C1CCC/C=C/CCC1>>C", "C1CCC/C=C\\CCC1>>C", "ALL", true},
       {"C/C=C/C>>C", "C/C=C\\C>>C", "ALL", false},
       {"C/C=C/C>>C", "C/C=C\\C>>C", "ALL -STE", true},
       {"N[C@@H](C)C(=O)O>>C", "N[C@H](C)C(=O)O>>C", "ALL", false},
       {"N[C@@H](C)C(=O)O>>C", "N[C@H](C)C(=O)O>>C", "NONE", true},
   };
   Reaction ring;
   readReaction(cases[0].target, ring);
   // Makes sure the reader really records a configuration on the ring bond. Without one, the first
   // case would match trivially and prove nothing about ring marks being ignored.
   ASSERT_GT(ring.getMolecule(ring.begin()).cis_trans.count(), 0);
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.query) + " / " + c.target + " " + c.conditions);
      Engine e;
      std::vector<StoredReaction> stored = storeAll(e.ctx, {c.target});
      e.exact.setParameters(c.conditions);
      e.exact.loadQuery(c.query);
      EXPECT_EQ(c.match, matchRow(e.exact, c.target));
      EXPECT_EQ(c.match, matchStored(e.exact, stored[0]));
   }
}

TEST(TekroExact, CatalystsAreComparedAsTheHashSeesThem)
{
   // whatever the per-row match accepts must have the query's hash, or an
   // index scan (which selects by hash) would miss it
   struct Case
   {
      const char *conditions, *query, *target;
      bool match;
   };
   // Under NONE the larger amine is still refused, since its skeleton changes the hash. The
   // reverse does not hold: Pd and Pt share a hash but do not match. The charge on the amine
   // counts under ELE, so it is overlooked only with -ELE.
   const Case cases[] = {
       {"ALL -AAM -RCT", "CCO>CCN>CC=O", "CCO>CC(C)(C)N>CC=O", false},
       {"NONE", "CCO>CCN>CC=O", "CCO>CC(C)(C)N>CC=O", false},
       {"ALL", "CCO>CCN>CC=O", "CCO>CCN>CC=O", true},
       {"ALL", "CCO>CCN.[Pd]>CC=O", "CCO>[Pd].CCN>CC=O", true},
       {"ALL", "CCO>CCN>CC=O", "CCO>>CC=O", false},
       {"NONE", "CCO>[Pd]>CC=O", "CCO>[Pt]>CC=O", false},
       {"ALL -ELE", "CCO>CC[NH3+]>CC=O", "CCO>CCN>CC=O", true},
       {"ALL", "CCO>CC[NH3+]>CC=O", "CCO>CCN>CC=O", false},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.conditions) + ": " + c.query + " / " + c.target);
      Engine e;
      std::vector<StoredReaction> stored = storeAll(e.ctx, {c.target});
      ASSERT_TRUE(stored[0].loaded);
      e.exact.setParameters(c.conditions);
      e.exact.loadQuery(c.query);
      bool by_row = matchRow(e.exact, c.target);
      EXPECT_EQ(c.match, by_row);
      EXPECT_EQ(c.match, matchStored(e.exact, stored[0]));
      // Checked in one direction only, since a match must imply equal hashes but equal hashes need
      // not imply a match.
      if (by_row)
      {
         EXPECT_EQ(stored[0].hash, e.exact.getQueryHash());
      }
   }
}

TEST(TekroExact, UnsetLoaderOptionFails)
{
   // Each pass sets one option to false and leaves the other unset, and the error must name the
   // unset one. An unset option is thus not the same as false. Building the matcher succeeds
   // either way; it is the loads of query and target that need both.
   for (int unset = 0; unset < 2; unset++)
   {
      ZeltoContext ctx(0);
      (unset == 0 ? ctx.ignore_closing_bond_direction_mismatch : ctx.treat_x_as_pseudoatom).set(false);
      TekroExact exact(ctx);
      const char *name = unset == 0 ? "treat_x_as_pseudoatom" : "ignore_closing_bond_direction_mismatch";
      std::string expected = std::string("Nullable: ") + name + " variable was not set";
      EXPECT_EQ(expected, errorOf([&] { exact.loadQuery("CCO>>CC=O"); }));
      EXPECT_EQ(expected, errorOf([&] { exact.loadTarget("CCO>>CC=O"); }));
   }
}

namespace
{
   void copyMolecule(Reaction &dst, Reaction &src, int slot, int role)
   {
      // Map numbers belong to the reaction, not the molecule, so they are carried over by hand.
      // mapping[i] is the source atom behind new atom i, which keeps the numbers right even if the
      // copy orders its atoms differently.
      Array<int> mapping;
      Molecule &mol = src.getMolecule(slot);
      int s = role == R   ? dst.addReactantCopy(mol, &mapping, nullptr)
              : role == P ? dst.addProductCopy(mol, &mapping, nullptr)
                          : dst.addCatalystCopy(mol, &mapping, nullptr);
      for (int i = 0; i < mapping.size(); i++)
         dst.getAAMArray(s)[i] = src.getAAM(slot, mapping[i]);
   }

   std::vector<int> slotsOf(Reaction &rxn, int role)
   {
      std::vector<int> res;
      for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
         res.push_back(i);
      return res;
   }

   // A query made from a target: its molecules shuffled, and by kind one
   // molecule moved to the other side, replaced by another corpus
   // molecule, stripped of its stereo, repeated or dropped.
   std::string variant(const std::string &target, int kind, const std::vector<std::string> &mols, std::mt19937 &rng)
   {
      Reaction src, dst;
      readReaction(target, src);
      std::vector<int> roles[3] = {slotsOf(src, R), slotsOf(src, P), slotsOf(src, C)};
      for (auto &r : roles)
         std::shuffle(r.begin(), r.end(), rng);
      const int role_of[3] = {R, P, C};
      // Only reactants (0) or products (1) are altered; catalysts are just shuffled. Kind 0
      // changes nothing but the order, and so does any kind when the chosen side is empty.
      int side = rng() % 2;
      for (int r = 0; r < 3; r++)
         for (size_t k = 0; k < roles[r].size(); k++)
         {
            int slot = roles[r][k];
            bool first = r == side && k == 0;
            // 1 - r turns reactants into products and back. The hash stays the same while the
            // roles differ, which supplies the cases that only the full match can refuse.
            if (first && kind == 1)
               copyMolecule(dst, src, slot, role_of[1 - r]);
            else if (first && kind == 2)
            {
               Reaction other;
               readReaction(mols[rng() % mols.size()] + ">>", other);
               copyMolecule(dst, other, other.begin(), role_of[r]);
            }
            else if (first && kind == 3)
            {
               copyMolecule(dst, src, slot, role_of[r]);
               // The altered molecule is the first one copied to its side, so the last slot of
               // that role is the copy just made.
               int last = slotsOf(dst, role_of[r]).back();
               dst.getMolecule(last).stereocenters.clear();
               dst.getMolecule(last).cis_trans.clear();
            }
            else if (first && kind == 4)
            {
               copyMolecule(dst, src, slot, role_of[r]);
               copyMolecule(dst, src, slot, role_of[r]);
            }
            else if (!(first && kind == 5 && roles[r].size() > 1))
               copyMolecule(dst, src, slot, role_of[r]);
         }
      bool as_file = rng() % 3 == 0;
      std::string smiles = rsmilesOf(dst);
      if (!as_file)
         return smiles;
      // The engine aromatizes a reaction as it is given, not in our model:
      // a ring that another toolkit wrote aromatic and ours does not make
      // aromatic from a Kekulé form (a pyrimidinone) is another reaction to
      // it when it comes as the file's Kekulé form. Such a variant stays a
      // SMILES.
      std::string file = rxnfileOf(dst);
      // Both forms are read back and aromatized, then compared bond by bond in step. The first
      // differing bond order settles for the SMILES, so the file is returned only when the engine
      // would see the same bonds in both.
      Reaction from_smiles, from_file;
      readReaction(smiles, from_smiles);
      readReaction(file, from_file);
      from_smiles.aromatize();
      from_file.aromatize();
      for (int i = from_smiles.begin(), j = from_file.begin(); i != from_smiles.end();
           i = from_smiles.next(i), j = from_file.next(j))
      {
         Molecule &a = from_smiles.getMolecule(i), &b = from_file.getMolecule(j);
         for (int e = a.edgeBegin(); e != a.edgeEnd(); e = a.edgeNext(e))
            if (a.getBondOrder(e) != b.getBondOrder(e))
               return smiles;
      }
      return file;
   }
} // namespace

TEST(TekroExact, IndexAndRowRoadsAgreeWithEqualMoleculesPerRole)
{
   std::vector<std::string> mols = drugLike();
   std::mt19937 rng(20261226);
   std::vector<std::string> targets;
   for (int i = 0; i < 90; i++)
   {
      Assembled a = assemble(mols, rng);
      targets.push_back(a.text);
   }
   for (const std::string &t : mappedTexts(20))
      targets.push_back(t);

   Engine e;
   std::vector<StoredReaction> stored = storeAll(e.ctx, targets);
   std::vector<std::vector<std::string>> models;
   for (size_t i = 0; i < targets.size(); i++)
   {
      ASSERT_TRUE(stored[i].loaded) << targets[i];
      models.push_back(roleModel(targets[i]));
   }

   // The model knows neither maps nor reacting centres, so these two conditions are taken away to
   // make its answer comparable with the matcher's.
   e.exact.setParameters("ALL -AAM -RCT");
   int hits = 0, misses = 0, same_hash_misses = 0;
   for (int q = 0; q < 120; q++)
   {
      const std::string &from = targets[rng() % targets.size()];
      // q % 6 runs through the kinds evenly, 20 queries for each of the six.
      std::string query = variant(from, q % 6, mols, rng);
      SCOPED_TRACE(query);
      e.exact.loadQuery(query.c_str());
      std::vector<std::string> model = roleModel(query);
      for (size_t t = 0; t < targets.size(); t++)
      {
         bool expected = model == models[t];
         // The hash comparison comes first, as in an index scan, and the stored record is read
         // only when it succeeds. A wrong hash would therefore show up here as a missed hit.
         bool index = stored[t].hash == e.exact.getQueryHash() && matchStored(e.exact, stored[t]);
         ASSERT_EQ(expected, index) << "index road, target " << targets[t];
         // The slower text road is asked only where a match is expected or the hash agrees; the
         // remaining pairs are sampled after this loop.
         if (expected || stored[t].hash == e.exact.getQueryHash())
         {
            ASSERT_EQ(expected, matchRow(e.exact, targets[t])) << "per-row road, target " << targets[t];
         }
         if (expected)
            hits++;
         else if (stored[t].hash == e.exact.getQueryHash())
            same_hash_misses++;
         else
            misses++;
      }
   }
   // the per-row road is also asked where the hash already differs
   for (int k = 0; k < 300; k++)
   {
      size_t q = rng() % targets.size(), t = rng() % targets.size();
      e.exact.loadQuery(targets[q].c_str());
      EXPECT_EQ(models[q] == models[t], matchRow(e.exact, targets[t])) << targets[q] << " / " << targets[t];
   }
   // The lower bounds keep the comparison from passing on one-sided data: there must be real
   // matches, pairs that only the full match tells apart, and plenty that the hash already
   // separates.
   EXPECT_GT(hits, 40);
   EXPECT_GT(same_hash_misses, 20);
   EXPECT_GT(misses, 1000);
}
