#include "search_core/navlo_exact.h"

#include <cctype>
#include <cstring>

#include "foundation/cancellation_handler.h"
#include "foundation/crc32.h"
#include "foundation/reusable_obj.h"
#include "graph/filter.h"
#include "graph/subgraph_hash.h"
#include "molecule/elements.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/matching/molecule_exact_matcher.h"
#include "molecule/molecule_dearom.h"
#include "molecule/molecule_parts.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   NavloExact::NavloExact(ZeltoContext &context) : _context(context), _flags(0), _rms_limit(0)
   {
   }

   bool NavloExact::parse(const char *options)
   {
      if (options == nullptr)
      {
         setParameters("");
         return true;
      }

      TAVREL_POOL_LOCAL(Array<char>, params_upper);
      int len = (int)strlen(options);
      params_upper.clear_resize(len + 1);
      for (int i = 0; i < len; i++)
         params_upper[i] = (char)toupper((unsigned char)options[i]);
      params_upper[len] = 0;

      // the tautomer engine takes such options
      if (strstr(params_upper.data(), "TAU") != nullptr)
         return false;

      setParameters(options);
      return true;
   }

   void NavloExact::setParameters(const char *conditions)
   {
      MoleculeExactMatcher::parseConditions(conditions, _flags, _rms_limit);
   }

   void NavloExact::loadQuery(Scanner &scanner)
   {
      TAVREL_POOL_LOCAL(Molecule, query);

      MoleculeAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      loader.loadMolecule(query);
      Molecule::checkForConsistency(query);
      _initQuery(query);

      // committed only now: a query that fails to load leaves the last one
      // with its hash list
      _query.clone(query, nullptr, nullptr, 0);
      calculateHash(_query, _query_hash);
   }

   void NavloExact::loadQuery(const char *text)
   {
      BufferScanner scanner(text);
      loadQuery(scanner);
   }

   void NavloExact::loadQuery(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadQuery(scanner);
   }

   const ReusableObjArray<NavloExact::HashElement> &NavloExact::getQueryHash() const
   {
      return _query_hash;
   }

   bool NavloExact::needCoords() const
   {
      return (_flags & MoleculeExactMatcher::MATCH_3D) != 0;
   }

   bool NavloExact::needComponentMatching() const
   {
      return (_flags & MoleculeExactMatcher::MATCH_FRA) == 0;
   }

   void NavloExact::_initQuery(Molecule &query)
   {
      MoleculeDearomatizer::aromatizeByModel(query);

      // a ring double bond's cis/trans mark follows from the ring itself
      // and is not compared
      if (_flags & MoleculeExactMatcher::MATCH_STE)
         for (int e = query.edgeBegin(); e != query.edgeEnd(); e = query.edgeNext(e))
            if (query.getEdgeTopology(e) == EDGE_TOPOLOGY_RING)
               query.cis_trans.setParity(e, 0);
   }

   void NavloExact::_initTarget(bool from_database)
   {
      // stored records were aromatized before they were written
      if (!from_database)
         MoleculeDearomatizer::aromatizeByModel(_target);
   }

   void NavloExact::loadTarget(Scanner &scanner)
   {
      MoleculeAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      loader.loadMolecule(_target);
      Molecule::checkForConsistency(_target);
      _initTarget(false);
   }

   void NavloExact::loadTarget(const char *text)
   {
      BufferScanner scanner(text);
      loadTarget(scanner);
   }

   void NavloExact::loadTarget(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadTarget(scanner);
   }

   bool NavloExact::matchLoadedTarget()
   {
      MoleculeExactMatcher matcher(_query, _target);
      matcher.match_flags = _flags;
      matcher.rms_limit = _rms_limit;
      return matcher.find();
   }

   bool NavloExact::matchBinary(Scanner &cmf, Scanner *xyz)
   {
      CmfLoader loader(_context.cmf_dict, cmf);
      loader.setExpansionCache(&_expansions);
      loader.loadMolecule(_target);
      if (xyz != nullptr)
         loader.loadXyz(*xyz);
      _initTarget(true);

      // only the match is timed; the matcher's search picks the handler up
      // when it is built
      TimeoutCancellationHandler handler(_context.timeout);
      AutoCancellationHandler guard(handler);
      return matchLoadedTarget();
   }

   bool NavloExact::matchBinary(const Array<char> &cmf, const Array<char> *xyz)
   {
      BufferScanner cmf_scanner(cmf);
      if (xyz == nullptr)
         return matchBinary(cmf_scanner, nullptr);
      BufferScanner xyz_scanner(*xyz);
      return matchBinary(cmf_scanner, &xyz_scanner);
   }

   int NavloExact::_vertex_code(Graph &graph, int atom, void * /*context*/)
   {
      BaseMolecule &mol = (BaseMolecule &)graph;
      if (mol.isPseudoAtom(atom))
         return (int)CRC32::get(mol.getPseudoAtom(atom));
      if (mol.isRSite(atom))
         return RSITE_ATOM_NUMBER;
      return mol.getAtomNumber(atom);
   }

   void NavloExact::calculateHash(Molecule &molecule, ReusableObjArray<HashElement> &list)
   {
      list.clear();

      TAVREL_POOL_LOCAL(Molecule, mol_without_h);
      TAVREL_POOL_LOCAL(Array<int>, vertices);

      vertices.clear();
      for (int v = molecule.vertexBegin(); v != molecule.vertexEnd(); v = molecule.vertexNext(v))
         if (molecule.getAtomNumber(v) != 1)
            vertices.push(v);

      mol_without_h.makeSubmolecule(molecule, vertices, nullptr, 0);

      int ncomp = mol_without_h.countComponents();
      const Array<int> &decomposition = mol_without_h.getDecomposition();

      // the components come one by one in component order, which fixes the
      // order of the list; a structure of many components polls
      CancellationHandler *cancellation = getCancellationHandler();
      MoleculeParts::forEach(mol_without_h, decomposition, ncomp, [&](BaseMolecule &component, const Array<int> &, int i) {
         if (cancellation != nullptr && (i & 15) == 15 && cancellation->isCancelled())
            throw Exception("exact: %s", cancellation->cancelledRequestMessage());

         SubgraphHash hh(component);
         hh.cb_vertex_code = _vertex_code;
         hh.max_iterations = (component.edgeCount() + 1) / 2;
         int hash = hh.getHash();

         int j;
         for (j = 0; j < list.size(); j++)
            if (list[j].hash == hash)
            {
               list[j].count++;
               break;
            }

         if (j == list.size())
         {
            HashElement &elem = list.push();
            elem.count = 1;
            elem.hash = hash;
         }
      });
   }
} // namespace tavrel
