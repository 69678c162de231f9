#include "search_core/zelto_drawing.h"

#include <cmath>

#include "foundation/array.h"
#include "foundation/reusable_obj.h"
#include "molecule/base_molecule.h"
#include "layout/molecule_layout.h"
#include "layout/reaction_layout.h"
#include "reaction/base_reaction.h"

namespace tavrel
{
   void ZeltoDrawing::markStereo(BaseMolecule &mol)
   {
      mol.clearBondDirections();
      mol.stereocenters.markBonds();
      mol.allene_stereo.markBonds();
      _markCisTrans(mol);
   }

   void ZeltoDrawing::markStereo(BaseReaction &reaction)
   {
      reaction.markStereocenterBonds();
      for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
         _markCisTrans(reaction.getBaseMolecule(i));
   }

   bool ZeltoDrawing::hasStereo(BaseMolecule &mol)
   {
      if (mol.stereocenters.size() > 0 || mol.allene_stereo.size() > 0)
         return true;
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
         if (mol.cis_trans.getParity(b) != 0)
            return true;
      return false;
   }

   bool ZeltoDrawing::hasDrawing(BaseMolecule &mol)
   {
      // one atom needs no drawing; more on one point cannot be shown
      int first = mol.vertexBegin();
      if (mol.vertexCount() < 2)
         return true;
      if (!BaseMolecule::hasCoord(mol))
         return false;
      const Vec3f &p = mol.getAtomXyz(first);
      for (int i = mol.vertexNext(first); i != mol.vertexEnd(); i = mol.vertexNext(i))
      {
         const Vec3f &q = mol.getAtomXyz(i);
         if (fabsf(q.x - p.x) > 0.001f || fabsf(q.y - p.y) > 0.001f || fabsf(q.z - p.z) > 0.001f)
            return true;
      }
      return false;
   }

   bool ZeltoDrawing::drawForMolfile(BaseMolecule &mol)
   {
      if (hasDrawing(mol))
         return false;
      MoleculeLayout layout(mol);
      layout.make();
      markStereo(mol);
      return true;
   }

   bool ZeltoDrawing::drawForMolfile(BaseReaction &reaction)
   {
      // a lone atom is drawn too: the reaction places it beside the others
      auto drawn = [](BaseMolecule &mol) { return mol.have_xyz && hasDrawing(mol); };
      bool needed = false;
      for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
         if (!drawn(reaction.getBaseMolecule(i)))
            needed = true;
      if (!needed)
         return false;
      // molecules that have a drawing keep it; the others get one, and the
      // reaction places them all side by side
      for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      {
         BaseMolecule &mol = reaction.getBaseMolecule(i);
         if (drawn(mol))
            continue;
         MoleculeLayout layout(mol);
         layout.make();
         markStereo(mol);
      }
      ReactionLayout layout(reaction);
      layout.keep_molecule_layouts = true;
      layout.make();
      return true;
   }

   void ZeltoDrawing::_markCisTrans(BaseMolecule &mol)
   {
      // a double bond in a ring below eight atoms can only be drawn cis, so
      // its drawing states nothing
      TAVREL_POOL_LOCAL(Array<char>, in_small_ring);
      in_small_ring.clear_resize(mol.edgeEnd());
      in_small_ring.zerofill();
      bool rings_seen = false;

      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         if (mol.cis_trans.isIgnored(b))
            continue;
         int parity = mol.cis_trans.getParity(b);
         if (parity != 0)
         {
            // rings are drawn as regular polygons, so a trans bond of a large
            // ring comes out cis: better unknown than wrong
            const int *s = mol.cis_trans.getSubstituents(b);
            if (s[0] < 0 || s[2] < 0)
               continue;
            const Edge &edge = mol.getEdge(b);
            int side = MoleculeCisTrans::sameside(mol.getAtomXyz(edge.begin), mol.getAtomXyz(edge.end),
                                                  mol.getAtomXyz(s[0]), mol.getAtomXyz(s[2]));
            int wanted = parity == MoleculeCisTrans::CIS_PARITY ? 1 : -1;
            if (side != 0 && side != wanted)
               mol.cis_trans.ignore(b);
            continue;
         }

         // the bonds a Molfile reader gives a configuration from coordinates
         int subst[4];
         if (!MoleculeCisTrans::isGeomStereoBond(mol, b, subst, true))
            continue;
         if (!MoleculeCisTrans::sortSubstituents(mol, subst, nullptr))
            continue;
         if (mol.getEdgeTopology(b) == EDGE_TOPOLOGY_RING)
         {
            if (!rings_seen)
            {
               rings_seen = true;
               for (int r = 0; r < mol.sssrCount(); r++)
               {
                  const List<int> &edges = mol.sssrEdges(r);
                  if (edges.size() >= 8)
                     continue;
                  for (int j = edges.begin(); j != edges.end(); j = edges.next(j))
                     in_small_ring[edges[j]] = 1;
               }
            }
            if (in_small_ring[b])
               continue;
         }
         mol.cis_trans.ignore(b);
      }
   }
} // namespace tavrel
