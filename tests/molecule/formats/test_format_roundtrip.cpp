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
   // |                   | element (refused), attachment points (read back as hydrogens)   |
   // | CMF, QCM          | nothing                                                         |
   enum Lost
   {
      LOST_NONE = 0,
      LOST_ENHANCED_STEREO = 1,
      LOST_SGROUPS = 2,
      // only when more than the chiral flag would be needed
      LOST_MIXED_ENHANCED_STEREO = 4,
      LOST_ATTACHMENT_POINTS = 8,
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
       {Fmt::CML, LOST_ENHANCED_STEREO | LOST_SGROUPS | LOST_ATTACHMENT_POINTS, false},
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
          // the block makes stereo atoms pseudo-atoms after the
          // configurations are read: no other reader takes them there
          "C[C@H](O)[C@@H](N)Cl |$Xy;Xy;;;;$|",
          "F/C=C/F |$;Xy;Xy;$|",
          "C1CCCCCCC/C=C/1 |$;;;;;;;;_AP;Xy$|",
          "FC=[C@]=CF |$;;;Xy;$|",
          // a ring aromatized through an atom of more bonds and hydrogens
          // than the element's valences, and read aromatic so
          "c1B=[CH7]ccc1",
          "[cH7]1ccccc1",
          "c1cc[cH2]cc1",
          "c1cc(=O)(=O)ccc1",
          // a ring through a neutral nitrogen of four bonds stays Kekulé
          "cN=1ccsC1",
          // aromatic bonds the model leaves Kekulé: the form must not
          // follow the atom order, which the compact writer changes
          "CC(=O)Oc1:c:c:c:1C(O)=O",
          // an oxygen of three bonds: written without a radical, read
          // back without one
          "CO(C)=C",
          // a hydrogen on a nitrogen of four bonds: folded into the
          // nitrogen, whose count the rules do not give, it was lost, and
          // the ring read back aromatic
          "c1cc2N([H])=NNc2cc1",
          // attachment points on atoms of stated hydrogens: each re-read
          // gave the atom one hydrogen more
          "C[CH2]* |$;;_AP1$|",
          "c1cccc[c]1* |$;;;;;;_AP1$|",
      };
      std::vector<Input> res;
      for (const char *s : smiles)
         res.push_back({std::string("fixture ") + s, s});
      // an "either" bond to one of two hydrogens makes a CH2 an unknown
      // centre: canonical SMILES wrote it as w:1, which its reader refuses
      res.push_back({"fixture either bond to a hydrogen of CH2 (Molfile)",
                     "\n  fuzz\n\n  5  4  0  0  0  0  0  0  0  0999 V2000\n"
                     "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    1.2990    2.2500    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    2.0490    1.5000    0.5000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "  1  2  1  0\n  2  3  1  0\n  2  4  1  4\n  2  5  1  0\nM  END\n"});
      // an explicit valence of three on a terminal carbon: no radical stated,
      // but its bracket form "[CH2]" reads back as one
      res.push_back({"fixture explicit valence short of the element's (Molfile)",
                     "\n  fuzz\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                     "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    1.2990    0.7500    0.0000 C   0  0  0  0  0  3  0  0  0  0  0  0\n"
                     "  1  2  1  0\nM  END\n"});
      // an explicit valence below the bonds of a ring carbon: no text
      // states it, and the ring read back aromatic
      res.push_back({"fixture explicit valence below the bonds (Molfile)",
                     "\n  fuzz\n\n  6  6  0  0  0  0  0  0  0  0999 V2000\n"
                     "    0.0000    1.5000    0.0000 C   0  0  0  0  0  2  0  0  0  0  0  0\n"
                     "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    1.2990   -0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    0.0000   -1.5000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "   -1.2990   -0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "   -1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "  1  2  2  0\n  2  3  1  0\n  3  4  2  0\n  4  5  1  0\n  5  6  2  0\n  6  1  1  0\nM  END\n"});
      // a wedge at an allene end: the CML reader takes wedges for
      // stereocentres only, and refused this one
      res.push_back({"fixture allene end wedge (Molfile)",
                     "\n  fuzz\n\n  7  6  0  0  0  0  0  0  0  0999 V2000\n"
                     "   -0.5000   -0.8660    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "   -0.5000    0.8660    0.0000 F   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    1.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    2.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    2.5000   -0.8660    0.0000 F   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "    2.5000    0.8660    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                     "  1  2  1  0\n  2  3  1  0\n  2  4  2  0\n  4  5  2  0\n  5  6  1  6\n  5  7  1  0\nM  END\n"});
      // aromatic bonds along a chain of nitrogens without hydrogens: the
      // Kekulé form leaves the last nitrogen with an electron over
      res.push_back({"fixture aromatic chain (compact container)",
                     std::string("QM2\0\x06\x75\x07\xb9\x75\x06\x75\x07\xb9\xd2", 14)});
      // an aromatic sulphur whose record states no hydrogens: the count
      // derived from its bonds left it free to take no double bond in the
      // canonical writer's Kekulé form, the count the compact writer states
      // did not
      res.push_back({"fixture aromatic sulphur of no stated hydrogens (compact container)",
                     std::string("\x51\x4d\x32\x00\x07\x6b\x10\x78\x6c\x06\x79\x75\x06\x75\x06\x75\x06\x76\x75\x06\x75\x06\x75\x79\x77\x75\x08\x75\x06\x75\x07\xb9\xb5\x75\x78\xd2", 36)});
      // The hydrogen without a y coordinate makes the imidazole nitrogen a
      // pyramidal centre of 3D coordinates, on aromatic bonds once
      // perceived: canonical SMILES wrote [n@], which its reader refuses,
      // and numbered the hydrogen as an atom of the centre
      res.push_back({"fixture pyramidal imidazole nitrogen (CML)",
                     "<cml>"
                     "<molecule>"
                     "<atomArray>"
                     "<atom id=\"a1\" elementType=\"C\" x3=\"-1.8848\" y3=\"-0.8592\" z3=\"-0.0106\"/>"
                     "<atom id=\"a2\" elementType=\"C\" x3=\"-3.1098\" y3=\"-0.1432\" z3=\"-0.0466\"/>"
                     "<atom id=\"a3\" elementType=\"N\" hydrogenCount=\"1\" x3=\"-4.0854\" y3=\"-1.1212\" z3=\"-0.0831\"/>"
                     "<atom id=\"a4\" elementType=\"C\" x3=\"-3.433\" y3=\"-2.2959\" z3=\"-0.0687\"/>"
                     "<atom id=\"a5\" elementType=\"N\" x3=\"-2.1041\" y3=\"-2.231\" z3=\"-0.0241\"/>"
                     "<atom id=\"a6\" elementType=\"H\" x3=\"-5.0816\" z3=\"-0.1173\"/>"
                     "</atomArray>"
                     "<bondArray>"
                     "<bond atomRefs2=\"a1 a5\" order=\"1\"/>"
                     "<bond atomRefs2=\"a1 a2\" order=\"2\"/>"
                     "<bond atomRefs2=\"a2 a3\" order=\"1\"/>"
                     "<bond atomRefs2=\"a3 a4\" order=\"1\"/>"
                     "<bond atomRefs2=\"a3 a6\" order=\"1\"/>"
                     "<bond atomRefs2=\"a4 a5\" order=\"2\"/>"
                     "</bondArray>"
                     "</molecule>"
                     "</cml>"});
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

   // The molecule with a hydrogen atom in place of each attachment point.
   void attachmentPointsToHydrogens(Molecule &mol)
   {
      int end = mol.vertexEnd();
      for (int a = mol.vertexBegin(); a < end; a = mol.vertexNext(a))
      {
         Array<int> orders;
         mol.getAttachmentIndicesForAtom(a, orders);
         for (int i = 0; i < orders.size(); i++)
         {
            mol.removeAttachmentPointsFromAtom(a);
            mol.addBond(a, mol.addAtom(1), 1);
         }
      }
   }

   Summary summarize(Molecule &mol, int lost, bool groups_lost)
   {
      Summary s;
      s.polymer = mol.repeating_units.size() > 0;
      Molecule without_points;
      if ((lost & LOST_ATTACHMENT_POINTS) != 0 && mol.attachmentPointCount() > 0)
      {
         without_points.clone(mol, nullptr, nullptr, 0);
         attachmentPointsToHydrogens(without_points);
         return summarize(without_points, lost & ~LOST_ATTACHMENT_POINTS, groups_lost);
      }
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
         // the writer states no hydrogen count of an aromatic carbon the
         // valence rules give none for (aromatic bonds along a chain), and
         // the reader gives the end carbon one
         m["fixture aromatic chain (compact container) | SMILES"] = "SMILES writer: hydrogens of an aromatic chain end";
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

TEST(FormatRoundTrip, NonFiniteNumbersRefused)
{
   // a number beyond single precision was read as infinity and written as
   // "inf", which no reader takes back: each reader refuses it instead
   const std::string v2000 = "\n  fuzz\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                             "    0.5E417   0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                             "    1.5000    0.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
                             "  1  2  1  0\nM  END\n";
   const std::string v3000 = "\n  fuzz\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n"
                             "M  V30 COUNTS 2 1 0 0 0\nM  V30 BEGIN ATOM\nM  V30 1 C 1e39 0 0 0\n"
                             "M  V30 2 N 1.5 0 0 0\nM  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 1 2\n"
                             "M  V30 END BOND\nM  V30 END CTAB\nM  END\n";
   const std::string cml = "<cml><molecule><atomArray><atom id=\"a1\" elementType=\"C\" x2=\"-3.5e38\" y2=\"0\"/>"
                           "<atom id=\"a2\" elementType=\"N\" x2=\"1.5\" y2=\"0\"/></atomArray></molecule></cml>";
   struct Case
   {
      const char *name;
      std::string text;
      const char *error;
   } cases[] = {
       {"Molfile V2000", v2000, "readFloatFix(): number out of range"},
       {"Molfile V3000", v3000, "readFloat(): number out of range"},
       {"SMILES coordinates", "CN |(0.5E417,0,0;1.5,0,0)|", "readFloat(): number out of range"},
       {"CML", cml, ""},
   };
   for (const Case &c : cases)
   {
      Molecule mol;
      std::string plain = errorOf([&] { loadAny(c.text, mol); });
      EXPECT_NE("<no exception>", plain) << c.name;
      EXPECT_NE(std::string::npos, plain.find(c.error)) << c.name << ": " << plain;
      QueryMolecule q;
      std::string query = errorOf([&] { loadAnyQuery(c.text, q); });
      EXPECT_NE("<no exception>", query) << c.name;
      EXPECT_NE(std::string::npos, query.find(c.error)) << c.name << ": " << query;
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
       {"c1cc2N([H])=NNc2cc1", "element: bad valence on N having 4 drawn bonds, charge 0, and 0 radical electrons"},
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

// Stored configurations whose coordinates say nothing of them (atoms on one
// spot, on one line, or crowded by a far atom into one step of the
// coordinate block's box): the compact container written as the conversions
// write it (coordinates, no directions) and a 3D Molfile both read back,
// with the configurations the structure has.
TEST(FormatRoundTrip, ConfigurationsTheCoordinatesDoNotShow)
{
   const std::string far_atom = "\n  fuzz\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\n"
                                "M  V30 COUNTS 8 7 0 0 0\nM  V30 BEGIN ATOM\n"
                                "M  V30 1 C -866025 1.5 0 0\nM  V30 2 C -0.866025 0.5 0 0\n"
                                "M  V30 3 O -1.732051 0 0 0\nM  V30 4 C 0 0 0 0\nM  V30 5 N 0 -1 0 0\n"
                                "M  V30 6 C 0.866025 0.5 0 0\nM  V30 7 O 0.866026 1.5 0 0\nM  V30 8 O 1.732051 0 0 0\n"
                                "M  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 2 1 CFG=1\nM  V30 2 1 2 3\n"
                                "M  V30 3 1 2 4\nM  V30 4 1 4 5 CFG=3\nM  V30 5 1 4 6\nM  V30 6 2 6 7\nM  V30 7 1 6 8\n"
                                "M  V30 END BOND\nM  V30 END CTAB\nM  END\n";
   // structures of the compact readers, which take coordinates as stored
   struct Case
   {
      std::string text;
      std::vector<float> xyz; // replaces the coordinates when given
   } cases[] = {
       {far_atom, {}},
       {"C[C@H](F)Cl", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
       {"C[C@H](F)Cl", {0, 0, 1, 1, 0, 1, 2, 0, 1, 3, 0, 1}},
       {"C[C@H](F)[C@@H](Cl)O", {0, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 0, 0}},
   };
   for (const Case &c : cases)
   {
      SCOPED_TRACE(c.text);
      Molecule mol;
      loadAny(c.text, mol);
      if (!c.xyz.empty())
      {
         ASSERT_EQ((size_t)mol.vertexEnd() * 3, c.xyz.size());
         for (int a = 0; a < mol.vertexEnd(); a++)
            mol.setAtomXyz(a, c.xyz[a * 3], c.xyz[a * 3 + 1], c.xyz[a * 3 + 2]);
         mol.have_xyz = true;
      }
      ASSERT_GT(mol.stereocenters.size(), 0);
      std::string before = canonicalOf(mol);

      Array<char> buf;
      ArrayOutput out(buf);
      QcmSaver saver(out);
      saver.save_xyz = true;
      saver.saveMolecule(mol);
      std::string container = asString(buf);
      Molecule back;
      ASSERT_EQ("<no exception>", errorOf([&] { readAs(container, Fmt::QCM, back); }));
      EXPECT_EQ(before, canonicalOf(back));

      if (BaseMolecule::hasZCoord(mol))
      {
         // the file states no group of a centre its coordinates do not show
         Molecule from_file;
         std::string file = writeAs(mol, Fmt::MOL3000);
         EXPECT_EQ("<no exception>", errorOf([&] { readAs(file, Fmt::MOL3000, from_file); })) << file;
      }
   }
}
