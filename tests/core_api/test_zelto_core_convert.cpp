/*
 * Checks the core API's conversion calls by turning small structures into SMILES, Molfile, CML,
 * QCM, reaction, formula, mass and fingerprint results, then comparing those with known values or
 * with a second route to the same molecule. The fixture tests run in a session named by id and
 * read failures through error() or log. Tests about absent settings release that session, allocate
 * it again and set only what the case needs. The last test opens its own sessions on separate
 * threads and compares their rows with a serial run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core_api/core_session.h"
#include "molecule/formats/format_test_helpers.h"
#include "search_core/navlo_test_corpus.h"

using namespace tavrel;
using core_test::CoreSession;

namespace
{
   // Unlike the SMILES "CCO", this text has non-zero coordinates, which the QCM test needs. The
   // counts line declares 3 atoms and 2 bonds and must agree with the rows below it; the fields
   // sit in fixed columns, so spacing matters.
   const char *ETHANOL_MOLFILE = "ethanol\n  test\n\n"
                                 "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
                                 "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                 "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                 "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                 "  1  2  1  0\n  2  3  1  0\nM  END\n";

   // Copies the result, so it can be kept while further API calls are made. A null result becomes
   // "<null>", which lets a failed call appear in a string comparison instead of constructing a
   // string from a null pointer.
   std::string text(const char *p)
   {
      return p == nullptr ? std::string("<null>") : std::string(p);
   }

   std::string smiles(const std::string &input, int canonical)
   {
      return text(navloSMILES(input.data(), (int)input.size(), canonical));
   }
} // namespace

TEST_F(CoreSession, CanonicalSmilesDoesNotDependOnTheInputForm)
{
   struct Row
   {
      const char *kekule;
      const char *aromatic;
   };
   // Each pair writes one molecule twice, with alternating double bonds and with aromatic atoms,
   // and in a different atom order.
   const Row rows[] = {
       {"C1=CC=CC=C1O", "Oc1ccccc1"},
       {"OC1=CC=C(C=C1)C(=O)N", "NC(=O)c1ccc(O)cc1"},
       {"C1=CC=C2C=CC=CC2=C1", "c1ccc2ccccc2c1"},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.aromatic);
      std::string a = smiles(row.kekule, 1), b = smiles(row.aromatic, 1);
      // Without this check two failed conversions would both be "<null>" and pass the comparison
      // that follows.
      EXPECT_NE(a, "<null>");
      EXPECT_EQ(a, b);
      // plain SMILES keeps each input's own atom order
      EXPECT_NE(smiles(row.kekule, 0), smiles(row.aromatic, 0));
   }
}

TEST_F(CoreSession, CanonicalSmilesIsStableOverTheCorpus)
{
   int refused = 0, lost_hydrogens = 0;
   for (const navlo_test::Entry &e : navlo_test::corpus())
   {
      std::string first = smiles(e.smiles, 1);
      if (first == "<null>")
      {
         refused++;
         continue;
      }
      // The same input converted twice must give identical text, so canonical output may not
      // depend on what an earlier call left behind.
      EXPECT_EQ(smiles(e.smiles, 1), first) << e.id;
      // the Kekulé form of the same molecule gives the same text, except
      // where the toolkit cannot localise an aromatic system and writes
      // its atoms as radicals (a known fault of the SMILES writers)
      std::string kekule = smiles(e.smiles, 0);
      if (smiles(kekule, 1) != first)
      {
         // A mismatch must at least show a bare [C] in the canonical text. It is still counted,
         // and the count is required to be zero at the end, so such an entry fails the test either
         // way.
         EXPECT_NE(first.find("[C]"), std::string::npos) << e.id << " " << first;
         lost_hydrogens++;
      }
   }
   EXPECT_EQ(refused, 0);
   EXPECT_EQ(lost_hydrogens, 0);
}

TEST_F(CoreSession, WritersAndContainers)
{
   std::string molfile = text(navloMolfile("CCO", 3));
   EXPECT_NE(molfile.find("M  END"), std::string::npos);
   // Feeding the written Molfile back in proves that it can be read. Ethanol gives 3 atoms because
   // its hydrogens stay implicit.
   EXPECT_EQ(navloGetAtomCount(molfile.data(), (int)molfile.size()), 3);
   std::string cml = text(navloCML("CCO", 3));
   EXPECT_NE(cml.find("<molecule"), std::string::npos);
   EXPECT_EQ(navloGetBondCount(cml.data(), (int)cml.size()), 2);

   int len = -1;
   // A third argument of 1 asks for coordinates, which a SMILES input cannot supply, so the call
   // fails; with 0 the same input succeeds.
   EXPECT_EQ(navloQCM("CCO", 3, 1, &len), nullptr);
   EXPECT_EQ(error(), "core: molecule has no XYZ");
   const char *qcm = navloQCM("CCO", 3, 0, &len);
   ASSERT_NE(qcm, nullptr);
   // The size comes from len rather than from a terminator, and the copy is taken before qcm and
   // len are reused by the next call.
   std::string plain(qcm, len);
   qcm = navloQCM(ETHANOL_MOLFILE, (int)strlen(ETHANOL_MOLFILE), 1, &len);
   ASSERT_NE(qcm, nullptr);
   std::string with_xyz(qcm, len);
   EXPECT_GT(with_xyz.size(), plain.size());
   // the container is itself a structure the loader reads
   EXPECT_EQ(navloGetAtomCount(with_xyz.data(), (int)with_xyz.size()), 3);

   // Implicit hydrogens are counted (3 + 2 + 1 = 6) and a count of one is left out. In the salt
   // below, both components share one formula and the charges do not appear.
   EXPECT_EQ(text(navloGross("CCO", 3)), "C2 O H6");
   EXPECT_EQ(text(navloGross("[Na+].[Cl-]", 11)), "Na Cl");
}

// A Molfile carries stereo by its drawing, and a viewer needs one: a
// structure read without coordinates is drawn, and every stereo mark of the
// drug-like set survives the drawing, trans double bonds of large rings too.
TEST_F(CoreSession, MolfileOfAnUndrawnStructureKeepsItsStereo)
{
   int stereo = 0;
   std::istringstream corpus(tavrel_test::readSharedFile("drug_like.smi"));
   std::string line;
   while (std::getline(corpus, line))
   {
      // Keeps only the structure before the first blank or tab. On a line with neither,
      // find_first_of returns npos and substr takes the whole line.
      std::string smi = line.substr(0, line.find_first_of(" \t"));
      if (smi.find_first_of("@/\\") == std::string::npos)
         continue;
      stereo++;
      SCOPED_TRACE(line);
      std::string molfile = text(navloMolfile(smi.data(), (int)smi.size()));
      ASSERT_NE(molfile, "<null>") << error();
      EXPECT_EQ(smiles(molfile, 1), smiles(smi, 1));
   }
   // A floor on the number of stereo entries, so the loop cannot pass by having skipped nearly
   // everything.
   EXPECT_GE(stereo, 29);

   // These strings are passed whole, so the fourth row keeps its stereo group suffix, whose
   // zero-based atom numbers 1 and 5 are the two marked centres.
   const struct
   {
      const char *smiles;
      bool drawn;
   } rows[] = {
       {"C[C@H](O)N", true},
       {"F/C=C/F", true},
       {"CC(F)=C=C(F)C", true},
       {"C[C@H](O)N.C[C@@H](O)N |&1:1,o1:5|", true},
       {"CCO", true},
       {"c1ccccc1", true},
       // a lone atom needs no drawing
       {"[Na+]", false},
   };
   for (const auto &row : rows)
   {
      SCOPED_TRACE(row.smiles);
      std::string molfile = text(navloMolfile(row.smiles, (int)strlen(row.smiles)));
      ASSERT_NE(molfile, "<null>") << error();
      EXPECT_EQ(smiles(molfile, 1), smiles(row.smiles, 1));
      // the first atom of a drawing is never at the origin with all others
      bool zero = molfile.find("    0.0000    0.0000    0.0000") != std::string::npos &&
                  molfile.find("    1.") == std::string::npos && molfile.find("   -") == std::string::npos;
      EXPECT_EQ(!zero, row.drawn) << molfile;
   }
}

// The same for each molecule of a reaction written as an Rxnfile.
TEST_F(CoreSession, RxnfileOfAnUndrawnReactionKeepsItsStereo)
{
   // Covers a reaction without products, one with a centre on both sides, and one with an agent
   // between the two arrows.
   const char *rows[] = {"C[C@H](O)N>>", "C[C@H](O)N>>C[C@@H](O)N", "F/C=C/F>[Na+]>F/C=C\\F"};
   for (const char *row : rows)
   {
      SCOPED_TRACE(row);
      std::string rxn = text(tekroRxnfile(row, (int)strlen(row)));
      ASSERT_NE(rxn, "<null>") << error();
      std::string back = text(tekroRSMILES(rxn.data(), (int)rxn.size()));
      std::string direct = text(tekroRSMILES(row, (int)strlen(row)));
      // Both texts go through tekroRSMILES once more, so each side of the comparison was written
      // from reaction SMILES and not one of them from an Rxnfile.
      EXPECT_EQ(text(tekroRSMILES(back.data(), (int)back.size())), text(tekroRSMILES(direct.data(), (int)direct.size())));
      // Equality alone would also hold if both routes had lost the stereo, so a mark must be
      // present.
      EXPECT_NE(back.find_first_of("@/\\"), std::string::npos) << back;
   }
}

TEST_F(CoreSession, Fingerprints)
{
   int len = -1;
   const char *fp = navloFingerprint("c1ccccc1O", 9, "full", &len);
   ASSERT_NE(fp, nullptr);
   EXPECT_EQ(len, 467);
   std::string full(fp, len);
   fp = navloFingerprint("c1ccccc1O", 9, "sim", &len);
   ASSERT_NE(fp, nullptr);
   ASSERT_EQ(len, 467);
   std::string sim(fp, len);
   // the similarity type fills only the similarity block
   for (int i = 0; i < len; i++)
   {
      // The block runs from byte 3 + 8 * 25 = 203 up to, but not including, 3 + 8 * 33 = 267,
      // which is 64 bytes. The first three bytes lie outside it and must be zero too.
      bool in_sim_block = i >= 3 + 8 * 25 && i < 3 + 8 * 33;
      if (!in_sim_block && sim[i] != 0)
      {
         ADD_FAILURE() << "byte " << i << " set outside the similarity block";
         break;
      }
   }
   EXPECT_EQ(sim.substr(203, 64), full.substr(203, 64));
   EXPECT_EQ(navloFingerprint("c1ccccc1O", 9, "no-such-type", &len), nullptr);

   // a context whose sizes were never given
   zeltoReleaseSessionID(id);
   // The released id has to be handed out again, because the rest of the test still works through
   // id.
   ASSERT_EQ(zeltoAllocateSessionID(), id);
   ASSERT_EQ(zeltoSetContext(0), 1);
   // Both loader options are set so that the call gets past them and fails on the fingerprint
   // settings instead.
   zeltoSetConfigInt("treat_x_as_pseudoatom", 0);
   zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0);
   EXPECT_EQ(navloFingerprint("CCO", 3, "sim", &len), nullptr);
   EXPECT_EQ(error(), "core: Fingerprint settings not ready");
}

TEST_F(CoreSession, MassSpecifiers)
{
   struct Row
   {
      const char *specifier;
      double expected;
   };
   // A null specifier selects the molecular weight, and letter case is ignored. Most abundant and
   // monoisotopic mass agree for ethanol because its commonest isotopes are also the lightest: 2 *
   // 12 + 6 * 1.00783 + 15.9949 = 46.042.
   const Row rows[] = {
       {nullptr, 46.069}, {"", 46.069}, {"molecular-weight", 46.069}, {"MOLECULAR-WEIGHT", 46.069},
       {"Most-Abundant-Mass", 46.042}, {"monoisotopic-mass", 46.042}, {"MONOISOTOPIC-MASS", 46.042},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.specifier == nullptr ? "null" : row.specifier);
      float mass = -1;
      ASSERT_EQ(navloMass("CCO", 3, row.specifier, &mass), 1);
      EXPECT_NEAR(mass, row.expected, 0.01);
   }
   float mass = -1;
   // The name must match with its hyphen; a space makes it unknown, and failure is reported as -1.
   EXPECT_EQ(navloMass("CCO", 3, "molecular weight", &mass), -1);
   EXPECT_EQ(error(), "core: unknown mass specifier: molecular weight");
   EXPECT_EQ(navloMass("C1CC(", 5, nullptr, &mass), -1);
   // deuterium moves the monoisotopic mass by one neutron per atom
   float h = 0, d = 0;
   ASSERT_EQ(navloMass("CCO", 3, "monoisotopic-mass", &h), 1);
   ASSERT_EQ(navloMass("[2H]OCC", 7, "monoisotopic-mass", &d), 1);
   // One hydrogen of 1.0078 is replaced by deuterium of 2.0141, a difference of 1.0063.
   EXPECT_NEAR(d - h, 1.0063, 0.001);
}

TEST_F(CoreSession, CheckMoleculeResultForms)
{
   log.messages.clear();
   // Null means that no problem was found, but a settings failure also returns null, as shown
   // below, so a caller must look at the error text to tell them apart.
   EXPECT_EQ(navloCheckMolecule("CCO", 3), nullptr);
   EXPECT_EQ(error(), "");

   const char *problem = navloCheckMolecule("C1CC(", 5);
   ASSERT_NE(problem, nullptr);
   // rfind with position 0 can match only at the start, so this tests for a prefix. The
   // structure's problem comes back as the return value, leaving the error text and the handler
   // untouched.
   EXPECT_EQ(std::string(problem).rfind("SMILES loader", 0), 0u) << problem;
   EXPECT_EQ(error(), "");
   EXPECT_TRUE(log.messages.empty());

   // the settings are checked first and fail by the protocol
   zeltoReleaseSessionID(id);
   ASSERT_EQ(zeltoAllocateSessionID(), id);
   // The handler is installed on the newly allocated session so that the failure below reaches
   // log.
   zeltoSetErrorHandler(&core_test::HandlerLog::record, &log);
   EXPECT_EQ(navloCheckMolecule("CCO", 3), nullptr);
   EXPECT_EQ(error(), "core: context not set");
   EXPECT_EQ(log.messages.size(), 1u);
}

TEST_F(CoreSession, AtomAndBondCounts)
{
   struct Row
   {
      const char *text;
      int atoms;
      int bonds;
   };
   // Explicit [H] atoms count along with their bonds, so the methane row has 1 + 4 atoms and 4
   // bonds, while the implicit hydrogens of "CCO" do not.
   const Row rows[] = {
       {"CCO", 3, 2},
       {"c1ccccc1", 6, 6},
       {"[H]C([H])([H])[H]", 5, 4},
       {"[Na+].[Cl-]", 2, 0},
       {"", 0, 0},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.text);
      EXPECT_EQ(navloGetAtomCount(row.text, (int)strlen(row.text)), row.atoms);
      EXPECT_EQ(navloGetBondCount(row.text, (int)strlen(row.text)), row.bonds);
   }
   EXPECT_EQ(navloGetAtomCount(ETHANOL_MOLFILE, (int)strlen(ETHANOL_MOLFILE)), 3);
   EXPECT_EQ(navloGetAtomCount("C1CC(", 5), -1);
   // counts need no loader settings
   zeltoReleaseSessionID(id);
   ASSERT_EQ(zeltoAllocateSessionID(), id);
   // Not even a context is set here, a state in which navloCheckMolecule fails.
   EXPECT_EQ(navloGetAtomCount("CCO", 3), 3);
}

TEST_F(CoreSession, ConversionsNeedTheLoaderSettings)
{
   zeltoReleaseSessionID(id);
   ASSERT_EQ(zeltoAllocateSessionID(), id);
   ASSERT_EQ(zeltoSetContext(0), 1);
   int len;
   float mass;
   // The options are checked one after the other: with both missing, treat_x_as_pseudoatom is
   // named first, and the second is named only once the first is set.
   EXPECT_EQ(navloSMILES("CCO", 3, 1), nullptr);
   EXPECT_EQ(error(), "core: treat_x_as_pseudoatom option not set");
   ASSERT_EQ(zeltoSetConfigInt("treat_x_as_pseudoatom", 1), 1);
   EXPECT_EQ(navloMolfile("CCO", 3), nullptr);
   EXPECT_EQ(error(), "core: ignore_closing_bond_direction_mismatch option not set");
   EXPECT_EQ(navloCML("CCO", 3), nullptr);
   EXPECT_EQ(navloQCM("CCO", 3, 0, &len), nullptr);
   EXPECT_EQ(navloGross("CCO", 3), nullptr);
   EXPECT_EQ(navloMass("CCO", 3, nullptr, &mass), -1);
   EXPECT_EQ(navloFingerprint("CCO", 3, "sim", &len), nullptr);
   ASSERT_EQ(zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 1), 1);
   EXPECT_EQ(text(navloGross("CCO", 3)), "C2 O H6");
}

// Sessions on eight threads at once: each gets the serial results, records
// included, though all of them share the scratch pools.
TEST(ZeltoCoreConvertThreads, EightSessionsGiveTheSerialResults)
{
   std::vector<navlo_test::Entry> corpus = navlo_test::corpus();
   // Runs the whole corpus in a session of its own and appends one row per entry, so rows from
   // different runs line up by index. It only reads corpus, which the threads share by reference,
   // and writes only to the vector it is given.
   auto convertAll = [&](std::vector<std::string> &out) {
      unsigned long long id = zeltoAllocateSessionID();
      zeltoSetSessionID(id);
      zeltoSetContext(0);
      zeltoSetConfigInt("treat_x_as_pseudoatom", 0);
      zeltoSetConfigInt("ignore_closing_bond_direction_mismatch", 0);
      core_test::configureIndexSizes();
      zeltoIndexBegin();
      for (const navlo_test::Entry &e : corpus)
      {
         std::string row = smiles(e.smiles, 1) + " " + text(navloGross(e.smiles.data(), (int)e.smiles.size()));
         zeltoSetIndexRecordData(0, e.smiles.data(), (int)e.smiles.size());
         // The outputs are read only after a record was processed successfully. A refused record
         // still leaves a shorter row, which must then be refused in the other runs as well.
         if (navloIndexProcessSingleRecord() == 1)
         {
            const char *cmf, *xyz, *gross, *counted, *fp, *sim;
            int cmf_len, xyz_len, fp_len, sim_bits;
            float mass;
            navloIndexReadPreparedMolecule(nullptr, &cmf, &cmf_len, &xyz, &xyz_len, &gross, &counted, &fp, &fp_len,
                                           &sim, &mass, &sim_bits);
            row += std::string(" ") + sim + " " + std::to_string(mass);
         }
         out.push_back(row);
      }
      zeltoIndexEnd();
      zeltoReleaseSessionID(id);
   };

   std::vector<std::string> serial;
   // The reference run also gets a thread of its own, and it is joined before the others start, so
   // nothing runs beside it.
   std::thread([&] { convertAll(serial); }).join();
   // Sized before the threads start, because each one keeps a reference to its element and a later
   // reallocation would leave that reference dangling.
   std::vector<std::vector<std::string>> results(8);
   std::vector<std::thread> threads;
   for (auto &r : results)
      threads.emplace_back([&] { convertAll(r); });
   for (auto &t : threads)
      t.join();
   for (const auto &r : results)
      EXPECT_TRUE(r == serial);
}
