// Each fault of the molecule writers and readers with the smallest
// structure that shows it: what one of our writers produces, our own reader
// of that format takes back as the same molecule, and what no writer of
// ours produces a compact loader refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "reaction/reaction.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_cml_loader.h"
#include "reaction/reaction_cml_saver.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"
#include "tests/molecule/formats/test_cmf_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   const std::string OK = "<no exception>";

   Bytes withMapping(Molecule &mol)
   {
      CmfOptions opt;
      opt.mapping = true;
      return cmfOf(mol, opt);
   }

   // The V3000 text with every atom moved onto the plane z = 0.
   std::string flattened(const std::string &v3000)
   {
      std::string res, line;
      bool atoms = false;
      size_t length = 0;
      for (size_t p = 0; p < v3000.size(); p += length + 1)
      {
         line = v3000.substr(p, v3000.find('\n', p) - p);
         length = line.size();
         if (line == "M  V30 END ATOM")
            atoms = false;
         if (atoms)
         {
            // M V30 index symbol x y z ...
            std::vector<std::string> words;
            for (size_t q = 0; q < line.size();)
            {
               size_t e = line.find(' ', q);
               if (e == std::string::npos)
                  e = line.size();
               if (e > q)
                  words.push_back(line.substr(q, e - q));
               q = e + 1;
            }
            if (words.size() > 6)
               words[6] = "0";
            line = "M  V30";
            for (size_t k = 2; k < words.size(); k++)
               line += " " + words[k];
         }
         if (line == "M  V30 BEGIN ATOM")
            atoms = true;
         res += line + "\n";
      }
      return res;
   }

   // H2C=CHF drawn, its double bond marked "either": the reader marks it
   // ignored before its substituents are sorted, and two hydrogens on one
   // end never sort.
   const char *EITHER_VINYL_FLUORIDE = "\n  test\n\n"
                                       "  6  5  0  0  0  0  0  0  0  0999 V2000\n"
                                       "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "    1.3000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "   -0.7000    1.2000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "   -0.7000   -1.2000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "    2.0000    1.2000    0.0000 F   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "    2.0000   -1.2000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
                                       "  1  2  2  3\n  1  3  1  0\n  1  4  1  0\n  2  5  1  0\n  2  6  1  0\n"
                                       "M  END\n";

   // A 3D centre (CFClBrI) with no wedge: the coordinates state it.
   const char *CENTRE_3D = "\n  test\n\n"
                           "  5  4  0  0  1  0  0  0  0  0999 V2000\n"
                           "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                           "    0.6000    0.6000    0.6000 F   0  0  0  0  0  0  0  0  0  0  0  0\n"
                           "   -0.6000   -0.6000    0.6000 Cl  0  0  0  0  0  0  0  0  0  0  0  0\n"
                           "   -0.6000    0.6000   -0.6000 Br  0  0  0  0  0  0  0  0  0  0  0  0\n"
                           "    0.6000   -0.6000   -0.6000 I   0  0  0  0  0  0  0  0  0  0  0  0\n"
                           "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\n"
                           "M  END\n";

   void appendFloat(Bytes &b, float v)
   {
      unsigned char raw[4];
      memcpy(raw, &v, 4);
      b.insert(b.end(), raw, raw + 4);
   }

   // "6 210" (methane) with a coordinate block whose box is given.
   Bytes methaneWithBox(const float box[6])
   {
      Bytes b = {6, 210};
      for (int i = 0; i < 6; i++)
         appendFloat(b, box[i]);
      b.push_back(0);
      b.push_back(0x12);
      b.push_back(0x34);
      b.push_back(0x56);
      b.push_back(0x78);
      return b;
   }

   std::string loadCmfWithXyz(const Bytes &b)
   {
      return errorOf([&] {
         BufferScanner scanner((const char *)b.data(), (int)b.size());
         CmfLoader loader(scanner);
         Molecule mol;
         loader.loadMolecule(mol);
         loader.loadXyz(scanner);
      });
   }
} // namespace

// A double bond marked ignored whose substituents cannot be sorted is
// written and must read back, ignored, from CMF and from QCM alike: a
// stored index record has to stay readable.
TEST(CompactRecordFaults, IgnoredCisTransThatDoesNotSortReadsBack)
{
   Molecule mol;
   loadAny(EITHER_VINYL_FLUORIDE, mol);
   ASSERT_TRUE(mol.cis_trans.isIgnored(0));
   for (Fmt f : {Fmt::CMF, Fmt::QCM})
   {
      SCOPED_TRACE(fmtName(f));
      Molecule back;
      ASSERT_EQ(errorOf([&] { readAs(writeAs(mol, f), f, back); }), OK);
      int ignored = 0;
      for (int b = back.edgeBegin(); b != back.edgeEnd(); b = back.edgeNext(b))
         ignored += back.cis_trans.isIgnored(b) ? 1 : 0;
      EXPECT_EQ(ignored, 1);
      EXPECT_EQ(canonicalOf(back), canonicalOf(mol));
   }
   // the mark still needs a double bond that could carry cis-trans: C=C alone
   EXPECT_EQ(errorOf([&] {
                Molecule m;
                loadCmf({6, 219, 6, 210}, m);
             }),
             "CMF loader: ignored cis-trans mark on bond #0, which cannot have cis-trans");
}

// An aromatic bond outside any ring is a ring bond in the stream; the
// mapping record, which puts atoms and bonds back on their own indices,
// keeps that mark as a read without it does.
TEST(CompactRecordFaults, MappingRestoreKeepsTheRingMarkOfAnAromaticChainBond)
{
   Molecule mol;
   loadAny("c1ccc(cc1):c1ccccc1", mol);
   int link = -1;
   for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      if (mol.getBondTopology(b) == EDGE_TOPOLOGY_CHAIN)
         link = b;
   ASSERT_NE(link, -1);

   Molecule plain, mapped;
   loadCmf(cmfOf(mol), plain);
   loadCmf(withMapping(mol), mapped);
   int plain_ring = 0;
   for (int b = plain.edgeBegin(); b != plain.edgeEnd(); b = plain.edgeNext(b))
      plain_ring += plain.getBondTopology(b) == EDGE_TOPOLOGY_RING ? 1 : 0;
   EXPECT_EQ(plain_ring, plain.edgeCount());
   // the bond keeps its own index and the stream's mark
   EXPECT_EQ(mapped.getBondTopology(link), EDGE_TOPOLOGY_RING);
   for (int b = mapped.edgeBegin(); b != mapped.edgeEnd(); b = mapped.edgeNext(b))
      EXPECT_EQ(mapped.getBondTopology(b), EDGE_TOPOLOGY_RING) << b;
   EXPECT_EQ(withMapping(mapped), withMapping(mol));
}

// No writer of ours produces NaN or infinite coordinates: a block holding
// them is refused instead of reaching the Molfile writer as "-nan".
TEST(CompactRecordFaults, NonFiniteCoordinatesAreRefused)
{
   const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
   const struct
   {
      const char *name;
      float box[6];
      std::string error;
   } rows[] = {
       {"finite", {0, 0, 0, 1, 1, 1}, OK},
       {"NaN minimum", {nan, 0, 0, 1, 1, 1}, "CMF loader: coordinate block: the bounding box is not finite"},
       {"infinite range", {0, 0, 0, 1, inf, 1}, "CMF loader: coordinate block: the bounding box is not finite"},
       {"sum beyond float", {3e38f, 0, 0, 3e38f, 1, 1},
        "CMF loader: coordinate block: a coordinate beyond the float range"},
   };
   for (const auto &row : rows)
   {
      SCOPED_TRACE(row.name);
      Bytes cmf = methaneWithBox(row.box);
      EXPECT_EQ(loadCmfWithXyz(cmf), row.error);
      // the container reads the same block
      Bytes qcm = {'Q', 'M', '2', 1};
      qcm.insert(qcm.end(), cmf.begin(), cmf.end());
      std::string error = errorOf([&] {
         Molecule m;
         BufferScanner scanner((const char *)qcm.data(), (int)qcm.size());
         QcmLoader(scanner).loadMolecule(m);
      });
      EXPECT_EQ(error == OK, row.error == OK) << error;
   }
}

// A stereocentre on an atom that cannot be one (the text readers say
// "chirality not possible") is refused by the compact loaders too.
TEST(CompactRecordFaults, ImpossibleStereocentreIsRefused)
{
   const struct
   {
      Bytes cmf;
      std::string error;
   } rows[] = {
       // C-C(abs)-O: two neighbours
       {{6, 107, 6, 166, 107, 8, 210}, "CMF loader: stereocenter not possible on atom #1"},
       // c:c(=O)N as the fuzzer found it: aromatic, three neighbours, no hydrogen
       {{6, 117, 6, 166, 109, 8, 119, 107, 7, 210}, "<any>"},
       // CC(F)(Cl)Br: a real centre
       {{6, 107, 6, 166, 118, 107, 9, 119, 118, 107, 17, 119, 107, 35, 210}, OK},
   };
   for (const auto &row : rows)
   {
      SCOPED_TRACE(hex(row.cmf));
      std::string error = errorOf([&] {
         Molecule m;
         loadCmf(row.cmf, m);
      });
      if (row.error == "<any>")
         EXPECT_NE(error, OK);
      else
         EXPECT_EQ(error, row.error);
   }
}

// The Molfile faults, each with the smallest structure that shows it:
// written by our writer in the dialect, read back by our reader (plain and
// through the gzip reader), the canonical SMILES is the one written.
TEST(MolfileFaults, WrittenThenReadBack)
{
   const struct
   {
      const char *name;
      const char *input;
      Fmt format;
      // canonical SMILES read back; null: the one written
      const char *expected;
   } rows[] = {
       // the saver cannot draw: stereo without coordinates is left out
       // rather than written as marks the reader refuses (the conversions
       // above the layout draw the structure first)
       {"stereo without coordinates, V3000", "C[C@H](O)N", Fmt::MOL3000, "CC(N)O"},
       {"stereo without coordinates, V3000 gzip", "C[C@H](O)N", Fmt::MOL3000_GZ, "CC(N)O"},
       {"enhanced stereo without coordinates", "C[C@H](O)N.C[C@H](O)N |&1:1|", Fmt::MOL3000, "CC(N)O.CC(N)O"},
       {"3D centre without wedges, V3000", CENTRE_3D, Fmt::MOL3000, nullptr},
       {"3D centre without wedges, V3000 gzip", CENTRE_3D, Fmt::MOL3000_GZ, nullptr},
       {"3D centre without wedges, V2000", CENTRE_3D, Fmt::MOL2000, nullptr},
       {"name starting with $, V2000", "CCO $x", Fmt::MOL2000, nullptr},
       {"name starting with $, V3000", "CCO $x", Fmt::MOL3000, nullptr},
       {"name $MDL-like, V2000 gzip", "CCO $MOL", Fmt::MOL2000_GZ, nullptr},
   };
   for (const auto &row : rows)
   {
      SCOPED_TRACE(row.name);
      Molecule mol;
      loadAny(row.input, mol);
      std::string written = canonicalOf(mol);
      Molecule back;
      ASSERT_EQ(errorOf([&] { readAs(writeAs(mol, row.format), row.format, back); }), OK);
      EXPECT_EQ(canonicalOf(back), row.expected != nullptr ? std::string(row.expected) : written);
      EXPECT_EQ(textOf(back.name), textOf(mol.name));
   }
}

TEST(MolfileFaults, ThreeDimensionalCentreKeepsItsEnhancedType)
{
   Molecule mol;
   loadAny(CENTRE_3D, mol);
   ASSERT_EQ(mol.stereocenters.size(), 1);
   mol.stereocenters.setType(0, MoleculeStereocenters::STEREO_TYPE_OR, 2);
   for (Fmt f : {Fmt::MOL3000, Fmt::MOL3000_GZ})
   {
      std::string text = writeAs(mol, f);
      Molecule back;
      readAs(text, f, back);
      EXPECT_EQ(back.stereocenters.getType(0), MoleculeStereocenters::STEREO_TYPE_OR);
      EXPECT_EQ(back.stereocenters.getGroup(0), 2);
   }
   // a wedge-less centre that the coordinates do not give is still refused
   std::string flat = flattened(writeAs(mol, Fmt::MOL3000));
   ASSERT_NE(flat.find("STEREL2"), std::string::npos) << flat;
   EXPECT_EQ(errorOf([&] {
                Molecule m;
                readAs(flat, Fmt::MOL3000, m);
             }),
             "molfile loader: stereo type specified for atom #0, but the bond directions does not say that it is a "
             "stereocenter")
       << flat;
}

// The V3000 S-group keeps its bond list; a data text that ends in blanks
// keeps them in V2000.
TEST(MolfileFaults, SGroupBondsAndDataBlanks)
{
   Molecule mol;
   loadAny("CCOC", mol);
   BaseMolecule::SGroup &gen = mol.generic_sgroups.at(mol.generic_sgroups.add());
   gen.atoms.push(1);
   gen.atoms.push(2);
   gen.bonds.push(0);
   gen.bonds.push(2);
   BaseMolecule::DataSGroup &dat = mol.data_sgroups.at(mol.data_sgroups.add());
   dat.atoms.push(0);
   dat.field_name.readString("NOTE", true);
   dat.data.readString("a b  \nc \n d", true);

   for (Fmt f : {Fmt::MOL2000, Fmt::MOL3000, Fmt::MOL3000_GZ})
   {
      SCOPED_TRACE(fmtName(f));
      Molecule back;
      readAs(writeAs(mol, f), f, back);
      ASSERT_EQ(back.generic_sgroups.size(), 1);
      BaseMolecule::SGroup &g = back.generic_sgroups.at(back.generic_sgroups.begin());
      EXPECT_EQ(toVector(g.bonds), std::vector<int>({0, 2}));
      ASSERT_EQ(back.data_sgroups.size(), 1);
      EXPECT_EQ(textOf(back.data_sgroups.at(back.data_sgroups.begin()).data), "a b  \nc \n d");
   }
}

// An R-group file in V3000 read through the gzip reader: the fragment
// reader does not seek back.
TEST(MolfileFaults, V3000RGroupsThroughTheGzipReader)
{
   Molecule mol;
   loadAny("CC[*:1]", mol);
   for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      if (mol.isRSite(a))
         mol.setRSiteBits(a, 2);
   Molecule *fragment = new Molecule();
   loadAny("O[*:1]", *fragment);
   for (int a = fragment->vertexBegin(); a != fragment->vertexEnd(); a = fragment->vertexNext(a))
      if (fragment->isRSite(a))
      {
         fragment->removeAtom(a);
         break;
      }
   fragment->addAttachmentPoint(1, 0);
   mol.rgroups.getRGroup(1).fragments.add(fragment);

   std::string plain = writeAs(mol, Fmt::MOL3000);
   ASSERT_NE(plain.find("M  V30 BEGIN RGROUP 1"), std::string::npos);
   for (Fmt f : {Fmt::MOL3000, Fmt::MOL3000_GZ})
   {
      SCOPED_TRACE(fmtName(f));
      Molecule back;
      ASSERT_EQ(errorOf([&] { readAs(writeAs(mol, f), f, back); }), OK);
      ASSERT_EQ(back.rgroups.getRGroupCount(), 1);
      RGroup &rg = back.rgroups.getRGroup(1);
      ASSERT_EQ(rg.fragments.size(), 1);
      EXPECT_EQ(canonicalOf(rg.fragments[rg.fragments.begin()]->asMolecule()), canonicalOf(*fragment));
   }
}

namespace
{
   void loadSmarts(const std::string &text, QueryMolecule &q)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      SmilesLoader loader(scanner);
      loader.loadSMARTS(q);
   }

   // The canonical SMILES of a labelled query's text, its block left out and
   // carbon put for the labelled "*".
   std::string canonicalOfLabelled(const std::string &text)
   {
      std::string t = text.substr(0, text.find(" |"));
      for (size_t p = t.find("[*"); p != std::string::npos; p = t.find("[*", p))
         t[p + 1] = 'C';
      Molecule m;
      loadAny(t, m);
      return canonicalOf(m);
   }

   // What a query's atoms and stereo amount to, for comparing a query
   // with the one read back from what it was written as.
   std::string queryStereo(QueryMolecule &q)
   {
      std::string s = std::to_string(q.vertexCount()) + " atoms, centres";
      for (int a = q.vertexBegin(); a != q.vertexEnd(); a = q.vertexNext(a))
         if (q.stereocenters.getType(a) != 0)
            s += " " + std::to_string(a);
      s += ", allenes";
      for (int a = q.vertexBegin(); a != q.vertexEnd(); a = q.vertexNext(a))
         if (q.allene_stereo.isCenter(a))
            s += " " + std::to_string(a);
      s += ", labels";
      for (int a = q.vertexBegin(); a != q.vertexEnd(); a = q.vertexNext(a))
         if (q.isPseudoAtom(a))
            s += std::string(" ") + q.getPseudoAtom(a);
      return s;
   }
} // namespace

// A large ring's lone cis double bond is stated in the ring section; a
// repeating unit beside an R-site is closed before the R-site.
TEST(SmilesFaults, WrittenThenReadBack)
{
   const struct
   {
      const char *input;
      const char *written;
   } rows[] = {
       {"C1CCCCCCC/C=C\\1", "C1C=CCCCCCCC1 |c:1|"},
       {"C1CCCCCCC/C=C/1", "C1C=CCCCCCCC1 |t:1|"},
       // a six-membered ring says cis by itself
       {"C1CCC=CC1", "C1CC=CCC1"},
       {"CC{-}C{+n}[*:1]", "CC{-}C{+n}%91.[*:1]%91 |$;;;_R1$|"},
       {"[*:1]C{-}C{+n}[*:2]", "[*:1]C{-}C{+n}%91.[*:2]%91 |$_R1;;;_R2$|"},
   };
   for (const auto &row : rows)
   {
      SCOPED_TRACE(row.input);
      Molecule mol;
      loadAny(row.input, mol);
      std::string text = writeAs(mol, Fmt::SMILES);
      EXPECT_EQ(text, row.written);
      Molecule back;
      ASSERT_EQ(errorOf([&] { readAs(text, Fmt::SMILES, back); }), OK);
      EXPECT_EQ(back.vertexCount(), mol.vertexCount());
      EXPECT_EQ(back.edgeCount(), mol.edgeCount());
      ASSERT_EQ(back.repeating_units.size(), mol.repeating_units.size());
      if (mol.repeating_units.size() == 0)
      {
         EXPECT_EQ(canonicalOf(back), canonicalOf(mol));
         continue;
      }
      // the canonical writer takes no polymer: the unit, its R-sites and
      // the SMILES of what was read back must agree instead
      BaseMolecule::RepeatingUnit &a = mol.repeating_units[mol.repeating_units.begin()];
      BaseMolecule::RepeatingUnit &b = back.repeating_units[back.repeating_units.begin()];
      EXPECT_EQ(b.atoms.size(), a.atoms.size());
      int rsites = 0;
      for (int v = back.vertexBegin(); v != back.vertexEnd(); v = back.vertexNext(v))
         rsites += back.isRSite(v) ? 1 : 0;
      EXPECT_EQ(rsites, (int)std::count(text.begin(), text.end(), 'R'));
      Molecule again;
      ASSERT_EQ(errorOf([&] { readAs(writeAs(back, Fmt::SMILES), Fmt::SMILES, again); }), OK);
   }
}

// A label on a query stereocentre or allene centre: the query written as
// SMILES reads back with its stereo and its label.
TEST(SmilesFaults, LabelledQueryStereoReadsBack)
{
   const char *rows[] = {"F[C@H](Cl)Br |$;lab;;$|", "[C@H](F)(Cl)Br |$lab;;;$|", "F[C@@](Cl)(Br)I |$;lab;;;$|",
                         "FC=[C@]=CCl |$;;lab;;$|", "FC=[C@@]=CCl |$;;lab;;$|"};
   for (const char *row : rows)
   {
      SCOPED_TRACE(row);
      QueryMolecule q;
      loadSmarts(row, q);
      ASSERT_EQ(q.stereocenters.size() + q.allene_stereo.size(), 1);
      std::string text = writeQueryAs(q, Fmt::SMILES);
      QueryMolecule back;
      ASSERT_EQ(errorOf([&] { loadSmarts(text, back); }), OK) << text;
      EXPECT_EQ(queryStereo(back), queryStereo(q)) << text;
      // and the configuration: with carbon for the label, the SMILES of the
      // text and of the text written again are the input's
      std::string again = writeQueryAs(back, Fmt::SMILES);
      std::string input = std::string(row).substr(0, std::string(row).find(" |"));
      EXPECT_EQ(canonicalOfLabelled(text), canonicalOfLabelled(input));
      EXPECT_EQ(canonicalOfLabelled(again), canonicalOfLabelled(input));
   }
   // the mirror image is written differently
   QueryMolecule a, b;
   loadSmarts(rows[0], a);
   loadSmarts("F[C@@H](Cl)Br |$;lab;;$|", b);
   EXPECT_NE(writeQueryAs(a, Fmt::SMILES), writeQueryAs(b, Fmt::SMILES));
}

// The query writers and the fuzzer's findings: what our query writers
// produce reads back, or the writer refuses what the format cannot hold.
TEST(QueryFaults, WrittenThenReadBackOrRefused)
{
   const struct
   {
      const char *smarts;
      Fmt format;
      const char *error;
   } rows[] = {
       // a ring bond count of 1 has no Molfile form (none, 2, 3, 4 or more)
       {"[x1]", Fmt::MOL2000, "molfile saver: can not save atom 0 because its ring bond count 1 has no Molfile form"},
       {"[x1]", Fmt::MOL3000, "molfile saver: can not save atom 0 because its ring bond count 1 has no Molfile form"},
       {"[x5]", Fmt::MOL3000, "molfile saver: can not save atom 0 because its ring bond count 5 has no Molfile form"},
       {"[x2]", Fmt::MOL2000, nullptr},
       {"[x3]", Fmt::MOL3000, nullptr},
       {"[x0]", Fmt::MOL3000, nullptr},
       // a label on an R-site makes it a pseudo-atom, as in a molecule
       {"[*:1] |$|$|", Fmt::MOL3000, nullptr},
       {"[*:1] |$|$|", Fmt::MOL2000, nullptr},
       {"[*:1] |$|$|", Fmt::SMILES, nullptr},
   };
   for (const auto &row : rows)
   {
      SCOPED_TRACE(std::string(row.smarts) + " " + fmtName(row.format));
      QueryMolecule q;
      if (std::string(row.smarts).find('|') != std::string::npos)
         loadAnyQuery(row.smarts, q);
      else
         loadSmarts(row.smarts, q);
      std::string text;
      std::string error = errorOf([&] { text = writeQueryAs(q, row.format); });
      if (row.error != nullptr)
      {
         EXPECT_EQ(error, row.error);
         continue;
      }
      ASSERT_EQ(error, OK);
      QueryMolecule back;
      ASSERT_EQ(errorOf([&] { readQueryAs(text, row.format, back); }), OK) << text;
      EXPECT_EQ(writeQueryAs(back, row.format), text);
   }
   QueryMolecule labelled;
   loadAnyQuery("[*:1] |$|$|", labelled);
   EXPECT_FALSE(labelled.isRSite(0));
   EXPECT_TRUE(labelled.isPseudoAtom(0));
}

// CML: an element-like pseudo-atom label would read back as the element,
// and bytes that are not UTF-8 would break the document.
TEST(CmlFaults, LabelsAndTitles)
{
   Molecule mol;
   loadAny("C[*] |$;C$|", mol);
   ASSERT_TRUE(mol.isPseudoAtom(1));
   EXPECT_EQ(errorOf([&] { writeAs(mol, Fmt::CML); }),
             "molecule CML saver: can not save pseudo-atom 'C': the label would read back as an element");
   Molecule group;
   loadAny("C[*] |$;Ph$|", group);
   Molecule back;
   readAs(writeAs(group, Fmt::CML), Fmt::CML, back);
   EXPECT_EQ(canonicalOf(back), canonicalOf(group));

   const struct
   {
      const char *name;
      const char *read_back;
   } titles[] = {
       {"\xef", "\xc3\xaf"},
       {"a\xff" "b", "a\xc3\xbf" "b"},
       {"caf\xc3\xa9", "caf\xc3\xa9"},
       {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},
       {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
       {"x\x01y", "x?y"},
       {"a<b&c>", "a<b&c>"},
   };
   for (const auto &t : titles)
   {
      SCOPED_TRACE(t.name);
      Molecule m;
      loadAny("C", m);
      m.name.readString(t.name, true);
      Molecule r;
      ASSERT_EQ(errorOf([&] { readAs(writeAs(m, Fmt::CML), Fmt::CML, r); }), OK);
      EXPECT_EQ(textOf(r.name), t.read_back);
   }
}

TEST(CmlFaults, ReactionTitleThatIsNotUtf8)
{
   Reaction rxn;
   {
      const char *text = "CC>>CO";
      BufferScanner scanner(text, (int)strlen(text));
      ReactionAutoLoader(scanner).loadReaction(rxn);
   }
   rxn.name.readString("\xef-\x02", true);
   Array<char> buf;
   ArrayOutput out(buf);
   ReactionCmlSaver(out).saveReaction(rxn);
   Reaction back;
   BufferScanner scanner(buf.data(), buf.size());
   ASSERT_EQ(errorOf([&] { ReactionCmlLoader(scanner).loadReaction(back); }), OK);
   EXPECT_EQ(textOf(back.name), "\xc3\xaf-?");
   EXPECT_EQ(back.reactantCount(), 1);
}

// Two bonds of a wedged centre just wider apart than the reader's limit:
// printed with four decimals they come out too close, and a V2000 reader
// refuses the wedge. The writer leaves out the wedge it cannot carry; the
// six decimals of V3000 and CML keep it.
TEST(MolfileFaults, NearlyDegenerateWedgeStaysReadable)
{
   const char *text = "\n  test\n\n  0  0  0     0  0            999 V3000\n"
                      "M  V30 BEGIN CTAB\nM  V30 COUNTS 4 3 0 0 1\nM  V30 BEGIN ATOM\n"
                      "M  V30 1 C 0 0 0 0\nM  V30 2 F 1.5 0 0 0\nM  V30 3 Cl 1.4954989 0.1161173 0 0\n"
                      "M  V30 4 Br -1 0.7 0 0\nM  V30 END ATOM\nM  V30 BEGIN BOND\n"
                      "M  V30 1 1 1 2 CFG=1\nM  V30 2 1 1 3\nM  V30 3 1 1 4\nM  V30 END BOND\n"
                      "M  V30 END CTAB\nM  END\n";
   Molecule mol;
   loadAny(text, mol);
   ASSERT_EQ(mol.stereocenters.size(), 1);
   const struct
   {
      Fmt format;
      bool stereo_kept;
   } rows[] = {{Fmt::MOL2000, false}, {Fmt::MOL2000_GZ, false}, {Fmt::MOL3000, true}, {Fmt::CML, true}};
   for (const auto &row : rows)
   {
      SCOPED_TRACE(fmtName(row.format));
      Molecule back;
      ASSERT_EQ(errorOf([&] { readAs(writeAs(mol, row.format), row.format, back); }), OK);
      EXPECT_EQ(back.stereocenters.size(), row.stereo_kept ? 1 : 0);
      if (row.stereo_kept)
      {
         EXPECT_EQ(canonicalOf(back), canonicalOf(mol));
      }
   }
}
