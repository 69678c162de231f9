/*
 * Tests the preparation of index records: from one molecule text, NavloIndex derives compact
 * bytes, coordinates, component hashes, formula texts, mass and fingerprints. Compact bytes are
 * written through a dictionary in the context that grows with the records, so they depend on what
 * was prepared before and in which order. Several tests turn on this: splitting the work into
 * compute and writeCompact, sharing one context and lock among threads, and pinning the bytes of
 * the whole corpus. Others hold the fields against reference properties, against fingerprints
 * built separately and against the molecule decoded from the record. The context must be set on a
 * record before it is prepared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/bitarray.h"
#include "foundation/os_sync_wrapper.h"
#include "foundation/profiling.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/gross_formula.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/molecule_dearom.h"
#include "molecule/smiles/smiles_loader.h"
#include "navlo_test_corpus.h"
#include "search_core/navlo_index.h"
#include "test_support.h"

using namespace tavrel;
using namespace navlo_test;

namespace
{
   // A V2000 molfile of two atoms and no bonds. Foo and Bar are no elements, so they load as
   // pseudo-atoms. The format goes by columns, so the spaces count, and the three header lines
   // must stay although two are empty.
   const char *PSEUDO_PAIR = "\n  test\n\n"
                             "  2  0  0  0  0  0  0  0  0  0999 V2000\n"
                             "    0.0000    0.0000    0.0000 Foo 0  0  0  0  0  0  0  0  0  0  0  0\n"
                             "    1.5000    0.0000    0.0000 Bar 0  0  0  0  0  0  0  0  0  0  0  0\n"
                             "M  END\n";

   // The lock is needed only when threads share a context; a single thread passes null. The bytes
   // written to the output are dropped, and tests read the getters instead.
   void prepareText(NavloIndex &rec, const char *text, OsLock *lock = nullptr)
   {
      BufferScanner scanner(text);
      NullOutput out;
      rec.prepare(scanner, out, lock);
   }

   std::vector<int> hashCounts(const NavloIndex &rec)
   {
      std::vector<int> res;
      for (int i = 0; i < rec.getHash().size(); i++)
         res.push_back(rec.getHash()[i].count);
      return res;
   }

   // The molecule as prepare sees it, for fingerprints built beside it.
   void loadAromatic(const char *smiles, Molecule &mol)
   {
      BufferScanner scanner(smiles);
      SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
      MoleculeDearomatizer::aromatizeByModel(mol);
   }

   // Two upper-case digits for each byte, the same form as the similarity text of the record. The
   // buffer has room for the two digits and the closing zero.
   std::string hexOf(const unsigned char *data, int n)
   {
      std::string res;
      char buf[3];
      for (int i = 0; i < n; i++)
      {
         snprintf(buf, sizeof(buf), "%02X", data[i]);
         res += buf;
      }
      return res;
   }

   // Elements with a zero count are left out, so that the map can be compared directly with the
   // counts of a reference formula.
   std::map<std::string, int> ourCounts(const char *gross)
   {
      Array<int> counters;
      GrossFormula::fromString(gross, counters);
      std::map<std::string, int> res;
      for (int e = 1; e < counters.size(); e++)
         if (counters[e] > 0)
            res[Element::toString(e)] = counters[e];
      return res;
   }

   // A copy of a record that owns its data and outlives the object it was taken from. Equality is
   // exact in all fields, the mass included, since the threaded test expects the very same values.
   struct Record
   {
      std::vector<char> cmf, xyz;
      std::vector<std::pair<int, int>> hashes;
      std::string gross, counted, sim;
      float mass;
      int bits;

      bool operator==(const Record &o) const
      {
         return cmf == o.cmf && xyz == o.xyz && hashes == o.hashes && gross == o.gross && counted == o.counted &&
                sim == o.sim && mass == o.mass && bits == o.bits;
      }
   };

   Record snapshot(const NavloIndex &rec)
   {
      Record r;
      r.cmf.assign(rec.getCmf().data(), rec.getCmf().data() + rec.getCmf().size());
      r.xyz.assign(rec.getXyz().data(), rec.getXyz().data() + rec.getXyz().size());
      for (int i = 0; i < rec.getHash().size(); i++)
         r.hashes.push_back({rec.getHash()[i].count, rec.getHash()[i].hash});
      r.gross = rec.getGrossString();
      r.counted = rec.getCountedElementsString();
      r.sim = rec.getFingerprint_Sim_Str();
      r.mass = rec.getMolecularMass();
      r.bits = rec.getFpSimilarityBitsCount();
      return r;
   }

   // Prepares the records on n threads, record i on thread i % n, every
   // thread with its own record object, all on one context and one lock.
   std::vector<Record> prepareAll(ZeltoContext &ctx, const std::vector<Entry> &entries, int nthreads,
                                  bool skip_fingerprint = false)
   {
      std::vector<Record> res(entries.size());
      // One lock for all threads, since they all write through the dictionary of the same context.
      // It lives until the threads are joined.
      OsLock lock;
      std::vector<std::thread> threads;
      // The thread number is captured by value, as the loop variable moves on while the threads
      // run. The result vector already has its full size, and each thread writes only its own
      // elements: with four threads, thread 1 fills 1, 5, 9 and so on.
      for (int t = 0; t < nthreads; t++)
         threads.emplace_back([&, t] {
            NavloIndex rec;
            rec.context = &ctx;
            rec.skip_fingerprint = skip_fingerprint;
            for (size_t i = t; i < entries.size(); i += nthreads)
            {
               rec.clear();
               prepareText(rec, entries[i].smiles.c_str(), &lock);
               // The snapshot is taken before the next round clears and refills the record.
               res[i] = snapshot(rec);
            }
         });
      for (auto &t : threads)
         t.join();
      return res;
   }
} // namespace

TEST(NavloIndex, RecordTable)
{
   ZeltoContext ctx(0);
   configure(ctx);

   struct Row
   {
      const char *text;
      const char *counted;
      const char *gross;
      std::vector<int> hash_counts;
      bool has_xyz;
   };
   // The rows are chosen for cases that part the fields. H2 has a formula but no hash, ethanol
   // written in two ways is one hash with count 2, and sodium and chlorine appear in the formula
   // but not in the six counts. The two pseudo-atoms have hashes and coordinates but no formula.
   const Row rows[] = {
       {"c1ccccc1", ", 6, 0, 0, 0, 0, 6", "C6 H6", {1}, false},
       {"[H][H]", ", 0, 0, 0, 0, 0, 2", "H2", {}, false},
       {"OCC.CCO", ", 4, 0, 2, 0, 0, 12", "C4 O2 H12", {2}, false},
       {"OP(=O)(O)O.[Na+].[Cl-]", ", 0, 0, 4, 1, 0, 3", "O4 Na P Cl H3", {1, 1, 1}, false},
       {PSEUDO_PAIR, ", 0, 0, 0, 0, 0, 0", "", {1, 1}, true},
   };

   // One object serves all rows without clear(), so each prepare has to replace what the previous
   // row left, such as its coordinates.
   NavloIndex rec;
   rec.context = &ctx;
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.text);
      Array<char> out_bytes;
      ArrayOutput out(out_bytes);
      BufferScanner scanner(row.text);
      rec.prepare(scanner, out, nullptr);

      EXPECT_STREQ(row.counted, rec.getCountedElementsString());
      EXPECT_STREQ(row.gross, rec.getGrossString());
      EXPECT_EQ(row.hash_counts, hashCounts(rec));
      EXPECT_EQ(row.has_xyz, rec.getXyz().size() > 0);
      // 64 bytes of similarity fingerprint as 128 hex digits.
      EXPECT_EQ(16 * 8u, strlen(rec.getFingerprint_Sim_Str()));

      // the output gets the bit count as a little-endian word, then the compact bytes
      ASSERT_EQ(2 + rec.getCmf().size(), out_bytes.size());
      // The casts to unsigned char keep a byte of 128 or more from turning negative before the two
      // are joined.
      EXPECT_EQ(rec.getFpSimilarityBitsCount(), (unsigned char)out_bytes[0] | ((unsigned char)out_bytes[1] << 8));
      EXPECT_EQ(0, memcmp(out_bytes.data() + 2, rec.getCmf().data(), rec.getCmf().size()));
   }

   // benzene's full fingerprint: 3 + 8 * 58 = 467 bytes
   prepareText(rec, "c1ccccc1");
   Molecule benzene;
   loadAromatic("c1ccccc1", benzene);
   MoleculeFingerprintBuilder builder(benzene, ctx.fingerprint_params);
   builder.process();
   // The builder works on a molecule loaded apart from the record, with the parameters of the same
   // context.
   EXPECT_EQ(0, memcmp(builder.get(), rec.getFingerprint(), 467));
   EXPECT_NEAR(78.11, rec.getMolecularMass(), 0.01);

   // two pseudo-atom labels hash apart
   prepareText(rec, PSEUDO_PAIR);
   EXPECT_NE(rec.getHash()[0].hash, rec.getHash()[1].hash);
}

// Records computed side by side and written afterwards, in order, equal
// records prepared one at a time, though their objects move as the array
// holding them grows in between.
TEST(NavloIndex, ComputeThenWriteEqualsPrepare)
{
   std::vector<Entry> entries = corpus();
   entries.resize(40);
   // Each road has its own context, so that both dictionaries start empty and grow by the same
   // records in the same order.
   ZeltoContext one_ctx(0), split_ctx(0);
   configure(one_ctx);
   configure(split_ctx);

   ReusableObjArray<NavloIndex> split;
   std::vector<std::string> split_out(entries.size());
   Array<char> bytes;
   for (size_t i = 0; i < entries.size(); i++)
   {
      // The reference is good only within this round, because the next push may move the objects.
      NavloIndex &rec = split.push();
      rec.context = &split_ctx;
      BufferScanner scanner(entries[i].smiles.c_str());
      ArrayOutput out(bytes);
      // Gives the first part of the output; writeCompact adds the rest later. The two joined must
      // equal what prepare writes in one go.
      rec.compute(scanner, out);
      split_out[i].assign(bytes.data(), bytes.size());
   }
   // Has to run in record order: the dictionary grows with each record, so another order could
   // give other bytes.
   for (size_t i = 0; i < entries.size(); i++)
   {
      ArrayOutput out(bytes);
      split[(int)i].writeCompact(out, nullptr);
      split_out[i].append(bytes.data(), bytes.size());
   }

   NavloIndex rec;
   rec.context = &one_ctx;
   for (size_t i = 0; i < entries.size(); i++)
   {
      SCOPED_TRACE(entries[i].id);
      BufferScanner scanner(entries[i].smiles.c_str());
      ArrayOutput out(bytes);
      rec.prepare(scanner, out, nullptr);
      std::string one_out(bytes.data(), bytes.size());

      const NavloIndex &other = split[(int)i];
      EXPECT_EQ(one_out, split_out[i]);
      EXPECT_TRUE(rec.getCmf().size() == other.getCmf().size() &&
                  memcmp(rec.getCmf().data(), other.getCmf().data(), rec.getCmf().size()) == 0);
      EXPECT_EQ(hexOf(rec.getFingerprint(), 467), hexOf(other.getFingerprint(), 467));
      EXPECT_STREQ(rec.getGrossString(), other.getGrossString());
      EXPECT_STREQ(rec.getCountedElementsString(), other.getCountedElementsString());
      EXPECT_EQ(rec.getMolecularMass(), other.getMolecularMass());
      EXPECT_EQ(hashCounts(rec), hashCounts(other));
   }
   // Equal sizes show that both roads added the same number of entries to their dictionaries.
   EXPECT_EQ(one_ctx.cmf_dict.getSize(), split_ctx.cmf_dict.getSize());
}

TEST(NavloIndex, CoordinatesOfAnSdRecordComeBack)
{
   std::ifstream in(dataPath("pubchem_200.sdf"));
   std::stringstream ss;
   ss << in.rdbuf();
   std::string all = ss.str();
   // The first record of the file, with its "$$$$" delimiter kept.
   std::string first = all.substr(0, all.find("$$$$") + 4) + "\n";

   ZeltoContext ctx(0);
   configure(ctx);
   NavloIndex rec;
   rec.context = &ctx;
   prepareText(rec, first.c_str());
   ASSERT_GT(rec.getXyz().size(), 0);

   Molecule orig;
   MoleculeAutoLoader loader(first.c_str());
   loader.loadMolecule(orig);

   Molecule back;
   BufferScanner cmf(rec.getCmf());
   // The compact bytes can be read only with the dictionary they were written through.
   CmfLoader cmf_loader(ctx.cmf_dict, cmf);
   cmf_loader.loadMolecule(back);
   BufferScanner xyz(rec.getXyz());
   // The same loader reads the coordinates after the molecule, since they belong to the atoms it
   // has just decoded.
   cmf_loader.loadXyz(xyz);
   ASSERT_EQ(orig.vertexCount(), back.vertexCount());
   EXPECT_TRUE(back.have_xyz);

   // every decoded atom stands where an original atom of its element stands
   std::vector<bool> used(orig.vertexEnd(), false);
   for (int b = back.vertexBegin(); b != back.vertexEnd(); b = back.vertexNext(b))
   {
      int found = -1;
      for (int a = orig.vertexBegin(); a != orig.vertexEnd(); a = orig.vertexNext(a))
         if (!used[a] && orig.getAtomNumber(a) == back.getAtomNumber(b) &&
             Vec3f::dist(orig.getAtomXyz(a), back.getAtomXyz(b)) < 0.01f)
         {
            found = a;
            break;
         }
      ASSERT_GE(found, 0) << "atom " << b;
      used[found] = true;
   }
}

TEST(NavloIndex, FingerprintSizesAndSkip)
{
   ZeltoContext ctx(0);
   // With these settings the similarity fingerprint is empty: an empty text and 0 bits. A skipped
   // fingerprint reports -1 instead.
   configure(ctx, {false, 0, 0, 0, 0});
   NavloIndex rec;
   rec.context = &ctx;
   prepareText(rec, "c1ccccc1");
   EXPECT_STREQ("", rec.getFingerprint_Sim_Str());
   EXPECT_EQ(0, rec.getFpSimilarityBitsCount());

   configure(ctx);
   prepareText(rec, "c1ccccc1");
   ASSERT_GT(rec.getFpSimilarityBitsCount(), 0);

   // a record without a fingerprint carries none, not the previous record's
   const char *label = "moleculeIndex.createFingerprint";
   // The call count of the profiling label must not change, which shows that the fingerprint is
   // not computed at all, rather than computed and hidden.
   unsigned long long calls = ProfilingSystem::getInstance().getLabelCallCount(label, true);
   rec.skip_fingerprint = true;
   prepareText(rec, "CCO");
   EXPECT_EQ(calls, ProfilingSystem::getInstance().getLabelCallCount(label, true));
   EXPECT_STREQ("", rec.getFingerprint_Sim_Str());
   EXPECT_EQ(-1, rec.getFpSimilarityBitsCount());
   // Only the fingerprint is skipped; formula and hashes are still filled in.
   EXPECT_STREQ("C2 O H6", rec.getGrossString());
   EXPECT_EQ(1, rec.getHash().size());

   // After clear() the mass and the bit count are -1, which no prepared record with a fingerprint
   // has, and the other fields checked here are empty.
   rec.clear();
   EXPECT_EQ(0, rec.getCmf().size());
   EXPECT_EQ(0, rec.getHash().size());
   EXPECT_EQ(-1.0f, rec.getMolecularMass());
   EXPECT_EQ(-1, rec.getFpSimilarityBitsCount());
   EXPECT_STREQ("", rec.getGrossString());
}

TEST(NavloIndex, UnsetOptionFailsBeforeReading)
{
   struct Row
   {
      bool treat_set, ignore_set;
      const char *message;
   };
   // With both options unset, the message names treat_x_as_pseudoatom, so that one is asked for
   // first.
   const Row rows[] = {
       {false, false, "Nullable: treat_x_as_pseudoatom variable was not set"},
       {true, false, "Nullable: ignore_closing_bond_direction_mismatch variable was not set"},
       {false, true, "Nullable: treat_x_as_pseudoatom variable was not set"},
   };
   for (const Row &row : rows)
   {
      ZeltoContext ctx(0);
      configure(ctx);
      if (!row.treat_set)
         ctx.treat_x_as_pseudoatom.reset();
      if (!row.ignore_set)
         ctx.ignore_closing_bond_direction_mismatch.reset();
      NavloIndex rec;
      rec.context = &ctx;
      BufferScanner scanner("CCO");
      NullOutput out;
      EXPECT_EQ(row.message, tavrel_test::errorOf([&] { rec.prepare(scanner, out, nullptr); }));
      // The scanner has not moved, so the caller can still read the text from its start.
      EXPECT_EQ(0, scanner.tell());
   }
}

TEST(NavloIndex, CorpusAgainstReferenceProperties)
{
   std::vector<Entry> entries = corpus();
   ASSERT_GT(entries.size(), 1000u);
   ZeltoContext ctx(0);
   configure(ctx);
   NavloIndex rec;
   rec.context = &ctx;
   int mass_gaps = 0;
   for (const Entry &e : entries)
   {
      SCOPED_TRACE(e.id + " " + e.smiles);
      prepareText(rec, e.smiles.c_str());

      std::map<std::string, int> ours = ourCounts(rec.getGrossString());
      EXPECT_EQ(elementCounts(e.formula), ours);

      // Asks count() first, because [] alone would insert a zero entry for an absent element.
      auto cnt = [&](const char *sym) { return ours.count(sym) ? ours[sym] : 0; };
      char counted[128];
      snprintf(counted, sizeof(counted), ", %d, %d, %d, %d, %d, %d", cnt("C"), cnt("N"), cnt("O"), cnt("P"),
               cnt("S"), cnt("H"));
      EXPECT_STREQ(counted, rec.getCountedElementsString());

      // Gaps are counted and checked once after the loop, so that a different weight table gives
      // one failure and not one for each entry.
      if (std::fabs(rec.getMolecularMass() - e.mass) > 0.05)
         mass_gaps++;

      // hydrogen-only components ([H+], H2) have no hash
      Molecule mol;
      loadAromatic(e.smiles.c_str(), mol);
      int sum = 0;
      for (int i = 0; i < rec.getHash().size(); i++)
         sum += rec.getHash()[i].count;
      int hydrogen_only = 0;
      {
         const Array<int> &dec = mol.getDecomposition();
         std::map<int, bool> only_h;
         // A component stays marked only while all its atoms are hydrogens: the flag starts as
         // true and is joined with each atom's test. For "[H][H]" it stays true, for "[Na+]" the
         // first atom clears it.
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
            only_h[dec[v]] = (only_h.count(dec[v]) ? only_h[dec[v]] : true) && mol.getAtomNumber(v) == 1;
         for (auto &c : only_h)
            hydrogen_only += c.second ? 1 : 0;
      }
      // The counts add up to the number of components that hold a heavier atom. "OCC.CCO" has one
      // hash, but its count of 2 accounts for both components.
      EXPECT_EQ(e.components - hydrogen_only, sum);

      MoleculeFingerprintBuilder builder(mol, ctx.fingerprint_params);
      builder.process();
      EXPECT_EQ(hexOf(builder.getSim(), 64), rec.getFingerprint_Sim_Str());
      int pop = 0;
      for (int i = 0; i < 64; i++)
         pop += bitGetOnesCountByte(builder.getSim()[i]);
      EXPECT_EQ(pop, rec.getFpSimilarityBitsCount());

      Molecule back;
      decode(ctx, rec.getCmf(), back);
      // Atom order may differ after decoding, so canonical SMILES are compared and not the atoms
      // one by one.
      EXPECT_EQ(canonical(mol), canonical(back));
   }
   // the reference weights are those of the same IUPAC table
   EXPECT_EQ(0, mass_gaps);
}

TEST(NavloIndex, ThreadsGiveTheRecordsOfOneThread)
{
   std::vector<Entry> entries = corpus();
   // under a slow checker (ThreadSanitizer) ZELTO_TEST_CORPUS_LIMIT=n keeps
   // the first n records
   if (const char *limit = getenv("ZELTO_TEST_CORPUS_LIMIT"))
   {
      // The limit can only shorten the corpus. Text that is no number reads as 0, and then all
      // entries are kept, as they are for a negative value.
      int n = atoi(limit);
      if (n > 0 && n < (int)entries.size())
         entries.resize(n);
   }
   ZeltoContext ctx(0);
   configure(ctx);

   // records written while the dictionary grows in thread order still decode
   // through the final dictionary to their molecules
   std::vector<Record> first = prepareAll(ctx, entries, 4);
   for (size_t i = 0; i < entries.size(); i++)
   {
      // decode takes the toolkit's array, so the bytes are copied over from the snapshot.
      Array<char> cmf;
      cmf.clear_resize((int)first[i].cmf.size());
      memcpy(cmf.data(), first[i].cmf.data(), first[i].cmf.size());
      Molecule back, mol;
      decode(ctx, cmf, back);
      loadAromatic(entries[i].smiles.c_str(), mol);
      ASSERT_EQ(canonical(mol), canonical(back)) << entries[i].id;
   }

   // once the writer adds nothing, the bytes no longer depend on the order;
   // a short slice fills the dictionary in more passes
   int size = -1;
   // Starts at -1 so that at least one pass runs, and ends after a pass that left the dictionary
   // size unchanged, or after 200 passes. Fingerprints are skipped, as they add nothing to the
   // dictionary.
   for (int pass = 0; pass < 200 && size != ctx.cmf_dict.getSize(); pass++)
   {
      size = ctx.cmf_dict.getSize();
      prepareAll(ctx, entries, 1, true);
   }
   // Fails if the last of the 200 passes still added entries. The comparison below would then mix
   // the order of the threads with real differences.
   ASSERT_EQ(size, ctx.cmf_dict.getSize());

   // The dictionary is full by now, so one thread and four must give equal records, the compact
   // bytes included.
   std::vector<Record> one = prepareAll(ctx, entries, 1);
   std::vector<Record> four = prepareAll(ctx, entries, 4);
   for (size_t i = 0; i < entries.size(); i++)
      EXPECT_TRUE(one[i] == four[i]) << entries[i].id;
}

// Every byte of every record over the corpus, through one context whose
// dictionary grows with them: the SMILES records (aromatic as written), then
// the SD records (Kekulé bonds). Preparation is reworked for speed again and
// again; each time its records must stay the same bytes.
TEST(NavloIndex, CorpusRecordsArePinned)
{
   std::vector<std::string> texts;
   for (const Entry &e : corpus())
      texts.push_back(e.smiles);
   // Marks where the SD records begin, so that each record goes into the digest of its own kind.
   const size_t smiles_count = texts.size();
   {
      std::ifstream in(dataPath("pubchem_200.sdf"));
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string all = ss.str();
      for (size_t at = 0, end; (end = all.find("$$$$", at)) != std::string::npos; at = all.find('\n', end) + 1)
         texts.push_back(all.substr(at, end + 4 - at) + "\n");
   }
   ASSERT_GT(smiles_count, 1000u);
   ASSERT_EQ(smiles_count + 200, texts.size());

   // One context for both kinds, so the compact bytes of the SD records also depend on the SMILES
   // records before them. The order of the texts is part of what is pinned.
   ZeltoContext ctx(0);
   configure(ctx);
   NavloIndex rec;
   rec.context = &ctx;
   // Two digests, so that a failure tells whether the SMILES or the SD records have changed.
   uint64_t smiles_digest = 0, sd_digest = 0;
   Array<char> written;
   for (size_t i = 0; i < texts.size(); i++)
   {
      // Starts afresh for each record. The finished value then goes into the digest of its kind,
      // where the multiplication makes the order of the records count.
      uint64_t h = 1469598103934665603ull;
      auto fold = [&h](const void *data, size_t n) {
         const unsigned char *p = (const unsigned char *)data;
         for (size_t k = 0; k < n; k++)
         {
            h ^= p[k];
            h *= 1099511628211ull;
         }
         // a separator, so that bytes cannot move from one field to the next
         h ^= 0xA5;
         h *= 1099511628211ull;
      };
      rec.clear();
      {
         BufferScanner scanner(texts[i].c_str(), (int)texts[i].size());
         ArrayOutput out(written);
         rec.prepare(scanner, out, nullptr);
      }
      fold(written.data(), written.size());
      fold(rec.getCmf().data(), rec.getCmf().size());
      fold(rec.getXyz().data(), rec.getXyz().size());
      for (int j = 0; j < rec.getHash().size(); j++)
      {
         // Folded as it lies in memory, like the mass and the bit count below, so the pinned
         // digests belong to one byte order.
         const uint32_t pair[2] = {(uint32_t)rec.getHash()[j].count, (uint32_t)rec.getHash()[j].hash};
         fold(pair, sizeof(pair));
      }
      fold(rec.getGrossString(), strlen(rec.getGrossString()));
      fold(rec.getCountedElementsString(), strlen(rec.getCountedElementsString()));
      // The length is that of the full fingerprint under the default test settings, 3 + 8 * 58
      // bytes. It has to follow if those settings change.
      fold(rec.getFingerprint(), 467);
      fold(rec.getFingerprint_Sim_Str(), strlen(rec.getFingerprint_Sim_Str()));
      const float mass = rec.getMolecularMass();
      const int bits = rec.getFpSimilarityBitsCount();
      // The bytes of the float go in, so even a change in the last bit of the mass, far below any
      // rounding in a printed value, alters the digest.
      fold(&mass, sizeof(mass));
      fold(&bits, sizeof(bits));
      uint64_t &digest = i < smiles_count ? smiles_digest : sd_digest;
      digest = (digest ^ h) * 1099511628211ull;
   }
   EXPECT_EQ(0xf94d6483f3ad19d0ull, smiles_digest) << "SMILES digest 0x" << std::hex << smiles_digest;
   EXPECT_EQ(0xee4a03569b94b85cull, sd_digest) << "SD digest 0x" << std::hex << sd_digest;
   // The size also catches entries added without need, which need not change the bytes of a
   // record.
   EXPECT_EQ(14870, ctx.cmf_dict.getSize()) << "dictionary size";
}
