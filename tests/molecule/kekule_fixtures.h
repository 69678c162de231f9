#ifndef TAVREL_TESTS_MOLECULE_KEKULE_FIXTURES_H
#define TAVREL_TESTS_MOLECULE_KEKULE_FIXTURES_H

// Kekulé structures as plain lists, for aromaticity tests and benchmarks:
// small rings written out by hand, fused benzenoids generated from hexagons
// of the honeycomb, and the C60 cage. A structure is built into a Molecule
// in its own order or in any order of atoms and bonds, with holes.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/molecule_builders.h"

namespace tavrel_test
{
   struct KekuleAtom
   {
      int number;
      int charge;
      int radical;
   };

   struct KekuleBond
   {
      int a;
      int b;
      int order;
   };

   struct KekuleStructure
   {
      std::string name;
      std::vector<KekuleAtom> atoms;
      std::vector<KekuleBond> bonds;

      int atom(int number, int charge = 0, int radical = 0)
      {
         atoms.push_back({number, charge, radical});
         return (int)atoms.size() - 1;
      }

      int bond(int a, int b, int order)
      {
         bonds.push_back({a, b, order});
         return (int)bonds.size() - 1;
      }
   };

   // Ring of the given elements; bond i joins atom i and atom i + 1 (the last
   // closes the ring) with orders[i].
   inline KekuleStructure kekuleRing(const std::string &name, const std::vector<int> &elements,
                                const std::vector<int> &orders)
   {
      if (elements.size() != orders.size())
         throw std::logic_error("kekuleRing: one order per atom");
      KekuleStructure kek;
      kek.name = name;
      for (int z : elements)
         kek.atom(z);
      int n = (int)elements.size();
      for (int i = 0; i < n; i++)
         kek.bond(i, (i + 1) % n, orders[i]);
      return kek;
   }

   // Alternating double and single bonds, the first one double.
   inline std::vector<int> alternating(int n)
   {
      std::vector<int> orders;
      for (int i = 0; i < n; i++)
         orders.push_back(i % 2 == 0 ? 2 : 1);
      return orders;
   }

   // Double bonds on a perfect matching of the graph (every atom takes one),
   // found by backtracking; false when there is none.
   inline bool assignKekule(KekuleStructure &kek)
   {
      int n = (int)kek.atoms.size();
      std::vector<std::vector<std::pair<int, int>>> adj(n);
      for (int i = 0; i < (int)kek.bonds.size(); i++)
      {
         adj[kek.bonds[i].a].push_back({kek.bonds[i].b, i});
         adj[kek.bonds[i].b].push_back({kek.bonds[i].a, i});
      }
      std::vector<int> mate(n, -1);
      std::vector<int> chosen;

      struct Search
      {
         std::vector<std::vector<std::pair<int, int>>> &adj;
         std::vector<int> &mate;
         std::vector<int> &chosen;
         bool run(int from)
         {
            int v = from;
            while (v < (int)mate.size() && mate[v] != -1)
               v++;
            if (v == (int)mate.size())
               return true;
            for (auto &nb : adj[v])
            {
               if (mate[nb.first] != -1)
                  continue;
               mate[v] = nb.first;
               mate[nb.first] = v;
               chosen.push_back(nb.second);
               if (run(v + 1))
                  return true;
               chosen.pop_back();
               mate[v] = mate[nb.first] = -1;
            }
            return false;
         }
      } search{adj, mate, chosen};

      if (!search.run(0))
         return false;
      for (KekuleBond &b : kek.bonds)
         b.order = 1;
      for (int e : chosen)
         kek.bonds[e].order = 2;
      return true;
   }

   // Small aromatic structures shared by the perception tests, the
   // dearomatization tests and the benchmarks, in one Kekulé form each.

   inline KekuleStructure benzene()
   {
      return kekuleRing("benzene", {6, 6, 6, 6, 6, 6}, alternating(6));
   }

   // N1 C2 N3 C4 C5 with C2=N3 and C4=C5.
   inline KekuleStructure imidazole()
   {
      return kekuleRing("imidazole", {7, 6, 7, 6, 6}, {1, 2, 1, 2, 1});
   }

   // N1 C2 C3 C3a C4 C5 C6 C7 C7a with C2=C3, C3a=C4, C5=C6, C7=C7a.
   inline KekuleStructure indole()
   {
      KekuleStructure kek;
      kek.name = "indole";
      kek.atom(7);
      for (int i = 0; i < 8; i++)
         kek.atom(6);
      kek.bond(0, 1, 1);
      kek.bond(1, 2, 2);
      kek.bond(2, 3, 1);
      kek.bond(3, 4, 2);
      kek.bond(4, 5, 1);
      kek.bond(5, 6, 2);
      kek.bond(6, 7, 1);
      kek.bond(7, 8, 2);
      kek.bond(8, 0, 1);
      kek.bond(3, 8, 1);
      return kek;
   }

   // Five-ring 0-1-2-3-4, seven-ring 0-1-5-6-7-8-9; the shared bond 0-1
   // (bond 0) is single.
   inline KekuleStructure azulene()
   {
      KekuleStructure kek;
      kek.name = "azulene";
      for (int i = 0; i < 10; i++)
         kek.atom(6);
      kek.bond(0, 1, 1);
      kek.bond(1, 2, 2);
      kek.bond(2, 3, 1);
      kek.bond(3, 4, 2);
      kek.bond(4, 0, 1);
      kek.bond(1, 5, 1);
      kek.bond(5, 6, 2);
      kek.bond(6, 7, 1);
      kek.bond(7, 8, 2);
      kek.bond(8, 9, 1);
      kek.bond(9, 0, 2);
      return kek;
   }

   // N1 C2 N3 C4 C5 C6 N7 C8 N9 (atoms 0..8): N1=C2, N3=C4, C5=C6, N7=C8.
   inline KekuleStructure purine()
   {
      KekuleStructure kek;
      kek.name = "purine";
      int z[9] = {7, 6, 7, 6, 6, 6, 7, 6, 7};
      for (int e : z)
         kek.atom(e);
      kek.bond(0, 1, 2);
      kek.bond(1, 2, 1);
      kek.bond(2, 3, 2);
      kek.bond(3, 4, 1);
      kek.bond(4, 5, 2);
      kek.bond(5, 0, 1);
      kek.bond(4, 6, 1);
      kek.bond(6, 7, 2);
      kek.bond(7, 8, 1);
      kek.bond(8, 3, 1);
      return kek;
   }

   // Fused benzenoid made of the hexagons at the given axial coordinates of
   // the honeycomb, carbon only, in a Kekulé form.
   inline KekuleStructure benzenoid(const std::string &name, const std::vector<std::pair<int, int>> &hexagons)
   {
      KekuleStructure kek;
      kek.name = name;
      std::map<std::pair<long, long>, int> corners;
      std::map<std::pair<int, int>, int> edges;
      const double pi = 3.14159265358979323846;

      for (auto &h : hexagons)
      {
         double cx = std::sqrt(3.0) * (h.first + h.second / 2.0);
         double cy = 1.5 * h.second;
         int ids[6];
         for (int k = 0; k < 6; k++)
         {
            double angle = pi / 180.0 * (60.0 * k + 30.0);
            std::pair<long, long> key(std::lround((cx + std::cos(angle)) * 1000.0),
                                      std::lround((cy + std::sin(angle)) * 1000.0));
            auto it = corners.find(key);
            if (it == corners.end())
               it = corners.emplace(key, kek.atom(6)).first;
            ids[k] = it->second;
         }
         for (int k = 0; k < 6; k++)
         {
            int a = std::min(ids[k], ids[(k + 1) % 6]), b = std::max(ids[k], ids[(k + 1) % 6]);
            if (edges.emplace(std::make_pair(a, b), 1).second)
               kek.bond(a, b, 1);
         }
      }
      if (!assignKekule(kek))
         throw std::logic_error("benzenoid: no Kekulé form for " + name);
      return kek;
   }

   inline KekuleStructure coronene()
   {
      return benzenoid("coronene", {{0, 0}, {1, 0}, {0, 1}, {-1, 1}, {-1, 0}, {0, -1}, {1, -1}});
   }

   // Coronene with a benzo ring in each of its six bays: 13 rings, C42.
   inline KekuleStructure hexabenzocoronene()
   {
      return benzenoid("hexabenzocoronene", {{0, 0}, {1, 0}, {0, 1}, {-1, 1}, {-1, 0}, {0, -1}, {1, -1}, {1, 1},
                                             {-1, 2}, {-2, 1}, {-1, -1}, {1, -2}, {2, -1}});
   }

   // The C60 cage (truncated icosahedron), or the atoms of it that lie within
   // `radius` of the first vertex, in a Kekulé form.
   inline KekuleStructure fullerene(const std::string &name, double radius = 1e9)
   {
      const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
      const double base[3][3] = {{0, 1, 3 * phi}, {1, 2 + phi, 2 * phi}, {phi, 2, 2 * phi + 1}};
      std::vector<std::vector<double>> points;
      for (auto &b : base)
         for (int signs = 0; signs < 8; signs++)
         {
            double p[3];
            for (int k = 0; k < 3; k++)
               p[k] = (signs & (1 << k)) ? -b[k] : b[k];
            if ((b[0] == 0 && (signs & 1)))
               continue; // -0 is +0
            for (int shift = 0; shift < 3; shift++)
               points.push_back({p[shift % 3], p[(shift + 1) % 3], p[(shift + 2) % 3]});
         }
      if (points.size() != 60)
         throw std::logic_error("fullerene: not 60 vertices");

      auto dist = [&](int i, int j) {
         double d = 0;
         for (int k = 0; k < 3; k++)
            d += (points[i][k] - points[j][k]) * (points[i][k] - points[j][k]);
         return std::sqrt(d);
      };

      KekuleStructure kek;
      kek.name = name;
      std::vector<int> index(60, -1);
      for (int i = 0; i < 60; i++)
         if (dist(0, i) <= radius)
            index[i] = kek.atom(6);
      for (int i = 0; i < 60; i++)
         for (int j = i + 1; j < 60; j++)
            if (index[i] >= 0 && index[j] >= 0 && std::fabs(dist(i, j) - 2.0) < 1e-6)
               kek.bond(index[i], index[j], 1);
      if (!assignKekule(kek))
         throw std::logic_error("fullerene: no Kekulé form for " + name);
      return kek;
   }

   // Builds the structure into an empty molecule in its own order; the atoms
   // and bonds get the structure's indices.
   inline tavrel::Molecule &buildKekule(tavrel::Molecule &mol, const KekuleStructure &kek)
   {
      MoleculeBuilder builder(mol);
      for (const KekuleAtom &a : kek.atoms)
         builder.atom(a.number, a.charge, 0, a.radical);
      for (const KekuleBond &b : kek.bonds)
         builder.bond(b.a, b.b, b.order);
      return builder.done();
   }

   // Builds it into an empty molecule with atoms and bonds added in a random
   // order and holes between them; atom_of[i] is the molecule's atom for
   // atom i of the structure.
   inline void buildKekuleShuffled(tavrel::Molecule &mol, const KekuleStructure &kek, std::mt19937 &rng,
                                   std::vector<int> &atom_of)
   {
      int n = (int)kek.atoms.size();
      std::vector<int> atom_order(n), bond_order(kek.bonds.size());
      for (int i = 0; i < n; i++)
         atom_order[i] = i;
      for (int i = 0; i < (int)bond_order.size(); i++)
         bond_order[i] = i;
      std::shuffle(atom_order.begin(), atom_order.end(), rng);
      std::shuffle(bond_order.begin(), bond_order.end(), rng);

      MoleculeBuilder builder(mol);
      std::vector<int> local(n);
      int count = 0;
      std::uniform_int_distribution<int> coin(0, 3);
      for (int i : atom_order)
      {
         if (coin(rng) == 0)
         {
            builder.holeAtom();
            count++;
         }
         const KekuleAtom &a = kek.atoms[i];
         builder.atom(a.number, a.charge, 0, a.radical);
         local[i] = count++;
      }
      for (int e : bond_order)
      {
         const KekuleBond &b = kek.bonds[e];
         if (coin(rng) == 0)
         {
            // a hole bond between two hole atoms of its own
            builder.holeAtom().holeAtom().holeBond(count, count + 1);
            count += 2;
         }
         builder.bond(local[b.a], local[b.b], b.order);
      }
      builder.done();

      atom_of.assign(n, -1);
      for (int i = 0; i < n; i++)
         atom_of[i] = builder.atomIdx(local[i]);
   }
} // namespace tavrel_test

#endif
