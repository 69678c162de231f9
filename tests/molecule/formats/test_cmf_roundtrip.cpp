/*
 * Builds molecules by hand or from SMILES, sends them through CmfSaver and CmfLoader and compares
 * the original with what was read. The main test takes the fixtures of one table through sixteen
 * option sets, adds directions and highlighting, and then saves the read molecule a second time.
 * The saver's atom sequence ties the two sides together: entry i is the original index of the atom
 * written i-th, which becomes index i in a plain read. The other tests cover the loader's skip
 * options, stated valences and the hydrogens of aromatic atoms.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// Written and read back under every option combination, rich molecules come
// back as they were (in written order, or on their own indices with the
// mapping record) and rewrite to the same bytes.

namespace
{
   void setParity(Molecule &mol, int bond, int parity)
   {
      mol.cis_trans.setParity(bond, parity);
      mol.cis_trans.restoreSubstituents(bond);
   }

   // Atoms 1 to 3 are F, Cl and Br on centre 0, 5 and 6 the charged O and N on centre 4, and 8 to
   // 10 the ends on centre 7. Isotope 13 on atom 8 tells it from the plain carbon 9; without it
   // centre 7 would have two equal neighbours.
   void stereoAndCharges(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      // 0 centre ABS, 4 centre AND-1 with an implicit hydrogen, 7 centre OR-2
      b.atom(6).atom(9).atom(17).atom(35).atom(6).atom(8, -1).atom(7, 1).atom(6).atom(6, 0, 13).atom(6).atom(16);
      b.bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4).bond(4, 5).bond(4, 6).bond(6, 7).bond(7, 8).bond(7, 9).bond(7, 10);
      b.done();
      // The neighbours of a centre, in the order that carries its configuration; -1 in p4 stands
      // for the implicit hydrogen of atom 4, whose bonded neighbours are 0, 5 and 6.
      int p0[4] = {1, 2, 3, 4}, p4[4] = {6, 0, 5, -1}, p7[4] = {10, 8, 9, 6};
      mol.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_ABS, 0, p0);
      mol.stereocenters.add(4, MoleculeStereocenters::STEREO_TYPE_AND, 1, p4);
      mol.stereocenters.add(7, MoleculeStereocenters::STEREO_TYPE_OR, 2, p7);
   }

   void cisTrans(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      for (int i = 0; i < 8; i++)
         b.atom(6);
      b.bond(0, 1, 2);
      for (int i = 1; i < 8; i++)
         b.bond(i, (i + 1) % 8);
      // chain 8-9=10-11 on ring atom 4, then 11-12=13-14(Cl) ignored
      b.atom(6).atom(6).atom(6).atom(6).atom(6).atom(6).atom(17);
      b.bond(4, 8).bond(8, 9).bond(9, 10, 2).bond(10, 11).bond(11, 12).bond(12, 13, 2).bond(13, 14);
      b.done();
      // Bonds count in the order they were added: 0 is the ring's double bond, 1 to 7 the rest of
      // the ring, 8 is 4-8, 10 is 9=10 and 13 is 12=13. A bond inserted earlier shifts these
      // numbers.
      setParity(mol, b.bondIdx(0), MoleculeCisTrans::CIS_PARITY);
      setParity(mol, b.bondIdx(10), MoleculeCisTrans::TRANS_PARITY);
      mol.cis_trans.ignore(b.bondIdx(13));
   }

   // add() takes the middle atom, then its two ends. The first two substituents sit on the first
   // end and the last two on the second: in s1, 4 and 3 are on atom 1, 6 and 5 on atom 2. In s2
   // the entries -1 are the implicit hydrogens of atoms 7 and 9.
   void allenes(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      // F(H)C=C=C(Cl)C with the hydrogen stated first, and a second allene
      // with implicit hydrogens in its own component
      b.atom(6).atom(6).atom(6).atom(9).atom(1).atom(17).atom(6);
      b.bond(1, 0, 2).bond(0, 2, 2).bond(1, 3).bond(1, 4).bond(2, 5).bond(2, 6);
      b.atom(6).atom(6).atom(6).atom(9).atom(35);
      b.bond(7, 8, 2).bond(8, 9, 2).bond(10, 7).bond(9, 11);
      b.done();
      int s1[4] = {4, 3, 6, 5};
      mol.allene_stereo.add(0, 1, 2, s1, 1);
      int s2[4] = {10, -1, 11, -1};
      mol.allene_stereo.add(8, 7, 9, s2, 2);
   }

   // Bit n of the mask names R-group n, so 6 allows R1 and R2 on atom 0, and 1 << 10 puts R10 on
   // atom 4. pseudo() relabels the carbon added just before it, atom 3, and adds no atom.
   void rsitesAndAttachments(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      b.atom(RSITE_ATOM_NUMBER).rsiteBits(6).atom(6).atom(7).atom(6).pseudo("Pol");
      b.atom(RSITE_ATOM_NUMBER).rsiteBits(1 << 10);
      b.bond(0, 1).bond(0, 2).bond(3, 1).bond(2, 4).bond(1, 2);
      b.done();
      // On atom 0 neighbour 2 comes first and neighbour 1 second, against the index order, so an
      // order rebuilt from the indices would differ.
      mol.setRSiteAttachmentOrder(0, 2, 0);
      mol.setRSiteAttachmentOrder(0, 1, 1);
      mol.setRSiteAttachmentOrder(4, 2, 0);
      mol.addAttachmentPoint(1, 2);
      mol.addAttachmentPoint(2, 1);
      mol.addAttachmentPoint(2, 2);
   }

   void sgroups(Molecule &mol)
   {
      addChain(mol, 6, 6);
      int g = mol.generic_sgroups.add();
      mol.generic_sgroups[g].atoms.push(0);
      mol.generic_sgroups[g].atoms.push(1);
      mol.generic_sgroups[g].bonds.push(0);

      int d = mol.data_sgroups.add();
      BaseMolecule::DataSGroup &dat = mol.data_sgroups[d];
      dat.atoms.push(2);
      dat.field_name.appendString("NAME", true);
      dat.data.appendString("x\ny", true);
      dat.position_code = 5;
      dat.relative = true;
      dat.display_pos.set(1.5f, -2);
      Vec2f(&db)[2] = dat.brackets.push();
      db[0].set(0, 0);
      db[1].set(0, 1);

      int s = mol.superatoms.add();
      BaseMolecule::Superatom &sup = mol.superatoms[s];
      sup.atoms.push(4);
      sup.atoms.push(3);
      sup.bonds.push(2);
      sup.bonds.push(3);
      sup.label.appendString("Boc", true);
      sup.attachment_bond = 2;
      sup.bond_vector.set(0.5f, -0.5f);

      int r = mol.repeating_units.add();
      BaseMolecule::RepeatingUnit &ru = mol.repeating_units[r];
      ru.atoms.push(1);
      ru.atoms.push(2);
      ru.atoms.push(3);
      ru.bonds.push(0);
      ru.bonds.push(3);
      ru.subscript.appendString("m", true);
      ru.connectivity = BaseMolecule::RU_EITHER;
      for (int k = 0; k < 2; k++)
      {
         Vec2f(&rb)[2] = ru.brackets.push();
         rb[0].set((float)k, 0);
         rb[1].set((float)k, 2);
      }

      int m = mol.multiple_groups.add();
      BaseMolecule::MultipleGroup &mul = mol.multiple_groups[m];
      mul.atoms.push(4);
      mul.atoms.push(5);
      mul.parent_atoms.push(4);
      mul.multiplier = 2;

      // a second generic group after the others, to keep pool order
      int g2 = mol.generic_sgroups.add();
      mol.generic_sgroups[g2].atoms.push(5);
   }

   // The hole at index 1 leaves 13 atoms on indices 0 and 2 to 13, so vertexEnd() is larger than
   // vertexCount() and an atom's index differs from its rank. Arrays kept by atom index must be
   // sized by vertexEnd().
   void holesAndAromatics(Molecule &mol)
   {
      MoleculeBuilder b(mol);
      // pyrrole with [nH], a hole atom and a hole bond in between, then a
      // pyridinium with a methyl on N
      b.atom(7).hcount(1).holeAtom().atom(6).atom(6).atom(6).atom(6);
      b.bond(0, 2, 4).holeBond(0, 3).bond(2, 3, 4).bond(3, 4, 4).bond(4, 5, 4).bond(5, 0, 4);
      b.atom(7, 1).atom(6).atom(6).atom(6).atom(6).atom(6).atom(6).atom(8, 0, 0, 2);
      for (int i = 0; i < 6; i++)
         b.bond(6 + i, 6 + (i + 1) % 6, 4);
      b.bond(6, 12).bond(12, 13);
      b.done();
   }

   const struct
   {
      const char *name;
      void (*build)(Molecule &);
   } kFixtures[] = {
       {"stereo and charges", stereoAndCharges}, {"cis-trans", cisTrans},       {"allenes", allenes},
       {"R-sites and attachments", rsitesAndAttachments}, {"S-groups", sgroups}, {"holes and aromatics", holesAndAromatics},
   };

   // Directions and highlighting on a fixed share of the atoms and bonds.
   void decorate(Molecule &mol)
   {
      int k = 0;
      // k counts the bonds visited and not their indices, so a hole does not shift the pattern. Of
      // three bonds in a row the first gets direction 1 and the highlight, the second direction 2,
      // the third neither.
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b), k++)
      {
         if (k % 3 != 2)
            mol.setBondDirection(b, k % 3 + 1);
         if (k % 3 == 0)
            mol.highlightBond(b);
      }
      k = 0;
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a), k++)
         if (k % 2 == 1)
            mol.highlightAtom(a);
   }

   struct Saved
   {
      Bytes bytes;
      // sequence[i] is the index, in the molecule saved, of the atom written i-th.
      std::vector<int> sequence;
   };

   Saved save(Molecule &mol, const CmfOptions &opt, const Array<int> *atom_flags, const Array<int> *bond_flags)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      CmfSaver saver(out);
      saver.save_bond_dirs = opt.bond_dirs;
      saver.save_highlighting = opt.highlighting;
      saver.save_mapping = opt.mapping;
      saver.atom_flags = atom_flags;
      saver.bond_flags = bond_flags;
      saver.saveMolecule(mol);
      Saved s;
      s.bytes = bytesOf(buf);
      // Copied out because the sequence belongs to the saver, which ends with this function.
      s.sequence.assign(saver.getAtomSequence().data(), saver.getAtomSequence().data() + saver.getAtomSequence().size());
      return s;
   }
} // namespace

TEST(CmfRoundTripTest, EveryOptionCombinationOverRichMolecules)
{
   for (const auto &fixture : kFixtures)
   {
      for (int combo = 0; combo < 16; combo++)
      {
         CmfOptions opt;
         // The four low bits of combo switch one option each: combo 5, binary 0101, writes
         // directions and the mapping record but no highlighting and no flags.
         opt.bond_dirs = (combo & 1) != 0;
         opt.highlighting = (combo & 2) != 0;
         opt.mapping = (combo & 4) != 0;
         bool flags = (combo & 8) != 0;
         SCOPED_TRACE(std::string(fixture.name) + " options " + std::to_string(combo));

         Molecule mol;
         fixture.build(mol);
         decorate(mol);

         Array<int> atom_flags, bond_flags;
         atom_flags.clear_resize(mol.vertexEnd());
         for (int i = 0; i < atom_flags.size(); i++)
            atom_flags[i] = i % 4;
         bond_flags.clear_resize(mol.edgeEnd());
         for (int i = 0; i < bond_flags.size(); i++)
            bond_flags[i] = (i * 3) % 8;

         Saved saved = save(mol, opt, flags ? &atom_flags : nullptr, flags ? &bond_flags : nullptr);

         BufferScanner scanner((const char *)saved.bytes.data(), (int)saved.bytes.size());
         CmfLoader loader(scanner);
         Array<int> read_atom_flags, read_bond_flags;
         loader.atom_flags = &read_atom_flags;
         loader.bond_flags = &read_bond_flags;
         Molecule back;
         ASSERT_EQ("<no exception>", errorOf([&] { loader.loadMolecule(back); }));
         EXPECT_TRUE(scanner.isEOF());
         EXPECT_EQ(opt.mapping, loader.has_mapping);

         // Atom i of a plain read is atom saved.sequence[i] of the original, so the original is
         // described in that order. With the mapping record both sides use their own index order.
         if (opt.mapping)
            EXPECT_EQ(describe(mol, indexOrder(mol), opt), describe(back, indexOrder(back), opt));
         else
            EXPECT_EQ(describe(mol, saved.sequence, opt), describe(back, indexOrder(back), opt));

         // flags come in written order
         ASSERT_EQ((int)saved.sequence.size(), read_atom_flags.size());
         for (size_t i = 0; i < saved.sequence.size(); i++)
            EXPECT_EQ(flags ? atom_flags[saved.sequence[i]] & 3 : 0, read_atom_flags[(int)i]);
         // Only the length is checked directly. With flags and mapping the values are covered by
         // the byte comparison below, since wrongly read bond flags would be written back
         // differently.
         EXPECT_EQ(mol.edgeCount(), read_bond_flags.size());

         // Rewritten, the same molecule again; with the mapping record even the
         // same bytes. Without it the read molecule's neighbour lists run in
         // written order, which the walk takes last first: another walk.
         Array<int> back_atom_flags, back_bond_flags;
         // The read molecule's indices are taken to have no gaps: entries up to vertexEnd() are
         // filled from an array that is as long as the atom count.
         back_atom_flags.clear_resize(back.vertexEnd());
         back_bond_flags.clear_resize(back.edgeEnd());
         // Read flags stand in written order. atom_mapping_to_restore[i] gives the written
         // position of the atom now at index i; without mapping that position is i itself.
         for (int i = 0; i < back_atom_flags.size(); i++)
            back_atom_flags[i] = read_atom_flags[opt.mapping ? loader.atom_mapping_to_restore[i] : i];
         for (int i = 0; i < back_bond_flags.size(); i++)
            back_bond_flags[i] = read_bond_flags[opt.mapping ? loader.bond_mapping_to_restore[i] : i];
         Saved again = save(back, opt, flags ? &back_atom_flags : nullptr, flags ? &back_bond_flags : nullptr);
         if (opt.mapping)
            EXPECT_EQ(hex(saved.bytes), hex(again.bytes));
         else
         {
            Molecule twice;
            loadCmf(again.bytes, twice);
            EXPECT_EQ(describe(back, again.sequence, opt), describe(twice, indexOrder(twice), opt));
         }
      }
   }
}

TEST(CmfRoundTripTest, SkipOptionsLeaveOutWhatTheyName)
{
   Molecule mol;
   stereoAndCharges(mol);
   Molecule ct;
   cisTrans(ct);
   mol.mergeWithMolecule(ct, nullptr, 0);
   Bytes bytes = cmfOf(mol);

   BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
   CmfLoader loader(scanner);
   loader.skip_cistrans = true;
   loader.skip_stereocenters = true;
   loader.skip_valence = true;
   Molecule back;
   loader.loadMolecule(back);
   // A skipped mark still has to be consumed from the stream; the full atom count shows that
   // reading went on past it.
   EXPECT_EQ(mol.vertexCount(), back.vertexCount());
   EXPECT_EQ(0, back.stereocenters.size());
   for (int b = back.edgeBegin(); b != back.edgeEnd(); b = back.edgeNext(b))
   {
      EXPECT_EQ(0, back.cis_trans.getParity(b));
      EXPECT_FALSE(back.cis_trans.isIgnored(b));
   }

}

TEST(CmfRoundTripTest, StatedValencesAreAppliedUnlessSkipped)
{
   // the pyrrole nitrogen is written first: its hydrogen, then its valence
   Molecule mol;
   holesAndAromatics(mol);
   Bytes bytes = cmfOf(mol);
   EXPECT_EQ(hex({7, 186, 181}), hex(Bytes(bytes.begin(), bytes.begin() + 3)));

   // a carbon stated divalent
   const Bytes stated = {6, 180, 210};
   // The lone carbon gives 2 from the record, and 4, the usual valence of carbon, when the
   // statement is skipped.
   for (bool skip : {false, true})
   {
      BufferScanner scanner((const char *)stated.data(), (int)stated.size());
      CmfLoader loader(scanner);
      loader.skip_valence = skip;
      Molecule back;
      loader.loadMolecule(back);
      EXPECT_EQ(skip ? 4 : 2, back.getAtomValence(0));
   }
}

// Aromatic atoms as a SMILES reader gives them: a record keeps the hydrogens of an atom whose ring bonds do
// not tell them (a carbon with four neighbours), so that it reads back with the same counts; before, such a
// record could not be read at all. Where the bonds tell them, the records stay as stored indexes hold them.
TEST(CmfRoundTripTest, AromaticHydrogensTheBondsDoNotTellAreKept)
{
   // Three cases pin exact bytes; the three with an empty record check the round trip alone. In
   // each of those an aromatic carbon has four neighbours: in C1CCc2ccccc21C the last aromatic
   // carbon is bonded to the one before it, to the atoms that opened rings 2 and 1, and to the
   // final C.
   struct Case
   {
      const char *smiles;
      Bytes record; // empty: not fixed here
   } cases[] = {{"Cc1ccccc1", {6, 107, 6, 120, 117, 6, 117, 6, 117, 6, 117, 6, 117, 6, 117, 120, 210}},
                {"c1ccncc1", {6, 120, 117, 6, 117, 6, 117, 7, 185, 181, 117, 6, 117, 6, 117, 120, 210}},
                {"Oc1ccc[nH]1", {8, 107, 6, 120, 117, 7, 186, 181, 117, 6, 117, 6, 117, 6, 117, 120, 210}},
                {"CCc1(C)ccccc1", {}},
                {"C1CCc2ccccc21C", {}},
                {"COc1cc[nH]c1C=C1C(=O)Nc2ccc([N+](=O)[O-])cc21CC", {}}};
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      tavrel::BufferScanner scanner(c.smiles);
      tavrel::SmilesLoader(scanner).loadMolecule(mol);
      std::vector<int> sequence;
      Bytes bytes = cmfOf(mol, CmfOptions(), &sequence);
      if (!c.record.empty())
      {
         EXPECT_EQ(hex(c.record), hex(bytes));
      }
      Molecule back;
      ASSERT_EQ("<no exception>", errorOf([&] { loadCmf(bytes, back); }));
      ASSERT_EQ((int)sequence.size(), back.vertexCount());
      for (int i = 0; i < (int)sequence.size(); i++)
         EXPECT_EQ(mol.getImplicitH(sequence[i]), back.getImplicitH(i)) << "atom " << sequence[i];
   }
}
