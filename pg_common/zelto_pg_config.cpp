/*
 * Gathers named integer settings and tautomer rules, turns them into bytes for an index page and
 * back, and hands them to the search core. A configuration starts either from the two tables of a
 * schema or from stored bytes, and both replace what was held. Index options are laid over it
 * afterwards, since a later table read would wipe them. Parameter values stay text until they are
 * pushed, and only then is each checked to be an int. Writing and reading share one layout, so the
 * two directions must change together.
 */
#include "pg_common/zelto_pg_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core_api/zelto_core_c.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_common/zelto_pg_text.h"

namespace tavrel
{
   ZELTO_PG_IMPLEMENT_ERROR(ZeltoPgConfig, "zelto postgres config")

   namespace
   {
      // The core refuses more threads or larger fingerprint parts than these; an index option beyond
      // them could never be pushed.
      const int MAX_NTHREADS = 64;
      const int MAX_FP_PART_WORDS = 64;
      // Stays below INT_MAX (2147483647), so such an option still fits the int that the core is
      // given.
      const int MAX_OPTION_VALUE = 2000000000;

      // updateByIndexConfig walks this table ZELTO_PG_REL_OPTION_COUNT times, so a new option
      // needs a field in the record, a row here and a larger count together. Every lower bound is
      // 0, which leaves negative numbers free to mean that an option was not given.
      const ZeltoPgRelOption rel_options[ZELTO_PG_REL_OPTION_COUNT] = {
         {"treat_x_as_pseudoatom", offsetof(ZeltoPgRelOptions, treat_x_as_pseudoatom), 0, 1},
         {"ignore_closing_bond_direction_mismatch", offsetof(ZeltoPgRelOptions, ignore_closing_bond_direction_mismatch), 0, 1},
         {"fp_ord_size", offsetof(ZeltoPgRelOptions, fp_ord_size), 0, MAX_FP_PART_WORDS},
         {"fp_any_size", offsetof(ZeltoPgRelOptions, fp_any_size), 0, MAX_FP_PART_WORDS},
         {"fp_tau_size", offsetof(ZeltoPgRelOptions, fp_tau_size), 0, MAX_FP_PART_WORDS},
         {"fp_sim_size", offsetof(ZeltoPgRelOptions, fp_sim_size), 0, MAX_FP_PART_WORDS},
         {"sub_screening_max_bits", offsetof(ZeltoPgRelOptions, sub_screening_max_bits), 0, MAX_OPTION_VALUE},
         {"sim_screening_pass_mark", offsetof(ZeltoPgRelOptions, sim_screening_pass_mark), 0, MAX_OPTION_VALUE},
         {"nthreads", offsetof(ZeltoPgRelOptions, nthreads), 0, MAX_NTHREADS},
      };

      // The parameter names the core knows (compared as the core does: without regard to case, the two
      // loader flags also with hyphens). A value the core refuses for one of them is the caller's error;
      // other names are passed over.
      bool _isCoreKey(const char *name)
      {
         static const char *const keys[] = {"treat_x_as_pseudoatom",
                                            "treat-x-as-pseudoatom",
                                            "ignore_closing_bond_direction_mismatch",
                                            "ignore-closing-bond-direction-mismatch",
                                            "nthreads",
                                            "timeout",
                                            "FP_ORD_SIZE",
                                            "FP_ANY_SIZE",
                                            "FP_TAU_SIZE",
                                            "FP_SIM_SIZE",
                                            "SUB_SCREENING_MAX_BITS",
                                            "SIM_SCREENING_PASS_MARK"};
         // Case is ignored, but a hyphen matches only where a spelling with hyphens is listed:
         // fp-ord-size is not found.
         for (const char *key : keys)
            if (strcasecmp(name, key) == 0)
               return true;
         return false;
      }

      // A length-prefixed text of a configuration page: the length must fit in what is left, so a
      // damaged page cannot ask for a huge allocation.
      void _readBlock(Scanner &in, Array<char> &out)
      {
         int length = in.readBinaryInt();
         // With 10 bytes left a length of 10 is taken and 11 throws, before anything is allocated.
         // Zero is valid and gives an empty array.
         if (length < 0 || length > in.length() - in.tell())
            throw ZeltoPgConfig::Error("BufferScanner::read() error");
         out.clear_resize(length);
         if (length > 0)
            in.read(length, out.data());
      }

      void _writeBlock(Output &out, const Array<char> &block)
      {
         out.writeBinaryInt(block.size());
         if (block.size() > 0)
            out.write(block.data(), block.size());
      }
   } // namespace

   const ZeltoPgRelOption *zeltoPgRelOptions()
   {
      return rel_options;
   }

   // begin comes before end in both directions. The zero bytes are checked on reading because
   // setUpZeltoConfiguration later passes bare pointers to the core, with no lengths beside them.
   void ZeltoPgConfig::TauParameter::serialize(Scanner *in, Output *out)
   {
      if (in != nullptr)
      {
         _readBlock(*in, begin);
         _readBlock(*in, end);
         // Stored texts end with their zero byte; a page that says otherwise is not trusted with them.
         if (begin.size() == 0 || begin.top() != 0 || end.size() == 0 || end.top() != 0)
            throw ZeltoPgConfig::Error("tautomer rule texts are not zero-terminated");
      }
      if (out != nullptr)
      {
         _writeBlock(*out, begin);
         _writeBlock(*out, end);
      }
   }

   // Layout: the number of entries, then for each entry a block with the name and a block with the
   // value.
   void ZeltoPgCommon::DataProcessing::handleRedBlackStringArr(RedBlackStringObjMap<Array<char>> &map, Scanner *in, Output *out)
   {
      if (in != nullptr)
      {
         map.clear();
         int n = in->readBinaryInt();
         if (n < 0)
            throw ZeltoPgConfig::Error("BufferScanner::read() error");
         TAVREL_POOL_LOCAL(Array<char>, name);
         for (int i = 0; i < n; i++)
         {
            _readBlock(*in, name);
            // A name written below already carries its zero byte: nthreads is stored as 9 bytes
            // and becomes 10 here, which reads as the same C string. The extra zero ends a block
            // that came without one.
            name.push(0);
            Array<char> &value = map.insert(name.data());
            _readBlock(*in, value);
         }
         if (out == nullptr)
            return;
      }
      if (out != nullptr)
      {
         out->writeBinaryInt(map.size());
         for (int i = map.begin(); i != map.end(); i = map.next(i))
         {
            const char *name = map.key(i);
            // The zero byte is counted and written with the name, while the value goes out at its
            // bare size.
            int length = (int)strlen(name) + 1;
            out->writeBinaryInt(length);
            out->write(name, length);
            _writeBlock(*out, map.value(i));
         }
      }
   }

   ZeltoPgConfig::ZeltoPgConfig()
   {
   }

   ZeltoPgConfig::~ZeltoPgConfig()
   {
   }

   void ZeltoPgConfig::_clear()
   {
      _parameters.clear();
      _tau_parameters.clear();
   }

   void ZeltoPgConfig::readDefaultConfig(const char *schemaName)
   {
      // Clearing first means that a failure on the way cannot leave old settings mixed with new
      // ones.
      _clear();
      TAVREL_POOL_LOCAL(Array<char>, query);

      query.readString("SELECT cname, cvalue FROM ", true);
      ZeltoPgCommon::appendIdentifier(query, schemaName);
      query.appendString(".zelto_config", true);
      {
         ZeltoPgCursor cursor(query);
         // A name that comes twice keeps the value of the row read last. A null in either column
         // makes getDatum throw.
         while (cursor.next())
            replaceInsertParameter(cursor.getDatum(1), cursor.getDatum(2));
      }

      query.readString("SELECT rule_idx, tau_beg, tau_end FROM ", true);
      ZeltoPgCommon::appendIdentifier(query, schemaName);
      query.appendString(".zelto_tau_config", true);
      {
         ZeltoPgCursor cursor(query);
         bool first = true;
         while (cursor.next())
         {
            // One look at the type is enough, as all rows share it, but it has to follow a fetch,
            // before which the cursor has no column descriptor. DatumGetInt32 would take a datum
            // of another type for an int without complaint. getArgOid counts from 0, so index 0 is
            // column 1 of getDatum.
            if (first && cursor.getArgOid(0) != INT4OID)
               throw Error("rule_idx of zelto_tau_config is not an integer column");
            first = false;
            _replaceInsertTauParameter(DatumGetInt32(cursor.getDatum(1)), cursor.getDatum(2), cursor.getDatum(3));
         }
      }
   }

   void ZeltoPgConfig::replaceInsertParameter(Datum name, Datum value)
   {
      ZeltoPgText name_text(name);
      ZeltoPgText value_text(value);
      int length = 0;
      const char *bytes = value_text.getText(length);
      replaceInsertParameter(name_text.getString(), bytes, length);
   }

   void ZeltoPgConfig::replaceInsertParameter(const char *name, const char *value, int length)
   {
      // A repeated name reuses its entry and only the value is replaced. The value's bytes are
      // copied; with length 0 the entry stays and holds an empty value.
      Array<char> *place = _parameters.at2(name);
      if (place == nullptr)
         place = &_parameters.insert(name);
      place->clear_resize(length);
      if (length > 0)
         memcpy(place->data(), value, (size_t)length);
   }

   void ZeltoPgConfig::_replaceInsertTauParameter(int rule, Datum begin, Datum end)
   {
      ZeltoPgText begin_text(begin);
      ZeltoPgText end_text(end);
      // A rule number seen before has both its texts overwritten.
      TauParameter &place = _tau_parameters.findOrInsert(rule);
      place.begin.readString(begin_text.getString(), true);
      place.end.readString(end_text.getString(), true);
   }

   void ZeltoPgConfig::updateByIndexConfig(void *indexRelation)
   {
      Relation relation = (Relation)indexRelation;
      // An index without an options record leaves the configuration as it is.
      if (relation == nullptr || relation->rd_options == nullptr)
         return;
      const char *record = (const char *)relation->rd_options;
      TAVREL_POOL_LOCAL(Array<char>, value);
      for (int i = 0; i < ZELTO_PG_REL_OPTION_COUNT; i++)
      {
         int32 option = 0;
         // The offset counts from the start of the record, length word included. Four bytes are
         // read for each option, so every field named in the table must be an int32.
         memcpy(&option, record + rel_options[i].offset, sizeof(option));
         // 0 is a given value and replaces the default, -1 is not. With nthreads at 4 the entry
         // becomes the one-byte text 4; with -1 the earlier value stands.
         if (option < 0)
            continue;
         _toString(option, value);
         replaceInsertParameter(rel_options[i].name, value.data(), value.size());
      }
   }

   void ZeltoPgConfig::_toString(int value, Array<char> &out)
   {
      // The longest int, -2147483648, takes 11 characters and a zero byte, so 16 are enough. The
      // zero byte is not copied out.
      char text[16];
      int length = snprintf(text, sizeof(text), "%d", value);
      out.clear_resize(length);
      memcpy(out.data(), text, (size_t)length);
   }

   // Checks the range on a copy of the digits, then leaves the conversion itself to the scanner.
   // 12abc gives 12 and -5x gives -5, while 2147483648 is out of range.
   int ZeltoPgConfig::_getNumericValue(int entry)
   {
      const char *name = _parameters.key(entry);
      const Array<char> &value = _parameters.value(entry);

      // The number the scanner reads: its first character when that is a sign or a digit (any other one is
      // passed over), then the digits that follow; what comes after is ignored. It must fit an int, or the
      // scanner's conversion would wrap it into some other value.
      char digits[64];
      int length = 0;
      bool too_long = false;
      for (int i = 0; i < value.size(); i++)
      {
         char c = value[i];
         bool digit = c >= '0' && c <= '9';
         if (i == 0 && !digit && c != '+' && c != '-')
            continue;
         if (i > 0 && !digit)
            break;
         // One place is kept for the zero byte, so 63 characters fit. A 64th counts as out of
         // range, even when the leading ones are zeros.
         if (length == (int)sizeof(digits) - 1)
         {
            too_long = true;
            break;
         }
         digits[length++] = c;
      }
      digits[length] = 0;
      // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
      // fail a good value. A value without digits passes this test as 0 and is left for the
      // scanner to judge.
      errno = 0;
      long long number = length > 0 ? strtoll(digits, nullptr, 10) : 0;
      if (too_long || errno == ERANGE || number < INT_MIN || number > INT_MAX)
         throw Error(ERRCODE_INVALID_PARAMETER_VALUE, "value of %s is out of range: %s", name, digits);

      try
      {
         BufferScanner scanner(value.data(), value.size());
         return scanner.readInt();
      }
      catch (Exception &)
      {
         // the user's text, cut at a character's start when long
         char shown[68];
         int shown_length = value.size() < 64 ? value.size() : 64;
         // If a two-byte character fills positions 63 and 64, counted from 0, the byte at 64 is a
         // continuation byte, so the cut moves back to 63 and drops the character whole. The
         // buffer's 68 bytes hold 64 of text, three dots and the zero byte.
         while (shown_length < value.size() && shown_length > 0 && (value[shown_length] & 0xC0) == 0x80)
            shown_length--;
         memcpy(shown, value.data(), (size_t)shown_length);
         strcpy(shown + shown_length, shown_length < value.size() ? "..." : "");
         throw Error(ERRCODE_INVALID_PARAMETER_VALUE, "invalid value '%s' of %s: an integer expected", shown, name);
      }
   }

   void ZeltoPgConfig::setUpZeltoConfiguration()
   {
      // Rules alone are not enough: without a single parameter the call fails before the core is
      // touched.
      if (_parameters.size() == 0)
         throw Error(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE, "configuration not set yet");

      for (int i = _parameters.begin(); i != _parameters.end(); i = _parameters.next(i))
      {
         const char *name = _parameters.key(i);
         // The conversion comes before the name is looked at, so an out-of-range value fails the
         // call even under a name that is not a core key. Nothing here takes back the parameters
         // pushed before a failure.
         int value = _getNumericValue(i);
         if (zeltoSetConfigInt(name, value) != 1 && _isCoreKey(name))
            throw Error(ERRCODE_INVALID_PARAMETER_VALUE, "can not set %s to %d: %s", name, value, zeltoGetError());
      }
      for (int i = _tau_parameters.begin(); i != _tau_parameters.end(); i = _tau_parameters.next(i))
      {
         TauParameter &rule = _tau_parameters.value(i);
         zeltoAddTautomerRule(_tau_parameters.key(i), rule.begin.data(), rule.end.data());
      }
   }

   // Layout: the parameter section, the number of rules, then for each rule its number and its two
   // texts.
   void ZeltoPgConfig::serialize(Array<char> &out)
   {
      ArrayOutput output(out);
      ZeltoPgCommon::DataProcessing::handleRedBlackStringArr(_parameters, nullptr, &output);
      output.writeBinaryInt(_tau_parameters.size());
      for (int i = _tau_parameters.begin(); i != _tau_parameters.end(); i = _tau_parameters.next(i))
      {
         output.writeBinaryInt(_tau_parameters.key(i));
         _tau_parameters.value(i).serialize(nullptr, &output);
      }
   }

   void ZeltoPgConfig::deserialize(const void *data, int length)
   {
      if (length < 0 || (data == nullptr && length > 0))
         throw Error("BufferScanner::read() error");
      BufferScanner scanner((const char *)data, length);
      try
      {
         // Both maps are replaced, not merged: this call empties the parameters itself, and the
         // rules are cleared before theirs are read.
         ZeltoPgCommon::DataProcessing::handleRedBlackStringArr(_parameters, &scanner, nullptr);
         _tau_parameters.clear();
         int m = scanner.readBinaryInt();
         if (m < 0)
            throw Error("BufferScanner::read() error");
         for (int i = 0; i < m; i++)
         {
            int rule = scanner.readBinaryInt();
            TauParameter &place = _tau_parameters.insert(rule);
            place.serialize(&scanner, nullptr);
         }
      }
      catch (...)
      {
         // A page read only in part leaves no half configuration behind.
         _clear();
         throw;
      }
   }
} // namespace tavrel
