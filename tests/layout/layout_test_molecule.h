/*
 * Supplies molecules for layout tests, lays them out and judges the result. Corpus readers turn
 * text files into records, buildRecord makes a molecule of a record, layoutMolecule draws it, and
 * drawingFault checks the drawing. The molecule's atom coordinates carry the drawing between these
 * steps, and its stored cis-trans parities are what the drawing is checked against. The checks
 * return a message instead of asserting, so a caller can add the record's name to it.
 */
#ifndef TAVREL_TESTS_LAYOUT_LAYOUT_TEST_MOLECULE_H
#define TAVREL_TESTS_LAYOUT_LAYOUT_TEST_MOLECULE_H

// Laying out whole molecules in tests, the rules every drawing must keep,
// and the public corpora read without coordinates.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "foundation/vec2f.h"
#include "graph/filter.h"
#include "layout/molecule_layout_graph.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel_test
{
   // Settings handed to the layout driver unchanged. The filter is borrowed and must outlive the
   // call. A test that changes bond_length has to pass the same value to drawingFault, whose
   // limits scale with it.
   struct LayoutOptions
   {
      float bond_length = 1.0f;
      int max_iterations = 20;
      const tavrel::Filter *filter = nullptr;
      bool respect_existing = false;
   };

   // What the molecule entry does: a graph on the molecule, the atoms'
   // coordinates as its positions, the driver, the positions back.
   inline void layoutMolecule(tavrel::BaseMolecule &mol, const LayoutOptions &opt = LayoutOptions())
   {
      tavrel::MoleculeLayoutGraph graph;
      graph.makeOnGraph(mol);
      // Graph vertices are matched to atoms through ext_idx, here and when the positions are
      // copied back, so the two numberings need not agree. Only x and y are taken over.
      for (int v = graph.vertexBegin(); v != graph.vertexEnd(); v = graph.vertexNext(v))
      {
         const tavrel::Vec3f &xyz = mol.getAtomXyz(graph.getLayoutVertex(v).ext_idx);
         graph.getPos(v).set(xyz.x, xyz.y);
      }
      graph.max_iterations = opt.max_iterations;
      graph.layout(mol, opt.bond_length, opt.filter, opt.respect_existing);
      for (int v = graph.vertexBegin(); v != graph.vertexEnd(); v = graph.vertexNext(v))
      {
         const tavrel::Vec2f &p = graph.getLayoutVertex(v).pos;
         // z is written as 0, so any depth the molecule had before is lost.
         mol.setAtomXyz(graph.getLayoutVertex(v).ext_idx, p.x, p.y, 0);
      }
   }

   inline tavrel::Vec2f xy(tavrel::BaseMolecule &mol, int atom)
   {
      const tavrel::Vec3f &p = mol.getAtomXyz(atom);
      return tavrel::Vec2f(p.x, p.y);
   }

   // Which side of the line a -> b the point p lies on: 1 left, -1 right,
   // 0 too close to the line to tell.
   inline int sideOf(const tavrel::Vec2f &a, const tavrel::Vec2f &b, const tavrel::Vec2f &p)
   {
      // The cross product is the length of a -> b times the signed distance of p from the line, so
      // dividing by len gives that distance. With a = (0, 0) and b = (1, 0), p = (0.5, 0.8) gives
      // 0.8 and side 1, while p = (2, 0.04) is too close and gives 0. The 0.05 is absolute and
      // does not scale with the bond length. The length test comes first and keeps a zero-length
      // line from being divided by.
      double cross = (double)(b.x - a.x) * (p.y - a.y) - (double)(b.y - a.y) * (p.x - a.x);
      double len = std::hypot(b.x - a.x, b.y - a.y);
      if (len < 1e-6 || std::fabs(cross) / len < 0.05)
         return 0;
      return cross > 0 ? 1 : -1;
   }

   // "" when the drawing keeps a stored cis-trans parity, else why not.
   inline std::string parityBroken(tavrel::BaseMolecule &mol, int bond)
   {
      // Parity 0 means nothing is stored for this bond, so there is nothing to break.
      int parity = mol.cis_trans.getParity(bond);
      if (parity == 0)
         return "";
      const int *subst = mol.cis_trans.getSubstituents(bond);
      const tavrel::Edge &edge = mol.getEdge(bond);
      // Only entries 0 and 2 are compared; if either is negative the bond passes unchecked.
      if (subst[0] < 0 || subst[2] < 0)
         return "";
      tavrel::Vec2f b = xy(mol, edge.begin), e = xy(mol, edge.end);
      int s0 = sideOf(b, e, xy(mol, subst[0]));
      int s2 = sideOf(b, e, xy(mol, subst[2]));
      // A substituent on the bond's line shows neither cis nor trans, so it counts as a fault and
      // not as a pass.
      if (s0 == 0 || s2 == 0)
         return "double bond " + std::to_string(bond) + ": a substituent lies on the bond's line";
      // Same side is cis. For a bond from (0, 0) to (1, 0) with substituents at (-0.5, 0.87) and
      // (1.5, -0.87) the sides are 1 and -1, which is trans.
      bool cis = (s0 == s2);
      if (cis != (parity == tavrel::MoleculeCisTrans::CIS_PARITY))
         return "double bond " + std::to_string(bond) + " drawn " + (cis ? "cis" : "trans") + ", stored " +
                (parity == tavrel::MoleculeCisTrans::CIS_PARITY ? "cis" : "trans");
      return "";
   }

   // The rules every drawing keeps, in units of the bond length L: every atom
   // placed and finite, no two closer than 0.3 L, the median bond within 2%
   // of L and none outside 0.35 to 2.5 L, every stored double-bond parity
   // reproduced. "" when all hold, else the first broken rule.
   inline std::string drawingFault(tavrel::BaseMolecule &mol, float L = 1.0f)
   {
      char buf[200];
      std::vector<int> atoms;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         tavrel::Vec2f p = xy(mol, i);
         // Must come before the distance checks: comparisons with NaN are false, so a NaN position
         // would pass every limit below, and NaN lengths would upset the sort.
         if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return "atom " + std::to_string(i) + " not finite";
         atoms.push_back(i);
      }
      // Every pair is compared, bonded or not. This also catches atoms that were left unplaced
      // together, since two atoms at the origin are 0 apart.
      for (size_t i = 0; i < atoms.size(); i++)
         for (size_t j = i + 1; j < atoms.size(); j++)
         {
            float d = tavrel::Vec2f::dist(xy(mol, atoms[i]), xy(mol, atoms[j]));
            if (d < 0.3f * L)
            {
               snprintf(buf, sizeof(buf), "atoms %d and %d only %.3f apart", atoms[i], atoms[j], d);
               return buf;
            }
         }
      std::vector<float> lengths;
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         const tavrel::Edge &e = mol.getEdge(b);
         float d = tavrel::Vec2f::dist(xy(mol, e.begin), xy(mol, e.end));
         if (d < 0.35f * L || d > 2.5f * L)
         {
            snprintf(buf, sizeof(buf), "bond %d is %.3f long", b, d);
            return buf;
         }
         lengths.push_back(d);
      }
      if (!lengths.empty())
      {
         std::sort(lengths.begin(), lengths.end());
         // For an even count this is the upper of the two middle values: with 4 bonds, the third
         // shortest. The median lets a few stretched bonds pass as long as the typical one has
         // length L; for L = 1.5 it may be off by 0.03.
         float median = lengths[lengths.size() / 2];
         if (std::fabs(median - L) > 0.02f * L)
         {
            snprintf(buf, sizeof(buf), "median bond %.3f", median);
            return buf;
         }
      }
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         std::string broken = parityBroken(mol, b);
         if (!broken.empty())
            return broken;
      }
      return "";
   }

   // A chain of n carbons.
   inline void chain(tavrel::Molecule &m, int n)
   {
      // -1 marks that there is no previous atom yet, so n atoms get n - 1 bonds and n = 0 adds
      // nothing.
      int prev = -1;
      for (int i = 0; i < n; i++)
      {
         int a = m.addAtom(6);
         if (prev >= 0)
            m.addBond(prev, a, 1);
         prev = a;
      }
   }

   // Linearly fused six-rings with aromatic bonds.
   inline void acene(tavrel::Molecule &m, int rings)
   {
      // The first bond is the left side of the first ring. Each ring adds 4 atoms and 5 bonds to
      // it, and its closing bond t2-b2 becomes the shared side of the next ring. Two rings give 2
      // + 8 = 10 atoms and 1 + 10 = 11 bonds.
      int top = m.addAtom(6), bottom = m.addAtom(6);
      m.addBond(top, bottom, 4);
      for (int i = 0; i < rings; i++)
      {
         int t1 = m.addAtom(6), t2 = m.addAtom(6), b1 = m.addAtom(6), b2 = m.addAtom(6);
         m.addBond(top, t1, 4);
         m.addBond(t1, t2, 4);
         m.addBond(bottom, b1, 4);
         m.addBond(b1, b2, 4);
         m.addBond(t2, b2, 4);
         top = t2;
         bottom = b2;
      }
   }

   // Finds the data from this header's own path, cut at the last "/tests/": /src/tests/layout/x.h
   // leads to /src/../shared/data/. It needs a compile path that contains "/tests/" and a source
   // tree still in place when the tests run.
   inline std::string dataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   inline void loadSmilesText(const std::string &text, tavrel::Molecule &mol)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::SmilesLoader loader(scanner);
      loader.loadMolecule(mol);
   }

   // Holds one of two forms: smiles is filled, or atoms, bonds and xy are. buildRecord tells them
   // apart by whether smiles is empty. atoms and xy run in parallel, and bond ends count from 0.
   struct CorpusRecord
   {
      std::string name;
      std::string smiles;                       // SMILES records
      std::vector<int> atoms;                   // connection-table records: element per atom
      std::vector<std::vector<int>> bonds;      // begin, end, order
      std::vector<tavrel::Vec2f> xy;            // the record's own drawing, for its double-bond parities
   };

   // drug_like.smi: SMILES, tab, identifier.
   inline std::vector<CorpusRecord> readSmilesCorpus()
   {
      std::vector<CorpusRecord> res;
      // A file that cannot be opened gives an empty list and no error, here and in readSdfCorpus.
      std::ifstream in(dataPath("drug_like.smi"));
      std::string line;
      while (std::getline(in, line))
      {
         // getline leaves the carriage return of a CRLF file on the line, where it would end up in
         // the name or the SMILES.
         if (!line.empty() && line.back() == '\r')
            line.pop_back();
         if (line.empty())
            continue;
         CorpusRecord r;
         // Splits at the first tab or space. Without one, tab is npos, the whole line is the
         // SMILES and it serves as the name too.
         size_t tab = line.find_first_of("\t ");
         r.smiles = line.substr(0, tab);
         r.name = tab == std::string::npos ? r.smiles : line.substr(tab + 1);
         res.push_back(r);
      }
      return res;
   }

   // pubchem_200.sdf: the V2000 connection tables only, coordinates dropped.
   inline std::vector<CorpusRecord> readSdfCorpus()
   {
      std::vector<CorpusRecord> res;
      std::ifstream in(dataPath("pubchem_200.sdf"));
      std::string line;
      while (std::getline(in, line))
      {
         CorpusRecord r;
         r.name = line;
         std::string skip;
         std::getline(in, skip);
         std::getline(in, skip);
         std::string counts;
         // The counts line is the fourth of a record; if it is absent, as after a trailing blank
         // line, the file is at its end.
         if (!std::getline(in, counts))
            break;
         // Fields are cut by column because wide numbers touch: "100102" is 100 atoms and 102
         // bonds. stoi skips the leading blanks of narrow ones and throws if a field has no
         // number.
         int n_atoms = std::stoi(counts.substr(0, 3)), n_bonds = std::stoi(counts.substr(3, 3));
         for (int i = 0; i < n_atoms; i++)
         {
            std::getline(in, line);
            // Four columns cover the blank and the left-aligned symbol; reading through the stream
            // strips the padding.
            std::stringstream ss(line.substr(30, 4));
            std::string symbol;
            ss >> symbol;
            r.atoms.push_back(tavrel::Element::fromString(symbol.c_str()));
            r.xy.push_back(tavrel::Vec2f(std::stof(line.substr(0, 10)), std::stof(line.substr(10, 10))));
         }
         for (int i = 0; i < n_bonds; i++)
         {
            std::getline(in, line);
            // The file counts atoms from 1, so "  1  2  2" becomes {0, 1, 2}.
            r.bonds.push_back({std::stoi(line.substr(0, 3)) - 1, std::stoi(line.substr(3, 3)) - 1,
                               std::stoi(line.substr(6, 3))});
         }
         // Skips the property lines and data fields up to the record's end mark; nothing in them
         // is kept. The end of the file stops the loop too, and the record is still added.
         while (std::getline(in, line) && line.rfind("$$$$", 0) != 0)
         {
         }
         res.push_back(r);
      }
      return res;
   }

   // Clears the molecule first, so one object can serve for many records. A SMILES record returns
   // early and has only what the loader sets.
   inline void buildRecord(const CorpusRecord &r, tavrel::Molecule &mol)
   {
      mol.clear();
      if (!r.smiles.empty())
      {
         loadSmilesText(r.smiles, mol);
         return;
      }
      // Atoms are added in record order to an empty molecule, so that the bond ends and the
      // coordinate loop below can use the record's positions as atom indices.
      for (int number : r.atoms)
         mol.addAtom(number);
      for (const std::vector<int> &b : r.bonds)
         mol.addBond(b[0], b[1], b[2]);
      // the parities the record's drawing shows, then its coordinates dropped
      for (size_t i = 0; i < r.xy.size(); i++)
         mol.setAtomXyz((int)i, r.xy[i].x, r.xy[i].y, 0);
      mol.have_xyz = true;
      // Has to run while the record's coordinates are in place and have_xyz is set. Once they are
      // zeroed, the geometry that tells cis from trans is gone and only the stored parities remain
      // for drawingFault to check.
      mol.cis_trans.build(nullptr);
      for (size_t i = 0; i < r.xy.size(); i++)
         mol.setAtomXyz((int)i, 0, 0, 0);
      mol.have_xyz = false;
   }
} // namespace tavrel_test

#endif
