/*
 * Compares how double bonds are drawn with their stored cis-trans parity and moves atoms where the
 * two disagree. For a bond drawn the other way, fix finds the ring neighbours of its ends,
 * collects the groups hanging from them, tries two mirrored zigzags and keeps the less crowded one
 * that qualifies, or puts the old positions back. The molecule's own coordinates are the working
 * copy, so a trial starts by restoring the saved ones. The pendant walks share one `seen` buffer,
 * which each walk hands back zeroed.
 */
#include "layout/ring_cis_trans.h"

#include <cmath>

#include "foundation/array.h"
#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule_cis_trans.h"

namespace tavrel
{

namespace
{
   struct P2
   {
      float x, y;
   };

   // Returns a copy, not a reference: fix reads the old places of the bond atoms through it and
   // still needs them after those atoms have been moved.
   P2 at(BaseMolecule &mol, int atom)
   {
      const Vec3f &v = mol.getAtomXyz(atom);
      return {v.x, v.y};
   }

   float dist(P2 a, P2 b)
   {
      return std::hypot(a.x - b.x, a.y - b.y);
   }

   // The smallest ring through the bond with at least eight atoms: the ring
   // neighbours of its two ends, or false.
   bool ringNeighbours(BaseMolecule &mol, int bond, int &p, int &q)
   {
      // The smallest ring is chosen first and its size tested afterwards, so a bond shared by a
      // six-ring and a ten-ring is refused.
      int best = -1, best_size = 0;
      for (int r = 0; r < mol.sssrCount(); r++)
      {
         const List<int> &edges = mol.sssrEdges(r);
         bool has = false;
         for (int j = edges.begin(); j != edges.end() && !has; j = edges.next(j))
            has = edges[j] == bond;
         if (has && (best < 0 || edges.size() < best_size))
         {
            best = r;
            best_size = edges.size();
         }
      }
      if (best < 0 || best_size < 8)
         return false;

      const Edge &edge = mol.getEdge(bond);
      const List<int> &edges = mol.sssrEdges(best);
      p = q = -1;
      for (int j = edges.begin(); j != edges.end(); j = edges.next(j))
      {
         if (edges[j] == bond)
            continue;
         const Edge &e = mol.getEdge(edges[j]);
         // An edge that shares the begin atom of the bond gives p as its other end, and one that
         // shares the end atom gives q. Thus p belongs to edge.begin and q to edge.end, an order
         // fix depends on.
         if (e.begin == edge.begin || e.end == edge.begin)
            p = e.begin == edge.begin ? e.end : e.begin;
         if (e.begin == edge.end || e.end == edge.end)
            q = e.begin == edge.end ? e.end : e.begin;
      }
      return p >= 0 && q >= 0;
   }

   // The atoms hanging from `root` away from `from`, root included; false
   // when they lead back to an atom marked in `blocked` (a ring, not a
   // pendant group).
   bool pendant(BaseMolecule &mol, int from, int root, const Array<char> &blocked, Array<int> &atoms,
                Array<char> &seen)
   {
      // `atoms` is both the result and the queue of a breadth-first walk, with the root at index
      // 0, where swing expects it. `seen` must be all zero on entry.
      atoms.clear();
      if (blocked[root])
         return false;
      atoms.push(root);
      seen[root] = 1;
      seen[from] = 1;
      bool ok = true;
      for (int k = 0; k < atoms.size() && ok; k++)
      {
         const Vertex &vertex = mol.getVertex(atoms[k]);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int w = vertex.neiVertex(j);
            if (seen[w])
            {
               // The seen test comes before the blocked test because fix marks `from` itself as
               // blocked. Only the root may touch `from`; another atom bonded to it closes a ring.
               if (w == from && atoms[k] != root)
                  ok = false;
               continue;
            }
            if (blocked[w])
            {
               ok = false;
               break;
            }
            seen[w] = 1;
            atoms.push(w);
         }
      }
      // Only the entries this walk set are reset, on failure as well, so the next call can reuse
      // the buffer without a full clear.
      for (int k = 0; k < atoms.size(); k++)
         seen[atoms[k]] = 0;
      seen[from] = 0;
      return ok;
   }

   // Moves the atoms rigidly so that `root`, hung from `old_anchor`, hangs
   // from `anchor` in direction `dir`.
   void swing(BaseMolecule &mol, const Array<int> &atoms, P2 old_anchor, P2 anchor, P2 dir)
   {
      // The root's old direction must be read before the loop below overwrites its position.
      // Rotating about the old anchor and then shifting to the new one keeps every distance within
      // the group and the length of the bond that holds it.
      P2 r = at(mol, atoms[0]);
      float old_angle = std::atan2(r.y - old_anchor.y, r.x - old_anchor.x);
      float angle = std::atan2(dir.y, dir.x) - old_angle;
      float c = std::cos(angle), s = std::sin(angle);
      for (int k = 0; k < atoms.size(); k++)
      {
         P2 v = at(mol, atoms[k]);
         float dx = v.x - old_anchor.x, dy = v.y - old_anchor.y;
         mol.setAtomXyz(atoms[k], anchor.x + c * dx - s * dy, anchor.y + s * dx + c * dy, 0);
      }
   }

   // Close contacts of the moved atoms with the others: what a placement
   // costs.
   float crowding(BaseMolecule &mol, const Array<char> &moved, float bond_length)
   {
      // Only pairs of a moved and an unmoved atom count, each by how far it falls below the limit.
      // With bond length 1 the limit is 0.6, so a contact at 0.4 adds 0.2, while a bond of normal
      // length adds nothing.
      float cost = 0;
      float limit = 0.6f * bond_length;
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      {
         if (!moved[a])
            continue;
         P2 pa = at(mol, a);
         for (int b = mol.vertexBegin(); b != mol.vertexEnd(); b = mol.vertexNext(b))
         {
            if (moved[b])
               continue;
            float d = dist(pa, at(mol, b));
            if (d < limit)
               cost += limit - d;
         }
      }
      return cost;
   }

   int wrongCount(BaseMolecule &mol)
   {
      int wrong = 0;
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         if (RingCisTransDrawing::drawnAsStored(mol, b) < 0)
            wrong++;
      return wrong;
   }
} // namespace

// Takes one substituent from each end, s[0] at the begin atom and s[2] at the end atom, and asks
// whether they lie on the same side of the bond. Same side (1) agrees with cis parity and opposite
// sides (-1) with trans; 0 means the geometry does not decide.
int RingCisTransDrawing::drawnAsStored(BaseMolecule &mol, int bond)
{
   int parity = mol.cis_trans.getParity(bond);
   if (parity == 0)
      return 0;
   const int *s = mol.cis_trans.getSubstituents(bond);
   if (s[0] < 0 || s[2] < 0)
      return 0;
   const Edge &edge = mol.getEdge(bond);
   int side = MoleculeCisTrans::sameside(mol.getAtomXyz(edge.begin), mol.getAtomXyz(edge.end),
                                         mol.getAtomXyz(s[0]), mol.getAtomXyz(s[2]));
   if (side == 0)
      return 0;
   return side == (parity == MoleculeCisTrans::CIS_PARITY ? 1 : -1) ? 1 : -1;
}

int RingCisTransDrawing::fix(BaseMolecule &mol)
{
   int wrong = wrongCount(mol);
   if (wrong == 0)
      return 0;

   TAVREL_POOL_LOCAL(Array<Vec3f>, saved);
   TAVREL_POOL_LOCAL(Array<Vec3f>, best_xyz);
   TAVREL_POOL_LOCAL(Array<char>, blocked);
   TAVREL_POOL_LOCAL(Array<char>, seen);
   TAVREL_POOL_LOCAL(Array<char>, moved);
   TAVREL_POOL_LOCAL(Array<int>, hang_a);
   TAVREL_POOL_LOCAL(Array<int>, hang_c);
   // Buffers are sized by vertexEnd(), not by the number of atoms, because vertex indices can have
   // holes.
   int n = mol.vertexEnd();
   seen.clear_resize(n);
   seen.zerofill();

   for (int b = mol.edgeBegin(); b != mol.edgeEnd() && wrong > 0; b = mol.edgeNext(b))
   {
      if (drawnAsStored(mol, b) >= 0)
         continue;
      int p, q;
      if (!ringNeighbours(mol, b, p, q))
         continue;
      const Edge &edge = mol.getEdge(b);
      int a = edge.begin, c = edge.end;
      // With at most three neighbours, one is the other bond atom and one is in the ring, so at
      // most one group hangs from each end and a single x and y suffice.
      if (mol.getVertex(a).degree() > 3 || mol.getVertex(c).degree() > 3)
         continue;

      // what hangs from the two atoms outside the ring moves with them
      blocked.clear_resize(n);
      blocked.zerofill();
      // Blocking these four atoms is enough to detect rings: a walk that enters the rest of the
      // ring ends up at p or q, and one that links the two hanging groups reaches the other bond
      // atom.
      blocked[a] = blocked[c] = blocked[p] = blocked[q] = 1;
      int x = -1, y = -1;
      const Vertex &va = mol.getVertex(a);
      for (int j = va.neiBegin(); j != va.neiEnd(); j = va.neiNext(j))
         if (va.neiVertex(j) != c && va.neiVertex(j) != p)
            x = va.neiVertex(j);
      const Vertex &vc = mol.getVertex(c);
      for (int j = vc.neiBegin(); j != vc.neiEnd(); j = vc.neiNext(j))
         if (vc.neiVertex(j) != a && vc.neiVertex(j) != q)
            y = vc.neiVertex(j);
      hang_a.clear();
      hang_c.clear();
      if (x >= 0 && !pendant(mol, a, x, blocked, hang_a, seen))
         continue;
      if (y >= 0 && !pendant(mol, c, y, blocked, hang_c, seen))
         continue;

      P2 pp = at(mol, p), pq = at(mol, q), pa = at(mol, a), pc = at(mol, c);
      // The new zigzag p-a-c-q gets three equal bonds of the present average length. Such a chain
      // can only span a distance between 1 and 3 lengths; the margins keep it away from the folded
      // and the fully stretched ends.
      float len = (dist(pp, pa) + dist(pa, pc) + dist(pc, pq)) / 3;
      float d = dist(pp, pq);
      if (len < 1e-3f || d <= len * 1.05f || d >= len * 2.95f)
         continue;

      // a and c on a zigzag point-symmetric about the middle of p and q:
      // p and q then lie on opposite sides of the bond
      P2 m = {(pp.x + pq.x) / 2, (pp.y + pq.y) / 2};
      float h = d / 2;
      // Atom a lies len from p and len / 2 from the midpoint m; subtracting the two circle
      // equations gives its offset along p-q. With len 1 and d 2, h is 1, along is 0.875 and
      // across is about 0.484; c is the mirror point through m, at 1.125 and -0.484.
      float along = (len * len - 0.25f * len * len + h * h) / (2 * h);
      float across2 = len * len - along * along;
      if (across2 <= 0)
         continue;
      float across = std::sqrt(across2);
      P2 u = {(m.x - pp.x) / h, (m.y - pp.y) / h};
      P2 perp = {-u.y, u.x};

      saved.clear_resize(n);
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         saved[v] = mol.getAtomXyz(v);
      moved.clear_resize(n);
      moved.zerofill();
      moved[a] = moved[c] = 1;
      for (int k = 0; k < hang_a.size(); k++)
         moved[hang_a[k]] = 1;
      for (int k = 0; k < hang_c.size(); k++)
         moved[hang_c[k]] = 1;

      float best_cost = -1;
      // The two signs give mirror images across the line p-q.
      for (int side = -1; side <= 1; side += 2)
      {
         // Both trials must start from the saved positions, since swing reads the current places
         // of the hanging atoms.
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
            mol.setAtomXyz(v, saved[v]);
         P2 na = {pp.x + u.x * along + perp.x * across * side, pp.y + u.y * along + perp.y * across * side};
         P2 nc = {2 * m.x - na.x, 2 * m.y - na.y};
         mol.setAtomXyz(a, na.x, na.y, 0);
         mol.setAtomXyz(c, nc.x, nc.y, 0);
         // a hanging group points away from both ring bonds of its atom
         P2 ends[2][3] = {{na, pp, nc}, {nc, pq, na}};
         const Array<int> *hangs[2] = {&hang_a, &hang_c};
         P2 old_anchor[2] = {pa, pc};
         for (int k = 0; k < 2; k++)
         {
            if (hangs[k]->size() == 0)
               continue;
            P2 o = ends[k][0];
            // Both bonds of the atom are len long, so each term is a unit vector and the sum
            // points along the outer bisector. If the bonds are in line the sum vanishes, and a
            // perpendicular to the double bond is taken instead.
            float dx = (o.x - ends[k][1].x) / len + (o.x - ends[k][2].x) / len;
            float dy = (o.y - ends[k][1].y) / len + (o.y - ends[k][2].y) / len;
            float l = std::hypot(dx, dy);
            if (l < 1e-3f)
            {
               dx = -(ends[k][2].y - o.y);
               dy = ends[k][2].x - o.x;
               l = std::hypot(dx, dy);
            }
            swing(mol, *hangs[k], old_anchor[k], o, P2{dx / l, dy / l});
         }
         // The bond must now show its stored configuration and the total must fall. With two wrong
         // bonds, mending this one while spoiling another leaves two, and the placement is
         // refused.
         if (drawnAsStored(mol, b) <= 0 || wrongCount(mol) >= wrong)
            continue;
         float cost = crowding(mol, moved, len);
         if (best_cost < 0 || cost < best_cost)
         {
            best_cost = cost;
            best_xyz.clear_resize(n);
            for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
               best_xyz[v] = mol.getAtomXyz(v);
         }
      }

      // The molecule still holds the last trial here, so positions are written back in either
      // case; a negative best_cost means that no trial qualified.
      Array<Vec3f> &result = best_cost >= 0 ? best_xyz : saved;
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
         mol.setAtomXyz(v, result[v]);
      if (best_cost >= 0)
         wrong = wrongCount(mol);
   }
   return wrong;
}

} // namespace tavrel
