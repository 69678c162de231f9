#ifndef TAVREL_TESTS_MOLECULE_MOLECULE_STATE_H
#define TAVREL_TESTS_MOLECULE_MOLECULE_STATE_H

#include <sstream>
#include <string>

#include "molecule/molecule.h"

namespace tavrel_test
{
   // Everything a reader of a molecule can see, index by index: slots in
   // use, each atom's record, what was set on it and what its getters
   // answer, its neighbours in list order, each bond's ends in order, order,
   // topology, direction, highlighting and stereo records. Two molecules
   // with the same text are the same to every reader, whatever they went
   // through before.
   inline std::string rawState(tavrel::Molecule &mol)
   {
      using namespace tavrel;
      std::ostringstream os;
      os << "atoms " << mol.vertexCount() << "/" << mol.vertexEnd() << " bonds " << mol.edgeCount() << "/"
         << mol.edgeEnd() << " cis-trans " << mol.cis_trans.exists() << " xyz " << mol.have_xyz << "\n";
      for (int a = mol.vertexBegin(); a != mol.vertexEnd(); a = mol.vertexNext(a))
      {
         os << "atom " << a << ": ";
         if (mol.isPseudoAtom(a))
            os << "pseudo '" << mol.getPseudoAtom(a) << "'";
         else if (mol.isRSite(a))
            os << "rsite " << (unsigned)mol.getRSiteBits(a);
         else
            os << "el " << mol.getAtomNumber(a);
         os << " q " << mol.getAtomCharge(a) << " iso " << mol.getAtomIsotope(a) << " hset "
            << mol.isImplicitHSet(a) << " vset " << mol.isExplicitValenceSet(a);
         if (!mol.isPseudoAtom(a) && !mol.isRSite(a))
            os << " h " << mol.getImplicitH_NoThrow(a, -9) << " rad " << mol.getAtomRadical_NoThrow(a, -9)
               << " val " << mol.getAtomValence_NoThrow(a, -9) << " conn "
               << mol.getAtomConnectivity_NoThrow(a, -9) << " arom " << mol.getAtomAromaticity(a);
         const Vec3f &xyz = mol.getAtomXyz(a);
         os << " xyz " << xyz.x << "," << xyz.y << "," << xyz.z << " hl " << mol.isAtomHighlighted(a)
            << " stereo " << mol.stereocenters.getType(a) << " allene " << mol.allene_stereo.isCenter(a)
            << " nei";
         const Vertex &v = mol.getVertex(a);
         for (int i = v.neiBegin(); i != v.neiEnd(); i = v.neiNext(i))
            os << " " << v.neiVertex(i) << "/" << v.neiEdge(i);
         os << "\n";
      }
      for (int b = mol.edgeBegin(); b != mol.edgeEnd(); b = mol.edgeNext(b))
      {
         const Edge &e = mol.getEdge(b);
         os << "bond " << b << ": " << e.begin << "-" << e.end << " order " << mol.getBondOrder(b) << " topo "
            << mol.getBondTopology(b) << " dir " << mol.getBondDirection(b) << " hl " << mol.isBondHighlighted(b)
            << " parity " << mol.cis_trans.getParity(b) << " ignored " << mol.cis_trans.isIgnored(b) << "\n";
      }
      os << "rings " << mol.sssrCount() << " components " << mol.countComponents() << " sgroups "
         << mol.countSGroups() << " attachment orders " << mol.attachmentPointCount() << "\n";
      return os.str();
   }
} // namespace tavrel_test

#endif
