// SMARTS count primitives give one answer for one molecule, whatever notation the target came in
// (aromatic or Kekulé SMILES, a Molfile) and whether it is matched as text or as the record the index
// stores: an aromatic atom counts as in the molecule's Kekulé form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_api/core_session.h"

using core_test::CoreSession;

namespace
{
   // The compact record the index keeps of a structure.
   std::string stored(const std::string &s)
   {
      if (zeltoIndexBegin() != 1 || zeltoSetIndexRecordData(0, s.data(), (int)s.size()) != 0 ||
          navloIndexProcessSingleRecord() != 1)
         return "";
      const char *cmf, *xyz, *gross, *counted, *fp, *sim;
      int cmf_len, xyz_len, fp_len, sim_bits;
      float mass;
      if (navloIndexReadPreparedMolecule(nullptr, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len,
                                         &sim, &mass, &sim_bits) != 1)
         return "";
      std::string record(cmf, cmf_len);
      zeltoIndexEnd();
      return record;
   }

   struct Molecule
   {
      const char *name;
      std::vector<std::string> notations; // aromatic first
   };

   const Molecule BENZENE{"benzene", {"c1ccccc1", "C1=CC=CC=C1"}};
   const Molecule PYRIDINE{"pyridine", {"c1ccncc1", "C1=CC=NC=C1", "n1ccccc1"}};
   const Molecule PYRROLE{"pyrrole", {"c1cc[nH]c1", "C1=CNC=C1", "[nH]1cccc1"}};
   const Molecule PYRIDINIUM{"pyridinium", {"c1cc[nH+]cc1", "C1=CC=[NH+]C=C1"}};
   const Molecule FURAN{"furan", {"c1ccoc1", "C1=COC=C1"}};
   const Molecule THIOPHENE{"thiophene", {"c1ccsc1", "C1=CSC=C1"}};
   const Molecule TOLUENE{"toluene", {"Cc1ccccc1", "CC1=CC=CC=C1"}};
   const Molecule NAPHTHALENE{"naphthalene", {"c1ccc2ccccc2c1", "C1=CC2=CC=CC=C2C=C1"}};
   const Molecule INDOLE{"indole", {"c1ccc2[nH]ccc2c1", "C1=CC=C2NC=CC2=C1"}};
   const Molecule PYRIDONE{"2-pyridone", {"O=c1cccc[nH]1", "O=C1C=CC=CN1"}};
   const Molecule IMIDAZOLE{"imidazole", {"c1c[nH]cn1", "C1=CN=CN1"}};

   struct Row
   {
      const char *smarts;
      const Molecule *molecule;
      int expected;
   };

   const Row ROWS[] = {
       // v: bond orders plus hydrogens, aromatic bonds as the Kekulé form has them
       {"[cv4]", &BENZENE, 1},
       {"[#6v3]", &BENZENE, 0},
       {"[#6v4]", &NAPHTHALENE, 1},
       {"[#7v3]", &PYRIDINE, 1},
       {"[#7v4]", &PYRIDINE, 0},
       {"[#7v3]", &PYRROLE, 1},
       {"[#7v4]", &PYRROLE, 0},
       {"[#7+v4]", &PYRIDINIUM, 1},
       {"[#8v2]", &FURAN, 1},
       {"[#16v2]", &THIOPHENE, 1},
       {"[#16v4]", &THIOPHENE, 0},
       {"[#7v3]", &INDOLE, 1},
       {"[#7v3]", &IMIDAZOLE, 1},
       {"[#7v3][#6v4][#7v3]", &IMIDAZOLE, 1},
       {"[#6v4]=O", &PYRIDONE, 1},
       {"[#7v3]", &PYRIDONE, 1},
       // X: neighbours plus hydrogens
       {"[#6X3]", &BENZENE, 1},
       {"[#6X4]", &BENZENE, 0},
       {"[#7X2]", &PYRIDINE, 1},
       {"[#7X3]", &PYRROLE, 1},
       {"[#7X3]", &PYRIDINIUM, 1},
       {"[#6X3;R2]", &NAPHTHALENE, 1},
       // D: non-hydrogen neighbours
       {"[#7D2]", &PYRIDINE, 1},
       {"[#7D2]", &PYRROLE, 1},
       {"[#7D3]", &PYRROLE, 0},
       {"[#6D3]", &TOLUENE, 1},
       {"[#6D3]", &BENZENE, 0},
       // H after an element: the hydrogens an atom carries
       {"[cH1]", &BENZENE, 1},
       {"[#6H0]", &BENZENE, 0},
       {"[#6H0]", &NAPHTHALENE, 1},
       {"[nH1]", &PYRROLE, 1},
       {"[#7H0]", &PYRROLE, 0},
       {"[#7H0]", &PYRIDINE, 1},
       {"[#7H1+]", &PYRIDINIUM, 1},
       {"[#6H3]", &TOLUENE, 1},
       // x: ring bonds
       {"[#7x2]", &PYRIDINE, 1},
       {"[#6x3]", &NAPHTHALENE, 1},
       {"[#6x3]", &BENZENE, 0},
       {"[#6x0]", &TOLUENE, 1},
       // R: rings of the smallest set
       {"[#6R2]", &NAPHTHALENE, 1},
       {"[#6R2]", &INDOLE, 1},
       {"[#7R1]", &INDOLE, 1},
       {"[#6R2]", &TOLUENE, 0},
   };

   class SmartsNotations : public CoreSession
   {
   protected:
      // The row's answer on the target as text and as the index's record.
      void expectAnswer(const Row &row, const std::string &target)
      {
         std::string record = stored(target);
         ASSERT_FALSE(record.empty()) << warning() << error();
         ASSERT_EQ(navloSetupMatch("SMARTS", row.smarts, ""), 1) << error();
         EXPECT_EQ(row.expected, navloMatchTarget(target.data(), (int)target.size())) << error();
         EXPECT_EQ(row.expected, navloMatchTargetBinary(record.data(), (int)record.size(), nullptr, 0)) << error();
      }
   };
} // namespace

TEST_F(SmartsNotations, CountPrimitivesAnswerAlikeInEveryNotation)
{
   for (const Row &row : ROWS)
   {
      for (const std::string &target : row.molecule->notations)
      {
         SCOPED_TRACE(std::string(row.smarts) + " on " + row.molecule->name + " " + target);
         expectAnswer(row, target);
      }
   }
}

// The same primitives on the Molfiles that molfile() writes of the molecules.
TEST_F(SmartsNotations, MolfileTargetsAnswerAsTheirSmiles)
{
   std::vector<std::string> targets;
   for (const std::string &smiles : PYRIDINE.notations)
   {
      const char *molfile = navloMolfile(smiles.data(), (int)smiles.size());
      ASSERT_NE(nullptr, molfile) << error();
      targets.push_back(molfile);
   }
   const Row rows[] = {
       {"[#7v3]", &PYRIDINE, 1}, {"[#7X2]", &PYRIDINE, 1}, {"[#7H0]", &PYRIDINE, 1}, {"[#6v4H1X3]", &PYRIDINE, 1},
       {"[#6v3]", &PYRIDINE, 0}, {"[#7x2R1D2]", &PYRIDINE, 1},
   };
   for (const Row &row : rows)
      for (const std::string &target : targets)
      {
         SCOPED_TRACE(std::string(row.smarts) + " on " + target);
         expectAnswer(row, target);
      }
}

// Reaction SMARTS count the molecules of a reaction alike.
TEST_F(SmartsNotations, ReactionTargetsAnswerAlikeInEveryNotation)
{
   const std::vector<std::string> targets = {"c1ccncc1>>C1CCNCC1", "C1=CC=NC=C1>>C1CCNCC1"};
   const Row rows[] = {
       {"[#7v3X2]>>", &PYRIDINE, 1},
       {"[#6v4H1]>>", &PYRIDINE, 1},
       {"[#7v4]>>", &PYRIDINE, 0},
       {">>[#7v3X3H1]", &PYRIDINE, 1},
   };
   for (const Row &row : rows)
      for (const std::string &target : targets)
      {
         SCOPED_TRACE(std::string(row.smarts) + " on " + target);
         ASSERT_EQ(tekroSetupMatch("RSMARTS", row.smarts, ""), 1) << error();
         EXPECT_EQ(row.expected, tekroMatchTarget(target.data(), (int)target.size())) << error();
      }
}
