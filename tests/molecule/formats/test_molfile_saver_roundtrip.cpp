// Molecules written as V2000, V3000 and RG-files and read back by the
// Molfile reader are the same molecules: atoms, bonds, stereo, S-groups,
// R-groups with their logic, attachment points and highlighting; then the
// public corpora through each dialect.

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/molecule.h"
#include "molecule/molecule_dearom.h"
#include "tests/molecule/formats/test_molfile_loader_helpers.h"
#include "tests/molecule/formats/test_molfile_saver_helpers.h"
#include "tests/molecule/molecule_builders.h"
#include "tests/molecule/molecule_compare.h"
#include "tests/molecule/smiles/smiles_test_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   // The two dialects that most tests below loop over. Each value goes to the saver through
   // inMode, so a failure message ending in the mode tells which dialect broke.
   const int modes[] = {MolfileSaver::MODE_2000, MolfileSaver::MODE_3000};

   // Maps atom i to atom i, for molecules whose numbering survives the trip. Its size comes from
   // vertexEnd(), one past the highest index, so a hole would get an entry too. Since atoms are
   // read back numbered without gaps, this mapping fits hole-free molecules only; the test with
   // holes spells out its own mapping.
   std::vector<int> identity(BaseMolecule &mol)
   {
      std::vector<int> m(mol.vertexEnd());
      std::iota(m.begin(), m.end(), 0);
      return m;
   }

   std::string textOfArray(const Array<char> &a)
   {
      return tavrel_test::textOf(a);
   }

   // Puts a space before every number, so {1, 2} becomes " 1 2" and an empty array gives an empty
   // string. The order is kept, which makes two lists with the same members in another order count
   // as different.
   std::string ints(const Array<int> &a)
   {
      std::string s;
      for (int i = 0; i < a.size(); i++)
         s += " " + std::to_string(a[i]);
      return s;
   }

   // Appends the part shared by all S-group kinds. A bracket is written as its two end points;
   // std::to_string prints six decimals, so a bracket from (0.5, -1) to (0.5, 1) reads
   // "0.500000,-1.000000,0.500000,1.000000", and smaller differences go unseen.
   void baseText(std::string &s, BaseMolecule::SGroup &g)
   {
      s += " atoms" + ints(g.atoms) + " bonds" + ints(g.bonds) + " brackets";
      for (int i = 0; i < g.brackets.size(); i++)
         s += " " + std::to_string(g.brackets[i][0].x) + "," + std::to_string(g.brackets[i][0].y) + "," +
              std::to_string(g.brackets[i][1].x) + "," + std::to_string(g.brackets[i][1].y);
   }

   // Every S-group field the Molfile carries, kind by kind in pool order.
   std::string sgroupsText(BaseMolecule &mol)
   {
      std::string s;
      // The pools are walked with begin, next and end because their indices may have gaps. The
      // index itself is not printed: two molecules may number their groups differently and still
      // match, as long as the order within a kind is the same.
      for (int i = mol.data_sgroups.begin(); i != mol.data_sgroups.end(); i = mol.data_sgroups.next(i))
      {
         BaseMolecule::DataSGroup &d = mol.data_sgroups[i];
         s += "DAT";
         baseText(s, d);
         // The field data can hold line breaks, so square brackets mark where it starts and ends.
         // The three flags are printed as adjacent digits; all set gives "flags=111".
         s += " name=" + textOfArray(d.field_name) + " data=[" + textOfArray(d.data) + "] pos=" +
              std::to_string(d.display_pos.x) + "," + std::to_string(d.display_pos.y) +
              " flags=" + std::to_string(d.detached) + std::to_string(d.relative) + std::to_string(d.display_units) +
              " code=" + std::to_string(d.position_code) + "\n";
      }
      for (int i = mol.superatoms.begin(); i != mol.superatoms.end(); i = mol.superatoms.next(i))
      {
         BaseMolecule::Superatom &g = mol.superatoms[i];
         s += "SUP";
         baseText(s, g);
         s += " label=" + textOfArray(g.label) + " bond=" + std::to_string(g.attachment_bond) + "\n";
      }
      for (int i = mol.repeating_units.begin(); i != mol.repeating_units.end(); i = mol.repeating_units.next(i))
      {
         BaseMolecule::RepeatingUnit &g = mol.repeating_units[i];
         s += "SRU";
         baseText(s, g);
         s += " conn=" + std::to_string(g.connectivity) + " sub=" + textOfArray(g.subscript) + "\n";
      }
      for (int i = mol.multiple_groups.begin(); i != mol.multiple_groups.end(); i = mol.multiple_groups.next(i))
      {
         BaseMolecule::MultipleGroup &g = mol.multiple_groups[i];
         s += "MUL";
         baseText(s, g);
         s += " parents" + ints(g.parent_atoms) + " mult=" + std::to_string(g.multiplier) + "\n";
      }
      for (int i = mol.generic_sgroups.begin(); i != mol.generic_sgroups.end(); i = mol.generic_sgroups.next(i))
      {
         s += "GEN";
         baseText(s, mol.generic_sgroups[i]);
         s += "\n";
      }
      return s;
   }

   // The molecule, its S-groups and its R-groups with their fragments
   // against the one read back.
   std::string compareAll(Molecule &a, Molecule &b, int flags = 0)
   {
      // Differences are collected as text, and an empty result means equality. The identity
      // mapping requires that a has no atom holes.
      std::string diff = compareMolecules(a, b, identity(a), flags);
      if (sgroupsText(a) != sgroupsText(b))
         diff += "sgroups:\n" + sgroupsText(a) + "vs\n" + sgroupsText(b);
      if (textOfArray(a.name) != textOfArray(b.name))
         diff += "name\n";
      int count = a.rgroups.getRGroupCount();
      int with_fragments = 0;
      // R-groups are numbered from 1, hence the inclusive upper bound. A group of a without
      // fragments is skipped, so its logic is not compared and b need not have it.
      for (int n = 1; n <= count; n++)
      {
         RGroup &ra = a.rgroups.getRGroup(n);
         if (ra.fragments.size() == 0)
            continue;
         with_fragments = n;
         // The number is checked before b is asked for the group. Returning here keeps the
         // differences found so far in front of the message.
         if (n > b.rgroups.getRGroupCount())
            return diff + "rgroup " + std::to_string(n) + " missing\n";
         RGroup &rb = b.rgroups.getRGroup(n);
         if (ra.if_then != rb.if_then || ra.rest_h != rb.rest_h || ints(ra.occurrence) != ints(rb.occurrence))
            diff += "rgroup " + std::to_string(n) + " logic:" + ints(ra.occurrence) + " vs" + ints(rb.occurrence) + "\n";
         // The loop below tests only the end of a's pool while stepping through both, so unequal
         // counts must be caught first.
         if (ra.fragments.size() != rb.fragments.size())
         {
            diff += "rgroup " + std::to_string(n) + " fragment count\n";
            continue;
         }
         // Fragments are paired by their order in the pools, not by index. The recursion gives
         // each pair the full comparison, including name, S-groups and any R-groups of its own.
         for (int i = ra.fragments.begin(), j = rb.fragments.begin(); i != ra.fragments.end();
              i = ra.fragments.next(i), j = rb.fragments.next(j))
            diff += compareAll(ra.fragments[i]->asMolecule(), rb.fragments[j]->asMolecule(), flags);
      }
      if (with_fragments > 0 && b.rgroups.getRGroupCount() < with_fragments)
         diff += "rgroups\n";
      return diff;
   }

   // Writes the molecule in the given mode, reads the text back and returns an empty string when
   // both agree. Otherwise the result holds the differences followed by the written text. The
   // setup argument configures the reader, not the saver.
   std::string roundTrip(Molecule &mol, int mode, int flags = 0, const LoaderSetup &setup = nullptr)
   {
      std::string text = molfileOf(mol, inMode(mode));
      Molecule back;
      // An exception from the reader becomes part of the returned text, next to the input that
      // caused it. The saver runs outside this guard, so its exceptions reach the test itself.
      std::string failure = errorOf([&] { loadText(text, back, setup); });
      if (failure != "<no exception>")
         return failure + "\n" + text;
      // a molecule file holds a Kekulé form: both sides are compared in
      // our aromaticity model
      Molecule given;
      // Aromatizing works on a copy, because callers pass the same molecule again for the other
      // mode. Keeping the indices lets the identity mapping still apply.
      given.clone_KeepIndices(mol, 0);
      MoleculeDearomatizer::aromatizeByModel(given);
      MoleculeDearomatizer::aromatizeByModel(back);
      std::string diff = compareAll(given, back, flags);
      return diff.empty() ? "" : diff + text;
   }

   // Three-atom chain with charges, isotopes and radicals.
   void chargedFixture(Molecule &mol)
   {
      // Atoms are numbered 0 to 6 in the order of the calls. The bonds join atoms 0 to 4, with
      // both isotopic hydrogens on the nitrogen; atoms 5 and 6 stay unbonded. Negative and
      // fractional coordinates are included on purpose of covering their formatting as well.
      MoleculeBuilder(mol)
          .atom(7, 1)
          .xyz(1, 2)
          .atom(6, 0, 13, 2)
          .xyz(-1.5f, 0.25f)
          .atom(8, -1)
          .xyz(0.5f, -0.75f)
          .atom(1, 0, 2)
          .xyz(2, 2)
          .atom(1, 0, 3)
          .xyz(3, 3)
          .atom(6, 0, 0, 3)
          .xyz(4, 0)
          .atom(15, 2)
          .xyz(5, 0)
          .bond(0, 1)
          .bond(1, 2)
          .bond(0, 3)
          .bond(0, 4)
          .done();
      mol.name.readString("charged", true);
   }
} // namespace

TEST(MolfileSaverRoundTripTest, ChargesIsotopesRadicals)
{
   for (int mode : modes)
   {
      Molecule mol;
      chargedFixture(mol);
      EXPECT_EQ("", roundTrip(mol, mode)) << mode;
   }
}

TEST(MolfileSaverRoundTripTest, PseudoAtoms)
{
   // These labels join the molecule in V2000 mode only; the V3000 pass uses just the six in the
   // other list. Among them are element symbols, such as C and Cl, which have to come back as
   // pseudo-atoms and not as the elements.
   const char *v2000_only[] = {"C", "Cl", "A", "Q", "L", "X", "R", "D", "T", "cl", "R#1", "a b"};
   const char *both[] = {"Ab", "Abcd", "Polymer", "q", "R1", "*"};
   for (int mode : modes)
   {
      Molecule mol;
      MoleculeBuilder b(mol);
      for (const char *l : both)
         b.atom(6).pseudo(l);
      if (mode == MolfileSaver::MODE_2000)
         for (const char *l : v2000_only)
            b.atom(6).pseudo(l);
      b.done();
      // One bond between the first two pseudo-atoms; the others stay isolated.
      mol.addBond(0, 1, 1);
      EXPECT_EQ("", roundTrip(mol, mode)) << mode;
   }
}

TEST(MolfileSaverRoundTripTest, AttachmentPointsAndRGroups)
{
   for (int mode : modes)
   {
      Molecule mol;
      int r1 = mol.addAtom(RSITE_ATOM_NUMBER);
      int c = mol.addAtom(6);
      int r2 = mol.addAtom(RSITE_ATOM_NUMBER);
      int n = mol.addAtom(7);
      mol.addBond(r1, c, 1);
      mol.addBond(c, r2, 1);
      mol.addBond(r2, n, 1);
      // The first site accepts two R-groups, 1 and 3, and the second accepts only group 2, so both
      // single and multiple references are written.
      mol.allowRGroupOnRSite(r1, 1);
      mol.allowRGroupOnRSite(r1, 3);
      mol.allowRGroupOnRSite(r2, 2);
      // attached at order 0 by the later atom: the natural order does not hold
      mol.setRSiteAttachmentOrder(r2, n, 0);
      // By atom index the carbon (1) would come before the nitrogen (3). Here the nitrogen has
      // order 0 and the carbon order 1, so the test fails if the order is merely rebuilt from the
      // numbering.
      mol.setRSiteAttachmentOrder(r2, c, 1);
      mol.setRSiteAttachmentOrder(r1, c, 0);

      // Row g - 1 belongs to R-group g. An entry packs two 16-bit halves into one int: (3 << 16) |
      // 5 holds 3 in the upper half and 5 in the lower, while a plain 4 has an upper half of 0.
      const std::vector<int> occurrences[] = {{(1 << 16) | 1, 4, (2 << 16) | 0xFFFF, (3 << 16) | 5}, {0xFFFF}, {0}};
      for (int g = 1; g <= 3; g++)
      {
         RGroup &rg = mol.rgroups.getRGroup(g);
         for (int v : occurrences[g - 1])
            rg.occurrence.push(v);
         // Group 2 alone gets if_then and group 3 alone gets rest_h, so a mix-up of the two fields
         // or of the groups shows up.
         rg.if_then = g == 2 ? 1 : 0;
         rg.rest_h = g == 3 ? 1 : 0;
         // Group g gets g fragments, which also tests the fragment count. Their first atom is 6 +
         // f, so group 3 holds C-O, N-O and O-O in that order.
         for (int f = 0; f < g; f++)
         {
            Molecule *frag = new Molecule();
            MoleculeBuilder(*frag).atom(6 + f).atom(8).bond(0, 1).done();
            frag->addAttachmentPoint(1, 0);
            // In the first fragment of a group both attachment points sit on atom 0; in later ones
            // they are on atoms 0 and 1.
            frag->addAttachmentPoint(2, f == 0 ? 0 : 1);
            rg.fragments.add(frag);
         }
      }
      EXPECT_EQ("", roundTrip(mol, mode)) << mode;
   }
}

TEST(MolfileSaverRoundTripTest, SGroupsOfEveryKind)
{
   // A V2000 data line holds at most 69 characters, so the samples have a line that just fits, one
   // that is a character too long, and 150 characters without a break, which need more than two
   // lines. The explicit line breaks must survive next to those made by splitting.
   const std::string data69 = std::string(69, 'a');
   const std::string data70 = std::string(70, 'b');
   const std::string datas[] = {data69 + "\n" + data70 + "\nend", std::string(150, 'c'), "x"};
   for (int mode : modes)
      for (const std::string &data : datas)
      {
         Molecule mol;
         MoleculeBuilder(mol)
             .atom(6)
             .xyz(0, 0)
             .atom(6)
             .xyz(1, 0)
             .atom(8)
             .xyz(2, 0)
             .atom(6)
             .xyz(3, 0)
             .bond(0, 1)
             .bond(1, 2)
             .bond(2, 3)
             .done();
         int d = addSGroup(mol.data_sgroups, {0, 1});
         BaseMolecule::DataSGroup &dsg = mol.data_sgroups[d];
         dsg.field_name.readString("long data", true);
         dsg.data.readString(data.c_str(), true);
         dsg.display_pos.set(1.5f, -0.5f);
         dsg.detached = true;
         dsg.relative = true;
         dsg.display_units = true;
         dsg.position_code = 0;
         // Bond 1 joins atoms 1 and 2, so it crosses the border of this group of atoms 2 and 3 and
         // can serve as its attachment bond.
         int s = addSGroup(mol.superatoms, {2, 3}, {1});
         mol.superatoms[s].label.readString("OMe", true);
         mol.superatoms[s].attachment_bond = 1;
         // The unit is atom 1 alone, and bonds 0 and 1 are the two that leave it.
         int r = addSGroup(mol.repeating_units, {1}, {0, 1});
         mol.repeating_units[r].connectivity = BaseMolecule::RU_HEAD_TO_TAIL;
         mol.repeating_units[r].subscript.readString("n", true);
         // The reference binds to the new two-point element inside the pool, so setting br fills
         // the stored bracket. It is a vertical line at x = 0.5, cutting bond 0 halfway.
         Vec2f(&br)[2] = mol.repeating_units[r].brackets.push();
         br[0].set(0.5f, -1);
         br[1].set(0.5f, 1);
         int m = addSGroup(mol.multiple_groups, {3});
         mol.multiple_groups[m].parent_atoms.push(3);
         mol.multiple_groups[m].multiplier = 3;
         addSGroup(mol.generic_sgroups, {0, 3}, {2});
         SCOPED_TRACE(data);
         EXPECT_EQ("", roundTrip(mol, mode)) << mode;
      }
}

TEST(MolfileSaverRoundTripTest, EnhancedStereoAndHighlighting)
{
   using MS = MoleculeStereocenters;
   Molecule mol;
   // Row k is the type and group of centre k. The second and fourth centres share one AND group,
   // so the grouping itself is tested, not only the type.
   const int types[][2] = {{MS::STEREO_TYPE_ABS, 0}, {MS::STEREO_TYPE_AND, 1}, {MS::STEREO_TYPE_OR, 2},
                           {MS::STEREO_TYPE_AND, 1}};
   int prev = -1;
   // Each round adds four atoms: the centre at index 4k, then F, Cl and C. The centre's x equals
   // its index, which spaces the units 4 apart.
   for (int k = 0; k < 4; k++)
   {
      int center = mol.addAtom(6);
      mol.setAtomXyz(center, (float)center, 0, 0);
      int n[3];
      for (int j = 0; j < 3; j++)
      {
         n[j] = mol.addAtom(j == 0 ? 9 : j == 1 ? 17 : 6);
         mol.addBond(center, n[j], 1);
      }
      mol.setAtomXyz(n[0], (float)center, 1, 0);
      mol.setAtomXyz(n[1], (float)center - 0.8f, -0.6f, 0);
      mol.setAtomXyz(n[2], (float)center + 0.8f, -0.6f, 0);
      mol.setBondDirection(mol.findEdgeIndex(center, n[0]), BaseMolecule::BOND_DIR_UP);
      // The units are chained through their carbons (3-7-11-15), so every centre keeps exactly
      // three drawn neighbours.
      if (prev >= 0)
         mol.addBond(prev, n[2], 1);
      prev = n[2];
   }
   mol.have_xyz = true;
   // the configurations are the ones the wedges draw
   std::vector<int> sensible(mol.edgeEnd(), 0);
   mol.stereocenters.buildFromBonds(false, sensible.data());
   // The types are set by atom index just below, which presumes a centre at atoms 0, 4, 8 and 12;
   // the test stops here if one was not recognised.
   ASSERT_EQ(4, mol.stereocenters.size());
   for (int k = 0; k < 4; k++)
      mol.stereocenters.setType(k * 4, types[k][0], types[k][1]);
   highlight(mol, {0, 5}, {1});
   // No mode is set, so the choice of dialect is left to the saver, and the next check expects
   // V3000 for this molecule.
   std::string text = molfileOf(mol);
   EXPECT_NE(std::string::npos, text.find(" V3000\n"));
   Molecule back;
   loadText(text, back);
   EXPECT_EQ("", compareMolecules(mol, back, identity(mol), CMP_GROUPS_AS_SETS)) << text;
}

TEST(MolfileSaverRoundTripTest, AtomAndBondHolesAreRenumbered)
{
   for (int mode : modes)
   {
      Molecule mol;
      MoleculeBuilder(mol).atom(6).holeAtom().atom(6).atom(7, 1).bond(0, 2).holeBond(0, 3).bond(2, 3, 2).done();
      std::string text = molfileOf(mol, inMode(mode));
      Molecule back;
      loadText(text, back);
      // Atom 1 is the hole and maps to -1. Atoms 2 and 3 move down to 1 and 2, which is why this
      // test cannot use roundTrip with its identity mapping.
      std::vector<int> mapping = {0, -1, 1, 2};
      EXPECT_EQ("", compareMolecules(mol, back, mapping)) << text;
   }
}

namespace
{
   // Returns the text before the first tab of each non-empty line, or the whole line if there is
   // no tab. The path is built from this source file's own path, cut at the last "/tests/". A file
   // that cannot be opened gives an empty list.
   std::vector<std::string> corpusSmiles()
   {
      std::vector<std::string> res;
      std::string here = __FILE__;
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
      std::string line;
      while (std::getline(in, line))
         if (!line.empty())
            res.push_back(line.substr(0, line.find('\t')));
      return res;
   }

   std::string dataFile(const char *name)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + name;
   }
} // namespace

// Without coordinates a Molfile has no wedges to carry stereo, so the SMILES
// corpus goes through without its stereo; the SD corpora below keep theirs.
TEST(MolfileSaverRoundTripTest, SmilesCorpus)
{
   std::vector<std::string> texts = corpusSmiles();
   // Without this check a missing corpus would let the loop run zero times and the test pass.
   ASSERT_GT(texts.size(), 1000u);
   for (const std::string &smiles : texts)
   {
      SCOPED_TRACE(smiles);
      Molecule mol;
      loadSmiles(smiles, mol);
      // Removing a centre changes the pool, so the loop takes the first one afresh until none is
      // left. The call to remove expects an atom index, not a pool index.
      while (mol.stereocenters.size() > 0)
         mol.stereocenters.remove(mol.stereocenters.getAtomIndex(mol.stereocenters.begin()));
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         if (mol.cis_trans.getParity(b) != 0)
            mol.cis_trans.setParity(b, 0);
      mol.allene_stereo.clear();
      for (int mode : modes)
      {
         std::string diff = roundTrip(mol, mode);
         ASSERT_EQ("", diff) << mode;
      }
   }
}

TEST(MolfileSaverRoundTripTest, SdCorpora)
{
   for (const char *name : {"pubchem_200.sdf", "pubchem_200_v3000.sdf", "cdk2_3d.sdf"})
   {
      // Centres taken from 3D coordinates have no wedges; the reader refuses
      // the V3000 stereo collection of such centres unless told to rebuild
      // them from the coordinates.
      bool three_d = std::string(name) == "cdk2_3d.sdf";
      // The path is passed as an argument to "%s", so a percent sign in it is not taken as a
      // format.
      FileScanner scanner("%s", dataFile(name).c_str());
      SdfLoader sdf(scanner);
      int records = 0;
      while (!sdf.isEOF())
      {
         sdf.readNext();
         records++;
         std::string record(sdf.data.data(), sdf.data.size());
         Molecule mol;
         // This first reading uses the default settings for all three files; the relaxed stereo
         // setup applies only to reading back what the saver wrote.
         loadText(record, mol);
         SCOPED_TRACE(std::string(name) + " #" + std::to_string(records));
         for (int mode : modes)
            ASSERT_EQ("", roundTrip(mol, mode, 0, three_d ? ignoreStereoErrors() : LoaderSetup())) << mode;
      }
      // Guards against a file that yields few or no records and so would pass untested.
      EXPECT_GT(records, 10) << name;
   }
}

// A query read back from what the writer wrote is written the same way
// again, in both dialects: lists, generic atoms, query bonds, topology,
// unsaturation and ring-bond counts survive.
TEST(MolfileSaverRoundTripTest, QueryFeatures)
{
   // Atom numbers in the property lines count from 1, so "M  UNS" with 6 means the carbon. The
   // bonds use types 5 to 8, the query types of the format, and two of them also carry a topology
   // value.
   std::string input =
       molfile2000({atomLine(0, 0, "L"), atomLine(1, 0, "L"), atomLine(2, 0, "Q"), atomLine(3, 0, "X"),
                    atomLine(4, 0, "A"), atomLine(5, 0, "C"), atomLine(6, 0, "N")},
                   {bondLine(1, 2, 5), bondLine(2, 3, 6, 0, "  0  1"), bondLine(3, 4, 7, 0, "  0  2"),
                    bondLine(4, 5, 8), bondLine(5, 6, 1), bondLine(6, 7, 2)},
                   {"M  ALS   1  2 F N   O   ", "M  ALS   2  3 T S   P   Cl  ", "M  UNS  1   6   1",
                    "M  RBC  2   6   2   7  -1"});
   for (int mode : modes)
   {
      QueryMolecule q;
      loadText(input, q);
      std::string first = molfileOf(q, inMode(mode));
      QueryMolecule back;
      loadText(first, back);
      // Comparing two written texts shows that a second trip changes nothing, but not that the
      // first one kept everything. The V2000 checks below therefore compare with the input's own
      // property lines.
      EXPECT_EQ(first, molfileOf(back, inMode(mode))) << first;
      if (mode == MolfileSaver::MODE_2000)
      {
         EXPECT_EQ(2u, linesWith(first, "M  ALS").size()) << first;
         EXPECT_EQ((std::vector<std::string>{"M  UNS  1   6   1"}), linesWith(first, "M  UNS"));
         EXPECT_EQ((std::vector<std::string>{"M  RBC  2   6   2   7  -1"}), linesWith(first, "M  RBC"));
      }
   }
}
