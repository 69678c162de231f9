#include "search_core/navlo_exact.h"

#include <cctype>
#include <cstring>

#include "foundation/cancellation_handler.h"
#include "foundation/crc32.h"
#include "foundation/reusable_obj.h"
#include "graph/subgraph_hash.h"
#include "molecule/elements.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/matching/molecule_exact_matcher.h"
#include "search_core/navlo_index.h"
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
      NavloIndex::prepareMolecule(query);

      // a ring double bond's cis/trans mark follows from the ring itself
      // and is not compared
      if (_flags & MoleculeExactMatcher::MATCH_STE)
         for (int e = query.edgeBegin(); e != query.edgeEnd(); e = query.edgeNext(e))
            if (query.getEdgeTopology(e) == EDGE_TOPOLOGY_RING)
               query.cis_trans.setParity(e, 0);
   }

   void NavloExact::_initTarget(bool from_database)
   {
      // stored records were prepared before they were written; a text
      // target is prepared, and checked, as the index prepares them
      if (!from_database)
         NavloIndex::prepareMolecule(_target);
   }

   void NavloExact::loadTarget(Scanner &scanner)
   {
      MoleculeAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      loader.loadMolecule(_target);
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

   // One hash per connected part of the molecule without its hydrogens, in
   // the order of each part's first atom, hashed where it lies: the hash
   // reads the listed atoms and bonds only, so no part is copied out.
   void NavloExact::calculateHash(Molecule &molecule, ReusableObjArray<HashElement> &list)
   {
      list.clear();

      TAVREL_POOL_LOCAL(Array<int>, part_of);
      TAVREL_POOL_LOCAL(Array<int>, queue);
      TAVREL_POOL_LOCAL(Array<int>, vertex_start);
      TAVREL_POOL_LOCAL(Array<int>, edge_start);
      TAVREL_POOL_LOCAL(Array<int>, vertex_fill);
      TAVREL_POOL_LOCAL(Array<int>, edge_fill);
      TAVREL_POOL_LOCAL(Array<int>, part_vertices);
      TAVREL_POOL_LOCAL(Array<int>, part_edges);

      const int n = molecule.vertexEnd();
      part_of.clear_resize(n);
      part_of.fffill();
      queue.clear_resize(n);
      int parts = 0;
      for (int seed = molecule.vertexBegin(); seed != molecule.vertexEnd(); seed = molecule.vertexNext(seed))
      {
         if (part_of[seed] != -1 || molecule.getAtomNumber(seed) == 1)
            continue;
         int head = 0, tail = 0;
         queue[tail++] = seed;
         part_of[seed] = parts;
         while (head < tail)
         {
            const Vertex &vertex = molecule.getVertex(queue[head++]);
            for (int i = vertex.neiBegin(); i != vertex.neiEnd(); i = vertex.neiNext(i))
            {
               const int w = vertex.neiVertex(i);
               if (part_of[w] == -1 && molecule.getAtomNumber(w) != 1)
               {
                  part_of[w] = parts;
                  queue[tail++] = w;
               }
            }
         }
         parts++;
      }
      if (parts == 0)
         return;

      // atoms and bonds grouped by part, each group in index order
      vertex_start.clear_resize(parts + 1);
      edge_start.clear_resize(parts + 1);
      vertex_start.zerofill();
      edge_start.zerofill();
      for (int v = molecule.vertexBegin(); v != molecule.vertexEnd(); v = molecule.vertexNext(v))
         if (part_of[v] >= 0)
            vertex_start[part_of[v] + 1]++;
      for (int e = molecule.edgeBegin(); e != molecule.edgeEnd(); e = molecule.edgeNext(e))
      {
         const Edge &edge = molecule.getEdge(e);
         if (part_of[edge.begin] >= 0 && part_of[edge.end] >= 0)
            edge_start[part_of[edge.begin] + 1]++;
      }
      for (int i = 0; i < parts; i++)
      {
         vertex_start[i + 1] += vertex_start[i];
         edge_start[i + 1] += edge_start[i];
      }
      vertex_fill.copy(vertex_start);
      edge_fill.copy(edge_start);
      part_vertices.clear_resize(vertex_start[parts]);
      part_edges.clear_resize(edge_start[parts]);
      for (int v = molecule.vertexBegin(); v != molecule.vertexEnd(); v = molecule.vertexNext(v))
         if (part_of[v] >= 0)
            part_vertices[vertex_fill[part_of[v]]++] = v;
      for (int e = molecule.edgeBegin(); e != molecule.edgeEnd(); e = molecule.edgeNext(e))
      {
         const Edge &edge = molecule.getEdge(e);
         if (part_of[edge.begin] >= 0 && part_of[edge.end] >= 0)
            part_edges[edge_fill[part_of[edge.begin]]++] = e;
      }

      TAVREL_POOL_LOCAL(Array<int>, vertices);
      TAVREL_POOL_LOCAL(Array<int>, edges);
      // a structure of many parts polls
      CancellationHandler *cancellation = getCancellationHandler();
      for (int i = 0; i < parts; i++)
      {
         if (cancellation != nullptr && (i & 15) == 15 && cancellation->isCancelled())
            throw Exception("exact: %s", cancellation->cancelledRequestMessage());

         vertices.clear_resize(vertex_start[i + 1] - vertex_start[i]);
         for (int k = 0; k < vertices.size(); k++)
            vertices[k] = part_vertices[vertex_start[i] + k];
         edges.clear_resize(edge_start[i + 1] - edge_start[i]);
         for (int k = 0; k < edges.size(); k++)
            edges[k] = part_edges[edge_start[i] + k];
         SubgraphHash hh(molecule);
         hh.cb_vertex_code = _vertex_code;
         hh.max_iterations = (edges.size() + 1) / 2;
         int hash = hh.getHash(vertices, edges);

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
      }
   }
} // namespace tavrel
