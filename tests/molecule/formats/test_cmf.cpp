/*
 * Checks the compact molecule format in both directions against literal bytes. The writing half
 * builds small molecules, saves them through cmfOf or a CmfSaver and compares the output as text,
 * so a changed code shows up as a differing number. The reading half feeds byte lists to CmfLoader
 * and compares a short text of the molecule, its fields or the error message. Several tests join
 * the halves by loading what was saved and saving it again. The case tables run under
 * SCOPED_TRACE, so a failure names the row it came from.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// The byte table of the compact format: molecules to exact bytes, bytes to
// molecules, and the reader's refusals.

namespace
{
   const int X = 88; // label byte of the pseudo-atom "X"

   // The record of this atom starts with 105, 1, X: the pseudo-atom code, the label length and the
   // label. Rows built on it therefore differ only in what follows the label.
   void pseudoX(Molecule &mol, int charge)
   {
      MoleculeBuilder b(mol);
      b.atom(6, charge).pseudo("X").done();
   }

   // A hub bonded to every atom of a chain: the walk closes one ring per
   // chain atom but the first, all opened at the hub.
   void fan(Molecule &mol, int chain)
   {
      // The hub goes in first and takes index 0 in an empty molecule. The ring slot test expects
      // the record to start with it, followed directly by its ring openings.
      int hub = mol.addAtom(6);
      int first = addChain(mol, chain, 6);
      for (int i = 0; i < chain; i++)
         mol.addBond(hub, first + i, 1);
      mol.setPseudoAtom(hub, "X");
   }

   // One row of the writer's table: build fills an empty molecule, which is saved with opt and
   // must give exactly the expected bytes.
   struct WriteCase
   {
      const char *name;
      std::function<void(Molecule &)> build;
      // Holds the whole record with its end code 210, so a surplus byte at the end fails the row
      // as well.
      Bytes expected;
      CmfOptions opt;
   };

   // Centre 0 with F, Cl, Br and I (atoms 1 to 4); the walk writes them
   // in the order I, Br, Cl, F.
   void halogenCentre(Molecule &mol, int type, int group, std::vector<int> pyramid)
   {
      MoleculeBuilder(mol).atom(6).atom(9).atom(17).atom(35).atom(53).bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4).done();
      // The parity of pyramid against the written order 4, 3, 2, 1 picks the code. {1, 2, 3, 4} is
      // two swaps away from it, an even number, so it counts as rigid. {2, 1, 3, 4} is one swap
      // further and gets the inverted code, nine higher: 166 becomes 175. An ANY centre gets 157
      // even with that odd order.
      mol.stereocenters.add(0, type, group, pyramid.data());
   }

   // Follows the centre and its stereo code. Iodine, bromine and chlorine each sit in a branch
   // between 118 and 119; fluorine, the last neighbour, continues the chain without one, and 210
   // ends the record.
   const Bytes kHalogenTail = {118, 107, 53, 119, 118, 107, 35, 119, 118, 107, 17, 119, 107, 9, 210};

   // Puts the bytes that differ between the stereo rows in front of the shared tail, so {6, 166}
   // becomes 6, 166, 118, 107, 53 and so on up to 210.
   Bytes withTail(std::initializer_list<unsigned char> head)
   {
      Bytes b(head);
      b.insert(b.end(), kHalogenTail.begin(), kHalogenTail.end());
      return b;
   }
} // namespace

TEST(CmfSaverTest, MoleculesGiveExactBytes)
{
   // Mapping and bond directions have to be asked for. The row "directions not asked for" saves a
   // directed bond with default options and gets plain 6, 107, 8, 210.
   CmfOptions mapping;
   mapping.mapping = true;
   CmfOptions dirs;
   dirs.bond_dirs = true;
   CmfOptions dirs_hl;
   dirs_hl.bond_dirs = true;
   dirs_hl.highlighting = true;

   // Charges from -5 to +8 take one byte, 142 + charge: -5 gives 137 and +8 gives 150. The place
   // for zero, 142, serves as the component separator, and a neutral atom writes no charge code.
   // Outside that range 221 is followed by charge + 128, so +9 gives 137 and -6 gives 122.
   // Isotopes are stored as the difference from the default mass: carbon 14 is 2 above 12 and
   // gives 153, while 19 is 7 above and needs 156 followed by 7 + 100 = 107.
   const WriteCase cases[] = {
       {"empty", [](Molecule &) {}, {210}, {}},
       {"empty with mapping", [](Molecule &) {}, {211, 223, 0, 0, 210}, mapping},
       {"methane", [](Molecule &m) { m.addAtom(6); }, {6, 210}, {}},
       {"ethanol", [](Molecule &m) { MoleculeBuilder(m).atom(6).atom(6).atom(8).bond(0, 1).bond(1, 2).done(); },
        {6, 107, 6, 107, 8, 210}, {}},
       {"two components", [](Molecule &m) { MoleculeBuilder(m).atom(6).atom(8).done(); }, {6, 142, 8, 210}, {}},
       {"charge -5", [](Molecule &m) { pseudoX(m, -5); }, {105, 1, X, 137, 210}, {}},
       {"charge +8", [](Molecule &m) { pseudoX(m, 8); }, {105, 1, X, 150, 210}, {}},
       {"charge +9", [](Molecule &m) { pseudoX(m, 9); }, {105, 1, X, 221, 137, 210}, {}},
       {"charge -6", [](Molecule &m) { pseudoX(m, -6); }, {105, 1, X, 221, 122, 210}, {}},
       {"ammonium", [](Molecule &m) { MoleculeBuilder(m).atom(7, 1).done(); }, {7, 143, 210}, {}},
       {"benzene",
        [](Molecule &m) { addRing(m, 6, 6, AROMATIC_BOND_ORDER); },
        {6, 120, 117, 6, 117, 6, 117, 6, 117, 6, 117, 6, 117, 120, 210},
        {}},
       {"isotope default", [](Molecule &m) { MoleculeBuilder(m).atom(6, 0, 12).done(); }, {6, 151, 210}, {}},
       {"isotope +2", [](Molecule &m) { MoleculeBuilder(m).atom(6, 0, 14).done(); }, {6, 153, 210}, {}},
       {"isotope -1", [](Molecule &m) { MoleculeBuilder(m).atom(6, 0, 11).done(); }, {6, 154, 210}, {}},
       {"isotope +7", [](Molecule &m) { MoleculeBuilder(m).atom(6, 0, 19).done(); }, {6, 156, 107, 210}, {}},
       {"radical with its hydrogens", [](Molecule &m) { MoleculeBuilder(m).atom(6, 0, 0, 2).done(); },
        {6, 197, 188, 210}, {}},
       {"pseudo-atom Ph", [](Molecule &m) { MoleculeBuilder(m).atom(6).pseudo("Ph").done(); },
        {105, 2, 80, 104, 210}, {}},
       {"R-site bits 3", [](Molecule &m) { MoleculeBuilder(m).atom(RSITE_ATOM_NUMBER).rsiteBits(3).done(); },
        {106, 3, 210}, {}},
       {"R-site bits 256", [](Molecule &m) { MoleculeBuilder(m).atom(RSITE_ATOM_NUMBER).rsiteBits(256).done(); },
        {220, 128, 2, 210}, {}},
       {"R-site 32 is a bit, not a sign",
        [](Molecule &m) { MoleculeBuilder(m).atom(RSITE_ATOM_NUMBER).rsiteBits((int)0x80000000u).done(); },
        {220, 128, 128, 128, 128, 8, 210},
        {}},
       {"three branches",
        [](Molecule &m) { MoleculeBuilder(m).atom(6).atom(6).atom(6).atom(6).bond(0, 1).bond(0, 2).bond(0, 3).done(); },
        {6, 118, 107, 6, 119, 118, 107, 6, 119, 107, 6, 210},
        {}},
       {"attachment points",
        [](Molecule &m) {
           // The points are added for orders 2, 1, 2 but come out as 1, 2, 2: the writer goes by
           // order number, not by insertion. Two points of the same order on one atom are both
           // kept.
           pseudoX(m, 0);
           m.addAttachmentPoint(2, 0);
           m.addAttachmentPoint(1, 0);
           m.addAttachmentPoint(2, 0);
        },
        {105, 1, X, 209, 1, 209, 2, 209, 2, 210},
        {}},
       {"cis", [](Molecule &m) {
           MoleculeBuilder(m).atom(9).atom(6).atom(6).atom(9).bond(0, 1).bond(1, 2, 2).bond(2, 3).done();
           // The parity belongs to bond 1, the double bond, and is judged by the fluorines at its
           // two ends. It replaces the plain bond code by 111, or by 112 in the trans row.
           m.cis_trans.setParity(1, MoleculeCisTrans::CIS_PARITY);
           m.cis_trans.restoreSubstituents(1);
        },
        {9, 107, 6, 111, 6, 107, 9, 210}, {}},
       {"trans", [](Molecule &m) {
           MoleculeBuilder(m).atom(9).atom(6).atom(6).atom(9).bond(0, 1).bond(1, 2, 2).bond(2, 3).done();
           m.cis_trans.setParity(1, MoleculeCisTrans::TRANS_PARITY);
           m.cis_trans.restoreSubstituents(1);
        },
        {9, 107, 6, 112, 6, 107, 9, 210}, {}},
       {"cis-trans ignored", [](Molecule &m) {
           MoleculeBuilder(m).atom(9).atom(6).atom(6).atom(9).bond(0, 1).bond(1, 2, 2).bond(2, 3).done();
           // An ignored double bond has a code of its own, 219, so the record keeps it apart from
           // one with a cis or trans parity.
           m.cis_trans.ignore(1);
        },
        {9, 107, 6, 219, 6, 107, 9, 210}, {}},
       {"direction along the walk", [](Molecule &m) { MoleculeBuilder(m).atom(6).atom(8).bond(0, 1, 1, 1).done(); },
        {6, 107, 204, 8, 210}, dirs},
       {"direction against the walk", [](Molecule &m) { MoleculeBuilder(m).atom(6).atom(8).bond(1, 0, 1, 2).done(); },
        {6, 107, 207, 205, 8, 210}, dirs},
       {"direction either, highlighted", [](Molecule &m) {
           // The bond is built from atom 1 to atom 0 while the walk goes from 0 to 1, so 207 marks
           // the reversal ahead of the direction code 206. The bond's own codes, highlight 208
           // first, stand between the bond code and the next atom. The second 208 belongs to atom
           // 1 and therefore follows that atom's number.
           MoleculeBuilder(m).atom(6).atom(8).bond(1, 0, 1, 3).done();
           m.highlightBond(0);
           m.highlightAtom(1);
        },
        {6, 107, 208, 207, 206, 8, 208, 210}, dirs_hl},
       {"directions not asked for", [](Molecule &m) { MoleculeBuilder(m).atom(6).atom(8).bond(1, 0, 1, 2).done(); },
        {6, 107, 8, 210}, {}},
       {"ABS, pyramid rigid in written order",
        [](Molecule &m) { halogenCentre(m, MoleculeStereocenters::STEREO_TYPE_ABS, 0, {1, 2, 3, 4}); },
        withTail({6, 166}), {}},
       {"ABS, pyramid inverted in written order",
        [](Molecule &m) { halogenCentre(m, MoleculeStereocenters::STEREO_TYPE_ABS, 0, {2, 1, 3, 4}); },
        withTail({6, 175}), {}},
       {"AND group 2", [](Molecule &m) { halogenCentre(m, MoleculeStereocenters::STEREO_TYPE_AND, 2, {1, 2, 3, 4}); },
        withTail({6, 159}), {}},
       {"OR group 4, inverted",
        [](Molecule &m) { halogenCentre(m, MoleculeStereocenters::STEREO_TYPE_OR, 4, {1, 2, 4, 3}); },
        withTail({6, 174}), {}},
       {"ANY", [](Molecule &m) { halogenCentre(m, MoleculeStereocenters::STEREO_TYPE_ANY, 0, {2, 1, 3, 4}); },
        withTail({6, 157}), {}},
   };

   for (const WriteCase &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Each row needs a new molecule, because builders such as halogenCentre address their atoms
      // by fixed indices from 0.
      Molecule mol;
      c.build(mol);
      EXPECT_EQ(hex(c.expected), hex(cmfOf(mol, c.opt)));
   }
}

TEST(CmfSaverTest, FlagArraysAreWrittenPerAtomAndBond)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(6).bond(0, 1).done();
   // The arrays are indexed by atom and by bond and handed over by pointer, so they must live
   // until saveMolecule returns.
   Array<int> atom_flags, bond_flags;
   atom_flags.push(3);
   atom_flags.push(1 | 4); // bit 2 has no code
   bond_flags.push(5);

   Array<char> buf;
   ArrayOutput out(buf);
   CmfSaver saver(out);
   saver.atom_flags = &atom_flags;
   saver.bond_flags = &bond_flags;
   saver.saveMolecule(mol);
   // Each set bit gives one code behind its atom or bond. Atom 0 has 3, bits 0 and 1, and gives
   // 202 and 203; the bond has 5, bits 0 and 2, and gives 199 and 201; atom 1 also has 5 but gives
   // only 202.
   EXPECT_EQ(hex({6, 202, 203, 107, 199, 201, 6, 202, 210}), hex(bytesOf(buf)));
}

TEST(CmfSaverTest, RingSlotsBeyondFifteenUseCyclesPlus)
{
   // 41 rings open at the hub at once: slots 0 to 40
   Molecule mol;
   // A hub and 42 chain atoms make 43 atoms. The 41 chain bonds and 42 hub bonds make 83, the
   // counts checked after loading.
   fan(mol, 42);
   Bytes bytes = cmfOf(mol);

   Bytes expected = {105, 1, X};
   for (int slot = 0; slot <= 40; slot++)
   {
      // One 136 is written for each full 16 in the slot number, then 120 plus the rest. Slot 40 is
      // 16 + 16 + 8 and gives 136, 136, 128.
      for (int n = slot; n >= 16; n -= 16)
         expected.push_back(136);
      expected.push_back((unsigned char)(120 + slot % 16));
   }
   // This has to be an ASSERT: the next line forms an iterator expected.size() bytes into the
   // record, which is valid only if the record is that long.
   ASSERT_GE(bytes.size(), expected.size());
   EXPECT_EQ(hex(expected), hex(Bytes(bytes.begin(), bytes.begin() + expected.size())));

   // the encodings the table names
   std::string text = hex(expected);
   // The searches rely on hex printing the bytes as decimal numbers with one space between them
   // and none at the end.
   EXPECT_NE(std::string::npos, text.find(" 135 136 120 136 121"));   // 15, 16, 17
   EXPECT_NE(std::string::npos, text.find(" 136 135 136 136 120 "));  // 31, 32
   // The last match has to start exactly one pattern length before the end of the text, which
   // makes slot 40 the final opening.
   EXPECT_EQ(text.size() - std::string("136 136 128").size(), text.rfind("136 136 128")); // 40

   Molecule back;
   loadCmf(bytes, back);
   EXPECT_EQ(43, back.vertexCount());
   EXPECT_EQ(83, back.edgeCount());
   // Saving the copy must give the same record byte for byte. This also covers the chain and the
   // ring closures, which the prefix comparison above leaves out.
   EXPECT_EQ(hex(bytes), hex(cmfOf(back)));
}

TEST(CmfSaverTest, ExtensionSectionRecordsComeInTheirFixedOrder)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(RSITE_ATOM_NUMBER).rsiteBits(1).atom(6).bond(0, 1).done();
   mol.setRSiteAttachmentOrder(0, 1, 0);

   // added in the reverse of the written order: the kinds keep theirs
   int m = mol.multiple_groups.add();
   mol.multiple_groups[m].atoms.push(1);
   mol.multiple_groups[m].bonds.push(0);
   mol.multiple_groups[m].parent_atoms.push(1);
   mol.multiple_groups[m].multiplier = 2;
   int r = mol.repeating_units.add();
   mol.repeating_units[r].atoms.push(1);
   mol.repeating_units[r].bonds.push(0);
   mol.repeating_units[r].subscript.appendString("n", true);
   mol.repeating_units[r].connectivity = 2;
   int s = mol.superatoms.add();
   mol.superatoms[s].atoms.push(1);
   mol.superatoms[s].bonds.push(0);
   mol.superatoms[s].label.appendString("L", true);
   mol.superatoms[s].attachment_bond = 0;
   int d = mol.data_sgroups.add();
   mol.data_sgroups[d].atoms.push(1);
   mol.data_sgroups[d].bonds.push(0);
   mol.data_sgroups[d].field_name.appendString("F", true);
   mol.data_sgroups[d].data.appendString("D", false); // no terminator: same bytes
   // The position code shares one byte with the two flags set below: 3 + 16 + 64 = 83. The low
   // four bits are left to the position.
   mol.data_sgroups[d].position_code = 3;
   mol.data_sgroups[d].detached = true;
   mol.data_sgroups[d].display_units = true;
   int g = mol.generic_sgroups.add();
   mol.generic_sgroups[g].atoms.push(1);
   mol.generic_sgroups[g].bonds.push(0);

   CmfOptions opt;
   opt.mapping = true;
   // Lists carry their length in front: 212 is followed by one atom (1), one bond (0), then the
   // field name and the data, each with its length. The mapping record 223 closes the section with
   // two atoms (0, 1) and one bond (0).
   Bytes expected = {106, 1, 107, 6, 211,                      //
                     217, 0, 1, 1,                              // R-site 0: order 0 is atom 1
                     216, 1, 1, 1, 0,                           //
                     212, 1, 1, 1, 0, 1, 'F', 1, 'D', 3 | 16 | 64, //
                     213, 1, 1, 1, 0, 1, 'L', 1,                // bond 0, stored + 1
                     214, 1, 1, 1, 0, 1, 'n', 2,                //
                     215, 1, 1, 1, 0, 1, 1, 2,                  //
                     223, 2, 0, 1, 1, 0,                        //
                     210};
   Bytes bytes = cmfOf(mol, opt);
   EXPECT_EQ(hex(expected), hex(bytes));

   Molecule back;
   loadCmf(bytes, back);
   // The walk visits the atoms as 0, 1, their own order, so indexOrder lines up the original and
   // the copy without a separate written sequence.
   EXPECT_EQ(describe(mol, indexOrder(mol)), describe(back, indexOrder(back)));
   EXPECT_EQ(hex(bytes), hex(cmfOf(back, opt)));
}

TEST(CmfSaverTest, RefusesWhatTheFormatCannotHold)
{
   struct Case
   {
      const char *name;
      std::function<void(Molecule &)> build;
      const char *message;
   };
   // Several limits follow from the byte layout. A charge of 128 would be stored as 256, and
   // carbon 200 is 188 above the default 12, which would give 188 + 100 = 288; neither fits one
   // byte. The label length has one byte too. Stereo groups have codes for 1 to 4 only: 158 to 161
   // for AND and 162 to 165 for OR.
   const Case cases[] = {
       {"charge +128", [](Molecule &m) { pseudoX(m, 128); }, "CMF saver: unexpected atom charge: 128"},
       {"long label",
        [](Molecule &m) { MoleculeBuilder(m).atom(6).pseudo(std::string(256, 'a').c_str()).done(); },
        "CMF saver: pseudo-atom labels 256 characters long are not supported (255 is the limit)"},
       {"isotope far off", [](Molecule &m) { MoleculeBuilder(m).atom(6, 0, 200).done(); },
        "CMF saver: unexpected C isotope: 200"},
       {"stereo group 5",
        [](Molecule &m) { halogenCentre(m, MoleculeStereocenters::STEREO_TYPE_AND, 5, {1, 2, 3, 4}); },
        "CMF saver: stereogroup number 5 out of range"},
       {"bad data position",
        [](Molecule &m) {
           m.addAtom(6);
           // add() returns the index of the new group, which is used at once to reach it. Ten is
           // the first position code refused.
           m.data_sgroups[m.data_sgroups.add()].position_code = 10;
        },
        "CMF saver: DataSGroup dasp_pos field should be less than 10: 10"},
       {"negative multiplier",
        [](Molecule &m) {
           m.addAtom(6);
           m.multiple_groups[m.multiple_groups.add()].multiplier = -1;
        },
        "CMF saver: internal error: SGroup multiplier is negative: -1"},
       {"bad superatom bond",
        [](Molecule &m) {
           m.addAtom(6);
           // Bond indices are stored plus one here, so -1 would still come out as 0, while -2 is
           // the first value that would turn negative.
           m.superatoms[m.superatoms.add()].attachment_bond = -2;
        },
        "CMF saver: internal error: SGroup bond index is invalid: -2"},
       {"negative S-group index",
        [](Molecule &m) {
           m.addAtom(6);
           m.generic_sgroups[m.generic_sgroups.add()].atoms.push(-1);
        },
        "CMF saver: Internal error: index is invald: -1"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Molecule mol;
      c.build(mol);
      EXPECT_EQ(c.message, messageOf<CmfSaver::Error>([&] { cmfOf(mol); }));
   }
}

// --- reading ---------------------------------------------------------------

namespace
{
   // Atoms as numbers with charges, bonds as ends, order and topology.
   std::string brief(Molecule &mol)
   {
      std::string s;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         s += std::to_string(mol.getAtomNumber(i));
         if (mol.getAtomCharge(i) != 0)
            s += "(" + std::to_string(mol.getAtomCharge(i)) + ")";
         // The space follows each atom, so two unbonded atoms read "6 8 |" and an empty molecule
         // just "|".
         s += " ";
      }
      s += "|";
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         const Edge &e = mol.getEdge(b);
         // Whatever is not ring topology prints as c, so an unset topology would look like a chain
         // bond.
         s += " " + std::to_string(e.begin) + "-" + std::to_string(e.end) + ":" + std::to_string(mol.getBondOrder(b)) +
              (mol.getBondTopology(b) == EDGE_TOPOLOGY_RING ? "r" : "c");
      }
      return s;
   }
} // namespace

TEST(CmfLoaderTest, BytesGiveMolecules)
{
   struct Case
   {
      Bytes bytes;
      const char *expected;
   };
   // An empty stream reads as an empty molecule, like a lone 210. Ring topology comes from the
   // bond code, not from the graph: 6, 108, 6, 110, 6, 116, 6 is an open chain, yet its bonds read
   // as r. A closing bond runs from the atom that closes the ring to the one that opened it, so
   // benzene ends in 5-0. In the last row 119 returns to atom 0, where the bond to atom 3 starts.
   const Case cases[] = {
       {{}, "|"},
       {{210}, "|"},
       {{6, 107, 6, 107, 8, 210}, "6 6 8 | 0-1:1c 1-2:1c"},
       {{6, 120, 117, 6, 117, 6, 117, 6, 117, 6, 117, 6, 117, 120, 210},
        "6 6 6 6 6 6 | 0-1:4r 1-2:4r 2-3:4r 3-4:4r 4-5:4r 5-0:4r"},
       {{6, 118, 107, 8, 119, 107, 7, 210}, "6 8 7 | 0-1:1c 0-2:1c"},
       {{6, 142, 8, 210}, "6 8 |"},
       {{6, 221, 0, 210}, "6(-128) |"},
       {{6, 137, 210}, "6(-5) |"},
       {{6, 108, 6, 110, 6, 116, 6, 210}, "6 6 6 6 | 0-1:1r 1-2:2r 2-3:3r"},
       // a closure inside a branch, the last branch bare
       {{6, 120, 118, 108, 6, 108, 6, 108, 120, 119, 107, 8, 210}, "6 6 6 8 | 0-1:1r 1-2:1r 2-0:1r 0-3:1c"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(hex(c.bytes));
      Molecule mol;
      // errorOf turns a reader error into text, so one bad row does not keep the later rows from
      // running.
      EXPECT_EQ("<no exception>", errorOf([&] { loadCmf(c.bytes, mol); }));
      EXPECT_EQ(c.expected, brief(mol));
   }
}

TEST(CmfLoaderTest, ReadsEveryAtomModifier)
{
   // N+ 15N radical AND-1 centre, allene-free; pseudo-atom with attachment
   // points and flags; R-site 220 bits
   Bytes bytes = {7, 143, 152, 197, 186, 209, 1, 202, 208, 107, 105, 2, 'A', 'b', 209, 2, 203,
                  107, 220, 128, 2, 210};
   BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
   CmfLoader loader(scanner);
   Array<int> atom_flags;
   loader.atom_flags = &atom_flags;
   Molecule mol;
   loader.loadMolecule(mol);

   ASSERT_EQ(3, mol.vertexCount());
   // Modifiers apply to the atom before them. 143 is 142 + 1, a charge of +1; 152 is one above the
   // default isotope code 151, so nitrogen gets 14 + 1 = 15; 186 fixes one hydrogen.
   EXPECT_EQ(7, mol.getAtomNumber(0));
   EXPECT_EQ(1, mol.getAtomCharge(0));
   EXPECT_EQ(15, mol.getAtomIsotope(0));
   EXPECT_EQ(2, mol.getAtomRadical(0));
   EXPECT_EQ(1, mol.getImplicitH(0));
   EXPECT_TRUE(mol.isAtomHighlighted(0));
   EXPECT_STREQ("Ab", mol.getPseudoAtom(1));
   // The bytes after 220 form a packed number, low seven bits first: 128 adds 0 and says that more
   // follows, 2 adds 2 * 128 = 256.
   EXPECT_EQ(256, mol.getRSiteBits(2));
   // The lookup takes the order and the position among points of that order, and returns the atom.
   // Order 1 sits on atom 0 and order 2 on atom 1.
   EXPECT_EQ(0, mol.getAttachmentPoint(1, 0));
   EXPECT_EQ(1, mol.getAttachmentPoint(2, 0));
   // The reader fills one entry per atom, 0 for an atom without flags. 202 sets bit 0 and 203 sets
   // bit 1, hence 1, 2, 0.
   EXPECT_EQ(std::vector<int>({1, 2, 0}), toVector(atom_flags));
}

TEST(CmfLoaderTest, StereocentreCodesRebuildThePyramid)
{
   // C with F, Cl, Br: 158 AND group 1; 167 the same inverted
   auto load = [](unsigned char code, bool skip, Molecule &mol) {
      Bytes bytes = {6, code, 118, 107, 9, 119, 118, 107, 17, 119, 107, 35, 210};
      BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
      CmfLoader loader(scanner);
      loader.skip_stereocenters = skip;
      loader.loadMolecule(mol);
   };
   Molecule plain, inverted, skipped;
   load(158, false, plain);
   load(167, false, inverted);
   load(167, true, skipped);

   ASSERT_EQ(MoleculeStereocenters::STEREO_TYPE_AND, plain.stereocenters.getType(0));
   ASSERT_EQ(MoleculeStereocenters::STEREO_TYPE_AND, inverted.stereocenters.getType(0));
   EXPECT_EQ(1, inverted.stereocenters.getGroup(0));
   const int *p = plain.stereocenters.getPyramid(0);
   const int *q = inverted.stereocenters.getPyramid(0);
   // Neighbours enter the pyramid in the order read, and -1 fills the fourth place, for which
   // there is no atom. Code 167 is 158 + 9: same type and group, opposite parity, which appears as
   // 2 and 3 exchanged.
   EXPECT_EQ(std::vector<int>({1, 2, 3, -1}), std::vector<int>(p, p + 4));
   EXPECT_EQ(std::vector<int>({1, 3, 2, -1}), std::vector<int>(q, q + 4));
   // The code byte must still be consumed when centres are skipped, or the branches behind it
   // would be misread.
   EXPECT_EQ(0, skipped.stereocenters.size());
}

TEST(CmfLoaderTest, VersionOneRepeatingUnitsHaveNoSubscript)
{
   // a repeating unit over atom 0: no bonds, connectivity 2
   Bytes v1 = {6, 211, 214, 1, 0, 0, 2, 210};
   Bytes v2 = {6, 211, 214, 1, 0, 0, 1, 'k', 2, 210};
   Molecule a, b;
   // The third argument is the format version. In version 1 the connectivity comes straight after
   // the bond list, and the subscript is filled in as "n". Read as version 2, the same byte 2
   // would be taken for a text length.
   loadCmf(v1, a, 1);
   loadCmf(v2, b, 2);
   ASSERT_EQ(1, a.repeating_units.size());
   EXPECT_EQ("n", textOf(a.repeating_units[a.repeating_units.begin()].subscript));
   EXPECT_EQ(2, a.repeating_units[a.repeating_units.begin()].connectivity);
   EXPECT_EQ("k", textOf(b.repeating_units[b.repeating_units.begin()].subscript));
}

TEST(CmfLoaderTest, MappingRecordRestoresOwnIndices)
{
   // written C, O, N; own order N(written 2), C(written 0), O(written 1)
   Bytes bytes = {6, 118, 107, 8, 119, 107, 7, 211, 223, 3, 2, 0, 1, 2, 1, 0, 210};
   BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
   CmfLoader loader(scanner);
   Molecule mol;
   loader.loadMolecule(mol);
   // Seven characters cover just the atom part. The bonds are checked further down by the smaller
   // and larger index, so the direction in which they are stored does not matter.
   EXPECT_EQ("7 6 8 |", brief(mol).substr(0, 7));
   EXPECT_TRUE(loader.has_mapping);
   // The record gives for each own index the place where the atom was written: 2, 0, 1. The
   // inverse goes from written to own: C was written first and owns 1, O owns 2, N owns 0. The
   // bond list 1, 0 is its own inverse, so only the atoms tell the two directions apart.
   EXPECT_EQ(std::vector<int>({1, 2, 0}), toVector(loader.inv_atom_mapping_to_restore));
   EXPECT_EQ(std::vector<int>({1, 0}), toVector(loader.inv_bond_mapping_to_restore));
   // own bond 0 was written second (C-N), own bond 1 first (C-O)
   const Edge &e0 = mol.getEdge(0);
   const Edge &e1 = mol.getEdge(1);
   EXPECT_EQ(0, std::min(e0.begin, e0.end));
   EXPECT_EQ(1, std::max(e0.begin, e0.end));
   EXPECT_EQ(1, std::min(e1.begin, e1.end));
   EXPECT_EQ(2, std::max(e1.begin, e1.end));
}

TEST(CmfLoaderTest, DamagedBytesGiveTheReadersErrors)
{
   struct Case
   {
      Bytes bytes;
      const char *message;
   };
   // The place in the record decides what a byte means: after a bond code an atom must follow, so
   // in 6, 107, 210 the 210 is a bad atom number, not the end. Closing a ring frees its slot, so
   // the second 108, 120 in the third row finds nothing open. A new ring may not skip slots: 136,
   // 136, 120 asks for 16 + 16 + 0 = 32 while 0 is next. A record that has begun needs its 210
   // even when the molecule looks complete.
   const Case cases[] = {
       {{6, 136}, "CMF loader: CYCLES_PLUS symbol must not be the last one"},
       {{6, 136, 6}, "CMF loader: CYCLES_PLUS symbol must be followed by a cycle number"},
       {{6, 120, 107, 6, 107, 6, 108, 120, 108, 120, 210}, "CMF loader: bad cycle number after bond symbol"},
       {{6, 120, 107, 6, 107, 6, 108, 121, 210}, "CMF loader: invalid index 1 (size=1)"},
       {{6, 120, 120}, "CMF loader: cycle #0 already in use"},
       {{6, 121, 107, 6, 210}, "CMF loader: cycle #1 opened beyond the next free slot 0"},
       {{6, 136, 136, 120, 210}, "CMF loader: cycle #32 opened beyond the next free slot 0"},
       {{6, 107}, "CMF loader: nothing is after the bond code"},
       {{6, 211}, "CMF loader: _readExtSection: unexpected end of the stream"},
       {{6, 211, 5, 210}, "CMF loader: unexpected code: 5"},
       {{6, 107, 6, 107, 8}, "CMF loader: unexpected end of the stream before the end code"},
       {{6, 142}, "CMF loader: unexpected end of the stream before the end code"},
       {{6, 107, 210}, "CMF loader: bad atom number: 210"},
       {{120, 210}, "CMF loader: bad atom number: 120"},
       {{6, 6, 210}, "CMF loader: cannot decode bond: code 6"},
       {{105}, "CMF loader: pseudo-atom identifier must be followed by length"},
       {{105, 0, 210}, "CMF loader: empty pseudo-atom"},
       {{105, 3, 'a'}, "CMF loader: pseudo-atom label is incomplete"},
       {{6, 156}, "CMF loader: expecting mass difference"},
       {{6, 209}, "CMF loader: expected attachment index"},
       {{6, 119, 120, 210}, "CMF loader: stack underflow"},
       {{142, 6, 210}, "CMF loader: stack underflow"},
       {{6, 120, 107, 120, 210}, "CMF loader: can't have loop-edge on vertex 0"},
       {{6, 177, 210}, "CMF loader: invalid molecule allene stereo marker"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(hex(c.bytes));
      Molecule mol;
      std::string msg = messageOf<CmfLoader::Error>([&] { loadCmf(c.bytes, mol); });
      // The loop-edge message is matched by its essential part, whatever text surrounds it; the
      // other rows compare the whole message.
      if (strstr(c.message, "loop-edge") != nullptr)
         EXPECT_NE(std::string::npos, msg.find("can't have loop-edge on vertex 0")) << msg;
      else
         EXPECT_EQ(c.message, msg);
   }
}

TEST(CmfLoaderTest, ConsecutiveMoleculesOfOneStream)
{
   Molecule a, b, c;
   MoleculeBuilder(a).atom(6).atom(8).bond(0, 1).done();
   addRing(b, 5, 6, 1);
   Bytes stream = cmfOf(a);
   Bytes second = cmfOf(b);
   stream.insert(stream.end(), second.begin(), second.end());
   stream.push_back(7);
   stream.push_back(210);

   BufferScanner scanner((const char *)stream.data(), (int)stream.size());
   // One loader and one target serve the whole stream. Each call must stop right behind its
   // record's 210 and must replace what m held before, since nothing clears it in between.
   CmfLoader loader(scanner);
   Molecule m;
   loader.loadMolecule(m);
   EXPECT_EQ("6 8 | 0-1:1c", brief(m));
   loader.loadMolecule(m);
   EXPECT_EQ(5, m.vertexCount());
   EXPECT_EQ(hex(second), hex(cmfOf(m)));
   loader.loadMolecule(m);
   EXPECT_EQ("7 |", brief(m));
   // The final 210 has to be consumed as well; otherwise the next call would start on it and not
   // at the end of the stream.
   EXPECT_TRUE(scanner.isEOF());
   // nothing left: an empty molecule
   loader.loadMolecule(m);
   EXPECT_EQ(0, m.vertexCount());
}

TEST(CmfLoaderTest, RSitesRoundTripTheirIsotopeAndEveryBit)
{
   // R-sites are written against the element table's slot 0, like
   // pseudo-atoms; the reader uses the same slot
   Molecule mol;
   MoleculeBuilder(mol).atom(RSITE_ATOM_NUMBER, 0, 2).rsiteBits((int)0x80000001u).done();
   // The expected bytes depend on this: with a default mass of 0, isotope 2 is a difference of +2
   // and gets code 153.
   ASSERT_EQ(0, Element::getDefaultIsotope(0));
   // The bits are packed seven at a time, low ones first, with 128 added while more follow.
   // 0x80000001 gives 1 + 128 = 129, then three empty groups as 128, then 8 for the top bit, since
   // 8 << 28 is bit 31.
   Bytes bytes = cmfOf(mol);
   EXPECT_EQ(hex({220, 129, 128, 128, 128, 8, 153, 210}), hex(bytes));

   Molecule back;
   loadCmf(bytes, back);
   EXPECT_TRUE(back.isRSite(0));
   EXPECT_EQ(2, back.getAtomIsotope(0));
   EXPECT_EQ((int)0x80000001u, back.getRSiteBits(0));
}
