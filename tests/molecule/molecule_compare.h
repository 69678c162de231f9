/*
 * Compares two molecules atom by atom and reports the first difference as readable text, or an
 * empty string when none is found. The caller supplies the atom mapping, which mappingFromWritten
 * can derive from a writer's output order. Each section walks the first molecule, looks up the
 * counterpart in the second, and counts what it matched; the count is then held against the second
 * molecule to reveal extras there. Sections depend on their order: atoms prove the mapping usable,
 * bonds fill the bond map, and the stereo sections translate their substituents through both.
 */
#ifndef TAVREL_TESTS_MOLECULE_MOLECULE_COMPARE_H
#define TAVREL_TESTS_MOLECULE_MOLECULE_COMPARE_H

// One comparator of two plain molecules under an atom mapping, for the
// round trips of every format: what was written and read back must be the
// same molecule. It checks atoms (element, isotope, charge, radical,
// aromaticity, total hydrogens, pseudo-atom labels, R-site bits), bonds and
// their orders, stereocentres with their types, groups and configurations,
// cis-trans parities, allene parities, highlighting and attachment points.
//
//    std::string diff = compareMolecules(original, reloaded, mapping);
//    EXPECT_EQ("", diff);
//
// mapping[a] is the atom of the second molecule that atom a of the first
// one became, -1 for none. Atom indices may have holes on both sides.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/array.h"
#include "foundation/exception.h"
#include "molecule/molecule.h"

namespace tavrel_test
{
   // Bit values, to be combined with |; a new flag needs the next free power of two.
   enum MoleculeCompareFlags
   {
      // Plain hydrogen atoms of the first molecule may have no image (a
      // writer folded them into their neighbours); total hydrogens still
      // have to agree.
      CMP_ALLOW_FOLDED_HYDROGENS = 1,
      // Stereo groups may be renumbered and an AND or OR group may come
      // back with all its centres inverted, which means the same.
      CMP_GROUPS_AS_SETS = 2,
      // Highlighting is not compared.
      CMP_SKIP_HIGHLIGHTING = 4
   };

   // Mapping of a writer's atom order: atom written[i] became atom i.
   inline std::vector<int> mappingFromWritten(const tavrel::Array<int> &written, int vertex_end)
   {
      // vertex_end must lie above every index in written, since the writes are unchecked. Atoms
      // that were not written keep -1: written {2, 0, 3} with vertex_end 4 gives {1, -1, 0, 2}.
      std::vector<int> mapping(vertex_end, -1);
      for (int i = 0; i < written.size(); i++)
         mapping[written[i]] = i;
      return mapping;
   }

   namespace compare_detail
   {
      inline std::string atomName(int idx)
      {
         return "atom " + std::to_string(idx);
      }

      // An exception becomes the value -1, so two atoms whose hydrogens cannot be counted compare
      // equal, while a failure on one side only shows up as a difference.
      inline int totalH(tavrel::Molecule &mol, int idx)
      {
         try
         {
            return mol.getAtomTotalH(idx);
         }
         catch (const tavrel::Exception &)
         {
            return -1;
         }
      }

      // Pseudo-atoms and R-sites are ruled out before the element is asked for. A hydrogen with a
      // stated isotope or with two neighbours does not qualify, as folding it would lose
      // information.
      inline bool foldableHydrogen(tavrel::Molecule &mol, int idx)
      {
         return !mol.isPseudoAtom(idx) && !mol.isRSite(idx) && mol.getAtomNumber(idx) == 1 &&
                mol.getAtomIsotope(idx) == 0 && mol.getVertex(idx).degree() <= 1;
      }

      // +1 when x is the first substituent of a pair, -1 when it is the
      // second or is missing from a pair whose first member is another atom,
      // 0 when the pair says nothing about x.
      inline int sideSign(int x, int first, int second)
      {
         if (x == first)
            return 1;
         // The second condition covers a pair with one named member: with (7, -1), atom 3 can only
         // be the unnamed one and gets -1. With both members named, a stranger falls through to 0.
         if (x == second || (first >= 0 && second < 0))
            return -1;
         return 0;
      }
   } // namespace compare_detail

   // Stops at the first difference, so later sections may assume that everything checked before
   // them agreed. In particular, after the atom section each mapped atom has an existing image of
   // its own.
   inline std::string compareMolecules(tavrel::Molecule &a, tavrel::Molecule &b, const std::vector<int> &mapping,
                                       int flags = 0)
   {
      using namespace compare_detail;
      using tavrel::MoleculeStereocenters;

      // Indices outside the mapping, -1 included, count as unmapped, so substituent slots can be
      // passed in without a check.
      auto map = [&](int atom) { return atom >= 0 && atom < (int)mapping.size() ? mapping[atom] : -1; };

      // --- atoms ---
      std::vector<int> used(b.vertexEnd(), 0);
      int mapped = 0;
      for (int i = a.vertexBegin(); i != a.vertexEnd(); i = a.vertexNext(i))
      {
         int j = map(i);
         if (j < 0)
         {
            if ((flags & CMP_ALLOW_FOLDED_HYDROGENS) && foldableHydrogen(a, i))
               continue;
            return atomName(i) + " has no image";
         }
         // The range test has to come first, because hasVertex and used[j] are then given j as an
         // index. The used marks keep two atoms from sharing an image.
         if (j >= b.vertexEnd() || !b.hasVertex(j) || used[j])
            return atomName(i) + " maps to a missing or shared atom " + std::to_string(j);
         used[j] = 1;
         mapped++;

         std::string where = atomName(i) + " -> " + std::to_string(j) + ": ";
         // The kinds must agree before labels, R-site bits or elements are read, since the
         // branches below look only at the kind of the first atom and call the same getter on
         // both.
         if (a.isPseudoAtom(i) != b.isPseudoAtom(j))
            return where + "pseudo-atom on one side only";
         if (a.isRSite(i) != b.isRSite(j))
            return where + "R-site on one side only";
         if (a.isPseudoAtom(i))
         {
            if (std::string(a.getPseudoAtom(i)) != b.getPseudoAtom(j))
               return where + "labels " + a.getPseudoAtom(i) + " and " + b.getPseudoAtom(j);
         }
         else if (a.isRSite(i))
         {
            if (a.getRSiteBits(i) != b.getRSiteBits(j))
               return where + "R-site bits " + std::to_string(a.getRSiteBits(i)) + " and " +
                      std::to_string(b.getRSiteBits(j));
         }
         else
         {
            // Radicals and total hydrogens fall back to -1 when they cannot be determined, so the
            // table can be filled for both atoms before anything is compared.
            struct
            {
               const char *what;
               int va, vb;
            } props[] = {
                {"element", a.getAtomNumber(i), b.getAtomNumber(j)},
                {"isotope", a.getAtomIsotope(i), b.getAtomIsotope(j)},
                {"charge", a.getAtomCharge(i), b.getAtomCharge(j)},
                {"radical", a.getAtomRadical_NoThrow(i, -1), b.getAtomRadical_NoThrow(j, -1)},
                {"aromaticity", a.getAtomAromaticity(i), b.getAtomAromaticity(j)},
                {"total hydrogens", totalH(a, i), totalH(b, j)},
            };
            for (const auto &p : props)
               if (p.va != p.vb)
                  return where + p.what + " " + std::to_string(p.va) + " and " + std::to_string(p.vb);
         }
         if (!(flags & CMP_SKIP_HIGHLIGHTING) && a.isAtomHighlighted(i) != b.isAtomHighlighted(j))
            return where + "highlighted on one side only";
      }
      // No image is used twice, so mapped cannot exceed the vertex count, and equality means that
      // every atom of the second molecule was reached.
      if (mapped != b.vertexCount())
         return "the second molecule has " + std::to_string(b.vertexCount() - mapped) + " more atoms";

      // --- bonds ---
      int mapped_bonds = 0;
      // Sized by edgeEnd rather than edgeCount because edge indices may have holes. Entries left
      // at -1 are bonds without an image, which the cis-trans section tests for.
      std::vector<int> bond_map(a.edgeEnd(), -1);
      for (int e = a.edgeBegin(); e != a.edgeEnd(); e = a.edgeNext(e))
      {
         const tavrel::Edge &edge = a.getEdge(e);
         int x = map(edge.begin), y = map(edge.end);
         // Only folded hydrogens can still be unmapped here, as other atoms without an image have
         // already ended the comparison. Their bonds are passed over and stay out of mapped_bonds.
         if (x < 0 || y < 0)
            continue;
         // Looked up by its end atoms, because bond indices may differ between the two molecules.
         int f = b.findEdgeIndex(x, y);
         std::string where = "bond " + std::to_string(edge.begin) + "-" + std::to_string(edge.end) + ": ";
         if (f < 0)
            return where + "missing";
         if (a.getBondOrder(e) != b.getBondOrder(f))
            return where + "orders " + std::to_string(a.getBondOrder(e)) + " and " + std::to_string(b.getBondOrder(f));
         if (!(flags & CMP_SKIP_HIGHLIGHTING) && a.isBondHighlighted(e) != b.isBondHighlighted(f))
            return where + "highlighted on one side only";
         bond_map[e] = f;
         mapped_bonds++;
      }
      if (mapped_bonds != b.edgeCount())
         return "the second molecule has " + std::to_string(b.edgeCount() - mapped_bonds) + " more bonds";

      // --- stereocentres ---
      std::map<std::pair<int, int>, int> group_map, group_back, group_inversion;
      int centres = 0;
      for (int pos = a.stereocenters.begin(); pos != a.stereocenters.end(); pos = a.stereocenters.next(pos))
      {
         int atom, type, group, pyramid[4];
         a.stereocenters.get(pos, atom, type, group, pyramid);
         int j = map(atom);
         std::string where = "stereocentre " + std::to_string(atom) + ": ";
         if (!b.stereocenters.exists(j))
            return where + "missing";
         // Counted before the type checks, so that centres which leave the loop body early still
         // enter the total compared at the end.
         centres++;
         int type_b, group_b, pyramid_b[4];
         b.stereocenters.get(j, type_b, group_b, pyramid_b);
         if (type != type_b)
            return where + "types " + std::to_string(type) + " and " + std::to_string(type_b);
         // A centre of this type has no configuration to compare, so its pyramid is not examined.
         if (type == MoleculeStereocenters::STEREO_TYPE_ANY)
            continue;

         // perm[k] is the place in the second pyramid of the k-th substituent of the first. With
         // unchanged numbering, {1, 2, 3, -1} against {2, 1, 3, -1} gives {1, 0, 2, 3}. An
         // explicit hydrogen that was folded away maps to -1 and so matches the implicit one.
         int perm[4];
         for (int k = 0; k < 4; k++)
         {
            int image = pyramid[k] >= 0 ? map(pyramid[k]) : -1;
            perm[k] = -1;
            for (int m = 0; m < 4; m++)
               if (pyramid_b[m] == image)
                  perm[k] = m;
            if (perm[k] < 0)
               return where + "a substituent is not in the pyramid";
         }
         bool same = MoleculeStereocenters::isPyramidMappingRigid(perm);

         // Group numbers matter only for AND and OR centres; for the remaining types the
         // configuration alone decides.
         bool grouped = type == MoleculeStereocenters::STEREO_TYPE_AND || type == MoleculeStereocenters::STEREO_TYPE_OR;
         if (!grouped)
         {
            if (!same)
               return where + "configuration inverted";
            continue;
         }
         if (!(flags & CMP_GROUPS_AS_SETS))
         {
            if (group != group_b)
               return where + "groups " + std::to_string(group) + " and " + std::to_string(group_b);
            if (!same)
               return where + "configuration inverted";
            continue;
         }
         // The type is part of the key, so AND group 1 and OR group 1 stay separate. Two maps are
         // needed to make the renumbering one-to-one: group_map notices a group that was split,
         // group_back two groups that were merged.
         std::pair<int, int> key(type, group), key_b(type, group_b);
         auto found = group_map.find(key);
         if (found == group_map.end())
         {
            if (group_back.count(key_b))
               return where + "two groups became one";
            group_map[key] = group_b;
            group_back[key_b] = group;
            // The first centre met decides whether its whole group counts as kept or inverted.
            // Later centres must agree: if the first came back inverted and the second unchanged,
            // their relative configuration has changed, and that is a real difference.
            group_inversion[key] = same ? 1 : 0;
         }
         else
         {
            if (found->second != group_b)
               return where + "one group was split";
            if (group_inversion[key] != (same ? 1 : 0))
               return where + "configuration inverted within its group";
         }
      }
      if (centres != b.stereocenters.size())
         return "the second molecule has " + std::to_string(b.stereocenters.size() - centres) + " more stereocentres";

      // --- cis-trans ---
      // Which side of a double bond an atom is on, relative to the first
      // substituent of its end; the parities then relate two atoms.
      int parities = 0;
      for (int e = a.edgeBegin(); e != a.edgeEnd(); e = a.edgeNext(e))
      {
         int parity = a.cis_trans.getParity(e);
         int f = bond_map[e];
         std::string where = "double bond " + std::to_string(e) + ": ";
         // Bonds without a parity are skipped even if their image has one; the parity count after
         // the loop finds that case.
         if (parity == 0)
            continue;
         if (f < 0)
            return where + "has no image";
         int parity_b = b.cis_trans.getParity(f);
         if (parity_b == 0)
            return where + "parity lost";
         parities++;

         const int *sa = a.cis_trans.getSubstituents(e);
         const int *sb = b.cis_trans.getSubstituents(f);
         // Substituents 0 and 1 belong to the begin of the bond, 2 and 3 to its end. If the image
         // runs the other way, the two pairs trade places when they are looked up in sb.
         bool swapped = map(a.getEdge(e).begin) != b.getEdge(f).begin;
         // a mapped substituent on each end, with its sign in a
         int x = -1, sx = 1, y = -1, sy = 1;
         // Takes the first substituent that still has an image. When slot 0 is empty or was folded
         // away, slot 1 is used and sx becomes -1, as it lies on the opposite side.
         for (int k = 0; k < 2 && x < 0; k++)
            if (sa[k] >= 0 && map(sa[k]) >= 0)
            {
               x = map(sa[k]);
               sx = k == 0 ? 1 : -1;
            }
         for (int k = 2; k < 4 && y < 0; k++)
            if (sa[k] >= 0 && map(sa[k]) >= 0)
            {
               y = map(sa[k]);
               sy = k == 2 ? 1 : -1;
            }
         if (x < 0 || y < 0)
            return where + "substituents without images";
         int bx = swapped ? sideSign(x, sb[2], sb[3]) : sideSign(x, sb[0], sb[1]);
         int by = swapped ? sideSign(y, sb[0], sb[1]) : sideSign(y, sb[2], sb[3]);
         if (bx == 0 || by == 0)
            return where + "substituents differ";
         // The parity relates the first substituents of both ends, and each -1 flips the relation
         // for x and y. Cis with sx = -1 and sy = 1 makes x and y trans; if the second molecule
         // lists those two first, its parity must be trans, and both values come out false.
         bool cis_a = (parity == tavrel::MoleculeCisTrans::CIS_PARITY) == (sx * sy == 1);
         bool cis_b = (parity_b == tavrel::MoleculeCisTrans::CIS_PARITY) == (bx * by == 1);
         if (cis_a != cis_b)
            return where + "cis and trans";
      }
      int parities_b = 0;
      for (int f = b.edgeBegin(); f != b.edgeEnd(); f = b.edgeNext(f))
         if (b.cis_trans.getParity(f) != 0)
            parities_b++;
      if (parities != parities_b)
         return "the second molecule has " + std::to_string(parities_b - parities) + " more cis-trans parities";

      // --- allenes ---
      int allenes = 0;
      for (int pos = a.allene_stereo.begin(); pos != a.allene_stereo.end(); pos = a.allene_stereo.next(pos))
      {
         int atom, left, right, subst[4], parity;
         a.allene_stereo.get(pos, atom, left, right, subst, parity);
         int j = map(atom);
         std::string where = "allene centre " + std::to_string(atom) + ": ";
         if (!b.allene_stereo.isCenter(j))
            return where + "missing";
         allenes++;
         int left_b, right_b, subst_b[4], parity_b;
         b.allene_stereo.getByAtomIdx(j, left_b, right_b, subst_b, parity_b);
         // As with double bonds, the ends may be listed in the opposite order. This only selects
         // the pair to search; it does not change the parity expected.
         bool swapped = map(left) != left_b;
         int x = map(subst[0]), y = map(subst[2]);
         int bx = swapped ? sideSign(x, subst_b[2], subst_b[3]) : sideSign(x, subst_b[0], subst_b[1]);
         int by = swapped ? sideSign(y, subst_b[0], subst_b[1]) : sideSign(y, subst_b[2], subst_b[3]);
         if (x < 0 || y < 0 || bx == 0 || by == 0)
            return where + "substituents differ";
         // One exchanged pair reverses the parity, two cancel out. Equal parities are therefore
         // required when bx * by is 1, and different ones when it is -1.
         if ((parity == parity_b) != (bx * by == 1))
            return where + "parity inverted";
      }
      if (allenes != b.allene_stereo.size())
         return "the second molecule has more allene centres";

      // --- attachment points ---
      if (a.attachmentPointCount() != b.attachmentPointCount())
         return "attachment point orders " + std::to_string(a.attachmentPointCount()) + " and " +
                std::to_string(b.attachmentPointCount());
      // Orders count from 1, and -1 ends the list of points within an order.
      for (int order = 1; order <= a.attachmentPointCount(); order++)
      {
         std::vector<int> sa, sb;
         // Only the points of the first molecule go through the mapping, which puts both lists in
         // the numbering of the second.
         for (int k = 0; a.getAttachmentPoint(order, k) != -1; k++)
            sa.push_back(map(a.getAttachmentPoint(order, k)));
         for (int k = 0; b.getAttachmentPoint(order, k) != -1; k++)
            sb.push_back(b.getAttachmentPoint(order, k));
         // Sorted because the sequence of points within one order carries no meaning here; a point
         // listed twice still has to appear twice on both sides.
         std::sort(sa.begin(), sa.end());
         std::sort(sb.begin(), sb.end());
         if (sa != sb)
            return "attachment points of order " + std::to_string(order) + " differ";
      }
      return "";
   }
} // namespace tavrel_test

#endif
