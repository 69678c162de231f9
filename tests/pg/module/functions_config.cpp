// Test functions of the configuration: the tables of a schema overridden by the options of an index, the
// configuration page, what a core session ends with after the push, and the parsed index options.

#include <sstream>
#include <vector>

#include "core_api/zelto_core_c.h"
#include "foundation/bitarray.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_ext_bitset.h"
#include "pg_common/zelto_pg_config.h"
#include "tests/pg/module/bridge_support.h"

using namespace tavrel;

namespace
{
   // Runs fn(relation) with the index open.
   template <typename Fn> void _withIndex(Oid oid, Fn fn)
   {
      ZeltoPgGuard guard;
      Relation index = nullptr;
      if (!guard.run([&] { index = index_open(oid, AccessShareLock); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
      try
      {
         fn(index);
      }
      catch (...)
      {
         guard.run([&] { index_close(index, AccessShareLock); });
         throw;
      }
      if (!guard.run([&] { index_close(index, AccessShareLock); }))
         throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
   }

   std::string _describe(ZeltoPgConfig &config)
   {
      std::ostringstream out;
      const ZeltoPgConfig::ParameterMap &parameters = config.parameters();
      for (int i = parameters.begin(); i != parameters.end(); i = parameters.next(i))
      {
         const Array<char> &value = parameters.value(i);
         out << parameters.key(i) << "=" << std::string(value.data(), (size_t)value.size()) << "\n";
      }
      const ZeltoPgConfig::TauMap &rules = config.tauParameters();
      for (int i = rules.begin(); i != rules.end(); i = rules.next(i))
         out << "rule " << rules.key(i) << ": " << rules.value(i).begin.data() << " / " << rules.value(i).end.data() << "\n";
      return out.str();
   }
} // namespace

// zelto_test_config_page(schema, index or NULL): the configuration page of the schema's tables overridden
// by the index's options.
ZELTO_PG_FUNCTION(zelto_test_config_page)
{
   ZeltoPgConfig config;
   config.readDefaultConfig(zelto_test::textArg(fcinfo, 0).c_str());
   if (!PG_ARGISNULL(1))
      _withIndex(PG_GETARG_OID(1), [&](Relation index) { config.updateByIndexConfig(index); });
   Array<char> page;
   config.serialize(page);
   ZeltoPgText result;
   result.initFromArray(page);
   return result.release();
}

// zelto_test_config_describe(page): the entries of a configuration page in push order, whether writing
// them again gives the same bytes, and what a fresh core session holds after they are pushed into it.
ZELTO_PG_FUNCTION(zelto_test_config_describe)
{
   ZeltoPgText page(PG_GETARG_DATUM(0));
   int length = 0;
   const char *bytes = page.getText(length);
   ZeltoPgConfig config;
   config.deserialize(bytes, length);
   std::string out = _describe(config);

   Array<char> again;
   config.serialize(again);
   out += std::string("same bytes: ") + (again.size() == length && memcmp(again.data(), bytes, (size_t)length) == 0 ? "yes" : "no") + "\n";

   unsigned long long id = zeltoAllocateSessionID();
   zeltoSetSessionID(id);
   zeltoSetContext(0);
   try
   {
      config.setUpZeltoConfiguration();
   }
   catch (Exception &e)
   {
      zeltoReleaseSessionID(id);
      return zelto_test::textResult(out + "push: " + e.message());
   }
   std::ostringstream pushed;
   for (const char *key : {"fp-size-bytes", "nthreads", "treat_x_as_pseudoatom", "timeout"})
   {
      int value = 0;
      if (zeltoGetConfigInt(key, &value) == 1)
         pushed << " " << key << "=" << value;
   }
   zeltoReleaseSessionID(id);
   return zelto_test::textResult(out + "session:" + pushed.str());
}

// zelto_test_index_options(index): the parsed options the server keeps with the index.
ZELTO_PG_FUNCTION(zelto_test_index_options)
{
   std::ostringstream out;
   _withIndex(PG_GETARG_OID(0), [&](Relation index) {
      if (index->rd_options == nullptr)
      {
         out << "no options";
         return;
      }
      const ZeltoPgRelOption *options = zeltoPgRelOptions();
      out << "size " << VARSIZE(index->rd_options) << ":";
      for (int i = 0; i < ZELTO_PG_REL_OPTION_COUNT; i++)
      {
         int32 value = 0;
         memcpy(&value, (const char *)index->rd_options + options[i].offset, sizeof(value));
         out << " " << value;
      }
   });
   return zelto_test::textResult(out.str());
}

// zelto_test_default_options(): what a fresh core session holds after the built-in configuration.
ZELTO_PG_FUNCTION(zelto_test_default_options)
{
   unsigned long long id = zeltoAllocateSessionID();
   zeltoSetSessionID(id);
   zeltoSetContext(0);
   ZeltoPgCommon::setDefaultOptions();
   std::ostringstream out;
   for (const char *key : {"fp-size-bytes", "treat_x_as_pseudoatom", "SUB_SCREENING_MAX_BITS", "SIM_SCREENING_PASS_MARK"})
   {
      int value = 0;
      if (zeltoGetConfigInt(key, &value) == 1)
         out << key << "=" << value << " ";
   }
   zeltoReleaseSessionID(id);
   return zelto_test::textResult(out.str());
}

// zelto_test_print_bits(bytes, bit count): the bits of a byte buffer printed, then the same bits of an
// external bitset.
ZELTO_PG_FUNCTION(zelto_test_print_bits)
{
   std::string bytes = zelto_test::textArg(fcinfo, 0);
   int count = PG_GETARG_INT32(1);
   if (count < 0 || count > (int)bytes.size() * 8)
      throw ZeltoPgError("bit count out of range");
   std::vector<unsigned char> buffer(bytes.begin(), bytes.end());
   buffer.push_back(0);
   ZeltoPgCommon::printFPBitset("bytes", buffer.data(), count);
   ZeltoPgExternalBitset bitset(count > 0 ? count : 1);
   for (int i = 0; i < count; i++)
      if (bitGetBit(buffer.data(), i))
         bitset.set(i);
   ZeltoPgCommon::printBitset("external", bitset);
   PG_RETURN_VOID();
}
