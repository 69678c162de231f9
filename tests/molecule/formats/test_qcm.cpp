/*
 * Writes molecules into the QCM container and reads them back, comparing exact bytes, the
 * molecules that return and the error texts. qcmOf runs the saver into a memory buffer and loadQcm
 * runs the loader over such bytes or over hand-written ones, so no file is touched. The tests of
 * flags, round trips and directions start from drawnCentre, whose atom and bond order the expected
 * indexes depend on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/qcm_loader.h"
#include "molecule/formats/qcm_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// The stand-alone container: tag, flags, CMF and the optional coordinate
// block; the old tag as CMF version 1; directions stored or derived.

namespace
{
   struct QcmOptions
   {
      bool xyz = false;
      bool dirs = false;
   };

   // With the default options both flags are off, so the flags byte is 0 and no coordinate block
   // follows the CMF. A saver error passes through to the caller.
   Bytes qcmOf(Molecule &mol, QcmOptions opt = QcmOptions())
   {
      Array<char> buf;
      ArrayOutput out(buf);
      QcmSaver saver(out);
      saver.save_xyz = opt.xyz;
      saver.save_bond_dirs = opt.dirs;
      saver.saveMolecule(mol);
      return bytesOf(buf);
   }

   // left receives the number of bytes the loader did not consume. It is set only when loading
   // succeeds, since an exception leaves before that line.
   void loadQcm(const Bytes &bytes, Molecule &mol, int *left = nullptr)
   {
      BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
      QcmLoader loader(scanner);
      loader.loadMolecule(mol);
      if (left != nullptr)
         *left = scanner.length() - scanner.tell();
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
      int pyramid[4] = {1, 2, 3, 4};
      mol.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid);
   }

   int countDirections(Molecule &mol)
   {
      int n = 0;
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         if (mol.getBondDirection(b) != 0)
            n++;
      return n;
   }
} // namespace

TEST(QcmTest, ContainerBytes)
{
   Molecule empty;
   // The first three bytes spell QM2, then come the flags byte 0 and the byte 0xD2 (210) that ends
   // the CMF; an empty molecule adds nothing between them.
   EXPECT_EQ(hex({0x51, 0x4D, 0x32, 0x00, 0xD2}), hex(qcmOf(empty)));

   Molecule mol;
   drawnCentre(mol);
   Bytes cmf = cmfOf(mol);

   QcmOptions xyz;
   xyz.xyz = true;
   Bytes with_xyz = qcmOf(mol, xyz);
   EXPECT_EQ(1, with_xyz[3]);
   EXPECT_EQ(hex(cmf), hex(Bytes(with_xyz.begin() + 4, with_xyz.begin() + 4 + cmf.size())));
   // Four bytes of tag and flags, then the CMF, then a block of 25 bytes plus 4 for each of the
   // five atoms: 45 bytes after the CMF.
   EXPECT_EQ(4 + cmf.size() + 25 + 5 * 4, with_xyz.size());

   QcmOptions both;
   both.xyz = true;
   both.dirs = true;
   EXPECT_EQ(3, qcmOf(mol, both)[3]);

   QcmOptions dirs;
   // The direction flag has the value 2 and is set even when coordinates are not asked for; added
   // to the coordinate flag 1 it gives the 3 above.
   dirs.dirs = true;
   EXPECT_EQ(2, qcmOf(mol, dirs)[3]);
}

TEST(QcmTest, RoundTripStopsRightAfterTheContainer)
{
   Molecule mol;
   drawnCentre(mol);
   QcmOptions xyz;
   xyz.xyz = true;
   Bytes bytes = qcmOf(mol, xyz);
   // One foreign byte after the container shows whether the loader reads too far: left must be
   // exactly 1.
   bytes.push_back(99);

   Molecule back;
   int left = -1;
   loadQcm(bytes, back, &left);
   EXPECT_EQ(1, left);
   // seq receives the order in which the saver writes the atoms. The loaded molecule numbers its
   // atoms in that order, so the original described by seq must equal the copy described by index.
   std::vector<int> seq;
   cmfOf(mol, CmfOptions(), &seq);
   EXPECT_EQ(describe(mol, seq), describe(back, indexOrder(back)));
   EXPECT_TRUE(back.have_xyz);
   EXPECT_NEAR(-1, back.getAtomXyz(2).x, 1e-4); // Br is written third
}

TEST(QcmTest, DirectionsAreStoredOrDerived)
{
   Molecule mol;
   drawnCentre(mol);
   mol.setBondDirection(2, BaseMolecule::BOND_DIR_EITHER);

   // stored: exactly the molecule's own, here one "either" mark
   QcmOptions both;
   both.xyz = true;
   both.dirs = true;
   Molecule stored;
   loadQcm(qcmOf(mol, both), stored);
   EXPECT_EQ(1, countDirections(stored));
   int either = -1;
   for (int b = stored.edgeBegin(); b != stored.edgeEnd(); b = stored.edgeNext(b))
      if (stored.getBondDirection(b) == BaseMolecule::BOND_DIR_EITHER)
         either = b;
   ASSERT_NE(-1, either);
   // on the C-Br bond, still seen from the carbon
   EXPECT_EQ(6, stored.getAtomNumber(stored.getEdge(either).begin));
   EXPECT_EQ(35, stored.getAtomNumber(stored.getEdge(either).end));

   // not stored, coordinates given: wedges drawn from the centre
   QcmOptions xyz;
   xyz.xyz = true;
   Molecule derived;
   loadQcm(qcmOf(mol, xyz), derived);
   EXPECT_GE(countDirections(derived), 1);
   for (int b = derived.edgeBegin(); b != derived.edgeEnd(); b = derived.edgeNext(b))
      EXPECT_NE(BaseMolecule::BOND_DIR_EITHER, derived.getBondDirection(b));

   // neither: no directions at all
   Molecule bare;
   loadQcm(qcmOf(mol), bare);
   EXPECT_EQ(0, countDirections(bare));
   // The centre itself travels in the CMF, so it survives without coordinates or directions.
   EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, bare.stereocenters.getType(0));
}

TEST(QcmTest, OldTagReadsVersionOne)
{
   // a repeating unit over atom 0 without a subscript, connectivity 1
   Bytes bytes = {'Q', 'C', 'M', 0, 6, 211, 214, 1, 0, 0, 1, 210};
   Molecule mol;
   loadQcm(bytes, mol);
   ASSERT_EQ(1, mol.repeating_units.size());
   // The bytes carry no subscript, so the loader supplies "n".
   EXPECT_EQ("n", textOf(mol.repeating_units[mol.repeating_units.begin()].subscript));
   EXPECT_EQ(1, mol.repeating_units[mol.repeating_units.begin()].connectivity);

   // the same bytes under the new tag take the connectivity for a
   // subscript length and run out
   bytes[1] = 'M';
   bytes[2] = '2';
   // The 1 before the final 210 becomes the subscript length, 210 is eaten as its one character,
   // and no byte is left for the connectivity.
   EXPECT_EQ("CMF loader: scanner: readByte(): end of buffer", messageOf<CmfLoader::Error>([&] { loadQcm(bytes, mol); }));
}

TEST(QcmTest, Refusals)
{
   Molecule mol;
   EXPECT_EQ("QCM loader: expected 'QCM' or 'QM2', got ABC. Resave your molecule with new format.",
             messageOf<QcmLoader::Error>([&] { loadQcm({'A', 'B', 'C', 0, 210}, mol); }));
   EXPECT_EQ("QCM loader: expected 'QCM' or 'QM2', got QM1. Resave your molecule with new format.",
             messageOf<QcmLoader::Error>([&] { loadQcm({'Q', 'M', '1', 0, 210}, mol); }));
   // cut before the CMF: still the container's own error
   EXPECT_EQ("QCM loader: ", messageOf<QcmLoader::Error>([&] { loadQcm({'Q', 'M'}, mol); }).substr(0, 12));
   // Comparing just the twelve characters of the prefix fixes which reader reports the error and
   // leaves the rest of the text open.
   EXPECT_EQ("QCM loader: ", messageOf<QcmLoader::Error>([&] { loadQcm({'Q', 'M', '2'}, mol); }).substr(0, 12));
   // cut inside the CMF or the block: the CMF reader's
   EXPECT_EQ("CMF loader: unexpected end of the stream before the end code",
             messageOf<CmfLoader::Error>([&] { loadQcm({'Q', 'M', '2', 0, 6}, mol); }));
   EXPECT_EQ("CMF loader: ", messageOf<CmfLoader::Error>([&] { loadQcm({'Q', 'M', '2', 1, 6, 210, 0}, mol); }).substr(0, 12));

   // coordinates asked for, none there: the tag, flags and CMF are out already
   Array<char> buf;
   ArrayOutput out(buf);
   QcmSaver saver(out);
   saver.save_xyz = true;
   Molecule plain;
   plain.addAtom(6);
   EXPECT_EQ("CMF saver: saveXyz(): molecule has no XYZ", messageOf<CmfSaver::Error>([&] { saver.saveMolecule(plain); }));
   // A failed save leaves a partial container in the output, so the buffer is not usable after the
   // exception.
   EXPECT_EQ(hex({'Q', 'M', '2', 1, 6, 210}), hex(bytesOf(buf)));
}

TEST(QcmTest, CheckVersion)
{
   EXPECT_TRUE(QcmSaver::checkVersion("QM2"));
   // The leading three characters decide; text or binary bytes after the tag do not matter, while
   // a string shorter than a tag is refused.
   EXPECT_TRUE(QcmSaver::checkVersion("QCM and more"));
   EXPECT_TRUE(QcmSaver::checkVersion("QM2\x01\xD2"));
   EXPECT_FALSE(QcmSaver::checkVersion("QM1"));
   EXPECT_FALSE(QcmSaver::checkVersion("QC"));
   EXPECT_FALSE(QcmSaver::checkVersion("CCO"));
   EXPECT_STREQ("QCM", QcmSaver::VERSION1);
   EXPECT_STREQ("QM2", QcmSaver::VERSION2);
}
