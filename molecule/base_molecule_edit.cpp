/*
 * Copies molecules whole or in part, and removes or rewires atoms and bonds while data stored by
 * index is kept in step. The copying calls all end in _mergeWithSubmolecule_Sub: the graph comes
 * first, with mappings from source index to index here (-1 for not copied), and coordinates,
 * SGroups, stereo and the rest then follow through those mappings. Removal runs the other way
 * round: dependent data is updated while the graph still holds the atoms and bonds, which go last.
 * The single-item and filter overloads just build an index list and pass it on.
 */
#include "molecule/base_molecule.h"

#include "foundation/reusable_obj.h"
#include "graph/filter.h"

namespace tavrel
{

// --- copies ------------------------------------------------------------------

void BaseMolecule::mergeWithSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                                        Array<int> *mapping_out, int skip_flags)
{
   TAVREL_POOL_LOCAL(Array<int>, tmp_mapping);
   TAVREL_POOL_LOCAL(Array<int>, edge_mapping);

   Array<int> &mapping = (mapping_out != nullptr) ? *mapping_out : tmp_mapping;

   // The graph step has to run first: the second call reads both mappings and sizes its arrays by
   // the merged graph.
   _mergeWithSubgraph(mol, vertices, edges, &mapping, &edge_mapping);
   _mergeWithSubmolecule_Sub(mol, vertices, edges, mapping, edge_mapping, skip_flags);
}

// Expects the atoms and bonds to be in the graph already. It is shared by the ordinary merge,
// where indices may change, and by clone_KeepIndices(), which passes identity mappings.
void BaseMolecule::_mergeWithSubmolecule_Sub(BaseMolecule &mol, const Array<int> &vertices, const Array<int> *edges,
                                             Array<int> &mapping, Array<int> &edge_mapping, int skip_flags)
{
   // Coordinates.
   _xyz.expandFill(vertexEnd(), Vec3f());
   _xyz.resize(vertexEnd());
   if (skip_flags & SKIP_XYZ)
      _xyz.zerofill();
   else
   {
      if (vertexCount() == 0)
         have_xyz = mol.have_xyz;
      else
         have_xyz = have_xyz || mol.have_xyz;

      for (int i = 0; i < vertices.size(); i++)
         _xyz[mapping[vertices[i]]].copy(mol.getAtomXyz(vertices[i]));
   }

   // Bond directions. A new bond in the slot of a removed one starts without
   // a direction; all of the source's directions are taken only by a whole
   // copy into an empty molecule (every atom here came from this merge and
   // the counts are the source's). Any other merge gets only the wedges
   // that the stereo stores write for the centres they carry over.
   _bond_directions.expandFill(mol.edgeEnd(), BOND_DIR_NONE);
   for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
   {
      int image = edge_mapping[i];
      if (image >= 0 && image < _bond_directions.size())
         _bond_directions[image] = BOND_DIR_NONE;
   }
   // For example, 6 atoms merged into a molecule that held 2 give vertexCount() 8 against 6, so
   // the source's directions are not taken over here.
   if (vertices.size() == vertexCount() && vertexCount() == mol.vertexCount() && edgeCount() == mol.edgeCount())
   {
      for (int i = mol.edgeBegin(); i != mol.edgeEnd(); i = mol.edgeNext(i))
      {
         int dir = mol.getBondDirection(i);
         if (dir != BOND_DIR_NONE)
            setBondDirection(edge_mapping[i], dir);
      }
   }

   // R-groups and the attachment orders of R-sites.
   if (!(skip_flags & SKIP_RGROUPS))
   {
      rgroups.copyRGroupsFromMolecule(mol.rgroups);

      for (int i = 0; i < vertices.size(); i++)
      {
         int src = vertices[i];
         int image = mapping[src];
         if (image < 0 || src >= mol._rsite_attachment_orders.size() || !mol.isRSite(src))
            continue;
         // The position k in the list is the attachment order and the value is the neighbour atom.
         // With orders 4, 7 and atom 4 not copied, the image of 7 is still set with order 1 and
         // does not move up to 0.
         const Array<int> &orders = mol._rsite_attachment_orders[src];
         for (int k = 0; k < orders.size(); k++)
         {
            int att = orders[k];
            // An entry can be -1, because _removeAtomsFromAttachments() writes that for a removed
            // neighbour; it must not be used to index the mapping.
            if (att >= 0 && att < mapping.size() && mapping[att] >= 0)
               setRSiteAttachmentOrder(image, mapping[att], k);
         }
      }
   }

   // Attachment points.
   if (!(skip_flags & (SKIP_STEREOCENTERS | SKIP_XYZ | SKIP_ATTACHMENT_POINTS)))
   {
      // Attachment point orders count from 1 while the array counts from 0, hence order - 1.
      for (int order = 1; order <= mol.attachmentPointCount(); order++)
      {
         const Array<int> &points = mol._attachment_points[order - 1];
         for (int j = 0; j < points.size(); j++)
         {
            int image = mapping[points[j]];
            if (image != -1)
               addAttachmentPoint(order, image);
         }
      }
   }

   // Uses the bond mapping as well as the atom mapping, so both must be complete by now.
   mergeSGroupsWithSubmolecule(mol, mapping, edge_mapping);

   highlightSubmolecule(mol, mapping.data(), false);

   // The stores consult atom and bond data, so the concrete class comes first.
   _mergeWithSubmolecule(mol, vertices, edges, mapping, skip_flags);

   // The flag empties the whole store, so centres this molecule had before the merge go too. The
   // cis-trans flag below acts the same way.
   if (skip_flags & SKIP_STEREOCENTERS)
      stereocenters.clear();
   else
      stereocenters.buildOnSubmolecule(mol.stereocenters, mapping.data());

   if (skip_flags & SKIP_CIS_TRANS)
      cis_trans.clear();
   else
      cis_trans.buildOnSubmolecule(mol, mapping.data());

   allene_stereo.buildOnSubmolecule(mol.allene_stereo, mapping.data());

   _postMergeWithSubmolecule(mol, vertices, edges, mapping, skip_flags);
}

void BaseMolecule::mergeWithMolecule(BaseMolecule &mol, Array<int> *mapping, int skip_flags)
{
   TAVREL_POOL_LOCAL(Array<int>, vertices);
   // The array comes from a pool; any index left over in it would be merged along with the real
   // ones.
   vertices.clear();
   for (int i = mol.vertexBegin(); i != mol.vertexEnd(); i = mol.vertexNext(i))
      vertices.push(i);
   mergeWithSubmolecule(mol, vertices, nullptr, mapping, skip_flags);
}

// The molecule is emptied before the source is read, so mol must be a different object.
void BaseMolecule::makeSubmolecule(BaseMolecule &mol, const Array<int> &vertices, Array<int> *mapping_out,
                                   int skip_flags)
{
   clear();
   mergeWithSubmolecule(mol, vertices, nullptr, mapping_out, skip_flags);
}

void BaseMolecule::makeSubmolecule(BaseMolecule &mol, const Filter &filter, Array<int> *atom_list_out,
                                   Array<int> *mapping_out, int skip_flags)
{
   TAVREL_POOL_LOCAL(Array<int>, tmp_list);
   Array<int> &atom_list = (atom_list_out != nullptr) ? *atom_list_out : tmp_list;

   // The chosen atoms go straight into the caller's list when one is given, so the caller can see
   // which atoms the filter picked.
   filter.collectGraphVertices(mol, atom_list);
   makeSubmolecule(mol, atom_list, mapping_out, skip_flags);
}

// Like makeSubmolecule(), but the bonds are given by an explicit list instead of a null pointer.
// Here too the clear() comes first, so mol must not be this molecule.
void BaseMolecule::makeEdgeSubmolecule(BaseMolecule &mol, const Array<int> &vertices, const Array<int> &edges,
                                       Array<int> *v_mapping, int skip_flags)
{
   clear();
   mergeWithSubmolecule(mol, vertices, &edges, v_mapping, skip_flags);
}

// Goes through the mapping, so a caller that holds indices into other should translate them with
// mapping_out. Use clone_KeepIndices() where the numbers themselves must survive.
void BaseMolecule::clone(BaseMolecule &other, Array<int> *atom_list_out, Array<int> *mapping_out, int skip_flags)
{
   TAVREL_POOL_LOCAL(Array<int>, tmp_list);
   Array<int> &atom_list = (atom_list_out != nullptr) ? *atom_list_out : tmp_list;

   atom_list.clear();
   for (int i = other.vertexBegin(); i != other.vertexEnd(); i = other.vertexNext(i))
      atom_list.push(i);

   makeSubmolecule(other, atom_list, mapping_out, skip_flags);
   name.copy(other.name);
}

void BaseMolecule::clone_KeepIndices(BaseMolecule &other, int skip_flags)
{
   TAVREL_POOL_LOCAL(Array<int>, mapping);
   TAVREL_POOL_LOCAL(Array<int>, edge_mapping);
   TAVREL_POOL_LOCAL(Array<int>, vertices);

   mapping.clear_resize(other.vertexEnd());
   // Slots without an atom stay -1. A source with atoms 0, 1, 3 and vertexEnd() 4 gives the
   // mapping 0, 1, -1, 3; the bond mapping below is built the same way.
   mapping.fffill();
   vertices.clear();
   for (int i = other.vertexBegin(); i != other.vertexEnd(); i = other.vertexNext(i))
   {
      mapping[i] = i;
      vertices.push(i);
   }

   edge_mapping.clear_resize(other.edgeEnd());
   edge_mapping.fffill();
   for (int i = other.edgeBegin(); i != other.edgeEnd(); i = other.edgeNext(i))
      edge_mapping[i] = i;

   _cloneGraph_KeepIndices(other);
   _mergeWithSubmolecule_Sub(other, vertices, nullptr, mapping, edge_mapping, skip_flags);
   name.copy(other.name);
}

// --- removals ----------------------------------------------------------------

void BaseMolecule::removeAtoms(const Array<int> &indices)
{
   // The mapping is the identity for atoms that stay and -1 for those that leave. The indices must
   // name existing atoms, each once, since the last loop calls removeVertex() for every entry.
   TAVREL_POOL_LOCAL(Array<int>, mapping);

   mapping.clear_resize(vertexEnd());
   mapping.fffill();
   for (int i = vertexBegin(); i != vertexEnd(); i = vertexNext(i))
      mapping[i] = i;
   for (int i = 0; i < indices.size(); i++)
      mapping[indices[i]] = -1;

   // Needs the graph intact, because it looks up the ends of the groups' bonds.
   _removeAtomsFromSGroups(mapping);

   stereocenters.removeAtoms(indices);
   // the store is rebuilt from its own molecule, the removed atoms unmapped
   cis_trans.buildOnSubmolecule(*this, mapping.data());
   allene_stereo.removeAtoms(indices);

   // The neighbours are read before any vertex goes, since a removed atom takes its bonds along.
   // Highlighting left behind would show up on whatever later reuses the index.
   for (int i = 0; i < indices.size(); i++)
   {
      int idx = indices[i];
      unhighlightAtom(idx);
      const Vertex &vertex = getVertex(idx);
      for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         unhighlightBond(vertex.neiEdge(j));
   }

   _removeAtomsFromAttachments(indices);

   _removeAtoms(indices, mapping.data());

   for (int i = 0; i < indices.size(); i++)
      removeVertex(indices[i]);
}

// Clears removed atoms out of R-site orders and attachment points, by different rules: an order
// entry is blanked, a point is taken out of its list.
void BaseMolecule::_removeAtomsFromAttachments(const Array<int> &indices)
{
   for (int a = 0; a < _rsite_attachment_orders.size(); a++)
   {
      Array<int> &orders = _rsite_attachment_orders[a];
      for (int k = 0; k < orders.size(); k++)
         for (int i = 0; i < indices.size(); i++)
            if (orders[k] == indices[i])
               orders[k] = -1;
   }
   for (int i = 0; i < indices.size(); i++)
      if (indices[i] < _rsite_attachment_orders.size())
         _rsite_attachment_orders[indices[i]].clear();

   // every occurrence goes; the number of orders stays
   for (int k = 0; k < _attachment_points.size(); k++)
   {
      Array<int> &points = _attachment_points[k];
      // The last point fills the gap, so the list order may change. Walking backwards makes this
      // correct, as the point moved in has been checked already. Removing 3 from 3, 7, 3 first
      // pops the last entry, then moves 7 to the front, leaving just 7.
      for (int i = 0; i < indices.size(); i++)
         for (int j = points.size() - 1; j >= 0; j--)
            if (points[j] == indices[i])
            {
               points[j] = points.top();
               points.pop();
            }
   }
}

void BaseMolecule::removeAtoms(const Filter &filter)
{
   TAVREL_POOL_LOCAL(Array<int>, indices);
   filter.collectGraphVertices(*this, indices);
   removeAtoms(indices);
}

void BaseMolecule::removeAtom(int idx)
{
   TAVREL_POOL_LOCAL(Array<int>, indices);
   indices.clear();
   indices.push(idx);
   removeAtoms(indices);
}

// The atoms stay, so groups lose bonds but are not destroyed. Each index must be an existing bond
// and appear once, because removeEdge() is called per entry.
void BaseMolecule::removeBonds(const Array<int> &indices)
{
   _removeBonds(indices);

   stereocenters.removeBonds(indices);
   allene_stereo.removeBonds(indices);

   _removeBondsFromSGroups(indices);

   for (int i = 0; i < indices.size(); i++)
   {
      unhighlightBond(indices[i]);
      removeEdge(indices[i]);
   }
}

void BaseMolecule::removeBond(int idx)
{
   TAVREL_POOL_LOCAL(Array<int>, indices);
   indices.clear();
   indices.push(idx);
   removeBonds(indices);
}

// --- rewiring ----------------------------------------------------------------

void BaseMolecule::flipBond(int atom_parent, int atom_from, int atom_to)
{
   // The stereo stores are told first, while the old bond is still in the graph.
   stereocenters.flipBond(atom_parent, atom_from, atom_to);
   cis_trans.flipBond(atom_parent, atom_from, atom_to);

   // Must leave both bonds in the graph: the old one is looked up and removed just below, and the
   // new one is looked up after that with nothing else here adding it.
   _flipBond(atom_parent, atom_from, atom_to);

   int src_bond = findEdgeIndex(atom_parent, atom_from);
   // a later bond in the slot must not come out highlighted
   unhighlightBond(src_bond);
   removeEdge(src_bond);

   int new_bond = findEdgeIndex(atom_parent, atom_to);
   // The new bond may sit in a slot that still carries an earlier bond's direction. A slot past
   // the end of the array has nothing to reset.
   if (new_bond < _bond_directions.size())
      _bond_directions[new_bond] = BOND_DIR_NONE;

   // The old bond is gone by now, but its number is used only to search the groups' lists.
   _flipSGroupsBond(src_bond, new_bond);
}

} // namespace tavrel
