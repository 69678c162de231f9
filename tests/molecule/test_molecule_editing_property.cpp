// Properties over random builder molecules: both clones equal their source
// under their mappings (records, orders, directions, stereo stores, S-groups,
// highlighting, attachments), and after random removals every derived value
// of a kept atom is what a freshly built molecule answers.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::MoleculeBuilder;

namespace
{
   // Wraps a seeded generator that all random choices go through, so the seed shown by a failing
   // test replays the same sequence of numbers. Adding, dropping or moving a draw shifts every
   // later one, and each seed then stands for another molecule.
   struct Random
   {
      std::mt19937 gen;
      explicit Random(unsigned seed) : gen(seed)
      {
      }
      // Takes the remainder of a raw generator value instead of using a standard distribution,
      // whose results differ between library implementations. n has to be positive: zero would be
      // a division by zero.
      int below(int n)
      {
         return (int)(gen() % (unsigned)n);
      }
      // True for `percent` of the hundred equally wide cases: chance(15) holds for draws 0 to 14.
      // It uses up one draw whichever way it falls.
      bool chance(int percent)
      {
         return below(100) < percent;
      }
      // Gives one of 1000 values in steps of 0.01, from -5.00 to 4.99; a draw of 250 becomes 2.5 -
      // 5 = -2.5.
      float coord()
      {
         return (float)below(1000) / 100.0f - 5.0f;
      }
   };

   // Bond-order units a neutral atom may spend. The default covers the hydrogen and the halogens
   // of the element table below; holes and R-sites do not get here, because room() answers for
   // them first.
   int maxValence(int element)
   {
      switch (element)
      {
      case 6:
         return 4;
      case 7:
         return 3;
      case 8:
         return 2;
      default:
         return 1;
      }
   }

   // A random structure with atom and bond holes, coordinates, wedges, an
   // allene, stereocentres, cis-trans bonds from the drawing, S-groups of
   // every kind, highlighting, an R-site, sometimes an aromatic ring, and, when
   // asked, attachment points.
   void randomMolecule(Molecule &mol, Random &rnd, bool attachment_points)
   {
      MoleculeBuilder b(mol);
      // These three vectors run parallel to the builder's positions. Each atom or hole given to
      // the builder has to push one entry to all three, or room() and link() would read the entry
      // of another atom.
      std::vector<int> local_used;    // bond-order units per builder position
      std::vector<int> local_element; // 0 for holes
      std::vector<int> local_charge;
      std::vector<std::pair<int, int>> bonded;

      // Returns the builder position of the new atom, not its index in the molecule; b.atomIdx()
      // translates one into the other later.
      auto add = [&](int element, int charge = 0, int isotope = 0) {
         b.atom(element, charge, isotope).xyz(rnd.coord(), rnd.coord());
         local_used.push_back(0);
         local_element.push_back(element);
         local_charge.push_back(charge);
         return (int)local_used.size() - 1;
      };
      // Looks for the pair in both directions. Pairs whose bond was made a hole are listed too, so
      // such a pair is not drawn a second time.
      auto isBonded = [&](int x, int y) {
         for (auto &p : bonded)
            if ((p.first == x && p.second == y) || (p.first == y && p.second == x))
               return true;
         return false;
      };
      // Does not check for free valence; the caller does that with room() or, as for the allene,
      // knows that the orders fit. One bond in five gets a direction of 1 to 3.
      auto link = [&](int x, int y, int order) {
         b.bond(x, y, order, rnd.chance(20) ? 1 + rnd.below(3) : 0);
         local_used[x] += order;
         local_used[y] += order;
         bonded.push_back({x, y});
      };

      // allene: a1-L=C=R-c1
      int left = add(6), centre = add(6), right = add(6), a1 = add(6), c1 = add(6);
      // The two double bonds spend all four units of the centre, so the random loop further down
      // cannot bond it again. Each end has spent 3 of 4 and can still take one single bond.
      link(left, centre, 2);
      link(centre, right, 2);
      link(left, a1, 1);
      link(right, c1, 1);

      // sometimes a benzene ring apart, written aromatic
      if (rnd.chance(40))
      {
         int first = add(6);
         for (int k = 1; k < 6; k++)
            add(6);
         for (int k = 0; k < 6; k++)
         {
            // Bypasses link(), as the aromatic order is a code and not a number of units to add
            // up. The remainder closes the ring: k = 5 bonds the last atom to the first.
            b.bond(first + k, first + (k + 1) % 6, AROMATIC_BOND_ORDER);
            bonded.push_back({first + k, first + (k + 1) % 6});
            // Marks the carbon as full: room() gives 4 - 4 = 0, so no random bond reaches the ring
            // and it stays a component of its own.
            local_used[first + k] = 4;
         }
      }

      // Repeated entries act as weights: four of the nine draws give carbon.
      const int elements[] = {6, 6, 6, 6, 7, 8, 9, 17, 1};
      // Between 6 and 19 further positions, holes included.
      int n = 6 + rnd.below(14);
      for (int i = 0; i < n; i++)
      {
         if (rnd.chance(15))
         {
            // A hole takes up a builder position like an atom does, hence the entries in the
            // parallel vectors. Its element 0 makes room() answer 0, so it is not chosen as the
            // end of a bond.
            b.holeAtom();
            local_used.push_back(0);
            local_element.push_back(0);
            local_charge.push_back(0);
            continue;
         }
         int e = elements[rnd.below(9)];
         // One nitrogen in five carries a positive charge and one carbon in ten the isotope 13.
         // The element is tested first, so the other elements use up no draw here.
         add(e, e == 7 && rnd.chance(20) ? 1 : 0, e == 6 && rnd.chance(10) ? 13 : 0);
      }
      int rsite = -1;
      if (rnd.chance(50))
      {
         // The bits are 1 to 3, so at least one bit is set. The atom is not made through add(),
         // and its vector entries are therefore pushed by hand.
         b.atom(RSITE_ATOM_NUMBER).rsiteBits(1 + rnd.below(3)).xyz(rnd.coord(), rnd.coord());
         local_used.push_back(0);
         local_element.push_back(RSITE_ATOM_NUMBER);
         local_charge.push_back(0);
         rsite = (int)local_used.size() - 1;
      }

      int atoms = (int)local_used.size();
      // Units an atom can still spend, with at most one bond for an R-site. A charged nitrogen
      // with one single bond has 3 + 1 - 1 = 3 left.
      auto room = [&](int x) {
         int e = local_element[x];
         if (e == 0)
            return 0;
         if (e == RSITE_ATOM_NUMBER)
            return local_used[x] == 0 ? 1 : 0;
         // an ammonium nitrogen takes a fourth bond
         return maxValence(e) + (local_charge[x] == 1 ? 1 : 0) - local_used[x];
      };
      // Three tries per position, many of them rejected, so atoms can stay unbonded and the
      // molecule may fall into several components.
      for (int tries = 0; tries < atoms * 3; tries++)
      {
         int x = rnd.below(atoms), y = rnd.below(atoms);
         if (x == y || isBonded(x, y) || room(x) < 1 || room(y) < 1)
            continue;
         if (rnd.chance(10))
         {
            // A hole bond spends no units at its ends, since no bond remains there; only the pair
            // is remembered.
            b.holeBond(x, y);
            bonded.push_back({x, y});
            continue;
         }
         int order = 1;
         // A double bond needs two units at both ends. An R-site has room for one at most and so
         // gets single bonds only.
         if (rnd.chance(25) && room(x) >= 2 && room(y) >= 2)
            order = 2;
         link(x, y, order);
      }
      b.done();

      // From here on the stores take molecule indices, so positions go through atomIdx(). Slots 0
      // and 1 belong to the left end, 2 and 3 to the right, and -1 marks a slot without an atom.
      const int subst[4] = {b.atomIdx(a1), -1, b.atomIdx(c1), -1};
      mol.allene_stereo.add(b.atomIdx(centre), b.atomIdx(left), b.atomIdx(right), subst, 1 + rnd.below(2));

      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         const Vertex &v = mol.getVertex(i);
         // Candidates are saturated carbons with at least three drawn neighbours, and about 30
         // percent of them are passed over. Whether the neighbours differ chemically is not asked,
         // as the tests need stored records to compare, not true stereocentres.
         if (mol.getAtomNumber(i) != 6 || v.degree() < 3 || !mol.isSaturatedAtom(i) || rnd.chance(30))
            continue;
         // With three drawn neighbours the last entry stays -1, for example {4, 7, 9, -1}.
         int pyramid[4] = {-1, -1, -1, -1};
         int k = 0;
         for (int j = v.neiBegin(); j != v.neiEnd() && k < 4; j = v.neiNext(j))
            pyramid[k++] = v.neiVertex(j);
         int type = 2 + rnd.below(3);
         // An ABS centre gets group 0; for the other two types the group is 1 or 2.
         mol.stereocenters.add(i, type, type == MoleculeStereocenters::STEREO_TYPE_ABS ? 0 : 1 + rnd.below(2),
                               pyramid);
      }
      mol.cis_trans.build(nullptr);

      // Indices have gaps where the holes were, so a random pick goes through these lists and not
      // through a number below the count.
      std::vector<int> live_atoms, live_bonds;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         live_atoms.push_back(i);
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
         live_bonds.push_back(i);
      // The result is not empty: when no atom is drawn, one is picked. The multiple group below
      // relies on this when it reads atoms[0]. The allene atoms guarantee that there is something
      // to pick from.
      auto someAtoms = [&]() {
         std::vector<int> out;
         for (int a : live_atoms)
            if (rnd.chance(30))
               out.push_back(a);
         if (out.empty())
            out.push_back(live_atoms[rnd.below((int)live_atoms.size())]);
         return out;
      };
      // Unlike someAtoms(), this may return an empty list, so groups without bonds are covered as
      // well.
      auto someBonds = [&]() {
         std::vector<int> out;
         for (int e : live_bonds)
            if (rnd.chance(20))
               out.push_back(e);
         return out;
      };

      int d = tavrel_test::addSGroup(mol.data_sgroups, someAtoms(), someBonds());
      mol.data_sgroups.at(d).field_name.readString("F", true);
      mol.data_sgroups.at(d).data.readString(std::to_string(rnd.below(100)).c_str(), true);
      mol.data_sgroups.at(d).position_code = rnd.below(4);
      mol.data_sgroups.at(d).display_pos.set(rnd.coord(), rnd.coord());
      int s = tavrel_test::addSGroup(mol.superatoms, someAtoms(), someBonds());
      mol.superatoms.at(s).label.readString("X", true);
      // Any bond of the molecule will do, even one outside the group; the clone comparison only
      // asks that the index is translated.
      mol.superatoms.at(s).attachment_bond = live_bonds.empty() ? -1 : live_bonds[rnd.below((int)live_bonds.size())];
      int r = tavrel_test::addSGroup(mol.repeating_units, someAtoms(), someBonds());
      mol.repeating_units.at(r).connectivity = rnd.below(4);
      int m = tavrel_test::addSGroup(mol.multiple_groups, someAtoms());
      mol.multiple_groups.at(m).parent_atoms.push(mol.multiple_groups.at(m).atoms[0]);
      mol.multiple_groups.at(m).multiplier = 1 + rnd.below(3);
      tavrel_test::addSGroup(mol.generic_sgroups, someAtoms(), someBonds());

      tavrel_test::highlight(mol, someAtoms(), someBonds());
      // The first round uses order 1 or 2 and the second 2 or 3, so both may use order 2. With the
      // flag off nothing is drawn here, and no draw follows in this function, so a seed gives the
      // same molecule either way, apart from the attachment points.
      for (int k = 1; k <= 2 && attachment_points; k++)
         if (rnd.chance(50))
            mol.addAttachmentPoint(k + rnd.below(2), live_atoms[rnd.below((int)live_atoms.size())]);
      if (rsite >= 0)
      {
         const Vertex &v = mol.getVertex(b.atomIdx(rsite));
         // The random loop may have left the R-site without a bond, and then there is no neighbour
         // to name as its first attachment.
         if (v.degree() > 0)
            mol.setRSiteAttachmentOrder(b.atomIdx(rsite), v.neiVertex(v.neiBegin()), 1);
      }
      mol.name.readString("random", true);
   }

   // Brings a pyramid to a comparable form and returns its entry k. Renumbering can change which
   // entry is the smallest, so both sides are normalized before they are compared. Entries of -1
   // are not looked up in the mapping, and the caller's array stays as it was because the work is
   // done on a copy.
   int normalizedPyramidEntry(const int *pyramid, const Array<int> &mapping, int k, bool map)
   {
      int p[4];
      for (int i = 0; i < 4; i++)
         p[i] = (!map || pyramid[i] < 0) ? pyramid[i] : mapping[pyramid[i]];
      MoleculeStereocenters::moveMinimalToEnd(p);
      return p[k];
   }

   void expectSameGroupLists(const BaseMolecule::SGroup &a, const BaseMolecule::SGroup &b, const Array<int> &mapping,
                             const Array<int> &bond_mapping)
   {
      // The sizes are asserted first because the loop indexes both lists with one counter. The
      // lists are compared in order, so a clone that holds the same atoms in another order fails.
      ASSERT_EQ(a.atoms.size(), b.atoms.size());
      for (int i = 0; i < a.atoms.size(); i++)
         EXPECT_EQ(mapping[a.atoms[i]], b.atoms[i]);
      ASSERT_EQ(a.bonds.size(), b.bonds.size());
      for (int i = 0; i < a.bonds.size(); i++)
         EXPECT_EQ(bond_mapping[a.bonds[i]], b.bonds[i]);
   }

   // Walks two pools side by side, each with its own index, because removed entries may leave gaps
   // in one and not in the other. `fields` compares what is particular to the kind of group.
   template <typename T, typename F>
   void expectSamePools(ObjPool<T> &a, ObjPool<T> &b, const Array<int> &mapping, const Array<int> &bond_mapping,
                        F fields)
   {
      ASSERT_EQ(a.size(), b.size());
      for (int i = a.begin(), j = b.begin(); i != a.end(); i = a.next(i), j = b.next(j))
      {
         // A failed ASSERT inside this call leaves only that helper; the loop goes on, and the
         // test learns of it through HasFatalFailure().
         expectSameGroupLists(a.at(i), b.at(j), mapping, bond_mapping);
         fields(a.at(i), b.at(j));
      }
   }

   // An empty array has no terminating zero and must not be read as a C string. An array with
   // content has to end in one.
   std::string text(const Array<char> &a)
   {
      return a.size() == 0 ? std::string() : std::string(a.data());
   }

   // dst equals src under the atom mapping; fills the bond mapping.
   void expectEqualUnder(Molecule &src, Molecule &dst, const Array<int> &mapping, Array<int> &bond_mapping)
   {
      // The loops below walk the source only, so an extra atom or bond in the clone would show up
      // just in these counts.
      ASSERT_EQ(src.vertexCount(), dst.vertexCount());
      ASSERT_EQ(src.edgeCount(), dst.edgeCount());
      EXPECT_EQ(src.have_xyz, dst.have_xyz);
      EXPECT_EQ(text(src.name), text(dst.name));

      for (int i = src.vertexBegin(); i != src.vertexEnd(); i = src.vertexNext(i))
      {
         int j = mapping[i];
         // Has to be fatal, as j serves as an index in all the lines that follow.
         ASSERT_GE(j, 0) << i;
         EXPECT_EQ(src.getAtomNumber(i), dst.getAtomNumber(j)) << i;
         EXPECT_EQ(src.getAtomCharge(i), dst.getAtomCharge(j)) << i;
         EXPECT_EQ(src.getAtomIsotope(i), dst.getAtomIsotope(j)) << i;
         if (!src.isRSite(i))
         {
            // -9 stands for a count that cannot be worked out: two atoms without an answer agree,
            // while an answer on one side only is a mismatch.
            EXPECT_EQ(src.getImplicitH_NoThrow(i, -9), dst.getImplicitH_NoThrow(j, -9)) << i;
         }
         EXPECT_EQ(src.getAtomXyz(i).x, dst.getAtomXyz(j).x) << i;
         EXPECT_EQ(src.getAtomXyz(i).y, dst.getAtomXyz(j).y) << i;
         EXPECT_EQ(src.isAtomHighlighted(i), dst.isAtomHighlighted(j)) << i;
         if (src.isRSite(i))
         {
            EXPECT_EQ(src.getRSiteBits(i), dst.getRSiteBits(j));
            int att = src.getRSiteAttachmentPointByOrder(i, 1);
            // An absent attachment stays -1; looking it up in the mapping would index with a
            // negative number.
            EXPECT_EQ(att < 0 ? -1 : mapping[att], dst.getRSiteAttachmentPointByOrder(j, 1)) << i;
         }
         Array<int> orders_src, orders_dst;
         src.getAttachmentIndicesForAtom(i, orders_src);
         dst.getAttachmentIndicesForAtom(j, orders_dst);
         EXPECT_EQ(tavrel_test::toVector(orders_src), tavrel_test::toVector(orders_dst)) << i;
      }
      EXPECT_EQ(src.attachmentPointCount(), dst.attachmentPointCount());

      bond_mapping.clear();
      // Sized by the end index and not by the count, because source bond indices can have gaps;
      // the gaps keep -1.
      bond_mapping.expandFill(src.edgeEnd(), -1);
      for (int i = src.edgeBegin(); i != src.edgeEnd(); i = src.edgeNext(i))
      {
         int j = Graph::findMappedEdge(src, dst, i, mapping.data());
         ASSERT_GE(j, 0) << i;
         bond_mapping[i] = j;
         // The bond was looked up by its two atoms, which says nothing about which comes first.
         // The begin atom has to map to the begin atom too, since a bond direction depends on the
         // order of the ends.
         EXPECT_EQ(dst.getEdge(j).begin, mapping[src.getEdge(i).begin]) << i;
         EXPECT_EQ(src.getBondOrder(i), dst.getBondOrder(j)) << i;
         EXPECT_EQ(src.getBondDirection(i), dst.getBondDirection(j)) << i;
         EXPECT_EQ(src.isBondHighlighted(i), dst.isBondHighlighted(j)) << i;
         EXPECT_EQ(src.cis_trans.getParity(i), dst.cis_trans.getParity(j)) << i;
         // Substituents are compared only on bonds with a parity, slot by slot and without
         // normalizing, so the clone has to keep their order.
         if (src.cis_trans.getParity(i) != 0)
            for (int k = 0; k < 4; k++)
            {
               int s = src.cis_trans.getSubstituents(i)[k];
               EXPECT_EQ(s < 0 ? -1 : mapping[s], dst.cis_trans.getSubstituents(j)[k]) << i;
            }
      }

      EXPECT_EQ(src.stereocenters.size(), dst.stereocenters.size());
      for (int p = src.stereocenters.begin(); p != src.stereocenters.end(); p = src.stereocenters.next(p))
      {
         int atom, type, group, pyramid[4];
         src.stereocenters.get(p, atom, type, group, pyramid);
         int j = mapping[atom];
         ASSERT_TRUE(dst.stereocenters.exists(j)) << atom;
         EXPECT_EQ(type, dst.stereocenters.getType(j));
         EXPECT_EQ(group, dst.stereocenters.getGroup(j));
         for (int k = 0; k < 4; k++)
            EXPECT_EQ(normalizedPyramidEntry(pyramid, mapping, k, true),
                      normalizedPyramidEntry(dst.stereocenters.getPyramid(j), mapping, k, false))
                << atom;
      }

      EXPECT_EQ(src.allene_stereo.size(), dst.allene_stereo.size());
      for (int p = src.allene_stereo.begin(); p != src.allene_stereo.end(); p = src.allene_stereo.next(p))
      {
         int atom, left, right, subst[4], parity;
         src.allene_stereo.get(p, atom, left, right, subst, parity);
         int l2, r2, s2[4], p2;
         // Fatal, because the next call looks the record up by this very atom.
         ASSERT_TRUE(dst.allene_stereo.isCenter(mapping[atom]));
         dst.allene_stereo.getByAtomIdx(mapping[atom], l2, r2, s2, p2);
         EXPECT_EQ(mapping[left], l2);
         EXPECT_EQ(mapping[right], r2);
         EXPECT_EQ(parity, p2);
         // Allene substituents are compared slot for slot, unlike the pyramids above: left and
         // right and the order within each end must survive the clone.
         for (int k = 0; k < 4; k++)
            EXPECT_EQ(subst[k] < 0 ? -1 : mapping[subst[k]], s2[k]);
      }

      using BM = BaseMolecule;
      expectSamePools(src.data_sgroups, dst.data_sgroups, mapping, bond_mapping,
                      [](BM::DataSGroup &a, BM::DataSGroup &b) {
                         EXPECT_EQ(text(a.field_name), text(b.field_name));
                         EXPECT_EQ(text(a.data), text(b.data));
                         EXPECT_EQ(a.position_code, b.position_code);
                         EXPECT_EQ(a.display_pos.x, b.display_pos.x);
                      });
      expectSamePools(src.superatoms, dst.superatoms, mapping, bond_mapping, [&](BM::Superatom &a, BM::Superatom &b) {
         EXPECT_EQ(text(a.label), text(b.label));
         // A bond index kept inside a group has to be translated like the bond list. This needs
         // bond_mapping complete, so the pools are compared after the bond loop.
         EXPECT_EQ(a.attachment_bond < 0 ? -1 : bond_mapping[a.attachment_bond], b.attachment_bond);
      });
      expectSamePools(src.repeating_units, dst.repeating_units, mapping, bond_mapping,
                      [](BM::RepeatingUnit &a, BM::RepeatingUnit &b) { EXPECT_EQ(a.connectivity, b.connectivity); });
      expectSamePools(src.multiple_groups, dst.multiple_groups, mapping, bond_mapping,
                      [&](BM::MultipleGroup &a, BM::MultipleGroup &b) {
                         EXPECT_EQ(a.multiplier, b.multiplier);
                         ASSERT_EQ(a.parent_atoms.size(), b.parent_atoms.size());
                         for (int i = 0; i < a.parent_atoms.size(); i++)
                            EXPECT_EQ(mapping[a.parent_atoms[i]], b.parent_atoms[i]);
                      });
      expectSamePools(src.generic_sgroups, dst.generic_sgroups, mapping, bond_mapping,
                      [](BM::SGroup &, BM::SGroup &) {});
   }

   // Turns a thrown error into -9, so two atoms that both refuse an answer compare equal and one
   // refusal against a number does not.
   int totalH(Molecule &mol, int atom)
   {
      try
      {
         return mol.getAtomTotalH(atom);
      }
      catch (Exception &)
      {
         return -9;
      }
   }
} // namespace

TEST(MoleculeEditingProperty, BothClonesEqualTheirSource)
{
   for (unsigned seed = 1; seed <= 150; seed++)
   {
      SCOPED_TRACE(seed);
      Random rnd(seed);
      Molecule src;
      randomMolecule(src, rnd, true);

      Molecule dense;
      Array<int> atom_list, mapping, bond_mapping;
      dense.clone(src, &atom_list, &mapping, 0);
      expectEqualUnder(src, dense, mapping, bond_mapping);
      // An ASSERT in the helper returns from the helper alone. Without this check the loops below
      // would read a bond mapping that may be half filled.
      if (HasFatalFailure())
         return;
      // dense in source order: atoms and bonds both
      int expected = 0;
      // For example, source atoms 0, 2 and 3 map to 0, 1 and 2, and atom_list holds 0, 2, 3: the
      // two arrays are inverse to each other.
      for (int i = src.vertexBegin(); i != src.vertexEnd(); i = src.vertexNext(i))
      {
         EXPECT_EQ(mapping[i], expected);
         EXPECT_EQ(atom_list[expected], i);
         expected++;
      }
      expected = 0;
      // EXPECT_EQ evaluates each argument once, so the increment inside it counts one step per
      // bond.
      for (int i = src.edgeBegin(); i != src.edgeEnd(); i = src.edgeNext(i))
         EXPECT_EQ(bond_mapping[i], expected++);

      Molecule same;
      same.clone_KeepIndices(src, 0);
      Array<int> identity;
      // Gaps keep -1, so only live atoms map to themselves.
      identity.expandFill(src.vertexEnd(), -1);
      for (int i = src.vertexBegin(); i != src.vertexEnd(); i = src.vertexNext(i))
         identity[i] = i;
      expectEqualUnder(src, same, identity, bond_mapping);
      if (HasFatalFailure())
         return;
      // Equal bonds are not enough here: each must also keep its index, gaps included.
      for (int i = src.edgeBegin(); i != src.edgeEnd(); i = src.edgeNext(i))
         EXPECT_EQ(bond_mapping[i], i);
   }
}

// Removals adjust the caches of the atoms that stay; nothing they answer
// afterwards may differ from a molecule built with the final atoms and bonds.
TEST(MoleculeEditingProperty, DerivedValuesAfterRemovalsEqualAFreshBuild)
{
   for (unsigned seed = 1; seed <= 200; seed++)
   {
      SCOPED_TRACE(seed);
      Random rnd(seed);
      Molecule mol;
      // No attachment points, because the fresh molecule built below does not receive any.
      randomMolecule(mol, rnd, false);
      std::vector<int> degree_before(mol.vertexEnd(), 0);
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         degree_before[i] = mol.getVertex(i).degree();
      // the reader's view: every value asked once before the edits
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         if (mol.isRSite(i))
            continue;
         // The answers are dropped; asking is what leaves stored values behind for the removals to
         // adjust.
         totalH(mol, i);
         mol.getAtomConnectivity_NoThrow(i, -1);
         mol.getAtomValence_NoThrow(i, -1);
         mol.getAtomAromaticity(i);
      }

      int edits = 1 + rnd.below(4);
      // One to four edits, and the loop stops when a single atom is left, so there is something to
      // compare in the end.
      for (int e = 0; e < edits && mol.vertexCount() > 1; e++)
      {
         if (rnd.chance(50) && mol.edgeCount() > 0)
         {
            // Picks the k-th live bond by stepping through the iteration, since an index below the
            // count may be a gap. With no bonds left, the other branch removes an atom instead.
            int k = rnd.below(mol.edgeCount());
            int bond = mol.edgeBegin();
            while (k-- > 0)
               bond = mol.edgeNext(bond);
            mol.removeBond(bond);
         }
         else
         {
            int k = rnd.below(mol.vertexCount());
            int atom = mol.vertexBegin();
            while (k-- > 0)
               atom = mol.vertexNext(atom);
            mol.removeAtom(atom);
         }
         // some values are asked between the edits as well
         int atom = mol.vertexBegin();
         if (atom != mol.vertexEnd())
            totalH(mol, atom);
      }

      Molecule fresh;
      Array<int> image;
      image.expandFill(mol.vertexEnd(), -1);
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         // The fresh atoms are numbered from the surviving ones, so `image` translates old
         // indices. All atoms are added before the first bond, which needs the images of both its
         // ends.
         image[i] = fresh.addAtom(mol.getAtomNumber(i));
         if (mol.getAtomCharge(i) != 0)
            fresh.setAtomCharge(image[i], mol.getAtomCharge(i));
         if (mol.getAtomIsotope(i) != 0)
            fresh.setAtomIsotope(image[i], mol.getAtomIsotope(i));
      }
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
         fresh.addBond(image[mol.getEdge(i).begin], image[mol.getEdge(i).end], mol.getBondOrder(i));
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         if (mol.isRSite(i))
            fresh.setRSiteBits(image[i], mol.getRSiteBits(i));

      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         // a lost neighbour counts as a hydrogen, which an explicit hydrogen
         // atom cannot carry: such an atom is no fresh hydrogen atom
         if (mol.isRSite(i) || (mol.getAtomNumber(i) == 1 && mol.getVertex(i).degree() < degree_before[i]))
            continue;
         int j = image[i];
         EXPECT_EQ(mol.getImplicitH_NoThrow(i, -9), fresh.getImplicitH_NoThrow(j, -9)) << i;
         // Asked on both sides through the wrapper, so an atom whose hydrogens cannot be counted
         // must fail in both molecules.
         EXPECT_EQ(totalH(mol, i), totalH(fresh, j)) << i;
         EXPECT_EQ(mol.getAtomConnectivity_NoThrow(i, -9), fresh.getAtomConnectivity_NoThrow(j, -9)) << i;
         EXPECT_EQ(mol.getAtomValence_NoThrow(i, -9), fresh.getAtomValence_NoThrow(j, -9)) << i;
         EXPECT_EQ(mol.getAtomRadical_NoThrow(i, -9), fresh.getAtomRadical_NoThrow(j, -9)) << i;
         EXPECT_EQ(mol.getAtomAromaticity(i), fresh.getAtomAromaticity(j)) << i;
      }
   }
}
