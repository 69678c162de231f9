/*
 * Checks that reactions survive being written and read as plain records, as records sharing a
 * dictionary and as containers. randomReaction builds the input from corpus molecules, and
 * compareReactions pairs the molecules role by role, translating atom indices through the order in
 * which CMF writes them. The last test needs a stricter measure: describeExactly turns a reaction
 * into text, slot numbers and neighbour order included, so that a reused reaction can be held
 * against a new one. The generators have fixed seeds, so adding or moving one draw changes the
 * reactions that come after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/lzw_dictionary.h"
#include "foundation/scanner.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/formats/test_cmf_helpers.h"
#include "molecule/molecule_compare.h"
#include "reaction/crf_test_helpers.h"
#include "reaction/reaction_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using namespace tavrel_test;

// Reactions assembled from the public corpora with random roles, holes
// among the slots, map numbers and marks go through every way of storing
// them and come back the same: roles and the order within each role,
// structures up to the CMF atom order, map numbers, inversions, and the
// reacting centres as a record keeps them.

namespace
{
   std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   // The limit is an upper bound, since a short file gives fewer molecules. Skipped lines do not
   // count towards it. The vector owns the molecules, and randomReaction copies from them.
   std::vector<std::unique_ptr<Molecule>> smilesCorpus(size_t limit)
   {
      std::ifstream in(dataPath("drug_like.smi"));
      std::vector<std::unique_ptr<Molecule>> res;
      std::string line;
      while (std::getline(in, line) && res.size() < limit)
      {
         size_t end = line.find_first_of(" \t\r");
         if (end == 0 || line.empty())
            continue;
         std::unique_ptr<Molecule> mol(new Molecule());
         loadSmiles(line.substr(0, end), *mol);
         // as the index stores them
         mol->aromatize();
         res.push_back(std::move(mol));
      }
      return res;
   }

   // These molecules feed the coordinate comparison, which the SMILES ones cannot serve.
   std::vector<std::unique_ptr<Molecule>> sdfCorpus()
   {
      return sdfMolecules(dataPath("pubchem_200.sdf"));
   }

   // A reaction of 1 to 6 molecules drawn from the corpus, with a hole or
   // two among the slots and random reaction data.
   void randomReaction(std::mt19937 &rng, std::vector<std::unique_ptr<Molecule>> &corpus, Reaction &rxn)
   {
      // Callers pass the same reaction again for the next corpus, so the molecules of the previous
      // draw have to go first.
      rxn.clear();
      int n = 1 + (int)(rng() % 6);
      std::vector<int> holes;
      for (int i = 0; i < n; i++)
      {
         Molecule &mol = *corpus[rng() % corpus.size()];
         // Gives 1, 2 or 4, the role bits that _nextElement takes as a mask.
         int role = 1 << (rng() % 3);
         int s = role == 1 ? rxn.addReactantCopy(mol, nullptr, nullptr)
                 : role == 2 ? rxn.addProductCopy(mol, nullptr, nullptr)
                             : rxn.addCatalystCopy(mol, nullptr, nullptr);
         // About one slot in five is marked here and removed after the loop. Removing it at once
         // would let the next molecule take the freed slot, and the hole would be gone.
         if (rng() % 5 == 0)
            holes.push_back(s);
      }
      // The count is tested before each removal, so one molecule is left even when all slots were
      // marked. With n = 1 and that slot marked, nothing is removed.
      for (int s : holes)
         if (rxn.count() > 1)
            rxn.remove(s);

      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
      {
         Array<int> &aam = rxn.getAAMArray(s);
         Array<int> &inv = rxn.getInversionArray(s);
         Array<int> &rc = rxn.getReactingCenterArray(s);
         for (int i = 0; i < aam.size(); i++)
         {
            // A third of the atoms get 0 outright and the rest a number from 0 to 254. The loop is
            // bounded by the map numbers but also writes inversions, which relies on both arrays
            // having one entry per atom.
            aam[i] = (rng() % 3 == 0) ? 0 : (int)(rng() % 255);
            inv[i] = (int)(rng() % 3);
         }
         // Yields -1 to 15. The cast comes before the subtraction because rng() is unsigned and 0
         // - 1 would wrap to a huge value.
         for (int i = 0; i < rc.size(); i++)
            rc[i] = (int)(rng() % 17) - 1;
      }
   }

   // Starting from -1 lets slot 0 be considered. Slots come back in ascending order with holes
   // skipped, and that order is what pairs the molecules of two reactions.
   std::vector<int> roleSlots(BaseReaction &rxn, int role)
   {
      std::vector<int> res;
      for (int i = rxn._nextElement(role, -1); i != rxn.end(); i = rxn._nextElement(role, i))
         res.push_back(i);
      return res;
   }

   // Empty when back is what a record of rxn must read as.
   std::string compareReactions(Reaction &rxn, Reaction &back, bool xyz)
   {
      for (int role : {1, 2, 4})
      {
         // Molecules are paired by their place within the role and not by slot number, because the
         // source may have holes. A product in slot 3 of the source may sit in slot 2 of the copy.
         std::vector<int> a = roleSlots(rxn, role), b = roleSlots(back, role);
         // The sizes must agree before the loop below indexes both lists with the same k.
         if (a.size() != b.size())
            return "role " + std::to_string(role) + ": other molecule count";
         // The slot lists already match at this point, so this catches a catalyst count that
         // disagrees with them.
         if (role == 4 && rxn.catalystCount() == 0 && back.catalystCount() != 0)
            return "catalysts from nowhere";
         for (size_t k = 0; k < a.size(); k++)
         {
            std::string where = "role " + std::to_string(role) + " #" + std::to_string(k) + ": ";
            Molecule &src = rxn.getMolecule(a[k]);
            Molecule &dst = back.getMolecule(b[k]);
            std::vector<int> sequence;
            // The molecule is written once more just to learn its atom order; the bytes are
            // dropped. This holds as long as CMF writes the same molecule in the same order inside
            // a record.
            cmfOf(src, CmfOptions(), &sequence);
            tavrel::Array<int> seq;
            for (int v : sequence)
               seq.push(v);
            // Turns the written order round into source index to read index. If atoms were written
            // as 2, 0, 1, the mapping is {1, 2, 0}: source atom 2 was read as atom 0. It is sized
            // by vertexEnd() and not by the atom count, so that it can be indexed with a source
            // index even when there are gaps.
            std::vector<int> mapping = mappingFromWritten(seq, src.vertexEnd());

            // The structure is compared first, because the loops below take it for granted that
            // atoms and bonds have counterparts under the mapping.
            std::string diff = compareMolecules(src, dst, mapping);
            if (!diff.empty())
               return where + diff;

            for (int i = src.vertexBegin(); i != src.vertexEnd(); i = src.vertexNext(i))
            {
               if (rxn.getAAM(a[k], i) != back.getAAM(b[k], mapping[i]))
                  return where + "map number of atom " + std::to_string(i);
               if (rxn.getInversion(a[k], i) != back.getInversion(b[k], mapping[i]))
                  return where + "inversion of atom " + std::to_string(i);
               if (xyz)
               {
                  Vec3f &p = src.getAtomXyz(i);
                  Vec3f &q = dst.getAtomXyz(mapping[i]);
                  // Coordinates may differ by up to 0.01 on an axis, so exact equality is not
                  // asked for.
                  if (std::abs(p.x - q.x) > 1e-2f || std::abs(p.y - q.y) > 1e-2f || std::abs(p.z - q.z) > 1e-2f)
                     return where + "coordinates of atom " + std::to_string(i);
               }
            }
            for (int e = src.edgeBegin(); e != src.edgeEnd(); e = src.edgeNext(e))
            {
               const Edge &edge = src.getEdge(e);
               // Bond indices may differ between the two molecules, so the bond is looked up by
               // its mapped end atoms.
               int f = dst.findEdgeIndex(mapping[edge.begin], mapping[edge.end]);
               // A record need not keep a mark as it was set. The source value is first passed
               // through the saver's own conversion, and that result is what the reader must
               // return.
               if (CrfSaver::storedReactingCenter(rxn.getReactingCenter(a[k], e)) != back.getReactingCenter(b[k], f))
                  return where + "reacting centre of bond " + std::to_string(e);
            }
            // Works both ways: coordinates must come back when they were asked for and must be
            // absent when they were not.
            if (xyz != dst.have_xyz)
               return where + "coordinates flag";
         }
      }
      return "";
   }
} // namespace

TEST(CrfRoundTripTest, PlainRecordsAndContainers)
{
   std::vector<std::unique_ptr<Molecule>> smiles = smilesCorpus(400);
   std::vector<std::unique_ptr<Molecule>> sdf = sdfCorpus();
   ASSERT_GE(smiles.size(), 400u);
   ASSERT_EQ(200u, sdf.size());

   std::mt19937 rng(34);
   for (int round = 0; round < 150; round++)
   {
      // One target takes the three loads of a round, so a load also has to replace what the one
      // before it left behind.
      Reaction rxn, back;
      randomReaction(rng, smiles, rxn);
      EXPECT_EQ(0, loadCrf(crfOf(rxn), back));
      // The comparison is an ASSERT, so the test stops at the first difference. The round number
      // is enough to find the reaction again, because the seed is fixed.
      ASSERT_EQ("", compareReactions(rxn, back, false)) << "plain, round " << round;

      EXPECT_EQ(0, loadQcr(qcrOf(rxn, false), back));
      ASSERT_EQ("", compareReactions(rxn, back, false)) << "container, round " << round;

      randomReaction(rng, sdf, rxn);
      EXPECT_EQ(0, loadQcr(qcrOf(rxn, true, true), back));
      ASSERT_EQ("", compareReactions(rxn, back, true)) << "container with coordinates, round " << round;
   }
}

TEST(CrfRoundTripTest, RecordsOfOneDictionaryDecodeOnTheirOwn)
{
   std::vector<std::unique_ptr<Molecule>> smiles = smilesCorpus(1000);
   std::mt19937 rng(3434);

   const int n = 300;
   std::vector<std::unique_ptr<Reaction>> reactions;
   std::vector<Bytes> records;
   // The dictionary grows while the 300 records are written and must outlive the reads below,
   // which use it in its final state.
   LzwDict dict;
   size_t plain_size = 0, lzw_size = 0;
   for (int i = 0; i < n; i++)
   {
      // The originals are kept, as the reading order is shuffled and a record is compared with its
      // source much later.
      reactions.emplace_back(new Reaction());
      randomReaction(rng, smiles, *reactions.back());
      records.push_back(crfOf(*reactions.back(), &dict));
      // Written a second time without the dictionary, just to have a size to compare with.
      plain_size += crfOf(*reactions.back()).size();
      lzw_size += records.back().size();
   }
   // the shared dictionary pays off over the corpus
   EXPECT_LT(lzw_size, plain_size);

   std::vector<int> order(n);
   for (int i = 0; i < n; i++)
      order[i] = i;
   // Reading out of order shows that a record does not depend on its predecessor having just been
   // read. The standard does not fix how std::shuffle uses the generator, so the order may differ
   // between standard libraries.
   std::shuffle(order.begin(), order.end(), rng);

   for (int i : order)
   {
      Reaction back;
      EXPECT_EQ(0, loadCrf(records[i], back, &dict));
      ASSERT_EQ("", compareReactions(*reactions[i], back, false)) << "record " << i;
   }
}

namespace
{
   // Everything a decoded reaction holds, by slot and index, in walk order.
   std::string describeExactly(Reaction &rxn)
   {
      std::ostringstream out;
      out << "counts " << rxn.reactantCount() << ' ' << rxn.productCount() << ' ' << rxn.catalystCount() << " end "
          << rxn.end() << " name '" << (rxn.name.size() > 0 ? rxn.name.data() : "") << "'\n";
      // Roles are gathered by slot first, so the walk below can print them beside the molecule. A
      // slot that no role walk reaches would print as role 0.
      std::vector<int> roles(rxn.end(), 0);
      for (int role : {1, 2, 4})
         for (int s : roleSlots(rxn, role))
            roles[s] = role;
      for (int s = rxn.begin(); s != rxn.end(); s = rxn.next(s))
      {
         Molecule &mol = rxn.getMolecule(s);
         out << "slot " << s << " role " << roles[s] << " atoms " << mol.vertexEnd() << " bonds " << mol.edgeEnd() << " xyz "
             << mol.have_xyz << '\n';
         for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         {
            // The -9 is handed in as the fallback for hydrogen counts that cannot be worked out.
            // Such atoms then show up in the text as a value no real count has, instead of ending
            // the description with an exception.
            out << " a" << i << ' ' << mol.getAtomNumber(i) << ' ' << mol.getAtomCharge(i) << ' '
                << mol.getAtomIsotope(i) << ' ' << mol.getAtomRadical(i) << ' ' << mol.getImplicitH_NoThrow(i, -9)
                << ' ' << mol.getAtomAromaticity(i) << ' ' << (mol.isPseudoAtom(i) ? mol.getPseudoAtom(i) : "-");
            const Vertex &v = mol.getVertex(i);
            // Neighbours are printed as they are walked, without sorting. Two equal graphs whose
            // neighbour lists run in a different order therefore give different texts, which is
            // what this comparison is meant to notice.
            for (int j = v.neiBegin(); j != v.neiEnd(); j = v.neiNext(j))
               out << " n" << v.neiVertex(j) << '/' << v.neiEdge(j);
            if (mol.stereocenters.exists(i))
            {
               const int *pyramid = mol.stereocenters.getPyramid(i);
               out << " st" << mol.stereocenters.getType(i) << ',' << mol.stereocenters.getGroup(i) << ','
                   << pyramid[0] << ',' << pyramid[1] << ',' << pyramid[2] << ',' << pyramid[3];
            }
            if (mol.allene_stereo.isCenter(i))
            {
               int left, right, subst[4], parity;
               mol.allene_stereo.getByAtomIdx(i, left, right, subst, parity);
               out << " al" << left << ',' << right << ',' << subst[0] << ',' << subst[1] << ',' << subst[2] << ','
                   << subst[3] << ',' << parity;
            }
            out << '\n';
         }
         for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         {
            const Edge &edge = mol.getEdge(e);
            out << " b" << e << ' ' << edge.begin << '-' << edge.end << ' ' << mol.getBondOrder(e) << ' '
                << mol.getBondTopology(e) << ' ' << mol.getBondDirection(e) << ' ' << mol.cis_trans.getParity(e)
                << '\n';
         }
         for (const char *what : {"aam", "inv", "rc"})
         {
            // The first letter of the label picks the array: 'a' for map numbers, 'i' for
            // inversions, otherwise reacting centres.
            Array<int> &arr = what[0] == 'a' ? rxn.getAAMArray(s)
                              : what[0] == 'i' ? rxn.getInversionArray(s)
                                               : rxn.getReactingCenterArray(s);
            // The size goes in as well, so an array left too long by an earlier record shows up
            // even if its extra values look harmless.
            out << ' ' << what << ' ' << arr.size() << ':';
            for (int k = 0; k < arr.size(); k++)
               out << ' ' << arr[k];
            out << '\n';
         }
      }
      return out.str();
   }
} // namespace

// A scan decodes record after record into one reaction, which keeps its
// molecules between records: every record must read exactly as it does
// into a new reaction, whatever the reaction held before.
TEST(CrfRoundTripTest, ReusedReactionReadsAsANewOne)
{
   std::vector<std::unique_ptr<Molecule>> mols = smilesCorpus(300);
   // Adds molecules with double-bond and tetrahedral stereo marks to the pool, so that the records
   // are likely to carry stereo data that a reused molecule could keep by mistake.
   for (const char *text : {"C/C=C/C(Cl)=C(/F)Br", "N[C@@H](C)C(=O)O", "F[C@H](Cl)[C@@](Br)(I)C/C=C\\C",
                            "OC(=O)/C=C/C(=O)O", "C[C@H]1CC[C@@H](O)CC1"})
   {
      std::unique_ptr<Molecule> mol(new Molecule());
      loadSmiles(text, *mol);
      mols.push_back(std::move(mol));
   }
   for (std::unique_ptr<Molecule> &mol : sdfCorpus())
      mols.push_back(std::move(mol));

   std::mt19937 rng(808);
   LzwDict dict;
   std::vector<Bytes> records, plain;
   for (int i = 0; i < 60; i++)
   {
      Reaction rxn;
      randomReaction(rng, mols, rxn);
      // some records without map numbers
      if (i % 4 == 3)
         rxn.clearAAM();
      records.push_back(crfOf(rxn, &dict));
      plain.push_back(crfOf(rxn));
   }

   // These two live through both rounds, while the fresh ones are made anew for each record.
   // Compressed and plain records have a target each, so the history of one does not mix with the
   // other.
   Reaction reused, reused_plain;
   int stereo = 0;
   for (int round = 0; round < 2; round++)
   {
      for (size_t i = 0; i < records.size(); i++)
      {
         // The second round runs backwards, so a record meets a different predecessor: record 7 is
         // read after 6 at first and after 8 later. Record 59 ends the first round and opens the
         // second, so it is also read over itself.
         size_t k = round == 0 ? i : records.size() - 1 - i;
         Reaction fresh, fresh_plain;
         EXPECT_EQ(0, loadCrf(records[k], fresh, &dict));
         EXPECT_EQ(0, loadCrf(records[k], reused, &dict));
         ASSERT_EQ(describeExactly(fresh), describeExactly(reused)) << "record " << k << ", round " << round;

         EXPECT_EQ(0, loadCrf(plain[k], fresh_plain));
         EXPECT_EQ(0, loadCrf(plain[k], reused_plain));
         ASSERT_EQ(describeExactly(fresh_plain), describeExactly(reused_plain)) << "plain record " << k;

         for (int s = fresh.begin(); s != fresh.end(); s = fresh.next(s))
            stereo += fresh.getMolecule(s).stereocenters.size() + (fresh.getMolecule(s).cis_trans.exists() ? 1 : 0);
      }
   }
   // Without stereo data in the records, the comparisons above would pass without having tested
   // it.
   EXPECT_GT(stereo, 0);

   // a reaction edited by its user is read into the same way
   Reaction fresh;
   // The freed slot, the new product and the changed name are leftovers that the next load has to
   // wipe out.
   reused.remove(reused.begin());
   addSmiles(reused, BaseReaction::ROLE_PRODUCT, "C/C=C/C");
   reused.name.readString("edited", true);
   EXPECT_EQ(0, loadCrf(records[5], fresh, &dict));
   EXPECT_EQ(0, loadCrf(records[5], reused, &dict));
   EXPECT_EQ(describeExactly(fresh), describeExactly(reused));
}
