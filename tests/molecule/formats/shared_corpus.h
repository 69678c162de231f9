#ifndef TAVREL_TESTS_MOLECULE_FORMATS_SHARED_CORPUS_H
#define TAVREL_TESTS_MOLECULE_FORMATS_SHARED_CORPUS_H

// The structures of the shared data set, one text per molecule, as the
// readers take them: SMILES lines, SD records, and the molecules of a CML
// document each as a document of its own.

#include <sstream>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "molecule/formats/sdf_loader.h"
#include "tests/molecule/formats/format_roundtrip_helpers.h"
#include "tests/molecule/formats/format_test_helpers.h"

namespace tavrel_test
{
   struct Input
   {
      std::string id;
      std::string text;
   };

   inline std::vector<Input> smilesLines(const char *file, int column, const char *prefix)
   {
      std::vector<Input> res;
      std::istringstream in(readSharedFile(file));
      std::string line;
      bool header = std::string(file).find(".tsv") != std::string::npos;
      while (std::getline(in, line))
      {
         if (header)
         {
            header = false;
            continue;
         }
         std::vector<std::string> f;
         std::istringstream fields(line);
         std::string cell;
         while (std::getline(fields, cell, '\t'))
            f.push_back(cell);
         if ((int)f.size() <= column)
            continue;
         std::string smi = f[column].substr(0, f[column].find(' '));
         res.push_back({std::string(prefix) + (f.size() > 1 ? f[column == 0 ? 1 : 0] : smi), smi});
      }
      return res;
   }

   inline std::vector<Input> sdRecords(const char *file)
   {
      std::vector<Input> res;
      std::string bytes = readSharedFile(file);
      tavrel::BufferScanner scanner(bytes.data(), (int)bytes.size());
      tavrel::SdfLoader sdf(scanner);
      while (!sdf.isEOF())
      {
         sdf.readNext();
         res.push_back({std::string(file) + "#" + std::to_string(res.size() + 1), asString(sdf.data)});
      }
      return res;
   }

   // The molecules of the one CML document, each as a document of its own.
   inline std::vector<Input> cmlMolecules(const char *file)
   {
      std::vector<Input> res;
      std::string doc = readSharedFile(file);
      for (size_t p = doc.find("<molecule"); p != std::string::npos; p = doc.find("<molecule", p + 1))
      {
         size_t end = doc.find("</molecule>", p);
         if (end == std::string::npos)
            break;
         res.push_back({std::string(file) + "#" + std::to_string(res.size() + 1),
                        "<?xml version=\"1.0\"?>\n<cml>\n" + doc.substr(p, end + 11 - p) + "\n</cml>\n"});
      }
      return res;
   }

} // namespace tavrel_test

#endif
