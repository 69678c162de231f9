// Pins what the writers produce for every molecule of the public data set: one line per molecule with
// short digests of its canonical SMILES, its SMILES and its compact record. The canonical numbering, the
// walk orders and the record layout all follow the order in which the sorts leave equal elements, so a
// change to any sort (or to anything the writers depend on) shows up here as the lines that changed.
//
// Regenerate after a deliberate change with
//    ZELTO_UPDATE_DIGESTS=1 ./test_molecule_corpus_digests
// (it rewrites tests/molecule/data/corpus_digests.txt in the source tree) and review the diff: one line per
// molecule, so `git diff --stat` or `diff | grep -c '^>'` counts the molecules whose output changed.
// ZELTO_SHARED_DATA=<dir> points the test at the data set when it does not lie beside the repository.

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/crc32.h"
#include "foundation/exception.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/formats/molecule_cml_loader.h"
#include "molecule/formats/sdf_loader.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "molecule/smiles/smiles_saver.h"
#include "test_support.h"

using namespace tavrel;

namespace
{
   // An absolute path: the file is rewritten from wherever the test runs.
   std::string sourceRoot()
   {
      return ZELTO_SOURCE_DIR;
   }

   std::string sharedDir()
   {
      const char *env = getenv("ZELTO_SHARED_DATA");
      if (env != nullptr && *env != 0)
         return env;
      return sourceRoot() + "/../shared/data";
   }

   std::string digestsPath()
   {
      return sourceRoot() + "/tests/molecule/data/corpus_digests.txt";
   }

   bool readFile(const std::string &path, std::string &out)
   {
      std::ifstream in(path, std::ios::binary);
      if (!in)
         return false;
      std::ostringstream ss;
      ss << in.rdbuf();
      out = ss.str();
      return true;
   }

   std::string hex8(unsigned int v)
   {
      char buf[16];
      snprintf(buf, sizeof(buf), "%08x", v);
      return buf;
   }

   // "E" and the digest of the message, so that a change of which writer fails shows too.
   std::string failed(const Exception &e)
   {
      return "E" + hex8(CRC32::get(e.message())).substr(1);
   }

   std::string oneField(const std::string &s)
   {
      std::string res;
      for (char c : s)
         res.push_back((c == ' ' || c == '\t' || c == '\r' || c == '\n') ? '_' : c);
      return res.empty() ? "-" : res.substr(0, 40);
   }

   // The digest of what the Saver writes, or of its error.
   template <typename Saver> std::string digestBy(Molecule &mol)
   {
      try
      {
         std::string text = tavrel_test::savedBy<Saver>(mol);
         return hex8(CRC32::get(text.data(), (int)text.size()));
      }
      catch (Exception &e)
      {
         return failed(e);
      }
   }

   // SMILES of the molecule as read, then canonical SMILES and compact record of the aromatized molecule,
   // as the per-row functions and the index write them.
   std::string digestsOf(Molecule &mol)
   {
      std::string smi = digestBy<SmilesSaver>(mol);
      try
      {
         MoleculeAromatizer::aromatizeBonds(mol);
      }
      catch (Exception &e)
      {
         return failed(e) + " " + smi + " -";
      }
      return digestBy<CanonicalSmilesSaver>(mol) + " " + smi + " " + digestBy<CmfSaver>(mol);
   }

   std::string lineOf(const std::string &where, const std::string &id, const char *data, int size)
   {
      std::string res = where + " " + oneField(id) + " ";
      Molecule mol;
      try
      {
         BufferScanner scanner(data, size);
         MoleculeAutoLoader loader(scanner);
         loader.loadMolecule(mol);
      }
      catch (Exception &e)
      {
         return res + "L" + failed(e).substr(1);
      }
      return res + digestsOf(mol);
   }

   std::vector<std::string> split(const std::string &line, char sep)
   {
      std::vector<std::string> res;
      size_t pos = 0;
      while (true)
      {
         size_t next = line.find(sep, pos);
         res.push_back(line.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
         if (next == std::string::npos)
            return res;
         pos = next + 1;
      }
   }

   void smiLines(const std::string &text, std::vector<std::string> &out)
   {
      std::istringstream in(text);
      std::string line;
      int n = 0;
      while (std::getline(in, line))
      {
         if (!line.empty() && line.back() == '\r')
            line.pop_back();
         if (line.empty())
            continue;
         n++;
         size_t end = line.find_first_of(" \t");
         std::string smiles = line.substr(0, end);
         std::string id = end == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", end));
         out.push_back(lineOf("drug_like.smi#" + std::to_string(n), id, smiles.data(), (int)smiles.size()));
      }
   }

   void notationLines(const std::string &text, std::vector<std::string> &out)
   {
      std::istringstream in(text);
      std::string line;
      std::vector<std::string> header;
      int n = 0;
      while (std::getline(in, line))
      {
         if (!line.empty() && line.back() == '\r')
            line.pop_back();
         if (line.empty())
            continue;
         std::vector<std::string> cols = split(line, '\t');
         if (header.empty())
         {
            header = cols;
            continue;
         }
         n++;
         for (size_t c = 1; c < cols.size() && c < header.size(); c++)
            out.push_back(lineOf("drug_like_notations.tsv#" + std::to_string(n) + "." + header[c], cols[0], cols[c].data(),
                                 (int)cols[c].size()));
      }
   }

   void sdfLines(const char *name, const std::string &text, std::vector<std::string> &out)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      SdfLoader sdf(scanner);
      int n = 0;
      while (!sdf.isEOF())
      {
         sdf.readNext();
         n++;
         std::string record(sdf.data.data(), sdf.data.size());
         std::string title = record.substr(0, record.find('\n'));
         out.push_back(lineOf(std::string(name) + "#" + std::to_string(n), title, record.data(), (int)record.size()));
      }
   }

   void cmlLines(const std::string &text, std::vector<std::string> &out)
   {
      TiXmlDocument xml;
      xml.Parse(text.c_str());
      ASSERT_FALSE(xml.Error());
      int n = 0;
      for (TiXmlElement *elem = TiXmlHandle(&xml).FirstChildElement("cml").FirstChildElement("molecule").ToElement(); elem != nullptr;
           elem = elem->NextSiblingElement("molecule"))
      {
         n++;
         const char *title = elem->Attribute("title");
         std::string res = "cdk2_3d.cml#" + std::to_string(n) + " " + oneField(title != nullptr ? title : "") + " ";
         Molecule mol;
         try
         {
            TiXmlHandle handle(elem);
            MoleculeCmlLoader loader(handle);
            loader.loadMolecule(mol);
         }
         catch (Exception &e)
         {
            out.push_back(res + "L" + failed(e).substr(1));
            continue;
         }
         out.push_back(res + digestsOf(mol));
      }
   }
} // namespace

TEST(CorpusDigests, EveryMoleculeIsWrittenAsPinned)
{
   std::string dir = sharedDir();
   std::string smi, notations, pubchem, pubchem3, bzr, cdk2, cdk2cml;
   if (!readFile(dir + "/drug_like.smi", smi))
      GTEST_SKIP() << "public data not found in " << dir << " (set ZELTO_SHARED_DATA)";
   ASSERT_TRUE(readFile(dir + "/drug_like_notations.tsv", notations));
   ASSERT_TRUE(readFile(dir + "/pubchem_200.sdf", pubchem));
   ASSERT_TRUE(readFile(dir + "/pubchem_200_v3000.sdf", pubchem3));
   ASSERT_TRUE(readFile(dir + "/bzr_3d.sdf", bzr));
   ASSERT_TRUE(readFile(dir + "/cdk2_3d.sdf", cdk2));
   ASSERT_TRUE(readFile(dir + "/cdk2_3d.cml", cdk2cml));

   std::vector<std::string> lines;
   smiLines(smi, lines);
   notationLines(notations, lines);
   sdfLines("pubchem_200.sdf", pubchem, lines);
   sdfLines("pubchem_200_v3000.sdf", pubchem3, lines);
   sdfLines("bzr_3d.sdf", bzr, lines);
   sdfLines("cdk2_3d.sdf", cdk2, lines);
   cmlLines(cdk2cml, lines);
   // every file of the set contributed, and in full
   ASSERT_EQ(1374u + 4 * 1374u + 200u + 200u + 163u + 47u + 47u, lines.size());

   const char *update = getenv("ZELTO_UPDATE_DIGESTS");
   if (update != nullptr && *update != 0 && *update != '0')
   {
      std::ofstream f(digestsPath(), std::ios::binary | std::ios::trunc);
      f << "# molecule id canonical-smiles smiles compact-record (CRC-32 of each; E... a writer's error, L... a reader's)\n";
      for (const std::string &l : lines)
         f << l << "\n";
      ASSERT_TRUE(f.good());
      GTEST_SKIP() << "rewrote " << digestsPath();
   }

   std::string pinned_text;
   ASSERT_TRUE(readFile(digestsPath(), pinned_text)) << digestsPath();
   std::vector<std::string> pinned;
   {
      std::istringstream in(pinned_text);
      std::string line;
      while (std::getline(in, line))
         if (!line.empty() && line[0] != '#')
            pinned.push_back(line);
   }
   ASSERT_EQ(pinned.size(), lines.size());
   int changed = 0;
   for (size_t i = 0; i < lines.size(); i++)
      if (lines[i] != pinned[i])
      {
         if (++changed <= 20)
            ADD_FAILURE() << "pinned: " << pinned[i] << "\nnow:    " << lines[i];
      }
   EXPECT_EQ(0, changed) << "molecules whose output changed";
}
