#ifndef TAVREL_FOUNDATION_SMART_OUTPUT_H
#define TAVREL_FOUNDATION_SMART_OUTPUT_H

#include "foundation/array.h"
#include "foundation/output.h"
#include "foundation/reusable_obj.h"
#include "foundation/reusable_obj_array.h"

namespace tavrel
{
   // Collects tab-separated lines and prints them as an aligned table on
   // flush. A line format such as "|l|rr|2c|" gives each column's alignment
   // ('l', 'r', 'c', or a digit 1..8 before the letter for a span) and the
   // characters printed between columns. With table mode off everything is
   // passed straight to the target.
   class SmartTableOutput : public Output
   {
   public:
      DECL_ERROR;

      SmartTableOutput(Output &output, bool smart);
      ~SmartTableOutput() override;

      void write(const void *data, int size) override;
      void seek(int offset, int from) override;
      int tell() override;
      // Prints the collected lines and starts over with an empty table; the
      // latest line format stays in force for what is written next. The
      // target itself is not flushed.
      void flush() override;

      void setLineFormat(const char *line_format);
      void printHLine();

   private:
      typedef ReusableObjArray<Array<char>> _LineArray;

      TAVREL_POOL_MEMBER(_LineArray, _lines);
      TAVREL_POOL_MEMBER(_LineArray, _line_formats);
      TAVREL_POOL_MEMBER(Array<int>, _line_format_index);

      Array<char> *_line;
      bool _use_smart_printing;
      Output &_output;

      enum
      {
         HLINE_CHAR = 7
      };

      void _newLine();
      void _updateColumnWidths(int line_index, Array<int> &widths);
      void _printLineSmart(int line_index, const Array<int> &widths);
   };

} // namespace tavrel

#endif
