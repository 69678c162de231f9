/*
 * Prepares structures for the index one record at a time and hands out what was computed.
 * zeltoIndexBegin clears the earlier run and creates the record storage; for each record the
 * caller then sets the data, processes it and reads the results. The pointer navlo_index carries
 * the state between these steps: it is null until a record has been prepared successfully, and the
 * calls that read a prepared record refuse to work without it. The results stay owned by the
 * session, so they must be consumed before the next record is processed.
 */
#include <cstring>

#include "core_api/indexing_dispatcher.h"
#include "core_api/zelto_core.h"
#include "foundation/os_command_dispatcher.h"
#include "foundation/output.h"
#include "molecule/elements.h"
#include "search_core/navlo_context.h"
#include "search_core/zelto_context.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

namespace tavrel
{
   namespace zelto_core
   {
      // Brings the session back to the state before a run; both zeltoIndexBegin and zeltoIndexEnd
      // rely on it, and it copes with no run being open.
      void _zeltoIndexEnd(ZeltoCore &self)
      {
         if (self.parallel_indexing_dispatcher.get() != nullptr)
         {
            // deleted even when stopping it raises the run's kept error
            AutoPtr<OsCommandDispatcher> dispatcher(self.parallel_indexing_dispatcher.release());
            // An error raised here leaves the function before the lines below. The session has
            // already given up the dispatcher by then, so a further call goes straight to the rest
            // of the cleanup.
            dispatcher->terminate();
         }
         // navlo_index points at this instance, so the two are reset together. The id -1 stands
         // for no record set.
         self.navlo_index_instance.free();
         self.tekro_index_instance.free();
         self.navlo_index = nullptr;
         self.tekro_index = nullptr;
         self.index_record_data_id = -1;
         self.index_record_data.free();
      }
   } // namespace zelto_core
} // namespace tavrel

namespace
{
   // The gate for the readers of a prepared record: it also fails after a record that was
   // rejected, as processing clears the pointer first.
   NavloIndex &preparedMolecule(ZeltoCore &self)
   {
      if (self.navlo_index == nullptr)
         throw ZeltoError("no prepared molecule record");
      return *self.navlo_index;
   }
} // namespace

extern "C" int zeltoIndexBegin(void)
{
   // The parameters are checked before the old run is ended, so a refused begin leaves that run as
   // it was. Creating index_record_data is what lets the later calls take a reference to it.
   ZELTO_BEGIN_API_CALL
   {
      if (!self.context().fingerprint_params_ready)
         throw ZeltoError("fingerprint parameters not set");
      _zeltoIndexEnd(self);
      self.index_record_data.create();
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

extern "C" int zeltoIndexEnd(void)
{
   ZELTO_BEGIN_API_CALL
   {
      _zeltoIndexEnd(self);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Asks the dispatcher to finish but neither stops nor frees it; zeltoIndexEnd does that. With no
// parallel run this does nothing and still returns 1.
extern "C" int zeltoIndexMarkTermintate(void)
{
   ZELTO_BEGIN_API_CALL
   {
      if (self.parallel_indexing_dispatcher.get() != nullptr)
         static_cast<IndexingDispatcher &>(self.parallel_indexing_dispatcher.ref()).markToTerminate();
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

extern "C" int zeltoIndexSetSkipFP(bool skip)
{
   // Done without the API macros, so the session is fetched and its earlier error cleared by hand.
   ZeltoCore &self = ZeltoCore::getInstance();
   self.error.clear();
   self.skip_calculate_fp = skip;
   return 1;
}

// Returns 0 on success, unlike its neighbours, which return 1. A length of 0 or less stores an
// empty record, and data may then be null.
extern "C" int zeltoSetIndexRecordData(int id, const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      Array<char> &record = self.index_record_data.ref();
      if (length > 0 && data == nullptr)
         throw ZeltoError("record data missing for length %d", length);
      if (length > 0)
      {
         // The bytes are copied, so the caller may release its own as soon as this returns.
         record.clear_resize(length);
         memcpy(record.data(), data, (size_t)length);
      }
      else
         record.clear();
      self.index_record_data_id = id;
      return 0;
   }
   ZELTO_END_API_CALL(-1)
}

// Returns 1 when the record is ready to be read. A result of 0 covers both a rejected structure,
// whose reason becomes the warning text, and any other failure.
extern "C" int navloIndexProcessSingleRecord(void)
{
   ZELTO_BEGIN_API_CALL
   {
      Array<char> &record = self.index_record_data.ref();
      BufferScanner scanner(record.data(), record.size());
      NullOutput output;

      // the context and the flag are taken only here: a change reaches the
      // records only after the next zeltoIndexBegin
      if (self.navlo_index_instance.get() == nullptr)
      {
         ZeltoContext &context = self.context();
         NavloIndex &created = self.navlo_index_instance.create();
         created.context = &context;
         created.skip_fingerprint = self.skip_calculate_fp;
      }

      // a record that failed half-way must not be read back
      self.navlo_index = nullptr;
      NavloIndex &index = self.navlo_index_instance.ref();
      try
      {
         // The packed output goes to a NullOutput and is dropped; what the readers need is kept
         // inside the index object.
         index.prepare(scanner, output, nullptr);
      }
      catch (Exception &ex)
      {
         // Errors in the structure itself are turned into a warning so that a run can go on to the
         // next record; others are thrown again.
         if (!isStructureError(ex, true))
            throw;
         self.setWarningText(ex.message());
         return 0;
      }
      self.navlo_index = &index;
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// The pointers handed out lead into the index object and last until it prepares another record or
// the run ends. A similarity bit count of 0 still counts as having a fingerprint; a negative one
// marks its absence, and then the text is empty and both numbers are 0. The fingerprint length is
// worked out as in navloFingerprint.
extern "C" int navloIndexReadPreparedMolecule(int *id, const char **cmf, int *cmf_length, const char **xyz,
                                              int *xyz_length, const char **gross, const char **counted_elements,
                                              const char **fingerprint, int *fingerprint_length,
                                              const char **sim_fingerprint_text, float *mass, int *sim_bit_count)
{
   ZELTO_BEGIN_API_CALL
   {
      NavloIndex &index = preparedMolecule(self);
      const MoleculeFingerprintParameters &fp = self.context().fingerprint_params;

      putOut(id, self.index_record_data_id);

      const Array<char> &cmf_bytes = index.getCmf();
      const Array<char> &xyz_bytes = index.getXyz();
      putOut(cmf, cmf_bytes.data());
      putOut(cmf_length, cmf_bytes.size());
      putOut(xyz, xyz_bytes.data());
      putOut(xyz_length, xyz_bytes.size());

      // a record prepared without a fingerprint has none to hand out
      bool has_fingerprint = index.getFpSimilarityBitsCount() >= 0;
      putOut(fingerprint, has_fingerprint ? (const char *)index.getFingerprint() : "");
      putOut(fingerprint_length,
             has_fingerprint ? (fp.extra_bits ? 3 : 0) + 8 * (fp.ord_size + fp.any_size + fp.tau_size + fp.sim_size)
                             : 0);
      putOut(sim_fingerprint_text, index.getFingerprint_Sim_Str());
      putOut(mass, index.getMolecularMass());
      putOut(gross, index.getGrossString());
      putOut(counted_elements, index.getCountedElementsString());
      putOut(sim_bit_count, has_fingerprint ? index.getFpSimilarityBitsCount() : 0);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Gives the same values as navloIndexReadPreparedMolecule in one struct, without the similarity
// text but with the hashes, which saves one navloGetHash call per element.
extern "C" int navloIndexReadPreparedRecord(NavloPreparedRecord *record)
{
   ZELTO_BEGIN_API_CALL
   {
      NavloIndex &index = preparedMolecule(self);
      if (record == nullptr)
         throw ZeltoError("no place for the prepared record");
      record->id = self.index_record_data_id;
      const Array<char> &cmf_bytes = index.getCmf();
      const Array<char> &xyz_bytes = index.getXyz();
      record->cmf = cmf_bytes.data();
      record->cmf_length = cmf_bytes.size();
      record->xyz = xyz_bytes.data();
      record->xyz_length = xyz_bytes.size();
      record->gross = index.getGrossString();
      record->counted_elements = index.getCountedElementsString();
      // a record prepared without a fingerprint has none to hand out
      bool has_fingerprint = index.getFpSimilarityBitsCount() >= 0;
      const MoleculeFingerprintParameters &fp = self.context().fingerprint_params;
      record->fingerprint = has_fingerprint ? (const char *)index.getFingerprint() : "";
      record->fingerprint_length =
          has_fingerprint ? (fp.extra_bits ? 3 : 0) + 8 * (fp.ord_size + fp.any_size + fp.tau_size + fp.sim_size) : 0;
      const ReusableObjArray<NavloExact::HashElement> &list = index.getHash();
      Array<int> &hashes = self.prepared_hashes;
      Array<int> &counts = self.prepared_hash_counts;
      hashes.clear_resize(list.size());
      counts.clear_resize(list.size());
      for (int i = 0; i < list.size(); i++)
      {
         // The element list is split into two arrays where the same i belongs together. They live
         // in the session and are refilled by the next call, so the record's pointers do not
         // outlast it.
         hashes[i] = (int)list.at(i).hash;
         counts[i] = list.at(i).count;
      }
      record->hashes = hashes.data();
      record->hash_counts = counts.data();
      record->hash_count = list.size();
      record->mass = index.getMolecularMass();
      record->sim_bit_count = has_fingerprint ? index.getFpSimilarityBitsCount() : 0;
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Reads from the prepared record or from the current exact query, as for_index says. Calling with
// i = -1 first gives the number of elements in count; then i runs from 0 to that number less one.
extern "C" int navloGetHash(bool for_index, int i, int *count, int *hash)
{
   ZELTO_BEGIN_API_CALL
   {
      const ReusableObjArray<NavloExact::HashElement> *list;
      if (for_index)
         list = &preparedMolecule(self).getHash();
      else
      {
         NavloContext &navlo = self.navloContext();
         if (self.navlo_search_type != 3)
            throw ZeltoError("Hash is valid only for exact search type");
         list = &navlo.exact.getQueryHash();
      }

      if (i == -1)
      {
         // Here count is the list's size, not an element's count, and hash is left unwritten.
         putOut(count, list->size());
         return 1;
      }
      if (i < 0 || i >= list->size())
         throw ArrayError("invalid index %d (size=%d)", i, list->size());
      putOut(count, list->at(i).count);
      putOut(hash, list->at(i).hash);
      return 1;
   }
   ZELTO_END_API_CALL(-2)
}

// Index i selects an entry of the fixed counted_elements table, whose length is taken from its
// size in memory, so adding an element there needs no change here. An entry for carbon gives
// "cnt_C".
extern "C" const char *navloGetCountedElementName(int i)
{
   ZELTO_BEGIN_API_CALL
   {
      if (i < 0 || i >= (int)(sizeof(NavloIndex::counted_elements) / sizeof(NavloIndex::counted_elements[0])))
         throw ZeltoError("counted element index %d is out of range", i);
      ArrayOutput output(self.buffer);
      output.printf("cnt_%s", Element::toString(NavloIndex::counted_elements[i]));
      output.writeChar(0);
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}
