// Molfiles for other programs: what the Molfile conversion writes for every
// molecule of the shared data set is a molecule file (plain bond orders, no
// hydrogen-count column, a drawing), reads back as the same molecule (the
// InChIKey of an independent tool, our canonical SMILES), and does not
// depend on the notation the molecule came in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core_api/core_session.h"
#include "foundation/output.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/formats/molfile_saver.h"
#include "molecule/molecule.h"
#include "molecule/smiles/canonical_smiles_saver.h"
#include "search_core/zelto_drawing.h"
#include "tests/molecule/formats/shared_corpus.h"

using core_test::CoreSession;
using namespace tavrel;
using namespace tavrel_test;

namespace
{
   std::string text(const char *s)
   {
      return s != nullptr ? s : "";
   }

   // set and 1-based record number to the reference InChIKey
   const std::map<std::pair<std::string, int>, std::string> &referenceKeys()
   {
      static std::map<std::pair<std::string, int>, std::string> keys;
      if (!keys.empty())
         return keys;
      std::string here = __FILE__;
      std::ifstream in(here.substr(0, here.rfind('/')) + "/data/molfile_reference_inchikeys.tsv");
      std::string line;
      while (std::getline(in, line))
      {
         if (line.empty() || line[0] == '#')
            continue;
         std::istringstream fields(line);
         std::string set, record, id, key;
         std::getline(fields, set, '\t');
         std::getline(fields, record, '\t');
         std::getline(fields, id, '\t');
         std::getline(fields, key, '\t');
         keys[{set, atoi(record.c_str())}] = key;
      }
      return keys;
   }

   // The coordinates of a V2000 atom block, in atom order, in units of the
   // last printed digit (so that -0.0000 is 0.0000).
   std::vector<long> coordinatesOf(const std::string &molfile)
   {
      std::vector<long> res;
      std::istringstream in(molfile);
      std::vector<std::string> lines;
      for (std::string l; std::getline(in, l);)
         lines.push_back(l);
      if (lines.size() < 4 || lines[3].find("V2000") == std::string::npos)
         return res;
      int na = atoi(lines[3].substr(0, 3).c_str());
      for (int i = 0; i < na && 4 + i < (int)lines.size(); i++)
         for (int k = 0; k < 3; k++)
            res.push_back(lround(10000 * atof(lines[4 + i].substr(10 * k, 10).c_str())));
      return res;
   }

   // What a Molfile states, read by its columns as other programs read it.
   struct FileFacts
   {
      int atoms = 0;
      int query_bonds = 0;   // bond types 4 to 8
      int hcount_fields = 0; // the query hydrogen-count column or HCOUNT
      int valence_fields = 0;
      int hydrogen_atoms = 0;
      bool one_point = false; // more than one atom, all on one point
      bool parsed = false;
   };

   FileFacts factsOf(const std::string &molfile)
   {
      FileFacts f;
      std::vector<std::string> lines;
      std::istringstream in(molfile);
      for (std::string l; std::getline(in, l);)
         lines.push_back(l);
      if (lines.size() < 4)
         return f;
      std::set<std::string> points;
      if (lines[3].find("V3000") == std::string::npos)
      {
         int na = atoi(lines[3].substr(0, 3).c_str()), nb = atoi(lines[3].substr(3, 3).c_str());
         if ((int)lines.size() < 4 + na + nb)
            return f;
         for (int i = 0; i < na; i++)
         {
            const std::string &a = lines[4 + i];
            points.insert(a.substr(0, 30));
            if (atoi(a.substr(42, 3).c_str()) != 0)
               f.hcount_fields++;
            if (atoi(a.substr(48, 3).c_str()) != 0)
               f.valence_fields++;
            if (a.substr(31, 3) == "H  ")
               f.hydrogen_atoms++;
         }
         for (int i = 0; i < nb; i++)
         {
            int type = atoi(lines[4 + na + i].substr(6, 3).c_str());
            if (type >= 4 && type <= 8)
               f.query_bonds++;
         }
         f.atoms = na;
      }
      else
      {
         int section = 0;
         for (const std::string &l : lines)
         {
            if (l.compare(0, 17, "M  V30 BEGIN ATOM") == 0)
               section = 1;
            else if (l.compare(0, 17, "M  V30 BEGIN BOND") == 0)
               section = 2;
            else if (l.compare(0, 10, "M  V30 END") == 0)
               section = 0;
            else if (section != 0)
            {
               std::istringstream words(l.substr(7));
               std::vector<std::string> w;
               for (std::string s; words >> s;)
                  w.push_back(s);
               if (section == 1 && w.size() >= 5)
               {
                  f.atoms++;
                  points.insert(w[2] + " " + w[3] + " " + w[4]);
                  f.hcount_fields += l.find(" HCOUNT=") != std::string::npos;
                  f.valence_fields += l.find(" VAL=") != std::string::npos;
                  f.hydrogen_atoms += w[1] == "H";
               }
               if (section == 2 && w.size() >= 2)
               {
                  int type = atoi(w[1].c_str());
                  if (type >= 4 && type <= 8)
                     f.query_bonds++;
               }
            }
         }
      }
      f.one_point = f.atoms > 1 && points.size() == 1;
      f.parsed = true;
      return f;
   }

   std::string inchiKeyOf(const std::string &s)
   {
      int length = 0;
      std::string inchi = text(navloInChI(s.data(), (int)s.size(), "", &length));
      if (inchi.empty())
         return "<no InChI>";
      return text(navloInChIKey(inchi.c_str()));
   }

   std::string canonical(const std::string &s)
   {
      return text(navloSMILES(s.data(), (int)s.size(), 1));
   }

   // The Molfile conversion's steps, with the dialect forced to V3000.
   std::string molfile3000Of(const std::string &s)
   {
      Molecule mol;
      loadAny(s, mol);
      ZeltoDrawing::drawForMolfile(mol);
      Array<char> buf;
      ArrayOutput out(buf);
      MolfileSaver saver(out);
      saver.mode = MolfileSaver::MODE_3000;
      saver.saveMolecule(mol);
      return asString(buf);
   }

   // The bonds and hydrogens a Molfile gives, whatever its atom order: the
   // molecule read back as written, without perceiving its rings again.
   std::string writtenForm(const std::string &molfile)
   {
      Molecule mol;
      BufferScanner scanner(molfile.data(), (int)molfile.size());
      MolfileLoader loader(scanner);
      loader.loadMolecule(mol);
      Array<char> buf;
      ArrayOutput out(buf);
      CanonicalSmilesSaver saver(out);
      saver.saveMolecule(mol);
      FileFacts f = factsOf(molfile);
      return asString(buf) + " valences " + std::to_string(f.valence_fields) + " H atoms " +
             std::to_string(f.hydrogen_atoms);
   }

   struct CorpusSet
   {
      const char *reference_set;
      std::vector<Input> inputs;
   };

   std::vector<CorpusSet> corpus()
   {
      return {{"drug_like", smilesLines("drug_like.smi", 0, "drug_like.smi ")},
              {"pubchem_200", sdRecords("pubchem_200.sdf")},
              {"pubchem_200", sdRecords("pubchem_200_v3000.sdf")},
              {"bzr_3d", sdRecords("bzr_3d.sdf")},
              {"cdk2_3d", sdRecords("cdk2_3d.sdf")},
              {"cdk2_3d", cmlMolecules("cdk2_3d.cml")}};
   }

   // Failures of one kind, the first few named.
   struct Faults
   {
      int count = 0;
      std::string first;
      void add(const std::string &what)
      {
         if (count++ < 5)
            first += "\n  " + what;
      }
   };

   class MolfileExport : public CoreSession
   {
   };
} // namespace

TEST_F(MolfileExport, ReferenceDataCoversTheSharedSet)
{
   const auto &keys = referenceKeys();
   for (const CorpusSet &set : corpus())
   {
      ASSERT_FALSE(set.inputs.empty()) << set.reference_set;
      for (int i = 1; i <= (int)set.inputs.size(); i++)
         ASSERT_EQ(keys.count({set.reference_set, i}), 1u) << set.reference_set << " " << i;
   }
}

// Every molecule, in V2000 (the conversion's own choice) and V3000: no
// query field, a drawing, and the same molecule when read back.
TEST_F(MolfileExport, SharedMoleculesReadBackAsThemselves)
{
   const auto &keys = referenceKeys();
   Faults unwritten, query_fields, undrawn, key_lost, smiles_lost, input_differs, moved;
   int written = 0;
   for (const CorpusSet &set : corpus())
   {
      for (size_t i = 0; i < set.inputs.size(); i++)
      {
         const Input &in = set.inputs[i];
         std::string reference = keys.at({set.reference_set, (int)i + 1});
         std::string key_in = inchiKeyOf(in.text);
         // a difference in the input itself is not the writer's: none is
         // known in the shared set
         if (key_in != reference)
            input_differs.add(in.id + " " + key_in + " " + reference);
         std::string smiles_in = canonical(in.text);

         std::string files[2] = {text(navloMolfile(in.text.data(), (int)in.text.size())), ""};
         if (files[0].empty())
         {
            unwritten.add(in.id + ": " + error());
            continue;
         }
         files[1] = molfile3000Of(in.text);
         // a drawing that came with the structure is kept
         std::vector<long> given = coordinatesOf(in.text);
         if (!given.empty() && coordinatesOf(files[0]) != given)
            moved.add(in.id);
         for (const std::string &file : files)
         {
            written++;
            FileFacts f = factsOf(file);
            if (!f.parsed || f.query_bonds != 0 || f.hcount_fields != 0)
               query_fields.add(in.id + ": " + std::to_string(f.query_bonds) + " query bonds, " +
                                std::to_string(f.hcount_fields) + " hydrogen counts");
            if (f.one_point)
               undrawn.add(in.id);
            std::string key_back = inchiKeyOf(file);
            if (key_back != reference)
               key_lost.add(in.id + " " + key_back + " " + reference);
            std::string smiles_back = canonical(file);
            if (smiles_back != smiles_in)
               smiles_lost.add(in.id + " " + smiles_in + " -> " + smiles_back);
         }
      }
   }
   EXPECT_EQ(written, 2 * (1374 + 200 + 200 + 163 + 47 + 47));
   EXPECT_EQ(unwritten.count, 0) << unwritten.first;
   EXPECT_EQ(input_differs.count, 0) << input_differs.first;
   // bond types 4 to 8 would be needed only for a ring system without a
   // Kekulé form; the shared set has none
   EXPECT_EQ(query_fields.count, 0) << query_fields.first;
   EXPECT_EQ(undrawn.count, 0) << undrawn.first;
   EXPECT_EQ(moved.count, 0) << moved.first;
   EXPECT_EQ(key_lost.count, 0) << key_lost.first;
   EXPECT_EQ(smiles_lost.count, 0) << smiles_lost.first;
}

// The four notations of one molecule give one file: the same bond orders
// and the same hydrogens, stated the same way.
TEST_F(MolfileExport, NotationsOfOneMoleculeGiveOneFile)
{
   std::vector<std::vector<Input>> columns;
   for (int column = 1; column <= 4; column++)
      columns.push_back(smilesLines("drug_like_notations.tsv", column, ""));
   ASSERT_EQ(columns[0].size(), 1374u);
   Faults differ, query_fields;
   std::set<std::string> rows_differing;
   for (size_t row = 0; row < columns[0].size(); row++)
   {
      std::string first;
      for (size_t c = 0; c < columns.size(); c++)
      {
         ASSERT_EQ(columns[c].size(), columns[0].size());
         const std::string &s = columns[c][row].text;
         std::string file = text(navloMolfile(s.data(), (int)s.size()));
         FileFacts f = factsOf(file);
         if (!f.parsed || f.query_bonds != 0 || f.hcount_fields != 0)
            query_fields.add(s);
         std::string form = f.parsed ? writtenForm(file) : "<unwritten>";
         if (c == 0)
            first = form;
         else if (form != first)
         {
            differ.add(columns[0][row].id + " column " + std::to_string(c + 1) + ": " + first + " / " + form);
            rows_differing.insert(columns[0][row].id);
         }
      }
   }
   EXPECT_EQ(query_fields.count, 0) << query_fields.first;
   // the perchlorate of CHEMBL3209827 is written charge-separated in the
   // other toolkit's notations: another molecule, rightly another file
   EXPECT_EQ(rows_differing, std::set<std::string>{"CHEMBL3209827"}) << differ.first;
}
