/*
 * Fills the R-group sites of a query one at a time and searches the target again after each
 * choice. The shared state is MarkushContext: a working copy of the query, the current level and
 * site_list, where entries below the level hold chosen group numbers and the others hold site
 * atoms still to fill. _embedding_markush goes through the choices for the site at the current
 * level. _attachRGroupAndContinue edits the working query for one choice, runs an enumeration one
 * level deeper with the earlier matches fixed, then undoes the edits. _checkRGroupConditions
 * judges the group numbers gathered in site_list.
 */
#include "molecule/matching/molecule_substructure_matcher.h"

#include "molecule/molecule.h"
#include "molecule/molecule_rgroups.h"

namespace tavrel
{

// Fragments are merged into and removed from working_query during the search, so the caller's
// query is cloned and is not edited itself. The target parameter is not used.
MoleculeSubstructureMatcher::MarkushContext::MarkushContext(QueryMolecule &query, BaseMolecule &)
    : TAVREL_POOL_MEMBER_INIT(working_query), level(0)
{
   working_query.clone(query, nullptr, nullptr, 0);
   // a copy takes over only the groups that have fragments; the conditions
   // of the others (rest-H, ranges, if-then partners) count as well
   working_query.rgroups.clear();
   for (int g = 1; g <= query.rgroups.getRGroupCount(); g++)
      working_query.rgroups.getRGroup(g).copy(query.rgroups.getRGroup(g));

   // Level -1 marks atoms of the original query; atoms merged from a fragment get the level at
   // which they were added.
   atom_level.clear_resize(working_query.vertexEnd());
   atom_level.fffill();

   // Sites are listed in vertex order, and sites that come in with fragments are appended later,
   // so nested R-groups are filled after those already waiting.
   site_list.clear();
   for (int i = working_query.vertexBegin(); i != working_query.vertexEnd(); i = working_query.vertexNext(i))
      if (working_query.isRSite(i))
         site_list.push(i);
}

MoleculeSubstructureMatcher::MarkushContext *MoleculeSubstructureMatcher::getMarkushContext()
{
   return _markush.get();
}

// Tries every fragment of every allowed group on the current site, then the choice of no fragment
// if the site has one neighbour. Returns 0 to stop the whole search and 1 to let the enumeration
// go on. A site must have one or two neighbours; other degrees throw.
int MoleculeSubstructureMatcher::_embedding_markush(int *core_sub, int *core_super)
{
   MarkushContext &context = _markush.ref();
   QueryMolecule &query = context.working_query;
   int site = context.site_list[context.level];

   int degree = query.getVertex(site).degree();
   if (degree != 1 && degree != 2)
      throw Error("unsupported number of attachment points (%d)", degree);

   if (!_embeddings_storage_created)
      throw ObjError("no object");

   // The count taken here shows at the end whether this call stored anything, even though
   // all_embeddings may be forced on in between.
   int stored_before = _embeddings_storage.count();
   bool saved_all_embeddings = all_embeddings;
   // every fragment choice has to reach the store
   if (keep_embeddings)
      all_embeddings = true;

   TAVREL_POOL_LOCAL(Array<int>, allowed);
   query.getAllowedRGroups(site, allowed);

   // The empty choice demands a hydrogen only if every allowed group has rest_h equal to 1. One
   // group without it clears the flag, and an empty list leaves it set.
   bool rest_h = true;
   for (int i = 0; i < allowed.size(); i++)
      if (query.rgroups.getRGroup(allowed[i]).rest_h != 1)
         rest_h = false;

   for (int i = 0; i < allowed.size(); i++)
   {
      int rgroup_idx = allowed[i];
      PtrPool<BaseMolecule> &fragments = query.rgroups.getRGroup(rgroup_idx).fragments;

      for (int j = fragments.begin(); j != fragments.end(); j = fragments.next(j))
      {
         BaseMolecule &fragment = *fragments[j];
         int orders = fragment.attachmentPointCount();
         if (orders > 2)
            throw Error("more than two attachment points");
         if (orders != degree)
            throw Error("number of attachment points must be equal to R-group site degree");

         // Several atoms may carry the same attachment order, and each list ends at -1. With two
         // atoms for order 1 and three for order 2, a site of degree 2 gets 2 * 3 = 6 attempts per
         // fragment.
         for (int k1 = 0; fragment.getAttachmentPoint(1, k1) != -1; k1++)
         {
            int att1 = fragment.getAttachmentPoint(1, k1);
            if (degree == 2)
            {
               for (int k2 = 0; fragment.getAttachmentPoint(2, k2) != -1; k2++)
               {
                  int att2 = fragment.getAttachmentPoint(2, k2);
                  if (!_attachRGroupAndContinue(core_sub, core_super, &fragment, true, att1, att2, rgroup_idx, false))
                  {
                     all_embeddings = saved_all_embeddings;
                     return 0;
                  }
               }
            }
            else if (!_attachRGroupAndContinue(core_sub, core_super, &fragment, false, att1, -1, rgroup_idx, false))
            {
               all_embeddings = saved_all_embeddings;
               return 0;
            }
         }
      }
   }

   // The site may also stay empty, but only at degree 1. Group index -1 keeps this choice out of
   // the occurrence counts.
   if (degree == 1 && !_attachRGroupAndContinue(core_sub, core_super, nullptr, false, -1, -1, -1, rest_h))
   {
      all_embeddings = saved_all_embeddings;
      return 0;
   }

   all_embeddings = saved_all_embeddings;

   // The caller's own setting decides whether to stop. If it wanted one embedding and the count
   // went from 3 to 5 here, the result is 0; if nothing was stored, the search goes on.
   if (!saved_all_embeddings && keep_embeddings && _embeddings_storage.count() > stored_before)
      return 0;
   return 1;
}

// Makes one choice for the current site and searches on from it. True means that the caller may
// try the next choice, also when this one did not fit; false means that the enumeration was
// stopped. A null fragment cuts the site's bond instead of attaching anything.
bool MoleculeSubstructureMatcher::_attachRGroupAndContinue(int *core_sub, int *core_super, BaseMolecule *fragment,
                                                           bool two_attachment_points, int att_idx1, int att_idx2,
                                                           int rgroup_idx, bool rest_h)
{
   MarkushContext &context = _markush.ref();
   QueryMolecule &query = context.working_query;
   int site = context.site_list[context.level];

   // what the undo needs
   int nei = -1;
   int h_target = -1;
   int bond_begin = -1, bond_end = -1;
   AutoPtr<QueryMolecule::Bond> bond_tree;
   bool had_stereocenter = false;
   int stereo_type = 0, stereo_group = 0;
   int stereo_pyramid[4] = {-1, -1, -1, -1};
   // (parent, atom the bond now ends at) for every bond moved off the site
   int moved_parent[2] = {-1, -1};
   int moved_to[2] = {-1, -1};
   int moved = 0;
   int pushed_sites = 0;
   bool cancelled = false;

   TAVREL_POOL_LOCAL(Array<int>, fragment_mapping);

   if (fragment == nullptr)
   {
      const Vertex &vertex = query.getVertex(site);
      if (vertex.degree() != 1)
         throw Error("RGroup atom has wrong number of attachment points");
      nei = vertex.neiVertex(vertex.neiBegin());
      int bond = vertex.neiEdge(vertex.neiBegin());

      if (rest_h)
      {
         // _h_taken counts hydrogens already claimed on each target atom by other empty sites.
         // With a total of 2 and 1 taken, one more site can be served; with 2 taken, the choice is
         // given up before anything has been changed.
         int t = core_sub[nei];
         // a neighbour left out of the search (a dropped query hydrogen)
         // has no target atom to give a hydrogen
         if (t < 0 || _target.getAtomTotalH(t) - _h_taken[t] <= 0)
            return true;
         _h_taken[t]++;
         h_target = t;
      }

      // The ends and the bond's query condition are saved before removal, because addBond needs
      // all three to rebuild the bond in the same direction.
      bond_begin = query.getEdge(bond).begin;
      bond_end = query.getEdge(bond).end;
      bond_tree.reset(query.releaseBond(bond));
      // The stereocenter at the neighbour is read while the bond still exists, so the undo can put
      // it back whatever the removal does to it.
      if (query.stereocenters.exists(nei))
      {
         had_stereocenter = true;
         query.stereocenters.get(nei, stereo_type, stereo_group, stereo_pyramid);
      }
      query.removeBond(bond);
   }
   else
   {
      query.mergeWithMolecule(*fragment, &fragment_mapping, 0);

      // The vertex is looked up after the merge, since adding atoms can move the graph's storage.
      const Vertex &vertex = query.getVertex(site);
      int e1 = vertex.neiBegin();
      int e2 = e1 == vertex.neiEnd() ? e1 : vertex.neiNext(e1);
      if (e2 == vertex.neiEnd())
         e2 = e1;
      int p0 = query.getRSiteAttachmentPointByOrder(site, 0);
      int p1 = query.getRSiteAttachmentPointByOrder(site, 1);

      if (two_attachment_points)
      {
         if (vertex.degree() != 2)
            throw Error("RGroup atom has wrong number of attachment points");
         int n1 = vertex.neiVertex(e1);
         int n2 = vertex.neiVertex(e2);
         // Puts the neighbours in attachment order, so that att_idx1 joins the neighbour of order
         // 0. With neighbours 7 and 4, p0 = 4 and p1 = 7, the swap gives n1 = 4 and n2 = 7.
         if (n1 != p0)
         {
            int tmp = n1;
            n1 = n2;
            n2 = tmp;
         }
         if (n1 != p0 || n2 != p1)
            throw Error("Internal or rgroup query file error!");

         // Both neighbours were read before this first flip, because a flip changes the site's
         // neighbour list. Each move is recorded for the undo.
         query.flipBond(n1, site, fragment_mapping[att_idx1]);
         moved_parent[moved] = n1;
         moved_to[moved++] = fragment_mapping[att_idx1];
         query.flipBond(n2, site, fragment_mapping[att_idx2]);
         moved_parent[moved] = n2;
         moved_to[moved++] = fragment_mapping[att_idx2];
      }
      else
      {
         if (vertex.degree() != 1)
            throw Error("RGroup atom has wrong number of attachment points");
         int n1 = vertex.neiVertex(e1);
         if (n1 == p0)
         {
            query.flipBond(n1, site, fragment_mapping[att_idx1]);
            moved_parent[moved] = n1;
            moved_to[moved++] = fragment_mapping[att_idx1];
         }
         else
            cancelled = true;
      }
   }

   if (!cancelled)
   {
      EmbeddingEnumerator ee(_target);
      ee.cb_match_vertex = _matchAtoms;
      ee.cb_match_edge = _matchBonds;
      ee.cb_vertex_remove = _removeAtom;
      ee.cb_edge_add = _addBond;
      ee.cb_embedding = _embedding;
      ee.userdata = this;
      ee.setSubgraph(query);

      if (fragment != nullptr)
      {
         // Merged atoms may have indices past the old end, so the array grows before they are
         // tagged below.
         context.atom_level.expandFill(query.vertexEnd(), -1);

         TAVREL_POOL_LOCAL(Array<int>, ignored);
         ignored.clear_resize(fragment->vertexEnd());
         if (fragment->isQueryMolecule())
            markIgnoredQueryHydrogens(fragment->asQueryMolecule(), ignored.data(), 0, 1);
         else
            markIgnoredHydrogens(*fragment, ignored.data(), 0, 1);

         for (int i = fragment->vertexBegin(); i != fragment->vertexEnd(); i = fragment->vertexNext(i))
         {
            int atom = fragment_mapping[i];
            // The tag lets the loops below tell the atoms of this fragment from those already
            // matched.
            context.atom_level[atom] = context.level;
            if (ignored[i])
               ee.ignoreSubgraphVertex(atom);
            else if (query.isRSite(atom))
            {
               context.site_list.push(atom);
               pushed_sites++;
               ee.ignoreSubgraphVertex(atom);
            }
         }

         // The query atoms have changed, so the matcher _am has to be told; the same is done after
         // the undo.
         if (_am.get() != nullptr)
            _am->validateQuery();
      }

      // the embedding found so far stays as it is: only the new atoms are
      // searched
      for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
         if ((fragment == nullptr || context.atom_level[i] != context.level) && core_sub[i] == -3)
            ee.ignoreSubgraphVertex(i);
      for (int i = _target.vertexBegin(); i != _target.vertexEnd(); i = _target.vertexNext(i))
         if (core_super[i] == -3)
            ee.ignoreSupergraphVertex(i);
      for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
      {
         // core_sub was filled before the merge and has no valid entry for a new atom, so the
         // level test comes before the array is read.
         if (fragment != nullptr && context.atom_level[i] == context.level)
            continue;
         // An earlier pair can be refused now that the query's bonds have changed; the choice is
         // then dropped, but the undo still runs.
         if (core_sub[i] >= 0 && !ee.fix(i, core_sub[i]))
         {
            cancelled = true;
            break;
         }
      }

      // The site atom gives way to the chosen group number, and the level rises before process
      // runs so that nested calls work on the next site.
      context.site_list[context.level] = rgroup_idx;
      context.level++;

      // A stopped search returns without the undo, so the working query keeps its attached
      // fragments and the level stays raised.
      if (!cancelled && !ee.process())
         return false;

      context.level--;
      context.site_list[context.level] = site;
   }

   if (fragment == nullptr)
   {
      query.addBond(bond_begin, bond_end, bond_tree.release());
      if (h_target >= 0)
         _h_taken[h_target]--;
      if (had_stereocenter)
      {
         if (query.stereocenters.exists(nei))
            query.stereocenters.remove(nei);
         query.stereocenters.add(nei, stereo_type, stereo_group, stereo_pyramid);
      }
      return true;
   }

   // Bonds go back to the site before the fragment's atoms are removed, as removing an atom takes
   // its bonds with it. The moves are undone last to first.
   for (int k = moved - 1; k >= 0; k--)
      query.flipBond(moved_parent[k], moved_to[k], site);

   TAVREL_POOL_LOCAL(Array<int>, merged);
   merged.clear();
   for (int i = fragment->vertexBegin(); i != fragment->vertexEnd(); i = fragment->vertexNext(i))
      merged.push(fragment_mapping[i]);
   query.removeAtoms(merged);
   // Freed indices can be used again by another fragment, so their tags are reset. The size test
   // covers a choice cancelled before the array was grown.
   for (int i = 0; i < merged.size(); i++)
      if (merged[i] < context.atom_level.size())
         context.atom_level[merged[i]] = -1;

   // Deeper levels have dropped their own sites by now, so those pushed here are the last entries.
   context.site_list.resize(context.site_list.size() - pushed_sites);

   if (_am.get() != nullptr)
      _am->validateQuery();
   return true;
}

// Checks the finished choice of groups in three passes: count the uses of each group, test each
// group by itself, then follow the if-then links. It needs site_list to hold group numbers, so all
// sites must have been filled.
bool MoleculeSubstructureMatcher::_checkRGroupConditions()
{
   MarkushContext &context = _markush.ref();
   QueryMolecule &query = context.working_query;
   MoleculeRGroups &rgroups = query.rgroups;
   int n = rgroups.getRGroupCount();

   TAVREL_POOL_LOCAL(Array<int>, occurrences);
   TAVREL_POOL_LOCAL(Array<int>, applicable);
   TAVREL_POOL_LOCAL(Array<int>, partner);
   TAVREL_POOL_LOCAL(Array<int>, satisfied);
   // Group numbers start at 1, so slot 0 stays unused in all four arrays.
   occurrences.clear_resize(n + 1);
   occurrences.zerofill();
   applicable.clear_resize(n + 1);
   applicable.zerofill();
   partner.clear_resize(n + 1);
   partner.zerofill();
   satisfied.clear_resize(n + 1);
   satisfied.zerofill();

   for (int k = 0; k < context.site_list.size(); k++)
   {
      // Sites left empty hold -1 and fail this range test.
      int g = context.site_list[k];
      if (g >= 1 && g <= n)
         occurrences[g]++;
   }

   for (int g = 1; g <= n; g++)
   {
      RGroup &rgroup = rgroups.getRGroup(g);
      // A group without fragments sets no condition of its own, but an if-then link that leads to
      // it fails in the last pass.
      if (rgroup.fragments.size() == 0)
         continue;
      applicable[g] = 1;
      if (rgroup.if_then > 0 && rgroup.if_then <= n)
         partner[rgroup.if_then] = 1;
      if (!rgroup.occurrenceSatisfied(occurrences[g]))
         continue;
      if (rgroup.rest_h != 1)
      {
         satisfied[g] = 1;
         continue;
      }

      // rest-H: every site that allows the group carries it
      bool all_carry = true;
      int k = 0;
      for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
      {
         if (!query.isRSite(i))
            continue;
         // Bit g - 1 stands for group g, so group 3 is tested with a shift of 2. The k-th R-site
         // is compared with site_list[k], so both must be in the same order.
         if ((query.getRSiteBits(i) >> (g - 1)) & 1)
            if (k >= context.site_list.size() || context.site_list[k] != g)
               all_carry = false;
         k++;
      }
      satisfied[g] = all_carry ? 1 : 0;
   }

   for (int g = 1; g <= n; g++)
   {
      // Only groups that no other group points to start a chain. If group 1 links to 2, the walk
      // starts at 1 and both must be satisfied.
      if (!applicable[g] || partner[g])
         continue;

      int current = g;
      int steps = 0;
      while (true)
      {
         if (current > n || !applicable[current] || !satisfied[current])
            return false;
         int next = rgroups.getRGroup(current).if_then;
         if (next <= 0)
            break;
         // A chain through n different groups has at most n - 1 links, so the n-th link proves a
         // loop. For n = 3, the path 1, 2, 3 takes two steps and a third would revisit a group.
         if (++steps >= n)
            return false;
         current = next;
      }
   }
   return true;
}

} // namespace tavrel
