#include "pg_core/zelto_pg_estimate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core_api/zelto_core_c.h"
#include "foundation/array.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_config.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_ext_bitset.h"
#include "pg_core/zelto_pg_fp_data.h"
#include "pg_core/zelto_pg_index.h"
#include "pg_core/zelto_pg_kept.h"
#include "pg_core/zelto_pg_search_engine.h"

extern "C"
{
#include "access/heapam.h"
#include "access/relscan.h"
#include "access/stratnum.h"
#include "access/table.h"
#include "access/tableam.h"
#include "catalog/pg_am.h"
#include "utils/fmgroids.h"
#include "utils/snapmgr.h"
#include "utils/typcache.h"
}

#undef printf
#undef snprintf

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgEstimator, "zelto estimate")

   namespace
   {
      // Bounds of the work of one estimate, so that it costs about as much as the query's parse (well
      // below a millisecond over pages in the server's buffers): bit pages ANDed in the probe section and in
      // the other sampled sections, structures of the similarity sample, shadow blocks and rows read, and
      // the rows of a hash that are counted.
      const int SCREEN_PAGE_BUDGET = 160;
      const int SCREEN_SECTIONS = 16;
      const int SCREEN_KEY_BITS = 8;
      const int SCREEN_OTHERS_BUDGET = 320;
      const int SCREEN_STABLE_BITS = 16;
      const int SIM_SAMPLE = 384;
      const int SIM_WHOLE = 2048;
      const int SIM_SECTIONS = 1;
      const int SHADOW_RANGES = 24;
      const int SHADOW_RANGE_BLOCKS = 1;
      const int SHADOW_SAMPLE = 1000;
      // a table of at most SHADOW_RANGES blocks is read whole, up to this many rows
      const int SHADOW_WHOLE = 2048;
      const int GROSS_TEXT = 64;
      const int HASH_COUNT_LIMIT = 10000;
      const int MAX_HASH_COMPONENTS = 3;
      const int KEPT_ANSWERS = 32;
      const int MAX_QUERY_TEXT = 32768;

      // The estimating core session of the backend, configured as the index it estimates for last.
      struct Session
      {
         unsigned long long id = 0;
         bool allocated = false;
         Array<char> config;
      } session;

      struct Answer
      {
         Array<char> key;
         ZeltoPgEstimate estimate;
         bool known = false;
      };
      PtrArray<Answer> *answers = nullptr;

      // Selects the session configured by config (the index's stored configuration), setting it up
      // anew when it was configured otherwise.
      void selectSession(const Array<char> &config)
      {
         if (session.allocated && zeltoPgSameBytes(session.config, config))
         {
            zeltoSetSessionID(session.id);
            zeltoSetContext(0);
            return;
         }
         if (session.allocated)
            zeltoReleaseSessionID(session.id);
         session.allocated = false;
         session.config.clear();
         session.id = zeltoAllocateSessionID();
         session.allocated = true;
         zeltoSetSessionID(session.id);
         zeltoSetContext(0);
         // a cancel request stops a long parse of a query as in a scan
         zeltoPgInstallServerCancel();
         ZeltoPgConfig configuration;
         configuration.deserialize(config.data(), config.size());
         configuration.setUpZeltoConfiguration();
         zeltoTautomerRulesReady(0, 0, 0);
         session.config.copy(config);
      }

      // The query columns of a search row: leading reals, then texts; false when a column is NULL or
      // the row is not of that shape.
      bool readRow(Datum argument, int reals, int texts, float *values, Array<char> *strings)
      {
         const int columns = reals + texts;
         char *copies[4] = {nullptr, nullptr, nullptr, nullptr};
         bool nulls[4] = {false, false, false, false};
         int natts = 0;
         ZeltoPgGuard guard;
         if (!guard.run([&] {
                HeapTupleHeader header = DatumGetHeapTupleHeader(argument);
                TupleDesc desc = lookup_rowtype_tupdesc(HeapTupleHeaderGetTypeId(header), HeapTupleHeaderGetTypMod(header));
                natts = desc->natts;
                if (natts == columns)
                {
                   HeapTupleData tuple;
                   tuple.t_len = HeapTupleHeaderGetDatumLength(header);
                   ItemPointerSetInvalid(&tuple.t_self);
                   tuple.t_tableOid = InvalidOid;
                   tuple.t_data = header;
                   Datum row_values[4];
                   heap_deform_tuple(&tuple, desc, row_values, nulls);
                   for (int i = 0; i < columns; i++)
                   {
                      if (nulls[i])
                         continue;
                      if (i < reals)
                         values[i] = DatumGetFloat4(row_values[i]);
                      else
                         copies[i] = text_to_cstring(DatumGetTextPP(row_values[i]));
                   }
                }
                ReleaseTupleDesc(desc);
             }))
            throw guard.failure(ZeltoPgEstimator::Error(guard.sqlState(), "can not read the search argument: %s", guard.message()));
         bool complete = natts == columns;
         for (int i = 0; i < columns && complete; i++)
            complete = !nulls[i];
         for (int i = reals; i < columns; i++)
            strings[i - reals].readString(copies[i] != nullptr ? copies[i] : "", true);
         guard.run([&] {
            for (int i = 0; i < 4; i++)
               if (copies[i] != nullptr)
                  pfree(copies[i]);
         });
         return complete;
      }

      // The set bits of a query fingerprint of length bytes, ascending.
      void queryBits(const char *fp, int length, Array<int> &bits)
      {
         NavloPgFpData record;
         record.setFingerPrints(fp, length * 8);
         bits.clear();
         for (int i = record.bitBegin(); i != record.bitEnd(); i = record.bitNext(i))
            bits.push(record.getBit(i));
      }

      // Keeps of candidates those that pass every screen clause of the query (as the scan does).
      void screenClauses(ZeltoPgIndex &index, int section, const int *c, const int *end, ZeltoPgExternalBitset &candidates,
                         ZeltoPgExternalBitset &passed, ZeltoPgExternalBitset &alternative, int nbits, int &pages)
      {
         while (c < end && candidates.hasBits())
         {
            int alternatives = *c++;
            passed.clear();
            for (int a = 0; a < alternatives && c < end; a++)
            {
               int bits = *c++;
               if (bits < 0 || bits > end - c)
                  throw ZeltoPgEstimator::Error("bad screen clauses");
               alternative.bsAndNotBs(candidates, passed);
               for (int b = 0; b < bits && alternative.hasBits(); b++)
               {
                  if (c[b] < 0 || c[b] >= nbits)
                     throw ZeltoPgEstimator::Error("bad screen clauses");
                  index.andWithBitset(section, c[b], alternative);
                  pages++;
               }
               passed.orWith(alternative);
               c += bits;
            }
            candidates.andWith(passed);
         }
      }

      // The sections a sample reads: up to `want` of them, evenly spread (a set loaded in some order
      // differs from one section to the next).
      void sampleSections(int sections, int want, Array<int> &out)
      {
         out.clear();
         if (sections <= 0)
            return;
         if (want > sections)
            want = sections;
         if (want < 1)
            want = 1;
         for (int k = 0; k < want; k++)
            out.push((int)(((long long)k * sections + sections / 2) / want));
      }

      // Substructure and SMARTS: the screen of the query's bits and clauses over sampled sections.
      void screenEstimate(ZeltoPgIndex &index, bool reaction, int strategy, const char *query, const char *options, ZeltoPgEstimate &out,
                          bool &known)
      {
         TAVREL_POOL_LOCAL(Array<char>, type);
         ZeltoPgCommon::getSearchTypeString(strategy, type, !reaction);
         const char *fp = nullptr;
         int length = 0;
         const int *clauses = nullptr;
         int clause_count = 0;
         if (reaction)
         {
            if (tekroSetupMatch(type.data(), query, options) < 1 || tekroGetQueryFingerprint(&fp, &length) < 1)
               return;
         }
         else
         {
            if (navloSetupMatch(type.data(), query, options) < 1 || navloGetQueryFingerprint(&fp, &length) < 1)
               return;
         }
         // taken before the next core call, which may reuse the fingerprint's buffer
         TAVREL_POOL_LOCAL(Array<int>, bits);
         queryBits(fp, length, bits);
         if (!reaction && navloGetQueryScreenClauses(&clauses, &clause_count) < 1)
            clause_count = 0;
         std::vector<int> clause_copy(clauses != nullptr ? clauses : (const int *)nullptr,
                                      clauses != nullptr ? clauses + clause_count : (const int *)nullptr);
         const int nbits = length * 8;
         for (int b = 0; b < bits.size(); b++)
            if (bits[b] < 0 || bits[b] >= nbits)
               throw ZeltoPgEstimator::Error("bad query fingerprint bit %d", bits[b]);
         // The bits in a stride order, so that each part of the fingerprint comes early.
         TAVREL_POOL_LOCAL(Array<int>, order);
         order.clear();
         int stride = 1;
         for (int p : {97, 89, 83, 79, 73, 71})
            if (bits.size() % p != 0)
            {
               stride = p;
               break;
            }
         for (int k = 0; k < bits.size(); k++)
            order.push(bits[(int)(((long long)k * stride) % bits.size())]);
         // One section, the probe, is screened by the query's bits until they change nothing more. The bits
         // that removed most there (the key bits) go first in every other sampled section, whose screen
         // then goes on as the probe's did while its page budget lasts (what the budget leaves unscreened is
         // scaled by what the rest of the screen kept of the key bits' survivors in the probe). A set loaded
         // in some order keeps its kinds of structures together, so every section gets a look.
         TAVREL_POOL_LOCAL(Array<int>, sample);
         sampleSections(index.getSectionsCount(), SCREEN_SECTIONS, sample);
         if (sample.size() == 0)
            return;
         ZeltoPgExternalBitset candidates(64000), passed(64000), alternative(64000);
         const int probe = sample[sample.size() / 2];
         index.getSectionBitset(probe, candidates);
         int left = candidates.hasBits() ? candidates.bitsNumber() : 0;
         double present = left;
         std::vector<std::pair<int, int>> removed;
         int unchanged = 0;
         for (int b = 0; b < order.size() && left > 0 && unchanged < SCREEN_STABLE_BITS && b < SCREEN_PAGE_BUDGET; b++)
         {
            index.andWithBitset(probe, order[b], candidates);
            int now = candidates.hasBits() ? candidates.bitsNumber() : 0;
            unchanged = now == left ? unchanged + 1 : 0;
            if (now < left)
               removed.push_back(std::make_pair(left - now, order[b]));
            left = now;
         }
         int pages = 0;
         if (!clause_copy.empty() && left > 0)
            screenClauses(index, probe, clause_copy.data(), clause_copy.data() + clause_copy.size(), candidates, passed, alternative, nbits,
                          pages);
         double survivors = candidates.hasBits() ? candidates.bitsNumber() : 0;
         std::stable_sort(removed.begin(), removed.end(),
                          [](const std::pair<int, int> &a, const std::pair<int, int> &b) { return a.first > b.first; });
         const size_t keys = removed.size() < (size_t)SCREEN_KEY_BITS ? removed.size() : (size_t)SCREEN_KEY_BITS;
         double ratio = 1;
         if (sample.size() > 1 && keys > 0)
         {
            index.getSectionBitset(probe, candidates);
            for (size_t k = 0; k < keys && candidates.hasBits(); k++)
               index.andWithBitset(probe, removed[k].second, candidates);
            double key_survivors = candidates.hasBits() ? candidates.bitsNumber() : 0;
            if (key_survivors > 0 && survivors > 0)
               ratio = survivors / key_survivors;
         }
         int budget = SCREEN_OTHERS_BUDGET;
         // the bits the probe's list holds, which the walk through the order passes over
         std::vector<char> listed((size_t)nbits, 0);
         for (size_t k = 0; k < removed.size(); k++)
            listed[(size_t)removed[k].second] = 1;
         for (int s = 0; s < sample.size(); s++)
         {
            const int section = sample[s];
            if (section == probe)
               continue;
            index.getSectionBitset(section, candidates);
            if (!candidates.hasBits())
               continue;
            present += candidates.bitsNumber();
            for (size_t k = 0; k < keys && candidates.hasBits(); k++)
               index.andWithBitset(section, removed[k].second, candidates);
            left = candidates.hasBits() ? candidates.bitsNumber() : 0;
            // the rest of the screen, in the order the probe found, the key bits left out
            unchanged = 0;
            bool stable = left == 0;
            for (size_t k = keys; k < removed.size() && left > 0 && budget > 0; k++, budget--)
            {
               index.andWithBitset(section, removed[k].second, candidates);
               left = candidates.hasBits() ? candidates.bitsNumber() : 0;
            }
            for (int b = 0; b < order.size() && left > 0 && budget > 0 && !stable; b++)
            {
               if (listed[(size_t)order[b]])
                  continue;
               index.andWithBitset(section, order[b], candidates);
               budget--;
               int now = candidates.hasBits() ? candidates.bitsNumber() : 0;
               unchanged = now == left ? unchanged + 1 : 0;
               stable = unchanged >= SCREEN_STABLE_BITS;
               left = now;
            }
            survivors += (stable || left == 0) ? left : left * ratio;
         }
         if (present <= 0)
            return;
         out.walk = ZeltoPgEstimate::WALK_SCREEN;
         // none in the sample: rarer than one in it
         out.candidates = (survivors > 0 ? survivors : 0.3) / present;
         // The screen passes every match and some that fail the full match; what the screen passes is
         // taken as matching.
         out.matches = out.candidates;
         // the scan ANDs every bit in every section
         out.bit_pages = bits.size() + (clause_count > 0 ? clause_count / 2 : 0);
         known = true;
      }

      // Similarity: the common bits of a sample of each sampled section's structures against the bounds
      // that decide the search (nothing else is matched).
      void simEstimate(ZeltoPgIndex &index, float min, float max, const char *query, const char *options, ZeltoPgEstimate &out, bool &known)
      {
         if (!(min <= max))
            return;
         if (navloSetupMatch("SIM", query, options) < 1 || navloSimilaritySetMinMaxBounds(min, max) < 1)
            return;
         const char *fp = nullptr;
         int length = 0;
         if (navloGetQueryFingerprint(&fp, &length) < 1)
            return;
         TAVREL_POOL_LOCAL(Array<int>, bits);
         queryBits(fp, length, bits);
         out.walk = ZeltoPgEstimate::WALK_BITS;
         out.bit_pages = bits.size() + 16;
         known = true;
         if (bits.size() == 0)
         {
            // a query without bits finds nothing
            out.candidates = out.matches = 0;
            return;
         }
         TAVREL_POOL_LOCAL(Array<int>, sample);
         sampleSections(index.getSectionsCount(), SIM_SECTIONS, sample);
         ZeltoPgExternalBitset present(64000);
         TAVREL_POOL_LOCAL(Array<int>, counts);
         std::vector<int> positions, target_counts, common;
         std::vector<char> has;
         double seen = 0, hits = 0;
         for (int s = 0; s < sample.size(); s++)
         {
            int section = sample[s];
            index.getSectionBitset(section, present);
            int n = present.hasBits() ? present.bitsNumber() : 0;
            if (n == 0)
               continue;
            // a small section whole, a larger one by an even spread of its structures
            int step = n > SIM_WHOLE ? n / SIM_SAMPLE : 1;
            positions.clear();
            int k = 0;
            for (int i = present.nextSetBit(0); i != -1 && (int)positions.size() < SIM_WHOLE; i = present.nextSetBit(i + 1), k++)
               if (k % step == 0 && (int)positions.size() < SIM_WHOLE)
                  positions.push_back(i);
            index.getSectionBitsCount(section, counts);
            target_counts.resize(positions.size());
            for (size_t i = 0; i < positions.size(); i++)
               target_counts[i] = positions[i] < counts.size() ? counts[positions[i]] : 0;
            int *lo = nullptr, *hi = nullptr;
            if (navloSimilarityGetBitMinMaxBoundsArray((int)positions.size(), target_counts.data(), &lo, &hi) < 1)
               throw ZeltoPgError("%s: %s", "zelto estimate: can not get similarity bounds", zeltoGetError());
            // the bounds live in the core's buffers until its next call: the bit reads call none
            common.assign(positions.size(), 0);
            has.resize(positions.size());
            for (int b = 0; b < bits.size(); b++)
            {
               index.getFingerprintBits(section, bits[b], positions.data(), (int)positions.size(), has.data());
               for (size_t i = 0; i < positions.size(); i++)
                  common[i] += has[i] != 0;
            }
            for (size_t i = 0; i < positions.size(); i++)
               if (common[i] >= lo[i] && common[i] <= hi[i])
                  hits++;
            seen += (double)positions.size();
         }
         // none in the sample: rarer than one in it
         out.candidates = out.matches = seen > 0 ? (hits > 0 ? hits : 0.3) / seen : 0;
      }

      // Rows of the shadow table (by its OID) read from a few block ranges spread over it: the masses and
      // gross formulas of a sample of the index's structures. blocks: the table's size in blocks.
      struct ShadowSample
      {
         std::vector<float> masses;
         // GROSS_TEXT bytes per row, zero-terminated (empty for a formula too long to keep)
         std::vector<char> gross;
         int count = 0;
         double blocks = 0;
         const char *grossAt(int i) const
         {
            return gross.data() + (size_t)i * GROSS_TEXT;
         }
      };

      void shadowSample(unsigned int shadowOid, ShadowSample &sample)
      {
         std::vector<float> &masses = sample.masses;
         std::vector<char> &gross = sample.gross;
         masses.assign(SHADOW_WHOLE, 0);
         gross.assign((size_t)SHADOW_WHOLE * GROSS_TEXT, 0);
         sample.count = 0;
         float *mass_out = masses.data();
         char *gross_out = gross.data();
         int n = 0;
         BlockNumber nblocks = 0;
         ZeltoPgGuard guard;
         if (!guard.run([&] {
                Relation rel = table_open((Oid)shadowOid, AccessShareLock);
                AttrNumber mass_att = get_attnum((Oid)shadowOid, "mass");
                AttrNumber gross_att = get_attnum((Oid)shadowOid, "gross");
                nblocks = RelationGetNumberOfBlocks(rel);
                if (nblocks > 0 && mass_att != InvalidAttrNumber && gross_att != InvalidAttrNumber)
                {
                   Snapshot snapshot = RegisterSnapshot(GetLatestSnapshot());
                   TableScanDesc scan = table_beginscan_strat(rel, snapshot, 0, NULL, true, false);
                   int ranges = nblocks <= (BlockNumber)(SHADOW_RANGES * SHADOW_RANGE_BLOCKS) ? 1 : SHADOW_RANGES;
                   BlockNumber length = ranges == 1 ? nblocks : (BlockNumber)SHADOW_RANGE_BLOCKS;
                   for (int r = 0; r < ranges; r++)
                   {
                      BlockNumber start = ranges == 1 ? 0 : (BlockNumber)(((uint64)r * (nblocks - length)) / (ranges - 1));
                      table_rescan(scan, NULL);
                      heap_setscanlimits(scan, start, length);
                      HeapTuple tuple;
                      // each range its share of the sample, so that the last ones are not left out
                      const int range_end = ranges == 1 ? SHADOW_WHOLE : n + SHADOW_SAMPLE / ranges;
                      while (n < range_end && (tuple = heap_getnext(scan, ForwardScanDirection)) != NULL)
                      {
                         bool isnull = false;
                         Datum m = heap_getattr(tuple, mass_att, RelationGetDescr(rel), &isnull);
                         if (isnull)
                            continue;
                         mass_out[n] = DatumGetFloat4(m);
                         Datum g = heap_getattr(tuple, gross_att, RelationGetDescr(rel), &isnull);
                         char *slot = gross_out + (size_t)n * GROSS_TEXT;
                         slot[0] = 0;
                         if (!isnull)
                         {
                            text *t = DatumGetTextPP(g);
                            int len = (int)VARSIZE_ANY_EXHDR(t);
                            if (len < GROSS_TEXT)
                            {
                               memcpy(slot, VARDATA_ANY(t), (size_t)len);
                               slot[len] = 0;
                            }
                            if ((Pointer)t != DatumGetPointer(g))
                               pfree(t);
                         }
                         n++;
                      }
                   }
                   table_endscan(scan);
                   UnregisterSnapshot(snapshot);
                }
                table_close(rel, AccessShareLock);
             }))
            throw guard.failure(ZeltoPgEstimator::Error(guard.sqlState(), "can not read the shadow table: %s", guard.message()));
         sample.count = n;
         sample.blocks = nblocks;
      }

      // The share of the sample that a condition passes; a condition that passes none is taken as a
      // third of one in the sample.
      double sampleShare(double hits, int count)
      {
         if (count <= 0)
            return 0.01;
         return (hits > 0 ? hits : 0.3) / count;
      }

      void exactEstimate(ZeltoPgIndex &index, bool reaction, const char *query, const char *options, ZeltoPgEstimate &out, bool &known)
      {
         double structures = index.getStructuresCount();
         if (reaction)
         {
            int hash = 0;
            if (tekroSetupMatch("REXACT", query, options) < 1 || tekroGetHash(0, &hash) < 1)
               return;
            double rows = ZeltoPgEstimator::hashRows(index.getShadowTableOid(), hash, HASH_COUNT_LIMIT);
            if (rows < 0)
               return;
            out.walk = ZeltoPgEstimate::WALK_LOOKUP;
            out.candidates = out.matches = rows / structures;
            known = true;
            return;
         }
         if (navloSetupMatch("EXACT", query, options) < 1)
            return;
         const char *p = options;
         bool tau = false;
         for (; *p != 0 && !tau; p++)
            tau = pg_strncasecmp(p, "TAU", 3) == 0;
         if (tau)
         {
            // by the formula with the hydrogens free, over the whole shadow table
            const char *formula = navloTauGetQueryGross();
            if (formula == nullptr)
               return;
            Array<char> wanted;
            wanted.readString(formula, true);
            ShadowSample sample;
            shadowSample(index.getShadowTableOid(), sample);
            size_t len = strlen(wanted.data());
            double hits = 0;
            for (int i = 0; i < sample.count; i++)
            {
               const char *g = sample.grossAt(i);
               if (strcmp(g, wanted.data()) == 0 || (strncmp(g, wanted.data(), len) == 0 && strncmp(g + len, " H", 2) == 0))
                  hits++;
            }
            out.walk = ZeltoPgEstimate::WALK_SHADOW;
            out.shadow_pages = sample.blocks;
            out.candidates = out.matches = sampleShare(hits, sample.count);
            known = true;
            return;
         }
         int n = 0, hash = 0;
         if (navloGetHash(false, -1, &n, &hash) < 1)
            return;
         out.walk = ZeltoPgEstimate::WALK_LOOKUP;
         known = true;
         if (n == 0)
         {
            // nothing to join on: every structure is matched
            out.candidates = 1;
            out.matches = 1.0 / structures;
            return;
         }
         double rows = structures;
         for (int k = 0; k < n && k < MAX_HASH_COMPONENTS; k++)
         {
            int component_count = 0;
            if (navloGetHash(false, k, &component_count, &hash) < 1)
               return;
            double found = ZeltoPgEstimator::hashRows(index.getShadowHashTableOid(), hash, HASH_COUNT_LIMIT);
            if (found >= 0 && found < rows)
               rows = found;
         }
         out.candidates = out.matches = rows / structures;
      }

      void grossEstimate(ZeltoPgIndex &index, const char *sign, const char *formula, ZeltoPgEstimate &out, bool &known)
      {
         Array<char> text;
         text.readString(sign, false);
         text.appendString(" ", false);
         text.appendString(formula, true);
         if (navloSetupMatch("GROSS", text.data(), nullptr) < 1)
            return;
         ShadowSample sample;
         shadowSample(index.getShadowTableOid(), sample);
         double hits = 0;
         for (int i = 0; i < sample.count; i++)
         {
            const char *g = sample.grossAt(i);
            if (g[0] != 0 && navloMatchTarget(g, (int)strlen(g)) > 0)
               hits++;
         }
         out.walk = ZeltoPgEstimate::WALK_SHADOW;
         out.shadow_pages = sample.blocks;
         out.candidates = out.matches = sampleShare(hits, sample.count);
         known = true;
      }

      void massEstimate(ZeltoPgIndex &index, int strategy, const char *value, ZeltoPgEstimate &out, bool &known)
      {
         char *end = nullptr;
         double bound = strtod(value, &end);
         while (end != nullptr && (*end == ' ' || *end == '\t'))
            end++;
         if (end == value || end == nullptr || *end != 0)
            return;
         ShadowSample sample;
         shadowSample(index.getShadowTableOid(), sample);
         double hits = 0;
         // compared in single precision, as the scan's condition and the per-row functions do
         float b = (float)bound;
         for (int i = 0; i < sample.count; i++)
            if (strategy == ZELTO_SEARCH_MASS_BELOW ? sample.masses[i] < b : sample.masses[i] > b)
               hits++;
         out.walk = ZeltoPgEstimate::WALK_LOOKUP;
         out.candidates = out.matches = sampleShare(hits, sample.count);
         known = true;
      }

      void appendBytes(Array<char> &out, const void *bytes, int n)
      {
         int start = out.size();
         out.resize(start + n);
         if (n > 0)
            memcpy(out.data() + start, bytes, (size_t)n);
      }

      void answerKey(Relation rel, int strategy, const ZeltoPgIndex &index, const Array<char> *texts, int ntexts, const float *reals,
                     int nreals, Array<char> &key)
      {
         key.clear();
         int head[6] = {(int)RelationGetRelid(rel), (int)rel->rd_node.relNode, strategy, index.getStructuresCount(), index.getSectionsCount(),
                        index.getMetaWord(ZeltoPgIndex::META_LAST_SECTION)};
         appendBytes(key, head, (int)sizeof(head));
         appendBytes(key, reals, (int)sizeof(float) * nreals);
         for (int i = 0; i < ntexts; i++)
            appendBytes(key, texts[i].data(), texts[i].size());
      }
   } // namespace

   double ZeltoPgEstimator::hashRows(unsigned int tableOid, int hash, int limit)
   {
      double rows = -1;
      ZeltoPgGuard guard;
      if (!guard.run([&] {
             Relation heap = table_open((Oid)tableOid, AccessShareLock);
             AttrNumber att = get_attnum((Oid)tableOid, "ex_hash");
             List *indexes = RelationGetIndexList(heap);
             ListCell *lc;
             foreach (lc, indexes)
             {
                Relation index = index_open(lfirst_oid(lc), AccessShareLock);
                if (index->rd_index->indnatts == 1 && index->rd_index->indkey.values[0] == att && index->rd_rel->relam == HASH_AM_OID)
                {
                   Snapshot snapshot = RegisterSnapshot(GetLatestSnapshot());
                   IndexScanDesc scan = index_beginscan(heap, index, snapshot, 1, 0);
                   ScanKeyData key;
                   ScanKeyInit(&key, 1, HTEqualStrategyNumber, F_INT4EQ, Int32GetDatum(hash));
                   index_rescan(scan, &key, 1, NULL, 0);
                   double n = 0;
                   while (n < limit && index_getnext_tid(scan, ForwardScanDirection) != NULL)
                      n++;
                   index_endscan(scan);
                   UnregisterSnapshot(snapshot);
                   rows = n;
                }
                index_close(index, AccessShareLock);
                if (rows >= 0)
                   break;
             }
             list_free(indexes);
             table_close(heap, AccessShareLock);
          }))
         throw guard.failure(Error(guard.sqlState(), "can not count the hash rows: %s", guard.message()));
      return rows;
   }

   bool ZeltoPgEstimator::estimate(void *indexRelation, int strategy, Datum argument, ZeltoPgEstimate &out)
   {
      Relation rel = (Relation)indexRelation;
      out = ZeltoPgEstimate();
      ZeltoPgIndex index(indexRelation);
      // without the writers' lock: planning never waits for an insert; what the pages say at this moment
      // is as good an estimate as any
      Array<char> config;
      index.readLayout(config);
      int type = index.getIndexType();
      if ((type != 1 && type != 2) || index.getStructuresCount() <= 0 || index.getSectionsCount() <= 0)
         return false;
      bool reaction = type == 2;
      if (reaction && strategy > ZELTO_SEARCH_SMARTS)
         return false;

      Array<char> texts[2];
      float reals[2] = {0, 0};
      int ntexts = 2, nreals = 0;
      if (strategy == ZELTO_SEARCH_MASS_BELOW || strategy == ZELTO_SEARCH_MASS_ABOVE)
      {
         // the mass value: its own zero-terminated text
         texts[0].readString(DatumGetCString(argument), true);
         ntexts = 1;
      }
      else
      {
         nreals = strategy == ZELTO_SEARCH_SIM ? 2 : 0;
         if (!readRow(argument, nreals, 2, reals, texts))
         {
            // a NULL column: the scan yields nothing
            out.structures = index.getStructuresCount();
            out.sections = index.getSectionsCount();
            out.walk = ZeltoPgEstimate::WALK_LOOKUP;
            return true;
         }
      }

      // A query of that size is parsed by its scan anyway; planning does not parse it once more.
      for (int i = 0; i < ntexts; i++)
         if (texts[i].size() > MAX_QUERY_TEXT)
            return false;

      Array<char> key;
      answerKey(rel, strategy, index, texts, ntexts, reals, nreals, key);
      if (answers != nullptr)
         for (int i = 0; i < answers->size(); i++)
            if (zeltoPgSameBytes(answers->at(i)->key, key))
            {
               out = answers->at(i)->estimate;
               return answers->at(i)->known;
            }

      unsigned long long previous = zeltoGetSessionID();
      bool known = false;
      out.structures = index.getStructuresCount();
      out.sections = index.getSectionsCount();
      out.reaction = reaction;
      try
      {
         selectSession(config);
         int threads = 1;
         if (zeltoGetConfigInt("nthreads", &threads) < 1)
            threads = 1;
         // a negative count asks for about one and a half workers per processor
         out.threads = threads < 0 ? 8 : (threads < 1 ? 1 : threads);
         switch (strategy)
         {
         case ZELTO_SEARCH_SUB:
         case ZELTO_SEARCH_SMARTS:
            screenEstimate(index, reaction, strategy, texts[0].data(), texts[1].data(), out, known);
            break;
         case ZELTO_SEARCH_EXACT:
            exactEstimate(index, reaction, texts[0].data(), texts[1].data(), out, known);
            break;
         case ZELTO_SEARCH_GROSS:
            grossEstimate(index, texts[0].data(), texts[1].data(), out, known);
            break;
         case ZELTO_SEARCH_MASS_BELOW:
         case ZELTO_SEARCH_MASS_ABOVE:
            massEstimate(index, strategy, texts[0].data(), out, known);
            break;
         case ZELTO_SEARCH_SIM:
            simEstimate(index, reals[0], reals[1], texts[0].data(), texts[1].data(), out, known);
            break;
         default:
            break;
         }
      }
      catch (...)
      {
         zeltoSetSessionID(previous);
         throw;
      }
      zeltoSetSessionID(previous);

      AutoPtr<Answer> answer(new Answer());
      answer->key.copy(key);
      answer->estimate = out;
      answer->known = known;
      zeltoPgKeepEntry(answers, answer, KEPT_ANSWERS);
      return known;
   }
} // namespace tavrel
