/*
 * Turns a molecule into CMF bytes, reads such bytes back, and renders a molecule as text in which
 * atoms are named by position instead of index. The usual path is cmfOf() with a sequence pointer,
 * loadCmf() or a loader of the test's own, and then describe() on both molecules: the original
 * under the saver's sequence, the loaded one under indexOrder(). Values that depend on atom or
 * bond numbering, such as parities and bond ends, are restated in positions first, since the two
 * molecules number their atoms differently. Pass the same options to cmfOf() and describe(), or
 * the text will show marks that were not saved.
 */
#ifndef TAVREL_TESTS_MOLECULE_FORMATS_TEST_CMF_HELPERS_H
#define TAVREL_TESTS_MOLECULE_FORMATS_TEST_CMF_HELPERS_H

// Writing and reading compact records in tests, and a text description of
// a molecule under a chosen atom order, so that a written molecule and the
// one read back compare line by line.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/output.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/cmf_saver.h"
#include "molecule/molecule.h"

namespace tavrel_test
{
   using Bytes = std::vector<unsigned char>;

   // cmfOf() copies the first three flags to the saver. describe() reads bond_dirs, highlighting
   // and points but not mapping, so mapping changes the bytes and leaves the text alone.
   struct CmfOptions
   {
      bool bond_dirs = false;
      bool highlighting = false;
      bool mapping = false;
      // describe(): also the S-group points that only the coordinate block keeps
      bool points = false;
   };

   // When sequence is given, it receives the atom indices of mol in the order the saver wrote
   // them: entry i is the atom at position i, the form describe() takes as its order argument.
   inline Bytes cmfOf(tavrel::Molecule &mol, const CmfOptions &opt = CmfOptions(),
                      std::vector<int> *sequence = nullptr)
   {
      tavrel::Array<char> buf;
      tavrel::ArrayOutput out(buf);
      tavrel::CmfSaver saver(out);
      saver.save_bond_dirs = opt.bond_dirs;
      saver.save_highlighting = opt.highlighting;
      saver.save_mapping = opt.mapping;
      saver.saveMolecule(mol);
      if (sequence != nullptr)
      {
         // The reference belongs to the local saver, so the values are copied out before it goes
         // away.
         const tavrel::Array<int> &seq = saver.getAtomSequence();
         sequence->assign(seq.data(), seq.data() + seq.size());
      }
      return Bytes((const unsigned char *)buf.data(), (const unsigned char *)buf.data() + buf.size());
   }

   // The version is set on the loader before the load starts. Errors of the loader are not caught
   // here, so a test can check them directly.
   inline void loadCmf(const Bytes &bytes, tavrel::Molecule &mol, int version = 2)
   {
      tavrel::BufferScanner scanner((const char *)bytes.data(), (int)bytes.size());
      tavrel::CmfLoader loader(scanner);
      loader.version = version;
      loader.loadMolecule(mol);
   }

   // Prints the bytes in decimal, separated by spaces: {6, 211, 210} gives "6 211 210", and an
   // empty record gives an empty string. Comparing such strings shows the differing bytes in a
   // failed test.
   inline std::string hex(const Bytes &b)
   {
      std::string s;
      for (unsigned char c : b)
      {
         if (!s.empty())
            s += ' ';
         s += std::to_string((int)c);
      }
      return s;
   }

   // An array without data counts as an empty text. The length is bounded by the array size, so a
   // text stored without a terminator is not read past its end.
   inline std::string textOf(const tavrel::Array<char> &a)
   {
      // the text up to its terminator: stores keep one, the format does not
      return std::string(a.data() == nullptr ? "" : a.data(), strnlen(a.data() == nullptr ? "" : a.data(), a.size()));
   }

   // Position of every atom index; -1 for holes. order lists the atoms.
   inline std::vector<int> positionsOf(tavrel::Molecule &mol, const std::vector<int> &order)
   {
      // Sized by vertexEnd() and not by the atom count, so that indices beyond a hole still fit.
      // For three slots and order {0, 2} the result is {0, -1, 1}. An atom left out of order also
      // stays at -1.
      std::vector<int> pos(mol.vertexEnd(), -1);
      for (size_t i = 0; i < order.size(); i++)
         pos[order[i]] = (int)i;
      return pos;
   }

   // The order to use for a freshly loaded molecule, whose atoms stand in the sequence they were
   // read. Holes are skipped, so positions run without gaps.
   inline std::vector<int> indexOrder(tavrel::Molecule &mol)
   {
      std::vector<int> order;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         order.push_back(i);
      return order;
   }

   // A missing neighbour has a negative index and gets INT_MAX, which sorts it after all real
   // positions. Both molecules thus put it in the same place, whatever their numbering.
   inline int posOr(const std::vector<int> &pos, int atom)
   {
      return atom < 0 ? INT_MAX : pos[atom];
   }

   // Sorted positions of a pair and whether sorting swapped it.
   inline bool sortPair(int &a, int &b)
   {
      // Equal values are not swapped, so two missing neighbours, both INT_MAX, leave a parity
      // untouched.
      if (b < a)
      {
         std::swap(a, b);
         return true;
      }
      return false;
   }

   // Points to three decimals: the coordinate block keeps 16 bits per axis.
   inline std::string pt(float x, float y)
   {
      char buf[64];
      // Negative zero compares equal to zero and is replaced by plain zero; otherwise one molecule
      // could print "-0.000" where the other prints "0.000".
      snprintf(buf, sizeof(buf), "%.3f,%.3f", x + 0.0f == 0 ? 0.0f : x, y + 0.0f == 0 ? 0.0f : y);
      return buf;
   }

   // Everything CMF carries, atoms named by their position in order; two
   // molecules that are the same structure under the two orders give the
   // same text.
   inline std::string describe(tavrel::Molecule &mol, const std::vector<int> &order,
                               const CmfOptions &opt = CmfOptions())
   {
      using namespace tavrel;
      std::vector<int> pos = positionsOf(mol, order);
      std::ostringstream os;

      for (size_t i = 0; i < order.size(); i++)
      {
         int a = order[i];
         os << "atom " << i << ": ";
         // Pseudo atoms and R-sites are sorted out first; element, hydrogens and radical are
         // printed for the remaining atoms only.
         if (mol.isPseudoAtom(a))
            os << "pseudo '" << mol.getPseudoAtom(a) << "'";
         else if (mol.isRSite(a))
            os << "rsite " << (unsigned)mol.getRSiteBits(a);
         else
            os << "el " << mol.getAtomNumber(a) << " h " << mol.getImplicitH_NoThrow(a, -1) << " rad "
               << mol.getAtomRadical_NoThrow(a, -1);
         os << " q " << mol.getAtomCharge(a) << " iso " << mol.getAtomIsotope(a);
         Array<int> orders;
         mol.getAttachmentIndicesForAtom(a, orders);
         for (int k = 0; k < orders.size(); k++)
            os << " ap" << orders[k];
         if (opt.highlighting && mol.isAtomHighlighted(a))
            os << " hl";
         // The attachment orders are walked from 0 until the first negative answer, which ends the
         // list.
         if (mol.isRSite(a))
            for (int k = 0; mol.getRSiteAttachmentPointByOrder(a, k) >= 0; k++)
               os << " rs" << k << "=" << pos[mol.getRSiteAttachmentPointByOrder(a, k)];
         int type = mol.stereocenters.getType(a);
         if (type != 0)
         {
            const int *pyr = mol.stereocenters.getPyramid(a);
            int p[4] = {posOr(pos, pyr[0]), posOr(pos, pyr[1]), posOr(pos, pyr[2]), posOr(pos, pyr[3])};
            // Only the evenness of the neighbours' permutation matters for the configuration, so
            // the pairs out of order are counted. Positions {2, 0, 1, INT_MAX} have two such pairs
            // and give parity 0; {0, 2, 1, INT_MAX} has one and gives parity 1.
            int inversions = 0;
            for (int x = 0; x < 4; x++)
               for (int y = x + 1; y < 4; y++)
                  if (p[x] > p[y])
                     inversions++;
            os << " stereo " << type << "/" << mol.stereocenters.getGroup(a) << " parity " << inversions % 2;
         }
         if (mol.allene_stereo.isCenter(a))
         {
            int left, right, subst[4], parity;
            mol.allene_stereo.getByAtomIdx(a, left, right, subst, parity);
            int s[4] = {posOr(pos, subst[0]), posOr(pos, subst[1]), posOr(pos, subst[2]), posOr(pos, subst[3])};
            // Exchanging the two substituents at one end flips the parity, and 3 - parity turns 1
            // into 2 and 2 into 1. If both ends are swapped, the two flips cancel out.
            if (sortPair(s[0], s[1]))
               parity = 3 - parity;
            if (sortPair(s[2], s[3]))
               parity = 3 - parity;
            int l = pos[left], r = pos[right];
            // the same axis told from its other end
            if (r < l)
            {
               std::swap(l, r);
               std::swap(s[0], s[2]);
               std::swap(s[1], s[3]);
            }
            os << " allene " << l << "-" << r << " " << s[0] << "," << s[1] << "," << s[2] << "," << s[3] << " p"
               << parity;
         }
         os << "\n";
      }

      // Bond indices may differ between the two molecules, so the lines are collected and sorted
      // as text. "bond 10-11" then comes before "bond 2-3", which does no harm as both sides sort
      // alike.
      std::vector<std::string> bonds;
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         const Edge &e = mol.getEdge(b);
         int x = pos[e.begin], y = pos[e.end];
         std::ostringstream bs;
         bs << "bond " << std::min(x, y) << "-" << std::max(x, y) << " order " << mol.getBondOrder(b) << " topo "
            << mol.getBondTopology(b);
         // A direction is relative to the bond's begin atom, so that atom's position is printed
         // with it; the sorted pair above no longer tells which end it was.
         int dir = mol.getBondDirection(b);
         if (opt.bond_dirs && dir != 0)
            bs << " dir " << dir << " from " << x;
         if (opt.highlighting && mol.isBondHighlighted(b))
            bs << " hl";
         int parity = mol.cis_trans.getParity(b);
         if (parity != 0)
         {
            std::vector<int> ident(mol.vertexEnd());
            for (size_t k = 0; k < ident.size(); k++)
               ident[k] = pos[k];
            // The stored parity refers to the order of the atom indices. The table hands over each
            // atom's position, so the result refers to positions and can be compared.
            int p = MoleculeCisTrans::applyMapping(parity, mol.cis_trans.getSubstituents(b), ident.data(), true);
            // the parity told from the other end of the bond is the same
            bs << " cistrans " << p;
         }
         if (mol.cis_trans.isIgnored(b))
            bs << " ignored";
         bonds.push_back(bs.str());
      }
      std::sort(bonds.begin(), bonds.end());
      for (const std::string &b : bonds)
         os << b << "\n";

      // Translates indices through map and keeps the stored order, so a group whose members come
      // back in another order gives a different text.
      auto list = [&](const Array<int> &l, const std::vector<int> &map) {
         std::vector<int> v;
         for (int k = 0; k < l.size(); k++)
            v.push_back(map[l[k]]);
         std::ostringstream ls;
         for (int x : v)
            ls << x << ",";
         return ls.str();
      };
      // bonds named by their sorted end positions
      std::vector<int> bond_names(mol.edgeEnd(), -1);
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         const Edge &e = mol.getEdge(b);
         int x = pos[e.begin], y = pos[e.end];
         // Packs both ends into one number: positions 12 and 3 give 300012. Names stay distinct
         // while positions are below 100000, and fit an int while the lower one is below 21474.
         bond_names[b] = std::min(x, y) * 100000 + std::max(x, y);
      }
      auto base = [&](BaseMolecule::SGroup &sg) {
         std::ostringstream ss;
         ss << "atoms " << list(sg.atoms, pos) << " bonds " << list(sg.bonds, bond_names);
         if (opt.points)
            ss << " brackets";
         for (int k = 0; opt.points && k < sg.brackets.size(); k++)
            ss << " (" << pt(sg.brackets[k][0].x, sg.brackets[k][0].y) << " "
               << pt(sg.brackets[k][1].x, sg.brackets[k][1].y) << ")";
         return ss.str();
      };
      // Groups of one kind are printed in pool order, unsorted, so a change of their order between
      // saving and loading shows up as a difference.
      for (int i = mol.generic_sgroups.begin(); i != mol.generic_sgroups.end(); i = mol.generic_sgroups.next(i))
         os << "gen " << base(mol.generic_sgroups[i]) << "\n";
      for (int i = mol.data_sgroups.begin(); i != mol.data_sgroups.end(); i = mol.data_sgroups.next(i))
      {
         BaseMolecule::DataSGroup &sg = mol.data_sgroups[i];
         os << "dat " << base(sg) << " '" << textOf(sg.field_name) << "'='" << textOf(sg.data) << "' pos "
            << sg.position_code << " " << sg.detached << sg.relative << sg.display_units;
         if (opt.points)
            os << " at " << pt(sg.display_pos.x, sg.display_pos.y);
         os << "\n";
      }
      for (int i = mol.superatoms.begin(); i != mol.superatoms.end(); i = mol.superatoms.next(i))
      {
         BaseMolecule::Superatom &sg = mol.superatoms[i];
         // A negative attachment bond means there is none and is printed as -1; it must not be
         // used as an index into bond_names.
         os << "sup " << base(sg) << " '" << textOf(sg.label) << "' bond "
            << (sg.attachment_bond < 0 ? -1 : bond_names[sg.attachment_bond]);
         if (opt.points)
            os << " dir " << pt(sg.bond_vector.x, sg.bond_vector.y);
         os << "\n";
      }
      for (int i = mol.repeating_units.begin(); i != mol.repeating_units.end(); i = mol.repeating_units.next(i))
      {
         BaseMolecule::RepeatingUnit &sg = mol.repeating_units[i];
         os << "sru " << base(sg) << " '" << textOf(sg.subscript) << "' conn " << sg.connectivity << "\n";
      }
      for (int i = mol.multiple_groups.begin(); i != mol.multiple_groups.end(); i = mol.multiple_groups.next(i))
      {
         BaseMolecule::MultipleGroup &sg = mol.multiple_groups[i];
         os << "mul " << base(sg) << " parents " << list(sg.parent_atoms, pos) << " x" << sg.multiplier << "\n";
      }
      return os.str();
   }
} // namespace tavrel_test

#endif
