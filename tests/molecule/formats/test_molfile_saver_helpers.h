#ifndef TAVREL_TESTS_MOLECULE_FORMATS_TEST_MOLFILE_SAVER_HELPERS_H
#define TAVREL_TESTS_MOLECULE_FORMATS_TEST_MOLFILE_SAVER_HELPERS_H

// Saving helpers for the Molfile and CML writer tests: the written text,
// its lines, and a thread locale with a comma as decimal point.

#include <clocale>
#include <functional>
#include <locale.h>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/output.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel_test
{
   using SaverSetup = std::function<void(tavrel::MolfileSaver &)>;

   inline std::string molfileOf(tavrel::BaseMolecule &mol, const SaverSetup &setup = nullptr)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::MolfileSaver saver(out);
      saver.skip_date = true;
      if (setup)
         setup(saver);
      saver.saveBaseMolecule(mol);
      return std::string(buf.data(), buf.size());
   }

   inline SaverSetup inMode(int mode)
   {
      return [mode](tavrel::MolfileSaver &s) { s.mode = mode; };
   }

   inline std::vector<std::string> linesOf(const std::string &text)
   {
      std::vector<std::string> res;
      std::string line;
      std::istringstream in(text);
      while (std::getline(in, line))
         res.push_back(line);
      return res;
   }

   // The lines that begin with the prefix, in order.
   inline std::vector<std::string> linesWith(const std::string &text, const std::string &prefix)
   {
      std::vector<std::string> res;
      for (const std::string &l : linesOf(text))
         if (l.compare(0, prefix.size(), prefix) == 0)
            res.push_back(l);
      return res;
   }

   // Makes a comma-decimal numeric locale current for the thread while it
   // lives; ok() is false when the system has none.
   class CommaLocale
   {
   public:
      CommaLocale() : _locale((locale_t)0), _prev((locale_t)0)
      {
         const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "de_DE"};
         for (const char *n : names)
         {
            _locale = newlocale(LC_NUMERIC_MASK, n, (locale_t)0);
            if (_locale != (locale_t)0)
               break;
         }
         if (_locale != (locale_t)0)
            _prev = uselocale(_locale);
      }
      ~CommaLocale()
      {
         if (_locale != (locale_t)0)
         {
            uselocale(_prev);
            freelocale(_locale);
         }
      }
      bool ok() const
      {
         return _locale != (locale_t)0;
      }

   private:
      locale_t _locale;
      locale_t _prev;
   };
} // namespace tavrel_test

#endif
