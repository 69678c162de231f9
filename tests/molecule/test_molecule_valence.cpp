/*
 * Builds small molecules by hand and checks what the molecule class derives for their atoms:
 * implicit hydrogens, valence, radical, explicit valence and connectivity. Table rows make one
 * atom, ask for its values in a chosen order and compare numbers or error messages as text. The
 * order matters because a derived value can be kept and read by a later question. Further tests
 * cover the consistency check, turning implicit hydrogens into atoms, and the questions writers
 * ask about hydrogen counts. The last test edits random molecules while their caches are filled
 * and compares them with molecules built afresh.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"
#include "molecule/molecule_savers.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::MoleculeBuilder;
using tavrel_test::toVector;

namespace
{

// Gives the tests a view of the stored implicit hydrogen count, so they can tell whether a call
// has filled the cache.
class ProbeMolecule : public Molecule
{
public:
   // Reads the cache entry without starting a calculation, unlike getImplicitH(). The tests below
   // expect -1 for an atom whose count has not been stored.
   int cachedImplicitH(int idx) const
   {
      return _getCacheValue(_implicit_h, idx);
   }
};

// Turns a result or a library exception into text, so one table column can hold either "4" or an
// error message. Exceptions of other types pass through and fail the test.
std::string valueOrError(const std::function<int()> &f)
{
   try
   {
      return std::to_string(f());
   }
   catch (Exception &e)
   {
      return e.message();
   }
}

// Atom 0 in a ring of n aromatic carbons; extra substituent carbons on it.
int aromaticRingAtom(Molecule &mol, int number, int charge, int ring_size, int substituents)
{
   // The ring is first made of carbons joined by bonds of order 4, the aromatic order. The
   // returned atom then changes element in place and keeps its two ring bonds.
   int a = tavrel_test::addRing(mol, ring_size, 6, 4);
   mol.resetAtom(a, number);
   mol.setAtomCharge(a, charge);
   // Substituents hang on single bonds outside the ring, so one substituent raises the degree from
   // 2 to 3.
   for (int i = 0; i < substituents; i++)
      mol.addBond(a, mol.addAtom(6), 1);
   return a;
}

// Atom 0 of the given element with carbon neighbours on bonds of the given orders.
int centre(Molecule &mol, int number, int charge, std::vector<int> orders)
{
   // The centre is added before its neighbours, so in an empty molecule it is atom 0. Orders {1,
   // 2, 2} give it three carbons and a bond sum of 5.
   int a = mol.addAtom(number);
   mol.setAtomCharge(a, charge);
   for (int order : orders)
      mol.addBond(a, mol.addAtom(6), order);
   return a;
}

// One case: how to build the atom, which question comes first, and the expected answers as text. A
// string is used even for numbers because an error message may be the expected answer.
struct ValenceRow
{
   const char *name;
   std::function<int(Molecule &)> build; // returns the atom
   // True asks for the valence before the hydrogens. Both calls may derive and keep values, so the
   // two orders can take different paths to the same answer.
   bool valence_first;
   // An explicit valence of "-1" means that none is recorded, which differs from nullptr, where
   // the answer is not compared.
   const char *h, *valence, *radical, *explicit_valence; // nullptr: not checked
};

TEST(MoleculeValenceTest, ValenceBranchesAndAromaticRules)
{
   // An aromatic nitrogen with two neighbours may or may not carry a hydrogen, as in pyrrole and
   // pyridine, so the count cannot be derived and an error is expected.
   const char *aromatic_n_error = "element: can not calculate implicit hydrogens on aromatic N, charge 0, degree 2, "
                                  "0 radical electrons";
   const ValenceRow rows[] = {
       // aromatic implicit hydrogen rules
       {"aromatic C, two neighbours", [](Molecule &m) { return aromaticRingAtom(m, 6, 0, 6, 0); }, false, "1", "4",
        "0", "-1"},
       {"aromatic C, three neighbours", [](Molecule &m) { return aromaticRingAtom(m, 6, 0, 6, 1); }, false, "0",
        "4", "0", "-1"},
       {"aromatic C with a doublet",
        [](Molecule &m) {
           // Radical value 2 is a doublet, one unpaired electron. It takes the place of the single
           // hydrogen that the same ring carbon has without it, so the count falls from 1 to 0.
           int a = aromaticRingAtom(m, 6, 0, 6, 0);
           m.setAtomRadical(a, 2);
           return a;
        },
        false, "0", "4", "2", "-1"},
       {"aromatic C, three neighbours, doublet",
        [](Molecule &m) {
           // The third neighbour already uses up the last place, so the doublet cannot fit and the
           // hydrogen count fails. Valence 4 and radical 2 are still answered.
           int a = aromaticRingAtom(m, 6, 0, 6, 1);
           m.setAtomRadical(a, 2);
           return a;
        },
        false,
        "element: can not calculate implicit hydrogens on aromatic C, charge 0, degree 3, 1 radical electrons",
        "4", "2", "-1"},
       {"charged aromatic C", [](Molecule &m) { return aromaticRingAtom(m, 6, -1, 5, 0); }, false,
        "element: can not calculate implicit hydrogens on aromatic C, charge -1, degree 2, 0 radical electrons",
        nullptr, nullptr, nullptr},
       {"aromatic N, two neighbours", [](Molecule &m) { return aromaticRingAtom(m, 7, 0, 6, 0); }, false,
        aromatic_n_error, "3", "0", "-1"},
       {"aromatic N with a given count",
        [](Molecule &m) {
           // A given count settles the question that fails for the bare ring nitrogen, so the same
           // kind of atom now answers 1.
           int a = aromaticRingAtom(m, 7, 0, 5, 0);
           m.setImplicitH(a, 1);
           return a;
        },
        false, "1", "3", "0", "-1"},
       {"aromatic N, three neighbours", [](Molecule &m) { return aromaticRingAtom(m, 7, 0, 5, 1); }, false, "0",
        "3", "0", "-1"},
       {"aromatic O", [](Molecule &m) { return aromaticRingAtom(m, 8, 0, 5, 0); }, false, "0", "2", "0", "-1"},
       {"aromatic S, two neighbours", [](Molecule &m) { return aromaticRingAtom(m, 16, 0, 5, 0); }, false,
        "element: can not calculate implicit hydrogens on aromatic S, charge 0, degree 2, 0 radical electrons",
        nullptr, nullptr, nullptr},
       {"aromatic S, three neighbours", [](Molecule &m) { return aromaticRingAtom(m, 16, 0, 5, 1); }, false, "0",
        nullptr, nullptr, nullptr},
       {"aromatic C on an attachment point",
        [](Molecule &m) {
           // The attachment point acts as a third neighbour, so the carbon has 0 hydrogens instead
           // of 1.
           int a = aromaticRingAtom(m, 6, 0, 6, 0);
           m.addAttachmentPoint(1, a);
           return a;
        },
        false, "0", "4", "0", "-1"},
       // bonded in its ring only, boron takes the ring's double bond
       {"aromatic B", [](Molecule &m) { return aromaticRingAtom(m, 5, 0, 6, 0); }, true,
        "element: can not calculate implicit hydrogens on aromatic B, charge 0, degree 2, 0 radical electrons", "3",
        nullptr, "-1"},

       // five-valent nitrogen: valence 4
       {"N(V), valence first", [](Molecule &m) { return centre(m, 7, 0, {1, 2, 2}); }, true, "0", "4", "0", "-1"},
       {"N(V), hydrogens first", [](Molecule &m) { return centre(m, 7, 0, {1, 2, 2}); }, false, "0", "4", "0",
        "-1"},
       {"N(V) doublet with four bonds",
        [](Molecule &m) {
           // Two double bonds give 4, and the doublet's electron makes 5, so this is also
           // five-valent nitrogen and reports valence 4.
           int a = centre(m, 7, 0, {2, 2});
           m.setAtomRadical(a, 2);
           return a;
        },
        false, "0", "4", "2", "-1"},
       {"charged N with five bonds is no N(V)", [](Molecule &m) { return centre(m, 7, 1, {1, 2, 2}); }, false,
        "element: can not calculate valence on N, charge 1, connectivity 5", nullptr, nullptr, "-1"},
       {"ammonium", [](Molecule &m) { return centre(m, 7, 1, {1, 1, 1, 1}); }, false, "0", "4", "0", "-1"},

       // hydrogens unknown
       {"methyl", [](Molecule &m) { return centre(m, 6, 0, {1}); }, true, "3", "4", "0", "-1"},
       {"radical known, fits",
        [](Molecule &m) {
           // Three bonds plus one unpaired electron fill the four places of carbon, leaving 0
           // hydrogens.
           int a = centre(m, 6, 0, {1, 1, 1});
           m.setAtomRadical(a, 2);
           return a;
        },
        true, "0", "4", "2", "-1"},
       {"radical known, does not fit",
        [](Molecule &m) {
           // Four bonds plus one electron make 5, more than carbon allows. Both questions must
           // report the same message, whichever comes first.
           int a = centre(m, 6, 0, {1, 1, 1, 1});
           m.setAtomRadical(a, 2);
           return a;
        },
        true, "element: bad valence on C having 4 drawn bonds, charge 0, and 1 radical electrons",
        "element: bad valence on C having 4 drawn bonds, charge 0, and 1 radical electrons", nullptr, "-1"},
       {"no radical admits the atom", [](Molecule &m) { return centre(m, 6, 0, {1, 1, 1, 1, 1}); }, true,
        "element: can not calculate valence on C, charge 0, connectivity 5",
        "element: can not calculate valence on C, charge 0, connectivity 5",
        "element: can not calculate valence on C, charge 0, connectivity 5", "-1"},
       {"attachment points add connectivity",
        [](Molecule &m) {
           // One bond and two attachment points make connectivity 3, which leaves 4 - 3 = 1
           // hydrogen.
           int a = centre(m, 6, 0, {1});
           m.addAttachmentPoint(1, a);
           m.addAttachmentPoint(2, a);
           return a;
        },
        false, "1", "4", "0", "-1"},

       // hydrogens known
       {"count given, normal", [](Molecule &m) {
           // Two bonds and two given hydrogens make 4, so no radical is needed and no explicit
           // valence is recorded.
           int a = centre(m, 6, 0, {1, 1});
           m.setImplicitH(a, 2);
           return a;
        },
        true, "2", "4", "0", "-1"},
       {"count given, a doublet explains it",
        [](Molecule &m) {
           // One bond and two hydrogens make 3. A doublet supplies the missing one, so radical 2
           // is derived from the count.
           int a = centre(m, 6, 0, {1});
           m.setImplicitH(a, 2);
           return a;
        },
        true, "2", "4", "2", "-1"},
       {"count given, nothing explains it",
        [](Molecule &m) {
           // One bond and five hydrogens make 6, which no radical can bring to a normal carbon
           // valence. The sum is then kept as an explicit valence of 6 with radical 0.
           int a = centre(m, 6, 0, {1});
           m.setImplicitH(a, 5);
           return a;
        },
        true, "5", "6", "0", "6"},
       {"no hydrogens given on a methyl",
        [](Molecule &m) {
           // A given 0 is a real count and not the same as an unset one. The sum is 1 + 0, so the
           // explicit valence becomes 1 rather than three hydrogens being filled in.
           int a = centre(m, 6, 0, {1});
           m.setImplicitH(a, 0);
           return a;
        },
        true, "0", "1", "0", "1"},
       {"count and radical given, fits",
        [](Molecule &m) {
           // One bond, two hydrogens and one electron make 4, so the given values agree and the
           // explicit valence stays at -1.
           int a = centre(m, 6, 0, {1});
           m.setAtomRadical(a, 2);
           m.setImplicitH(a, 2);
           return a;
        },
        true, "2", "4", "2", "-1"},
       {"count and radical given, does not fit",
        [](Molecule &m) {
           // One bond and three hydrogens already make 4, and the electron would make 5. The given
           // radical is kept, and the connectivity 4 is recorded as the explicit valence.
           int a = centre(m, 6, 0, {1});
           m.setAtomRadical(a, 2);
           m.setImplicitH(a, 3);
           return a;
        },
        true, "3", "4", "2", "4"},
       {"count derived before the valence", [](Molecule &m) { return centre(m, 8, -1, {1}); }, false, "0", "2",
        "0", "-1"},

       // explicit valence
       {"explicit valence", [](Molecule &m) {
           // The hydrogens fill the gap up to the explicit valence: 3 - 2 = 1, where plain carbon
           // with this double bond would have 2.
           int a = centre(m, 6, 0, {2});
           m.setExplicitValence(a, 3);
           return a;
        },
        false, "1", "3", "0", "3"},
       {"explicit valence below the bonds",
        [](Molecule &m) {
           // The bonds sum to 4, above the explicit valence of 3. Asking for hydrogens fails,
           // while the valence itself is still answered with 3.
           int a = centre(m, 6, 0, {2, 2});
           m.setExplicitValence(a, 3);
           return a;
        },
        false, "element: explicit valence 3 specified on C, but 4 bonds are drawn", "3", "0", "3"},
       {"stored valence: radical 0",
        [](Molecule &m) {
           // A stored valence is not an explicit one. It is returned as 7, but the hydrogens are
           // still the usual 4 - 1 = 3 and no explicit valence appears.
           int a = centre(m, 6, 0, {1});
           m.setValence(a, 7);
           return a;
        },
        true, "3", "7", "0", "-1"},
   };

   for (const ValenceRow &row : rows)
   {
      SCOPED_TRACE(row.name);
      // A new molecule for each row keeps values derived in one case from reaching the next.
      Molecule mol;
      int a = row.build(mol);
      std::string h, valence;
      if (row.valence_first)
      {
         valence = valueOrError([&] { return mol.getAtomValence(a); });
         h = valueOrError([&] { return mol.getImplicitH(a); });
      }
      else
      {
         h = valueOrError([&] { return mol.getImplicitH(a); });
         valence = valueOrError([&] { return mol.getAtomValence(a); });
      }
      // Radical and explicit valence are asked last, since the first two questions may have
      // settled them. The row with five given hydrogens sets no explicit valence, yet 6 is
      // expected here.
      std::string radical = valueOrError([&] { return mol.getAtomRadical(a); });
      std::string explicit_valence = valueOrError([&] { return mol.getExplicitValence(a); });

      if (row.h != nullptr)
      {
         EXPECT_EQ(std::string(row.h), h);
      }
      if (row.valence != nullptr)
      {
         EXPECT_EQ(std::string(row.valence), valence);
      }
      if (row.radical != nullptr)
      {
         EXPECT_EQ(std::string(row.radical), radical);
      }
      if (row.explicit_valence != nullptr)
      {
         EXPECT_EQ(std::string(row.explicit_valence), explicit_valence);
      }
   }
}

// Checks which calls return the caller's fallback, which return -1 for an unknown value, and which
// still throw.
TEST(MoleculeValenceTest, NoThrowFormsAndConnectivity)
{
   Molecule mol;
   int n = aromaticRingAtom(mol, 7, 0, 6, 0);
   EXPECT_EQ(-1, mol.getImplicitH_NoThrow(n, -1));
   EXPECT_EQ(-1, mol.getAtomConnectivity_NoThrow(n, -5)); // aromatic: unknown, not a failure
   mol.setImplicitH(n, 1);
   EXPECT_EQ(1, mol.getImplicitH(n));
   EXPECT_EQ(1, mol.getImplicitH_NoThrow(n, -1));

   Molecule chain;
   // Five single bonds exceed what carbon can hold, so this is a true failure and the fallback -5
   // comes back, unlike the aromatic case above.
   int c = centre(chain, 6, 0, {1, 1, 1, 1, 1});
   EXPECT_EQ(-5, chain.getAtomConnectivity_NoThrow(c, -5));
   // The connectivity is passed in and not taken from the five drawn bonds: 5 has no answer, while
   // 4 leaves 0 hydrogens.
   EXPECT_EQ(-1, chain.calcImplicitHForConnectivity(c, 5));
   EXPECT_EQ(0, chain.calcImplicitHForConnectivity(c, 4));

   ProbeMolecule methane;
   int m = methane.addAtom(6);
   EXPECT_EQ(2, methane.calcImplicitHForConnectivity(m, 2));
   EXPECT_EQ(-1, methane.cachedImplicitH(m)); // the cache is neither read nor filled
   // The atom has no bonds, so its connectivity of 4 comes from four implicit hydrogens.
   EXPECT_EQ(4, methane.getAtomConnectivity(m));

   Molecule pseudo;
   // Atom 0 is the pseudo-atom and atom 1 the R-site. The fallback does not cover them: the
   // NoThrow form still throws for a pseudo-atom.
   MoleculeBuilder(pseudo).atom(PSEUDO_ATOM_NUMBER).pseudo("X").atom(RSITE_ATOM_NUMBER).rsiteBits(1).done();
   EXPECT_EQ("molecule: getImplicitH() does not work on pseudo-atoms",
             errorOf([&] { pseudo.getImplicitH_NoThrow(0, -1); }));
   EXPECT_EQ("molecule: getImplicitH() does not work on R-sites",
             errorOf([&] { pseudo.calcImplicitHForConnectivity(1, 1); }));
   // The message names getAtomValence() although the radical was asked for, because the radical is
   // reached through the valence.
   EXPECT_EQ("molecule: getAtomValence() does not work on R-sites", errorOf([&] { pseudo.getAtomRadical(1); }));
   // Reading the explicit valence does not throw for these atoms; it reports -1, none recorded.
   EXPECT_EQ(-1, pseudo.getExplicitValence(0));
   EXPECT_EQ(-1, pseudo.getExplicitValence(1));
}

// Checks the bond counts and the pi orbital data of aromatic atoms, where bond orders alone give
// no exact sum.
TEST(MoleculeValenceTest, AromaticConnectivityAndPiOrbitals)
{
   Molecule mol;
   int n = aromaticRingAtom(mol, 7, 0, 5, 1); // N-substituted pyrrole
   // Both start at -1, which is not an expected answer, so an output left unwritten would show.
   int n_arom = -1, min_conn = -1;
   mol.calcAromaticAtomConnectivity(n, n_arom, min_conn);
   EXPECT_EQ(2, n_arom);
   // The minimum counts each aromatic bond as one: two ring bonds plus the single bond to the
   // substituent make 3.
   EXPECT_EQ(3, min_conn);

   Molecule pyrrole;
   int nh = aromaticRingAtom(pyrrole, 7, 0, 5, 0);
   pyrrole.setImplicitH(nh, 1);
   pyrrole.calcAromaticAtomConnectivity(nh, n_arom, min_conn);
   EXPECT_EQ(3, min_conn); // the given hydrogen counts

   int lone_pairs = -1;
   // With connectivity 3 the pyrrole nitrogen has no vacant orbital and one lone pair, the pair it
   // can give to the ring.
   EXPECT_EQ(0, pyrrole.getVacantPiOrbitals(nh, 3, &lone_pairs));
   EXPECT_EQ(1, lone_pairs);
   EXPECT_EQ(1, pyrrole.getVacantPiOrbitals(pyrrole.vertexNext(nh), 3, &lone_pairs) + 1); // carbon: none
}

// Five-valent nitrogen is recognised from the sum of connectivity and radical electrons, either
// for the drawn bonds or for a connectivity passed in.
TEST(MoleculeValenceTest, NitrogenV5)
{
   Molecule mol;
   int n5 = centre(mol, 7, 0, {1, 2, 2});
   int n3 = centre(mol, 7, 0, {1, 2});
   EXPECT_TRUE(mol.isNitrogenV5(n5));
   EXPECT_FALSE(mol.isNitrogenV5(n3));
   // This nitrogen has drawn bonds of 1 + 2 = 3, but the passed connectivity of 5 decides.
   EXPECT_TRUE(mol.isNitrogenV5ForConnectivity(n3, 5));
   // The doublet adds one electron, so 4 + 1 = 5 matches and 5 + 1 = 6 does not.
   mol.setAtomRadical(n3, 2);
   EXPECT_TRUE(mol.isNitrogenV5ForConnectivity(n3, 4));
   EXPECT_FALSE(mol.isNitrogenV5ForConnectivity(n3, 5));
}

// The total adds drawn hydrogen neighbours to implicit ones.
TEST(MoleculeValenceTest, TotalHydrogens)
{
   // H - C(H)(H) - C, one hydrogen drawn as an atom
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(1).atom(6).bond(0, 1).bond(0, 2).done();
   // The carbon has two bonds, so two implicit hydrogens, plus the one drawn as an atom: 3.
   // Minimum and maximum agree because the count is certain.
   EXPECT_EQ(3, mol.getAtomTotalH(0));
   EXPECT_EQ(3, mol.getAtomMinH(0));
   EXPECT_EQ(3, mol.getAtomMaxH(0));
   EXPECT_EQ(3, mol.getAtomTotalH(2));
   EXPECT_EQ(0, mol.getAtomTotalH(1));
}

// --- consistency -------------------------------------------------------------------

TEST(MoleculeValenceTest, CheckForConsistency)
{
   // Rows pair a molecule with the first error expected from the check.
   struct Row
   {
      const char *name;
      std::function<void(Molecule &)> build;
      const char *error; // nullptr: consistent
   } rows[] = {
       {"hydrogen with two bonds",
        [](Molecule &m) { MoleculeBuilder(m).atom(6).atom(1).atom(6).bond(0, 1).bond(1, 2).done(); },
        "element: 2-connected hydrogen atom"},
       {"pseudo-atoms and R-sites are skipped",
        [](Molecule &m) {
           // Pseudo-atom and R-site would throw if asked for hydrogens, so they must be passed
           // over, while the carbon bonded to both is still checked.
           MoleculeBuilder(m)
               .atom(PSEUDO_ATOM_NUMBER)
               .pseudo("Ph")
               .atom(RSITE_ATOM_NUMBER)
               .rsiteBits(1)
               .atom(6)
               .bond(0, 2)
               .bond(1, 2)
               .done();
        },
        nullptr},
       {"hydrogens are asked before the valence",
        [](Molecule &m) { aromaticRingAtom(m, 7, 0, 6, 0); },
        "element: can not calculate implicit hydrogens on aromatic N, charge 0, degree 2, 0 radical electrons"},
       {"valence failure", [](Molecule &m) { centre(m, 6, 0, {1, 1, 1, 1, 1}); },
        "element: can not calculate valence on C, charge 0, connectivity 5"},
       {"explicit valence the bonds exceed",
        [](Molecule &m) {
           int a = centre(m, 8, 0, {2, 1});
           m.setExplicitValence(a, 2);
        },
        "element: explicit valence 2 specified on O, but 3 bonds are drawn"},
       {"a plain molecule", [](Molecule &m) { centre(m, 8, 0, {1, 1}); }, nullptr},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      Molecule mol;
      row.build(mol);
      std::string got = errorOf([&] { Molecule::checkForConsistency(mol); });
      // errorOf() returns this fixed text when nothing was thrown, which is how a null error is
      // compared.
      EXPECT_EQ(row.error != nullptr ? row.error : "<no exception>", got);
   }
}

TEST(MoleculeValenceTest, CheckForConsistencyStopsAtTheFirstFailingAtom)
{
   // atoms in index order: 0 fine, 1 fails, 2 is never asked
   ProbeMolecule mol;
   // The hydrogen at index 1 has two bonds and fails. Oxygen at index 2 is valid and bonded to the
   // last carbon, so its cache shows whether the check went on.
   MoleculeBuilder b(mol);
   b.atom(6).atom(1).atom(8).atom(6).atom(6).bond(1, 0).bond(1, 3).bond(2, 4).done();
   EXPECT_EQ("element: 2-connected hydrogen atom", errorOf([&] { Molecule::checkForConsistency(mol); }));
   // Atom 0 has one bond, so a cached 3 shows it was asked; -1 for atom 2 shows the check had
   // already stopped.
   EXPECT_EQ(3, mol.cachedImplicitH(0));
   EXPECT_EQ(-1, mol.cachedImplicitH(2));
}

// --- unfolding hydrogens ---------------------------------------------------------

TEST(MoleculeValenceTest, UnfoldHydrogensLimitsPerAtom)
{
   // Methane has four hydrogens to unfold. A limit of -1 means no limit, and one above 4 adds just
   // the four that exist.
   struct Row
   {
      int max_h;
      int added, left;
   } rows[] = {{1, 1, 3}, {-1, 4, 0}, {4, 4, 0}, {5, 4, 0}, {3, 3, 1}};
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.max_h);
      Molecule mol;
      int c = mol.addAtom(6);
      mol.unfoldHydrogens(nullptr, row.max_h, false);
      EXPECT_EQ(1 + row.added, mol.vertexCount());
      EXPECT_EQ(row.left, mol.getImplicitH(c));
      // The remaining count must stay derived, not become a given one. With limit 1, one hydrogen
      // is drawn and 4 - 1 = 3 are left, so the total is still 4.
      EXPECT_FALSE(mol.isImplicitHSet(c));
      EXPECT_EQ(4, mol.getAtomTotalH(c));
   }
}

TEST(MoleculeValenceTest, UnfoldHydrogensFillsHolesAndMarksNewAtoms)
{
   // O, hole, C(pseudo neighbour), pseudo-atom
   Molecule mol;
   // The hole leaves index 1 free, so the five new hydrogens should take 1 and then 4 to 7, and
   // vertexEnd() becomes 8.
   MoleculeBuilder(mol).atom(8).holeAtom().atom(6).atom(PSEUDO_ATOM_NUMBER).pseudo("X").bond(2, 3).done();
   mol.setAtomXyz(0, 5, 5, 5);
   Array<int> markers;
   markers.push(7); // comes back sized and zeroed
   mol.unfoldHydrogens(&markers, -1, false);

   EXPECT_EQ(3 + 2 + 3, mol.vertexCount()); // two hydrogens on O, three on C
   EXPECT_EQ(mol.vertexEnd(), markers.size());
   int marked = 0;
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      bool fresh = i == 1 || i > 3;
      EXPECT_EQ(fresh ? 1 : 0, markers[i]) << i;
      if (!fresh)
         continue;
      marked++;
      EXPECT_EQ(1, mol.getAtomNumber(i));
      EXPECT_EQ(1, mol.getVertex(i).degree());
      // The oxygen was placed at x = 5, so 0 shows that a new hydrogen does not take its parent's
      // position.
      EXPECT_EQ(0.0f, mol.getAtomXyz(i).x);
      EXPECT_EQ(0, mol.getImplicitH(i));
   }
   // The loop alone would also pass if no hydrogen were found at the expected places, so the
   // number is checked as well.
   EXPECT_EQ(5, marked);
   EXPECT_EQ(2, mol.getAtomTotalH(0));
   EXPECT_EQ(0, mol.getImplicitH(0));
   EXPECT_EQ(3, mol.getAtomTotalH(2));
   EXPECT_EQ(1, mol.getVertex(3).degree()); // the pseudo-atom gets nothing
}

TEST(MoleculeValenceTest, UnfoldHydrogensErrors)
{
   Molecule mol;
   aromaticRingAtom(mol, 7, 0, 6, 0);
   EXPECT_EQ("element: can not calculate implicit hydrogens on aromatic N, charge 0, degree 2, 0 radical electrons",
             errorOf([&] { mol.unfoldHydrogens(nullptr, -1, false); }));
   // The failed call leaves the molecule as it was, with the six ring atoms and no hydrogens
   // added.
   EXPECT_EQ(6, mol.vertexCount());

   // With the last argument true, an atom whose count cannot be derived is treated as having none.
   // The five carbons add one each: 6 + 5 = 11.
   mol.unfoldHydrogens(nullptr, -1, true); // the nitrogen counts 0
   EXPECT_EQ(11, mol.vertexCount());
   EXPECT_EQ(2, mol.getVertex(0).degree());
}

TEST(MoleculeValenceTest, UnfoldHydrogensReachesTheStereoStores)
{
   // C0 with F, Cl, Br and an implicit hydrogen
   Molecule mol;
   MoleculeBuilder(mol).atom(6).atom(9).atom(17).atom(35).bond(0, 1).bond(0, 2).bond(0, 3).done();
   // The -1 stands for the implicit hydrogen, which has no atom index yet.
   int pyramid[4] = {1, 2, 3, -1};
   mol.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid);
   mol.unfoldHydrogens(nullptr, -1, false);
   // The new hydrogen gets index 4 and must replace -1 in the pyramid, or the centre would lose
   // track of its fourth neighbour.
   ASSERT_EQ(5, mol.vertexCount());
   EXPECT_EQ(4, mol.stereocenters.getPyramid(0)[3]);
}

// --- writers' questions ----------------------------------------------------------------

TEST(MoleculeValenceTest, ShouldWriteHCount)
{
   // A writer needs an explicit count when a reader could not derive the same one. folded_h is the
   // number of drawn hydrogens that the writer merges into the atom.
   struct Row
   {
      const char *name;
      std::function<int(Molecule &)> build;
      int folded_h;
      bool expected;
   } rows[] = {
       {"neutral aromatic carbon", [](Molecule &m) { return aromaticRingAtom(m, 6, 0, 6, 0); }, 0, false},
       {"neutral aromatic oxygen", [](Molecule &m) { return aromaticRingAtom(m, 8, 0, 5, 0); }, 0, false},
       {"aromatic nitrogen", [](Molecule &m) { return aromaticRingAtom(m, 7, 0, 6, 0); }, 0, true},
       {"charged aromatic carbon", [](Molecule &m) { return aromaticRingAtom(m, 6, 1, 7, 0); }, 0, true},
       {"methyl", [](Molecule &m) { return centre(m, 6, 0, {1}); }, 0, false},
       {"radical",
        [](Molecule &m) {
           int a = centre(m, 6, 0, {1, 1, 1});
           m.setAtomRadical(a, 2);
           return a;
        },
        0, true},
       {"count from a derived doublet",
        [](Molecule &m) {
           // The count 2 implies a doublet, while a reader would assume 3 hydrogens on this
           // carbon, so it has to be written.
           int a = centre(m, 6, 0, {1});
           m.setImplicitH(a, 2);
           return a;
        },
        0, true},
       {"count no rule gives",
        [](Molecule &m) {
           int a = centre(m, 6, 0, {1});
           m.setImplicitH(a, 5);
           return a;
        },
        0, true},
       {"N(V)", [](Molecule &m) { return centre(m, 7, 0, {1, 2, 2}); }, 0, false},
       {"N(V) with a hydrogen",
        [](Molecule &m) {
           // N(V) has no hydrogens by rule, so a given one must be written, unlike in the row
           // above.
           int a = centre(m, 7, 0, {1, 2, 2});
           m.setImplicitH(a, 1);
           return a;
        },
        0, true},
       {"one folded hydrogen",
        [](Molecule &m) {
           // The drawn hydrogen is folded, so the carbon has 3 implicit + 1 folded = 4, the usual
           // count, and nothing needs writing.
           int a = m.addAtom(6);
           m.addBond(a, m.addAtom(1), 1);
           return a;
        },
        1, false},
       {"more folded than drawn", [](Molecule &m) { return m.addAtom(6); }, 1, false},
       {"unknown count", [](Molecule &m) { return centre(m, 6, 0, {1, 1, 1, 1, 1}); }, 0, false},
       {"ammonium", [](Molecule &m) { return centre(m, 7, 1, {1, 1, 1}); }, 0, false},
   };
   for (const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      Molecule mol;
      int a = row.build(mol);
      EXPECT_EQ(row.expected, Molecule::shouldWriteHCountEx(mol, a, row.folded_h));
      if (row.folded_h == 0)
      {
         // The short form is expected to behave as the extended one with no folded hydrogens.
         EXPECT_EQ(row.expected, Molecule::shouldWriteHCount(mol, a));
      }
   }
}

// A drawn hydrogen may be folded only if its neighbour can carry it and nothing is lost: no
// isotope, no second bond and no stereo information that depends on it.
TEST(MoleculeValenceTest, ConvertableToImplicitHydrogen)
{
   Molecule h2;
   // In H2, folding either atom would need the other to hold it, so both stay drawn.
   MoleculeBuilder(h2).atom(1).atom(1).bond(0, 1).done();
   EXPECT_FALSE(h2.convertableToImplicitHydrogen(0));
   EXPECT_FALSE(h2.convertableToImplicitHydrogen(1));

   // 0: C with H1, D2 (deuterium), 3: lone H, 4: carbon, 5: H bonded to two
   Molecule mol;
   MoleculeBuilder(mol)
       .atom(6)
       .atom(1)
       .atom(1, 0, 2)
       .atom(1)
       .atom(6)
       .atom(1)
       .atom(6)
       .bond(0, 1)
       .bond(0, 2)
       .bond(5, 4)
       .bond(5, 6)
       .done();
   EXPECT_TRUE(mol.convertableToImplicitHydrogen(1));
   EXPECT_FALSE(mol.convertableToImplicitHydrogen(2));
   EXPECT_FALSE(mol.convertableToImplicitHydrogen(3));
   EXPECT_FALSE(mol.convertableToImplicitHydrogen(0));
   EXPECT_FALSE(mol.convertableToImplicitHydrogen(5));

   // a hydrogen that is one of the three drawn substituents of a centre
   Molecule centre3;
   MoleculeBuilder(centre3).atom(6).atom(1).atom(9).atom(17).bond(0, 1).bond(0, 2).bond(0, 3).done();
   // The fourth place is already an implicit hydrogen. Folding atom 1 would leave two of them, and
   // the centre would no longer be defined.
   int pyramid3[4] = {1, 2, 3, -1};
   centre3.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid3);
   EXPECT_FALSE(centre3.convertableToImplicitHydrogen(1));

   Molecule centre4;
   MoleculeBuilder(centre4).atom(6).atom(1).atom(9).atom(17).atom(35).bond(0, 1).bond(0, 2).bond(0, 3).bond(0, 4)
       .done();
   // All four neighbours are drawn, so folding the hydrogen still leaves three to define the
   // centre.
   int pyramid4[4] = {1, 2, 3, 4};
   centre4.stereocenters.add(0, MoleculeStereocenters::STEREO_TYPE_ABS, 0, pyramid4);
   EXPECT_TRUE(centre4.convertableToImplicitHydrogen(1));

   // the only substituent on its side of a double bond with a parity
   Molecule alkene;
   MoleculeBuilder(alkene).atom(6).atom(1).atom(6).atom(6).atom(6).bond(0, 1).bond(0, 2, 2).bond(2, 3).bond(2, 4)
       .done();
   // Bond 1 is the double bond. Its first end has just atom 1 and no second substituent, so
   // folding the hydrogen would leave that side with no reference for the parity.
   int substituents[4] = {1, -1, 3, 4};
   alkene.cis_trans.add(1, substituents, MoleculeCisTrans::CIS_PARITY);
   EXPECT_FALSE(alkene.convertableToImplicitHydrogen(1));
}

// The hydrogen count given to writers is -1 when none has to be written, which includes the case
// where none can be derived.
TEST(MoleculeValenceTest, SaversHCount)
{
   Molecule mol;
   MoleculeBuilder(mol).atom(PSEUDO_ATOM_NUMBER).pseudo("X").atom(RSITE_ATOM_NUMBER).rsiteBits(1).atom(6).atom(6)
       .bond(2, 3).done();
   EXPECT_EQ(-1, MoleculeSavers::getHCount(mol, 0, PSEUDO_ATOM_NUMBER, 0));
   EXPECT_EQ(-1, MoleculeSavers::getHCount(mol, 1, RSITE_ATOM_NUMBER, 0));
   EXPECT_EQ(-1, MoleculeSavers::getHCount(mol, 2, 6, 0)); // not aromatic

   Molecule ring;
   int n = aromaticRingAtom(ring, 7, 0, 5, 0);
   int c = ring.vertexNext(n);
   EXPECT_EQ(-1, MoleculeSavers::getHCount(ring, n, 7, 0)); // no derivable count
   ring.setImplicitH(n, 1);
   EXPECT_EQ(1, MoleculeSavers::getHCount(ring, n, 7, 0));
   EXPECT_EQ(-1, MoleculeSavers::getHCount(ring, c, 6, 0));
   // the writer's number and charge decide, not the molecule's
   EXPECT_EQ(1, MoleculeSavers::getHCount(ring, c, 7, 0));
   // The ring carbon has one derived hydrogen. It is reported for charge 1 but not for charge 0,
   // where a reader can derive it.
   EXPECT_EQ(1, MoleculeSavers::getHCount(ring, c, 6, 1));
   EXPECT_EQ(-1, MoleculeSavers::getHCount(ring, n, 8, 0));
}

// --- derived values after edits match a fresh build --------------------------------

struct Snapshot
{
   // Nine values per atom, in index order, so two snapshots can be compared element by element.
   std::vector<int> values;
};

// Asks every atom the same questions in the same order. Besides returning results it fills the
// molecule's caches, which the random test uses between edits.
Snapshot derivedValues(Molecule &mol)
{
   Snapshot s;
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
   {
      // Random edits often give impossible valences. An element error becomes a value to compare,
      // so both molecules must fail at the same place; other exceptions still end the test.
      auto guarded = [&](const std::function<int()> &f) {
         try
         {
            return f();
         }
         catch (Element::Error &)
         {
            // Far from real results and from the -1 used for unknown values, so a failure cannot
            // pass for either.
            return -1000;
         }
      };
      s.values.push_back(mol.getAtomConnectivity_noImplH(i));
      s.values.push_back(mol.getAtomAromaticity(i));
      s.values.push_back(guarded([&] { return mol.getImplicitH(i); }));
      s.values.push_back(guarded([&] { return mol.getAtomTotalH(i); }));
      s.values.push_back(guarded([&] { return mol.getAtomValence(i); }));
      s.values.push_back(guarded([&] { return mol.getAtomRadical(i); }));
      s.values.push_back(mol.getExplicitValence(i));
      s.values.push_back(mol.getAtomSubstCount(i));
      s.values.push_back(mol.isSaturatedAtom(i));
   }
   return s;
}

// Looks for derived values that survive an edit they depend on: a stale one differs from what an
// untouched molecule gives.
TEST(MoleculeValenceTest, DerivedValuesAfterRandomEditsMatchAFreshBuild)
{
   // The fixed seed repeats the same edits on each run, and the traced round number then
   // identifies a failing molecule.
   std::mt19937 rng(20240611);
   const int elements[] = {6, 6, 6, 7, 8, 16, 1, 5, 15};

   for (int round = 0; round < 200; round++)
   {
      SCOPED_TRACE(round);
      Molecule mol;
      int n = 3 + (int)(rng() % 8);
      for (int i = 0; i < n; i++)
         mol.addAtom(elements[rng() % 9]);

      for (int step = 0; step < 30; step++)
      {
         int a = (int)(rng() % n), b = (int)(rng() % n);
         switch (rng() % 6)
         {
         case 0:
         case 1:
            // Self-bonds and second bonds between the same pair are skipped. Orders run from 1 to
            // 4, so aromatic bonds occur too.
            if (a != b && mol.findEdgeIndex(a, b) == -1)
               mol.addBond(a, b, 1 + (int)(rng() % 4));
            break;
         case 2:
            // Without this check the remainder below would divide by zero. Edges are never removed
            // here, so any index below edgeEnd() is valid.
            if (mol.edgeCount() > 0)
            {
               int e = (int)(rng() % mol.edgeEnd());
               mol.setBondOrder(e, 1 + (int)(rng() % 4));
            }
            break;
         case 3:
            mol.setAtomCharge(a, (int)(rng() % 5) - 2);
            break;
         case 4:
            mol.setAtomIsotope(a, (int)(rng() % 3) * 7);
            break;
         default:
            // Without questions between the edits the caches would be filled just once, at the
            // end, and missed invalidation would not show.
            derivedValues(mol); // fill the caches between edits
            break;
         }
      }

      Molecule fresh;
      // No atom was removed, so indices run without gaps and addAtom() gives each copy the index i
      // used in the next two lines.
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         fresh.addAtom(mol.getAtomNumber(i));
         fresh.setAtomCharge(i, mol.getAtomCharge(i));
         fresh.setAtomIsotope(i, mol.getAtomIsotope(i));
      }
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         fresh.addBond(mol.getEdge(e).begin, mol.getEdge(e).end, mol.getBondOrder(e));

      // The edited molecule may hold values cached before its last edit, while the fresh one has
      // to compute everything after its last bond is added.
      EXPECT_EQ(derivedValues(fresh).values, derivedValues(mol).values);
   }
}

} // namespace
