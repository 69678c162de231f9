/*
 * Feeds damaged records to the molecule readers and checks that each attempt ends in a molecule or
 * in a CmfLoader or QcmLoader error. Valid records come from seeds, mutate damages copies of them,
 * and survives turns the outcome into a text that is empty when acceptable. The main loop rotates
 * through plain records, coordinate blocks, dictionary records and containers. Some of the
 * molecules that still load are saved and read again, to check that the writers can handle what
 * the readers let through. The random generator has a fixed seed, so a failing run can be
 * repeated.
 */
#include <gtest/gtest.h>


#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/lzw_dictionary.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/qcm_loader.h"
#include "molecule/formats/qcm_saver.h"
#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/smiles/smiles_loader.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "molecule/formats/test_cmf_hostile.h"
#include "test_support.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

// Damaged records, as pages and SQL values may bring them: the hand-made
// hostile set, then random mutations and cuts of valid records read through
// a plain scanner, through the index's dictionary and inside containers.
// Every one must end in a molecule or in the reader's own error.

namespace
{
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   // The two parts belong together: the block is read by the loader that has just read the record,
   // and it gives coordinates for that molecule.
   struct Seed
   {
      Bytes cmf;
      Bytes xyz; // may be empty
   };

   void addSeed(std::vector<Seed> &seeds, Molecule &mol, bool mapping, bool dirs)
   {
      Array<char> cmf, xyz;
      ArrayOutput cmf_out(cmf), xyz_out(xyz);
      CmfSaver saver(cmf_out);
      saver.save_mapping = mapping;
      saver.save_bond_dirs = dirs;
      saver.save_highlighting = true;
      saver.saveMolecule(mol);
      // Without coordinates xyz stays empty. The main loop goes by this when it skips the
      // damaged-block stage and when it sets the container's flag byte.
      if (mol.have_xyz)
         saver.saveXyz(xyz_out);
      seeds.push_back({bytesOf(cmf), bytesOf(xyz)});
   }

   std::vector<Seed> seeds(std::vector<std::string> &smiles_out)
   {
      std::vector<Seed> res;

      // hand-built: S-groups of all kinds, stereo, R-sites, coordinates
      Molecule rich;
      MoleculeBuilder(rich)
          .atom(6).xyz(0, 0).atom(9).xyz(1, 0).atom(17).xyz(0, 1).atom(35).xyz(-1, 0).atom(6).xyz(0, -1)
          .atom(RSITE_ATOM_NUMBER).rsiteBits(5).xyz(1, -1).atom(6).pseudo("Ph").xyz(-1, -1)
          .bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4, 1, 1).bond(4, 5).bond(4, 6)
          .done();
      // The four entries are the neighbours of atom 0, as bonded above.
      int pyramid[4] = {1, 2, 3, 4};
      rich.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_AND, 2, pyramid);
      rich.setRSiteAttachmentOrder(5, 4, 0);
      rich.addAttachmentPoint(1, 6);
      int g = rich.generic_sgroups.add();
      rich.generic_sgroups[g].atoms.push(1);
      int d = rich.data_sgroups.add();
      rich.data_sgroups[d].atoms.push(2);
      rich.data_sgroups[d].field_name.appendString("F", true);
      rich.data_sgroups[d].data.appendString("value", true);
      int s = rich.superatoms.add();
      rich.superatoms[s].atoms.push(6);
      rich.superatoms[s].label.appendString("Ph", true);
      // Bond 5 is the last one built, 4 to 6, which ties the Ph atom to the rest.
      rich.superatoms[s].attachment_bond = 5;
      int r = rich.repeating_units.add();
      rich.repeating_units[r].atoms.push(4);
      rich.repeating_units[r].bonds.push(3);
      rich.repeating_units[r].subscript.appendString("n", true);
      // The declaration keeps the pushed pair of points as a reference, so the set calls below
      // fill the stored bracket and not a copy.
      Vec2f(&b)[2] = rich.repeating_units[r].brackets.push();
      b[0].set(0.5f, 0);
      b[1].set(0.5f, -1);
      int m = rich.multiple_groups.add();
      rich.multiple_groups[m].atoms.push(3);
      rich.multiple_groups[m].parent_atoms.push(3);
      // Gives two seeds of the same molecule: first with directions and no mapping, then with
      // mapping and no directions.
      for (int mapping = 0; mapping < 2; mapping++)
         addSeed(res, rich, mapping != 0, mapping == 0);

      // real molecules
      std::ifstream in(dataPath("drug_like.smi"));
      std::string line;
      for (int n = 0; n < 60 && std::getline(in, line); n++)
      {
         std::string text = line.substr(0, line.find_first_of(" \t\r"));
         Molecule mol;
         BufferScanner scanner(text.data(), (int)text.size());
         SmilesLoader loader(scanner);
         loader.loadMolecule(mol);
         addSeed(res, mol, n % 3 == 0, false);
         smiles_out.push_back(text);
      }
      return res;
   }

   // mutate picks an entry with rng() % sizeof(kSpecial), which equals the number of entries only
   // because each is one byte wide.
   const unsigned char kSpecial[] = {0, 1, 104, 105, 106, 107, 117, 118, 119, 120, 135, 136, 142, 156, 167, 176,
                                     177, 185, 209, 210, 211, 212, 213, 214, 215, 216, 217, 220, 222, 223, 0x7F, 0xFF};

   // Applies one to four edits to a copy, each on the result of the one before. A cut can leave
   // nothing, so the edits that touch existing bytes check for that; the inserting ones still
   // work, with pos 0.
   Bytes mutate(const Bytes &src, std::mt19937 &rng)
   {
      Bytes b = src;
      int edits = 1 + (int)(rng() % 4);
      for (int k = 0; k < edits; k++)
      {
         size_t pos = b.empty() ? 0 : rng() % b.size();
         switch (rng() % 7)
         {
         case 0: // cut
            b.resize(pos);
            break;
         case 1: // flip bits
            // The mask runs from 1 to 255 and is never 0, so this edit always changes the byte.
            if (!b.empty())
               b[pos] ^= (unsigned char)(1 + rng() % 255);
            break;
         case 2: // a code of the table
            if (!b.empty())
               b[pos] = kSpecial[rng() % sizeof(kSpecial)];
            break;
         case 3: // insert
            b.insert(b.begin() + (long)pos, kSpecial[rng() % sizeof(kSpecial)]);
            break;
         case 4: // delete
            if (!b.empty())
               b.erase(b.begin() + (long)pos);
            break;
         case 5: // a large packed number
         {
            // Read as a packed number, low seven bits first, this is 2^28 - 1 = 268435455 when it
            // ends in 0x7F and 2^24 - 1 = 16777215 when it ends in 0x07. Either is far beyond the
            // size of these records when taken as a count or an index.
            Bytes big = {0xFF, 0xFF, 0xFF, (unsigned char)(rng() % 2 ? 0x7F : 0x07)};
            b.insert(b.begin() + (long)pos, big.begin(), big.end());
            break;
         }
         default: // repeat a piece
            if (!b.empty())
            {
               // The piece has 1 to 8 bytes and is clipped at the end: with 10 bytes, pos 7 and
               // len 6 it shrinks to 3.
               size_t len = 1 + rng() % 8;
               if (pos + len > b.size())
                  len = b.size() - pos;
               // The piece is copied out first, because a vector must not insert a range of its
               // own elements.
               Bytes piece(b.begin() + (long)pos, b.begin() + (long)(pos + len));
               b.insert(b.begin() + (long)pos, piece.begin(), piece.end());
            }
         }
      }
      return b;
   }

   // "" when the damage ended in the expected way, else what went wrong.
   template <typename F> std::string survives(F f)
   {
      // Handlers are tried in order, so the two reader errors have to stand before the general
      // Exception, which would report them as foreign. Either reader's error is accepted,
      // whichever reader f used.
      try
      {
         f();
      }
      catch (CmfLoader::Error &)
      {
      }
      catch (QcmLoader::Error &)
      {
      }
      catch (Exception &e)
      {
         return std::string("foreign error: ") + e.message();
      }
      catch (...)
      {
         return "unknown exception";
      }
      return "";
   }
} // namespace

TEST(CmfFuzzTest, HostileInputs)
{
   for (const HostileCmf &h : hostileCmfInputs())
   {
      SCOPED_TRACE(h.name);
      Molecule mol;
      std::string msg = messageOf<CmfLoader::Error>([&] { loadCmf(h.bytes, mol); });
      // Three leading dots mean that the rest may appear anywhere in the message, which must still
      // begin with the loader's prefix. Other entries are compared in full.
      if (h.message.compare(0, 3, "...") == 0)
      {
         EXPECT_NE(std::string::npos, msg.find(h.message.substr(3))) << msg;
         EXPECT_EQ(0u, msg.find("CMF loader: ")) << msg;
      }
      else
         EXPECT_EQ(h.message, msg);
   }

   // the uncut record behind the cut ones reads
   const std::vector<HostileCmf> set = hostileCmfInputs();
   Bytes whole = set.back().bytes;
   // The last hostile entry is a record that lacks only its end code, so adding 210 makes it
   // readable. This check depends on that entry staying last in the set.
   whole.push_back(210);
   Molecule mol;
   loadCmf(whole, mol);
   EXPECT_EQ(4, mol.vertexCount());
}

TEST(CmfFuzzTest, MutatedRecordsEndInTheReadersError)
{
   std::vector<std::string> smiles;
   std::vector<Seed> base = seeds(smiles);
   ASSERT_GT(base.size(), 50u);

   // the same molecules as index records over one dictionary
   LzwDict dict;
   // Entry k holds the same molecule as base[k], so one random index serves both lists.
   std::vector<Bytes> lzw;
   for (const Seed &s : base)
   {
      Molecule mol;
      loadCmf(s.cmf, mol);
      Array<char> buf;
      ArrayOutput out(buf);
      CmfSaver saver(dict, out);
      saver.saveMolecule(mol);
      lzw.push_back(bytesOf(buf));
   }
   // Taken after the last record is written, since writing adds entries; from here on the
   // dictionary is only read.
   int dict_size = dict.getSize();

   std::mt19937 rng(20240611);
   int loaded = 0, refused = 0;
   // what our writers make of a loaded molecule reads back; one example per
   // message
   std::map<std::string, std::string> reread_failures;
   auto reread = [&](Molecule &mol, const Bytes &from) {
      std::string f = rereadFailure(mol);
      // The first line of the failure is the key, and emplace leaves an existing entry alone.
      // Repeats of one message therefore keep only their first example, with the bytes that led to
      // it.
      if (!f.empty())
         reread_failures.emplace(f.substr(0, f.find('\n')), f + "\nfrom: " + hex(from));
   };
   for (int iter = 0; iter < 300000; iter++)
   {
      size_t k = rng() % base.size();
      const Seed &seed = base[k];
      std::string failure;
      Bytes damaged;

      switch (iter % 4)
      {
      case 0: // plain record, then its coordinate block
      {
         damaged = mutate(seed.cmf, rng);
         Bytes xyz = seed.xyz.empty() ? Bytes() : mutate(seed.xyz, rng);
         bool ok = false;
         failure = survives([&] {
            BufferScanner scanner((const char *)damaged.data(), (int)damaged.size());
            CmfLoader loader(scanner);
            Molecule mol;
            loader.loadMolecule(mol);
            // Set as soon as the record is read and before its block is tried, so a record with
            // bad coordinates still counts as loaded.
            ok = true;
            // This stage runs when iter is a multiple of 4, so the check for 8 picks half of its
            // rounds. The second call below sees the molecule again after its coordinates were
            // read.
            if (iter % 8 == 0)
               reread(mol, damaged);
            BufferScanner block((const char *)xyz.data(), (int)xyz.size());
            loader.loadXyz(block);
            if (iter % 8 == 0)
               reread(mol, damaged);
         });
         (ok ? loaded : refused)++;
         break;
      }
      case 1: // an intact record with a damaged block
      {
         // The continue goes to the next round of the for loop, so the failure check after the
         // switch is passed over too.
         if (seed.xyz.empty())
            continue;
         damaged = mutate(seed.xyz, rng);
         failure = survives([&] {
            BufferScanner scanner((const char *)seed.cmf.data(), (int)seed.cmf.size());
            CmfLoader loader(scanner);
            Molecule mol;
            loader.loadMolecule(mol);
            BufferScanner block((const char *)damaged.data(), (int)damaged.size());
            loader.loadXyz(block);
         });
         break;
      }
      case 2: // an index record through the dictionary
      {
         damaged = mutate(lzw[k], rng);
         failure = survives([&] {
            BufferScanner scanner((const char *)damaged.data(), (int)damaged.size());
            CmfLoader loader(dict, scanner);
            Molecule mol;
            loader.loadMolecule(mol);
         });
         break;
      }
      default: // a container
      {
         // The fourth header byte tells whether a coordinate block follows the record. The
         // mutation covers the whole container, so the header can be damaged as well.
         Bytes container = {'Q', 'M', '2', (unsigned char)(seed.xyz.empty() ? 0 : 1)};
         // About one container in eight is marked QCC in place of QM2.
         if (rng() % 8 == 0)
            container[2] = 'C', container[1] = 'C', container[0] = 'Q';
         container.insert(container.end(), seed.cmf.begin(), seed.cmf.end());
         container.insert(container.end(), seed.xyz.begin(), seed.xyz.end());
         damaged = mutate(container, rng);
         failure = survives([&] {
            BufferScanner scanner((const char *)damaged.data(), (int)damaged.size());
            QcmLoader loader(scanner);
            Molecule mol;
            loader.loadMolecule(mol);
            if (iter % 8 == 3)
               reread(mol, damaged);
         });
      }
      }
      // The switch has ended here, so the break below leaves the for loop: the first failure stops
      // the run and is reported with its bytes.
      if (!failure.empty())
      {
         ADD_FAILURE() << failure << " on " << hex(damaged);
         break;
      }
   }
   for (const auto &f : reread_failures)
      ADD_FAILURE() << f.second;
   // decoding never adds to the dictionary
   EXPECT_EQ(dict_size, dict.getSize());
   // both outcomes occur: the mutations are neither all fatal nor all harmless
   EXPECT_GT(loaded, 100);
   // Both counters come from the plain-record stage alone, a quarter of the 300000 rounds, or
   // 75000 attempts.
   EXPECT_GT(refused, 100);
}
