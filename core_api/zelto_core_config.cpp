/*
 * Settings, memory check and profiling calls exported to C. Settings are reached by name and
 * written into the molecule configuration bound to the calling thread's session, or into the
 * session itself for the two screening limits, so a context has to be bound first. Failures thrown
 * as toolkit exceptions become an error text, a handler call and the failure value. Returned texts
 * share the session's one buffer, while the dictionary image is handed out from the context
 * directly. The profiling writers skip this protocol and report nothing.
 */
#include <new>
#include <strings.h>

#include "core_api/navlo_parallel_verifier.h"
#include "core_api/zelto_core.h"
#include "foundation/nano.h"
#include "foundation/output.h"
#include "foundation/profiling.h"
#include "search_core/zelto_context.h"
#include "search_core/zelto_utils.h"

using namespace tavrel;
using namespace tavrel::zelto_core;

namespace
{
   // More workers than this never help a backend and a larger value only
   // risks exhausting the host.
   const int MAX_NTHREADS = 64;
   // Fingerprint part sizes in 8-byte words; larger values overflow the
   // fingerprint size and the number of bit pages of an index.
   const int MAX_FP_PART_WORDS = 64;

   // Compares without regard to case. Both pointers must be non-null, which is why the callers
   // turn a null name into the empty text first.
   bool isKey(const char *name, const char *key)
   {
      return strcasecmp(name, key) == 0;
   }

   // For settings accepted in two spellings, one with hyphens and one with underscores.
   bool isKey(const char *name, const char *key1, const char *key2)
   {
      return strcasecmp(name, key1) == 0 || strcasecmp(name, key2) == 0;
   }

   // The parts are counted in 8-byte words and the optional extra bits take 3 bytes. With sizes
   // 25, 15, 10 and 8 and the extra bits on, that is 3 + 8 * 58 = 467 bytes.
   int fingerprintSizeBytes(const MoleculeFingerprintParameters &params)
   {
      return (params.extra_bits ? 3 : 0) + 8 * (params.ord_size + params.any_size + params.tau_size + params.sim_size);
   }

   // Checks before it assigns, so a refused value leaves the old size in place. Both 0 and 64 are
   // accepted; the name serves only the error message.
   void setFingerprintPart(int &part, const char *name, int value)
   {
      if (value < 0 || value > MAX_FP_PART_WORDS)
         throw ZeltoError("%s value %d is out of range 0..%d", name, value, MAX_FP_PART_WORDS);
      part = value;
   }
} // namespace

// Each name either stores its value or throws. The flag fingerprint_key starts true and is cleared
// by the four general options, so the FP sizes and the two screening limits run on into the block
// at the end. A running verification is ended before the name is even looked at, so an unknown
// name ends it too.
extern "C" int zeltoSetConfigInt(const char *name, int value)
{
   ZELTO_BEGIN_API_CALL
   {
      // workers read the context while they run
      self.parallel_verifier.reset(nullptr);
      ZeltoContext &context = self.context();
      if (name == nullptr)
         name = "";
      MoleculeFingerprintParameters &fp = context.fingerprint_params;
      bool fingerprint_key = true;

      if (isKey(name, "treat-x-as-pseudoatom", "treat_x_as_pseudoatom"))
      {
         context.treat_x_as_pseudoatom.set(value != 0);
         fingerprint_key = false;
      }
      else if (isKey(name, "ignore-closing-bond-direction-mismatch", "ignore_closing_bond_direction_mismatch"))
      {
         context.ignore_closing_bond_direction_mismatch.set(value != 0);
         fingerprint_key = false;
      }
      else if (isKey(name, "nthreads"))
      {
         // Only the upper end is checked: zero and negative counts are stored as given, since a
         // negative one asks for a number derived from the processor count.
         if (value > MAX_NTHREADS)
            throw ZeltoError("nthreads value %d is out of range (at most %d)", value, MAX_NTHREADS);
         context.nthreads = value;
         fingerprint_key = false;
      }
      else if (isKey(name, "timeout"))
      {
         context.timeout = value;
         fingerprint_key = false;
      }
      else if (isKey(name, "FP_ORD_SIZE"))
         setFingerprintPart(fp.ord_size, "FP_ORD_SIZE", value);
      else if (isKey(name, "FP_ANY_SIZE"))
         setFingerprintPart(fp.any_size, "FP_ANY_SIZE", value);
      else if (isKey(name, "FP_TAU_SIZE"))
         setFingerprintPart(fp.tau_size, "FP_TAU_SIZE", value);
      else if (isKey(name, "FP_SIM_SIZE"))
         setFingerprintPart(fp.sim_size, "FP_SIM_SIZE", value);
      else if (isKey(name, "SUB_SCREENING_MAX_BITS"))
         self.sub_screening_max_bits = value;
      else if (isKey(name, "SIM_SCREENING_PASS_MARK"))
         self.sim_screening_pass_mark = value;
      else
         throw ZeltoError("Unknown parameter name: '%s'", name);

      if (fingerprint_key)
      {
         // A single accepted size or screening limit is enough to switch the extra bits on and
         // mark the parameters ready. The extra bits add 3 bytes to the molecule fingerprint size
         // reported by zeltoGetConfigInt.
         fp.extra_bits = true;
         context.fingerprint_params_ready = true;
      }
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// The FP part sizes cannot be read one by one, only as totals. A reaction fingerprint counts the
// ord part twice, plus 6 extra bytes: an ord size of 25 with extra bits gives 16 * 25 + 6 = 406.
// The value is worked out before the out-pointer is checked, so an unknown name is reported first,
// and on failure the caller's variable stays untouched.
extern "C" int zeltoGetConfigInt(const char *name, int *value)
{
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext &context = self.context();
      if (name == nullptr)
         name = "";
      const MoleculeFingerprintParameters &fp = context.fingerprint_params;
      int result;

      if (isKey(name, "treat-x-as-pseudoatom", "treat_x_as_pseudoatom"))
         result = context.treat_x_as_pseudoatom.get() ? 1 : 0;
      else if (isKey(name, "nthreads"))
         result = context.nthreads;
      else if (isKey(name, "timeout"))
         result = context.timeout;
      else if (isKey(name, "SUB_SCREENING_MAX_BITS"))
         result = self.sub_screening_max_bits;
      else if (isKey(name, "SIM_SCREENING_PASS_MARK"))
         result = self.sim_screening_pass_mark;
      else if (isKey(name, "fp-size-bytes", "fp_size_bytes"))
         result = fingerprintSizeBytes(fp);
      else if (isKey(name, "reaction-fp-size-bytes", "reaction_fp_size_bytes"))
         result = 16 * fp.ord_size + (fp.extra_bits ? 6 : 0);
      else if (isKey(name, "cmf-dict-size", "cmf_dict_size"))
         // Entries only get added between loads, so a caller tells a grown dictionary from the count
         // without saving the image; -1 before the dictionary is set up.
         result = context.cmf_dict.isInitialized() ? context.cmf_dict.getSize() : -1;
      else
         throw ZeltoError("unknown parameter name: %s", name);

      if (value == nullptr)
         throw ZeltoError("no place for the value of %s", name);
      *value = result;
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// The dictionary is the only binary setting. Name and length are checked before the scanner is
// built, so a bad call leaves the loaded dictionary alone.
extern "C" int zeltoSetConfigBin(const char *name, const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      // workers read the context while they run
      self.parallel_verifier.reset(nullptr);
      ZeltoContext &context = self.context();
      if (name == nullptr)
         name = "";
      if (!isKey(name, "cmf-dict", "cmf_dict"))
         throw ZeltoError("unknown parameter name: %s", name);
      if (length < 0)
         throw ZeltoError("negative length %d of %s", length, name);
      BufferScanner scanner(data, length);
      context.cmf_dict.load(scanner);
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// The pointer leads into the context's dictionary and not into the session buffer, so the caller
// must not free it. Either out-argument may be null, for instance to ask for the size alone.
extern "C" int zeltoGetConfigBin(const char *name, const char **data, int *length)
{
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext &context = self.context();
      if (name == nullptr)
         name = "";
      if (!isKey(name, "cmf-dict", "cmf_dict"))
         throw ZeltoError("unknown parameter name: %s", name);
      // The dictionary's own image, grown in place: an index asks for it after every insert, and a copy
      // would cost as much as the whole image again.
      int size = 0;
      const byte *image = context.cmf_dict.getImage(size);
      if (data != nullptr)
         *data = (const char *)image;
      if (length != nullptr)
         *length = size;
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// Rules are numbered 1 to 31 and rule n sits in slot n - 1: adding rule 3 to an empty list grows
// it to 3 and fills slot 2. Both conditions are parsed before the list is touched, so a bad text
// leaves the old rule in place, and the AutoPtr frees the new one. Giving the same number again
// replaces the rule.
extern "C" int zeltoAddTautomerRule(int n, const char *begin, const char *end)
{
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext &context = self.context();
      if (n < 1 || n > 31)
         throw ZeltoError("tautomer rule index %d is out of range", n);

      AutoPtr<TautomerRule> rule(new TautomerRule());
      zeltoGetTauCondition(begin, rule->beg_aromaticity, rule->beg_elements);
      zeltoGetTauCondition(end, rule->end_aromaticity, rule->end_elements);

      PtrArray<TautomerRule> &rules = context.tautomer_rule_list;
      if (rules.size() < n)
         rules.expand(n);
      rules.reset(n - 1);
      rules.set(n - 1, rule.release());
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// Also withdraws the ready mark, so after adding new rules the caller has to call
// zeltoTautomerRulesReady again.
extern "C" int zeltoClearTautomerRules(void)
{
   ZELTO_BEGIN_API_CALL
   {
      ZeltoContext &context = self.context();
      context.tautomer_rule_list.clear();
      context.tautomer_rules_ready = false;
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// Sets the mark only; the three arguments are ignored and the rules themselves are not checked.
extern "C" int zeltoTautomerRulesReady(int, int, int)
{
   ZELTO_BEGIN_API_CALL
   {
      self.context().tautomer_rules_ready = true;
      return 1;
   }
   ZELTO_END_API_CALL(0)
}

// The name is built in the session buffer and closed with a zero there, so copy it before another
// call that writes that buffer.
extern "C" const char *zeltoGetNameCore(const char *data, int length)
{
   ZELTO_BEGIN_API_CALL
   {
      BufferScanner scanner(data, length);
      zeltoGetName(scanner, self.buffer);
      self.buffer.push(0);
      return self.buffer.data();
   }
   ZELTO_END_API_CALL(nullptr)
}

// Allocates without throwing because the protocol's catch takes toolkit exceptions only, and
// std::bad_alloc would escape through the C interface. A size of 0 still asks for one byte, so
// that null means failure alone; a negative size counts as failure. Every byte is then written,
// not just reserved: with n = 300, byte 299 gets 299 % 256 = 43.
extern "C" int zeltoCheckMemoryAllocate(int n)
{
   ZELTO_BEGIN_API_CALL
   {
      // a block left from an earlier check is not kept twice
      delete[] self.test_ptr;
      self.test_ptr = n < 0 ? nullptr : new (std::nothrow) char[n > 0 ? n : 1];
      if (self.test_ptr == nullptr)
      {
         // Stores the text without calling the error handler, unlike a thrown error.
         self.setErrorText("self.test_ptr == 0");
         return -1;
      }
      for (int i = 0; i < n; i++)
         self.test_ptr[i] = (char)(i % 256);
      return 1;
   }
   ZELTO_END_API_CALL(-1)
}

// Succeeds with no block held as well, since deleting null does nothing. Clearing the pointer
// keeps a repeated call, or the next allocation, from deleting the block twice.
extern "C" int zeltoCheckMemoryFree(void)
{
   ZELTO_BEGIN_API_CALL
   {
      delete[] self.test_ptr;
      self.test_ptr = nullptr;
      return 1;
   }
   ZELTO_END_API_CALL(-1)
}

// Stays outside the call protocol: a null name is silently ignored and the session's error text is
// not cleared.
extern "C" void zeltoProfIncCounter(const char *name, int value)
{
   if (name == nullptr)
      return;
   ProfilingSystem::getInstance().addCounter(ProfilingSystem::getNameIndex(name, true), value);
}

// Adds the elapsed time the caller measured, under the same rules as zeltoProfIncCounter.
extern "C" void zeltoProfIncTimer(const char *name, unsigned long long elapsed)
{
   if (name == nullptr)
      return;
   ProfilingSystem::getInstance().addTimer(ProfilingSystem::getNameIndex(name, true), elapsed);
}

extern "C" long long zeltoProfNanoClock(void)
{
   return (long long)nanoMonotonicClock();
}

extern "C" void zeltoProfilingReset(bool all)
{
   ProfilingSystem::getInstance().reset(all);
}

// Here a null name is an error, unlike in the writers: it gives -1, with the reason in the error
// text.
extern "C" long long zeltoProfilingGetCount(const char *name, bool whole)
{
   ZELTO_BEGIN_API_CALL
   {
      if (name == nullptr)
         throw ZeltoError("no profiling label given");
      return (long long)ProfilingSystem::getInstance().getLabelCallCount(name, whole);
   }
   ZELTO_END_API_CALL(-1)
}

extern "C" long long zeltoProfilingGetValue(const char *name, bool whole)
{
   ZELTO_BEGIN_API_CALL
   {
      if (name == nullptr)
         throw ZeltoError("no profiling label given");
      return (long long)ProfilingSystem::getInstance().getLabelValue(name, whole);
   }
   ZELTO_END_API_CALL(-1)
}

extern "C" float zeltoProfilingGetTime(const char *name, bool whole)
{
   ZELTO_BEGIN_API_CALL
   {
      if (name == nullptr)
         throw ZeltoError("no profiling label given");
      return ProfilingSystem::getInstance().getLabelExecTime(name, whole);
   }
   ZELTO_END_API_CALL(-1.0f)
}

// The inner block ends the output's life before the terminating zero is pushed onto the buffer it
// wrote to.
extern "C" const char *zeltoProfilingGetStatistics(bool all)
{
   ZELTO_BEGIN_API_CALL
   {
      {
         ArrayOutput output(self.buffer);
         ProfilingSystem::getInstance().getStatistics(output, all);
      }
      self.buffer.push(0);
      return self.buffer.data();
   }
   // A failure gives a printable literal instead of null, so callers have to look at the error
   // text to notice it.
   ZELTO_END_API_CALL("<unknown>")
}
