/*
 * Builds test inputs as byte strings and texts in memory. The gzip and MDLCT helpers wrap whatever
 * they are given, so a Molfile text can be cut by linesOf and its lines passed on to mdlct. The
 * QCM bytes are made by parsing a SMILES and running the saver, while the Molfile and CML texts
 * are written out literally. The functions are inline and return strings of their own, so several
 * test files can include the header and share no state.
 */
#ifndef TAVREL_TESTS_MOLECULE_FORMATS_TEST_MOLECULE_AUTO_LOADER_HELPERS_H
#define TAVREL_TESTS_MOLECULE_FORMATS_TEST_MOLECULE_AUTO_LOADER_HELPERS_H

// Inputs of every kind the format detector recognises, made in the test:
// gzip members, MDLCT records, QCM containers, CML documents, Molfiles.

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/format_test_helpers.h"
#include "molecule/formats/qcm_saver.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel_test
{
   // One stored block: the payload appears as it is inside the member.
   inline std::string storedGzip(const std::string &payload)
   {
      // The length is given because the header holds zero bytes: built from the bare literal, the
      // string would end after its first three bytes.
      std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
      unsigned len = (unsigned)payload.size();
      // Marks the block as final and stored. The length and its complement follow, low byte first:
      // 300 bytes give 2C 01 D3 FE.
      out.push_back('\x01');
      out.push_back((char)(len & 0xFF));
      // The length field has 16 bits, so a payload may have at most 65535 bytes.
      out.push_back((char)(len >> 8));
      out.push_back((char)(~len & 0xFF));
      out.push_back((char)((~len >> 8) & 0xFF));
      out += payload;
      uLong crc = crc32(0L, (const Bytef *)payload.data(), (uInt)payload.size());
      // The gzip trailer is the CRC-32 of the unpacked data and then its length, both with the low
      // byte first.
      for (int i = 0; i < 4; i++)
         out.push_back((char)((crc >> (8 * i)) & 0xFF));
      for (int i = 0; i < 4; i++)
         out.push_back((char)((len >> (8 * i)) & 0xFF));
      return out;
   }

   // Each line as its length byte and its text.
   inline std::string mdlct(const std::vector<std::string> &lines)
   {
      std::string s;
      for (const std::string &l : lines)
      {
         // One byte holds the length, so a line may have up to 255 characters. "CCO" becomes 03
         // and the three letters, and an empty line a single zero byte.
         s.push_back((char)l.size());
         s += l;
      }
      return s;
   }

   inline std::vector<std::string> linesOf(const std::string &text)
   {
      // A newline ends a line and does not start another, so "a\n\nb\n" gives "a", "" and "b" with
      // no empty line after it.
      std::vector<std::string> lines;
      size_t start = 0;
      while (start < text.size())
      {
         size_t end = text.find('\n', start);
         if (end == std::string::npos)
            end = text.size();
         lines.push_back(text.substr(start, end - start));
         start = end + 1;
      }
      return lines;
   }

   // Ethanol as a V2000 Molfile with the given title line.
   inline std::string ethanolMolfile(const std::string &title)
   {
      return title +
             "\n  -TEST-\n\n"
             "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
             "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "  1  2  1  0\n"
             "  2  3  1  0\n"
             "M  END\n";
   }

   inline std::string qcmOf(const char *smiles)
   {
      tavrel::Molecule mol;
      tavrel::BufferScanner in(smiles);
      tavrel::SmilesLoader loader(in);
      loader.loadMolecule(mol);
      tavrel::Array<char> bytes;
      {
         tavrel::ArrayOutput out(bytes);
         tavrel::QcmSaver saver(out);
         saver.saveMolecule(mol);
      }
      // The size is passed because the container is binary and may hold zero bytes.
      return std::string(bytes.data(), bytes.size());
   }

   inline std::string cmlEthanol()
   {
      return "<?xml version=\"1.0\"?>\n<cml>\n <molecule id=\"m\" title=\"ethanol\">\n  <atomArray>\n"
             "   <atom id=\"a1\" elementType=\"C\" x2=\"0\" y2=\"0\"/>\n"
             "   <atom id=\"a2\" elementType=\"C\" x2=\"1.3\" y2=\"0.75\"/>\n"
             "   <atom id=\"a3\" elementType=\"O\" x2=\"2.6\" y2=\"0\"/>\n  </atomArray>\n  <bondArray>\n"
             "   <bond atomRefs2=\"a1 a2\" order=\"1\"/>\n   <bond atomRefs2=\"a2 a3\" order=\"1\"/>\n"
             "  </bondArray>\n </molecule>\n</cml>\n";
   }
} // namespace tavrel_test

#endif
