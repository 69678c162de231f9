/*
 * Feeds byte strings to MoleculeAutoLoader and compares a one-line summary of each load, or the
 * text of its exception, with a literal. The shared path is outcome(), which builds a scanner over
 * the bytes, applies optional settings to the loader, then makes a plain or a query load. Tables
 * of cases drive it for format detection and for settings that must survive two gzip layers. The
 * remaining tests call the loader directly where the summary says too little: record properties,
 * stereocentres, the static MDLCT test, the other constructors and public data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/scanner.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "test_molecule_auto_loader_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   using LoaderOptions = std::function<void(MoleculeAutoLoader &)>;

   // "<atoms> atoms <bonds> bonds '<name>'" of what the detector loaded, or
   // the message of its failure.
   std::string outcome(const std::string &bytes, bool query, const LoaderOptions &setup = nullptr)
   {
      // Both molecules live outside the lambda, so the atoms, bonds and name can still be read
      // after the loader and scanner are gone.
      Molecule mol;
      QueryMolecule qmol;
      // The casts give both arms of the conditional one type, so target refers to the object that
      // is loaded and not to a temporary.
      BaseMolecule &target = query ? (BaseMolecule &)qmol : (BaseMolecule &)mol;
      std::string err = errorOf([&] {
         BufferScanner scanner(bytes.data(), (int)bytes.size());
         MoleculeAutoLoader loader(scanner);
         // Options have to be set between construction and the load call, and an empty
         // std::function must not be called.
         if (setup)
            setup(loader);
         if (query)
            loader.loadQueryMolecule(qmol);
         else
            loader.loadMolecule(mol);
      });
      // errorOf() returns this marker when nothing was thrown. After a failure the molecule may be
      // half filled, so its counts are not reported.
      if (err != "<no exception>")
         return err;
      // The size check keeps a possibly null data pointer of an empty name out of the std::string
      // constructor. A non-empty name is read as a C string, up to its first zero byte.
      return std::to_string(target.vertexCount()) + " atoms " + std::to_string(target.edgeCount()) + " bonds '" +
             std::string(target.name.size() > 0 ? target.name.data() : "") + "'";
   }

   std::string gzipTimes(std::string payload, int times)
   {
      // Each pass wraps the previous result, so the last layer added is the first to be unpacked.
      // With times at 0 the payload comes back unchanged.
      for (int i = 0; i < times; i++)
         payload = gzipOf(payload);
      return payload;
   }

   // The case of the first letter decides the path. As an MDLCT length byte 'E' is 69, within the
   // limit of 90, while 'e' is 101 and rules that format out at once.
   const std::string ethanol_title_lower = ethanolMolfile("ethanol");
   const std::string ethanol_title_upper = ethanolMolfile("Ethanol");
   // Built from the string above. Namespace-scope objects in one source file are initialised in
   // order of definition, so it has to stay below it.
   const std::vector<std::string> ethanol_lines = linesOf(ethanol_title_lower);
} // namespace

TEST(MoleculeAutoLoader, DetectionTable)
{
   struct Case
   {
      const char *name;
      std::string bytes;
      bool query;
      std::string expected;
   };

   // Taking 3 bytes off leaves the last line shorter than its length byte promises. The MDLCT test
   // then refuses the input and the SMILES reader gets it, whose message quotes '\a', byte 7, the
   // length of "ethanol".
   std::string cut_mdlct = mdlct(ethanol_lines);
   cut_mdlct.resize(cut_mdlct.size() - 3);
   std::string gz_cut = gzipOf(ethanol_title_lower);
   gz_cut.resize(gz_cut.size() / 2);
   const std::string qcm = qcmOf("CCO");
   const std::string three = "3 atoms 2 bonds ''";

   // The rows fix the borders between formats. One line, with or without its line end, is a
   // SMILES, but a second line end sends "CCO" to the SD reader, which runs out of input. In
   // "[more" the '[' is 91, the first value too large for an MDLCT length, so the record ends
   // there. Two gzip layers load and a third is refused. Plain and query loads differ on purpose
   // for QCM and CML: the same bytes load as a molecule and fail as a query.
   const std::vector<Case> cases = {
       {"SMILES without a line end", "CCO", false, three},
       {"SMILES with LF", "CCO\n", false, three},
       {"SMILES with CRLF", "CCO\r\n", false, three},
       {"SMILES with a name", "CCO ethanol\n", false, "3 atoms 2 bonds 'ethanol'"},
       {"SMILES query", "CCO\n", true, three},
       {"empty input is a single line", "", false, "0 atoms 0 bonds ''"},
       {"SMILES and an empty line take the SD path", "CCO\n\n", false,
        "scanner: appendLine(): end of stream"},
       {"Molfile with a lower-case title", ethanol_title_lower, false, "3 atoms 2 bonds 'ethanol'"},
       {"Molfile tried as MDLCT", ethanol_title_upper, false, "3 atoms 2 bonds 'Ethanol'"},
       {"Molfile query", ethanol_title_upper, true, "3 atoms 2 bonds 'Ethanol'"},
       {"MDLCT", mdlct(ethanol_lines), false, "3 atoms 2 bonds 'ethanol'"},
       {"MDLCT query", mdlct(ethanol_lines), true, "3 atoms 2 bonds 'ethanol'"},
       {"MDLCT and a length above 90", mdlct(ethanol_lines) + "[more", false, "3 atoms 2 bonds 'ethanol'"},
       {"MDLCT cut inside a line", cut_mdlct, false, "SMILES loader: invalid character within atom description: '\a'"},
       {"QM2 alone is a SMILES", "QM2", false, "element: fromString(): element Q not supported"},
       {"QCM container", qcm, false, three},
       {"QCM query is not unpacked", qcm, true, "element: fromString(): element Q not supported"},
       {"CML after blanks, a declaration and <cml>", " \n\t" + cmlEthanol(), false, "3 atoms 2 bonds 'ethanol'"},
       {"CML query", " \n\t" + cmlEthanol(), true, "molecule auto loader: CML queries not supported"},
       {"'<' without <molecule is read from its first byte", "  <cml/>", false, "0 atoms 0 bonds '<cml/>'"},
       {"gzip Molfile", gzipOf(ethanol_title_lower), false, "3 atoms 2 bonds 'ethanol'"},
       {"gzip in gzip SMILES", gzipTimes("CCO", 2), false, three},
       {"three gzip layers", gzipTimes("CCO", 3), false, "molecule auto loader: gzip data nested deeper than 2 layers"},
       {"gzip cut short", gz_cut, false, "GZip scanner: end of file in source stream"},
       {"gzip signature alone", "\x1f\x8b", false, "GZip scanner: end of file in source stream"},
       {"gzip query reaches the SD reader, which unpacks", storedGzip(ethanol_title_lower), true,
        "3 atoms 2 bonds 'ethanol'"},
   };

   // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row name
   // tells which one failed.
   for (const Case &c : cases)
      EXPECT_EQ(c.expected, outcome(c.bytes, c.query)) << c.name;
}

TEST(MoleculeAutoLoader, GzipOutputIsBounded)
{
   // One byte over the limit is the smallest output that has to be refused. The limit is 100 *
   // 1024 * 1024 = 104857600, and the message below spells it out, so a new limit needs a new text
   // there.
   std::string big(MoleculeAutoLoader::MAX_GZIP_OUTPUT + 1, 'C');
   EXPECT_EQ("GZip scanner: decompressed data exceeded the acceptable size 104857600 bytes",
             outcome(gzipOf(big, 9), false));
}

// Calls the static tryMDLCT() without a loader. It reports whether the bytes hold a complete
// record, writes the unpacked lines, each ended by LF, to the array, and leaves the scanner where
// it found it.
TEST(MoleculeAutoLoader, MDLCTRecords)
{
   struct Case
   {
      const char *name;
      std::string bytes;
      bool accepted;
      std::string text;
   };
   // After "M  END" the lines $END CTAB and $MOL carry the text on to a later "M  END", while "c"
   // closes it. "\x5b" stands apart from "abc" because a hex escape would swallow those letters as
   // further digits. The cut to 5 bytes keeps the length 1, 'a', the length 6 and only two of its
   // six characters. The zero-byte row passes its size of 9, since a plain literal would stop at
   // the zero.
   const std::vector<Case> cases = {
       {"M  END", mdlct({"a", "", "M  END"}), true, "a\n\nM  END\n"},
       {"$END MOL", mdlct({"x", "$END MOL"}), true, "x\n$END MOL\n"},
       {"a length above 90 ends it", mdlct({"a", "M  END"}) + "\x5b" + "abc", true, "a\nM  END\n"},
       {"$END CTAB and more lines", mdlct({"M  END", "$END CTAB", "b", "M  END"}), true,
        "M  END\n$END CTAB\nb\nM  END\n"},
       {"$MOL after the end", mdlct({"M  END", "$MOL", "M  END"}), true, "M  END\n$MOL\nM  END\n"},
       {"another line after the end is not taken", mdlct({"M  END", "c", "M  END"}), true, "M  END\n"},
       {"a trailing blank differs", mdlct({"M  END "}), false, ""},
       {"ends before M  END", mdlct({"a", "b"}), false, ""},
       {"cut inside a line", mdlct({"a", "M  END"}).substr(0, 5), false, ""},
       {"a zero byte ends the line text", mdlct({std::string("M  END\0xy", 9)}), true, "M  END\n"},
       {"lower-case first byte", "abc", false, ""},
       {"empty", "", false, ""},
   };

   for (const Case &c : cases)
   {
      // a prefix the scanner stands after, so the position to restore is not 0
      std::string bytes = "##" + c.bytes;
      BufferScanner scanner(bytes.data(), (int)bytes.size());
      scanner.seek(2, SEEK_SET);
      Array<char> out;
      bool res = MoleculeAutoLoader::tryMDLCT(scanner, out);
      EXPECT_EQ(c.accepted, res) << c.name;
      // Checked for refused input too: the next format test has to start from the same byte.
      EXPECT_EQ(2, scanner.tell()) << c.name;
      // What a refused attempt leaves in the array is not part of the contract, so it is compared
      // only on success.
      if (res)
      {
         EXPECT_EQ(c.text, std::string(out.data(), out.size())) << c.name;
      }
   }
}

// Every payload is wrapped in gzip twice, so a setting made on the outer loader has to be handed
// down through both layers to take effect. Each one is tried without and with the setting, which
// shows that it makes the difference.
TEST(MoleculeAutoLoader, OptionsReachTheInnermostReader)
{
   const std::string x_atom = "x\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                              "    0.0000    0.0000    0.0000 X   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n";
   // The fifth number after the element symbol is the stereo care box. It is 1 here, which a plain
   // molecule may not have.
   const std::string care_box = "x\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                                "    0.0000    0.0000    0.0000 C   0  0  0  0  1\nM  END\n";
   // The last 1 of the bond line is an upward wedge. Neither carbon of ethane can be a
   // stereocentre, so the direction has no meaning.
   const std::string ethane_wedge = "x\n\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                                    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0\n"
                                    "    1.0000    0.0000    0.0000 C   0  0  0  0  0  0\n"
                                    "  1  2  1  1\nM  END\n";
   // Four different neighbours surround the carbon and no bond has a wedge, so only the 3D
   // coordinates can give a stereocentre.
   const std::string chiral_3d = "x\n\n\n  5  4  0  0  0  0  0  0  0  0999 V2000\n"
                                 "    0.0000    0.0000    0.0000 C   0  0  0\n"
                                 "    0.0000    0.0000    1.0000 F   0  0  0\n"
                                 "    0.9400    0.0000   -0.3300 Cl  0  0  0\n"
                                 "   -0.4700    0.8200   -0.3300 Br  0  0  0\n"
                                 "   -0.4700   -0.8200   -0.3300 H   0  0  0\n"
                                 "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\nM  END\n";

   // outcome() does not report stereocentres, hence this separate load. It catches nothing, so an
   // exception fails the test.
   auto centres = [](const std::string &bytes, const LoaderOptions &setup) {
      Molecule mol;
      BufferScanner scanner(bytes.data(), (int)bytes.size());
      MoleculeAutoLoader loader(scanner);
      setup(loader);
      loader.loadMolecule(mol);
      return mol.stereocenters.size();
   };

   struct Case
   {
      const char *name;
      std::string payload;
      LoaderOptions setup;
      std::string without;
      std::string with;
   };
   // In the chiral SMILES the marked atom has 1 + 3 + 1 = 5 neighbours, one more than a
   // tetrahedral centre allows. In the ring SMILES closure 1 opens as a double bond and closes as
   // a single one. With the setting on, both still keep all their atoms and bonds.
   const std::vector<Case> cases = {
       {"treat_x_as_pseudoatom", x_atom, [](MoleculeAutoLoader &l) { l.treat_x_as_pseudoatom = true; },
        "molfile loader: 'X' label is allowed only for queries", "1 atoms 0 bonds 'x'"},
       {"ignore_noncritical_query_features", care_box,
        [](MoleculeAutoLoader &l) { l.ignore_noncritical_query_features = true; },
        "molfile loader: only a query can have stereo care box", "1 atoms 0 bonds 'x'"},
       {"ignore_stereochemistry_errors (Molfile)", ethane_wedge,
        [](MoleculeAutoLoader &l) { l.ignore_stereochemistry_errors = true; },
        "molfile loader: direction of bond #0 makes no sense", "2 atoms 1 bonds 'x'"},
       {"ignore_stereochemistry_errors (SMILES)", "C[C@](C)(C)(C)C", [](MoleculeAutoLoader &l) { l.ignore_stereochemistry_errors = true; },
        "SMILES loader: too many bonds for chiral atom 1", "6 atoms 5 bonds ''"},
       {"ignore_closing_bond_direction_mismatch", "C=1CCCC-1",
        [](MoleculeAutoLoader &l) { l.ignore_closing_bond_direction_mismatch = true; },
        "SMILES loader: cycle 1: closing bond description - does not match pending bond description =",
        "5 atoms 5 bonds ''"},
   };
   for (const Case &c : cases)
   {
      std::string twice = gzipTimes(c.payload, 2);
      EXPECT_EQ(c.without, outcome(twice, false)) << c.name;
      EXPECT_EQ(c.with, outcome(twice, false, c.setup)) << c.name;
   }

   std::string twice = gzipTimes(chiral_3d, 2);
   // The run with no setting is the control: without its 1, the 0 below could also mean that the
   // centre is never found.
   EXPECT_EQ(1, centres(twice, [](MoleculeAutoLoader &) {}));
   EXPECT_EQ(0, centres(twice, [](MoleculeAutoLoader &l) { l.skip_3d_chirality = true; }));
}

TEST(MoleculeAutoLoader, PropertiesOfTheSdRecord)
{
   // Two records follow each other, so a reader that ran past the first "$$$$" would bring in
   // OTHER and a third property.
   const std::string record = ethanol_title_lower + "> <ID>\n17\n\n> <NOTE>\nfirst\n\n> <NOTE>\nlast\nline\n\n$$$$\n" +
                              ethanolMolfile("second") + "> <OTHER>\nx\n\n$$$$\n";
   {
      // The block destroys the first loader before the loop below, so its map is back in the pool
      // when the next loaders are made.
      BufferScanner scanner(record.data(), (int)record.size());
      MoleculeAutoLoader loader(scanner);
      Molecule mol;
      loader.loadMolecule(mol);
      EXPECT_STREQ("ethanol", mol.name.data());
      ASSERT_EQ(2, loader.properties.size());
      const Array<char> *id = loader.properties.at2("ID");
      const Array<char> *note = loader.properties.at2("NOTE");
      // ASSERT stops the test here, as both pointers are dereferenced next.
      ASSERT_TRUE(id != nullptr && note != nullptr);
      // Stored values count their closing zero byte: "17" has size 3, and "last\nline" has 9
      // characters and size 10.
      EXPECT_EQ(std::string("17", 3), std::string(id->data(), id->size()));
      // a name given twice holds the value read last
      EXPECT_EQ(std::string("last\nline", 10), std::string(note->data(), note->size()));
   }

   // the pooled map comes back with the items above: other paths leave it empty
   for (const std::string &other : {std::string("CCO"), gzipOf(record), cmlEthanol()})
   {
      // The gzipped record does have properties, but an inner loader reads them, so the outer map
      // has to stay empty.
      BufferScanner scanner(other.data(), (int)other.size());
      MoleculeAutoLoader loader(scanner);
      Molecule mol;
      loader.loadMolecule(mol);
      EXPECT_EQ(3, mol.vertexCount());
      EXPECT_EQ(0, loader.properties.size());
   }
}

TEST(MoleculeAutoLoader, TextAndArrayConstructors)
{
   // One molecule takes both loads, so the second also shows that benzene is replaced by a named
   // ethanol.
   Molecule mol;
   {
      MoleculeAutoLoader loader("c1ccccc1");
      loader.loadMolecule(mol);
      EXPECT_EQ(6, mol.vertexCount());
   }
   std::string gz = gzipOf(ethanol_title_lower);
   // gzip data may hold zero bytes, so it goes in as an array with a size and not as a C string.
   // The array is declared before the loader and therefore outlives it.
   Array<char> arr;
   arr.resize((int)gz.size());
   memcpy(arr.data(), gz.data(), gz.size());
   MoleculeAutoLoader loader(arr);
   loader.loadMolecule(mol);
   EXPECT_STREQ("ethanol", mol.name.data());
}

// The public SD file gives the molecule and the items of its first record,
// plain and gzipped alike; the CML document gives its first molecule.
TEST(MoleculeAutoLoader, PublicFiles)
{
   std::string sdf = readSharedFile("pubchem_200.sdf");
   std::string cml = readSharedFile("cdk2_3d.cml");
   // readSharedFile() gives an empty string for a file it cannot find, and the test is then
   // skipped, not failed.
   if (sdf.empty() || cml.empty())
      GTEST_SKIP() << "public data not found";

   // Index 0 holds the plain file and index 1 the gzipped one, in the order of the loop.
   std::vector<int> atoms;
   std::vector<int> items;
   for (const std::string &bytes : {sdf, gzipOf(sdf)})
   {
      BufferScanner scanner(bytes.data(), (int)bytes.size());
      MoleculeAutoLoader loader(scanner);
      Molecule mol;
      loader.loadMolecule(mol);
      atoms.push_back(mol.vertexCount());
      items.push_back(loader.properties.size());
   }
   EXPECT_GT(atoms[0], 0);
   EXPECT_EQ(atoms[0], atoms[1]);
   EXPECT_GT(items[0], 0);
   EXPECT_EQ(0, items[1]); // the outer loader keeps no items after gzip

   Molecule mol;
   MoleculeAutoLoader loader(cml.c_str());
   loader.loadMolecule(mol);
   EXPECT_EQ(0, mol.name.size());
   EXPECT_EQ(30, mol.vertexCount());
}
