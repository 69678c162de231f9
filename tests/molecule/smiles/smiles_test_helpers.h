/*
 * Turns SMILES or SMARTS text into a molecule or query molecule under a set of bit flags, and
 * turns the result back into short strings that a test can compare with one equality check. The
 * two loading overloads each build a fresh scanner and loader, copy the flags into the loader and
 * parse. The error function runs the same overloads on a throwaway molecule and keeps only the
 * exception message. The text functions walk atoms and bonds in index order, so their output
 * depends on numbering. Query conditions are rendered recursively: a tree function handles leaves
 * and hands operators to a shared template, which calls back for each child.
 */
#ifndef TAVREL_TESTS_MOLECULE_SMILES_SMILES_TEST_HELPERS_H
#define TAVREL_TESTS_MOLECULE_SMILES_SMILES_TEST_HELPERS_H

// Loading SMILES texts for tests, and plain-text pictures of what was loaded
// so that table rows can state the expected structure in one string.

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "molecule/elements.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel_test
{
   // Load options of a table row.
   enum SmilesFlags
   {
      // The values are separate bits, so a row can combine them: 2 | 8 = 10 loads SMARTS and
      // ignores stereo errors. The first two select the load method, the others set loader
      // options.
      SMI_QUERY = 1,         // loadQueryMolecule
      SMI_SMARTS = 2,        // loadSMARTS
      SMI_IGNORE_DIR = 4,    // ignore_closing_bond_direction_mismatch
      SMI_IGNORE_STEREO = 8, // ignore_stereochemistry_errors
      SMI_RSMILES = 16       // inside_rsmiles
   };

   // Assigns each option whether its bit is set or not, so the flags decide the outcome and not
   // the loader's defaults. The query and SMARTS bits have no effect here.
   inline void applySmilesFlags(tavrel::SmilesLoader &loader, int flags)
   {
      loader.ignore_closing_bond_direction_mismatch = (flags & SMI_IGNORE_DIR) != 0;
      loader.ignore_stereochemistry_errors = (flags & SMI_IGNORE_STEREO) != 0;
      loader.inside_rsmiles = (flags & SMI_RSMILES) != 0;
   }

   inline void loadSmiles(const std::string &text, tavrel::Molecule &mol, int flags = 0)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::SmilesLoader loader(scanner);
      applySmilesFlags(loader, flags);
      loader.loadMolecule(mol);
   }

   // SMARTS wins when both the query and the SMARTS bit are set; without the SMARTS bit the text
   // is read as a query SMILES, even with flags 0.
   inline void loadSmiles(const std::string &text, tavrel::QueryMolecule &qmol, int flags)
   {
      tavrel::BufferScanner scanner(text.data(), (int)text.size());
      tavrel::SmilesLoader loader(scanner);
      applySmilesFlags(loader, flags);
      if (flags & SMI_SMARTS)
         loader.loadSMARTS(qmol);
      else
         loader.loadQueryMolecule(qmol);
   }

   // The message of the load's exception, or "" when it loads.
   inline std::string smilesError(const std::string &text, int flags)
   {
      try
      {
         // Either bit needs a query molecule as the target; the overload called below then chooses
         // between the two query readers.
         if (flags & (SMI_QUERY | SMI_SMARTS))
         {
            tavrel::QueryMolecule qmol;
            loadSmiles(text, qmol, flags);
         }
         else
         {
            tavrel::Molecule mol;
            loadSmiles(text, mol, flags);
         }
      }
      catch (const tavrel::Exception &e)
      {
         // Only the library's own exception type becomes text; anything else thrown passes through
         // to the test.
         return e.message();
      }
      return "";
   }

   // One token per atom: isotope, symbol ("R" R-site, "*" and other labels
   // for pseudo-atoms), "h" and the implicit hydrogens, then a nonzero charge:
   // "Ch3 Oh1", "2Hh0", "Nh0+1".
   inline std::string atomsText(tavrel::Molecule &mol)
   {
      std::string res;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         if (!res.empty())
            res += " ";
         if (mol.isRSite(i))
         {
            // The token ends here, so R-site numbers, charge and isotope do not show up in the
            // text.
            res += "R";
            continue;
         }
         if (mol.isPseudoAtom(i))
         {
            // Only the label is written; an isotope or charge on a pseudo-atom is left out.
            res += mol.getPseudoAtom(i);
            continue;
         }
         if (mol.getAtomIsotope(i) != 0)
            res += std::to_string(mol.getAtomIsotope(i));
         res += tavrel::Element::toString(mol.getAtomNumber(i));
         res += "h" + std::to_string(mol.getImplicitH(i));
         int charge = mol.getAtomCharge(i);
         // std::to_string supplies the minus sign itself, so only a positive charge needs one
         // added: 1 gives "+1", -1 gives "-1", 0 gives nothing.
         if (charge > 0)
            res += "+" + std::to_string(charge);
         else if (charge < 0)
            res += std::to_string(charge);
      }
      return res;
   }

   // One token per bond: "beg-end:order".
   inline std::string bondsText(tavrel::BaseMolecule &mol, bool with_orders = true)
   {
      std::string res;
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
      {
         if (!res.empty())
            res += " ";
         const tavrel::Edge &edge = mol.getEdge(i);
         // The ends appear in stored order, so a bond from 1 to 0 reads "1-0" and does not match
         // "0-1".
         res += std::to_string(edge.begin) + "-" + std::to_string(edge.end);
         if (with_orders)
            res += ":" + std::to_string(mol.getBondOrder(i));
      }
      return res;
   }

   // Stereo, parities, components and name, "" when there is none of them:
   // "sc1=3,2,0,-1" (atom and pyramid), "allene2=1" (centre and parity),
   // "ct1=trans" (bond and parity), "comp=2", "name=ethanol".
   inline std::string extrasText(tavrel::BaseMolecule &mol)
   {
      std::vector<std::string> parts;
      tavrel::MoleculeStereocenters &sc = mol.stereocenters;
      for (int i = sc.begin(); i != sc.end(); i = sc.next(i))
      {
         int atom, type, group, pyramid[4];
         sc.get(i, atom, type, group, pyramid);
         std::string t = "sc" + std::to_string(atom) + "=";
         for (int k = 0; k < 4; k++)
            t += (k ? "," : "") + std::to_string(pyramid[k]);
         // A plain absolute centre gets no suffix. Any other type, or a nonzero group, adds the
         // type number; the group number itself is not written.
         if (type != tavrel::MoleculeStereocenters::STEREO_TYPE_ABS || group != 0)
            t += "/type" + std::to_string(type);
         parts.push_back(t);
      }
      tavrel::MoleculeAlleneStereo &al = mol.allene_stereo;
      for (int i = al.begin(); i != al.end(); i = al.next(i))
      {
         int atom, left, right, subst[4], parity;
         al.get(i, atom, left, right, subst, parity);
         // The side bonds and substituents that get() fills in are dropped; only centre and parity
         // are reported.
         parts.push_back("allene" + std::to_string(atom) + "=" + std::to_string(parity));
      }
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
      {
         int parity = mol.cis_trans.getParity(i);
         // Parity 0 means nothing to report, and every nonzero value other than CIS_PARITY is
         // written as "trans".
         if (parity != 0)
            parts.push_back("ct" + std::to_string(i) + "=" +
                            (parity == tavrel::MoleculeCisTrans::CIS_PARITY ? "cis" : "trans"));
      }
      int comps = 0;
      // Component indices start at 0, so the highest plus one is the count: indices 0, 0, 1 give
      // 2. An empty molecule stays at 0.
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         comps = std::max(comps, mol.vertexComponent(i) + 1);
      if (comps > 1)
         parts.push_back("comp=" + std::to_string(comps));
      if (mol.name.size() > 0)
         parts.push_back(std::string("name=") + mol.name.data());
      std::string res;
      for (const std::string &p : parts)
         res += (res.empty() ? "" : " ") + p;
      return res;
   }

   // The expression tree as text; the operands of AND and OR are sorted, so
   // the text does not depend on the order in which the combinators store
   // them: "and(arom=2,elem=6)", "not(hcount=1)", "ringbonds=1..100",
   // "frag[C=O](and(arom=2,elem=6))" (fragment text and its first atom).
   inline std::string nodeName(int type)
   {
      using QM = tavrel::QueryMolecule;
      // Atom and bond types can share one switch because their constants differ. A type without a
      // name here still gives a readable token, such as "type" followed by its number.
      switch (type)
      {
      case QM::ATOM_ELEMENT:
         return "elem";
      case QM::ATOM_PSEUDO_LABEL:
         return "label";
      case QM::ATOM_RSITE:
         return "rsite";
      case QM::ATOM_CHARGE:
         return "charge";
      case QM::ATOM_ISOTOPE:
         return "iso";
      case QM::ATOM_RADICAL:
         return "radical";
      case QM::ATOM_VALENCE:
         return "valence";
      case QM::ATOM_DEGREE:
         return "degree";
      case QM::ATOM_BOND_ORDER_SUM:
         return "ordersum";
      case QM::ATOM_H_COUNT:
         return "hcount";
      case QM::ATOM_SUBSTITUENT_COUNT:
         return "subst";
      case QM::ATOM_RING_COUNT:
         return "rings";
      case QM::ATOM_MIN_RING_SIZE:
         return "minring";
      case QM::ATOM_RING_BOND_COUNT:
         return "ringbonds";
      case QM::ATOM_AROMATIC:
         return "arom";
      case QM::BOND_ORDER:
         return "order";
      case QM::BOND_TOPOLOGY:
         return "topo";
      default:
         return "type" + std::to_string(type);
      }
   }

   // Serves both atom and bond nodes; childText renders the child at a given index and so carries
   // the recursion.
   template <typename N, typename F> std::string operatorText(N &node, F childText)
   {
      using QM = tavrel::QueryMolecule;
      std::vector<std::string> kids;
      for (int i = 0; i < node.children.size(); i++)
         kids.push_back(childText(i));
      // Sorting compares text, not numbers, so "elem=16" comes before "elem=6" in an expected
      // string.
      if (node.type != QM::OP_NOT)
         std::sort(kids.begin(), kids.end());
      // Whatever is neither AND nor OR is written as "not(", so callers must pass operator nodes
      // only.
      std::string res = node.type == QM::OP_AND ? "and(" : node.type == QM::OP_OR ? "or(" : "not(";
      for (size_t i = 0; i < kids.size(); i++)
         res += (i ? "," : "") + kids[i];
      return res + ")";
   }

   inline std::string treeText(tavrel::QueryMolecule::Atom &node)
   {
      using QM = tavrel::QueryMolecule;
      if (node.type == QM::OP_NONE)
         return "any";
      if (node.type == QM::OP_AND || node.type == QM::OP_OR || node.type == QM::OP_NOT)
         return operatorText(node, [&](int i) { return treeText(*node.child(i)); });
      if (node.type == QM::ATOM_FRAGMENT)
      {
         QM &frag = node.fragment.ref();
         std::string res = "frag[" + std::string(frag.fragment_smarts.data()) + "](";
         // Only the fragment's first atom is expanded, and it may hold a fragment in turn. A
         // fragment without atoms gives empty parentheses.
         if (frag.vertexCount() > 0)
            res += treeText(frag.getAtom(frag.vertexBegin()));
         return res + ")";
      }
      std::string res = nodeName(node.type) + "=" + std::to_string(node.value_min);
      // A range is written only when the bounds differ: 1 and 100 give "=1..100", 1 and 1 give
      // "=1".
      if (node.value_max != node.value_min)
         res += ".." + std::to_string(node.value_max);
      return res;
   }

   // Bond leaves hold a single value, so unlike atom leaves they have no range form.
   inline std::string treeText(tavrel::QueryMolecule::Bond &node)
   {
      using QM = tavrel::QueryMolecule;
      if (node.type == QM::OP_NONE)
         return "any";
      if (node.type == QM::OP_AND || node.type == QM::OP_OR || node.type == QM::OP_NOT)
         return operatorText(node, [&](int i) { return treeText(*node.child(i)); });
      return nodeName(node.type) + "=" + std::to_string(node.value);
   }

   // All atom trees, then all bond trees, separated by " | ".
   inline std::string queryText(tavrel::QueryMolecule &q)
   {
      std::string atoms, bonds;
      for (int i = q.vertexBegin(); i != q.vertexEnd(); i = q.vertexNext(i))
         atoms += (atoms.empty() ? "" : " ") + treeText(q.getAtom(i));
      for (int i = q.edgeBegin(); i != q.edgeEnd(); i = q.edgeNext(i))
         bonds += (bonds.empty() ? "" : " ") + treeText(q.getBond(i));
      // Without bonds the separator is left out too: one carbon gives "elem=6", two joined by a
      // single bond give "elem=6 elem=6 | order=1" when the conditions are plain leaves.
      return bonds.empty() ? atoms : atoms + " | " + bonds;
   }
} // namespace tavrel_test

#endif
