// Bulk import: importsdf, importrdf and importsmiles read a structure file of the server host through
// the core's import readers and insert one row per record into an existing table, with the caller's
// rights. A record that cannot be converted costs only its own row (a WARNING); a record beyond the
// readers' size limit, a failing INSERT, a cancel request or a statement timeout end the import, and the
// statement's rollback takes the rows inserted before with it.

#include <climits>
#include <cstdio>
#include <cstring>

#include "core_api/zelto_core_c.h"
#include "foundation/array.h"
#include "foundation/obj_array.h"
#include "foundation/output.h"
#include "foundation/ptr_array.h"
#include "foundation/reusable_obj.h"
#include "pg_common/pg_server.h"
#include "pg_am/pg_zelto_call.h"
#include "pg_am/pg_zelto_file.h"
#include "pg_common/zelto_pg_common.h"
#include "pg_common/zelto_pg_cursor.h"
#include "pg_common/zelto_pg_error.h"
#include "pg_common/zelto_pg_text.h"

extern "C" {
#include "mb/pg_wchar.h"
}

using namespace tavrel;

namespace
{
   // Searched for with strstr in the core's error text, so it is found whatever prefix the core
   // puts before it. A match in getNextData or in import() ends the import instead of skipping one
   // record.
   const char *const SIZE_EXCEEDED = "data size exceeded the acceptable size";
   // the core's error for a record without a listed property
   const char *const NO_PROPERTY = "the record has no property ";

   // A fixed list of six characters, so the result depends neither on the server's locale nor on
   // the sign of char for bytes above 127.
   bool _isSpace(char c)
   {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
   }

   // The server's integer input rules (white space around an optional sign and decimal digits), read
   // here rather than by the server: a server error would end the whole import, a bad value only its
   // record. Throws ZeltoPgError with the server's wording.
   long long _parseInteger(const char *text, long long min, long long max, const char *type_name, const char *conversion)
   {
      const char *p = text;
      while (*p != 0 && _isSpace(*p))
         p++;
      bool negative = false;
      // The sign is consumed in the same expression that tests it. At most one is taken: "--5"
      // leaves a second '-' for the digit test below, which refuses it.
      if (*p == '-' || *p == '+')
         negative = *p++ == '-';
      if (*p < '0' || *p > '9')
         throw ZeltoPgError("error while converting to %s: invalid input syntax for type %s: \"%s\"", conversion, type_name, text);
      // accumulated as a negative number, which reaches the minimum of the type too
      long long value = 0;
      // The flag stays set once raised, while the loop still runs over the remaining digits. The
      // test for trailing characters therefore comes first: a too long number followed by letters
      // is a syntax error, not a range error.
      bool overflow = false;
      for (; *p >= '0' && *p <= '9'; p++)
      {
         long long digit = *p - '0';
         // Tests before multiplying, since signed overflow is undefined. With value at
         // -922337203685477580, the digit 8 gives a bound of -922337203685477580 and is accepted,
         // reaching LLONG_MIN exactly; the digit 9 gives a bound of -922337203685477579, which
         // value is below, so it overflows.
         if (value < (LLONG_MIN + digit) / 10)
            overflow = true;
         else
            value = value * 10 - digit;
      }
      while (*p != 0 && _isSpace(*p))
         p++;
      if (*p != 0)
         throw ZeltoPgError("error while converting to %s: invalid input syntax for type %s: \"%s\"", conversion, type_name, text);
      // The positive counterpart of LLONG_MIN does not exist: "9223372036854775808" without a
      // minus sign gets through the loop, and negating it below would overflow.
      if (!overflow && !negative && value == LLONG_MIN)
         overflow = true;
      if (!overflow)
         value = negative ? value : -value;
      // The range of the target type is applied after the 64-bit one: "2147483648" is read without
      // overflow but is refused for integer, whose max is 2147483647.
      if (overflow || value < min || value > max)
         throw ZeltoPgError("error while converting to %s: value \"%s\" is out of range for type %s", conversion, text, type_name);
      return value;
   }

   // The import of one file in the core session of the call; one INSERT per record.
   class ZeltoImportHandler : public ZeltoPgCommon::ZeltoSessionHandler
   {
   public:
      // A target column. Entry 0 is the structure column; entry i above 0 takes property i - 1 of
      // the list, or the identifier in a SMILES import. The type stays InvalidOid until
      // _readColumnTypes has run.
      struct ImportColumn
      {
         Array<char> name;
         Oid type;
      };

      // One value of the current row.
      class ImportData
      {
      public:
         virtual ~ImportData()
         {
         }
         // Meaningful only while hasValue() is true: the integer classes return whatever number
         // they hold, even after a null text. import() asks hasValue() first and passes a null
         // marker otherwise.
         virtual Datum getDatum() = 0;
         // A null text means no value.
         virtual void convert(const char *text) = 0;
         virtual bool hasValue() const = 0;
      };

      class ImportTextData : public ImportData
      {
      public:
         explicit ImportTextData(bool characters) : _characters(characters)
         {
         }
         Datum getDatum() override
         {
            return _text.getDatum();
         }
         void convert(const char *text) override
         {
            // Clearing leaves the holder without a datum, which is what hasValue() tests, so a
            // missing text becomes NULL in the row.
            if (text == nullptr)
            {
               _text.clear();
               return;
            }
            // The server takes a parameter's bytes as they are: a text column gets characters of the
            // database encoding only, as COPY would give it (bytea takes any bytes).
            if (_characters)
            {
               ZeltoPgGuard guard;
               bool valid = false;
               int length = (int)strlen(text);
               // With the last argument true the server function returns false for bad bytes
               // instead of raising an error. The guard's failure branch is for other server
               // errors; bad bytes reach the test of valid below.
               if (!guard.run([&] { valid = pg_verify_mbstr(GetDatabaseEncoding(), text, length, true); }))
                  throw guard.failure(ZeltoPgError(guard.sqlState(), "%s", guard.message()));
               if (!valid)
                  throw ZeltoPgError(ERRCODE_CHARACTER_NOT_IN_REPERTOIRE, "invalid byte sequence for encoding \"%s\"",
                                     GetDatabaseEncodingName());
            }
            _text.initFromString(text);
         }
         bool hasValue() const override
         {
            return _text.getDatum() != 0;
         }

      private:
         bool _characters;
         ZeltoPgText _text;
      };

      class ImportInt4Data : public ImportData
      {
      public:
         ImportInt4Data() : _has_value(false), _value(0)
         {
         }
         Datum getDatum() override
         {
            return Int32GetDatum(_value);
         }
         void convert(const char *text) override
         {
            // Reset before parsing, so that a text refused by _parseInteger leaves the object
            // without a value rather than with an earlier one.
            _has_value = false;
            if (text == nullptr)
               return;
            // The cast loses nothing, because _parseInteger has already thrown for a number
            // outside the int32 limits given to it.
            _value = (int32)_parseInteger(text, PG_INT32_MIN, PG_INT32_MAX, "integer", "int32");
            _has_value = true;
         }
         bool hasValue() const override
         {
            return _has_value;
         }

      private:
         bool _has_value;
         int32 _value;
      };

      class ImportInt8Data : public ImportData
      {
      public:
         ImportInt8Data() : _has_value(false), _value(0)
         {
         }
         Datum getDatum() override
         {
            return Int64GetDatum(_value);
         }
         void convert(const char *text) override
         {
            _has_value = false;
            if (text == nullptr)
               return;
            _value = (int64)_parseInteger(text, PG_INT64_MIN, PG_INT64_MAX, "bigint", "int64");
            _has_value = true;
         }
         bool hasValue() const override
         {
            return _has_value;
         }

      private:
         bool _has_value;
         int64 _value;
      };

      // Connects to SPI first, because init() and import() run their queries through that
      // connection. If this constructor throws, its destructor does not run, so SPI_finish is
      // called only for a connection that was made.
      ZeltoImportHandler(unsigned int functionOid, bool field_list, const char *function_name)
          : ZeltoSessionHandler(functionOid), _last_code(0), _field_list(field_list)
      {
         setFunctionName(function_name);
         ZeltoPgGuard guard;
         int code = 0;
         if (!guard.run([&] { code = SPI_connect(); }))
            throw guard.failure(ZeltoPgError(guard.sqlState(), "%s: can not connect to the server: %s", function_name, guard.message()));
         if (code != SPI_OK_CONNECT)
            throw ZeltoPgError("%s: can not connect to the server: %s", function_name, SPI_result_code_string(code));
      }

      ~ZeltoImportHandler() override
      {
         // The values live in the connection's memory, which finishing it frees.
         _row.clear();
         // A destructor must not throw, so a failure of SPI_finish is kept with zeltoPgKeepFailure
         // instead. The destructors of the derived classes have closed the reader by the time this
         // body runs.
         ZeltoPgGuard guard;
         if (!guard.run([] { SPI_finish(); }))
            zeltoPgKeepFailure(ZeltoPgError(guard.sqlState(), "%s: can not finish the connection: %s", getFunctionName(), guard.message()));
      }

      // The target table, its structure column and the third argument: the property-to-column list,
      // or the identifier column of a SMILES file.
      void init(FunctionCallInfo fcinfo)
      {
         // Must run once before import(), which takes the table, the column names and their types
         // from here. The derived constructor has opened the file already, so an error in these
         // arguments is thrown with the reader open, and the handler's destructor closes it.
         ZeltoPgText table;
         ZeltoPgText structure_column;
         ZeltoPgText third;
         _checkImportNull(fcinfo, 0, "table name", table);
         _checkImportNull(fcinfo, 1, "column name", structure_column);
         if (!PG_ARGISNULL(2))
            third.init(PG_GETARG_DATUM(2));
         // A null third argument is treated like an empty one. A field list is still handed to the
         // parser as "", while a SMILES import then has just the structure column.
         const char *third_text = third.getDatum() != 0 ? third.getString() : "";

         _table.readString(table.getString(), true);
         _columns.clear();
         _addColumn(structure_column.getString());
         if (_field_list)
         {
            // The parsed list stays in the core: column names are fetched by index here, and
            // property names and values later. Two parsed properties give three columns, with
            // property 0 in column 1 and property 1 in column 2.
            int n = zeltoImportParseFieldList(third_text);
            if (n < 0)
               throw ZeltoPgError(ERRCODE_INVALID_PARAMETER_VALUE, "can not import structures: can not read the property list '%s': %s",
                                  third_text, zeltoGetError());
            for (int i = 0; i < n; i++)
               _addColumn(zeltoImportGetColumnName(i));
         }
         else if (third_text[0] != 0)
            _addColumn(third_text);

         _readColumnTypes();
      }

      void import()
      {
         // Builds one parameterized INSERT and runs it for each record, so values travel as
         // parameters and are never pasted into the statement. For two columns the text has the
         // form INSERT INTO t (a, b) VALUES ($1, $2).
         TAVREL_POOL_LOCAL(Array<char>, query_str);
         TAVREL_POOL_LOCAL(Array<Datum>, q_values);
         TAVREL_POOL_LOCAL(Array<Oid>, q_oids);
         TAVREL_POOL_LOCAL(Array<char>, q_nulls);

         int n = _columns.size();
         query_str.readString("INSERT INTO ", true);
         ZeltoPgCommon::appendIdentifier(query_str, _table.data());
         query_str.appendString(" (", true);
         for (int i = 0; i < n; i++)
         {
            if (i > 0)
               query_str.appendString(", ", true);
            ZeltoPgCommon::appendIdentifier(query_str, _columns[i].name.data());
         }
         query_str.appendString(") VALUES (", true);
         for (int i = 0; i < n; i++)
         {
            // Large enough for any int: ", $" takes 3 characters, the number at most 10 digits and
            // the end mark 1, which makes 14 of the 16.
            char parameter[16];
            snprintf(parameter, sizeof(parameter), "%s$%d", i > 0 ? ", " : "", i + 1);
            query_str.appendString(parameter, true);
         }
         query_str.appendString(")", true);

         // The declared parameter types have to agree with the kind of datum that _addData builds
         // for the same column: an INT4OID parameter with Int32GetDatum, an INT8OID one with
         // Int64GetDatum.
         q_oids.clear_resize(n);
         for (int i = 0; i < n; i++)
            q_oids[i] = _columns[i].type;
         q_values.clear_resize(n);
         // SPI expects one character per parameter, 'n' for NULL and a blank for a value; the
         // additional element ends it as a C string.
         q_nulls.clear_resize(n + 1);
         q_nulls[n] = 0;

         const char *statement = query_str.data();
         // hasNext() and the interrupt check stand outside the try block, so a reader failure at
         // this point or a cancel request ends the import and is not mistaken for a bad record.
         for (int record = 1; hasNext(); record++)
         {
            zeltoPgCheckInterrupts();
            zeltoPgReport(DEBUG1, "zelto: %s: processing data entry with index %d", getFunctionName(), record);

            try
            {
               // Fills _row with one value per column. A throw part way leaves the row incomplete,
               // which does no harm: the record is skipped and the next _startRow() clears the
               // row.
               getNextData();
            }
            catch (const Exception &e)
            {
               // The size error is the one failure of a record that is thrown on; the others
               // become a WARNING, and the loop goes on with the next record number.
               if (strstr(e.message(), SIZE_EXCEEDED) != nullptr)
                  throw ZeltoPgError("%s", e.message());
               zeltoPgReport(WARNING, "can not import a structure: %s", e.message());
               continue;
            }

            for (int i = 0; i < n; i++)
            {
               ImportData *value = _row[i];
               // The datum of a text may point into the value held by _row, so the row must stay
               // as it is until the INSERT below has run. It is cleared only when the next record
               // starts.
               q_values[i] = value->hasValue() ? value->getDatum() : (Datum)0;
               q_nulls[i] = value->hasValue() ? ' ' : 'n';
            }

            ZeltoPgGuard guard;
            int result = 0;
            Oid *oids = q_oids.data();
            Datum *values = q_values.data();
            const char *nulls = q_nulls.data();
            // The false argument says the statement is not read-only, which an INSERT needs.
            if (!guard.run([&] { result = SPI_execute_with_args(statement, n, oids, values, nulls, false, 1); }))
               throw guard.failure(ZeltoPgError(guard.sqlState(), "can not import all the structures: SQL error: %s", guard.message()));
            // SPI reports some failures as a negative code without raising an error. Those give a
            // WARNING and the loop continues, whereas an error raised by the server has been
            // thrown just above.
            if (result < 0)
               zeltoPgReport(WARNING, "can not insert a structure into a table: %s", SPI_result_code_string(result));

            // The number is that of the record in the file, so records skipped with a WARNING are
            // counted in it as well.
            if (record % 1000 == 0)
               zeltoPgReport(NOTICE, "zelto.import: %d structures processed", record);

            // The INSERT may have run the module's own functions (the index of the table), which select
            // their own sessions.
            refresh();
         }
         // A record without a listed property gets NULL there; one WARNING per property tells how many.
         for (int i = 1; i < _missing.size(); i++)
            if (_missing[i] > 0)
               zeltoPgReport(WARNING, "%s: %d records have no property %s: its column %s is NULL in their rows", getFunctionName(), _missing[i],
                             zeltoImportGetPropertyName(i - 1), _columns[i].name.data());
      }

   protected:
      virtual bool hasNext() = 0;
      virtual void getNextData() = 0;

      const char *_errorName() const
      {
         return _error_name;
      }

      // The end-of-file result of the reader: true while records follow.
      bool _next(int code)
      {
         // A reader answers 0 while records remain, a positive code at the end and a negative one
         // on failure. Only the failure throws; the end simply returns false and stops the loop in
         // import().
         _last_code = code;
         if (code < 0)
            throw ZeltoPgError("%s: %s", _errorName(), zeltoGetError());
         return code == 0;
      }

      void _startRow()
      {
         _row.clear();
      }

      // Counts a record without the property of the column; true when the core's error says so.
      bool _propertyMissing(const char *error, int column)
      {
         // The core may put "core: " before its message. The six characters are skipped so that
         // NO_PROPERTY can be compared as a prefix, with the property's own name following it.
         if (strncmp(error, "core: ", 6) == 0)
            error += 6;
         if (strncmp(error, NO_PROPERTY, strlen(NO_PROPERTY)) != 0)
            return false;
         // The counters grow on demand and are indexed by column. If column 3 is the first to lack
         // a property, four zeros are pushed and entry 3 becomes 1. Entry 0, the structure column,
         // is not reported by import().
         while (_missing.size() <= column)
            _missing.push(0);
         _missing[column]++;
         return true;
      }

      // Appends to _row, so it has to be called once per column and in column order: import()
      // takes _row[i] as the value of column i. A null text still adds an entry, which then
      // becomes NULL.
      void _addData(const char *text, int column)
      {
         if (column < 0 || column >= _columns.size())
            throw ZeltoPgError("invalid index %d (size=%d)", column, _columns.size());
         Oid type = _columns[column].type;
         ImportData *value = nullptr;
         switch (type)
         {
         case TEXTOID:
         case BYTEAOID:
            value = new ImportTextData(type == TEXTOID);
            break;
         case INT4OID:
            value = new ImportInt4Data();
            break;
         case INT8OID:
            value = new ImportInt8Data();
            break;
         // _readColumnTypes lets only the four types above through, so a type added there needs
         // its own case here too.
         default:
            throw ZeltoPgError("internal error: unknown data type %d", (int)type);
         }
         // Added before the conversion, which may throw: the row then already holds the object,
         // and the next clear() deals with it.
         _row.add(value);
         value->convert(text);
      }

      int columnCount() const
      {
         return _columns.size();
      }

      // The latest code returned by the reader's open, end-of-file or close call.
      int _last_code;
      // The prefix of reader errors, kept apart from the function name given to the base
      // constructor because the two differ for SMILES. It is empty until the derived constructor
      // sets it.
      const char *_error_name = "";

   private:
      static void _checkImportNull(FunctionCallInfo fcinfo, int arg, const char *label, ZeltoPgText &holder)
      {
         if (!PG_ARGISNULL(arg))
            holder.init(PG_GETARG_DATUM(arg));
         int length = 0;
         // The comma expression fetches the length before testing it. A null argument leaves the
         // holder without a datum and stops at the first test, so null and empty text end in the
         // same error.
         if (holder.getDatum() == 0 || (holder.getText(length), length == 0))
            throw ZeltoPgError("can not import structures: %s is empty", label);
      }

      void _addColumn(const char *name)
      {
         ImportColumn &column = _columns.push();
         column.name.readString(name, true);
         column.type = InvalidOid;
      }

      void _readColumnTypes()
      {
         // The server itself resolves the column types: the columns are selected in the order of
         // _columns, so position i in the result is column i. At most one row is fetched, since
         // only the result's description matters.
         TAVREL_POOL_LOCAL(Array<char>, query);
         query.readString("SELECT ", true);
         for (int i = 0; i < _columns.size(); i++)
         {
            if (i > 0)
               query.appendString(", ", true);
            ZeltoPgCommon::appendIdentifier(query, _columns[i].name.data());
         }
         query.appendString(" FROM ", true);
         ZeltoPgCommon::appendIdentifier(query, _table.data());

         ZeltoPgCursor cursor(query);
         // an empty table has the types too
         cursor.next();
         for (int i = 0; i < _columns.size(); i++)
         {
            Oid type = cursor.getArgOid(i);
            // An unsupported type is refused here, before the first record is read, rather than
            // once for each record in _addData.
            if (type != BYTEAOID && type != INT8OID && type != INT4OID && type != TEXTOID)
               throw ZeltoPgError("can not import a structure: unsupported column '%s' type; supported values: 'text', 'bytea', 'integer'",
                                  _columns[i].name.data());
            _columns[i].type = type;
         }
      }

      // Tells init() how to read the third argument: true for a property list, false for the name
      // of a single identifier column.
      bool _field_list;
      Array<char> _table;
      ObjArray<ImportColumn> _columns;
      // The values of the current record, one per column in the order of _columns.
      PtrArray<ImportData> _row;
      Array<int> _missing;
   };

   // SD and RD files: the record, then the listed properties.
   template <typename Reader> class _RecordImportHandler : public ZeltoImportHandler
   {
   public:
      // The base connects to SPI before the file is opened. If opening fails, the base destructor
      // still finishes that connection, but the destructor of this class does not run, so
      // Reader::close() is not called for a failed open.
      _RecordImportHandler(unsigned int functionOid, const char *path) : ZeltoImportHandler(functionOid, true, Reader::NAME)
      {
         _error_name = Reader::NAME;
         _last_code = Reader::open(path);
         // Opening succeeds only with a code of 1 or more; 0 is a failure here, unlike in the
         // end-of-file call, where 0 means that records follow.
         if (_last_code < 1)
            throw ZeltoPgError("%s: %s", _errorName(), zeltoGetError());
      }

      ~_RecordImportHandler() override
      {
         _last_code = Reader::close();
         if (_last_code < 0)
         {
            // Reporting can itself throw, and an exception leaving a destructor would end the
            // server process, so it is caught and kept.
            try
            {
               zeltoPgReport(WARNING, "%s close: %s", Reader::NAME, zeltoGetError());
            }
            catch (const Exception &e)
            {
               zeltoPgKeepFailure(e);
            }
         }
      }

   protected:
      bool hasNext() override
      {
         return _next(Reader::eof());
      }

      void getNextData() override
      {
         _startRow();
         for (int column = 0; column < columnCount(); column++)
         {
            // Column 0 must come first: Reader::next() moves to the record whose properties the
            // later columns read. Column 1 asks for property 0, column 2 for property 1.
            const char *text = column == 0 ? Reader::next() : zeltoImportGetPropertyValue(column - 1);
            if (text == nullptr)
            {
               // A null text does not drop the record by itself. Apart from the size error, it is
               // counted as a missing property or reported at once, and the column gets NULL while
               // the rest of the row is still filled.
               const char *error = zeltoGetError();
               if (strstr(error, SIZE_EXCEEDED) != nullptr)
                  throw ZeltoPgError("%s", error);
               if (column == 0 || !_propertyMissing(error, column))
                  zeltoPgReport(WARNING, "%s: %s", Reader::NAME, error);
            }
            _addData(text, column);
         }
      }
   };

   // Binds the SDF calls of the core to the static names that _RecordImportHandler uses. A reader
   // for it must follow the same codes: open at least 1 on success, eof 0 while records follow,
   // next null on failure, close negative on failure.
   struct _SdfReader
   {
      static constexpr const char *NAME = "importSDF";
      static int open(const char *path)
      {
         return zeltoSDFImportOpen(path);
      }
      static int eof()
      {
         return zeltoSDFImportEOF();
      }
      static const char *next()
      {
         return zeltoSDFImportGetNext();
      }
      static int close()
      {
         return zeltoSDFImportClose();
      }
   };

   // The same set of names as _SdfReader over the RDF calls, so both formats share one handler
   // without virtual calls to the reader.
   struct _RdfReader
   {
      static constexpr const char *NAME = "importRDF";
      static int open(const char *path)
      {
         return zeltoRDFImportOpen(path);
      }
      static int eof()
      {
         return zeltoRDFImportEOF();
      }
      static const char *next()
      {
         return zeltoRDFImportGetNext();
      }
      static int close()
      {
         return zeltoRDFImportClose();
      }
   };

   typedef _RecordImportHandler<_SdfReader> ZeltoImportSdfHandler;
   typedef _RecordImportHandler<_RdfReader> ZeltoImportRdfHandler;

   // SMILES files: the line, then its identifier.
   class ZeltoImportSmilesHandler : public ZeltoImportHandler
   {
   public:
      // Passes false for the field list, so init() takes the third argument as a column name. The
      // open and close codes are treated as in _RecordImportHandler.
      ZeltoImportSmilesHandler(unsigned int functionOid, const char *path) : ZeltoImportHandler(functionOid, false, "importSMILES")
      {
         _error_name = "importSmiles";
         _last_code = zeltoSMILESImportOpen(path);
         if (_last_code < 1)
            throw ZeltoPgError("%s: %s", _errorName(), zeltoGetError());
      }

      ~ZeltoImportSmilesHandler() override
      {
         _last_code = zeltoSMILESImportClose();
         if (_last_code < 0)
         {
            try
            {
               zeltoPgReport(WARNING, "%s: %s", "importSmiles close", zeltoGetError());
            }
            catch (const Exception &e)
            {
               zeltoPgKeepFailure(e);
            }
         }
      }

   protected:
      bool hasNext() override
      {
         return _next(zeltoSMILESImportEOF());
      }

      void getNextData() override
      {
         _startRow();
         for (int column = 0; column < columnCount(); column++)
         {
            // The identifier belongs to the line just read, so it is asked for after it. It is
            // requested only when init() added a second column; without an identifier column the
            // loop ends after the structure.
            const char *text = column == 0 ? zeltoSMILESImportGetNext() : zeltoSMILESImportGetId();
            // A missing line or identifier gives a WARNING and NULL in its column, and the other
            // column is still filled.
            if (text == nullptr)
               zeltoPgReport(WARNING, "%s: %s", "importSMILES", column == 0 ? zeltoGetError() : "can not get smiles id");
            _addData(text, column);
         }
      }
   };

   // The file name (argument 3), checked before anything is opened.
   void _fileName(FunctionCallInfo fcinfo, ZeltoPgText &holder)
   {
      if (!PG_ARGISNULL(3))
         holder.init(PG_GETARG_DATUM(3));
      int length = 0;
      // The length is read only when there is a datum, so a null file name is refused without
      // touching the empty holder.
      if (holder.getDatum() == 0 || (holder.getText(length), length == 0))
         throw ZeltoPgError("can not import structures: %s is empty", "file name");
   }

   template <typename Handler> Datum _import(FunctionCallInfo fcinfo, const char *function)
   {
      // The role is checked before the file name is read and before the handler opens the file, so
      // a caller without the role gets the same refusal whatever path is given.
      zeltoPgRequireFileRole(function, ROLE_PG_READ_SERVER_FILES, "pg_read_server_files", "read server files");
      ZeltoPgText file;
      _fileName(fcinfo, file);
      // Declared after file, so it is destroyed first, while the path text still exists. Its
      // destructors close the reader and then finish the SPI connection, also when init() or
      // import() throws.
      Handler handler(zeltoPgFunctionOid(fcinfo), file.getString());
      handler.init(fcinfo);
      handler.import();
      PG_RETURN_VOID();
   }
} // namespace

// importsdf(table, structure column, property-to-column list, file)
ZELTO_PG_FUNCTION(importsdf)
{
   return _import<ZeltoImportSdfHandler>(fcinfo, "importsdf");
}

// importrdf(table, structure column, property-to-column list, file)
ZELTO_PG_FUNCTION(importrdf)
{
   return _import<ZeltoImportRdfHandler>(fcinfo, "importrdf");
}

// importsmiles(table, structure column, identifier column, file)
ZELTO_PG_FUNCTION(importsmiles)
{
   // The third argument may be null or empty here; the rows then get the structure column only.
   return _import<ZeltoImportSmilesHandler>(fcinfo, "importsmiles");
}
