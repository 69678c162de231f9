/*
 * Pins the exact bytes of compact reaction records and of the container around them, then loads
 * them back. Expected records are put together from a literal header, molecule bytes from the
 * molecule saver alone, and one map-number byte per atom, so a mismatch points to the reaction
 * layer. Several tests repeat the round trip through a dictionary, using one dictionary for saving
 * and loading. The container tests add the tag, the flag byte, the older version and the handling
 * of coordinates and bond directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lzw_dictionary.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "molecule/molecule_builders.h"
#include "reaction/crf_test_helpers.h"
#include "reaction/reaction_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// The record bytes of the compact reaction format and its container.

namespace
{
   const int R = BaseReaction::ROLE_REACTANT;
   const int P = BaseReaction::ROLE_PRODUCT;
   const int C = BaseReaction::ROLE_CATALYST;

   Bytes prefix(const Bytes &b, size_t n)
   {
      // The min keeps a record shorter than n from being read past its end; the comparison then
      // fails on the text instead.
      return Bytes(b.begin(), b.begin() + std::min(n, b.size()));
   }

   Bytes cmfWithFlags(Molecule &mol, const std::vector<int> &atom_flags, const std::vector<int> &bond_flags)
   {
      // Gives the molecule bytes expected inside a reaction record whose marks travel as atom and
      // bond flags. The saver gets pointers to these arrays, so they must live until saveMolecule
      // returns.
      Array<int> af, bf;
      setArray(af, atom_flags);
      setArray(bf, bond_flags);
      Array<char> buf;
      ArrayOutput out(buf);
      CmfSaver saver(out);
      saver.atom_flags = &af;
      saver.bond_flags = &bf;
      saver.saveMolecule(mol);
      return bytesOf(buf);
   }

   // C(F)(Cl)(Br)I drawn flat, an absolute centre.
   void drawnCentre(Molecule &mol)
   {
      MoleculeBuilder(mol)
          .atom(6).xyz(0, 0)
          .atom(9).xyz(1, 0)
          .atom(17).xyz(0, 1)
          .atom(35).xyz(-1, 0)
          .atom(53).xyz(0, -1)
          .bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4)
          .done();
      // The four neighbours of atom 0, by index. No bond direction is set here, so wedges seen
      // after loading must come from this centre.
      int pyramid[4] = {1, 2, 3, 4};
      mol.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid);
   }

   int countDirections(BaseMolecule &mol)
   {
      int n = 0;
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         if (mol.getBondDirection(b) != 0)
            n++;
      return n;
   }
} // namespace

TEST(CrfTest, HeaderIsPlainWithOrWithoutDictionary)
{
   // A header holds the reactant count, the product count and a flag byte, then a catalyst count
   // only if there are catalysts. Flag 1 announces map numbers and 2 announces catalysts, hence 3
   // with both. Counts take seven bits per byte, low part first: 130 = 2 + 128 becomes 0x82, 0x01.
   struct Case
   {
      int reactants, products, catalysts;
      Bytes header;
   } cases[] = {
       {1, 1, 0, {0x01, 0x01, 0x01}},
       {1, 1, 2, {0x01, 0x01, 0x03, 0x02}},
       {0, 2, 1, {0x00, 0x02, 0x03, 0x01}},
       {130, 0, 0, {0x82, 0x01, 0x00, 0x01}},
   };
   for (const Case &c : cases)
   {
      Reaction rxn;
      // Roles are added in the reverse of their order in the header, so the counts cannot come out
      // right merely by following insertion order.
      for (int i = 0; i < c.catalysts; i++)
         addSmiles(rxn, C, "O");
      for (int i = 0; i < c.products; i++)
         addSmiles(rxn, P, "CC");
      for (int i = 0; i < c.reactants; i++)
         addSmiles(rxn, R, "C=C");

      EXPECT_EQ(hex(c.header), hex(prefix(crfOf(rxn), c.header.size())));
      LzwDict dict;
      EXPECT_EQ(hex(c.header), hex(prefix(crfOf(rxn, &dict), c.header.size())));
   }

   // With no molecules the header is the whole record, and the map-number flag is still set.
   Reaction empty;
   EXPECT_EQ(hex({0x00, 0x00, 0x01}), hex(crfOf(empty)));
}

TEST(CrfTest, MapNumberBytes)
{
   Molecule carbon;
   loadSmiles("C", carbon);
   Bytes cmf = cmfOf(carbon);

   struct Case
   {
      // The byte is the map number plus one: 0 becomes 0x01, and 254 becomes 0xFF, the largest
      // value that fits.
      int aam;
      unsigned char stored;
   } cases[] = {{0, 0x01}, {1, 0x02}, {254, 0xFF}};
   for (const Case &c : cases)
   {
      Reaction rxn;
      int s = rxn.addReactantCopy(carbon, nullptr, nullptr);
      rxn.getAAMArray(s)[0] = c.aam;
      Bytes record = crfOf(rxn);
      EXPECT_EQ(hex(concat({{0x01, 0x00, 0x01}, cmf, {c.stored}})), hex(record));

      Reaction back;
      EXPECT_EQ(0, loadCrf(record, back));
      EXPECT_EQ((std::vector<int>{c.aam}), toVector(back.getAAMArray(0)));
   }

   struct Refusal
   {
      // The message shows the number after one has been added, so 255 is reported as 256 and -1 as
      // 0. A stored zero is therefore refused as well as an overflow.
      int aam;
      const char *message;
   } refusals[] = {{255, "CRF saver: bad AAM value: 256"}, {-1, "CRF saver: bad AAM value: 0"}};
   for (const Refusal &r : refusals)
   {
      Reaction rxn;
      int s = rxn.addReactantCopy(carbon, nullptr, nullptr);
      rxn.getAAMArray(s)[0] = r.aam;
      EXPECT_EQ(r.message, messageOf<CrfSaver::Error>([&] { crfOf(rxn); }));
   }
}

TEST(CrfTest, ReactingCentresKeepTheirBits)
{
   struct Case
   {
      // Only the bits 2, 4 and 8 survive. For 13 = 8 + 4 + 1 the stored value is 12, and the three
      // named marks all come back as 0.
      int mark;
      int stored;
   } cases[] = {
       {BaseReaction::RC_NOT_CENTER, 0}, {BaseReaction::RC_UNMARKED, 0}, {BaseReaction::RC_CENTER, 0},
       {2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 12}, {14, 14},
       // a centre bit beside the others is lost alone
       {3, 2}, {13, 12}, {15, 14},
   };

   Molecule ethane;
   loadSmiles("CC", ethane);
   for (const Case &c : cases)
   {
      EXPECT_EQ(c.stored, CrfSaver::storedReactingCenter(c.mark)) << c.mark;

      Reaction rxn;
      int s = rxn.addProductCopy(ethane, nullptr, nullptr);
      rxn.getReactingCenterArray(s)[0] = c.mark;

      // the bits 2, 4 and 8 are the bond flags 1, 2 and 4
      Bytes record = crfOf(rxn);
      // Shifting right by one turns the mark into the bond flag: 12 becomes 6, and 14 becomes 7.
      // The two closing 0x01 bytes are the unset map numbers of ethane's two atoms.
      EXPECT_EQ(hex(concat({{0x00, 0x01, 0x01}, cmfWithFlags(ethane, {0, 0}, {c.stored >> 1}), {0x01, 0x01}})),
                hex(record))
          << c.mark;

      LzwDict dict;
      // The cast gives both list entries one type. In the second round the same dictionary is
      // filled by saving and then used for loading.
      for (LzwDict *d : {(LzwDict *)nullptr, &dict})
      {
         Reaction back;
         EXPECT_EQ(0, loadCrf(crfOf(rxn, d), back, d));
         EXPECT_EQ((std::vector<int>{c.stored}), toVector(back.getReactingCenterArray(0))) << c.mark;
      }
   }
}

TEST(CrfTest, InversionMarksCrossOverInTheFlags)
{
   Molecule propane;
   loadSmiles("CCC", propane);
   std::vector<int> sequence;
   // The expected bytes below list flags and map numbers by atom index, which holds only if the
   // atoms are written in index order. The test stops here if they are not.
   cmfOf(propane, CmfOptions(), &sequence);
   ASSERT_EQ((std::vector<int>{0, 1, 2}), sequence);

   Reaction rxn;
   int s = rxn.addReactantCopy(propane, nullptr, nullptr);
   // In the record an inverting atom has flag 2 and a retaining one flag 1, while the loaded marks
   // are 1 and 2. Copying the values without swapping them would exchange the two meanings.
   setArray(rxn.getInversionArray(s), {BaseReaction::INV_INVERTS, BaseReaction::INV_RETAINS, BaseReaction::INV_NONE});
   setArray(rxn.getAAMArray(s), {3, 0, 1});

   Bytes record = crfOf(rxn);
   EXPECT_EQ(hex(concat({{0x01, 0x00, 0x01}, cmfWithFlags(propane, {2, 1, 0}, {0, 0}), {0x04, 0x01, 0x02}})),
             hex(record));

   Reaction back;
   loadCrf(record, back);
   EXPECT_EQ((std::vector<int>{1, 2, 0}), toVector(back.getInversionArray(0)));
   EXPECT_EQ((std::vector<int>{3, 0, 1}), toVector(back.getAAMArray(0)));
}

TEST(CrfTest, FlagsWithoutMapNumbers)
{
   Molecule carbon;
   loadSmiles("C", carbon);
   Bytes cmf = cmfOf(carbon);

   // flags 0: the byte after the molecule is not read
   Reaction rxn;
   // The one byte left over is the 0x07. The map array then stays empty, and is not filled with
   // zeros.
   EXPECT_EQ(1, loadCrf(concat({{0x01, 0x00, 0x00}, cmf, {0x07}}), rxn));
   ASSERT_EQ(1, rxn.reactantCount());
   EXPECT_EQ(1, rxn.getMolecule(0).vertexCount());
   EXPECT_EQ(0, rxn.getAAMArray(0).size());

   // flags 2: a catalyst count, still no map numbers
   EXPECT_EQ(0, loadCrf(concat({{0x00, 0x00, 0x02, 0x01}, cmf}), rxn));
   EXPECT_EQ(1, rxn.catalystCount());
   EXPECT_EQ(0, rxn.getAAMArray(0).size());
}

TEST(CrfTest, MoleculesRoleByRoleInSlotOrder)
{
   // The slots are N 0, O 1, S 2, CN 3 and Cl 4, and removing slot 0 leaves a gap. Saving goes
   // through reactants, products and catalysts in turn, so loading gives S, Cl, CN, O in slots 0
   // to 3.
   Reaction rxn;
   addSmiles(rxn, P, "N");
   addSmiles(rxn, C, "O");
   addSmiles(rxn, R, "S");
   addSmiles(rxn, P, "CN");
   addSmiles(rxn, R, "Cl");
   rxn.remove(0);

   LzwDict dict;
   for (LzwDict *d : {(LzwDict *)nullptr, &dict})
   {
      Reaction back;
      EXPECT_EQ(0, loadCrf(crfOf(rxn, d), back, d));
      ASSERT_EQ(4, back.count());
      const char *expected[] = {"S", "Cl", "CN", "O"};
      int roles[] = {R, R, P, C};
      for (int i = 0; i < 4; i++)
      {
         // Asking for the next slot of the role after i - 1 must give i itself, which checks the
         // role and the position at once. For the first molecule the search starts from -1.
         EXPECT_EQ(i, back._nextElement(roles[i], i - 1)) << i;
         Molecule mol;
         loadSmiles(expected[i], mol);
         // Molecules are compared by their compact bytes, which covers atoms and bonds in one
         // step.
         EXPECT_EQ(hex(cmfOf(mol)), hex(cmfOf(back.getMolecule(i)))) << i;
      }
   }
}

TEST(QcrTest, ContainerTagsAndFlags)
{
   Reaction rxn;
   Molecule mol;
   drawnCentre(mol);
   rxn.addReactantCopy(mol, nullptr, nullptr);

   Bytes plain = crfOf(rxn);
   Bytes qcr = qcrOf(rxn, false);
   // The container is a three-letter tag and a flag byte in front of an unchanged compact record.
   // In the flag byte 1 stands for coordinates and 2 for bond directions, so both together give 3.
   EXPECT_EQ(hex(concat({{'Q', 'R', '2', 0}, plain})), hex(qcr));
   EXPECT_EQ(1, qcrOf(rxn, true)[3]);
   EXPECT_EQ(3, qcrOf(rxn, true, true)[3]);
   EXPECT_EQ(2, qcrOf(rxn, false, true)[3]);

   struct Case
   {
      // Only the first three characters count, so longer text passes, while text shorter than a
      // tag is refused.
      const char *text;
      bool accepted;
   } cases[] = {{"QR2", true}, {"QCR and more", true}, {"QM2", false}, {"QCM", false}, {"QC", false}, {"", false}};
   for (const Case &c : cases)
      EXPECT_EQ(c.accepted, QcrSaver::checkVersion(c.text)) << c.text;
   EXPECT_STREQ("QCR", QcrSaver::VERSION1);
   EXPECT_STREQ("QR2", QcrSaver::VERSION2);

   Reaction back;
   EXPECT_EQ("QCR loader: expected 'QCR' or 'QR2', got QM2. Resave your reaction with new format.",
             messageOf<QcrLoader::Error>([&] { loadQcr(concat({{'Q', 'M', '2', 0}, plain}), back); }));
   // Two bytes end inside the tag, and three end before the flag byte. Only the 12-character
   // prefix is compared, which shows which loader threw without fixing the rest of the wording.
   EXPECT_EQ("QCR loader: ", messageOf<QcrLoader::Error>([&] { loadQcr({'Q', 'R'}, back); }).substr(0, 12));
   EXPECT_EQ("QCR loader: ", messageOf<QcrLoader::Error>([&] { loadQcr({'Q', 'R', '2'}, back); }).substr(0, 12));
}

TEST(QcrTest, OldTagReadsVersionOne)
{
   // one reactant: a carbon with a repeating unit without a subscript, connectivity 1
   Bytes bytes = {'Q', 'C', 'R', 0, 0x01, 0x00, 0x01, 6, 211, 214, 1, 0, 0, 1, 210, 0x03};
   Reaction rxn;
   EXPECT_EQ(0, loadQcr(bytes, rxn));
   Molecule &mol = rxn.getMolecule(0);
   ASSERT_EQ(1, mol.repeating_units.size());
   // The missing subscript is filled in as "n" when the older version is read.
   EXPECT_EQ("n", textOf(mol.repeating_units[mol.repeating_units.begin()].subscript));
   // The last byte, 0x03, is map number 2 plus one.
   EXPECT_EQ((std::vector<int>{2}), toVector(rxn.getAAMArray(0)));

   // Only the tag changes, and the same molecule bytes are now refused by the molecule loader.
   // This shows that the version from the tag is handed down to it.
   bytes[1] = 'R';
   bytes[2] = '2';
   EXPECT_EQ("CMF loader: ", messageOf<CmfLoader::Error>([&] { loadQcr(bytes, rxn); }).substr(0, 12));
}

TEST(QcrTest, CoordinatesAndDirections)
{
   Molecule mol;
   drawnCentre(mol);
   // This mark cannot result from a stereocentre, so it tells stored directions apart from derived
   // ones.
   mol.setBondDirection(2, BaseMolecule::BOND_DIR_EITHER);
   Reaction rxn;
   rxn.addReactantCopy(mol, nullptr, nullptr);
   rxn.addProductCopy(mol, nullptr, nullptr);

   // coordinates without stored directions: wedges from the centres
   Reaction derived;
   EXPECT_EQ(0, loadQcr(qcrOf(rxn, true), derived));
   for (int s = derived.begin(); s != derived.end(); s = derived.next(s))
   {
      Molecule &m = derived.getMolecule(s);
      EXPECT_TRUE(m.have_xyz);
      EXPECT_GE(countDirections(m), 1);
      for (int b = m.edgeBegin(); b != m.edgeEnd(); b = m.edgeNext(b))
         EXPECT_NE(BaseMolecule::BOND_DIR_EITHER, m.getBondDirection(b));
      for (int a = m.vertexBegin(); a != m.vertexEnd(); a = m.vertexNext(a))
      {
         // The atom is found by element, so the check does not depend on the order in which atoms
         // come back. The tolerance allows for coordinates that are not stored exactly.
         if (m.getAtomNumber(a) == 35)
         {
            EXPECT_NEAR(-1.0f, m.getAtomXyz(a).x, 1e-3);
         }
      }
   }

   // stored directions stay as they were
   Reaction stored;
   EXPECT_EQ(0, loadQcr(qcrOf(rxn, true, true), stored));
   // The count of one is the mark set above; a wedge derived from the centre would raise it.
   EXPECT_EQ(1, countDirections(stored.getMolecule(1)));

   Reaction bare;
   // Without coordinates no wedges are derived, although the record still has the centre.
   EXPECT_EQ(0, loadQcr(qcrOf(rxn, false), bare));
   EXPECT_EQ(0, countDirections(bare.getMolecule(0)));
   EXPECT_FALSE(bare.getMolecule(0).have_xyz);
}
