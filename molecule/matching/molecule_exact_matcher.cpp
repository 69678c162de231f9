/*
 * Tests whether the query equals the target or, without MATCH_FRA, whether it equals a selection
 * of the target's whole connected components. find() takes plain hydrogens out, compares counts,
 * then runs the embedding enumerator, whose callbacks read match_flags and rms_limit through
 * userdata; both must be set before find(). Atom and bond callbacks prune single pairs, while
 * _embedding judges stereo and 3D fit on a complete mapping. matchAtoms and matchBonds are static
 * and take the flags as an argument, so other searches can share them.
 */
#include "molecule/matching/molecule_exact_matcher.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "graph/filter.h"
#include "graph/graph_affine_matcher.h"
#include "molecule/base_molecule.h"
#include "molecule/matching/molecule_substructure_matcher.h"

namespace tavrel
{
   IMPL_ERROR(MoleculeExactMatcher, "molecule exact matcher");

   // NONE carries no bits: as the only word it gives flags of 0, whereas an empty condition string
   // gives MATCH_ALL. It does not clear what earlier words have set.
   const MoleculeExactMatcher::_MatchToken MoleculeExactMatcher::token_list[] = {
       {"NONE", 0},
       {"ELE", MATCH_ELE},
       {"MAS", MATCH_MAS},
       {"STE", MATCH_STE},
       {"FRA", MATCH_FRA},
       {"ALL", MATCH_ALL}};

   bool MoleculeExactMatcher::_MatchToken::compare(const char *text) const
   {
      return strcasecmp(t_text, text) == 0;
   }

   MoleculeExactMatcher::MoleculeExactMatcher(BaseMolecule &query, BaseMolecule &target)
       : match_flags(0), rms_limit(0), _query(query), _target(target), _ee(target)
   {
      _ee.cb_match_vertex = _matchAtoms;
      _ee.cb_match_edge = _matchBonds;
      _ee.cb_embedding = _embedding;
      // The static callbacks find their way back through this pointer, so the matcher must stay at
      // the same address as long as _ee is used.
      _ee.userdata = this;
      _ee.setSubgraph(query);
   }

   bool MoleculeExactMatcher::needCoords()
   {
      return (match_flags & MATCH_3D) != 0;
   }

   const int *MoleculeExactMatcher::getQueryMapping()
   {
      return _ee.getSubgraphMapping();
   }

   // A query atom that leaves its isotope open (-1) stands for the natural
   // one, as an open charge stands for none.
   static int _isotopeOf(BaseMolecule &mol, int atom)
   {
      int isotope = mol.getAtomIsotope(atom);
      return isotope < 0 ? 0 : isotope;
   }

   // A hydrogen hanging on one non-hydrogen atom says nothing the heavy
   // atoms' hydrogen counts don't; H2 and (under MATCH_MAS) isotopes do.
   bool MoleculeExactMatcher::isIgnoredHydrogen(BaseMolecule &mol, int atom, int flags)
   {
      if (mol.getAtomNumber(atom) != 1)
         return false;
      const Vertex &vertex = mol.getVertex(atom);
      // A lone hydrogen (degree 0) or a bridging one (degree 2) is no mere count on a heavy atom
      // and has to be matched itself.
      if (vertex.degree() != 1)
         return false;
      if (mol.getAtomNumber(vertex.neiVertex(vertex.neiBegin())) == 1)
         return false;
      // A deuterium on a carbon is kept when masses are compared; without MATCH_MAS it is dropped
      // like a plain hydrogen.
      if (_isotopeOf(mol, atom) != 0 && (flags & MATCH_MAS))
         return false;
      return true;
   }

   bool MoleculeExactMatcher::find()
   {
      if ((match_flags & MATCH_3D) && !_query.have_xyz)
         throw Error("cannot do 3D match without XYZ in the query");

      // Hydrogens must be taken out on both sides before the counts and components below are
      // worked out. Otherwise a molecule with explicit hydrogens would differ in size from the
      // same one without them.
      for (int i = _query.vertexBegin(); i != _query.vertexEnd(); i = _query.vertexNext(i))
         if (isIgnoredHydrogen(_query, i, match_flags))
            _ee.ignoreSubgraphVertex(i);

      for (int i = _target.vertexBegin(); i != _target.vertexEnd(); i = _target.vertexNext(i))
         if (isIgnoredHydrogen(_target, i, match_flags))
            _ee.ignoreSupergraphVertex(i);

      // Ethanol against ethanol plus water shows the two modes. With MATCH_FRA the heavy atoms, 3
      // against 4, differ and the answer is no; without it one query component against two passes
      // on to the search.
      if (match_flags & MATCH_FRA)
      {
         if (_ee.countUnmappedSubgraphVertices() != _ee.countUnmappedSupergraphVertices())
            return false;
         if (_ee.countUnmappedSubgraphEdges() != _ee.countUnmappedSupergraphEdges())
            return false;
      }
      else
      {
         _collectConnectedComponentsInfo();
         // Matched components have equal sizes, so two query components cannot share a target
         // component and each needs its own.
         if (_query_decomposer.ref().getComponentsCount() > _target_decomposer.ref().getComponentsCount())
            return false;
      }

      // _embedding returns 0 to accept a mapping and 1 to refuse it; a zero from process() is read
      // as found.
      return !_ee.process();
   }

   void MoleculeExactMatcher::_collectConnectedComponentsInfo()
   {
      // Vertices whose mapping is -3 are left out of the components, so this has to run after the
      // ignore calls in find(). The mappings are read now, before the search starts to change
      // them.
      TAVREL_POOL_LOCAL(Filter, filter);

      const int *qmapping = _ee.getSubgraphMapping();
      filter.init(qmapping, Filter::NOT_EQUAL, -3);
      _query_decomposer.create(_query);
      _query_decomposer.ref().decompose(&filter, nullptr);

      const int *tmapping = _ee.getSupergraphMapping();
      filter.init(tmapping, Filter::NOT_EQUAL, -3);
      _target_decomposer.create(_target);
      _target_decomposer.ref().decompose(&filter, nullptr);
   }

   bool MoleculeExactMatcher::_matchAtoms(Graph &subgraph, Graph &supergraph, const int * /*core_sub*/,
                                          int sub_idx, int super_idx, void *userdata)
   {
      MoleculeExactMatcher &self = *(MoleculeExactMatcher *)userdata;

      // The decomposers are filled by find() only when MATCH_FRA is off, so the same condition
      // must guard their use here.
      if (!(self.match_flags & MATCH_FRA))
      {
         const GraphDecomposer &qd = self._query_decomposer.ref();
         const GraphDecomposer &td = self._target_decomposer.ref();
         int qc = qd.getComponent(sub_idx);
         int tc = td.getComponent(super_idx);
         // A negative component means the atom was filtered out of the decomposition, so it can't
         // take part in a pair.
         if (tc < 0 || qc < 0)
            return false;
         // Equal atom and bond counts keep a query component from matching a mere part of a larger
         // one: a ring of 6 atoms and 6 bonds is refused against a chain of 6 atoms and 5 bonds at
         // the first pair.
         if (qd.getComponentVerticesCount(qc) != td.getComponentVerticesCount(tc) ||
             qd.getComponentEdgesCount(qc) != td.getComponentEdgesCount(tc))
            return false;
      }

      return matchAtoms((BaseMolecule &)subgraph, (BaseMolecule &)supergraph, sub_idx, super_idx,
                        self.match_flags);
   }

   bool MoleculeExactMatcher::_matchBonds(Graph &subgraph, Graph &supergraph, int sub_idx, int super_idx,
                                          void *userdata)
   {
      MoleculeExactMatcher &self = *(MoleculeExactMatcher *)userdata;
      return matchBonds((BaseMolecule &)subgraph, (BaseMolecule &)supergraph, sub_idx, super_idx,
                        self.match_flags);
   }

   int MoleculeExactMatcher::_embedding(Graph & /*subgraph*/, Graph & /*supergraph*/, int *core1, int *core2,
                                        void *userdata)
   {
      MoleculeExactMatcher &self = *(MoleculeExactMatcher *)userdata;
      BaseMolecule &query = self._query;
      BaseMolecule &target = self._target;

      if (self.match_flags & MATCH_STE)
      {
         // A sub check looks from one side, so a centre that just the other molecule has would
         // slip through. Stereocentres and allenes are therefore checked again with the roles
         // swapped and the reverse mapping core2.
         if (!MoleculeStereocenters::checkSub(query.stereocenters, target.stereocenters, core1, false))
            return 1;
         if (!MoleculeStereocenters::checkSub(target.stereocenters, query.stereocenters, core2, false))
            return 1;
         if (!MoleculeCisTrans::checkSub(query, target, core1))
            return 1;
         if (!MoleculeAlleneStereo::checkSub(query, target, core1))
            return 1;
         if (!MoleculeAlleneStereo::checkSub(target, query, core2))
            return 1;
      }

      if (self.match_flags & MATCH_3D)
      {
         // Unmapped atoms, such as ignored hydrogens, have negative entries and don't widen the
         // bound. With rms_limit 0.5 and 4 mapped atoms the fit gets 0.5 * 2 = 1.0.
         int mapped = 0;
         for (int i = query.vertexBegin(); i != query.vertexEnd(); i = query.vertexNext(i))
            if (core1[i] >= 0)
               mapped++;

         GraphAffineMatcher matcher(query, target, core1);
         matcher.cb_get_xyz = MoleculeSubstructureMatcher::getAtomPos;
         // the fit bounds the summed squared deviation; rms_limit bounds its
         // mean, so the bound grows with the mapped atoms
         if (!matcher.match(self.rms_limit * sqrtf((float)mapped)))
            return 1;
      }

      return 0;
   }

   bool MoleculeExactMatcher::matchAtoms(BaseMolecule &query, BaseMolecule &target, int sub_idx, int super_idx,
                                         int flags)
   {
      // For two R-sites the sets of allowed R-groups decide alone, whatever the flags; an R-site
      // never pairs with an ordinary atom.
      if (query.isRSite(sub_idx) && target.isRSite(super_idx))
         return query.getRSiteBits(sub_idx) == target.getRSiteBits(super_idx);
      if (query.isRSite(sub_idx) || target.isRSite(super_idx))
         return false;

      bool query_pseudo = query.isPseudoAtom(sub_idx);
      bool target_pseudo = target.isPseudoAtom(super_idx);
      if (query_pseudo && target_pseudo)
      {
         // Pseudo atoms are told apart by their exact, case-sensitive name. Isotope and charge are
         // still compared below if the flags ask for them.
         if (strcmp(query.getPseudoAtom(sub_idx), target.getPseudoAtom(super_idx)) != 0)
            return false;
      }
      else if (query_pseudo || target_pseudo)
         return false;
      else if (query.getAtomNumber(sub_idx) != target.getAtomNumber(super_idx))
         return false;

      if (flags & MATCH_MAS)
         if (_isotopeOf(query, sub_idx) != _isotopeOf(target, super_idx))
            return false;

      if (flags & MATCH_ELE)
      {
         int qcharge = query.getAtomCharge(sub_idx);
         int tcharge = target.getAtomCharge(super_idx);
         // -100 is the open charge of a query atom. Here it means neutral, so such an atom doesn't
         // match a charged one.
         if (qcharge == -100)
            qcharge = 0;
         if (tcharge == -100)
            tcharge = 0;
         if (qcharge != tcharge)
            return false;

         // If the query atom is a pseudo atom, so is the target atom by now, and valence, radical
         // and aromaticity are not compared.
         if (!query_pseudo)
         {
            // Valence is compared between two plain molecules; with a query molecule on either
            // side it is passed over.
            if (!query.isQueryMolecule() && !target.isQueryMolecule())
               if (query.getAtomValence(sub_idx) != target.getAtomValence(super_idx))
                  return false;

            int qrad = query.getAtomRadical(sub_idx);
            int trad = target.getAtomRadical(super_idx);
            if (qrad == -1)
               qrad = 0;
            if (trad == -1)
               trad = 0;
            if (qrad != trad)
               return false;

            if (query.isQueryMolecule())
            {
               int qarom = query.getAtomAromaticity(sub_idx);
               int tarom = target.getAtomAromaticity(super_idx);
               // -1 leaves aromaticity open and fits both kinds; a mismatch needs a definite
               // answer on each side.
               if (qarom != -1 && tarom != -1 && qarom != tarom)
                  return false;
            }
         }
      }

      // Compares just the kind of stereocentre, which can be told from one pair of atoms. The
      // configuration depends on the neighbours' mapping and is left to _embedding.
      if (flags & MATCH_STE)
         return query.stereocenters.getType(sub_idx) == target.stereocenters.getType(super_idx);

      return true;
   }

   bool MoleculeExactMatcher::matchBonds(BaseMolecule &query, BaseMolecule &target, int sub_idx, int super_idx,
                                         int flags)
   {
      // Without MATCH_ELE the bare connection is enough. With it the orders must be identical, so
      // an aromatic bond does not match a single or double one.
      if (!(flags & MATCH_ELE))
         return true;
      return query.getBondOrder(sub_idx) == target.getBondOrder(super_idx);
   }

   void MoleculeExactMatcher::parseConditions(const char *conditions, int &flags, float &rms_ratio)
   {
      if (conditions == nullptr)
         throw Error("zero pointer passed to parseConditions()");

      // Words apply from left to right on top of 0: "ALL -MAS" leaves out the isotopes, while
      // "-MAS ALL" ends with them included.
      flags = 0;
      rms_ratio = 0;

      BufferScanner scanner(conditions);
      scanner.skipSpace();
      if (scanner.isEOF())
      {
         flags = MATCH_ALL;
         return;
      }

      TAVREL_POOL_LOCAL(Array<char>, word);
      const int n_tokens = (int)(sizeof(token_list) / sizeof(token_list[0]));

      while (!scanner.isEOF())
      {
         scanner.readWord(word, nullptr);
         // Skipping the blanks after each word lets the loop's end test see the end of a string
         // with trailing spaces, instead of reading an empty word.
         scanner.skipSpace();

         const char *text = word.data();
         bool taken = false;
         for (int i = 0; i < n_tokens; i++)
         {
            if (token_list[i].compare(text))
            {
               flags |= token_list[i].t_flag;
               taken = true;
               break;
            }
            if (text[0] == '-' && token_list[i].compare(text + 1))
            {
               flags &= ~token_list[i].t_flag;
               taken = true;
               break;
            }
         }
         if (taken)
            continue;

         // Reached by words that are no option name, with or without the minus. "ELE 0.5" gives
         // MATCH_ELE with MATCH_3D and a ratio of 0.5; a second number would replace the first.
         BufferScanner number(text);
         float value;
         if (!number.tryReadFloat(value))
            throw Error("unknown exact-search option '%s'; expected ALL, NONE, ELE, MAS, STE, FRA (each may be taken away with a leading '-'), "
                        "TAU (with HYD, R-C, R*, R1 ... R32) or a number",
                        text);
         rms_ratio = value;
         flags |= MATCH_3D;
      }
   }
} // namespace tavrel
