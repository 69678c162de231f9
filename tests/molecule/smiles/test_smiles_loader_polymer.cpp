// Polymer marks "{-}" and "{+n}": unit membership, the repeating-unit and
// multiple-group S-groups, caps, and the refused forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   std::vector<int> bondPairs(BaseMolecule &mol, const Array<int> &bonds)
   {
      std::vector<int> res;
      for (int i = 0; i < bonds.size(); i++)
      {
         res.push_back(mol.getEdge(bonds[i]).begin);
         res.push_back(mol.getEdge(bonds[i]).end);
      }
      return res;
   }

   void expectEmptyBrackets(BaseMolecule::SGroup &sg)
   {
      ASSERT_EQ(2, sg.brackets.size());
      for (int i = 0; i < 2; i++)
         for (int k = 0; k < 2; k++)
         {
            EXPECT_EQ(0.f, sg.brackets[i][k].x);
            EXPECT_EQ(0.f, sg.brackets[i][k].y);
         }
   }

   struct UnitCase
   {
      const char *text;
      std::vector<int> atoms;
      std::vector<int> inner_bonds; // pairs of atoms
      const char *mol_atoms;        // caps are "*" pseudo-atoms after the written atoms
      const char *mol_bonds;
   };

   const UnitCase UNIT_CASES[] = {
       // in the middle of a chain: both crossing bonds, no caps
       {"CC{-}OC{+n}C", {1, 2, 3}, {1, 2, 2, 3}, "Ch3 Ch2 Oh0 Ch2 Ch3", "0-1:1 1-2:1 2-3:1 3-4:1"},
       // the whole molecule: a cap on each side
       {"C{-}CC{+n}", {0, 1, 2}, {0, 1, 1, 2}, "Ch2 Ch2 Ch2 * *", "0-1:1 1-2:1 0-3:1 2-4:1"},
       // at the start: a cap on the start atom
       {"C{-}CC{+n}C", {0, 1, 2}, {0, 1, 1, 2}, "Ch2 Ch2 Ch2 Ch3 *", "0-1:1 1-2:1 2-3:1 0-4:1"},
       // a branch off the closing atom belongs to the unit, the chain after it not
       {"C{-}CC{+n}(O)C", {0, 1, 2, 3}, {0, 1, 1, 2, 2, 3}, "Ch2 Ch2 Ch1 Oh1 Ch3 *",
        "0-1:1 1-2:1 2-3:1 2-4:1 0-5:1"},
       // only a bond at the start atom: it becomes the end bond, the cap goes to the other side
       {"CC{-}C{+n}", {1, 2}, {1, 2}, "Ch3 Ch2 Ch2 *", "0-1:1 1-2:1 2-3:1"},
       // other brace contents are ignored
       {"C{x}C{+x}C{}{-}C{+n}", {2, 3}, {2, 3}, "Ch3 Ch2 Ch2 Ch2 *", "0-1:1 1-2:1 2-3:1 3-4:1"},
   };

   TEST(SmilesLoaderPolymerTest, RepeatingUnits)
   {
      for (const UnitCase &c : UNIT_CASES)
      {
         SCOPED_TRACE(c.text);
         Molecule mol;
         loadSmiles(c.text, mol);
         EXPECT_EQ(c.mol_atoms, atomsText(mol));
         EXPECT_EQ(c.mol_bonds, bondsText(mol));
         ASSERT_EQ(1, mol.repeating_units.size());
         EXPECT_EQ(0, mol.multiple_groups.size());
         BaseMolecule::RepeatingUnit &ru = mol.repeating_units.at(mol.repeating_units.begin());
         EXPECT_EQ(BaseMolecule::RU_HEAD_TO_TAIL, ru.connectivity);
         EXPECT_EQ(c.atoms, toVector(ru.atoms));
         EXPECT_EQ(c.inner_bonds, bondPairs(mol, ru.bonds));
         expectEmptyBrackets(ru);
      }
   }

   TEST(SmilesLoaderPolymerTest, QueryCapsAreAnyAtoms)
   {
      QueryMolecule qmol;
      loadSmiles("C{-}CC{+n}", qmol, SMI_QUERY);
      EXPECT_EQ("elem=6 elem=6 elem=6 any any | order=1 order=1 order=1 order=1", queryText(qmol));
      EXPECT_EQ("0-1 1-2 0-3 2-4", bondsText(qmol, false));
      ASSERT_EQ(1, qmol.repeating_units.size());
      EXPECT_EQ((std::vector<int>{0, 1, 2}), toVector(qmol.repeating_units.at(qmol.repeating_units.begin()).atoms));
   }

   TEST(SmilesLoaderPolymerTest, CountOneIsAMultipleGroupWithoutCopies)
   {
      Molecule mol;
      loadSmiles("CC{-}OC{+nn=1}C", mol);
      EXPECT_EQ("Ch3 Ch2 Oh0 Ch2 Ch3", atomsText(mol));
      EXPECT_EQ(0, mol.repeating_units.size());
      ASSERT_EQ(1, mol.multiple_groups.size());
      BaseMolecule::MultipleGroup &mg = mol.multiple_groups.at(mol.multiple_groups.begin());
      EXPECT_EQ(1, mg.multiplier);
      EXPECT_EQ((std::vector<int>{1, 2, 3}), toVector(mg.atoms));
      EXPECT_EQ((std::vector<int>{1, 2, 3}), toVector(mg.parent_atoms));
      EXPECT_EQ((std::vector<int>{1, 2, 2, 3}), bondPairs(mol, mg.bonds));
      expectEmptyBrackets(mg);
   }

   struct CopyCase
   {
      const char *text;
      std::vector<int> atoms; // the unit, then each copy
      std::vector<int> inner_bonds;
      const char *mol_atoms;
      const char *mol_bonds;
      const char *extras;
   };

   const CopyCase COPY_CASES[] = {
       // copies chained between the end atom and its outer neighbour: C0-C1-O2-C3-(C5-O6-C7)-(C8-O9-C10)-C4
       {"CC{-}OC{+nn=3}C",
        {1, 2, 3, 5, 6, 7, 8, 9, 10},
        {1, 2, 2, 3, 5, 6, 6, 7, 8, 9, 9, 10},
        "Ch3 Ch2 Oh0 Ch2 Ch3 Ch2 Oh0 Ch2 Ch2 Oh0 Ch2",
        "0-1:1 1-2:1 2-3:1 3-5:1 5-6:1 6-7:1 7-8:1 8-9:1 9-10:1 10-4:1",
        ""},
       // the copies keep the hydrogen count written in brackets
       {"C[CH]{-}O{+nn=2}C", {1, 2, 4, 5}, {1, 2, 4, 5}, "Ch3 Ch1 Oh0 Ch3 Ch1 Oh0", "0-1:1 1-2:1 2-4:1 4-5:1 5-3:1", ""},
       // without bonds leaving the unit the copies stand alone
       {"C{-}O{+nn=2}", {0, 1, 2, 3}, {0, 1, 2, 3}, "Ch3 Oh1 Ch3 Oh1", "0-1:1 2-3:1", "comp=2"},
   };

   TEST(SmilesLoaderPolymerTest, MultipleGroupsCopyTheUnit)
   {
      for (const CopyCase &c : COPY_CASES)
      {
         SCOPED_TRACE(c.text);
         Molecule mol;
         loadSmiles(c.text, mol);
         EXPECT_EQ(c.mol_atoms, atomsText(mol));
         EXPECT_EQ(c.mol_bonds, bondsText(mol));
         EXPECT_EQ(c.extras, extrasText(mol));
         EXPECT_EQ(0, mol.repeating_units.size());
         ASSERT_EQ(1, mol.multiple_groups.size());
         BaseMolecule::MultipleGroup &mg = mol.multiple_groups.at(mol.multiple_groups.begin());
         EXPECT_EQ(c.atoms, toVector(mg.atoms));
         EXPECT_EQ(c.inner_bonds, bondPairs(mol, mg.bonds));
         int unit_size = (int)c.atoms.size() / mg.multiplier;
         EXPECT_EQ(std::vector<int>(c.atoms.begin(), c.atoms.begin() + unit_size), toVector(mg.parent_atoms));
         expectEmptyBrackets(mg);
      }

      QueryMolecule qmol;
      loadSmiles("CC{-}OC{+nn=2}C", qmol, SMI_QUERY);
      EXPECT_EQ("elem=6 elem=6 elem=8 elem=6 elem=6 elem=6 elem=8 elem=6 | order=1 order=1 order=1 order=1 order=1 "
                "order=1 order=1",
                queryText(qmol));
      EXPECT_EQ("0-1 1-2 2-3 3-5 5-6 6-7 7-4", bondsText(qmol, false));
   }

   TEST(SmilesLoaderPolymerTest, RefusedMarks)
   {
      struct
      {
         const char *text;
         const char *message;
      } cases[] = {
          {"C{-}C{-}C{+n}", "SMILES loader: nested polymers not allowed"},
          {"C{+n}", "SMILES loader: misplaced polymer ending"},
          {"C{-}C{+r}", "SMILES loader: ring repeating units not supported"},
          {"C{-}CC", "SMILES loader: polymer not closed"},
          {"C{-}C{+n", "SMILES loader: unclosed curly brace"},
          // a third bond leaving the unit, from an atom in its middle
          {"C{-}C1C{+n}CC1", "SMILES loader: internal: unknown bond going from sgroup"},
          // a count is read only inside the braces, and only a small positive one
          {"C{-}C{+nn}", "SMILES loader: polymer repetition count must be a number from 1 to 100"},
          {"C{-}C{+nn=}", "SMILES loader: polymer repetition count must be a number from 1 to 100"},
          {"C{-}C{+nn=0}", "SMILES loader: polymer repetition count must be a number from 1 to 100"},
          {"C{-}C{+nn=-2}", "SMILES loader: polymer repetition count must be a number from 1 to 100"},
          {"C{-}C{+nn=101}", "SMILES loader: polymer repetition count must be a number from 1 to 100"},
          {"C{-}C{+nn=3x}", "SMILES loader: polymer repetition count must be a number from 1 to 100"},
          {"C{-}C{+nn=99999999999999999999}", "SMILES loader: polymer repetition count must be a number from 1 to 100"},
      };
      for (const auto &c : cases)
      {
         SCOPED_TRACE(c.text);
         EXPECT_EQ(c.message, smilesError(c.text, 0));
         EXPECT_EQ(c.message, smilesError(c.text, SMI_QUERY));
      }
   }
} // namespace
