// SMILES written from molecules and queries: exact texts of ring numbers,
// aromatic bonds, brackets and hydrogens, stereo marks, double-bond
// directions, R-sites, attachment points and the extended block, the
// writer's failures, and the failures of the block reader.

#include <gtest/gtest.h>

#include <string>

#include "molecule/molecule_builders.h"
#include "smiles_saver_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   struct WriteCase
   {
      const char *input;
      int save_flags;
      const char *expected;
   };

   // Molecules read from SMILES and written again; every row that writes
   // must also read back as the same molecule.
   const WriteCase WRITE_CASES[] = {
       {"", 0, ""},
       // aromatic bonds: unwritten inside all-lowercase rings, "-" between
       // aromatic atoms, ":" elsewhere
       {"c1ccccc1", 0, "c1ccccc1"},
       {"c1ccccc1c1ccccc1", 0, "c1c(-c2ccccc2)cccc1"},
       {"c1cc[si]cc1", 0, "c1:c:c:[Si]:c:c:1"},
       {"c:c", 0, "c:c"},
       {"c1ccc2ccccc2c1", 0, "c1cc2c(cccc2)cc1"},
       // aromatic atoms other than neutral C and O state their hydrogens
       {"c1cc[nH]c1", 0, "c1c[nH]cc1"},
       {"c1ccsc1", 0, "c1c[s]cc1"},
       {"c1ccco1", 0, "c1occc1"},
       // ring numbers: the smallest free one, reused once closed
       {"C1CC1.C1CC1", 0, "C1CC1.C1CC1"},
       {"C1CC1C1CC1", 0, "C1C(C2CC2)C1"},
       {"C12C3C4C5C6C7C8C9C%10C%11C1C2C3C4C5C6C7C8C9C%10%11", 0,
        "C12C3C4C5C6C7C8C9C%10C%11C(C13)C%11C%10C9C8C7C6C5C24"},
       // brackets: charges, isotopes, elements outside the organic subset
       {"[NH4+]", 0, "[NH4+]"},
       {"[13CH3][N+](=O)[O-]", 0, "[13CH3][N+]([O-])=O"},
       {"[Fe+2].[Cl-].[Cl-]", 0, "[Fe+2].[Cl-].[Cl-]"},
       {"[O-2]", 0, "[O-2]"},
       {"CC(=O)O", 0, "CC(O)=O"},
       // a bracket atom always states its hydrogens
       {"[CH3]", 0, "[CH3] |^1:0|"},
       {"[2H]C([H])([H])[H]", 0, "[2H]C([H])([H])[H]"},
       {"[2H]C([H])([H])[H]", SAV_IGNORE_H, "[2H]C"},
       // tetrahedral marks follow the written neighbour order
       {"F[C@H](Cl)Br", 0, "F[C@@H](Br)Cl"},
       {"F[C@@H](Cl)Br", 0, "F[C@H](Br)Cl"},
       {"[C@H](F)(Cl)Br", 0, "[C@@H](Br)(Cl)F"},
       {"C[C@](F)(Cl)Br", 0, "C[C@@](Br)(Cl)F"},
       {"[C@@H]12CC[C@H](C1)C2", 0, "[C@H]12C[C@@H](C1)CC2"},
       {"FC=[C@]=CF", 0, "FC=[C@]=CF"},
       {"FC=[C@@]=CF", 0, "FC=[C@@]=CF"},
       // double-bond directions: the first mark written is "/"
       {"F/C=C/F", 0, "F/C=C/F"},
       {"F/C=C\\F", 0, "F/C=C\\F"},
       {"F\\C=C\\F", 0, "F/C=C/F"},
       {"F/C=C/C=C/F", 0, "F/C=C/C=C/F"},
       {"F/C=C\\C=C/F", 0, "F/C=C\\C=C/F"},
       {"c1ccccc1/C=C/c1ccccc1", 0, "c1c(/C=C/c2ccccc2)cccc1"},
       // a ring double bond gets no marks; a trans one is listed with all
       // candidates of the save
       {"C1CCCCCCC/C=C/1", 0, "C1C=CCCCCCCC1 |t:1|"},
       {"C1CCCCCCC/C=C/1.C1CCCCCCC/C=C\\1", 0, "C1C=CCCCCCCC1.C1C=CCCCCCCC1 |c:11,t:1|"},
       // stereo groups, renumbered by their first written atoms
       {"C[C@H](O)N |a:1|", 0, "C[C@@H](N)O"},
       {"C[C@H](O)N.C[C@H](O)N |&1:1|", 0, "C[C@@H](N)O.C[C@@H](N)O |&1:1,a:5|"},
       {"C[C@H](O)[C@@H](N)Cl |&5:1,&7:3|", 0, "C[C@@H]([C@H](Cl)N)O |&1:1,&2:2|"},
       {"C[C@H](O)[C@@H](N)Cl |o3:1,3|", 0, "C[C@@H]([C@H](Cl)N)O |o1:1,2|"},
       {"CC(O)N |w:1|", 0, "CC(N)O |w:1|"},
       // canonize_chiralities: the first written centre of a group reads "@@"
       {"C[C@@H](O)[C@H](O)C |&1:1,3|", 0, "C[C@H]([C@@H](C)O)O |&1:1,2|"},
       {"C[C@@H](O)[C@H](O)C |&1:1,3|", SAV_CANONIZE, "C[C@@H]([C@H](C)O)O |&1:1,2|"},
       {"C[C@H](O)[C@H](O)C |&1:1,3|", SAV_CANONIZE, "C[C@@H]([C@@H](C)O)O |&1:1,2|"},
       {"C[C@@H](O)[C@H](O)C", SAV_CANONIZE, "C[C@H]([C@@H](C)O)O"},
       // R-sites: roots of their own, ring numbers from 91
       {"C([*:1])[*:2]", 0, "C%91%92.[*:1]%91.[*:2]%92 |$;_R1;_R2$|"},
       {"C([*:1])[*:2]", SAV_JOINED_RSITES, "C([*:2])[*:1] |$;_R2;_R1$|"},
       {"C([*:1])[*:2]", SAV_NO_RSITE_NUMBERS, "C%91%92.[*]%91.[*]%92 |$;_R1;_R2$|"},
       {"[*:1]C([*:2])([*:3])C([*:4])([*:5])C([*:6])([*:7])C([*:8])([*:9])[*:10]", 0,
        "[*:1]C%89%90C%91%92C%93%94C%95%96%97.[*:2]%89.[*:3]%90.[*:4]%91.[*:5]%92.[*:6]%93.[*:7]%94.[*:8]%95."
        "[*:9]%96.[*:10]%97 |$_R1;;;;;_R2;_R3;_R4;_R5;_R6;_R7;_R8;_R9;_R10$|"},
       // labels, radicals and highlighting read and written back
       {"CC* |$;;Xy$|", 0, "CC[*] |$;;Xy$|"},
       {"CC* |$;;_AP1$|", 0, "CC%91.[*:1]%91 |$;;_AP1$|"},
       {"[CH2]C[CH]C |^1:0,^3:2|", 0, "[CH2]C[CH]C |^1:0,^3:2|"},
       {"CCO |ha:0,1,hb:1|", 0, "CCO |ha:0,1,hb:1|"},
       {"CCO |hb:0|", 0, "CCO |hb:0|"},
       // polymer units keep their marks
       {"CC{-}OC{+n}C", 0, "CC{-}OC{+n}C"},
   };

   TEST(SmilesSaverTest, WrittenTexts)
   {
      for (const WriteCase &c : WRITE_CASES)
      {
         SCOPED_TRACE(c.input);
         Molecule mol;
         loadSmiles(c.input, mol);
         EXPECT_EQ(c.expected, saveOrError(mol, c.save_flags));
         int compare = CMP_GROUPS_AS_SETS | ((c.save_flags & SAV_IGNORE_H) ? CMP_ALLOW_FOLDED_HYDROGENS : 0);
         EXPECT_EQ("", roundTrip(mol, c.save_flags, nullptr, compare));
      }
   }

   TEST(SmilesSaverTest, WrittenOrderAndComponents)
   {
      Molecule mol;
      loadSmiles("C([*:1])[*:2]", mol);
      std::vector<int> written;
      int components = 0;
      saveSmiles(mol, 0, &written, nullptr, &components);
      EXPECT_EQ((std::vector<int>{0, 1, 2}), written);
      EXPECT_EQ(3, components);

      // written bonds: a tree bond at its atom, a ring bond at its closure
      loadSmiles("C1CC1O", mol);
      Array<char> buf;
      ArrayOutput out(buf);
      SmilesSaver saver(out);
      saver.saveMolecule(mol);
      EXPECT_EQ("C1C(O)C1", text(buf));
      EXPECT_EQ((std::vector<int>{0, 2, 3, 1}), toVector(saver.writtenAtoms()));
      EXPECT_EQ((std::vector<int>{2, 3, 1, 0}), toVector(saver.writtenBonds()));
      EXPECT_EQ(1, saver.writtenComponents());

      // holes left by removed atoms and bonds are passed over
      Molecule holes;
      MoleculeBuilder(holes).atom(6).holeAtom().atom(8).atom(7).holeBond(0, 3).bond(0, 2).bond(2, 3).done();
      EXPECT_EQ("CON", saveSmiles(holes, 0, &written));
      EXPECT_EQ((std::vector<int>{0, 2, 3}), written);
      EXPECT_EQ("", roundTrip(holes));

      // a second save starts afresh
      loadSmiles("O.N", mol);
      buf.clear();
      saver.saveMolecule(mol);
      EXPECT_EQ("O.N", text(buf));
      EXPECT_EQ(2, saver.writtenComponents());
      EXPECT_EQ((std::vector<int>{}), toVector(saver.writtenBonds()));
   }

   TEST(SmilesSaverTest, AtomMapNumbers)
   {
      Molecule mol;
      loadSmiles("CCO", mol);
      const int aam[] = {3, 0, 12};
      Array<char> buf;
      ArrayOutput out(buf);
      SmilesSaver saver(out);
      saver.atom_atom_mapping = aam;
      saver.saveMolecule(mol);
      EXPECT_EQ("[CH3:3]C[OH:12]", text(buf));
   }

   TEST(SmilesSaverTest, HydrogenCounts)
   {
      // a carbon with five bonds: the element rules give no count
      Molecule charged;
      MoleculeBuilder(charged).atom(6, 1).atom(6).atom(6).atom(6).atom(6).atom(6)
          .bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4).bond(0, 5).done();
      EXPECT_EQ("SMILES saver: unsure hydrogen count on atom #0", saveOrError(charged));
      EXPECT_EQ("[C+](C)(C)(C)(C)C", saveOrError(charged, SAV_IGNORE_BAD_H));

      Molecule neutral;
      MoleculeBuilder(neutral).atom(6).atom(6).atom(6).atom(6).atom(6).atom(6)
          .bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4).bond(0, 5).done();
      EXPECT_EQ("C(C)(C)(C)(C)C", saveOrError(neutral));

      // hydrogens folded by ignore_hydrogens count on their neighbour
      Molecule water;
      MoleculeBuilder(water).atom(8, 1).atom(1).atom(1).atom(1).bond(0, 1).bond(0, 2).bond(0, 3).done();
      EXPECT_EQ("[OH3+]", saveOrError(water, SAV_IGNORE_H));
      EXPECT_EQ("[O+]([H])([H])[H]", saveOrError(water));
   }

   TEST(SmilesSaverTest, BlockSectionsFromBuiltMolecules)
   {
      // a pseudo-atom in third place
      Molecule pseudo;
      MoleculeBuilder(pseudo).atom(6).atom(6).atom(6).pseudo("Xy").bond(0, 1).bond(1, 2).done();
      EXPECT_EQ("CC[*] |$;;Xy$|", saveOrError(pseudo));

      // two doublets and one singlet
      Molecule radicals;
      MoleculeBuilder(radicals).atom(6, 0, 0, 2).atom(6, 0, 0, 1).atom(6, 0, 0, 2).bond(0, 1).bond(1, 2).done();
      EXPECT_EQ("[CH2][C][CH2] |^1:0,2,^3:1|", saveOrError(radicals));
      EXPECT_EQ("", roundTrip(radicals));

      // an attachment point: a trailing atom that the reader takes away
      Molecule ap;
      MoleculeBuilder(ap).atom(6).atom(8).bond(0, 1).done();
      ap.addAttachmentPoint(1, 1);
      EXPECT_EQ("CO%91.[*:1]%91 |$;;_AP1$|", saveOrError(ap));
      EXPECT_EQ("", roundTrip(ap));
      EXPECT_EQ("SMILES saver: can not write attachment points without permission to write the Extended SMILES "
                "block (probably because you are saving reaction SMILES)",
                saveOrError(ap, SAV_NO_BLOCK));

      // polymer marks stay right after their atom, before its ring numbers
      Molecule unit;
      loadSmiles("CC{-}OC{+n}C", unit);
      unit.addAttachmentPoint(1, 3);
      EXPECT_EQ("CC{-}OC{+n}%91C.[*:1]%91 |$;;;;;_AP1$|", saveOrError(unit));
      EXPECT_EQ("", roundTrip(unit));
      Molecule back;
      loadSmiles(saveOrError(unit), back);
      ASSERT_EQ(1, back.repeating_units.size());
      EXPECT_EQ((std::vector<int>{1, 2, 3}), toVector(back.repeating_units[back.repeating_units.begin()].atoms));

      // eleven R-site bonds and attachment points: the high range starts at 88
      Molecule many;
      loadSmiles("[*:1]C([*:2])([*:3])C([*:4])([*:5])C([*:6])([*:7])C([*:8])([*:9])[*:10]", many);
      many.addAttachmentPoint(1, 1);
      std::string smiles = saveOrError(many);
      // R-site rings of an atom come before its attachment points
      EXPECT_EQ("[*:1]C%88%89%90C%91%92C%93%94C%95%96%97.[*:2]%88.[*:3]%89.[*:4]%91.[*:5]%92.[*:6]%93.[*:7]%94."
                "[*:8]%95.[*:9]%96.[*:10]%97.[*:1]%90 |$_R1;;;;;_R2;_R3;_R4;_R5;_R6;_R7;_R8;_R9;_R10;_AP1$|",
                smiles);
      EXPECT_EQ("", roundTrip(many));
   }

   TEST(SmilesSaverTest, DoubleBondsWithoutMarks)
   {
      // the middle double bond can carry stereo but has none: marks on its
      // single bonds would give it one, so the outer bonds go to the block
      Molecule triene;
      loadSmiles("F/C=C/C=C/C=C/F", triene);
      int middle = triene.findEdgeIndex(3, 4);
      triene.cis_trans.setParity(middle, 0);
      EXPECT_EQ("FC=CC=CC=CF |t:1,5|", saveOrError(triene));
      EXPECT_EQ("", roundTrip(triene));

      // at a fusion atom the ring cannot say cis or trans: neither marks
      // nor an entry, while the other trans ring bond is listed
      Molecule fused;
      loadSmiles("C1CCCCCCC2=C1CCCCCCC2.C1CCCCCCC/C=C/1", fused);
      int fusion = fused.findEdgeIndex(7, 8);
      fused.cis_trans.restoreSubstituents(fusion);
      fused.cis_trans.setParity(fusion, MoleculeCisTrans::TRANS_PARITY);
      EXPECT_EQ("C1C2CCCCCCCC=2CCCCCC1.C1C=CCCCCCCC1 |t:18|", saveOrError(fused));

      // a lone cis bond of a ring large enough for trans is listed: without
      // the section it would read back without a parity; in a small ring
      // the ring alone says cis
      Molecule ring_cis;
      loadSmiles("C1CCCCCCC/C=C\\1", ring_cis);
      EXPECT_EQ(MoleculeCisTrans::CIS_PARITY, ring_cis.cis_trans.getParity(ring_cis.findEdgeIndex(8, 9)));
      EXPECT_EQ("C1C=CCCCCCCC1 |c:1|", saveOrError(ring_cis));
      EXPECT_EQ("", roundTrip(ring_cis));
      Molecule small_cis;
      loadSmiles("C1CCC/C=C\\1", small_cis);
      small_cis.cis_trans.restoreSubstituents(small_cis.findEdgeIndex(4, 5));
      small_cis.cis_trans.setParity(small_cis.findEdgeIndex(4, 5), MoleculeCisTrans::CIS_PARITY);
      EXPECT_EQ("C1C=CCCC1", saveOrError(small_cis));

      // a hydrogen folded by ignore_hydrogens carries no mark; the other
      // substituent of its end does
      Molecule folded;
      loadSmiles("[H]/C(F)=C/F", folded);
      EXPECT_EQ("[H]/C(=C/F)/F", saveOrError(folded));
      EXPECT_EQ("C(=C/F)/F", saveOrError(folded, SAV_IGNORE_H));
      EXPECT_EQ("", roundTrip(folded));
      EXPECT_EQ("", roundTrip(folded, SAV_IGNORE_H, nullptr, CMP_ALLOW_FOLDED_HYDROGENS));
   }

   TEST(SmilesSaverTest, QueriesWithoutSmartsMode)
   {
      QueryMolecule q;
      loadSmiles("[C;H]C(=O)[N+]", q, SMI_QUERY);
      EXPECT_EQ("[CH]C([N+])=O", saveOrError(q));

      // an atom without a definite element
      loadSmiles("*C", q, SMI_SMARTS);
      EXPECT_EQ("[*]C", saveOrError(q));
      loadSmiles("[C,N]C", q, SMI_QUERY);
      EXPECT_EQ("SMILES saver: undefined atom number", saveOrError(q));

      EXPECT_EQ("SMILES saver: ignore_hydrogens does not make sense for query molecules",
                saveOrError(q, SAV_IGNORE_H));
   }

   TEST(SmilesSaverTest, SmartsTexts)
   {
      struct
      {
         const char *smarts;
         const char *expected;
      } cases[] = {
          {"C", "[#6;A]"},
          {"[C;H]", "[#6;A;H]"},
          {"[CH0]", "[#6;A;H0]"},
          {"[+0]", "[!#1;+0]"},
          {"[!H]", "[!#1;!H]"},
          {"[!C]", "[!#1;!C]"},
          {"[!n]", "[!#1;!n]"},
          {"[C,N;!R]", "[#6&A,#7&A;!x]"},
          {"[R0].[r5].[x2].[v4].[X3].[D3]", "[!#1;x0].[!#1;r5].[!#1;x2].[!#1;v4].[!#1;X3].[!#1;D3]"},
          {"[$(C(=O)O);!$(C=N)]", "[$(C(=O)O);!$(C=N)]"},
          {"[13C]", "[#6;A;13]"},
          {"C-;@C.C!@C", "[#6;A]-;@[#6;A].[#6;A]!@[#6;A]"},
          {"cc.c~c.c@c.c:c", "[#6;a]-,:[#6;a].[#6;a]~[#6;a].[#6;a]@[#6;a].[#6;a]:[#6;a]"},
          {"C1CC1", "[#6;A]1-[#6;A]-[#6;A]-1"},
          {"F/C=C/F", "[#9]/[#6;A]=[#6;A]/[#9]"},
          {"[C@H](F)(Cl)Br", "[#6@@;A;H](-[#35])(-[#17])-[#9]"},
          {"[*:1]C", "[*:1]-[#6;A] |$_R1;$|"},
          {"C |^1:0|", "[#6;A] |^1:0|"},
          {"[*]C |$Xy;$|", "[*]-[#6;A] |$Xy;$|"},
      };
      for (const auto &c : cases)
      {
         SCOPED_TRACE(c.smarts);
         QueryMolecule q;
         loadSmiles(c.smarts, q, SMI_SMARTS);
         EXPECT_EQ(c.expected, saveOrError(q, SAV_SMARTS));
      }

      // a plain molecule in SMARTS mode writes its SMILES
      Molecule mol;
      loadSmiles("c1ccccc1C(=O)[O-]", mol);
      EXPECT_EQ(saveOrError(mol), saveOrError(mol, SAV_SMARTS));
   }

   TEST(SmilesSaverTest, SmartsTextsThatCannotBeWritten)
   {
      using QA = QueryMolecule::Atom;
      using QB = QueryMolecule::Bond;
      struct
      {
         QA *atom;
         const char *message;
      } cases[] = {
          {new QA(QueryMolecule::ATOM_VALENCE, 3), "SMILES saver: atom #0: query constraint 10 can not be written as SMARTS"},
          {new QA(QueryMolecule::ATOM_H_COUNT, 1, 3), "SMILES saver: atom #0: query constraint 13 can not be written as SMARTS"},
          {QA::nicht(QA::oder(new QA(QueryMolecule::ATOM_ELEMENT, 6), new QA(QueryMolecule::ATOM_ELEMENT, 7))),
           "SMILES saver: atom #0: this negation can not be written as SMARTS"},
          {QA::oder(new QA(QueryMolecule::ATOM_RADICAL, 2), new QA(QueryMolecule::ATOM_ELEMENT, 7)),
           "SMILES saver: atom #0: query constraint 9 can not be written as SMARTS"},
          {QA::oder(QA::und(QA::oder(new QA(QueryMolecule::ATOM_ELEMENT, 6), new QA(QueryMolecule::ATOM_ELEMENT, 7)),
                            new QA(QueryMolecule::ATOM_CHARGE, 1)),
                    new QA(QueryMolecule::ATOM_ELEMENT, 8)),
           "SMILES saver: atom #0: an OR inside an AND inside an OR can not be written as SMARTS"},
      };
      for (const auto &c : cases)
      {
         QueryMolecule q;
         q.addAtom(c.atom);
         EXPECT_EQ(c.message, saveOrError(q, SAV_SMARTS));
      }

      QueryMolecule q;
      q.addAtom(new QA(QueryMolecule::ATOM_ELEMENT, 6));
      q.addAtom(new QA(QueryMolecule::ATOM_ELEMENT, 6));
      q.addBond(0, 1, QB::nicht(QB::oder(new QB(QueryMolecule::BOND_ORDER, 1), new QB(QueryMolecule::BOND_ORDER, 2))));
      EXPECT_EQ("SMILES saver: this negation of a query bond can not be written as SMARTS", saveOrError(q, SAV_SMARTS));
      q.resetBond(0, new QB(QueryMolecule::BOND_ORDER, 7));
      EXPECT_EQ("SMILES saver: query bond constraint 22 (value 7) can not be written as SMARTS",
                saveOrError(q, SAV_SMARTS));
   }

   TEST(SmilesSaverTest, WriterFailures)
   {
      Molecule mol;
      MoleculeBuilder(mol).atom(6).atom(6).pseudo("a;b").bond(0, 1).done();
      EXPECT_EQ("SMILES saver: ';' not allowed inside pseudo-atom", saveOrError(mol));

      Array<char> buf;
      ArrayOutput out(buf);
      EXPECT_EQ("SMILES saver: empty pseudo-atom", errorOf([&] { SmilesSaver::writePseudoAtom("", out); }));
      EXPECT_EQ("SMILES saver: character 0x9 is not allowed inside pseudo-atom",
                errorOf([&] { SmilesSaver::writePseudoAtom("a\tb", out); }));
      EXPECT_EQ("SMILES saver: '$' not allowed inside pseudo-atom",
                errorOf([&] { SmilesSaver::writePseudoAtom("x$", out); }));

      // repeating units
      Molecule poly;
      loadSmiles("CCOCC", poly);
      addSGroup(poly.repeating_units, {1, 2});
      addSGroup(poly.repeating_units, {2, 3});
      EXPECT_EQ("SMILES saver: overlapping (nested?) repeating units can not be saved", saveOrError(poly));
      loadSmiles("CCO.CC", poly);
      addSGroup(poly.repeating_units, {1, 3});
      EXPECT_EQ("SMILES saver: disconnected repeating units not supported", saveOrError(poly));
      loadSmiles("CC(C)C", poly);
      addSGroup(poly.repeating_units, {1});
      EXPECT_EQ("SMILES saver: repeating units must have exactly two outgoing bonds, has 3", saveOrError(poly));

      // an R-site that allows two R-groups has no single number
      Molecule rsite;
      MoleculeBuilder(rsite).atom(RSITE_ATOM_NUMBER).rsiteBits(3).atom(6).bond(0, 1).done();
      EXPECT_EQ("molecule: getSingleAllowedRGroup(): multiple r-groups defined on atom #0", saveOrError(rsite));

      // A square grid of carbons walked depth first keeps about one ring open per column: a narrow one
      // is written and reads back, a wide one needs more than the 99 ring numbers there are.
      for (int width : {12, 60})
      {
         SCOPED_TRACE(width);
         Molecule grid;
         MoleculeBuilder b(grid);
         for (int i = 0; i < width * width; i++)
            b.atom(6);
         for (int r = 0; r < width; r++)
            for (int c = 0; c < width; c++)
            {
               if (c + 1 < width)
                  b.bond(r * width + c, r * width + c + 1);
               if (r + 1 < width)
                  b.bond(r * width + c, (r + 1) * width + c);
            }
         b.done();
         if (width < 20)
            EXPECT_EQ("", roundTrip(grid));
         else
            EXPECT_EQ("SMILES saver: bad cycle number: 100", saveOrError(grid));
      }
   }

   // --- the block reader ------------------------------------------------------------------------------------

   TEST(SmilesBlockReaderTest, Failures)
   {
      struct
      {
         const char *text;
         int flags;
         const char *message;
      } cases[] = {
          {"CC |$C$|", 0, "SMILES loader: only 1 atoms found in pseudo-atoms $...$ block"},
          {"CC |$;;$|", 0, "SMILES loader: extra ';' in pseudo-atoms $...$ block"},
          {"CC |$;", 0, "SMILES loader: end of input while reading $...$ block"},
          {"CC |&1:0|", 0, "SMILES loader: atom 0 is not a stereocenter"},
          {"CC |&1x|", 0, "SMILES loader: colon expected after '&'"},
          {"CC |&:0|", 0, "scanner: readUnsigned(): no digits"},
          {"CC |o1;0|", 0, "SMILES loader: colon expected after 'o'"},
          {"CC |a0|", 0, "SMILES loader: colon expected after 'a'"},
          {"CC |wX:0|", 0, "SMILES loader: colon expected after 'w'"},
          {"CC |^2:0|", 0, "SMILES loader: unsupported radical number: 2"},
          {"CC |^1,0|", 0, "SMILES loader: colon expected after radical number"},
          {"CC |c0|", 0, "SMILES loader: colon expected after 'c' identifier"},
          {"CC |t|", 0, "SMILES loader: colon expected after 't' identifier"},
          {"CC |hx:0|", 0, "SMILES loader: expected 'a' or 'b' after 'h', got 'x'"},
          {"CC |hb0|", 0, "SMILES loader: colon expected after 'hb'"},
          {"CC |ha:0", 0, "scanner: BufferScanner::read() error"},
          // numbers beyond the structure
          {"CC |ha:2|", 0, "SMILES loader: atom 2 of the extended block is out of range (2 atoms)"},
          {"CC |hb:1|", 0, "SMILES loader: bond 1 of the extended block is out of range (1 bonds)"},
          {"CC |c:1|", 0, "SMILES loader: bond 1 of the extended block is out of range (1 bonds)"},
          {"CC |&1:7|", SMI_IGNORE_STEREO, "SMILES loader: atom 7 of the extended block is out of range (2 atoms)"},
          {"CC |w:2|", 0, "SMILES loader: atom 2 of the extended block is out of range (2 atoms)"},
          {"CC |^1:0,2|", 0, "SMILES loader: atom 2 of the extended block is out of range (2 atoms)"},
          {"CC |ha:99999999999|", 0, "SMILES loader: number too large in the extended block"},
          {"CC* |$;;_AP4$|", 0, "SMILES loader: attachment point order 4 is out of range"},
          {"CC |c:0|", 0, "cis-trans: restoreSubstituents(): not a cis-trans bond"},
          // coordinates: x,y with an optional third value, ";" between entries
          {"CC |(1,2;3)|", 0, "SMILES loader: expected comma after X coordinate"},
          {"CC |(1,2x;3,4)|", 0, "SMILES loader: expected comma after Y coordinate"},
          {"CC |(1,2,3,4)|", 0, "SMILES loader: expected ';' after coordinates"},
          {"CC |(1,2)|", 0, "SMILES loader: only 1 coordinate entries for 2 atoms"},
          {"CC |(1,2;3,4;5,6)|", 0, "SMILES loader: more coordinate entries than the 2 atoms"},
          {"CC |(1,2;3,4,5x|", 0, "SMILES loader: expected ')' after coordinates"},
          {"CC |(1,2;x,4)|", 0, "scanner: readFloat(): error parsing"},
      };
      for (const auto &c : cases)
      {
         SCOPED_TRACE(c.text);
         EXPECT_EQ(c.message, smilesError(c.text, c.flags));
      }
   }

   TEST(SmilesBlockReaderTest, Sections)
   {
      Molecule mol;
      // an unknown section is passed over; the name follows the block
      loadSmiles("CCO |r:1,2,ha:2| ethanol", mol);
      EXPECT_TRUE(mol.isAtomHighlighted(2));
      EXPECT_FALSE(mol.isAtomHighlighted(1));
      EXPECT_EQ("name=ethanol", extrasText(mol));

      // a stereo group listing an atom without a mark passes with the option
      loadSmiles("C[C@H](O)N |&1:0,1|", mol, SMI_IGNORE_STEREO);
      EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_AND, mol.stereocenters.getType(1));
      EXPECT_EQ(1, mol.stereocenters.getGroup(1));

      // drawing hints are read and dropped
      loadSmiles("C[C@H](O)N |wU:1.2,wD:1|", mol);
      EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, mol.stereocenters.getType(1));

      // coordinates: the third value is optional and may be empty
      loadSmiles("CCO |(1,2,;3,4;5.5,-6,7)|", mol);
      EXPECT_TRUE(mol.have_xyz);
      EXPECT_FLOAT_EQ(3, mol.getAtomXyz(1).x);
      EXPECT_FLOAT_EQ(0, mol.getAtomXyz(1).z);
      EXPECT_FLOAT_EQ(7, mol.getAtomXyz(2).z);

      // "t:" and "c:" name the lowest-numbered substituent of each end
      loadSmiles("FC(Cl)=C(Br)I |c:2|", mol);
      int bond = mol.findEdgeIndex(1, 3);
      const int *subst = mol.cis_trans.getSubstituents(bond);
      int parity = mol.cis_trans.getParity(bond);
      bool f_br_cis = (parity == MoleculeCisTrans::CIS_PARITY) == ((subst[0] == 0) == (subst[2] == 4));
      EXPECT_TRUE(f_br_cis);

      // a query gets R-sites, labels and radicals in its trees
      QueryMolecule q;
      loadSmiles("[*]C* |$_R2;;Xy$,^1:1|", q, SMI_QUERY);
      EXPECT_EQ("rsite=2 and(elem=6,radical=2) label=0 | order=1 order=1", queryText(q));
      EXPECT_STREQ("Xy", q.getPseudoAtom(2));
   }
} // namespace
