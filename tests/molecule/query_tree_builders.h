#ifndef TAVREL_TESTS_MOLECULE_QUERY_TREE_BUILDERS_H
#define TAVREL_TESTS_MOLECULE_QUERY_TREE_BUILDERS_H

// Query atom and bond condition trees written out in tests: leaves by type
// and value, operator nodes built by hand, bypassing the simplifications of
// the combinators (double negations, flattening).

#include <vector>

#include "molecule/query_molecule.h"

namespace tavrel_test
{
   namespace query_tree
   {
      using QM = tavrel::QueryMolecule;
      using QA = tavrel::QueryMolecule::Atom;
      using QB = tavrel::QueryMolecule::Bond;

      inline QA *el(int z)
      {
         return new QA(QM::ATOM_ELEMENT, z);
      }

      inline QA *leaf(int type, int value)
      {
         return new QA(type, value);
      }

      inline QA *range(int type, int lo, int hi)
      {
         return new QA(type, lo, hi);
      }

      inline QA *op(int type, std::vector<QA *> kids)
      {
         QA *node = new QA();
         node->type = type;
         for (QA *k : kids)
            node->children.add(k);
         return node;
      }

      inline QB *bop(int type, std::vector<QB *> kids)
      {
         QB *node = new QB();
         node->type = type;
         for (QB *k : kids)
            node->children.add(k);
         return node;
      }

      inline QB *order(int o)
      {
         return new QB(QM::BOND_ORDER, o);
      }

      inline QB *topo(int t)
      {
         return new QB(QM::BOND_TOPOLOGY, t);
      }
   } // namespace query_tree
} // namespace tavrel_test

#endif
