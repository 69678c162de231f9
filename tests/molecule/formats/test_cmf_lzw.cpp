#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lzw_decoder.h"
#include "foundation/lzw_dictionary.h"
#include "foundation/lzw_encoder.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "molecule/molecule_state.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// CMF through the LZW layer: one record per saver over a shared
// dictionary, or many molecules over one caller's encoder and decoder.

namespace
{
   void molecules(std::vector<Molecule *> &out)
   {
      for (int n = 3; n <= 8; n++)
      {
         Molecule *m = new Molecule();
         addRing(*m, n, 6, n == 6 ? 4 : 1);
         addChain(*m, n, 8);
         m->addBond(0, n, 1);
         out.push_back(m);
      }
      Molecule *charged = new Molecule();
      MoleculeBuilder(*charged).atom(7, 1).atom(8, -1).atom(6).bond(0, 1).bond(0, 2).done();
      out.push_back(charged);
      out.push_back(new Molecule()); // an empty record in between
      Molecule *last = new Molecule();
      addChain(*last, 30, 6);
      out.push_back(last);
   }

   struct Owned
   {
      std::vector<Molecule *> mols;
      Owned()
      {
         molecules(mols);
      }
      ~Owned()
      {
         for (Molecule *m : mols)
            delete m;
      }
   };
} // namespace

TEST(CmfLzwTest, DictionarySaverInitialisesTheDictionary)
{
   LzwDict dict;
   ASSERT_FALSE(dict.isInitialized());
   Molecule mol;
   addChain(mol, 3, 6);
   Array<char> buf;
   ArrayOutput out(buf);
   {
      CmfSaver saver(dict, out);
      saver.saveMolecule(mol);
   }
   EXPECT_TRUE(dict.isInitialized());
   EXPECT_EQ(256, dict.getAlphabetSize());
   EXPECT_EQ(16, dict.getBitCodeSize());
   BufferScanner scanner(buf);
   CmfLoader loader(dict, scanner);
   Molecule back;
   loader.loadMolecule(back);
   EXPECT_EQ(3, back.vertexCount());

   // its run is finished: a second molecule would be cut, so it is refused
   {
      Array<char> more;
      ArrayOutput more_out(more);
      CmfSaver once(dict, more_out);
      once.saveMolecule(mol);
      EXPECT_EQ("CMF saver: a saver over a dictionary writes one molecule only",
                messageOf<CmfSaver::Error>([&] { once.saveMolecule(mol); }));
   }

   // an initialised dictionary is taken as it is
   LzwDict other(256, 12);
   Array<char> buf2;
   ArrayOutput out2(buf2);
   CmfSaver saver(other, out2);
   saver.saveMolecule(mol);
   EXPECT_EQ(12, other.getBitCodeSize());
}

TEST(CmfLzwTest, RecordsOverOneSharedDictionary)
{
   Owned owned;
   LzwDict dict;
   std::vector<Bytes> records;
   for (Molecule *m : owned.mols)
   {
      Array<char> buf;
      ArrayOutput out(buf);
      CmfSaver saver(dict, out);
      saver.saveMolecule(*m);
      records.push_back(bytesOf(buf));
   }
   int size = dict.getSize();

   for (size_t i = 0; i < records.size(); i++)
   {
      SCOPED_TRACE(i);
      std::vector<int> seq;
      Bytes plain = cmfOf(*owned.mols[i], CmfOptions(), &seq);

      // the layer is lossless, and ends on the record's last byte
      BufferScanner raw((const char *)records[i].data(), (int)records[i].size());
      LzwDecoder decoder(dict, raw);
      LzwScanner codes(decoder);
      Bytes decoded;
      while (!codes.isEOF())
         decoded.push_back(codes.readByte());
      EXPECT_EQ(hex(plain), hex(decoded));

      BufferScanner scanner((const char *)records[i].data(), (int)records[i].size());
      CmfLoader loader(dict, scanner);
      Molecule back;
      loader.loadMolecule(back);
      EXPECT_EQ(describe(*owned.mols[i], seq), describe(back, indexOrder(back)));
   }
   EXPECT_EQ(size, dict.getSize());

   // one loader restarted for record after record, in both orders and with
   // a cut record in between, reads what a loader of its own reads
   LzwExpansionCache cache;
   Bytes none;
   BufferScanner start((const char *)none.data(), 0);
   CmfLoader reused(dict, start);
   reused.setExpansionCache(&cache);
   for (int pass = 0; pass < 2; pass++)
      for (size_t k = 0; k < records.size(); k++)
      {
         size_t i = pass == 0 ? k : records.size() - 1 - k;
         SCOPED_TRACE(i);
         std::vector<int> seq;
         cmfOf(*owned.mols[i], CmfOptions(), &seq);
         Molecule back;
         if (records[i].size() > 2)
         {
            Bytes cut(records[i].begin(), records[i].begin() + records[i].size() / 2);
            BufferScanner cut_scanner((const char *)cut.data(), (int)cut.size());
            reused.restart(cut_scanner);
            EXPECT_THROW(reused.loadMolecule(back), Exception);
         }
         BufferScanner scanner((const char *)records[i].data(), (int)records[i].size());
         reused.restart(scanner);
         reused.loadMolecule(back);
         EXPECT_EQ(describe(*owned.mols[i], seq), describe(back, indexOrder(back)));
      }

   // only a loader with a decoder of its own can take another record
   BufferScanner plain((const char *)records[0].data(), (int)records[0].size());
   CmfLoader unpacked(plain);
   EXPECT_EQ("CMF loader: restart(): the loader reads through no dictionary of its own",
             messageOf<CmfLoader::Error>([&] { unpacked.restart(plain); }));
}

// A scan keeps one loader and one target molecule for all its candidates:
// whatever the molecule held before (a larger or smaller structure, stereo,
// highlighting, charges and hydrogens set, caches filled by readers, a load
// that failed half-way, an edited molecule with holes), it comes out of a
// load exactly as a new molecule read by a new loader.
TEST(CmfLzwTest, ReusedTargetEqualsANewOne)
{
   struct Record
   {
      const char *smiles;
      bool highlight; // every other atom and bond highlighted
      bool skip_stereo;
   };
   const std::vector<Record> table = {
       {"c1ccc2ccccc2c1CC(=O)N[C@@H](C)C(=O)O", false, false},
       {"C", false, false},
       {"[NH4+].[O-]C(=O)c1ccccc1", true, false},
       {"", false, false},
       {"[13CH3][CH2]/C=C/[C@H](F)Cl", false, false},
       {"[13CH3][CH2]/C=C/[C@H](F)Cl", false, true},
       {"C1CC1.c1cc[nH]c1.[Si]([H])([H])(C)C", true, true},
       {"CC(C)(C)CC(C)(C)C", false, false},
       {"OC[C@H]1OC(O)[C@H](O)[C@@H](O)[C@@H]1O", true, false},
       {"[CH3].[Fe+3].S(=O)(=O)(N)c1ccc(Cl)cc1", false, false},
   };

   LzwDict dict;
   std::vector<Bytes> records;
   for (const Record &r : table)
   {
      Molecule mol;
      BufferScanner text(r.smiles);
      SmilesLoader smiles(text);
      smiles.loadMolecule(mol);
      // as the index stores them
      mol.aromatize();
      if (r.highlight)
      {
         for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            if (a % 2 == 0)
               mol.highlightAtom(a);
         for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
            if (b % 2 == 1)
               mol.highlightBond(b);
      }
      Array<char> buf;
      ArrayOutput out(buf);
      CmfSaver saver(dict, out);
      saver.save_highlighting = true;
      saver.saveMolecule(mol);
      records.push_back(bytesOf(buf));
   }

   auto fresh = [&](size_t i) {
      BufferScanner scanner((const char *)records[i].data(), (int)records[i].size());
      CmfLoader loader(dict, scanner);
      loader.skip_cistrans = loader.skip_stereocenters = table[i].skip_stereo;
      Molecule mol;
      loader.loadMolecule(mol);
      return rawState(mol);
   };

   LzwExpansionCache cache;
   Bytes none;
   BufferScanner start((const char *)none.data(), 0);
   CmfLoader reused(dict, start);
   reused.setExpansionCache(&cache);
   Molecule target;
   for (int pass = 0; pass < 3; pass++)
      for (size_t k = 0; k < records.size(); k++)
      {
         size_t i = pass == 1 ? records.size() - 1 - k : k;
         SCOPED_TRACE(testing::Message() << "pass " << pass << ", record " << i);
         if (pass == 2 && records[i].size() > 2)
         {
            // a load that fails half-way leaves whatever it built
            Bytes cut(records[i].begin(), records[i].begin() + records[i].size() / 2);
            BufferScanner cut_scanner((const char *)cut.data(), (int)cut.size());
            reused.restart(cut_scanner);
            EXPECT_THROW(reused.loadMolecule(target), Exception);
         }
         if (pass == 2 && target.vertexCount() > 2)
         {
            // an edited target: holes, values set by hand
            target.setImplicitH(target.vertexBegin(), 3);
            target.removeAtom(target.vertexNext(target.vertexBegin()));
         }
         BufferScanner scanner((const char *)records[i].data(), (int)records[i].size());
         reused.restart(scanner);
         reused.skip_cistrans = reused.skip_stereocenters = table[i].skip_stereo;
         reused.loadMolecule(target);
         // the readers' caches, filled here, must not reach the next load
         EXPECT_EQ(fresh(i), rawState(target));
      }
}

TEST(CmfLzwTest, ManyMoleculesOverOneEncoder)
{
   Owned owned;
   LzwDict dict(256, 16);
   Array<char> buf;
   ArrayOutput out(buf);
   std::vector<std::vector<int>> sequences;
   {
      LzwEncoder encoder(dict, out);
      CmfSaver saver(encoder);
      for (Molecule *m : owned.mols)
      {
         saver.saveMolecule(*m);
         const Array<int> &seq = saver.getAtomSequence();
         sequences.push_back(std::vector<int>(seq.data(), seq.data() + seq.size()));
      }
      // the caller ends the stream
      encoder.finish();
   }

   BufferScanner scanner(buf);
   LzwDecoder decoder(dict, scanner);
   CmfLoader loader(decoder);
   for (size_t i = 0; i < owned.mols.size(); i++)
   {
      SCOPED_TRACE(i);
      Molecule back;
      loader.loadMolecule(back);
      EXPECT_EQ(describe(*owned.mols[i], sequences[i]), describe(back, indexOrder(back)));
   }
   EXPECT_TRUE(decoder.isEOF());

   // consecutive loaders over the same decoder read on where the last stopped
   BufferScanner again(buf);
   LzwDecoder decoder2(dict, again);
   for (size_t i = 0; i < owned.mols.size(); i++)
   {
      CmfLoader fresh(decoder2);
      Molecule back;
      fresh.loadMolecule(back);
      EXPECT_EQ(owned.mols[i]->vertexCount(), back.vertexCount());
   }
}

TEST(CmfLzwTest, DecodingRefusals)
{
   LzwDict empty;
   Bytes bytes = {1, 2, 3};
   BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
   EXPECT_EQ("CMF loader: the dictionary is not initialised",
             messageOf<CmfLoader::Error>([&] { CmfLoader loader(empty, scanner); }));

   // a code the dictionary does not hold, and a cut record
   LzwDict dict(256, 16);
   Bytes unknown = {0xFF, 0x00, 0x00, 0xD2};
   BufferScanner s1((const char *)unknown.data(), (int)unknown.size());
   CmfLoader l1(dict, s1);
   Molecule mol;
   EXPECT_EQ("CMF loader: ", messageOf<CmfLoader::Error>([&] { l1.loadMolecule(mol); }).substr(0, 12));

   Bytes cut = {0x00, 0x06};
   BufferScanner s2((const char *)cut.data(), (int)cut.size());
   CmfLoader l2(dict, s2);
   EXPECT_EQ("CMF loader: unexpected end of the stream before the end code",
             messageOf<CmfLoader::Error>([&] { l2.loadMolecule(mol); }));
}
