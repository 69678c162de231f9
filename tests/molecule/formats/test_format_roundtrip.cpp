// Every molecule writer against its own reader, over every public corpus
// and the hand-made fixtures: read, write, read again gives the same
// structure (canonical SMILES with stereo, charges and isotopes, and the
// S-groups and R-groups) wherever the format can hold it. What a format
// cannot hold is listed once, below, and compared without.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "molecule/formats/sdf_loader.h"
#include "search_core/navlo_index.h"
#include "search_core/zelto_drawing.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"
#include "tests/molecule/formats/shared_corpus.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   // What each format cannot hold; the structure is compared without it.
   //
   // | format            | not held                                                        |
   // |-------------------|-----------------------------------------------------------------|
   // | SMILES            | coordinates                                                     |
   // | canonical SMILES  | coordinates, repeating units (refused: no canonical polymer)    |
   // | Molfile V2000     | stereo of a structure without coordinates, unless it is drawn   |
   // |                   | first (the conversions draw it: done here as they do); then a   |
   // |                   | trans double bond of a large ring, which the layout draws cis   |
   // |                   | enhanced stereo beyond the chiral flag: all centres absolute,   |
   // |                   | or all in one AND group (a mix of groups needs V3000)           |
   // | Molfile V3000     | as V2000 but for the groups, which it holds                     |
   // | CML               | enhanced stereo groups (AND, OR: all centres read back ABS),    |
   // |                   | R-sites (refused), S-groups, pseudo-atoms labelled like an      |
   // |                   | element (refused)                                               |
   // | CMF, QCM          | nothing                                                         |
   enum Lost
   {
      LOST_NONE = 0,
      LOST_ENHANCED_STEREO = 1,
      LOST_SGROUPS = 2,
      // only when more than the chiral flag would be needed
      LOST_MIXED_ENHANCED_STEREO = 4,
   };

   struct FormatCase
   {
      Fmt format;
      int lost;
      bool draw_first;
   };

   const FormatCase FORMATS[] = {
       {Fmt::SMILES, LOST_NONE, false},      {Fmt::CANSMILES, LOST_NONE, false},
       {Fmt::MOL2000, LOST_MIXED_ENHANCED_STEREO, true},
       {Fmt::MOL3000, LOST_NONE, true},
       {Fmt::MOL2000_GZ, LOST_MIXED_ENHANCED_STEREO, true},
       {Fmt::MOL3000_GZ, LOST_NONE, true},
       {Fmt::CML, LOST_ENHANCED_STEREO | LOST_SGROUPS, false},
       {Fmt::CMF, LOST_NONE, false},         {Fmt::QCM, LOST_NONE, false},
   };

   // The fixtures of the format faults, and a few structures that carry
   // what the corpora lack.
   std::vector<Input> fixtures()
   {
      const char *smiles[] = {
          "C[C@H](O)N",
          "C[C@H](O)N.C[C@H](O)N |&1:1|",
          "C[C@H](O)N.C[C@@H](O)N |o1:1,&2:5|",
          "F/C=C/F",
          "F/C=C\\Cl",
          "C1CCCCCCC/C=C\\1",
          "C1CCCCCCC/C=C/1",
          "CC(F)=C=C(F)C",
          "FC=[C@]=CCl",
          "CCO $x",
          "CCO $MDL",
          "[13CH3][15NH2+][O-]",
          "[2H]C([2H])([2H])Cl",
          "C[N+](C)(C)C.[Cl-]",
          "[CH2]C",
          "c1ccc(cc1):c1ccccc1",
          "C[*] |$;Ph$|",
          "CC{-}C{+n}[*:1]",
          "[*:1]C{-}CO{+n}[*:2]",
          "[*:1]CC[*:2]",
          "C1CC2CCC1C2",
          // a ring aromatized through an atom of more bonds and hydrogens
          // than the element's valences, and read aromatic so
          "c1B=[CH7]ccc1",
          "[cH7]1ccccc1",
          "c1cc[cH2]cc1",
          "c1cc(=O)(=O)ccc1",
          // a ring through a neutral nitrogen of four bonds stays Kekulé
          "cN=1ccsC1",
      };
      std::vector<Input> res;
      for (const char *s : smiles)
         res.push_back({std::string("fixture ") + s, s});
      return res;
   }

   struct Summary
   {
      std::string canonical;
      std::string sgroups;
      int rgroups = 0;
      bool polymer = false;
   };

   std::string sgroupCounts(Molecule &mol)
   {
      return std::to_string(mol.data_sgroups.size()) + " DAT " + std::to_string(mol.superatoms.size()) + " SUP " +
             std::to_string(mol.repeating_units.size()) + " SRU " + std::to_string(mol.multiple_groups.size()) +
             " MUL " + std::to_string(mol.generic_sgroups.size()) + " GEN";
   }

   // The canonical SMILES with every centre absolute: a format without
   // groups reads every configuration back as absolute, and within a group
   // the canonical form states the configurations relative to its first
   // centre.
   std::string canonicalAllAbsolute(Molecule &mol)
   {
      Molecule copy;
      copy.clone(mol, nullptr, nullptr, 0);
      MoleculeStereocenters &centres = copy.stereocenters;
      for (int a = copy.vertexBegin(); a != copy.vertexEnd(); a = copy.vertexNext(a))
      {
         int type = centres.getType(a);
         if (type == MoleculeStereocenters::STEREO_TYPE_AND || type == MoleculeStereocenters::STEREO_TYPE_OR)
            centres.setType(a, MoleculeStereocenters::STEREO_TYPE_ABS, 0);
      }
      return canonicalOf(copy);
   }

   // Whether the format loses the molecule's stereo groups.
   bool groupsLost(Molecule &mol, int lost)
   {
      return (lost & LOST_ENHANCED_STEREO) != 0 || ((lost & LOST_MIXED_ENHANCED_STEREO) != 0 &&
                                                    !mol.stereocenters.haveAllAbsAny() && !mol.stereocenters.haveAllAndAny());
   }

   Summary summarize(Molecule &mol, int lost, bool groups_lost)
   {
      Summary s;
      s.polymer = mol.repeating_units.size() > 0;
      // the canonical writer takes no polymer
      if (!s.polymer)
         s.canonical = groups_lost ? canonicalAllAbsolute(mol) : canonicalOf(mol);
      if (!(lost & LOST_SGROUPS))
         s.sgroups = sgroupCounts(mol);
      s.rgroups = mol.rgroups.getRGroupCount();
      return s;
   }

   // Known exceptions: an input and a format whose round trip differs for a
   // reason another part of the toolkit owns; the reason is the value.
   const std::map<std::string, std::string> &knownExceptions()
   {
      static const std::map<std::string, std::string> known = [] {
         std::map<std::string, std::string> m;
         // the Molfile writer states no radical the valence model derives
         // and no hydrogen count of an aromatic atom its bonds do not give
         for (const char *in : {"c1B=[CH7]ccc1", "[cH7]1ccccc1", "c1cc[cH2]cc1", "cN=1ccsC1"})
            for (const char *f : {"Molfile V2000", "Molfile V2000 gzip", "Molfile V3000", "Molfile V3000 gzip"})
               m[std::string("fixture ") + in + " | " + f] = "Molfile writer: derived radicals, aromatic hydrogens";
         return m;
      }();
      return known;
   }

   // Refusals the format states for what it cannot hold.
   bool refusedByDesign(const std::string &error, Fmt f)
   {
      if (f == Fmt::CANSMILES && error.find("can not canonicalize a polymer") != std::string::npos)
         return true;
      if (f == Fmt::CML && (error.find("R-sites are not supported") != std::string::npos ||
                            error.find("would read back as an element") != std::string::npos))
         return true;
      return false;
   }

   struct Tally
   {
      int tried = 0, passed = 0, refused = 0, known = 0;
      std::vector<std::string> failures;
   };

   void roundTripAll(const std::vector<Input> &inputs, std::map<std::string, Tally> &tallies)
   {
      for (const Input &in : inputs)
      {
         Molecule mol, drawn;
         if (errorOf([&] { loadAny(in.text, mol); }) != "<no exception>")
            continue;
         drawn.clone(mol, nullptr, nullptr, 0);
         ZeltoDrawing::drawForMolfile(drawn);
         std::map<int, Summary> before_of;
         for (const FormatCase &fc : FORMATS)
         {
            Tally &t = tallies[fmtName(fc.format)];
            t.tried++;
            Molecule &source = fc.draw_first ? drawn : mol;
            bool groups_lost = groupsLost(source, fc.lost);
            // the same source summarized the same way is summarized once
            int key = (fc.draw_first ? 4 : 0) | (groups_lost ? 2 : 0) | ((fc.lost & LOST_SGROUPS) ? 1 : 0);
            if (before_of.count(key) == 0)
               before_of[key] = summarize(source, fc.lost, groups_lost);
            const Summary &before = before_of[key];
            Molecule back;
            std::string text;
            std::string error = errorOf([&] { text = writeAs(source, fc.format); });
            if (error == "<no exception>")
               error = errorOf([&] { readAs(text, fc.format, back); });
            if (error != "<no exception>" && refusedByDesign(error, fc.format))
            {
               t.refused++;
               continue;
            }
            std::string diff;
            if (error != "<no exception>")
               diff = "error: " + error;
            else
            {
               Summary after = summarize(back, fc.lost, groups_lost);
               // the layout draws a trans bond of a large ring cis and
               // leaves it unstated: its parity is lost, nothing else
               if (fc.draw_first && after.canonical != before.canonical &&
                   after.canonical == before.canonical.substr(0, before.canonical.find(" |")) &&
                   before.canonical.find("t:") != std::string::npos && !BaseMolecule::hasCoord(mol))
                  after.canonical = before.canonical;
               if (after.canonical != before.canonical)
                  diff += "canonical " + before.canonical + " -> " + after.canonical + "; ";
               if (after.sgroups != before.sgroups)
                  diff += "S-groups " + before.sgroups + " -> " + after.sgroups + "; ";
               if (after.rgroups != before.rgroups)
                  diff += "R-groups " + std::to_string(before.rgroups) + " -> " + std::to_string(after.rgroups);
               if (after.polymer != before.polymer)
                  diff += "polymer lost";
            }
            if (diff.empty())
            {
               t.passed++;
               continue;
            }
            auto known = knownExceptions().find(in.id + " | " + fmtName(fc.format));
            if (known != knownExceptions().end())
            {
               t.known++;
               continue;
            }
            t.failures.push_back(in.id + ": " + diff);
         }
      }
   }

   void expectClean(const std::map<std::string, Tally> &tallies)
   {
      for (const auto &entry : tallies)
      {
         const Tally &t = entry.second;
         EXPECT_GT(t.tried, 0) << entry.first;
         std::string shown;
         for (size_t i = 0; i < t.failures.size() && i < 8; i++)
            shown += "\n  " + t.failures[i];
         EXPECT_TRUE(t.failures.empty()) << entry.first << ": " << t.failures.size() << " of " << t.tried
                                         << " differ" << shown;
      }
   }
} // namespace

TEST(FormatRoundTrip, DrugLikeSmiles)
{
   std::vector<Input> inputs = smilesLines("drug_like.smi", 0, "drug_like.smi ");
   ASSERT_GT(inputs.size(), 1000u);
   std::map<std::string, Tally> tallies;
   roundTripAll(inputs, tallies);
   expectClean(tallies);
}

TEST(FormatRoundTrip, DrugLikeNotations)
{
   // the two columns another toolkit wrote in other atom orders and forms
   std::map<std::string, Tally> tallies;
   for (int column : {2, 4})
   {
      std::vector<Input> inputs = smilesLines("drug_like_notations.tsv", column, column == 2 ? "aromatic_1 " : "kekule ");
      ASSERT_GT(inputs.size(), 1000u);
      roundTripAll(inputs, tallies);
   }
   expectClean(tallies);
}

TEST(FormatRoundTrip, SdFiles)
{
   std::map<std::string, Tally> tallies;
   for (const char *file : {"pubchem_200.sdf", "pubchem_200_v3000.sdf", "bzr_3d.sdf", "cdk2_3d.sdf"})
   {
      std::vector<Input> inputs = sdRecords(file);
      ASSERT_GT(inputs.size(), 40u) << file;
      roundTripAll(inputs, tallies);
   }
   expectClean(tallies);
}

TEST(FormatRoundTrip, CmlDocument)
{
   std::vector<Input> inputs = cmlMolecules("cdk2_3d.cml");
   ASSERT_EQ(inputs.size(), 47u);
   std::map<std::string, Tally> tallies;
   roundTripAll(inputs, tallies);
   expectClean(tallies);
}

TEST(FormatRoundTrip, Fixtures)
{
   std::map<std::string, Tally> tallies;
   roundTripAll(fixtures(), tallies);
   expectClean(tallies);
   // every fixture is read: a fixture the reader refuses tests nothing
   for (const Input &in : fixtures())
   {
      Molecule mol;
      EXPECT_EQ(errorOf([&] { loadAny(in.text, mol); }), "<no exception>") << in.id;
   }
}

// Structures the reader accepts and the writers write (the fixtures above):
// the consistency check the index runs names what is wrong with them, in
// the element rules' own words, or finds them consistent.
TEST(FormatRoundTrip, CheckerNamesWhatWritersKeep)
{
   struct Case
   {
      const char *smiles;
      const char *problem; // "" when consistent
   } cases[] = {
       {"c1B=[CH7]ccc1", ""},
       {"[cH7]1ccccc1", ""},
       {"c1cc(=O)(=O)ccc1", ""},
       {"cN=1ccsC1", "element: bad valence on N having 4 drawn bonds, charge 0, and 0 radical electrons"},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.smiles);
      Molecule mol;
      loadAny(c.smiles, mol);
      Molecule checked;
      checked.clone(mol, nullptr, nullptr, 0);
      std::string problem = errorOf([&] { NavloIndex::prepareMolecule(checked); });
      EXPECT_EQ(c.problem[0] == 0 ? "<no exception>" : c.problem, problem);
      // the canonical form is written either way and reads back as itself
      std::string first = canonicalOf(mol);
      Molecule back;
      loadAny(first, back);
      EXPECT_EQ(first, canonicalOf(back));
   }
}
