// V2000 Molfiles: the counts line, the atom and bond columns, the property
// lines, the post-load step and RG-files; one table per family.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_molfile_loader_helpers.h"

using namespace tavrel;
using namespace tavrel_test;

namespace
{
   using QM = QueryMolecule;
   using MolCheck = std::function<void(Molecule &)>;
   using QueryCheck = std::function<void(QueryMolecule &)>;

   // The three header lines that come before the counts line. The first is the molecule name,
   // which the counts-line test reads back as "name", so changing it here means changing that
   // check too.
   const char *HEADER = "name\n  program\ncomment\n";

   // Element, label, charge, isotope, radical, explicit valence and implicit
   // hydrogens of one atom.
   std::string describe(Molecule &mol, int atom)
   {
      // snprintf gets the size of this buffer, so a very long pseudo-atom label would be cut short
      // instead of running past the end.
      char buf[160];
      // The values are printed in a fixed order so that a table row can state a whole atom as one
      // string. A pseudo-atom adds a blank and its label after the number, as in "106 Ph q=0 ...".
      // Radical and hydrogens are written as 0 for pseudo-atoms and R-sites without asking the
      // molecule, and val=-1 means that no explicit valence is set, which keeps it apart from a
      // real valence of 0.
      snprintf(buf, sizeof(buf), "%d%s%s q=%d iso=%d rad=%d val=%d h=%d", mol.getAtomNumber(atom),
               mol.isPseudoAtom(atom) ? " " : "", mol.isPseudoAtom(atom) ? mol.getPseudoAtom(atom) : "",
               mol.getAtomCharge(atom), mol.getAtomIsotope(atom),
               mol.isPseudoAtom(atom) || mol.isRSite(atom) ? 0 : mol.getAtomRadical_NoThrow(atom, -1),
               mol.isExplicitValenceSet(atom) ? mol.getExplicitValence(atom) : -1,
               mol.isPseudoAtom(atom) || mol.isRSite(atom) ? 0 : mol.getImplicitH_NoThrow(atom, -1));
      return buf;
   }

   // The one constraint of a type in an atom's tree.
   QM::Atom *constraintOf(QueryMolecule &q, int atom, int type)
   {
      // The result can be null when the tree holds no such constraint, so a caller has to test it
      // before reading the bounds, as rangeOf() does.
      return q.getAtom(atom).sureConstraint(type);
   }

   // Turns a constraint into text so that one comparison covers the lower bound, the upper bound
   // and the absence of the constraint. An exact value 3 reads "3..3", an open one such as "6 or
   // more" reads "6..100", and an atom without the constraint reads "none".
   std::string rangeOf(QueryMolecule &q, int atom, int type)
   {
      QM::Atom *c = constraintOf(q, atom, type);
      // This has to come before the bounds are read, because the pointer is null when the atom
      // does not carry the constraint. Several rows expect exactly this "none".
      if (c == nullptr)
         return "none";
      return std::to_string(c->value_min) + ".." + std::to_string(c->value_max);
   }

   // A 2D stereocentre: C1 with F (wedged), Cl and Br, and its hydrogen.
   std::vector<std::string> centerAtoms()
   {
      // The three neighbours sit about one unit from the carbon at 0, 120 and 240 degrees, so the
      // flat drawing is symmetric and only the wedge tells the two mirror images apart. The
      // hydrogen is not drawn; it is the implicit fourth neighbour.
      return {atomLine(0, 0, "C"), atomLine(1, 0, "F"), atomLine(-0.5f, 0.866f, "Cl"),
              atomLine(-0.5f, -0.866f, "Br")};
   }

   // Only the bond to F takes the stereo code: 1 for up, 6 for down, 4 for either. The centre is
   // the first atom of each bond, and that matters for the wedge, since a Molfile wedge has its
   // narrow end at the bond's first atom.
   std::vector<std::string> centerBonds(int stereo = 1)
   {
      return {bondLine(1, 2, 1, stereo), bondLine(1, 3, 1), bondLine(1, 4, 1)};
   }

   // trans-2-butene drawn in the plane; the double bond is bond 2 (index 1).
   std::vector<std::string> buteneAtoms(const std::string &rest = atomRest())
   {
      // The two methyls lie on opposite sides of the double bond: atom 1 at y=0 lies below its
      // line and atom 4 at y=0.866 above it. The rest argument is put on all four atoms, which is
      // how the stereo care test marks both ends at once.
      return {atomLine(0, 0, "C", 0, 0, rest), atomLine(1, 0, "C", 0, 0, rest),
              atomLine(1.5f, 0.866f, "C", 0, 0, rest), atomLine(2.5f, 0.866f, "C", 0, 0, rest)};
   }

   // --- counts line ------------------------------------------------------------------------------------------------

   TEST(MolfileLoaderCountsLine, Table)
   {
      // One carbon line with its newline, for the rows that assemble their text by hand instead of
      // calling molfile2000().
      std::string atom = atomLine(0, 0, "C") + "\n";
      // Two atoms and one bond. The V3000 rows put this after a counts line that announces 0 atoms
      // and still expect 2, so the count has to come from the V3000 block and not from the counts
      // line.
      std::string v3000_body = ctab3000({"1 C 0 0 0 0", "2 O 1 0 0 0"}, {"1 1 1 2"}) + "M  END\n";
      // columns 13-15 blank, the rest of the line as a writer puts it
      std::string blank_chiral = std::string("  0  0  0   ") + "   " + "  0  0  0  0  0999 ";

      // Each text is built from HEADER by hand, because the rows vary the counts line itself.
      // Counts are read as fields of three columns: "  x" fails as a number, while " -1" parses
      // and is then refused as negative. A counts line that ends after the two counts has no
      // version and is still read like V2000.
      struct Case
      {
         const char *what;
         std::string text;
         // Compared only for rows that load; the failing rows put 0 here as a filler.
         int atoms;
         // An empty string means that the text must load. Anything else is the complete message
         // expected from the loader or from its scanner, not just a part of it.
         const char *error;
      } cases[] = {
          {"zero counts", std::string(HEADER) + countsLine(0, 0) + "\nM  END\n", 0, ""},
          {"stops after the bond count", std::string(HEADER) + "  1  0\n" + atom + "M  END\n", 1, ""},
          {"lower-case version", std::string(HEADER) + countsLine(1, 0, 0, "v2000") + "\n" + atom + "M  END\n", 1, ""},
          {"V3000", std::string(HEADER) + countsLine(0, 0, 0, "V3000") + "\n" + v3000_body, 2, ""},
          {"lower-case V3000", std::string(HEADER) + countsLine(0, 0, 0, "v3000") + "\n" + v3000_body, 2, ""},
          {"V3000 with a blank chiral field", std::string(HEADER) + blank_chiral + "V3000\n" + v3000_body, 2, ""},
          {"V2000 with a blank chiral field", std::string(HEADER) + "  1  0  0   " + "   " + "  0  0  0  0  0999 V2000\n" + atom + "M  END\n", 1, ""},
          {"other version", std::string(HEADER) + countsLine(0, 0, 0, "V2001") + "\nM  END\n", 0,
           "molfile loader: bad molfile version : V2001"},
          {"negative atom count", std::string(HEADER) + " -1  0\nM  END\n", 0,
           "molfile loader: negative count in the counts line: -1 atoms, 0 bonds"},
          {"negative bond count", std::string(HEADER) + "  0 -5\nM  END\n", 0,
           "molfile loader: negative count in the counts line: 0 atoms, -5 bonds"},
          {"non-numeric count", std::string(HEADER) + "  x  0\nM  END\n", 0,
           "scanner: readIntFix(3): invalid number representation: \"  x\""},
          {"no counts line", std::string(HEADER), 0, "scanner: appendLine(): end of stream"},
          {"atoms announced, none there", std::string(HEADER) + countsLine(2, 0) + "\n" + atom, 0,
           "scanner: appendLine(): end of stream"},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         // Done for every row, good or bad. loadFailure() gives back the message of a failed load
         // and an empty text otherwise, so this one comparison also catches a row that loads
         // although it should not.
         EXPECT_EQ(c.error, loadFailure(c.text));
         // loadFailure() returns only a message, so the rows that must succeed are loaded a second
         // time into a molecule that can be examined.
         if (c.error[0] == 0)
         {
            Molecule mol;
            loadText(c.text, mol);
            EXPECT_EQ(c.atoms, mol.vertexCount());
            // The name is the first header line. Checking it on each row that loads shows that an
            // unusual counts line does not shift the reading of the header.
            EXPECT_EQ("name", textOf(mol.name));
         }
      }
   }

   // --- atom columns -----------------------------------------------------------------------------------------------

   TEST(MolfileLoaderAtomColumns, PlainTable)
   {
      // One atom is loaded per row, so whatever differs in the result comes from that atom line or
      // from the two loader options.
      struct Case
      {
         // Case is folded for elements in the atom block: "CL", "cl" and "Cl" all give 17. A label
         // that is no element, such as "Ph", becomes a pseudo-atom, and "R" and "R#" both become
         // R-sites.
         const char *symbol;
         // A difference from the element's usual mass, not a mass number: for carbon 1 gives
         // 12+1=13 and -1 gives 11. D and T bring their own isotope, so D with a difference of 1
         // still comes out as 2. A nonzero difference on a pseudo-atom is an error.
         int mass;
         // The code of the charge column, not the charge. Codes 1 to 3 and 5 to 7 stand for 4
         // minus the code: 1 gives +3, 3 gives 4-3=+1 and 7 gives -3. Code 4 is a radical of 2
         // with no charge, and code 8 leaves the atom neutral.
         int charge;
         // The columns after the charge, three wide each: parity, hydrogen count, stereo care,
         // valence and so on. The hydrogen field holds the count plus one, so 1 means none and 3
         // means two. In the valence field 15 means zero, 3 means three, 0 means not given, and 16
         // leaves a plain atom without an explicit valence.
         std::string rest;
         // With the option off, "X" stands for a halogen and is refused in a plain molecule; with
         // it on, the same label loads as a pseudo-atom named X.
         bool treat_x;
         // The option lets a plain molecule drop a stereo care box, but it does not make an 'A'
         // atom acceptable: that row expects the same error with the option on as with it off.
         bool ignore_query;
         const char *expected; // describe() of the atom, or the failure
      } cases[] = {
          {"C", 0, 0, atomRest(), false, false, "6 q=0 iso=0 rad=0 val=-1 h=4"},
          {"CL", 0, 0, atomRest(), false, false, "17 q=0 iso=0 rad=0 val=-1 h=1"},
          {"cl", 0, 0, atomRest(), false, false, "17 q=0 iso=0 rad=0 val=-1 h=1"},
          {"Cl", 0, 0, atomRest(), false, false, "17 q=0 iso=0 rad=0 val=-1 h=1"},
          {"Xe", 0, 0, atomRest(), false, false, "54 q=0 iso=0 rad=0 val=-1 h=0"},
          {"D", 1, 0, atomRest(), false, false, "1 q=0 iso=2 rad=0 val=-1 h=0"},
          {"T", 0, 0, atomRest(), false, false, "1 q=0 iso=3 rad=0 val=-1 h=0"},
          {"C", 1, 0, atomRest(), false, false, "6 q=0 iso=13 rad=0 val=-1 h=4"},
          {"C", -1, 0, atomRest(), false, false, "6 q=0 iso=11 rad=0 val=-1 h=4"},
          {"*", 0, 0, atomRest(), false, false, "106 * q=0 iso=0 rad=0 val=-1 h=0"},
          {"Ph", 0, 0, atomRest(), false, false, "106 Ph q=0 iso=0 rad=0 val=-1 h=0"},
          {"*", 1, 0, atomRest(), false, false, "molfile loader: isotope number not allowed on pseudo-atoms"},
          {"R#", 0, 0, atomRest(), false, false, "107 q=0 iso=0 rad=0 val=-1 h=0"},
          {"R", 0, 0, atomRest(), false, false, "107 q=0 iso=0 rad=0 val=-1 h=0"},
          {"N", 0, 1, atomRest(), false, false, "7 q=3 iso=0 rad=0 val=-1 h=0"},
          {"N", 0, 2, atomRest(), false, false, "7 q=2 iso=0 rad=0 val=-1 h=3"},
          {"N", 0, 3, atomRest(), false, false, "7 q=1 iso=0 rad=0 val=-1 h=4"},
          {"C", 0, 4, atomRest(), false, false, "6 q=0 iso=0 rad=2 val=-1 h=3"},
          {"O", 0, 5, atomRest(), false, false, "8 q=-1 iso=0 rad=0 val=-1 h=1"},
          {"O", 0, 6, atomRest(), false, false, "8 q=-2 iso=0 rad=0 val=-1 h=0"},
          {"N", 0, 7, atomRest(), false, false, "7 q=-3 iso=0 rad=0 val=-1 h=0"},
          {"N", 0, 8, atomRest(), false, false, "7 q=0 iso=0 rad=0 val=-1 h=3"},
          {"C", 0, 0, "  0  0  0 15", false, false, "6 q=0 iso=0 rad=0 val=0 h=0"},
          {"C", 0, 0, "  0  0  0 16", false, false, "6 q=0 iso=0 rad=0 val=-1 h=4"},
          {"C", 0, 0, "  0  0  0  3", false, false, "6 q=0 iso=0 rad=0 val=3 h=3"},
          // the line ends right after the charge field
          {"C", 0, 0, "", false, false, "6 q=0 iso=0 rad=0 val=-1 h=4"},
          // a blank hydrogen-count field stops the parse: the valence is not read
          {"C", 0, 0, "  0     0  3", false, false, "6 q=0 iso=0 rad=0 val=-1 h=4"},
          {"C", 0, 0, "  0  1", false, false, "6 q=0 iso=0 rad=0 val=-1 h=0"},
          {"C", 0, 0, "  0  3", false, false, "6 q=0 iso=0 rad=0 val=-1 h=2"},
          {"X", 0, 0, atomRest(), false, false, "molfile loader: 'X' label is allowed only for queries"},
          {"X", 0, 0, atomRest(), true, false, "106 X q=0 iso=0 rad=0 val=-1 h=0"},
          {"Q", 0, 0, atomRest(), false, false, "molfile loader: 'Q' label is allowed only for queries"},
          {"L", 0, 0, atomRest(), false, false, "molfile loader: atom lists are allowed only for queries"},
          {"", 0, 0, atomRest(), false, false, "molfile loader: Empty atom label"},
          {"A", 0, 0, atomRest(), false, false, "molfile loader: 'any' atoms are allowed only for queries"},
          {"A", 0, 0, atomRest(), false, true, "molfile loader: 'any' atoms are allowed only for queries"},
          {"C", 0, 0, "  0  0  1", false, false, "molfile loader: only a query can have stereo care box"},
          {"C", 0, 0, "  0  0  1", false, true, "6 q=0 iso=0 rad=0 val=-1 h=4"},
          {"C", 0, 0, "  0  0  0  0  0  0  0  0  0  x", false, false, "6 q=0 iso=0 rad=0 val=-1 h=4"},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(std::string("'") + c.symbol + "' " + std::to_string(c.mass) + " " + std::to_string(c.charge) +
                      " '" + c.rest + "'");
         std::string text = molfile2000({atomLine(0, 0, c.symbol, c.mass, c.charge, c.rest)}, {});
         // The lambda holds a reference to the row, which is fine because it is used only within
         // this turn of the loop. The same setup goes to both loads below, so they run with equal
         // options.
         LoaderSetup setup = [&](MolfileLoader &l) {
            l.treat_x_as_pseudoatom = c.treat_x;
            l.ignore_noncritical_query_features = c.ignore_query;
         };
         std::string failure = loadFailure(text, false, setup);
         // The expected text is either a description or a message, and the outcome of the load
         // decides which one it is compared with. A row that fails by surprise is caught here, and
         // one that loads by surprise is caught below, since a description never equals a message.
         if (!failure.empty())
         {
            EXPECT_EQ(c.expected, failure);
            continue;
         }
         Molecule mol;
         loadText(text, mol, setup);
         // A fatal check, because describe() reads atom 0 straight after it. When it fails it
         // leaves the whole test, so the remaining rows are not run.
         ASSERT_EQ(1, mol.vertexCount());
         EXPECT_EQ(c.expected, describe(mol, 0));
      }
   }

   TEST(MolfileLoaderAtomColumns, QueryTable)
   {
      // A query atom is a tree of constraints rather than a set of plain values, so each row
      // brings its own check instead of a text for describe().
      struct Case
      {
         const char *symbol;
         // As in the plain table, C with 1 becomes isotope 13. An 'A' atom has no element whose
         // mass could be added, so its 2 is kept as 2.
         int mass;
         int charge;
         // The valence field is read differently from a plain molecule at one point: 16 becomes
         // the constraint 16..16 here, while a plain atom is left without a valence. 15 still
         // means zero, and 0 adds no constraint at all.
         std::string rest;
         bool treat_x;
         QueryCheck check;
      } cases[] = {
          {"X", 0, 0, atomRest(), false,
           [](QM &q) {
              for (int e : {9, 17, 35, 53, 85})
                 EXPECT_TRUE(q.possibleAtomNumber(0, e)) << e;
              EXPECT_FALSE(q.possibleAtomNumber(0, 6));
              // the five halogens are ORed in order
              ASSERT_EQ(QM::OP_OR, q.getAtom(0).type);
              // The number and order of the children are fixed as well as the elements, so code
              // that builds this tree in another order fails here even if it matches the same
              // atoms.
              EXPECT_EQ(5, q.getAtom(0).children.size());
              EXPECT_EQ(9, q.getAtom(0).child(0)->value_min);
              EXPECT_EQ(85, q.getAtom(0).child(4)->value_min);
           }},
          {"X", 0, 0, atomRest(), true,
           [](QM &q) {
              EXPECT_TRUE(q.isPseudoAtom(0));
              EXPECT_STREQ("X", q.getPseudoAtom(0));
           }},
          {"A", 0, 0, atomRest(), false,
           [](QM &q) {
              // 'A' is any atom except hydrogen.
              EXPECT_FALSE(q.possibleAtomNumber(0, 1));
              EXPECT_TRUE(q.possibleAtomNumber(0, 6));
           }},
          {"Q", 0, 0, atomRest(), false,
           [](QM &q) {
              // 'Q' goes one step further than 'A' and excludes carbon as well as hydrogen.
              EXPECT_FALSE(q.possibleAtomNumber(0, 1));
              EXPECT_FALSE(q.possibleAtomNumber(0, 6));
              EXPECT_TRUE(q.possibleAtomNumber(0, 7));
           }},
          {"L", 0, 0, atomRest(), false, [](QM &q) { EXPECT_EQ(QM::OP_NONE, q.getAtom(0).type); }},
          {"R#", 0, 0, atomRest(), false, [](QM &q) { EXPECT_TRUE(q.isRSite(0)); }},
          {"*", 0, 0, atomRest(), false, [](QM &q) { EXPECT_STREQ("*", q.getPseudoAtom(0)); }},
          {"CL", 0, 0, atomRest(), false, [](QM &q) { EXPECT_EQ(17, q.getAtomNumber(0)); }},
          {"N", 0, 3, atomRest(), false, [](QM &q) { EXPECT_EQ(1, q.getAtomCharge(0)); }},
          {"C", 1, 0, atomRest(), false, [](QM &q) { EXPECT_EQ(13, q.getAtomIsotope(0)); }},
          {"A", 2, 0, atomRest(), false, [](QM &q) { EXPECT_EQ(2, q.getAtomIsotope(0)); }},
          {"C", 0, 4, atomRest(), false, [](QM &q) { EXPECT_EQ("2..2", rangeOf(q, 0, QM::ATOM_RADICAL)); }},
          {"C", 0, 0, "  0  0  0 15", false, [](QM &q) { EXPECT_EQ("0..0", rangeOf(q, 0, QM::ATOM_VALENCE)); }},
          {"C", 0, 0, "  0  0  0 16", false, [](QM &q) { EXPECT_EQ("16..16", rangeOf(q, 0, QM::ATOM_VALENCE)); }},
          {"C", 0, 0, "  0  0  0  0", false, [](QM &q) { EXPECT_EQ("none", rangeOf(q, 0, QM::ATOM_VALENCE)); }},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(std::string(c.symbol) + " '" + c.rest + "'");
         QueryMolecule q;
         // No row of this table expects a failure, so the text is loaded directly, without a
         // loadFailure() pass first.
         loadText(molfile2000({atomLine(0, 0, c.symbol, c.mass, c.charge, c.rest)}, {}), q,
                  [&](MolfileLoader &l) { l.treat_x_as_pseudoatom = c.treat_x; });
         ASSERT_EQ(1, q.vertexCount());
         c.check(q);
      }
   }

   TEST(MolfileLoaderAtomColumns, ReactionFields)
   {
      // The molecule does not receive these values: the loader writes them to arrays that the
      // caller owns, and those have to outlive the load.
      Array<int> mapping, inversion, exact_change, centers;
      // Ten fields of three columns. After parity, hydrogen count, stereo care, valence and three
      // more fields come the mapping number 5, the inversion flag 1 and the exact change flag 1.
      // In the bond line the reacting centre is the third field after the stereo code, here 4.
      std::string rest = "  0  0  0  0  0  0  0  5  1  1";
      std::string text = molfile2000({atomLine(0, 0, "C", 0, 0, rest), atomLine(1, 0, "O")},
                                     {bondLine(1, 2, 1, 0, "  0  0  4")});
      Molecule mol;
      loadText(text, mol, [&](MolfileLoader &l) {
         // The loader is given pointers, so they must be set before loading starts; the setup
         // function is the place for it.
         l.reaction_atom_mapping = &mapping;
         l.reaction_atom_inversion = &inversion;
         l.reaction_atom_exact_change = &exact_change;
         l.reaction_bond_reacting_center = &centers;
      });
      // Each array has one entry per atom, or per bond for the centres. The oxygen carries no
      // reaction data and still gets a 0, so an index into the array is always the index of the
      // atom.
      EXPECT_EQ(std::vector<int>({5, 0}), toVector(mapping));
      EXPECT_EQ(std::vector<int>({1, 0}), toVector(inversion));
      EXPECT_EQ(std::vector<int>({1, 0}), toVector(exact_change));
      EXPECT_EQ(std::vector<int>({4}), toVector(centers));
   }

   // --- bond columns -----------------------------------------------------------------------------------------------

   TEST(MolfileLoaderBondColumns, Table)
   {
      struct Case
      {
         // Types 1 to 4 are stored as the bond order. Types 5 to 8 are choices between orders and
         // load only into a query, and 0 and 9 are unknown.
         int type;
         // The file's code is not the stored direction: 1 becomes 1, 6 becomes 2 and 4 becomes 3.
         // Code 2 is not accepted.
         int stereo;
         // The first three columns are not used by these rows and the next three are the ring or
         // chain topology. A topology on a query bond must not hide its type: type 5 reads as
         // query bond type 2 with and without it.
         std::string rest;
         bool query;
         // Lets a plain molecule drop the topology field, but a bond of type 8 is refused either
         // way, because no order could be stored for it.
         bool ignore_query;
         const char *expected; // "order dir" (a query: its query bond type), or the failure
      } cases[] = {
          {1, 0, "", false, false, "1 0"},
          {2, 0, "", false, false, "2 0"},
          {3, 0, "", false, false, "3 0"},
          {4, 0, "", false, false, "4 0"},
          {1, 1, "", false, false, "1 1"},
          {1, 6, "", false, false, "1 2"},
          {1, 4, "", false, false, "1 3"},
          {5, 0, "", false, false, "molfile loader: 'single or double' bonds are allowed only for queries"},
          {6, 0, "", false, false, "molfile loader: 'single or aromatic' bonds are allowed only for queries"},
          {7, 0, "", false, false, "molfile loader: 'double or aromatic' bonds are allowed only for queries"},
          {8, 0, "", false, false, "molfile loader: 'any' bonds are allowed only for queries"},
          {8, 0, "", false, true, "molfile loader: 'any' bonds are allowed only for queries"},
          {9, 0, "", false, false, "molfile loader: unknown bond type: 9"},
          {0, 0, "", true, false, "molfile loader: unknown bond type: 0"},
          {1, 2, "", false, false, "molfile loader: unknown number for bond stereo: 2"},
          {1, 0, "  0  2", false, false, "molfile loader: bond topology is allowed only for queries"},
          {1, 0, "  0  2", false, true, "1 0"},
          {5, 0, "", true, false, "query 2"},
          {6, 0, "", true, false, "query 1"},
          {7, 0, "", true, false, "query 0"},
          {8, 0, "", true, false, "query 3"},
          {5, 0, "  0  1", true, false, "query 2"},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.stereo) + " '" + c.rest + "'" +
                      (c.query ? " query" : ""));
         std::string text =
             molfile2000({atomLine(0, 0, "C"), atomLine(1, 0, "C")}, {bondLine(1, 2, c.type, c.stereo, c.rest)});
         // Without the second option the rows with a direction would stop at "direction of bond #0
         // makes no sense", the error that the stereo table further down expects for the same two
         // carbons, and the stored direction could not be checked.
         LoaderSetup setup = [&](MolfileLoader &l) {
            l.ignore_noncritical_query_features = c.ignore_query;
            // a wedge on ethane serves no stereo element
            l.ignore_stereochemistry_errors = true;
         };
         std::string failure = loadFailure(text, c.query, setup);
         if (!failure.empty())
         {
            EXPECT_EQ(c.expected, failure);
            continue;
         }
         // A query bond is a tree, so the row compares the kind of choice that it stands for. The
         // word "query" in the text keeps this number from being taken for an order.
         if (c.query)
         {
            QueryMolecule q;
            loadText(text, q, setup);
            EXPECT_EQ(c.expected, "query " + std::to_string(QM::getQueryBondType(q.getBond(0))));
            continue;
         }
         Molecule mol;
         loadText(text, mol, setup);
         EXPECT_EQ(c.expected, std::to_string(mol.getBondOrder(0)) + " " + std::to_string(mol.getBondDirection(0)));
      }
   }

   TEST(MolfileLoaderBondColumns, QueryTopologyAndCisTransMark)
   {
      QueryMolecule q;
      loadText(molfile2000({atomLine(0, 0, "C"), atomLine(1, 0, "C"), atomLine(2, 0, "C")},
                           {bondLine(1, 2, 1, 0, "  0  1"), bondLine(2, 3, 1, 0, "  0  2")}),
               q);
      // Not initialised: sureValue() fills it in when the bond has one certain topology. That is
      // why its result is checked with ASSERT before the value is read.
      int topology;
      ASSERT_TRUE(q.getBond(0).sureValue(QM::BOND_TOPOLOGY, topology));
      EXPECT_EQ(1, topology);
      ASSERT_TRUE(q.getBond(1).sureValue(QM::BOND_TOPOLOGY, topology));
      EXPECT_EQ(2, topology);

      // stereo 3 on the double bond: cis or trans unknown
      for (int stereo : {0, 3})
      {
         Molecule mol;
         loadText(molfile2000(buteneAtoms(), {bondLine(1, 2, 1), bondLine(2, 3, 2, stereo), bondLine(3, 4, 1)}), mol);
         // The drawing is trans, and without a mark this gives parity 2. Stereo code 3 overrides
         // the coordinates and leaves the bond with parity 0, that is, with no known geometry.
         EXPECT_EQ(stereo == 0 ? 2 : 0, mol.cis_trans.getParity(1)) << stereo;
         // Code 3 belongs to the double bond as a whole and must not turn up as a wedge direction.
         EXPECT_EQ(0, mol.getBondDirection(1));
      }
   }

   // --- property lines ---------------------------------------------------------------------------------------------

   std::vector<std::string> chainAtoms()
   {
      // Three different elements, so a property that lands on the wrong atom is noticed. The
      // property lines count atoms from 1 and the checks count from 0: atom 2 in a line is the
      // nitrogen, index 1.
      return {atomLine(0, 0, "C"), atomLine(1, 0, "N"), atomLine(2, 0, "O")};
   }

   std::vector<std::string> chainBonds()
   {
      return {bondLine(1, 2, 1), bondLine(2, 3, 1)};
   }

   TEST(MolfileLoaderPropertyLines, PlainTable)
   {
      // The atoms vary by row, but the bonds are always the chain 1-2-3. Rows with a check must
      // also load, so their error is empty.
      struct Case
      {
         const char *what;
         std::vector<std::string> atoms;
         // Most lines hold a count followed by pairs of atom and value. RGP may repeat an atom:
         // groups 2 and 5 on atom 1 give the bits 1<<1 and 1<<4, together 18. An alias line and a
         // group line also take the line after them as their text, which is why the M  CHG below a
         // G line has no effect. Unknown tags and M lines that are too short are passed over.
         std::vector<std::string> props;
         // Null for the rows that leave the loader's options alone. The ignore option lets ring
         // bond counts, unsaturation, 3D features and SMARTS lines pass without effect, while atom
         // lists and substitution counts stay errors.
         LoaderSetup setup;
         // Null where there is nothing to look at after the load, which includes the rows that
         // expect an error.
         MolCheck check;
         const char *error;
      } cases[] = {
          {"CHG", chainAtoms(), {"M  CHG  2   1   1   2  -1"}, nullptr,
           [](Molecule &m) {
              // The line reads: two entries, atom 1 with +1, atom 2 with -1.
              EXPECT_EQ(1, m.getAtomCharge(0));
              EXPECT_EQ(-1, m.getAtomCharge(1));
           },
           ""},
          {"CHG replaces the atom block",
           {atomLine(0, 0, "N", 0, 3), atomLine(1, 0, "C"), atomLine(2, 0, "O")},
           {"M  CHG  1   1   0"},
           nullptr,
           [](Molecule &m) { EXPECT_EQ(0, m.getAtomCharge(0)); },
           ""},
          {"RAD", chainAtoms(), {"M  RAD  1   1   2"}, nullptr,
           [](Molecule &m) { EXPECT_EQ(2, m.getAtomRadical(0)); }, ""},
          {"ISO is a mass number and wins",
           {atomLine(0, 0, "C", 2), atomLine(1, 0, "N"), atomLine(2, 0, "O")},
           {"M  ISO  1   1  13"},
           nullptr,
           [](Molecule &m) { EXPECT_EQ(13, m.getAtomIsotope(0)); },
           ""},
          {"APO -1", chainAtoms(), {"M  APO  1   2  -1"}, nullptr,
           [](Molecule &m) {
              // The value -1 puts both attachment points on the same atom, so order 1 and order 2
              // each find index 1. The next row shows that the value 3 also gives two points.
              EXPECT_EQ(2, m.attachmentPointCount());
              EXPECT_EQ(1, m.getAttachmentPoint(1, 0));
              EXPECT_EQ(1, m.getAttachmentPoint(2, 0));
           },
           ""},
          {"APO 3", chainAtoms(), {"M  APO  1   2   3"}, nullptr,
           [](Molecule &m) { EXPECT_EQ(2, m.attachmentPointCount()); }, ""},
          {"APO 2", chainAtoms(), {"M  APO  1   3   2"}, nullptr,
           [](Molecule &m) {
              // The value 2 names the second point only. The count is still 2, because it is the
              // highest order in use, and the missing first point reads as -1.
              EXPECT_EQ(2, m.attachmentPointCount());
              EXPECT_EQ(-1, m.getAttachmentPoint(1, 0));
              EXPECT_EQ(2, m.getAttachmentPoint(2, 0));
           },
           ""},
          {"RGP", {atomLine(0, 0, "R#"), atomLine(1, 0, "C"), atomLine(2, 0, "O")}, {"M  RGP  2   1   2   1   5"},
           nullptr, [](Molecule &m) { EXPECT_EQ((1 << 1) | (1 << 4), m.getRSiteBits(0)); }, ""},
          {"RGP on an atom that is no R-site", chainAtoms(), {"M  RGP  1   1   2"}, nullptr, nullptr,
           "molecule: allowRGroupOnRSite(): atom #0 is not an r-site"},
          {"RGP of group 33", {atomLine(0, 0, "R#"), atomLine(1, 0, "C"), atomLine(2, 0, "O")},
           {"M  RGP  1   1  33"}, nullptr, nullptr, "molecule: allowRGroupOnRSite(): rgroup number 33 is invalid"},
          {"AAL", {atomLine(0, 0, "R#"), atomLine(1, 0, "C"), atomLine(2, 0, "O")}, {"M  AAL   1  1   3   2"},
           nullptr,
           [](Molecule &m) {
              // The pairs in an AAL line are neighbour and order, both counted from 1: atom 3 with
              // order 2 becomes index 2 at order 1.
              EXPECT_EQ(2, m.getRSiteAttachmentPointByOrder(0, 1));
              // the post-load step adds the drawn neighbour as order 0
              EXPECT_EQ(1, m.getRSiteAttachmentPointByOrder(0, 0));
           },
           ""},
          {"LOG", chainAtoms(), {"M  LOG  1   2   1   1   >2"}, nullptr,
           [](Molecule &m) {
              // The line names only group 2, yet the count is 2, since the groups are numbered
              // from 1 without gaps. The check is fatal because the next line fetches that group.
              ASSERT_EQ(2, m.rgroups.getRGroupCount());
              RGroup &g = m.rgroups.getRGroup(2);
              EXPECT_EQ(1, g.if_then);
              EXPECT_EQ(1, g.rest_h);
              // A range is packed into one integer, the lower bound in the high 16 bits and the
              // upper bound in the low 16. ">2" starts at 3 and has no upper limit, which is
              // written as 0xFFFF.
              EXPECT_EQ(std::vector<int>({(3 << 16) | 0xFFFF}), toVector(g.occurrence));
           },
           ""},
          {"alias", chainAtoms(), {"A    2", "Ph"}, nullptr,
           [](Molecule &m) { EXPECT_EQ("106 Ph q=0 iso=0 rad=0 val=-1 h=0", describe(m, 1)); }, ""},
          {"alias in quotes", chainAtoms(), {"A    2", "'Ph'"}, nullptr,
           [](Molecule &m) { EXPECT_STREQ("Ph", m.getPseudoAtom(1)); }, ""},
          {"alias of two quotes", chainAtoms(), {"A    2", "''"}, nullptr, nullptr, "molfile loader: empty pseudo-atom"},
          {"alias turns an A atom into a pseudo-atom",
           {atomLine(0, 0, "A"), atomLine(1, 0, "C"), atomLine(2, 0, "O")},
           {"A    1", "R1"},
           nullptr,
           [](Molecule &m) { EXPECT_STREQ("R1", m.getPseudoAtom(0)); },
           ""},
          {"alias at the end of the input", chainAtoms(), {"A    2"}, nullptr, nullptr,
           "scanner: appendLine(): end of stream"},
          {"alias of an atom beyond the table", chainAtoms(), {"A    4", "Ph"}, nullptr, nullptr,
           "molfile loader: alias: atom number 4 is out of range (1 to 3)"},
          {"group line and its text", chainAtoms(), {"G    1  1", "M  CHG  1   1   1"}, nullptr,
           [](Molecule &m) { EXPECT_EQ(0, m.getAtomCharge(0)); }, ""},
          {"value and skip lines", chainAtoms(), {"V    1 text", "S  SKP  1", "M  CHG  1   1   1"}, nullptr,
           [](Molecule &m) { EXPECT_EQ(1, m.getAtomCharge(0)); }, ""},
          {"unknown tag and short M lines", chainAtoms(), {"M  ZZZ  1   1   1", "M  CH", "M", "M  CHG  1   3  -1"},
           nullptr, [](Molecule &m) { EXPECT_EQ(-1, m.getAtomCharge(2)); }, ""},
          {"ALS", chainAtoms(), {"M  ALS   1  2 F C   N   "}, nullptr, nullptr,
           "molfile loader: atom lists are allowed only for queries"},
          {"ALS with the option", chainAtoms(), {"M  ALS   1  2 F C   N   "}, ignoreQueryFeatures(), nullptr,
           "molfile loader: atom lists are allowed only for queries"},
          {"SUB with the option", chainAtoms(), {"M  SUB  1   1   2"}, ignoreQueryFeatures(), nullptr,
           "molfile loader: substitution counts are allowed only for queries"},
          {"RBC", chainAtoms(), {"M  RBC  1   1   2"}, nullptr, nullptr,
           "molfile loader: ring bond count is allowed only for queries"},
          {"RBC with the option", chainAtoms(), {"M  RBC  1   1   2"}, ignoreQueryFeatures(),
           [](Molecule &m) { EXPECT_EQ(3, m.vertexCount()); }, ""},
          {"UNS", chainAtoms(), {"M  UNS  1   1   1"}, nullptr, nullptr,
           "molfile loader: unaturated atoms are allowed only for queries"},
          {"UNS with the option", chainAtoms(), {"M  UNS  1   1   1"}, ignoreQueryFeatures(),
           [](Molecule &m) { EXPECT_EQ(3, m.vertexCount()); }, ""},
          {"$3D", chainAtoms(), {"M  $3D  1"}, nullptr, nullptr,
           "molfile loader: 3D features are allowed only for queries"},
          {"$3D with the option", chainAtoms(), {"M  $3D  1", "M  $3D -9", "M  $3D  1  2    1.0000    2.0000"},
           ignoreQueryFeatures(), [](Molecule &m) { EXPECT_EQ(3, m.vertexCount()); }, ""},
          {"SMARTS", chainAtoms(), {"M  MRV SMA   1 [#7]"}, nullptr, nullptr,
           "molfile loader: SMARTS notation allowed only for query molecules"},
          {"SMARTS with the option", chainAtoms(), {"M  MRV SMA   1 [#7]"}, ignoreQueryFeatures(),
           [](Molecule &m) { EXPECT_EQ(6, m.getAtomNumber(0)); }, ""},
          {"other MRV sub-tag", chainAtoms(), {"M  MRV XYZ   1 [#7]"}, nullptr,
           [](Molecule &m) { EXPECT_EQ(6, m.getAtomNumber(0)); }, ""},
          {"no M  END", chainAtoms(), {"M  CHG  1   1   1"}, nullptr,
           [](Molecule &m) { EXPECT_EQ(1, m.getAtomCharge(0)); }, ""},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         // Copied into a string so that the comparisons below look at the characters; comparing
         // two const char pointers would compare addresses.
         std::string what = c.what;
         // Two rows need the input to stop after their last property line. With an M  END behind
         // it, the alias line would find that text as its label instead of the end of the stream.
         // The rows are picked by their names, so a renamed row must be renamed here as well.
         bool with_end = what != "no M  END" && what != "alias at the end of the input";
         std::string text = molfile2000(c.atoms, chainBonds(), c.props, 0, with_end);
         // Compared for each row, so the rows without a check are still tested for loading or
         // failing as they should.
         EXPECT_EQ(c.error, loadFailure(text, false, c.setup));
         if (c.check)
         {
            Molecule mol;
            loadText(text, mol, c.setup);
            c.check(mol);
         }
      }
   }

   TEST(MolfileLoaderPropertyLines, QueryTable)
   {
      // Atom 1 is an 'L', which by itself says nothing about the element. The ALS line supplies
      // the list.
      std::vector<std::string> list_atoms = {atomLine(0, 0, "L"), atomLine(1, 0, "C"), atomLine(2, 0, "O")};
      // A triangle in which each atom has two ring bonds, needed by the rows where the ring bond
      // count is taken as drawn. In the chain the same line gives 0.
      std::vector<std::string> ring = {atomLine(0, 0, "C"), atomLine(1, 0, "C"), atomLine(0.5f, 0.8f, "C")};
      std::vector<std::string> ring_bonds = {bondLine(1, 2, 1), bondLine(2, 3, 1), bondLine(3, 1, 1)};

      // The same kind of table as for plain molecules, but it also varies the bonds and looks at
      // the constraints that each line leaves in the atom's tree.
      struct Case
      {
         const char *what;
         std::vector<std::string> atoms;
         std::vector<std::string> bonds;
         // For SUB and RBC -1 means none, -2 means as drawn, and the highest value is open: SUB 6
         // gives 6..100 and RBC 4 gives 4..100. As drawn, the middle atom of the chain has 2
         // neighbours and so 2..2. RBC -2 is stored as a constraint type of its own,
         // ATOM_RING_BONDS_DRAWN. An RBC of 0 or 1 is refused.
         std::vector<std::string> props;
         QueryCheck check;
         // Empty for a row that must load, a message for one that must fail. Null means that it
         // must fail with an error from the SMARTS reader, of which only the beginning is
         // compared.
         const char *error;
      } cases[] = {
          {"CHG 0 replaces the +1 of the atom block",
           {atomLine(0, 0, "N", 0, 3), atomLine(1, 0, "C"), atomLine(2, 0, "O")},
           chainBonds(),
           {"M  CHG  1   1   0"},
           [](QM &q) {
              // A property line has to replace what the atom block set. If the new charge were
              // only added to the tree, the atom would ask for +1 and 0 together and match
              // nothing.
              EXPECT_EQ(0, q.getAtomCharge(0));
              EXPECT_FALSE(q.possibleAtomCharge(0, 1));
              EXPECT_EQ("0..0", rangeOf(q, 0, QM::ATOM_CHARGE));
           },
           ""},
          {"ISO replaces the mass difference", {atomLine(0, 0, "C", 1), atomLine(1, 0, "C"), atomLine(2, 0, "O")},
           chainBonds(), {"M  ISO  1   1  14"}, [](QM &q) { EXPECT_EQ("14..14", rangeOf(q, 0, QM::ATOM_ISOTOPE)); },
           ""},
          {"RAD", chainAtoms(), chainBonds(), {"M  RAD  1   2   3"},
           [](QM &q) { EXPECT_EQ("3..3", rangeOf(q, 1, QM::ATOM_RADICAL)); }, ""},
          {"ALS T with C and N", list_atoms, chainBonds(), {"M  ALS   1  2 T C   N   "},
           [](QM &q) {
              // T excludes the listed elements and F allows only them. The entries are four
              // columns wide, an element filled up with blanks, so this line holds "C   " and "N
              // ".
              EXPECT_FALSE(q.possibleAtomNumber(0, 6));
              EXPECT_FALSE(q.possibleAtomNumber(0, 7));
              EXPECT_TRUE(q.possibleAtomNumber(0, 8));
              // The tree is NOT over OR: neither C nor N. The type is checked fatally because the
              // next line goes down to the first child.
              ASSERT_EQ(QM::OP_NOT, q.getAtom(0).type);
              EXPECT_EQ(QM::OP_OR, q.getAtom(0).child(0)->type);
           },
           ""},
          {"ALS F with C and N", list_atoms, chainBonds(), {"M  ALS   1  2 F C   N   "},
           [](QM &q) {
              EXPECT_TRUE(q.possibleAtomNumber(0, 6));
              EXPECT_TRUE(q.possibleAtomNumber(0, 7));
              EXPECT_FALSE(q.possibleAtomNumber(0, 8));
           },
           ""},
          {"ALS last entry cut short", list_atoms, chainBonds(), {"M  ALS   1  2 F Cl  Br"},
           [](QM &q) {
              // The last entry has only two of its four columns, as happens when blanks at the end
              // of a line are stripped. It still counts as an entry.
              EXPECT_TRUE(q.possibleAtomNumber(0, 17));
              EXPECT_TRUE(q.possibleAtomNumber(0, 35));
           },
           ""},
          {"ALS A single", list_atoms, chainBonds(), {"M  ALS   1  1 F A   "},
           [](QM &q) {
              // Inside a list 'A' has the same meaning as in the atom block, anything but
              // hydrogen. It has to be the only entry; next to others it is an error.
              EXPECT_FALSE(q.possibleAtomNumber(0, 1));
              EXPECT_TRUE(q.possibleAtomNumber(0, 6));
           },
           ""},
          {"ALS Q single", list_atoms, chainBonds(), {"M  ALS   1  1 F Q   "},
           [](QM &q) {
              // 'Q' is also accepted only as the single entry and again rules out carbon.
              EXPECT_FALSE(q.possibleAtomNumber(0, 6));
              EXPECT_TRUE(q.possibleAtomNumber(0, 7));
           },
           ""},
          {"ALS A among others", list_atoms, chainBonds(), {"M  ALS   1  2 F A   C   "}, nullptr,
           "molfile loader: 'A' inside atom list, if present, must be single"},
          {"ALS Q among others", list_atoms, chainBonds(), {"M  ALS   1  2 F C   Q   "}, nullptr,
           "molfile loader: 'Q' inside atom list, if present, must be single"},
          {"ALS CL is a label, not chlorine", list_atoms, chainBonds(), {"M  ALS   1  1 F CL  "},
           [](QM &q) {
              // Unlike the atom block, a list does not fold the case of its entries, so "CL" is
              // kept as a pseudo-atom label instead of becoming element 17.
              ASSERT_EQ(QM::ATOM_PSEUDO_LABEL, q.getAtom(0).type);
              EXPECT_STREQ("CL", q.getAtom(0).label.data());
           },
           ""},
          {"ALS fourth character", list_atoms, chainBonds(), {"M  ALS   1  1 F CCCC"}, nullptr,
           "molfile loader: atom list: invalid element 'CCCC'"},
          {"ALS fewer entries than its count", list_atoms, chainBonds(), {"M  ALS   1  2 F C   "}, nullptr,
           "molfile loader: atom list: can not read element #1"},
          {"ALS without entries", list_atoms, chainBonds(), {"M  ALS   1  0 F "}, nullptr,
           "autoptr: nothing to release"},
          {"SUB 6", chainAtoms(), chainBonds(), {"M  SUB  1   1   6"},
           [](QM &q) { EXPECT_EQ("6..100", rangeOf(q, 0, QM::ATOM_SUBSTITUENT_COUNT)); }, ""},
          {"SUB 3", chainAtoms(), chainBonds(), {"M  SUB  1   1   3"},
           [](QM &q) { EXPECT_EQ("3..3", rangeOf(q, 0, QM::ATOM_SUBSTITUENT_COUNT)); }, ""},
          {"SUB -1", chainAtoms(), chainBonds(), {"M  SUB  1   1  -1"},
           [](QM &q) { EXPECT_EQ("0..0", rangeOf(q, 0, QM::ATOM_SUBSTITUENT_COUNT)); }, ""},
          {"SUB -2 as drawn", chainAtoms(), chainBonds(), {"M  SUB  1   2  -2"},
           [](QM &q) { EXPECT_EQ("2..2", rangeOf(q, 1, QM::ATOM_SUBSTITUENT_COUNT)); }, ""},
          {"SUB 0", chainAtoms(), chainBonds(), {"M  SUB  1   1   0"}, nullptr, "molfile loader: invalid SUB value: 0"},
          {"SUB -3", chainAtoms(), chainBonds(), {"M  SUB  1   1  -3"}, nullptr, "molfile loader: invalid SUB value: -3"},
          {"RBC -2 on a ring atom", ring, ring_bonds, {"M  RBC  1   1  -2"},
           [](QM &q) { EXPECT_EQ("2..2", rangeOf(q, 0, QM::ATOM_RING_BONDS_DRAWN)); }, ""},
          {"RBC -2 on a chain atom", chainAtoms(), chainBonds(), {"M  RBC  1   2  -2"},
           [](QM &q) { EXPECT_EQ("0..0", rangeOf(q, 1, QM::ATOM_RING_BONDS_DRAWN)); }, ""},
          {"RBC -1", chainAtoms(), chainBonds(), {"M  RBC  1   1  -1"},
           [](QM &q) { EXPECT_EQ("0..0", rangeOf(q, 0, QM::ATOM_RING_BOND_COUNT)); }, ""},
          {"RBC 3", ring, ring_bonds, {"M  RBC  1   1   3"},
           [](QM &q) { EXPECT_EQ("3..3", rangeOf(q, 0, QM::ATOM_RING_BOND_COUNT)); }, ""},
          {"RBC 4", ring, ring_bonds, {"M  RBC  1   1   4"},
           [](QM &q) { EXPECT_EQ("4..100", rangeOf(q, 0, QM::ATOM_RING_BOND_COUNT)); }, ""},
          {"RBC 1", ring, ring_bonds, {"M  RBC  1   1   1"}, nullptr, "molfile loader: ring bond count = 1 makes no sense"},
          {"RBC 0", ring, ring_bonds, {"M  RBC  1   1   0"}, nullptr, "molfile loader: ring bond count = 0 makes no sense"},
          {"UNS 1 and 0", chainAtoms(), chainBonds(), {"M  UNS  2   1   1   2   0"},
           [](QM &q) {
              // Only the value 1 adds the constraint. A 0 is a valid entry that leaves the atom as
              // it was.
              EXPECT_TRUE(q.getAtom(0).hasConstraint(QM::ATOM_UNSATURATED));
              EXPECT_FALSE(q.getAtom(1).hasConstraint(QM::ATOM_UNSATURATED));
           },
           ""},
          {"RGP on a query R-site", {atomLine(0, 0, "R#"), atomLine(1, 0, "C"), atomLine(2, 0, "O")}, chainBonds(),
           {"M  RGP  2   1   1   1   3"}, [](QM &q) { EXPECT_EQ(5, q.getRSiteBits(0)); }, ""},
          {"SMARTS atom", chainAtoms(), chainBonds(), {"M  MRV SMA   1 [#7;R]"},
           [](QM &q) {
              // The atom block says carbon, but the SMARTS expression takes its place, so nitrogen
              // is possible and carbon is not.
              EXPECT_TRUE(q.possibleAtomNumber(0, 7));
              EXPECT_FALSE(q.possibleAtomNumber(0, 6));
              // The R in the expression may be held as a ring bond count or as a ring count. The
              // test accepts both, since either of them says that the atom is in a ring.
              EXPECT_TRUE(q.getAtom(0).hasConstraint(QM::ATOM_RING_BOND_COUNT) ||
                          q.getAtom(0).hasConstraint(QM::ATOM_RING_COUNT));
           },
           ""},
          {"SMARTS of two atoms", chainAtoms(), chainBonds(), {"M  MRV SMA   1 CC"}, nullptr,
           "molfile loader: expected 1 atom in SMARTS expression, got 2"},
          {"SMARTS line cut short", chainAtoms(), chainBonds(), {"M  MRV SMA  "},
           [](QM &q) { EXPECT_EQ(6, q.getAtomNumber(0)); }, ""},
          {"SMARTS error", chainAtoms(), chainBonds(), {"M  MRV SMA   1 [#7"}, nullptr, nullptr},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         std::string text = molfile2000(c.atoms, c.bonds, c.props);
         std::string failure = loadFailure(text, true);
         // Handled first, because a null pointer must not be compared with a string as the code
         // below does. The find has to return 0, so the message must begin with the prefix, and an
         // empty message, meaning that the load went through, fails as well.
         if (c.error == nullptr)
         {
            // the SMARTS reader's own error passes through
            EXPECT_EQ(0u, failure.find("SMILES loader: ")) << failure;
            continue;
         }
         EXPECT_EQ(c.error, failure);
         if (c.check)
         {
            QueryMolecule q;
            loadText(text, q);
            c.check(q);
         }
      }
   }

   // --- S-group lines ----------------------------------------------------------------------------------------------

   TEST(MolfileLoaderSGroupLines, Table)
   {
      // Every row uses the same chain C-N-O. The STY line declares the groups by number and type,
      // and the other lines refer to those numbers, so it has to come first in each list.
      struct Case
      {
         const char *what;
         std::vector<std::string> props;
         MolCheck check;
         const char *error;
      } cases[] = {
          {"superatom",
           {"M  STY  1   1 SUP", "M  SAL   1  2   2   3", "M  SBL   1  1   1", "M  SMT   1 OH",
            "M  SBV   1   1    0.5000   -1.2500", "M  SDI   1  4    1.0000    2.0000    3.0000    4.0000"},
           [](Molecule &m) {
              // Fatal, since the next line takes the first superatom out of the pool.
              ASSERT_EQ(1, m.superatoms.size());
              BaseMolecule::Superatom &s = m.superatoms.at(m.superatoms.begin());
              // The atoms 2 and 3 of the SAL line and the bond 1 of the SBL line are stored
              // counted from 0.
              EXPECT_EQ(std::vector<int>({1, 2}), toVector(s.atoms));
              EXPECT_EQ(std::vector<int>({0}), toVector(s.bonds));
              EXPECT_EQ("OH", textOf(s.label));
              // The SBV line names bond 1, which becomes index 0, followed by the x and y of the
              // bond vector.
              EXPECT_EQ(0, s.attachment_bond);
              EXPECT_FLOAT_EQ(0.5f, s.bond_vector.x);
              EXPECT_FLOAT_EQ(-1.25f, s.bond_vector.y);
              // One SDI line gives one bracket of two points, (1, 2) and (3, 4). The x of the
              // first and the y of the second are enough to show that all four numbers were taken
              // in order.
              ASSERT_EQ(1, s.brackets.size());
              EXPECT_FLOAT_EQ(1, s.brackets[0][0].x);
              EXPECT_FLOAT_EQ(4, s.brackets[0][1].y);
           },
           ""},
          {"data values of two SED lines",
           {"M  STY  1   1 DAT", "M  SAL   1  1   1", "M  SDT   1 weight", "M  SED   1 12  ", "M  SED   1 34"},
           [](Molecule &m) {
              ASSERT_EQ(1, m.data_sgroups.size());
              BaseMolecule::DataSGroup &d = m.data_sgroups.at(m.data_sgroups.begin());
              EXPECT_EQ("weight", textOf(d.field_name));
              // Each SED line ends a piece of the text: its trailing blanks go, and a line break
              // separates it from the next one. An SCD line does neither, so in the next row "ab
              // " keeps its blanks and "cd" follows directly.
              EXPECT_EQ("12\n34", textOf(d.data));
           },
           ""},
          {"SCD then SED join without a separator",
           {"M  STY  1   1 DAT", "M  SCD   1 ab  ", "M  SED   1 cd"},
           [](Molecule &m) { EXPECT_EQ("ab  cd", textOf(m.data_sgroups.at(m.data_sgroups.begin()).data)); },
           ""},
          {"field name of 30 columns at most, blanks only is empty",
           {"M  STY  2   1 DAT   2 DAT", "M  SDT   1 " + std::string(30, 'n') + "FN",
            "M  SDT   2                               F"},
           [](Molecule &m) {
              // The name field is 30 columns wide and the field type comes right behind it, so the
              // F after 30 letters must not become part of the name.
              EXPECT_EQ(std::string(30, 'n'), textOf(m.data_sgroups.at(m.data_sgroups.begin()).field_name));
              // The second group's name field is all blanks, which is an empty name and not a name
              // made of blanks.
              EXPECT_EQ("", textOf(m.data_sgroups.at(m.data_sgroups.next(m.data_sgroups.begin())).field_name));
           },
           ""},
          {"display fields",
           {"M  STY  1   1 DAT", "M  SDD   1     1.5000   -2.0000    DRU   ALL  1       7  "},
           [](Molecule &m) {
              BaseMolecule::DataSGroup &d = m.data_sgroups.at(m.data_sgroups.begin());
              EXPECT_FLOAT_EQ(1.5f, d.display_pos.x);
              EXPECT_FLOAT_EQ(-2.0f, d.display_pos.y);
              // The letters D, R and U stand in three neighbouring columns and set detached,
              // relative and display units. The last number of the line is the position code, 7
              // here.
              EXPECT_TRUE(d.detached);
              EXPECT_TRUE(d.relative);
              EXPECT_TRUE(d.display_units);
              EXPECT_EQ(7, d.position_code);
           },
           ""},
          {"display position code 0 as the writer writes it",
           {"M  STY  1   1 DAT", "M  SDD   1     0.0000    0.0000    AA    ALL  1       0  "},
           [](Molecule &m) {
              BaseMolecule::DataSGroup &d = m.data_sgroups.at(m.data_sgroups.begin());
              // The letter A in the first two columns and a blank in the third leave all three
              // flags off.
              EXPECT_FALSE(d.detached);
              EXPECT_FALSE(d.relative);
              EXPECT_FALSE(d.display_units);
              EXPECT_EQ(0, d.position_code);
           },
           ""},
          {"short display fields",
           {"M  STY  1   1 DAT", "M  SDD   1     1.0000    1.0000    AAU"},
           [](Molecule &m) {
              BaseMolecule::DataSGroup &d = m.data_sgroups.at(m.data_sgroups.begin());
              EXPECT_TRUE(d.display_units);
              // The line stops after the flags. What was read up to there is kept, and the
              // position code takes its default of 1, which differs from the written 0 of the row
              // above.
              EXPECT_EQ(1, d.position_code);
           },
           ""},
          {"repeating unit",
           {"M  STY  1   1 SRU", "M  SAL   1  2   1   2", "M  SCN  1   1 HT ", "M  SMT   1 n"},
           [](Molecule &m) {
              BaseMolecule::RepeatingUnit &r = m.repeating_units.at(m.repeating_units.begin());
              // The letters HT are stored as 2, and EU in the next row as 3. That row also ends
              // directly after its letters, without the blank that follows them here.
              EXPECT_EQ(2, r.connectivity);
              EXPECT_EQ("n", textOf(r.subscript));
              EXPECT_EQ(std::vector<int>({0, 1}), toVector(r.atoms));
           },
           ""},
          {"SCN ending right after the letters", {"M  STY  1   1 SRU", "M  SCN  1   1 EU"},
           [](Molecule &m) { EXPECT_EQ(3, m.repeating_units.at(m.repeating_units.begin()).connectivity); }, ""},
          {"SCN ending with entries left", {"M  STY  2   1 SRU   2 SRU", "M  SCN  2   1 HH"}, nullptr,
           "molfile loader: Unexpected end of M SCN"},
          {"SCN other letters", {"M  STY  1   1 SRU", "M  SCN  1   1 XY "}, nullptr,
           "molfile loader: Undefined Sgroup connectivity: 'XY'"},
          {"SCN on a superatom is not looked at", {"M  STY  1   1 SUP", "M  SCN  1   1 XY "},
           [](Molecule &m) { EXPECT_EQ(1, m.superatoms.size()); }, ""},
          {"multiple group",
           {"M  STY  1   1 MUL", "M  SAL   1  2   1   2", "M  SPA   1  1   1", "M  SMT   1 2"},
           [](Molecule &m) {
              BaseMolecule::MultipleGroup &g = m.multiple_groups.at(m.multiple_groups.begin());
              // The SPA line lists the atoms of the one unit that is repeated, as distinct from
              // the SAL list of all atoms in the group.
              EXPECT_EQ(std::vector<int>({0}), toVector(g.parent_atoms));
              // For a multiple group the SMT text is a number, the multiplier, while for a
              // superatom or a repeating unit it is kept as the label or subscript.
              EXPECT_EQ(2, g.multiplier);
           },
           ""},
          {"generic group and an unknown type",
           {"M  STY  2   1 GEN   2 COP", "M  SAL   1  1   3", "M  SAL   2  1   1"},
           [](Molecule &m) {
              // A group of an unknown type is not stored, and the SAL line that refers to it is
              // passed over instead of stopping the load.
              EXPECT_EQ(1, m.countSGroups());
              EXPECT_EQ(std::vector<int>({2}), toVector(m.generic_sgroups.at(m.generic_sgroups.begin()).atoms));
           },
           ""},
          {"S-group 3 declared alone", {"M  STY  1   3 SUP", "M  SAL   1  1   1", "M  SAL   3  1   2"},
           [](Molecule &m) {
              // Group numbers need not start at 1 or be without gaps. The SAL line for group 1,
              // which was never declared, is ignored, and the one for group 3 reaches the only
              // superatom.
              ASSERT_EQ(1, m.superatoms.size());
              EXPECT_EQ(std::vector<int>({1}), toVector(m.superatoms.at(m.superatoms.begin()).atoms));
           },
           ""},
          {"S-group 0", {"M  STY  1   0 SUP"}, nullptr, "molfile loader: M  STY: S-group number 0 is out of range"},
          {"declared again with an unknown type", {"M  STY  1   1 SUP", "M  STY  1   1 XXX", "M  SAL   1  1   1"},
           nullptr, "molfile loader: internal: bad sgroup type"},
          {"SDT on a superatom is skipped", {"M  STY  1   1 SUP", "M  SDT   1 name", "M  SED   1 x"},
           [](Molecule &m) { EXPECT_EQ(1, m.countSGroups()); }, ""},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         std::string text = molfile2000(chainAtoms(), chainBonds(), c.props);
         // Compared for every row, so rows that expect an error need no check of their own.
         EXPECT_EQ(c.error, loadFailure(text));
         if (c.check)
         {
            Molecule mol;
            loadText(text, mol);
            c.check(mol);
         }
      }
   }

   // --- post-load --------------------------------------------------------------------------------------------------

   TEST(MolfileLoaderPostLoad, RSiteOrders)
   {
      // neighbour atoms by 0-based index; the R-site is atom 0
      struct Case
      {
         // The order here is the order in which the bonds are written. Without an AAL line it has
         // no effect: 7, 3 and 3, 7 both end up as 3, 7, sorted by atom index.
         std::vector<int> neighbors;
         // The AAL pairs count atoms from 1, unlike the neighbour list: "8 1 4 2" means index 7
         // first and index 3 second, which overrides the sorting by index.
         std::vector<std::string> props;
         std::vector<int> orders;
      } cases[] = {
          {{4}, {}, {4}},
          {{7, 3}, {}, {3, 7}},
          {{3, 7}, {}, {3, 7}},
          {{7, 3}, {"M  AAL   1  2   8   1   4   2"}, {7, 3}},
          {{3, 5, 9}, {"M  AAL   1  1   4   1"}, {9, 5, 3}},
          {{3, 5, 9}, {"M  AAL   1  3   6   1   4   2  10   3"}, {5, 3, 9}},
      };

      for (const Case &c : cases)
      {
         std::vector<std::string> atoms = {atomLine(0, 0, "R#")};
         // Nine carbons, indices 1 to 9, whatever the row needs. Those not named as neighbours
         // stay unbonded, so the indices in the table mean the same atoms in each row.
         for (int i = 1; i < 10; i++)
            atoms.push_back(atomLine((float)i, 1, "C"));
         std::vector<std::string> bonds;
         for (int n : c.neighbors)
            bonds.push_back(bondLine(1, n + 1, 1));
         Molecule mol;
         loadText(molfile2000(atoms, bonds, c.props), mol);
         std::vector<int> orders;
         // Asks for each order in turn, one for each neighbour, and collects the atom found there,
         // so the whole sequence can be compared at once.
         for (int k = 0; k < (int)c.neighbors.size(); k++)
            orders.push_back(mol.getRSiteAttachmentPointByOrder(0, k));
         EXPECT_EQ(c.orders, orders) << c.neighbors.size();
      }
   }

   TEST(MolfileLoaderPostLoad, StereoTable)
   {
      // The rows cover what happens after the lines are read: stereocentres from wedges, double
      // bonds from coordinates, and hydrogen counts. Rows with an error have no check.
      struct Case
      {
         const char *what;
         std::string text;
         LoaderSetup setup;
         const char *error;
         MolCheck check;
      } cases[] = {
          {"wedged centre, chiral flag 0", molfile2000(centerAtoms(), centerBonds(), {}, 0), nullptr, "",
           [](Molecule &m) {
              ASSERT_EQ(1, m.stereocenters.size());
              // With the chiral flag at 0 a wedge shows only the relative arrangement, so the
              // centre joins AND group 1. The same drawing with the flag at 1 is absolute, as the
              // next row expects.
              EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_AND, m.stereocenters.getType(0));
              EXPECT_EQ(1, m.stereocenters.getGroup(0));
           }},
          {"wedged centre, chiral flag 1", molfile2000(centerAtoms(), centerBonds(), {}, 1), nullptr, "",
           [](Molecule &m) { EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ABS, m.stereocenters.getType(0)); }},
          {"hashed wedge is the mirror image", molfile2000(centerAtoms(), centerBonds(6), {}, 1), nullptr, "",
           [](Molecule &m) {
              // The up wedge serves as the reference, so the test does not depend on the order in
              // which the loader lists the neighbours of a centre.
              Molecule up;
              loadText(molfile2000(centerAtoms(), centerBonds(1), {}, 1), up);
              const int *a = m.stereocenters.getPyramid(0);
              const int *b = up.stereocenters.getPyramid(0);
              // For each position in the first pyramid, the position of the same neighbour in the
              // second. Both drawings have the same four neighbours, so each entry gets a value in
              // the loops.
              int mapping[4];
              for (int k = 0; k < 4; k++)
                 for (int j = 0; j < 4; j++)
                    if (a[k] == b[j])
                       mapping[k] = j;
              // A rigid mapping is one that a rotation can produce, an even permutation. Mirror
              // images differ by an odd one, for example a single swap 1,0,2,3, so the result has
              // to be false.
              EXPECT_FALSE(MoleculeStereocenters::isPyramidMappingRigid(mapping));
           }},
          {"either wedge at a centre", molfile2000(centerAtoms(), centerBonds(4), {}, 1), nullptr, "",
           [](Molecule &m) { EXPECT_EQ(MoleculeStereocenters::STEREO_TYPE_ANY, m.stereocenters.getType(0)); }},
          {"wedge from a methyl", molfile2000({atomLine(0, 0, "C"), atomLine(1, 0, "C")}, {bondLine(1, 2, 1, 1)}),
           nullptr, "molfile loader: direction of bond #0 makes no sense", nullptr},
          {"wedge from a methyl, errors ignored",
           molfile2000({atomLine(0, 0, "C"), atomLine(1, 0, "C")}, {bondLine(1, 2, 1, 1)}), ignoreStereoErrors(), "",
           [](Molecule &m) {
              // With errors ignored the wedge makes no stereocentre, but it is not erased: the
              // bond keeps its direction.
              EXPECT_EQ(0, m.stereocenters.size());
              EXPECT_EQ(BaseMolecule::BOND_DIR_UP, m.getBondDirection(0));
           }},
          {"stray wavy bond", molfile2000({atomLine(0, 0, "C"), atomLine(1, 0, "C")}, {bondLine(1, 2, 1, 4)}), nullptr,
           "molfile loader: direction of bond #0 makes no sense", nullptr},
          {"wavy bond at a double bond",
           molfile2000(buteneAtoms(), {bondLine(2, 1, 1, 4), bondLine(2, 3, 2), bondLine(3, 4, 1)}), nullptr, "",
           [](Molecule &m) {
              // The wavy single bond starts at an atom of the double bond and makes its geometry
              // unknown, although the coordinates are trans. The same drawing without it, in the
              // next row, has parity 2.
              EXPECT_EQ(0, m.cis_trans.getParity(1));
              EXPECT_EQ(BaseMolecule::BOND_DIR_EITHER, m.getBondDirection(0));
           }},
          {"without the wavy bond",
           molfile2000(buteneAtoms(), {bondLine(2, 1, 1), bondLine(2, 3, 2), bondLine(3, 4, 1)}), nullptr, "",
           [](Molecule &m) { EXPECT_EQ(2, m.cis_trans.getParity(1)); }},
          {"hydrogen-count fields", molfile2000({atomLine(0, 0, "C", 0, 0, "  0  1"), atomLine(1, 0, "C", 0, 0, "  0  3"),
                                                 atomLine(2, 0, "C", 0, 0, "  0  0")},
                                                {bondLine(1, 2, 1), bondLine(2, 3, 1)}),
           nullptr, "",
           [](Molecule &m) {
              // The field holds the count plus one. The first carbon has 1 and so no hydrogens,
              // where its valence alone would give 3. The second has 3, which means 2. The last
              // has 0, which means not given, and gets its 3 from the valence.
              EXPECT_EQ(0, m.getImplicitH(0));
              EXPECT_EQ(2, m.getImplicitH(1));
              EXPECT_EQ(3, m.getImplicitH(2));
           }},
          {"all-zero coordinates still count", molfile2000({atomLine(0, 0, "C")}, {}), nullptr, "",
           [](Molecule &m) { EXPECT_TRUE(m.have_xyz); }},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         EXPECT_EQ(c.error, loadFailure(c.text, false, c.setup));
         if (c.check)
         {
            Molecule mol;
            loadText(c.text, mol, c.setup);
            c.check(mol);
         }
      }
   }

   TEST(MolfileLoaderPostLoad, NoChiralityFrom3dCoordinatesOnRequest)
   {
      // CHFClBr drawn in 3D without wedges
      std::string text = molfile2000({atomLine(0, 0, "C"), atomLine(0, 0, "F", 0, 0, atomRest(), 1.0f),
                                      atomLine(0.94f, 0, "Cl", 0, 0, atomRest(), -0.33f),
                                      atomLine(-0.47f, 0.82f, "Br", 0, 0, atomRest(), -0.33f)},
                                     {bondLine(1, 2, 1), bondLine(1, 3, 1), bondLine(1, 4, 1)});
      Molecule mol;
      // The carbon has four different neighbours, counting the implicit hydrogen, so its 3D shape
      // could define a centre. The option tells the loader not to derive one.
      loadText(text, mol, [](MolfileLoader &l) { l.skip_3d_chirality = true; });
      // Shows that the drawing really was read as 3D. Without this, the next check would prove
      // nothing, because a flat drawing without wedges has no stereocentre either.
      EXPECT_TRUE(BaseMolecule::hasZCoord(mol));
      EXPECT_EQ(0, mol.stereocenters.size());
   }

   TEST(MolfileLoaderPostLoad, QueryHydrogensAndStereoCare)
   {
      QueryMolecule q;
      loadText(molfile2000({atomLine(0, 0, "C", 0, 0, "  0  1"), atomLine(1, 0, "H"), atomLine(2, 0, "C", 0, 0, "  0  2")},
                           {bondLine(1, 2, 1), bondLine(1, 3, 1)}),
               q);
      // Field 1 means no hydrogens beyond those drawn. Atom 1 of the file has one drawn hydrogen
      // neighbour, so the constraint becomes exactly 1.
      EXPECT_EQ("1..1", rangeOf(q, 0, QM::ATOM_H_COUNT));
      // Field 2 means at least one hydrogen. None is drawn on this atom, so the range starts at 1
      // and is open above.
      EXPECT_EQ("1..100", rangeOf(q, 2, QM::ATOM_H_COUNT));
      EXPECT_EQ("none", rangeOf(q, 1, QM::ATOM_H_COUNT));

      // stereo care on all four atoms: only a drawn geometry makes it count
      std::string care = "  0  0  1";
      QueryMolecule trans;
      loadText(molfile2000(buteneAtoms(care), {bondLine(1, 2, 1), bondLine(2, 3, 2), bondLine(3, 4, 1)}), trans);
      EXPECT_TRUE(trans.bondStereoCare(1));
      // The single bond next to it has marked atoms at both ends too, but only a double bond with
      // a geometry takes the mark.
      EXPECT_FALSE(trans.bondStereoCare(0));

      // All four atoms lie on one line, so the drawing is neither cis nor trans. The marks are the
      // same as above, and only the coordinates make the difference.
      QueryMolecule linear;
      loadText(molfile2000({atomLine(0, 0, "C", 0, 0, care), atomLine(1, 0, "C", 0, 0, care),
                            atomLine(2, 0, "C", 0, 0, care), atomLine(3, 0, "C", 0, 0, care)},
                           {bondLine(1, 2, 1), bondLine(2, 3, 2), bondLine(3, 4, 1)}),
               linear);
      EXPECT_FALSE(linear.bondStereoCare(1));

      // stereo care on only one end: no care
      QueryMolecule one_end;
      // The geometry is trans again, but only the second atom is marked. Both ends of the double
      // bond have to carry the box.
      loadText(molfile2000({atomLine(0, 0, "C"), atomLine(1, 0, "C", 0, 0, care), atomLine(1.5f, 0.866f, "C"),
                            atomLine(2.5f, 0.866f, "C")},
                           {bondLine(1, 2, 1), bondLine(2, 3, 2), bondLine(3, 4, 1)}),
               one_end);
      EXPECT_FALSE(one_end.bondStereoCare(1));
   }

   // --- RG-files ---------------------------------------------------------------------------------------------------

   std::string fragment(const char *symbol)
   {
      // A member of an R-group is a connection table without header lines, so it starts with its
      // counts line directly after $CTAB.
      return "$CTAB\n" + countsLine(1, 0) + "\n" + atomLine(0, 0, symbol) + "\nM  END\n$END CTAB\n";
   }

   // The root is an R-site bonded to one carbon, and the R-site refers to group 1. The extra
   // property lines need their own newlines, because M  END is added straight after them. With
   // end_mol false the text stops without $END MOL.
   std::string rgfile(const std::string &root_props, const std::string &blocks, bool end_mol = true)
   {
      std::string s = "$MDL  REV  1\n$MOL\n$HDR\nrgname\n  program\n\n$END HDR\n$CTAB\n";
      s += countsLine(2, 1) + "\n" + atomLine(0, 0, "R#") + "\n" + atomLine(1, 0, "C") + "\n" + bondLine(1, 2, 1) + "\n";
      s += "M  RGP  1   1   1\n" + root_props + "M  END\n$END CTAB\n" + blocks;
      if (end_mol)
         s += "$END MOL\n";
      return s;
   }

   TEST(MolfileLoaderRGFile, Table)
   {
      // One block holds both fragments. They are alternatives for the same group number, not two
      // groups.
      std::string two = "$RGP\n  1\n" + fragment("O") + fragment("N") + "$END RGP\n";

      struct Case
      {
         const char *what;
         std::string text;
         // Chooses the kind of molecule for the root, and the fragments have to follow it: a query
         // root gets query fragments and a plain root gets plain ones.
         bool query;
         // Takes the common base class, so a single type of check serves plain and query
         // molecules.
         std::function<void(BaseMolecule &)> check;
         const char *error;
      } cases[] = {
          {"one group of two fragments", rgfile("", two), false,
           [](BaseMolecule &m) {
              EXPECT_EQ("rgname", textOf(m.name));
              ASSERT_EQ(1, m.rgroups.getRGroupCount());
              RGroup &g = m.rgroups.getRGroup(1);
              ASSERT_EQ(2, g.fragments.size());
              // The fragments are reached through begin() and next() rather than by assuming the
              // indices 0 and 1. They come in file order, O and then N.
              int first = g.fragments.begin();
              EXPECT_EQ(8, g.fragments[first]->getAtomNumber(0));
              EXPECT_EQ(7, g.fragments[g.fragments.next(first)]->getAtomNumber(0));
              EXPECT_FALSE(g.fragments[first]->isQueryMolecule());
              // Without a LOG line the occurrence is 0x1FFFF, which is 1<<16 | 0xFFFF: one or
              // more.
              EXPECT_EQ(std::vector<int>({0x1FFFF}), toVector(g.occurrence));
              // Group 1 is bit 0, so the value is 1. The next line checks that the drawn carbon,
              // index 1, is the first attachment point.
              EXPECT_EQ(1, m.getRSiteBits(0));
              EXPECT_EQ(1, m.getRSiteAttachmentPointByOrder(0, 0));
           },
           ""},
          {"query fragments", rgfile("", two), true,
           [](BaseMolecule &m) {
              RGroup &g = m.rgroups.getRGroup(1);
              ASSERT_EQ(2, g.fragments.size());
              EXPECT_TRUE(g.fragments[g.fragments.begin()]->isQueryMolecule());
           },
           ""},
          {"number after blanks and an empty line", rgfile("", "$RGP\n\n     1\n" + fragment("S") + "$END RGP\n"), false,
           [](BaseMolecule &m) { EXPECT_EQ(1, m.rgroups.getRGroup(1).fragments.size()); }, ""},
          {"group 3 alone", rgfile("", "$RGP\n  3\n" + fragment("S") + "$END RGP\n"), false,
           [](BaseMolecule &m) {
              // Only group 3 has a block, but groups 1 and 2 exist below it and are empty. They
              // have no fragments and also no default occurrence, which is given only to a group
              // with a block.
              ASSERT_EQ(3, m.rgroups.getRGroupCount());
              EXPECT_EQ(0, m.rgroups.getRGroup(1).fragments.size());
              EXPECT_EQ(0, m.rgroups.getRGroup(1).occurrence.size());
              EXPECT_EQ(1, m.rgroups.getRGroup(3).fragments.size());
           },
           ""},
          {"logic line of the root", rgfile("M  LOG  1   1   0   1   2-4\n", two), false,
           [](BaseMolecule &m) {
              RGroup &g = m.rgroups.getRGroup(1);
              EXPECT_EQ(1, g.rest_h);
              // The text 2-4 becomes 2<<16 | 4, and it stands in place of the default "one or
              // more" that the block would have set.
              EXPECT_EQ(std::vector<int>({(2 << 16) | 4}), toVector(g.occurrence));
           },
           ""},
          {"no $END MOL", rgfile("", two, false), false,
           [](BaseMolecule &m) { EXPECT_EQ(2, m.rgroups.getRGroup(1).fragments.size()); }, ""},
          {"file ends inside a block", rgfile("", "$RGP\n  1\n" + fragment("O"), false), false,
           [](BaseMolecule &m) { EXPECT_EQ(1, m.rgroups.getRGroup(1).fragments.size()); }, ""},
          {"fragment with a bad atom", rgfile("", "$RGP\n  1\n" + fragment("Q") + "$END RGP\n"), false, nullptr,
           "molfile loader: 'Q' label is allowed only for queries"},
          {"group 0", rgfile("", "$RGP\n  0\n" + fragment("O") + "$END RGP\n"), false, nullptr,
           "molfile loader: $RGP: R-group number 0 is out of range (1 to 32)"},
          {"group 33", rgfile("", "$RGP\n  33\n" + fragment("O") + "$END RGP\n"), false, nullptr,
           "molfile loader: $RGP: R-group number 33 is out of range (1 to 32)"},
          {"group 2000000000", rgfile("", "$RGP\n2000000000\n" + fragment("O") + "$END RGP\n"), false, nullptr,
           "molfile loader: $RGP: R-group number 2000000000 is out of range (1 to 32)"},
          {"no number", rgfile("", "$RGP\n  x\n"), false, nullptr, "scanner: readInt(): error parsing "},
      };

      for (const Case &c : cases)
      {
         SCOPED_TRACE(c.what);
         // The query flag is passed on here, so the failure test uses the same kind of molecule as
         // the load below.
         EXPECT_EQ(c.error, loadFailure(c.text, c.query));
         if (!c.check)
            continue;
         // The check takes a base class, but loading needs a concrete molecule, so the two kinds
         // are created in separate branches.
         if (c.query)
         {
            QueryMolecule q;
            loadText(c.text, q);
            c.check(q);
         }
         else
         {
            Molecule m;
            loadText(c.text, m);
            c.check(m);
         }
      }
   }

   TEST(MolfileLoaderRGFile, OccurrenceTexts)
   {
      // Each range is packed as lower<<16 | upper. "1-3" gives 1 and 3, a single number uses
      // itself twice, ">2" starts at 3, and "<5" runs from 0 to 4. Commas separate ranges and an
      // empty item adds none, so ",3" equals "3". Blanks do not matter.
      struct Case
      {
         const char *text;
         std::vector<int> ranges;
      } cases[] = {
          {"1-3", {(1 << 16) | 3}},
          {"3", {(3 << 16) | 3}},
          {">2", {(3 << 16) | 0xFFFF}},
          {"<5", {(0 << 16) | 4}},
          {">", {0xFFFF}},
          {"1-3,>5", {(1 << 16) | 3, (6 << 16) | 0xFFFF}},
          {",3", {(3 << 16) | 3}},
          {"", {}},
          {"1 - 3 , 5", {(1 << 16) | 3, (5 << 16) | 5}},
          // bounds beyond 16 bits are no bounds
          {"2-99999999999", {(2 << 16) | 0xFFFF}},
      };
      for (const Case &c : cases)
      {
         Molecule mol;
         // The line sets group 1 with both flags at 0, so only the text behind them changes from
         // row to row. An empty text leaves the group without any range.
         loadText(molfile2000({atomLine(0, 0, "C")}, {}, {std::string("M  LOG  1   1   0   0   ") + c.text}), mol);
         EXPECT_EQ(c.ranges, toVector(mol.rgroups.getRGroup(1).occurrence)) << c.text;
      }
   }
} // namespace
