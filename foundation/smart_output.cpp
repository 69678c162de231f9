/*
 * Buffers text, splits it at newlines into lines and at tabs into cells, and prints the result as
 * an aligned table when flushed. Each line stores the index of its format, so lines with different
 * formats can share one set of column widths. flush() goes over the lines twice, because no line
 * can be padded before the widest cell of each column is known. _line points at the last entry of
 * _lines and has to be renewed whenever that array is cleared.
 */
#include "foundation/smart_output.h"

#include <cstring>

namespace tavrel
{
   IMPL_ERROR(SmartTableOutput, "smart table output")

   namespace
   {
      inline bool isAlignment(char c)
      {
         return c == 'l' || c == 'r' || c == 'c';
      }

      // A digit 1..8 starts a span only when an alignment letter follows it;
      // otherwise it is printed as it stands.
      inline int spanAt(const Array<char> &format, int i)
      {
         // In "12l" the '1' is followed by another digit, so it is printed literally, while the
         // '2' gives a span of 2. The bounds test covers a digit that ends the format.
         char c = format[i];
         if (c >= '1' && c <= '8' && i + 1 < format.size() && isAlignment(format[i + 1]))
            return c - '0';
         return 0;
      }

      inline void appendBlanks(Array<char> &buf, int count)
      {
         for (int k = 0; k < count; k++)
            buf.push(' ');
      }

      inline void appendBytes(Array<char> &buf, const char *data, int size)
      {
         // Empty pieces are normal here: two newlines in a row, or text that ends in a newline,
         // give a size of 0.
         if (size <= 0)
            return;
         int len = buf.size();
         buf.resize(len + size);
         memcpy(buf.data() + len, data, (size_t)size);
      }
   } // namespace

   SmartTableOutput::SmartTableOutput(Output &output, bool smart)
       : TAVREL_POOL_MEMBER_INIT(_lines), TAVREL_POOL_MEMBER_INIT(_line_formats),
         TAVREL_POOL_MEMBER_INIT(_line_format_index), _line(nullptr), _use_smart_printing(smart), _output(output)
   {
      _lines.clear();
      _line_formats.clear();
      _line_format_index.clear();
      // Gives write() and setLineFormat() a current line to work on from the start. With no format
      // set yet, its format index is -1.
      _newLine();
   }

   SmartTableOutput::~SmartTableOutput()
   {
      // A destructor must not throw; a table that cannot be printed (a line
      // without a format, a failing target) is dropped here. Callers that
      // care call flush() themselves and see the error.
      try
      {
         flush();
      }
      catch (...)
      {
      }
   }

   // Opens an empty line that inherits the latest format. _lines and _line_format_index grow
   // together here, so one line number serves for both.
   void SmartTableOutput::_newLine()
   {
      _line = &_lines.push();
      _line->clear();
      _line_format_index.push(_line_formats.size() - 1);
   }

   // In table mode a line may be assembled over several calls: text after the last newline stays
   // in *_line and the next call appends to it. "a\tb\nc" completes a line of two cells and leaves
   // "c" pending.
   void SmartTableOutput::write(const void *data, int size)
   {
      if (!_use_smart_printing)
      {
         _output.write(data, size);
         return;
      }

      const char *bytes = (const char *)data;
      int start = 0;
      for (int i = 0; i < size; i++)
      {
         if (bytes[i] == '\n')
         {
            appendBytes(*_line, bytes + start, i - start);
            _newLine();
            start = i + 1;
         }
      }
      appendBytes(*_line, bytes + start, size - start);
   }

   void SmartTableOutput::seek(int, int)
   {
      throw Error("seek is not supported");
   }

   int SmartTableOutput::tell()
   {
      throw Error("tell is not supported");
   }

   // The format applies to the whole current line, including text already written to it, and to
   // later lines until the next call. It must be set before a nonempty line or a rule is flushed,
   // since index -1 names no format.
   void SmartTableOutput::setLineFormat(const char *line_format)
   {
      Array<char> &format = _line_formats.push();
      format.clear();
      appendBytes(format, line_format, (int)strlen(line_format));
      _line_format_index.top() = _line_formats.size() - 1;
   }

   void SmartTableOutput::printHLine()
   {
      if (!_use_smart_printing)
         return;
      // The marker is recognised only at position 0, so pending text is closed off first. A
      // current line that is still empty is taken over for the rule.
      if (_line->size() > 0)
         _newLine();
      _line->push((char)HLINE_CHAR);
      _newLine();
   }

   void SmartTableOutput::flush()
   {
      if (!_use_smart_printing || _lines.size() == 0)
         return;

      try
      {
         TAVREL_POOL_LOCAL(Array<int>, column_widths);
         column_widths.clear();

         // Measuring every line before printing the first means that an error in this pass leaves
         // nothing written to the target.
         for (int i = 0; i < _lines.size(); i++)
            _updateColumnWidths(i, column_widths);
         for (int i = 0; i < _lines.size(); i++)
            _printLineSmart(i, column_widths);
      }
      catch (...)
      {
         // start over either way, so the same lines are not printed twice
         _lines.clear();
         _line_format_index.clear();
         _newLine();
         throw;
      }

      // _line_formats is kept, so _newLine() can point the fresh line at the latest format.
      _lines.clear();
      _line_format_index.clear();
      _newLine();
   }

   // Widens the shared column widths to fit one line and never narrows them. Widths are counted in
   // bytes. Rules are skipped, as they adapt to the text lines.
   void SmartTableOutput::_updateColumnWidths(int line_index, Array<int> &widths)
   {
      const Array<char> &line = _lines[line_index];
      if (line.size() == 0 || line[0] == (char)HLINE_CHAR)
         return;

      const Array<char> &format = _line_formats[_line_format_index[line_index]];

      TAVREL_POOL_LOCAL(Array<int>, cur_widths);
      cur_widths.clear();
      int w = 0;
      for (int i = 0; i < line.size(); i++)
      {
         if (line[i] == '\t')
         {
            cur_widths.push(w);
            w = 0;
         }
         else
            w++;
      }
      cur_widths.push(w);

      int column = 0;
      for (int i = 0; i < format.size(); i++)
      {
         int span = spanAt(format, i);
         if (span > 0)
         {
            // the span's text is spread evenly over its columns
            int span_width = cur_widths[column];
            // Five bytes over 2 columns give each 5 / 2 + 1 = 3, enough for the sum to cover the
            // text. This overwrites the widths of the cells that follow, so a spanned line must
            // still carry a cell for each covered column, though the text in those extra cells is
            // not printed.
            for (int k = 0; k < span; k++)
               cur_widths[column + k] = span_width / span + 1;
            column += span;
            i++;
         }
         else if (isAlignment(format[i]))
            column++;
      }

      while (widths.size() < cur_widths.size())
         widths.push(0);
      // The extra 2 is one blank on each side of the text, so even an empty cell takes 2
      // characters.
      for (int k = 0; k < cur_widths.size(); k++)
         if (widths[k] < cur_widths[k] + 2)
            widths[k] = cur_widths[k] + 2;
   }

   // Walks the format rather than the cells: the line needs a cell for every column the format
   // names, and surplus cells are not printed.
   void SmartTableOutput::_printLineSmart(int line_index, const Array<int> &widths)
   {
      const Array<char> &line = _lines[line_index];
      // Blank lines vanish from the table, among them the empty one that _newLine() leaves after a
      // final newline.
      if (line.size() == 0)
         return;

      const Array<char> &format = _line_formats[_line_format_index[line_index]];
      bool hline = (line[0] == (char)HLINE_CHAR);

      TAVREL_POOL_LOCAL(Array<int>, cell_starts);
      TAVREL_POOL_LOCAL(Array<int>, cell_lengths);
      TAVREL_POOL_LOCAL(Array<char>, buf);
      cell_starts.clear();
      cell_lengths.clear();
      buf.clear();

      if (!hline)
      {
         int start = 0;
         // Running up to line.size() inclusive closes the last cell, which has no tab after it:
         // "ab\tc" gives starts 0 and 3, lengths 2 and 1.
         for (int i = 0; i <= line.size(); i++)
         {
            if (i == line.size() || line[i] == '\t')
            {
               cell_starts.push(start);
               cell_lengths.push(i - start);
               start = i + 1;
            }
         }
      }

      int column = 0;
      int cell = 0;
      for (int i = 0; i < format.size(); i++)
      {
         int span = spanAt(format, i);
         char align;
         if (span > 0)
            align = format[++i];
         else if (isAlignment(format[i]))
         {
            span = 1;
            align = format[i];
         }
         else
         {
            buf.push(format[i]);
            continue;
         }

         int w = 0;
         // A rule's format may name more columns than any text line had; those add no width.
         for (int k = 0; k < span; k++)
            if (column + k < widths.size())
               w += widths[column + k];
         column += span;

         if (hline)
         {
            for (int k = 0; k < w; k++)
               buf.push('-');
            continue;
         }

         int len = cell_lengths[cell];
         const char *text = line.data() + cell_starts[cell];
         // Two columns of width 5 holding 5 bytes leave 10 - 2 - 5 = 3 free. Centring then puts 3
         // / 2 + 1 = 2 blanks on the left and 3 on the right, which fills all 10.
         int free_space = w - 2 - len;
         if (free_space < 0)
            free_space = 0;

         if (align == 'l')
         {
            appendBlanks(buf, 1);
            appendBytes(buf, text, len);
            appendBlanks(buf, free_space + 1);
         }
         else if (align == 'r')
         {
            appendBlanks(buf, free_space + 1);
            appendBytes(buf, text, len);
            appendBlanks(buf, 1);
         }
         else
         {
            appendBlanks(buf, free_space / 2 + 1);
            appendBytes(buf, text, len);
            appendBlanks(buf, free_space - free_space / 2 + 1);
         }
         // Passes over the cells under a span, so cell stays in step with column.
         cell += span;
      }
      buf.push('\n');
      _output.write(buf.data(), buf.size());
   }

} // namespace tavrel
