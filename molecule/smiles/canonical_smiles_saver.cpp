#include "molecule/smiles/canonical_smiles_saver.h"

#include "foundation/reusable_obj.h"
#include "molecule/molecule.h"
#include "molecule/smiles/molecule_automorphism_search.h"
#include "molecule/smiles/smiles_saver.h"

namespace tavrel
{

IMPL_ERROR(CanonicalSmilesSaver, "canonical SMILES saver")

CanonicalSmilesSaver::CanonicalSmilesSaver(Output &output)
    : find_invalid_stereo(true), ignore_invalid_hcount(false), _output(output)
{
}

CanonicalSmilesSaver::~CanonicalSmilesSaver()
{
}

void CanonicalSmilesSaver::saveMolecule(Molecule &source) const
{
   if (source.vertexCount() == 0)
      return;

   TAVREL_POOL_LOCAL(Molecule, mol);
   TAVREL_POOL_LOCAL(Array<int>, ignored);
   TAVREL_POOL_LOCAL(Array<int>, order);
   TAVREL_POOL_LOCAL(Array<int>, ranks);

   if (source.repeating_units.size() > 0)
      throw Error("can not canonicalize a polymer");

   mol.clone(source, nullptr, nullptr, 0);

   // allene configurations are never part of canonical SMILES
   mol.allene_stereo.clear();

   ignored.clear_resize(mol.vertexEnd());
   ignored.zerofill();
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (mol.convertableToImplicitHydrogen(i))
         ignored[i] = 1;

   // a ring double bond keeps its parity only inside one plain ring with a
   // single bond at each end
   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
   {
      if (mol.getBondTopology(e) != EDGE_TOPOLOGY_RING || mol.cis_trans.getParity(e) == 0)
         continue;
      const Edge &edge = mol.getEdge(e);
      bool keep = true;
      for (int end : {edge.begin, edge.end})
      {
         if (mol.getAtomRingBondsCount(end) != 2)
         {
            keep = false;
            break;
         }
         const Vertex &v = mol.getVertex(end);
         bool has_single = false;
         for (int j = v.neiBegin(); j != v.neiEnd(); j = v.neiNext(j))
            if (mol.getBondOrder(v.neiEdge(j)) == 1)
               has_single = true;
         if (!has_single)
         {
            keep = false;
            break;
         }
      }
      if (!keep)
         mol.cis_trans.setParity(e, 0);
   }

   MoleculeAutomorphismSearch search;
   search.detect_invalid_stereocenters = find_invalid_stereo;
   search.detect_invalid_cistrans_bonds = find_invalid_stereo;
   search.find_canonical_ordering = true;
   search.ignored_vertices = ignored.data();
   search.process(mol);
   search.getCanonicalNumbering(order);

   for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
      if (mol.cis_trans.getParity(e) != 0 && search.invalidCisTransBond(e))
         mol.cis_trans.setParity(e, 0);

   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      if (mol.stereocenters.getType(i) > MoleculeStereocenters::STEREO_TYPE_ANY && search.invalidStereocenter(i))
         mol.stereocenters.remove(i);

   // the pooled array comes back dirty: excluded hydrogens get a rank past
   // every real one, so nothing can depend on old contents
   ranks.clear_resize(mol.vertexEnd());
   for (int i = 0; i < ranks.size(); i++)
      ranks[i] = mol.vertexEnd();
   for (int i = 0; i < order.size(); i++)
      ranks[order[i]] = i;

   SmilesSaver saver(_output);
   saver.vertex_ranks = ranks.data();
   saver.ignore_hydrogens = true;
   saver.canonize_chiralities = true;
   saver.ignore_invalid_hcount = ignore_invalid_hcount;
   saver.saveMolecule(mol);
}

} // namespace tavrel
