/*
 * Random small reactions are put together from corpus molecules, and the reaction matcher's
 * verdict is checked in two ways. The first test compares it with a backtracking search that uses
 * just the single-molecule matcher; the second cuts a query out of the target itself, so the
 * answer must be yes. Both tests build a raw query, convert it with makeTransposedForSubstructure
 * and then aromatize it before searching. A hit is also run through the fingerprint comparison,
 * which must let it pass. The seeds are fixed, so the trial number in a failure message identifies
 * the case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/matching/substructure_corpus.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "reaction/query_reaction.h"
#include "reaction/reaction.h"
#include "reaction/reaction_fingerprint.h"
#include "reaction/reaction_substructure_matcher.h"

using namespace tavrel;
using namespace tavrel_test;

// Reaction substructure search against an independent model, on small
// reactions assembled from the drug-like corpus. Without map numbers a query
// reaction occurs in a target exactly when some role-preserving one-to-one
// pairing of its reactants and products with the target's passes the
// molecule substructure matcher pair by pair. Queries cut from a mapped
// target, keeping its map numbers, always occur in it. Every hit passes the
// reaction "sub" fingerprint screen.

namespace
{
   // Reactants and products are the two roles a query uses here; catalysts appear in targets
   // alone.
   const int R = BaseReaction::ROLE_REACTANT;
   const int P = BaseReaction::ROLE_PRODUCT;

   // Query and target fingerprints must be built from this same set, since screenPasses compares
   // them byte by byte at equal positions.
   const MoleculeFingerprintParameters PARAMS = {true, 25, 15, 10, 8};

   // Loaded on the first call and shared by both tests. The tests copy molecules out of it and
   // must not change them, or later trials would see different input.
   CorpusTargets &corpus()
   {
      static CorpusTargets targets = loadCorpusTargets();
      return targets;
   }

   // A connected piece of mol: up to size atoms grown from a random start.
   std::vector<int> randomPiece(Molecule &mol, int size, std::mt19937 &rng)
   {
      // Hydrogen atoms are left out both here and during growth. A molecule with nothing else
      // gives an empty piece, and so an empty query molecule.
      std::vector<int> atoms;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         if (mol.getAtomNumber(i) != 1)
            atoms.push_back(i);
      if (atoms.empty())
         return {};
      std::vector<int> piece = {atoms[rng() % atoms.size()]};
      std::vector<int> frontier;
      // Adds one neighbour per round, so the piece stays connected. An atom bonded to two piece
      // atoms enters the frontier twice and is twice as likely to be drawn, which favours closing
      // rings.
      while ((int)piece.size() < size)
      {
         frontier.clear();
         for (int a : piece)
         {
            const Vertex &v = mol.getVertex(a);
            for (int k = v.neiBegin(); k != v.neiEnd(); k = v.neiNext(k))
            {
               int n = v.neiVertex(k);
               if (mol.getAtomNumber(n) != 1 && std::find(piece.begin(), piece.end(), n) == piece.end())
                  frontier.push_back(n);
            }
         }
         // The connected part is used up, so the piece ends short: asking for 6 atoms of a 4-atom
         // fragment gives 4. Leaving here also avoids a modulo by zero in the draw.
         if (frontier.empty())
            break;
         piece.push_back(frontier[rng() % frontier.size()]);
      }
      // Ascending order makes the result depend on the set of atoms and not on the order of
      // growth.
      std::sort(piece.begin(), piece.end());
      return piece;
   }

   // The query of a piece: element and charge per atom, order per bond;
   // no hydrogen counts, no stereo.
   void pieceQuery(Molecule &mol, const std::vector<int> &piece, QueryMolecule &q)
   {
      q.clear();
      // Source atom to query atom, with -1 for atoms outside the piece. It is sized by vertexEnd
      // because it is indexed by the source's own atom indices.
      std::vector<int> index(mol.vertexEnd(), -1);
      for (int a : piece)
      {
         // The element and charge conditions are joined, so a neutral nitrogen in the piece does
         // not match a charged one in a target.
         QueryMolecule::Atom *atom = new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, mol.getAtomNumber(a));
         atom = QueryMolecule::Atom::und(atom, new QueryMolecule::Atom(QueryMolecule::ATOM_CHARGE,
                                                                       mol.getAtomCharge(a)));
         // The query was cleared first and atoms go in by piece order, so query atom i stands for
         // piece[i]. The mapped test relies on this when it copies map numbers.
         index[a] = q.addAtom(atom);
      }
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         const Edge &e = mol.getEdge(b);
         // Takes each bond with both ends in the piece, not just those used to grow it: six atoms
         // of a benzene ring bring six bonds, though growth followed five.
         if (index[e.begin] >= 0 && index[e.end] >= 0)
            q.addBond(index[e.begin], index[e.end],
                      new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, mol.getBondOrder(b)));
      }
   }

   bool pairMatches(QueryMolecule &q, Molecule &t)
   {
      MoleculeSubstructureMatcher matcher(t);
      matcher.setQuery(q);
      return matcher.find();
   }

   // Brute force over role-preserving one-to-one pairings.
   bool oracle(QueryReaction &query, Reaction &target)
   {
      // Query slots to be placed, reactants first. Catalysts are not listed, and addQueryMolecule
      // does not create them.
      std::vector<int> qs;
      for (int role : {R, P})
         for (int i = query._nextElement(role, -1); i != query.end(); i = query._nextElement(role, i))
            qs.push_back(i);
      std::vector<bool> used(target.end(), false);

      // Places query molecule k and then the rest, undoing a choice that leads nowhere. If X fits
      // queries A and B but Y fits just A, then A first takes X, B fails, X is released, A takes Y
      // and B takes X.
      std::function<bool(int)> place = [&](int k) -> bool {
         // Everything is placed. A query with no molecules arrives here at once, so the model
         // calls it a hit in every target.
         if (k == (int)qs.size())
            return true;
         int qm = qs[k];
         // The next reactant after qm - 1 is qm itself exactly when qm is a reactant.
         int role = query._nextElement(R, qm - 1) == qm ? R : P;
         for (int tm = target._nextElement(role, -1); tm != target.end(); tm = target._nextElement(role, tm))
         {
            if (used[tm] || !pairMatches(query.getQueryMolecule(qm), target.getMolecule(tm)))
               continue;
            used[tm] = true;
            if (place(k + 1))
               return true;
            used[tm] = false;
         }
         return false;
      };
      return place(0);
   }

   std::vector<unsigned char> subFingerprint(BaseReaction &rxn, bool query)
   {
      ReactionFingerprintBuilder builder(rxn, PARAMS);
      builder.parseFingerprintType("sub", query);
      builder.process();
      // The builder hands out a bare pointer, so the length is worked out here from the
      // parameters. Equal parameters give query and target the same length.
      int size = 2 * (3 + 8 * PARAMS.ord_size);
      return std::vector<unsigned char>(builder.get(), builder.get() + size);
   }

   // Each bit set in the query must be set in the target. A query byte 5 passes against 13, as 5 &
   // 13 is 5, but fails against 9, as 5 & 9 is 1.
   bool screenPasses(QueryReaction &query, Reaction &target)
   {
      std::vector<unsigned char> q = subFingerprint(query, true), t = subFingerprint(target, false);
      for (size_t i = 0; i < q.size(); i++)
         if ((q[i] & t[i]) != q[i])
            return false;
      return true;
   }

   bool reactionMatch(QueryReaction &query, Reaction &target)
   {
      ReactionSubstructureMatcher matcher(target);
      matcher.setQuery(query);
      return matcher.find();
   }

   // Panel queries without hydrogen counts and stereo; written hydrogen
   // atoms are in, so the two searches must count them alike.
   std::vector<const PanelQuery *> plainPanel()
   {
      std::vector<const PanelQuery *> res;
      for (const PanelQuery &pq : queryPanel())
         if (pq.oracle)
            res.push_back(&pq);
      return res;
   }

   // Any role other than R is added as a product, so callers must pass R or P.
   void addQueryMolecule(QueryReaction &raw, int role, QueryMolecule &q)
   {
      if (role == R)
         raw.addReactantCopy(q, nullptr, nullptr);
      else
         raw.addProductCopy(q, nullptr, nullptr);
   }

   TEST(ReactionMatcherProperty, AgreesWithPairwiseModel)
   {
      CorpusTargets &mols = corpus();
      // Also keeps the random draws below from taking a modulo by zero when the corpus did not
      // load.
      ASSERT_GT(mols.size(), 1000u);
      std::vector<const PanelQuery *> panel = plainPanel();
      ASSERT_FALSE(panel.empty());
      std::mt19937 rng(20261226);

      int hits = 0, misses = 0;
      for (int trial = 0; trial < 1500; trial++)
      {
         Reaction target;
         std::vector<int> target_pool;
         // One to three reactants and one or two products. Molecules are drawn with repetition, so
         // a target may hold the same one twice.
         int n_r = 1 + rng() % 3, n_p = 1 + rng() % 2;
         for (int k = 0; k < n_r + n_p; k++)
         {
            int m = rng() % mols.size();
            target_pool.push_back(m);
            if (k < n_r)
               target.addReactantCopy(mols[m]->mol, nullptr, nullptr);
            else
               target.addProductCopy(mols[m]->mol, nullptr, nullptr);
         }
         // The model ignores catalysts, so one target in four checks that an extra catalyst does
         // not change the matcher's answer.
         if (rng() % 4 == 0)
            target.addCatalystCopy(mols[rng() % mols.size()]->mol, nullptr, nullptr);

         QueryReaction raw;
         // Zero to two on each side. This covers the empty query, and also queries that want two
         // products from a target with one, which must miss.
         int q_r = rng() % 3, q_p = rng() % 3;
         for (int k = 0; k < q_r + q_p; k++)
         {
            int role = k < q_r ? R : P;
            QueryMolecule q;
            if (rng() % 3 == 0)
            {
               std::unique_ptr<PreparedQuery> pq = prepareQuery(*panel[rng() % panel.size()], ORDER_AS_WRITTEN);
               // A copy is taken because the prepared query is destroyed at the end of this block.
               q.clone(pq->query, nullptr, nullptr, 0);
            }
            else
            {
               // mostly from the target's own molecules, so that hits occur
               int m = rng() % 4 == 0 ? (int)(rng() % mols.size()) : target_pool[rng() % target_pool.size()];
               // Pieces of 2 to 6 atoms. The source may be a product of the target while the piece
               // is asked for as a reactant, which yields near misses.
               pieceQuery(mols[m]->mol, randomPiece(mols[m]->mol, 2 + rng() % 5, rng), q);
            }
            addQueryMolecule(raw, role, q);
         }
         // The model and the matcher get this same prepared query, so a disagreement cannot come
         // from different preparation.
         QueryReaction query;
         query.makeTransposedForSubstructure(raw);
         query.aromatize();

         bool expected = oracle(query, target);
         bool found = reactionMatch(query, target);
         ASSERT_EQ(expected, found) << "trial " << trial;
         if (found)
         {
            hits++;
            // Checked for hits alone: the screen may let a miss through, but it must not reject a
            // hit.
            EXPECT_TRUE(screenPasses(query, target)) << "trial " << trial;
         }
         else
            misses++;
      }
      // both outcomes must be exercised
      EXPECT_GT(hits, 150);
      EXPECT_GT(misses, 150);
   }

   TEST(ReactionMatcherProperty, MappedPiecesOfTheTargetAlwaysMatch)
   {
      CorpusTargets &mols = corpus();
      std::mt19937 rng(1226);

      for (int trial = 0; trial < 500; trial++)
      {
         // reactants, each also a product with the same numbers, plus
         // unmapped extra products
         Reaction target;
         int n = 1 + rng() % 2;
         std::vector<int> sources;
         // Runs on across all sources, so a number sits on one reactant atom and on its twin in
         // the matching product. With a first source of 10 atoms, the second starts at 11.
         int next_number = 1;
         std::vector<int> r_slots, p_slots;
         for (int k = 0; k < n; k++)
         {
            int m = rng() % mols.size();
            sources.push_back(m);
            Molecule &mol = mols[m]->mol;
            int r = target.addReactantCopy(mol, nullptr, nullptr);
            int p = target.addProductCopy(mol, nullptr, nullptr);
            for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
            {
               // The same index is used for both copies, which relies on the copies keeping the
               // atom indices of mol.
               target.getAAMArray(r)[a] = next_number;
               target.getAAMArray(p)[a] = next_number;
               next_number++;
            }
            r_slots.push_back(r);
            p_slots.push_back(p);
         }
         int extra = rng() % 2;
         for (int k = 0; k < extra; k++)
            target.addProductCopy(mols[rng() % mols.size()]->mol, nullptr, nullptr);

         // per source: a piece on each side; a number is kept where both
         // pieces hold the atom, so no query number is one-sided
         QueryReaction raw;
         for (int k = 0; k < n; k++)
         {
            // Pieces are cut from the target's own copy, so their atom indices can be passed to
            // getAAM below.
            Molecule &mol = target.getMolecule(r_slots[k]);
            std::vector<int> left = randomPiece(mol, 2 + rng() % 6, rng);
            // About half the time both sides use the same piece and every number is kept.
            // Otherwise the pieces are independent and may share no atom at all.
            std::vector<int> right = rng() % 2 ? left : randomPiece(mol, 2 + rng() % 6, rng);
            for (int side = 0; side < 2; side++)
            {
               const std::vector<int> &piece = side == 0 ? left : right;
               const std::vector<int> &other = side == 0 ? right : left;
               QueryMolecule q;
               pieceQuery(mol, piece, q);
               int slot = side == 0 ? raw.addReactantCopy(q, nullptr, nullptr) : raw.addProductCopy(q, nullptr, nullptr);
               // With left {1,2,3} and right {2,3,4}, atoms 2 and 3 carry their numbers on both
               // sides, while 1 and 4 stay unnumbered.
               for (int i = 0; i < (int)piece.size(); i++)
                  if (std::find(other.begin(), other.end(), piece[i]) != other.end())
                     raw.getAAMArray(slot)[i] = target.getAAM(r_slots[k], piece[i]);
            }
         }
         QueryReaction query;
         query.makeTransposedForSubstructure(raw);
         query.aromatize();

         // A match is certain because each piece can be laid on the atoms it was cut from, where
         // the map numbers agree as well.
         ASSERT_TRUE(reactionMatch(query, target)) << "trial " << trial;
         EXPECT_TRUE(screenPasses(query, target)) << "trial " << trial;
      }
   }
} // namespace
