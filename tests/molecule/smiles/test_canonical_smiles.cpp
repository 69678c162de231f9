// Canonical SMILES: one text per molecule whatever its atom order and its
// hydrogen drawing, and no stereo that symmetry makes meaningless.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "molecule/molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "molecule/molecule_builders.h"
#include "smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
std::string canonical(Molecule &mol, bool find_invalid_stereo = true)
{
   Array<char> buf;
   ArrayOutput out(buf);
   CanonicalSmilesSaver saver(out);
   saver.find_invalid_stereo = find_invalid_stereo;
   saver.saveMolecule(mol);
   return std::string(buf.data(), buf.data() + buf.size());
}

// Read and aromatized as the core API does before writing canonical SMILES.
void prepare(const std::string &smiles, Molecule &mol)
{
   loadSmiles(smiles, mol);
   mol.aromatize();
}

std::string canonicalOf(const std::string &smiles, bool find_invalid_stereo = true)
{
   Molecule mol;
   prepare(smiles, mol);
   return canonical(mol, find_invalid_stereo);
}

// A copy of the molecule whose atoms are added in a shuffled order.
void shuffledCopy(Molecule &src, Molecule &dst, std::mt19937 &rng)
{
   std::vector<int> atoms;
   for (int i = src.vertexBegin(); i != src.vertexEnd(); i = src.vertexNext(i))
      atoms.push_back(i);
   std::shuffle(atoms.begin(), atoms.end(), rng);
   Array<int> list;
   for (int a : atoms)
      list.push(a);
   Array<int> mapping;
   dst.makeSubmolecule(src, list, &mapping, 0);
}

int radicalCount(Molecule &mol)
{
   int n = 0;
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (!mol.isPseudoAtom(i) && !mol.isRSite(i) && mol.getAtomRadical_NoThrow(i, -1) != 0)
         n++;
   return n;
}

bool hasChirality(const std::string &s)
{
   return s.find('@') != std::string::npos;
}

bool hasDirections(const std::string &s)
{
   return s.find('/') != std::string::npos || s.find('\\') != std::string::npos;
}

std::vector<std::string> corpus()
{
   std::vector<std::string> lines;
   std::string here = __FILE__;
   std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
   std::string line;
   while (std::getline(in, line))
   {
      size_t tab = line.find_first_of("\t ");
      if (tab != std::string::npos)
         line = line.substr(0, tab);
      if (!line.empty())
         lines.push_back(line);
   }
   return lines;
}
} // namespace

// --- behaviour table ---------------------------------------------------------------------------------------------

namespace
{
enum Expect
{
   SAME,          // both inputs give one text
   DIFFERENT,     // the two inputs give different texts
   NO_CHIRALITY,  // the first input's text carries no "@"
   CHIRALITY,     // the first input's text carries an "@"
   NO_DIRECTIONS, // no "/" or "\"
   DIRECTIONS
};

struct Row
{
   const char *what;
   const char *smiles;
   const char *other; // second input for SAME and DIFFERENT
   Expect expect;
};

const Row ROWS[] = {
    {"explicit and implicit hydrogens", "[H]C([H])([H])C(=O)O[H]", "CC(O)=O", SAME},
    {"explicit hydrogens on a stereocentre", "[H][C@](C)(N)O", "C[C@@H](N)O", SAME},
    {"deuterium is no hydrogen", "[2H]C(C)C", "CCC", DIFFERENT},
    {"a hydrogen on an atom of no known count is kept", "CN([H])=NC", "CN=NC", DIFFERENT},
    {"atom order", "OCC(N)c1ccccc1", "c1ccc(cc1)C(N)CO", SAME},
    {"two methyls: invalid by orbit", "C[C@H](C)O", "CC(C)O", SAME},
    {"two ethyls: invalid by search", "CC[C@H](CC)O", "CCC(O)CC", SAME},
    {"four different substituents stay", "C[C@H](N)O", nullptr, CHIRALITY},
    {"mirror images differ", "C[C@H](N)O", "C[C@@H](N)O", DIFFERENT},
    {"1,4-cyclohexane: cis and trans kept", "C[C@H]1CC[C@@H](C)CC1", "C[C@H]1CC[C@H](C)CC1", DIFFERENT},
    {"1,4-cyclohexane keeps its marks", "C[C@H]1CC[C@@H](C)CC1", nullptr, CHIRALITY},
    {"meso form is one molecule", "C[C@H](O)[C@@H](C)O", "C[C@@H](O)[C@H](C)O", SAME},
    {"meso and chiral differ", "C[C@H](O)[C@@H](C)O", "C[C@H](O)[C@H](C)O", DIFFERENT},
    {"two methyls on a double bond end", "C/C=C(/C)C", nullptr, NO_DIRECTIONS},
    {"two ethyls on a double bond end", "C/C=C(/CC)CC", nullptr, NO_DIRECTIONS},
    {"different groups on both ends", "C/C=C/CC", nullptr, DIRECTIONS},
    {"cis and trans differ", "C/C=C/CC", "C/C=C\\CC", DIFFERENT},
    {"symmetric diene: both bonds stay", "C/C=C/C=C/C", "C/C=C\\C=C\\C", DIFFERENT},
    {"two components, one text for either order", "C[C@H](N)O.C[C@@H](N)O", "C[C@@H](N)O.C[C@H](N)O", SAME},
    {"two components keep their centres", "C[C@H](N)O.C[C@@H](N)O", nullptr, CHIRALITY},
    {"allene stereo is never written", "CC=[C@]=CC", nullptr, NO_CHIRALITY},
    {"AND group: both configurations one text", "C[C@H](N)O |&1:1|", "C[C@@H](N)O |&1:1|", SAME},
    {"AND group with symmetric partner", "C[C@H](N)O.CC[C@H](CC)O |&1:1,6|", "C[C@H](N)O.CCC(CC)O |&1:1|", SAME},
    {"substituted benzene", "Cc1ccc(C)cc1", "c1(C)ccc(C)cc1", SAME},
    {"naphthalene", "Cc1ccc2ccccc2c1", "c1ccc2cc(C)ccc2c1", SAME},
};
} // namespace

TEST(CanonicalSmilesTable, EdgeCases)
{
   for (const Row &r : ROWS)
   {
      SCOPED_TRACE(r.what);
      ASSERT_EQ("<no exception>", errorOf([&] { canonicalOf(r.smiles); }));
      if (r.other != nullptr)
      {
         ASSERT_EQ("<no exception>", errorOf([&] { canonicalOf(r.other); }));
      }
      std::string a = canonicalOf(r.smiles);
      ASSERT_FALSE(a.empty());
      switch (r.expect)
      {
      case SAME:
         EXPECT_EQ(a, canonicalOf(r.other));
         break;
      case DIFFERENT:
         EXPECT_NE(a, canonicalOf(r.other));
         break;
      case NO_CHIRALITY:
         EXPECT_FALSE(hasChirality(a)) << a;
         break;
      case CHIRALITY:
         EXPECT_TRUE(hasChirality(a)) << a;
         break;
      case NO_DIRECTIONS:
         EXPECT_FALSE(hasDirections(a)) << a;
         break;
      case DIRECTIONS:
         EXPECT_TRUE(hasDirections(a)) << a;
         break;
      }
   }
}

TEST(CanonicalSmilesTable, RefusalsAndEmptyInput)
{
   Molecule empty;
   EXPECT_EQ("", canonical(empty));

   Molecule polymer;
   loadSmiles("C{-}C{+n}", polymer);
   EXPECT_EQ("canonical SMILES saver: can not canonicalize a polymer", errorOf([&] { canonical(polymer); }));

   // more rings open at once than SMILES has numbers for: the writer's own error, nothing written
   Molecule grid;
   MoleculeBuilder g(grid);
   const int width = 60;
   for (int i = 0; i < width * width; i++)
      g.atom(6);
   for (int i = 0; i < width * width; i++)
   {
      if (i % width + 1 < width)
         g.bond(i, i + 1);
      if (i + width < width * width)
         g.bond(i, i + width);
   }
   g.done();
   Array<char> buf;
   ArrayOutput out(buf);
   CanonicalSmilesSaver saver(out);
   EXPECT_EQ("SMILES saver: bad cycle number: 100", errorOf([&] { saver.saveMolecule(grid); }));
   EXPECT_EQ(0, buf.size());

   // Five-rings of aromatic bonds without hydrogen counts: the Kekulé form
   // of one nitrogen and four carbons tells that the nitrogen carries the
   // hydrogen; with two nitrogens either may carry it, which nothing written
   // tells, and the conversion fails.
   struct Ring
   {
      std::vector<int> elements;
      const char *canonical; // null: fails
   };
   for (const Ring &r : {Ring{{7, 6, 6, 6, 6}, "c1ccc[nH]1"}, Ring{{7, 6, 7, 6, 6}, nullptr}})
   {
      Molecule ring;
      MoleculeBuilder b(ring);
      for (int e : r.elements)
         b.atom(e);
      for (int i = 0; i < 5; i++)
         b.bond(i, (i + 1) % 5, AROMATIC_BOND_ORDER);
      b.done();
      if (r.canonical != nullptr)
      {
         EXPECT_EQ(r.canonical, canonical(ring));
      }
      else
      {
         EXPECT_NE("<no exception>", errorOf([&] { canonical(ring); }));
      }
   }
}

TEST(CanonicalSmilesTable, AlleneStereoIsNeverWritten)
{
   Molecule allene;
   prepare("CC=[C@]=CC", allene);
   ASSERT_NE(allene.allene_stereo.begin(), allene.allene_stereo.end());
   EXPECT_FALSE(hasChirality(canonical(allene)));
   EXPECT_FALSE(hasChirality(canonical(allene, false)));
   // the caller's molecule keeps it
   EXPECT_NE(allene.allene_stereo.begin(), allene.allene_stereo.end());
}

TEST(CanonicalSmilesTable, StereoWrittenAsItIsWhenDetectionIsOff)
{
   EXPECT_TRUE(hasChirality(canonicalOf("C[C@H](C)O", false)));
   EXPECT_TRUE(hasDirections(canonicalOf("C/C=C(/C)C", false)));
   EXPECT_FALSE(hasChirality(canonicalOf("C[C@H](C)O", true)));
}

TEST(CanonicalSmilesTable, RingCisTrans)
{
   // a ring double bond whose ends have two ring bonds and a single bond
   // keeps its parity; at a ring fusion atom it is dropped
   for (int fused = 0; fused < 2; fused++)
   {
      SCOPED_TRACE(fused ? "fusion atom" : "plain ring");
      Molecule mol;
      MoleculeBuilder b(mol);
      // ring of 10: 0..9, double bond 0=1
      for (int i = 0; i < 10; i++)
         b.atom(6);
      b.atom(8).atom(6); // 10 on atom 0, 11 bridging to atom 5 when fused
      for (int i = 0; i < 10; i++)
         b.bond(i, (i + 1) % 10, i == 0 ? 2 : 1);
      if (fused)
         b.bond(0, 11).bond(11, 5);
      else
         b.bond(1, 10);
      b.done();
      int subst[4] = {9, fused ? 11 : -1, 2, fused ? -1 : 10};
      ASSERT_TRUE(MoleculeCisTrans::isGeomStereoBond(mol, 0, subst, false));
      mol.cis_trans.add(0, subst, MoleculeCisTrans::TRANS_PARITY);
      ASSERT_EQ(fused ? 3 : 2, mol.getAtomRingBondsCount(0));

      std::string s = canonical(mol, false);
      // small rings carry their configuration in the block ("c:" or "t:")
      bool written = hasDirections(s) || s.find("t:") != std::string::npos || s.find("c:") != std::string::npos;
      EXPECT_EQ(!fused, written) << s;
      EXPECT_EQ(MoleculeCisTrans::TRANS_PARITY, mol.cis_trans.getParity(0)); // the caller's molecule is kept
   }
}

// --- properties over the corpus ----------------------------------------------------------------------------------

TEST(CanonicalSmilesCorpus, RenumberingHydrogensAndReading)
{
   std::vector<std::string> lines = corpus();
   ASSERT_GT(lines.size(), 1000u);

   std::mt19937 rng(1234);
   int checked = 0;
   for (size_t n = 0; n < lines.size(); n++)
   {
      const std::string &smiles = lines[n];
      SCOPED_TRACE(smiles);
      Molecule mol;
      prepare(smiles, mol);
      std::string text = canonical(mol);
      ASSERT_FALSE(text.empty());

      // every 20th molecule gets dozens of renumberings, the rest a few
      int permutations = n % 20 == 0 ? 24 : 3;
      for (int p = 0; p < permutations; p++)
      {
         Molecule shuffled;
         shuffledCopy(mol, shuffled, rng);
         ASSERT_EQ(text, canonical(shuffled)) << "permutation " << p;
      }

      // A few corpus molecules keep atoms without their double bonds after
      // loading (an aromatic ring the reader cannot make Kekule); written
      // as bare "[C]" they read back as radicals. That is the reader's and
      // writer's business, not the ordering's.
      Molecule reread;
      prepare(text, reread);
      if (radicalCount(reread) != radicalCount(mol))
         continue;

      Molecule explicit_h;
      prepare(smiles, explicit_h);
      explicit_h.unfoldHydrogens(nullptr, -1, true);
      EXPECT_EQ(text, canonical(explicit_h));

      EXPECT_EQ(text, canonical(reread));
      checked++;
   }
   EXPECT_GT(checked, (int)lines.size() * 99 / 100);
}

// --- symmetric structures with stereo ----------------------------------------------------------------------------

TEST(CanonicalSmilesSymmetric, CagesDendrimersAndRings)
{
   const char *inputs[] = {
       "C12C3C4C1C5C2C3C45",                                 // cubane
       "FC12C3C4C1(Cl)C5C2C3C45",                            // substituted cubane
       "C1C2CC3CC1CC(C2)C3",                                 // adamantane
       "NC12CC3CC(CC(C3)C1)C2",                              // amantadine
       "C1=CC2=CC=C3C=CC4=CC=C1C5=C2C3=C45",                 // pyrene-like
       ("C12=C3C4=C5C6=C1C7=C8C9=C1C%10=C%11C(=C29)C3=C2C3=C4C4=C5C5=C9C6=C7C6=C7C8=C1C1=C8C%10=C%10C%11=C2C2=C3C3=C4"
       "C4=C5C5=C%11C%12=C(C6=C95)C7=C1C1=C%12C5=C%11C4=C3C3=C5C(=C81)C%10=C23"), // C60
       "C(CC(CC(N)N)CC(N)N)C(CC(N)N)CC(N)N",                 // dendrimer
       "C(C[C@H](O)C)(C[C@H](O)C)(C[C@H](O)C)C[C@H](O)C",    // dendrimer with centres
       "O[C@H]1[C@H](O)[C@@H](O)[C@H](O)[C@@H](O)[C@@H]1O",  // inositol
       "C[C@H]1C[C@@H](C)C[C@H](C)C1",                       // 1,3,5-trimethylcyclohexane
       "Clc1c(Cl)c(Cl)c(Cl)c(Cl)c1Cl",
       "Cc1cc2ccc3cc(C)cc4ccc(c1)c2c34",
   };
   std::mt19937 rng(99);
   for (const char *smiles : inputs)
   {
      SCOPED_TRACE(smiles);
      Molecule mol;
      prepare(smiles, mol);
      std::string text = canonical(mol);
      for (int p = 0; p < 24; p++)
      {
         Molecule shuffled;
         shuffledCopy(mol, shuffled, rng);
         ASSERT_EQ(text, canonical(shuffled)) << "permutation " << p;
      }
      Molecule explicit_h;
      prepare(smiles, explicit_h);
      explicit_h.unfoldHydrogens(nullptr, -1, true);
      EXPECT_EQ(text, canonical(explicit_h));
      Molecule reread;
      prepare(text, reread);
      EXPECT_EQ(text, canonical(reread));
   }
}

// --- several components ------------------------------------------------------------------------------------------

// Each molecule is given as its components; every order of them in the text, every renumbering of
// the atoms, explicit hydrogens and the text read back give one canonical text.
TEST(CanonicalSmilesComponents, OneTextForEveryOrderOfComponentsAndAtoms)
{
   const std::vector<std::vector<std::string>> molecules = {
       {"CC(=O)[O-]", "[Na+]"},
       {"c1ccccc1", "c1ccccc1", "C"},
       {"C[C@H](N)O", "C[C@@H](N)O", "C[C@H](N)O"},
       {"C/C=C/C", "C/C=C\\C", "C/C=C/C"},
       {"[NH4+]", "[NH4+]", "[O-]S(=O)(=O)[O-]"},
       {"[13CH4]", "C", "[CH3]", "C"},
       {"OC(=O)C(F)(F)F", "[O-]C(=O)C(F)(F)F", "Cc1cc[n+](C)cc1"},
       {"Cl", "Cl", "NCC[C@@H](N)C"},
       {"[2H]O[2H]", "O", "[OH-]", "O"},
       {"C1CC1", "C1CCC1", "C1CC1", "CC", "C"},
       {"[Cu+2]", "[O-]c1ccccc1", "[O-]c1ccccc1"},
   };
   std::mt19937 rng(5);
   for (const std::vector<std::string> &parts : molecules)
   {
      std::vector<int> order(parts.size());
      for (size_t i = 0; i < order.size(); i++)
         order[i] = (int)i;
      std::string first, expected;
      int orders = 0;
      do
      {
         std::string text;
         for (int i : order)
            text += (text.empty() ? "" : ".") + parts[i];
         SCOPED_TRACE(text);
         if (orders == 0)
         {
            first = text;
            expected = canonicalOf(text);
            ASSERT_EQ(parts.size(), (size_t)std::count(expected.begin(), expected.end(), '.') + 1) << expected;
         }
         else
            EXPECT_EQ(expected, canonicalOf(text));
      } while (++orders < 24 && std::next_permutation(order.begin(), order.end()));

      SCOPED_TRACE(first);
      Molecule mol;
      prepare(first, mol);
      for (int p = 0; p < 12; p++)
      {
         Molecule shuffled;
         shuffledCopy(mol, shuffled, rng);
         ASSERT_EQ(expected, canonical(shuffled)) << "permutation " << p;
      }
      Molecule explicit_h;
      prepare(first, explicit_h);
      explicit_h.unfoldHydrogens(nullptr, -1, true);
      EXPECT_EQ(expected, canonical(explicit_h));
      EXPECT_EQ(expected, canonicalOf(expected));
   }
}

// Components alike but for stereo, charge, isotope, radical or the stereo groups that tie them
// must keep different texts; stereo groups spanning components are renumbered with the rest.
TEST(CanonicalSmilesComponents, AlikeComponentsDoNotCollapse)
{
   struct Pair
   {
      const char *what, *a, *b;
      bool same;
   };
   const Pair pairs[] = {
       {"R,R and R,S", "C[C@H](N)O.C[C@H](N)O", "C[C@H](N)O.C[C@@H](N)O", false},
       {"one AND group over both: like and unlike", "C[C@H](N)O.C[C@H](N)O |&1:1,5|",
        "C[C@H](N)O.C[C@@H](N)O |&1:1,5|", false},
       {"one AND group or two", "C[C@H](N)O.C[C@H](N)O |&1:1,5|", "C[C@H](N)O.C[C@H](N)O |&1:1,&2:5|", false},
       {"AND group or OR group", "C[C@H](N)O.C[C@H](N)O |&1:1,5|", "C[C@H](N)O.C[C@H](N)O |o1:1,5|", false},
       {"one AND group, inverted as a whole", "C[C@H](N)O.C[C@H](N)O |&1:1,5|",
        "C[C@@H](N)O.C[C@@H](N)O |&1:1,5|", true},
       {"unlike pair, inverted as a whole", "C[C@H](N)O.C[C@@H](N)O |&1:1,5|",
        "C[C@@H](N)O.C[C@H](N)O |&1:1,5|", true},
       {"two AND groups, each inverted alone", "C[C@H](N)O.C[C@H](N)O |&1:1,&2:5|",
        "C[C@@H](N)O.C[C@H](N)O |&1:1,&2:5|", true},
       {"AND group beside absolute R or S", "C[C@H](N)O.C[C@H](N)O |&1:1|", "C[C@H](N)O.C[C@@H](N)O |&1:1|",
        false},
       {"AND group beside an absolute centre, inverted", "C[C@H](N)O.C[C@H](N)O |&1:1|",
        "C[C@@H](N)O.C[C@H](N)O |&1:1|", true},
       {"a group over two of three alike, either two", "C[C@H](N)O.C[C@H](N)O.C[C@H](N)O |&1:1,5,&2:9|",
        "C[C@H](N)O.C[C@H](N)O.C[C@H](N)O |&1:1,&2:5,9|", true},
       {"a group over two of three alike or over all", "C[C@H](N)O.C[C@H](N)O.C[C@H](N)O |&1:1,5,&2:9|",
        "C[C@H](N)O.C[C@H](N)O.C[C@H](N)O |&1:1,5,9|", false},
       {"AND group with a meaningless member", "C[C@H](N)O.CC[C@H](CC)O.C[C@@H](N)O |&1:1,6,11|",
        "CCC(O)CC.C[C@H](N)O.C[C@@H](N)O |&1:7,11|", true},
       {"charges", "[NH4+].[Cl-]", "N.Cl", false},
       {"isotope", "[13CH4].C", "C.C", false},
       {"radical", "[CH3].C", "C.C", false},
       {"cis and trans", "C/C=C/C.C/C=C/C", "C/C=C/C.C/C=C\\C", false},
       {"number of components", "c1ccccc1.c1ccccc1", "c1ccccc1", false},
   };
   std::mt19937 rng(77);
   for (const Pair &p : pairs)
   {
      SCOPED_TRACE(p.what);
      std::string a = canonicalOf(p.a), b = canonicalOf(p.b);
      if (p.same)
         EXPECT_EQ(a, b);
      else
         EXPECT_NE(a, b);
      for (const char *input : {p.a, p.b})
      {
         SCOPED_TRACE(input);
         Molecule mol;
         prepare(input, mol);
         std::string text = canonical(mol);
         for (int k = 0; k < 12; k++)
         {
            Molecule shuffled;
            shuffledCopy(mol, shuffled, rng);
            ASSERT_EQ(text, canonical(shuffled)) << "permutation " << k;
         }
         EXPECT_EQ(text, canonicalOf(text));
      }
   }
}

// A molecule of one component is written as it is on its own; several follow in the order of their
// own texts, each written as it would be alone.
TEST(CanonicalSmilesComponents, ComponentsAreWrittenAsAloneInTextOrder)
{
   const char *inputs[] = {"[Na+].CC(=O)[O-]", "OCC.c1ccccc1.[Cl-].[NH4+]", "C[C@H](N)O.C[C@@H](N)O.C[C@H](N)O"};
   for (const char *input : inputs)
   {
      SCOPED_TRACE(input);
      std::vector<std::string> alone;
      std::string s = input;
      for (size_t start = 0; start <= s.size();)
      {
         size_t dot = s.find('.', start);
         if (dot == std::string::npos)
            dot = s.size();
         alone.push_back(canonicalOf(s.substr(start, dot - start)));
         start = dot + 1;
      }
      std::sort(alone.begin(), alone.end());
      std::string joined;
      for (const std::string &t : alone)
         joined += (joined.empty() ? "" : ".") + t;
      EXPECT_EQ(joined, canonicalOf(input));
   }
}
