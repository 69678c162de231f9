#ifndef TAVREL_TESTS_MOLECULE_MATCHING_SUBSTRUCTURE_CORPUS_H
#define TAVREL_TESTS_MOLECULE_MATCHING_SUBSTRUCTURE_CORPUS_H

// The drug-like corpus as a substructure index sees it, a panel of queries
// over it, and two independent ways to tell which molecules a query hits:
// the matcher prepared as the search engine prepares it, and a brute-force
// oracle on the bare embedding enumerator with predicates of its own.
// Shared by tests and benchmarks; no test framework inside. A screen (the
// fingerprint) may be checked against substructureHits: it must never drop
// one of them.

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/scanner.h"
#include "graph/embedding_enumerator.h"
#include "molecule/elements.h"
#include "molecule/matching/molecule_atom_neighbourhood_counters.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"
#include "molecule/smiles/smiles_loader.h"

namespace tavrel_test
{
   inline std::string sharedDataPath(const char *file)
   {
      std::string here = __FILE__;
      return here.substr(0, here.rfind("/tests/")) + "/../shared/data/" + file;
   }

   // The SMILES of the corpus in file order.
   inline std::vector<std::string> corpusSmiles()
   {
      std::ifstream in(sharedDataPath("drug_like.smi"));
      std::vector<std::string> res;
      std::string line;
      while (std::getline(in, line))
      {
         size_t end = line.find_first_of(" \t\r");
         if (end != 0 && !line.empty())
            res.push_back(line.substr(0, end));
      }
      return res;
   }

   // One stored structure: loaded, aromatized, with its counters.
   struct CorpusTarget
   {
      std::string smiles;
      tavrel::Molecule mol;
      tavrel::MoleculeAtomNeighbourhoodCounters counters;
   };

   using CorpusTargets = std::vector<std::unique_ptr<CorpusTarget>>;

   inline void prepareTarget(CorpusTarget &t)
   {
      tavrel::BufferScanner scanner(t.smiles.data(), (int)t.smiles.size());
      tavrel::SmilesLoader loader(scanner);
      loader.loadMolecule(t.mol);
      t.mol.aromatize();
      t.counters.calculate(t.mol);
   }

   // Every corpus molecule that loads; the others are counted in skipped.
   inline CorpusTargets loadCorpusTargets(int *skipped = nullptr)
   {
      CorpusTargets res;
      int failed = 0;
      for (const std::string &smiles : corpusSmiles())
      {
         std::unique_ptr<CorpusTarget> t(new CorpusTarget());
         t->smiles = smiles;
         try
         {
            prepareTarget(*t);
         }
         catch (const tavrel::Exception &)
         {
            failed++;
            continue;
         }
         res.push_back(std::move(t));
      }
      if (skipped != nullptr)
         *skipped = failed;
      return res;
   }

   struct PanelQuery
   {
      const char *name;
      const char *text;
      bool smarts;
      // expressible by the oracle: a SMILES query without written hydrogen
      // counts and without stereo
      bool oracle;
   };

   inline const std::vector<PanelQuery> &queryPanel()
   {
      static const std::vector<PanelQuery> panel = {
          {"benzene", "c1ccccc1", false, true},
          {"pyridine", "c1ccncc1", false, true},
          {"thiophene", "c1ccsc1", false, true},
          {"quinoline", "c1ccc2ncccc2c1", false, true},
          {"pyrrole", "c1cc[nH]c1", false, false},
          {"carboxyl", "C(=O)O", false, true},
          {"amide", "C(=O)N", false, true},
          {"sulfonamide", "S(=O)(=O)N", false, true},
          {"nitrile", "C#N", false, true},
          {"nitro", "[N+](=O)[O-]", false, true},
          {"chlorophenyl", "Clc1ccccc1", false, true},
          {"piperidine", "C1CCNCC1", false, true},
          {"cyclohexane", "C1CCCCC1", false, true},
          {"phenol OH", "[H]Oc1ccccc1", false, true},
          {"aniline NH2", "c1ccccc1N([H])[H]", false, true},
          {"Kekule phenol", "OC1=CC=CC=C1", false, true},
          // left open to aromaticity by the query's perception: decided on
          // the Kekule structures of every matched ring
          {"Kekule ring, open atom", "[#6]1=[#6]-[#6]=[#6]-[#6]=[#6,#7]-1", true, false},
          {"acid or carboxylate", "[C;$(C(=O)[OH1]),$(C(=O)[O-])]", true, false},
          {"amide carbon on ring", "[C;$(C(=O)N)][c,C;R]", true, false},
          {"chiral amine", "N[C@@H](C)C", false, false},
          {"trans double bond", "C/C=C/C", false, false},
          {"ring lactam", "[#7;R][#6;R]=O", true, false},
          // elements that few targets have
          {"bromoarene", "Brc1ccccc1", false, true},
          {"aryl halide", "[Cl,Br,I]c1ccccc1", true, false},
          {"silicon", "[Si]", true, false},
      };
      return panel;
   }

   enum QueryOrder
   {
      ORDER_AS_WRITTEN,
      // the substructure engine's order: by neighbourhood counters
      ORDER_COUNTERS,
      // the SMARTS engine's order
      ORDER_SMARTS
   };

   struct PreparedQuery
   {
      tavrel::QueryMolecule query;
      tavrel::MoleculeAtomNeighbourhoodCounters counters;
   };

   // Loaded and aromatized; reordered and its counters computed as the
   // engine does.
   inline std::unique_ptr<PreparedQuery> prepareQuery(const char *text, bool smarts, QueryOrder order)
   {
      tavrel::QueryMolecule loaded;
      {
         std::string s(text);
         tavrel::BufferScanner scanner(s.data(), (int)s.size());
         tavrel::SmilesLoader loader(scanner);
         if (smarts)
            loader.loadSMARTS(loaded);
         else
            loader.loadQueryMolecule(loaded);
      }
      loaded.aromatize();

      std::unique_ptr<PreparedQuery> res(new PreparedQuery());
      tavrel::Array<int> transposition;
      if (order == ORDER_COUNTERS)
      {
         tavrel::MoleculeAtomNeighbourhoodCounters c;
         c.calculate(loaded);
         c.makeTranspositionForSubstructure(loaded, transposition);
      }
      else if (order == ORDER_SMARTS)
         tavrel::MoleculeSubstructureMatcher::makeTransposition(loaded, transposition);
      else
      {
         transposition.clear();
         for (int i = loaded.vertexBegin(); i != loaded.vertexEnd(); i = loaded.vertexNext(i))
            transposition.push(i);
      }
      res->query.makeSubmolecule(loaded, transposition, nullptr, 0);
      res->counters.calculate(res->query);
      return res;
   }

   inline std::unique_ptr<PreparedQuery> prepareQuery(const PanelQuery &pq, QueryOrder order)
   {
      return prepareQuery(pq.text, pq.smarts, order);
   }

   // One candidate as the engine confirms it: a fresh matcher per target,
   // the fragment cache emptied first.
   inline bool matchCandidate(PreparedQuery &q, CorpusTarget &t, bool use_counters,
                              tavrel::MoleculeSubstructureMatcher::FragmentMatchCache &cache)
   {
      for (int i = 0; i < cache.size(); i++)
         cache[i].clear();
      tavrel::MoleculeSubstructureMatcher matcher(t.mol);
      matcher.fragment_cache = &cache;
      if (use_counters)
         matcher.setNeiCounters(&q.counters, &t.counters);
      matcher.setQuery(q.query);
      return matcher.find();
   }

   // Positions in targets of the molecules the query hits.
   inline std::vector<int> substructureHits(PreparedQuery &q, CorpusTargets &targets, bool use_counters)
   {
      tavrel::MoleculeSubstructureMatcher::FragmentMatchCache cache;
      std::vector<int> res;
      for (int i = 0; i < (int)targets.size(); i++)
         if (matchCandidate(q, *targets[i], use_counters, cache))
            res.push_back(i);
      return res;
   }

   // --- the oracle -------------------------------------------------------
   //
   // The query is read as a plain molecule and aromatized by the molecule
   // aromatizer. An atom matches on its element, on its charge when the
   // query atom is charged, on aromaticity when the query atom is aromatic,
   // and on at least as many hydrogens as the query draws next to it; a bond
   // on its order. Drawn hydrogens take no part in the embedding.

   struct OracleQuery
   {
      tavrel::Molecule mol;
      std::vector<int> drawn_h; // per atom: drawn hydrogen neighbours
      std::vector<bool> is_drawn_h;
   };

   inline std::unique_ptr<OracleQuery> oracleQuery(const char *smiles)
   {
      std::unique_ptr<OracleQuery> o(new OracleQuery());
      std::string s(smiles);
      tavrel::BufferScanner scanner(s.data(), (int)s.size());
      tavrel::SmilesLoader loader(scanner);
      loader.loadMolecule(o->mol);
      o->mol.aromatize();
      tavrel::Molecule &m = o->mol;
      o->drawn_h.assign(m.vertexEnd(), 0);
      o->is_drawn_h.assign(m.vertexEnd(), false);
      for (int i = m.vertexBegin(); i != m.vertexEnd(); i = m.vertexNext(i))
      {
         const tavrel::Vertex &v = m.getVertex(i);
         if (m.getAtomNumber(i) != 1 || m.getAtomIsotope(i) != 0 || v.degree() != 1)
            continue;
         o->is_drawn_h[i] = true;
         o->drawn_h[v.neiVertex(v.neiBegin())]++;
      }
      return o;
   }

   struct _OracleContext
   {
      OracleQuery *query;
      tavrel::Molecule *target;
   };

   inline bool _oracleAtom(tavrel::Graph &, tavrel::Graph &, const int *, int q, int t, void *context)
   {
      _OracleContext &c = *(_OracleContext *)context;
      tavrel::Molecule &qm = c.query->mol;
      tavrel::Molecule &tm = *c.target;
      if (qm.getAtomNumber(q) != tm.getAtomNumber(t))
         return false;
      if (qm.getAtomCharge(q) != 0 && qm.getAtomCharge(q) != tm.getAtomCharge(t))
         return false;
      if (qm.getAtomAromaticity(q) == 1 && tm.getAtomAromaticity(t) != 1)
         return false;
      if (c.query->drawn_h[q] > 0 && tm.getAtomTotalH(t) < c.query->drawn_h[q])
         return false;
      return true;
   }

   inline bool _oracleBond(tavrel::Graph &, tavrel::Graph &, int q, int t, void *context)
   {
      _OracleContext &c = *(_OracleContext *)context;
      return c.query->mol.getBondOrder(q) == c.target->getBondOrder(t);
   }

   inline int _oracleEmbedding(tavrel::Graph &, tavrel::Graph &, int *, int *, void *)
   {
      return 0;
   }

   inline bool oracleHits(OracleQuery &q, tavrel::Molecule &target)
   {
      _OracleContext context = {&q, &target};
      tavrel::EmbeddingEnumerator ee(target);
      ee.cb_match_vertex = _oracleAtom;
      ee.cb_match_edge = _oracleBond;
      ee.cb_embedding = _oracleEmbedding;
      ee.userdata = &context;
      ee.setSubgraph(q.mol);
      for (int i = q.mol.vertexBegin(); i != q.mol.vertexEnd(); i = q.mol.vertexNext(i))
         if (q.is_drawn_h[i])
            ee.ignoreSubgraphVertex(i);
      return !ee.process();
   }

   // --- random pieces of corpus molecules ---------------------------------

   // A connected set of atoms of mol grown from a random atom, at most
   // max_atoms of them, as a query that asks every atom's element, charge
   // and isotope and every bond's order (R-sites stay R-sites).
   inline void randomConnectedPiece(tavrel::Molecule &mol, std::mt19937 &rng, int max_atoms,
                                    tavrel::QueryMolecule &piece, std::vector<int> &source_atoms)
   {
      using QA = tavrel::QueryMolecule::Atom;
      using QB = tavrel::QueryMolecule::Bond;
      using QM = tavrel::QueryMolecule;

      std::vector<int> atoms;
      for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
         atoms.push_back(i);
      std::vector<int> chosen, frontier;
      std::vector<int> in(mol.vertexEnd(), 0);
      int start = atoms[std::uniform_int_distribution<int>(0, (int)atoms.size() - 1)(rng)];
      int target_size = std::uniform_int_distribution<int>(1, max_atoms)(rng);
      frontier.push_back(start);
      in[start] = 1;
      while (!frontier.empty() && (int)chosen.size() < target_size)
      {
         int k = std::uniform_int_distribution<int>(0, (int)frontier.size() - 1)(rng);
         int a = frontier[k];
         frontier.erase(frontier.begin() + k);
         chosen.push_back(a);
         const tavrel::Vertex &v = mol.getVertex(a);
         for (int j = v.neiBegin(); j != v.neiEnd(); j = v.neiNext(j))
            if (!in[v.neiVertex(j)])
            {
               in[v.neiVertex(j)] = 1;
               frontier.push_back(v.neiVertex(j));
            }
      }

      piece.clear();
      source_atoms = chosen;
      std::vector<int> to_piece(mol.vertexEnd(), -1);
      for (int a : chosen)
      {
         QA *tree;
         if (mol.isRSite(a))
            tree = new QA(QM::ATOM_RSITE, 0);
         else if (mol.isPseudoAtom(a))
            tree = new QA(QM::ATOM_PSEUDO_LABEL, mol.getPseudoAtom(a));
         else
            tree = QA::und(QA::und(new QA(QM::ATOM_ELEMENT, mol.getAtomNumber(a)),
                                   new QA(QM::ATOM_CHARGE, mol.getAtomCharge(a))),
                           new QA(QM::ATOM_ISOTOPE, mol.getAtomIsotope(a)));
         to_piece[a] = piece.addAtom(tree);
      }
      for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      {
         const tavrel::Edge &edge = mol.getEdge(e);
         if (to_piece[edge.begin] >= 0 && to_piece[edge.end] >= 0)
            piece.addBond(to_piece[edge.begin], to_piece[edge.end], new QB(QM::BOND_ORDER, mol.getBondOrder(e)));
      }
   }
} // namespace tavrel_test

#endif
