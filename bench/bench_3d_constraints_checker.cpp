// The 3D-constraint check that a substructure search runs on every embedding
// it finds: a query of six atoms with a distance, an angle, a best-fit plane
// with a distance to it and an exclusion sphere, over embeddings into a
// drug-sized target with coordinates. Reports the allocations per check once
// the checker's pooled caches are warm.

#include <benchmark/benchmark.h>

#include <math.h>

#include <random>
#include <vector>

#include "molecule/molecule.h"
#include "molecule/molecule_3d_constraints.h"
#include "molecule/query_molecule.h"

using namespace tavrel;

#include "alloc_counter.h"

namespace
{
   using C3d = Molecule3dConstraints;

   // A chain of n atoms wound on a helix, with a few ions around it.
   void buildTarget(Molecule &mol, int n)
   {
      int prev = -1;
      for (int i = 0; i < n; i++)
      {
         int a = mol.addAtom(i % 5 == 0 ? 7 : 6);
         mol.setAtomXyz(a, 1.6f * cosf(0.9f * i), 1.6f * sinf(0.9f * i), 0.5f * i);
         if (prev >= 0)
            mol.addBond(prev, a, 1);
         prev = a;
      }
      for (int i = 0; i < 4; i++)
      {
         int a = mol.addAtom(11);
         mol.setAtomXyz(a, 6.f, 0.f, 3.f * i);
      }
      mol.have_xyz = true;
   }

   template <typename T> T *bounded(T *f, float bottom, float top)
   {
      f->bottom = bottom;
      f->top = top;
      return f;
   }

   // Features 0..5 are the points of the six query atoms.
   void buildQuery(QueryMolecule &q)
   {
      for (int i = 0; i < 6; i++)
         q.addAtom(new QueryMolecule::Atom(QueryMolecule::ATOM_ELEMENT, 6));
      C3d &s = q.spatial_constraints;
      s.init();

      auto *dist = bounded(new C3d::DistanceByPoints(), 0, 100);
      dist->beg_id = 0, dist->end_id = 1;
      s.add(dist);

      auto *angle = bounded(new C3d::AngleByPoints(), 0, 4);
      angle->point1_id = 0, angle->point2_id = 1, angle->point3_id = 2;
      s.add(angle);

      auto *plane = new C3d::BestFitPlane(); // 8
      plane->max_deviation = 1e6f;
      for (int i = 2; i < 6; i++)
         plane->point_ids.push(i);
      s.add(plane);

      auto *to_plane = bounded(new C3d::DistanceByPlane(), 0, 100);
      to_plane->point_id = 0, to_plane->plane_id = 8;
      s.add(to_plane);

      auto *centre = new C3d::Centroid(); // 10
      for (int i = 0; i < 6; i++)
         centre->point_ids.push(i);
      s.add(centre);

      // ions ignored, query atoms allowed: only the chain counts
      auto *sphere = new C3d::ExclusionSphere();
      sphere->center_id = 10, sphere->radius = 0.5f, sphere->ignore_unbonded = true;
      for (int i = 0; i < 6; i++)
         sphere->allowed_atoms.push(i);
      s.add(sphere);
   }
} // namespace

static void BM_CheckPerEmbedding(benchmark::State &state)
{
   Molecule target;
   buildTarget(target, (int)state.range(0));
   QueryMolecule query;
   buildQuery(query);

   // embeddings onto distinct target atoms of the chain
   std::mt19937 rng(11);
   std::vector<std::vector<int>> embeddings(64);
   for (std::vector<int> &e : embeddings)
   {
      while (e.size() < 6)
      {
         int a = (int)(rng() % state.range(0));
         bool used = false;
         for (int b : e)
            used = used || a == b;
         if (!used)
            e.push_back(a);
      }
   }

   Molecule3dConstraintsChecker checker(query.spatial_constraints);
   long accepted = 0;
   for (const std::vector<int> &e : embeddings)
      accepted += checker.check(target, e.data()) ? 1 : 0;

   g_allocs = 0;
   g_count_allocs = true;
   size_t i = 0;
   for (auto _ : state)
   {
      bool ok = checker.check(target, embeddings[i % embeddings.size()].data());
      benchmark::DoNotOptimize(ok);
      i++;
   }
   g_count_allocs = false;
   state.SetItemsProcessed(state.iterations());
   state.counters["accepted_of_64"] = (double)accepted;
   state.counters["allocs_per_check"] =
       benchmark::Counter((double)g_allocs.load() / (double)(state.iterations() > 0 ? state.iterations() : 1));
}
BENCHMARK(BM_CheckPerEmbedding)->Arg(30)->Arg(60);
