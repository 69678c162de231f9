#ifndef TAVREL_TESTS_MOLECULE_FORMATS_TEST_MOLFILE_LOADER_HELPERS_H
#define TAVREL_TESTS_MOLECULE_FORMATS_TEST_MOLFILE_LOADER_HELPERS_H

// Fixtures for the Molfile reader tests: V2000 lines written column by
// column, V3000 tables, loads with options, and a text summary of a loaded
// molecule for comparisons.

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "molecule/formats/molfile_loader.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "test_support.h"

namespace tavrel_test
{
   using tavrel::BaseMolecule;
   using tavrel::BufferScanner;
   using tavrel::Molecule;
   using tavrel::MolfileLoader;
   using tavrel::QueryMolecule;

   // Default rest of an atom line after the charge field: parity, hhh, bbb,
   // vvv, HHH and the rest all 0.
   inline const char *atomRest()
   {
      return "  0  0  0  0  0  0  0  0  0  0  0  0";
   }

   // "xxxxx.xxxxyyyyy.yyyyzzzzz.zzzz aaaddcccssshhhbbbvvv..." with the
   // symbol left-aligned in its three columns.
   inline std::string atomLine(float x, float y, const char *symbol, int mass_difference = 0, int charge = 0,
                               const std::string &rest = atomRest(), float z = 0)
   {
      char buf[128];
      snprintf(buf, sizeof(buf), "%10.4f%10.4f%10.4f %-3s%2d%3d", x, y, z, symbol, mass_difference, charge);
      return std::string(buf) + rest;
   }

   inline std::string bondLine(int a, int b, int type, int stereo = 0, const std::string &rest = "")
   {
      char buf[64];
      snprintf(buf, sizeof(buf), "%3d%3d%3d%3d", a, b, type, stereo);
      return std::string(buf) + rest;
   }

   inline std::string countsLine(int atoms, int bonds, int chiral = 0, const char *version = "V2000")
   {
      char buf[64];
      snprintf(buf, sizeof(buf), "%3d%3d  0  0%3d  0  0  0  0  0999 %s", atoms, bonds, chiral, version);
      return buf;
   }

   // A V2000 Molfile; the properties block ends with "M  END" unless
   // with_end is false.
   inline std::string molfile2000(const std::vector<std::string> &atoms, const std::vector<std::string> &bonds,
                                  const std::vector<std::string> &props = {}, int chiral = 0,
                                  bool with_end = true)
   {
      std::string s = "name\n  program\ncomment\n" + countsLine((int)atoms.size(), (int)bonds.size(), chiral) + "\n";
      for (const std::string &a : atoms)
         s += a + "\n";
      for (const std::string &b : bonds)
         s += b + "\n";
      for (const std::string &p : props)
         s += p + "\n";
      if (with_end)
         s += "M  END\n";
      return s;
   }

   // A V3000 connection table from its atom and bond lines (without the
   // "M  V30 " prefix) and further block lines (with it).
   inline std::string ctab3000(const std::vector<std::string> &atoms, const std::vector<std::string> &bonds,
                               const std::vector<std::string> &blocks = {}, int chiral = 0)
   {
      std::string s = "M  V30 BEGIN CTAB\n";
      s += "M  V30 COUNTS " + std::to_string(atoms.size()) + " " + std::to_string(bonds.size()) + " 0 0 " +
           std::to_string(chiral) + "\n";
      s += "M  V30 BEGIN ATOM\n";
      for (const std::string &a : atoms)
         s += "M  V30 " + a + "\n";
      s += "M  V30 END ATOM\n";
      if (!bonds.empty())
      {
         s += "M  V30 BEGIN BOND\n";
         for (const std::string &b : bonds)
            s += "M  V30 " + b + "\n";
         s += "M  V30 END BOND\n";
      }
      for (const std::string &b : blocks)
         s += b + "\n";
      s += "M  V30 END CTAB\n";
      return s;
   }

   inline std::string molfile3000(const std::vector<std::string> &atoms, const std::vector<std::string> &bonds,
                                  const std::vector<std::string> &blocks = {}, int chiral = 0,
                                  const std::string &tail = "M  END\n")
   {
      return "name\n  program\ncomment\n" + countsLine(0, 0, 0, "V3000") + "\n" +
             ctab3000(atoms, bonds, blocks, chiral) + tail;
   }

   using LoaderSetup = std::function<void(MolfileLoader &)>;

   inline void loadText(const std::string &text, Molecule &mol, const LoaderSetup &setup = nullptr)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      MolfileLoader loader(scanner);
      if (setup)
         setup(loader);
      loader.loadMolecule(mol);
   }

   inline void loadText(const std::string &text, QueryMolecule &mol, const LoaderSetup &setup = nullptr)
   {
      BufferScanner scanner(text.data(), (int)text.size());
      MolfileLoader loader(scanner);
      if (setup)
         setup(loader);
      loader.loadQueryMolecule(mol);
   }

   // The message of the failure of a plain (or query) load, "" when it loads.
   inline std::string loadFailure(const std::string &text, bool query = false, const LoaderSetup &setup = nullptr)
   {
      std::string msg = errorOf([&] {
         if (query)
         {
            QueryMolecule q;
            loadText(text, q, setup);
         }
         else
         {
            Molecule m;
            loadText(text, m, setup);
         }
      });
      return msg == "<no exception>" ? "" : msg;
   }

   inline LoaderSetup ignoreStereoErrors()
   {
      return [](MolfileLoader &l) { l.ignore_stereochemistry_errors = true; };
   }

   inline LoaderSetup ignoreQueryFeatures()
   {
      return [](MolfileLoader &l) { l.ignore_noncritical_query_features = true; };
   }

   inline std::string textOf(const tavrel::Array<char> &a)
   {
      if (a.size() == 0)
         return "";
      int n = a.size();
      if (a[n - 1] == 0)
         n--;
      return std::string(a.data(), n);
   }

   // Atoms, bonds, stereo, S-groups and R-groups of a plain molecule, one
   // item per line; coordinates rounded to 1e-3. Without directions the
   // wedges themselves are left out (the stereo they make stays).
   inline std::string summary(Molecule &mol, bool directions = true)
   {
      std::string s = "name=" + textOf(mol.name) + "\n";
      char buf[256];
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         const tavrel::Vec3f &p = mol.getAtomXyz(i);
         // the valence rules do not answer for pseudo-atoms and R-sites
         bool special = mol.isPseudoAtom(i) || mol.isRSite(i);
         snprintf(buf, sizeof(buf), "atom %d: %d %s q=%d iso=%d rad=%d h=%d xyz=%.3f,%.3f,%.3f\n", i,
                  mol.getAtomNumber(i), mol.isPseudoAtom(i) ? mol.getPseudoAtom(i) : "", mol.getAtomCharge(i),
                  mol.getAtomIsotope(i), special ? 0 : mol.getAtomRadical_NoThrow(i, -1),
                  special ? 0 : mol.getImplicitH_NoThrow(i, -1),
                  std::round(p.x * 1000) / 1000 + 0.0, std::round(p.y * 1000) / 1000 + 0.0,
                  std::round(p.z * 1000) / 1000 + 0.0);
         s += buf;
      }
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         const tavrel::Edge &e = mol.getEdge(b);
         snprintf(buf, sizeof(buf), "bond %d: %d-%d order=%d dir=%d parity=%d\n", b, e.begin, e.end,
                  mol.getBondOrder(b), directions ? mol.getBondDirection(b) : -1, mol.cis_trans.getParity(b));
         s += buf;
      }
      for (int pos = mol.stereocenters.begin(); pos != mol.stereocenters.end(); pos = mol.stereocenters.next(pos))
      {
         int atom, type, group, pyramid[4];
         mol.stereocenters.get(pos, atom, type, group, pyramid);
         snprintf(buf, sizeof(buf), "center %d: type=%d group=%d pyramid=%d,%d,%d,%d\n", atom, type, group,
                  pyramid[0], pyramid[1], pyramid[2], pyramid[3]);
         s += buf;
      }
      snprintf(buf, sizeof(buf), "sgroups=%d rgroups=%d highlighted=%d/%d\n", mol.countSGroups(),
               mol.rgroups.getRGroupCount(), mol.countHighlightedAtoms(), mol.countHighlightedBonds());
      s += buf;
      return s;
   }
} // namespace tavrel_test

#endif
