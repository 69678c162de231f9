// Aromatization over the drug-like SMILES corpus: Kekulé forms of its
// molecules come back aromatic, independent of the atom order and alike as
// molecules and as queries of fixed atoms and bonds; the aromatic queries as
// read go through twice without losing a mark or changing a tree.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "molecule/kekule_fixtures.h"
#include "molecule/molecule.h"
#include "molecule/molecule_arom.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_test_helpers.h"
#include "test_support.h"

using namespace tavrel;
using tavrel_test::errorOf;
using tavrel_test::loadSmiles;

namespace
{
   std::vector<std::string> corpus()
   {
      std::string here = __FILE__;
      std::ifstream in(here.substr(0, here.rfind("/tests/")) + "/../shared/data/drug_like.smi");
      std::vector<std::string> lines;
      std::string line;
      while (std::getline(in, line))
         if (!line.empty())
            lines.push_back(line);
      return lines;
   }

   std::vector<int> bondOrders(Molecule &mol)
   {
      std::vector<int> orders;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         orders.push_back(mol.getBondOrder(e));
      return orders;
   }

   std::vector<std::string> bondTrees(QueryMolecule &q)
   {
      std::vector<std::string> trees;
      Array<char> text;
      for (int e = q.edgeBegin(); e != q.edgeEnd(); e = q.edgeNext(e))
      {
         q.getBondDescription(e, text);
         trees.push_back(text.data());
      }
      return trees;
   }
} // namespace

namespace
{
   // A Kekulé form of a molecule read with aromatic atoms: the aromatic
   // atoms that take a double bond (neutral carbons, pyridine-like
   // nitrogens, pyridinium nitrogens) are matched over the aromatic bonds.
   // False for anything else (other elements on aromatic bonds, no matching,
   // or hydrogen counts that the Kekulé form does not reproduce).
   bool kekulize(Molecule &mol, tavrel_test::KekuleStructure &kek)
   {
      kek = tavrel_test::KekuleStructure();
      std::vector<int> index(mol.vertexEnd(), -1);
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         if (mol.isPseudoAtom(v) || mol.isRSite(v) || mol.getAtomRadical_NoThrow(v, -1) != 0 ||
             mol.getAtomIsotope(v) != 0)
            return false;
         index[v] = kek.atom(mol.getAtomNumber(v), mol.getAtomCharge(v));
      }

      tavrel_test::KekuleStructure needy;
      std::vector<int> needy_of(mol.vertexEnd(), -1);
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         if (mol.getAtomAromaticity(v) != 1)
            continue;
         int z = mol.getAtomNumber(v), charge = mol.getAtomCharge(v), h = mol.getImplicitH(v);
         int degree = mol.getVertex(v).degree();
         bool takes = false;
         if (z == 6 && charge == 0)
            takes = true;
         else if (z == 7 && charge == 0)
            takes = degree == 2 && h == 0;
         else if (z == 7 && charge == 1)
            takes = (degree == 3 && h == 0) || (degree == 2 && h == 1);
         else if (!((z == 7 || z == 8 || z == 16) && charge == 0))
            return false;
         if (takes)
            needy_of[v] = needy.atom(z);
      }

      std::vector<int> spec_bond_of_needy;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      {
         const Edge &edge = mol.getEdge(e);
         int order = mol.getBondOrder(e);
         int b = kek.bond(index[edge.begin], index[edge.end], order == AROMATIC_BOND_ORDER ? 1 : order);
         if (order == AROMATIC_BOND_ORDER && needy_of[edge.begin] >= 0 && needy_of[edge.end] >= 0)
         {
            needy.bond(needy_of[edge.begin], needy_of[edge.end], 1);
            spec_bond_of_needy.push_back(b);
         }
      }
      if (!needy.atoms.empty())
      {
         if (!tavrel_test::assignKekule(needy))
            return false;
         for (size_t i = 0; i < needy.bonds.size(); i++)
            if (needy.bonds[i].order == 2)
               kek.bonds[spec_bond_of_needy[i]].order = 2;
      }

      Molecule check;
      tavrel_test::buildKekule(check, kek);
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         if (check.getImplicitH_NoThrow(index[v], -1) != mol.getImplicitH(v))
            return false;
      return true;
   }

   std::vector<bool> aromaticBonds(Molecule &mol)
   {
      std::vector<bool> arom;
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
         arom.push_back(mol.getBondOrder(e) == AROMATIC_BOND_ORDER);
      return arom;
   }
} // namespace

// The aromatic molecules of the corpus, kekulized, come back aromatic in any
// atom order; where the result differs from the text's aromaticity, the
// rules differ on purpose.
TEST(AromatizerCorpusTest, KekuleFormsOfTheCorpus)
{
   std::vector<std::string> lines = corpus();
   ASSERT_GT(lines.size(), 1000u);
   std::mt19937 rng(7u);
   int kekulized = 0;
   std::vector<std::string> differing;

   for (const std::string &line : lines)
   {
      SCOPED_TRACE(line);
      Molecule loaded;
      loadSmiles(line, loaded);
      tavrel_test::KekuleStructure kek;
      if (!kekulize(loaded, kek))
         continue;
      kekulized++;
      std::vector<bool> written = aromaticBonds(loaded);

      Molecule mol;
      tavrel_test::buildKekule(mol, kek);
      ASSERT_EQ("<no exception>", errorOf([&] { mol.aromatize(); }));
      std::vector<bool> found = aromaticBonds(mol);
      for (size_t e = 0; e < found.size(); e++)
         if (found[e] && !written[e])
            ADD_FAILURE() << "bond " << e << " found aromatic, written otherwise";
      if (found != written)
         differing.push_back(line.substr(line.find('\t') + 1));

      std::vector<int> orders = bondOrders(mol);
      mol.aromatize();
      EXPECT_EQ(orders, bondOrders(mol));

      // the same form as a query of fixed atoms and bonds: the exact pass
      // rewrites the bonds the molecule found
      QueryMolecule q;
      for (const tavrel_test::KekuleAtom &a : kek.atoms)
      {
         QueryMolecule::Atom *atom = new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, a.number);
         if (a.charge != 0)
            atom = QueryMolecule::Atom::und(atom, new QueryMolecule::Atom(QueryMolecule::ATOM_CHARGE, a.charge));
         q.addAtom(atom);
      }
      for (const tavrel_test::KekuleBond &b : kek.bonds)
         q.addBond(b.a, b.b, new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, b.order));
      ASSERT_EQ("<no exception>", errorOf([&] { QueryMoleculeAromatizer::aromatizeBonds(q); }));
      for (int e = 0; e < (int)kek.bonds.size(); e++)
      {
         EXPECT_EQ(found[e], q.getBondOrder(e) == AROMATIC_BOND_ORDER) << "query bond " << e;
         if (found[e])
         {
            EXPECT_TRUE(q.aromaticity.canBeAromatic(e)) << "query bond " << e;
         }
      }

      Molecule shuffled;
      std::vector<int> atom_of;
      tavrel_test::buildKekuleShuffled(shuffled, kek, rng, atom_of);
      shuffled.aromatize();
      for (int e = 0; e < (int)kek.bonds.size(); e++)
      {
         int image = shuffled.findEdgeIndex(atom_of[kek.bonds[e].a], atom_of[kek.bonds[e].b]);
         EXPECT_EQ(found[e], shuffled.getBondOrder(image) == AROMATIC_BOND_ORDER) << "bond " << e;
      }
   }
   EXPECT_GT(kekulized, 1000);
   // A pyrazolopyrimidine with its NH in the six-ring: neither ring sums to
   // 2 modulo 4 (7 and 5), the nine-atom perimeter does (10); the fusion bond
   // lies on no aromatic cycle and stays single.
   EXPECT_EQ(std::vector<std::string>({"CHEMBL1460477"}), differing);
}

TEST(AromatizerCorpusTest, Queries)
{
   for (const std::string &line : corpus())
   {
      SCOPED_TRACE(line);
      QueryMolecule q;
      loadSmiles(line, q, tavrel_test::SMI_QUERY);

      ASSERT_EQ("<no exception>", errorOf([&] { QueryMoleculeAromatizer::aromatizeBonds(q); }));
      std::vector<std::string> trees = bondTrees(q);
      std::vector<bool> marks;
      for (int e = q.edgeBegin(); e != q.edgeEnd(); e = q.edgeNext(e))
      {
         marks.push_back(q.aromaticity.canBeAromatic(e));
         if (q.possibleBondOrder(e, AROMATIC_BOND_ORDER))
         {
            EXPECT_TRUE(q.aromaticity.canBeAromatic(e)) << "bond " << e;
         }
      }

      // rewritten rings are aromatic now: nothing more to rewrite, and no
      // mark is lost
      ASSERT_EQ("<no exception>", errorOf([&] { QueryMoleculeAromatizer::aromatizeBonds(q); }));
      EXPECT_EQ(trees, bondTrees(q));
      int k = 0;
      for (int e = q.edgeBegin(); e != q.edgeEnd(); e = q.edgeNext(e), k++)
         if (marks[k])
         {
            EXPECT_TRUE(q.aromaticity.canBeAromatic(e)) << "bond " << e;
         }
   }
}
