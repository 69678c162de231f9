#include "search_core/navlo_substructure.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/profiling.h"
#include "foundation/reusable_obj.h"
#include "molecule/formats/molecule_auto_loader.h"
#include "molecule/matching/molecule_fingerprint.h"
#include "molecule/molecule_arom.h"
#include "molecule/molecule_dearom.h"
#include "molecule/smiles/smiles_loader.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   IMPL_ERROR(NavloSubstructure, "substructure")

   void loadNavloTarget(ZeltoContext &context, Scanner &scanner, Molecule &target)
   {
      MoleculeAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = context.ignore_closing_bond_direction_mismatch.get();
      loader.loadMolecule(target);
   }

   bool prepareNavloTarget(Molecule &target, bool keep, Array<int> &bond_orders, bool from_record)
   {
      // orders of an earlier target must never be put back on this one
      if (keep)
         Molecule::saveBondOrders(target, bond_orders);
      else
         bond_orders.clear();
      if (!from_record)
         MoleculeDearomatizer::aromatizeByModel(target);
      return keep;
   }

   void aromatizeNavloQueryByModel(ZeltoContext &context, Scanner &scanner, int start, QueryMolecule &query)
   {
      TAVREL_POOL_LOCAL(Molecule, mol);
      TAVREL_POOL_LOCAL(Array<int>, written);
      scanner.seek(start, SEEK_SET);
      try
      {
         loadNavloTarget(context, scanner, mol);
      }
      catch (Exception &)
      {
         // query features: the query is taken as written
         return;
      }
      if (mol.vertexEnd() != query.vertexEnd() || mol.edgeEnd() != query.edgeEnd())
         return;
      for (int e = query.edgeBegin(); e != query.edgeEnd(); e = query.edgeNext(e))
      {
         const Edge &a = query.getEdge(e);
         const Edge &b = mol.getEdge(e);
         if (a.begin != b.begin || a.end != b.end)
            return;
      }

      Molecule::saveBondOrders(mol, written);
      MoleculeDearomatizer::aromatizeByModel(mol);

      for (int e = query.edgeBegin(); e != query.edgeEnd(); e = query.edgeNext(e))
      {
         int order = mol.getBondOrder(e);
         if (order == written[e])
            continue;
         QueryMolecule::Bond &bond = query.getBond(e);
         int asked;
         if (!bond.hasNoConstraintExcept(QueryMolecule::BOND_ORDER, QueryMolecule::BOND_ORDER) ||
             !bond.sureValue(QueryMolecule::BOND_ORDER, asked) || asked != written[e])
            continue;
         query.resetBond(e, new QueryMolecule::Bond(QueryMolecule::BOND_ORDER, order));
      }

      // a letter written aromatic on an atom the model leaves aliphatic
      for (int v = query.vertexBegin(); v != query.vertexEnd(); v = query.vertexNext(v))
      {
         QueryMolecule::Atom &atom = query.getAtom(v);
         int mark;
         if (mol.getAtomAromaticity(v) != 2 || !atom.sureValue(QueryMolecule::ATOM_AROMATIC, mark) || mark != 1)
            continue;
         atom.removeConstraints(QueryMolecule::ATOM_AROMATIC);
      }
   }

   void buildNavloQueryFingerprint(BaseMolecule &query, const MoleculeFingerprintParameters &params,
                                   const char *type, Array<unsigned char> &fp, Array<int> *clauses)
   {
      MoleculeFingerprintBuilder builder(query, params);
      builder.parseFingerprintType(type, true);
      builder.screen_alternatives = clauses != nullptr;
      builder.process();
      if (clauses != nullptr)
         clauses->copy(builder.getClauses());

      int size = (params.extra_bits ? 3 : 0) + 8 * (params.ord_size + params.any_size + params.tau_size +
                                                    params.sim_size);
      fp.clear_resize(size > 0 ? size : 0);
      if (size > 0)
         memcpy(fp.data(), builder.get(), size);
   }

   NavloSubstructure::NavloSubstructure(ZeltoContext &context)
       : keep_bond_orders(false), _geometry_mode(0), _rms_limit(0), _context(context), _bond_orders_of_target(false),
         _resonance(false), _query_analysis_valid(false), _query_has_cis_trans(false), _query_has_stereocenters(false),
         _query_fp_valid(false), _query_extra_valid(false), _query_loaded(false), _matcher(nullptr),
         _highlight_pending(false)
   {
   }

   namespace
   {
      // Set when the process destroys its statics. Outside the watch: a
      // store to an object in its own destructor may be dropped as dead.
      bool statics_going = false;

      // A static made at run time, so destroyed before the engines' session
      // containers (made when the library was loaded) are.
      struct ExitWatch
      {
         ~ExitWatch()
         {
            statics_going = true;
         }
      };

      void watchExit()
      {
         static ExitWatch watch;
      }

      // What engines leave to the ending process, kept reachable from here
      // so that a leak checker does not count it.
      MoleculeSubstructureMatcher **left_to_process = nullptr;
      int left_count = 0;
      int left_capacity = 0;

      void leaveToProcess(MoleculeSubstructureMatcher *matcher)
      {
         if (matcher == nullptr)
            return;
         if (left_count == left_capacity)
         {
            int capacity = 2 * left_capacity + 4;
            void *grown = realloc((void *)left_to_process, sizeof(MoleculeSubstructureMatcher *) * (size_t)capacity);
            if (grown == nullptr)
               return;
            left_to_process = (MoleculeSubstructureMatcher **)grown;
            left_capacity = capacity;
         }
         left_to_process[left_count++] = matcher;
      }
   } // namespace

   NavloSubstructure::~NavloSubstructure()
   {
      // The engines of the core's sessions live until the process ends; by
      // then the matcher's parts may have gone with their pools, and taking
      // it apart would touch them.
      if (statics_going)
         leaveToProcess(_matcher);
      else
         _dropMatcher();
   }

   void NavloSubstructure::_dropMatcher()
   {
      delete _matcher;
      _matcher = nullptr;
   }

   bool NavloSubstructure::parse(const char *options)
   {
      // every setup starts here; a setup that fails after this point must
      // not leave the previous query to be matched with new options
      _markQueryOutOfDate();
      _geometry_mode = 0;
      _rms_limit = 0;
      _resonance = false;
      keep_bond_orders = false;

      if (options == nullptr)
         return true;

      TAVREL_POOL_LOCAL(Array<char>, word);
      BufferScanner scanner(options);

      // the end is tested after the blanks, so trailing blanks are accepted
      while (true)
      {
         scanner.skipSpace();
         if (scanner.isEOF())
            return true;
         scanner.readWord(word, nullptr);

         if (strcasecmp(word.data(), "AFF") == 0 || strcasecmp(word.data(), "CONF") == 0)
         {
            if (_geometry_mode != 0)
               return false;
            _geometry_mode = strcasecmp(word.data(), "AFF") == 0 ? 1 : 2;
            scanner.skipSpace();
            _rms_limit = scanner.readFloat();
         }
         else if (strcasecmp(word.data(), "RES") == 0)
            _resonance = true;
         else
            return false;
      }
   }

   void NavloSubstructure::_markQueryOutOfDate()
   {
      _dropMatcher();
      _query_loaded = false;
      _query_analysis_valid = false;
      _query_fp_valid = false;
      _query_extra_valid = false;
   }

   void NavloSubstructure::_checkQuery() const
   {
      if (!_query_loaded)
         throw Error("no query loaded");
   }

   void NavloSubstructure::loadQuery(Scanner &scanner)
   {
      _markQueryOutOfDate();

      TAVREL_POOL_LOCAL(QueryMolecule, source);
      int start = scanner.tell();
      {
         MoleculeAutoLoader loader(scanner);
         loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
         loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
         loader.loadQueryMolecule(source);
      }
      aromatizeNavloQueryByModel(_context, scanner, start, source);

      if (_geometry_mode != 0 && !source.have_xyz)
         throw Error("cannot do 3D match without XYZ in the query");

      _initQuery(source, _query);
      _query_loaded = true;
   }

   void NavloSubstructure::loadQuery(const char *text)
   {
      BufferScanner scanner(text);
      loadQuery(scanner);
   }

   void NavloSubstructure::loadQuery(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadQuery(scanner);
   }

   void NavloSubstructure::loadSMARTS(Scanner &scanner)
   {
      _markQueryOutOfDate();

      TAVREL_POOL_LOCAL(QueryMolecule, source);
      SmilesLoader loader(scanner);
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      loader.loadSMARTS(source);

      if (_geometry_mode != 0 && !source.have_xyz)
         throw Error("cannot do 3D match without XYZ in the query");

      _initSmartsQuery(source, _query);
      // SMARTS says what it means by aromaticity itself
      _resonance = false;
      _query_loaded = true;
   }

   void NavloSubstructure::loadSMARTS(const char *text)
   {
      BufferScanner scanner(text);
      loadSMARTS(scanner);
   }

   void NavloSubstructure::loadSMARTS(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadSMARTS(scanner);
   }

   static void _clearRSiteCisTrans(BaseMolecule &mol)
   {
      // a cis-trans mark next to an R-site cannot be checked against
      // whatever fragment comes in its place
      for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
      {
         if (!mol.isRSite(v))
            continue;
         const Vertex &vertex = mol.getVertex(v);
         for (int j = vertex.neiBegin(); j != vertex.neiEnd(); j = vertex.neiNext(j))
         {
            int e = vertex.neiEdge(j);
            if (mol.cis_trans.getParity(e) != 0)
               mol.cis_trans.setParity(e, 0);
         }
      }

      MoleculeRGroups &rgroups = mol.rgroups;
      int n = rgroups.getRGroupCount();
      for (int i = 1; i <= n; i++)
      {
         PtrPool<BaseMolecule> &fragments = rgroups.getRGroup(i).fragments;
         for (int f = fragments.begin(); f != fragments.end(); f = fragments.next(f))
            _clearRSiteCisTrans(*fragments[f]);
      }
   }

   void NavloSubstructure::_correctQueryStereo(QueryMolecule &query)
   {
      _clearRSiteCisTrans(query);
   }

   void NavloSubstructure::_initQuery(QueryMolecule &source, QueryMolecule &query)
   {
      _correctQueryStereo(source);
      QueryMoleculeAromatizer::aromatizeBonds(source);

      TAVREL_POOL_LOCAL(Array<int>, transposition);
      _query_counters.calculate(source);
      _query_counters.makeTranspositionForSubstructure(source, transposition);
      query.makeSubmolecule(source, transposition, nullptr, 0);
      _query_counters.calculate(query);
   }

   void NavloSubstructure::_initSmartsQuery(QueryMolecule &source, QueryMolecule &query)
   {
      TAVREL_POOL_LOCAL(Array<int>, transposition);
      MoleculeSubstructureMatcher::makeTransposition(source, transposition);
      query.makeSubmolecule(source, transposition, nullptr, 0);
      _query_counters.calculate(query);
      query.optimize();
   }

   const unsigned char *NavloSubstructure::getQueryFingerprint()
   {
      _checkQuery();
      if (!_query_fp_valid)
      {
         // The resonance matcher leaves bond orders and charges open, and an
         // R-group query's R-sites become whole fragments: the plain screen
         // alone for them.
         bool alternatives = !_resonance && _query.rgroups.getRGroupCount() == 0;
         for (int v = _query.vertexBegin(); alternatives && v != _query.vertexEnd(); v = _query.vertexNext(v))
            alternatives = !_query.isRSite(v);
         _query_clauses.clear();
         buildNavloQueryFingerprint(_query, _context.fingerprint_params, _resonance ? "sub-res" : "sub", _query_fp,
                                    alternatives ? &_query_clauses : nullptr);
         _query_fp_valid = true;
      }
      return _query_fp.data();
   }

   const Array<int> &NavloSubstructure::getQueryClauses()
   {
      getQueryFingerprint();
      return _query_clauses;
   }

   bool NavloSubstructure::needCoords()
   {
      return MoleculeSubstructureMatcher::needCoords(_geometry_mode, _query);
   }

   void NavloSubstructure::_validateQueryExtraData()
   {
      if (_query_extra_valid)
         return;
      _query_has_stereocenters = _query.stereocenters.size() > 0;
      _query_has_cis_trans = _query.cis_trans.count() > 0;
      _query_extra_valid = true;
   }

   void NavloSubstructure::_initTarget(bool from_compact)
   {
      _bond_orders_of_target = prepareNavloTarget(_target, keep_bond_orders, _target_bond_orders, from_compact);
      _target_counters.calculateOnDemand(_target);
   }

   void NavloSubstructure::loadTarget(Scanner &scanner)
   {
      _highlight_pending = false;
      _bond_orders_of_target = false;
      loadNavloTarget(_context, scanner, _target);
      _initTarget(false);
      Molecule::checkForConsistency(_target);
   }

   void NavloSubstructure::loadTarget(const char *text)
   {
      BufferScanner scanner(text);
      loadTarget(scanner);
   }

   void NavloSubstructure::loadTarget(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadTarget(scanner);
   }

   bool NavloSubstructure::matchBinary(Scanner &cmf, Scanner *xyz)
   {
      _checkQuery();
      _validateQueryExtraData();
      _highlight_pending = false;

      {
         profTimerStart(tcmf, "match.cmf");
         _bond_orders_of_target = false;
         try
         {
            if (_cmf_loader.get() == nullptr)
            {
               _cmf_loader.create(_context.cmf_dict, cmf);
               _cmf_loader->setExpansionCache(&_expansions);
            }
            else
               _cmf_loader->restart(cmf);
         }
         catch (...)
         {
            // a loader left half-restarted reads nothing
            _cmf_loader.free();
            throw;
         }
         CmfLoader &loader = _cmf_loader.ref();
         // the matcher looks at stereo only when the query has some
         loader.skip_cistrans = !_query_has_cis_trans;
         loader.skip_stereocenters = !_query_has_stereocenters;
         loader.loadMolecule(_target);
         if (xyz != nullptr)
            loader.loadXyz(*xyz);
      }
      {
         profTimerStart(tinit, "match.init_target");
         _initTarget(true);
      }
      return matchLoadedTarget();
   }

   bool NavloSubstructure::matchBinary(const Array<char> &cmf, const Array<char> *xyz)
   {
      BufferScanner cmf_scanner(cmf);
      if (xyz == nullptr)
         return matchBinary(cmf_scanner, nullptr);
      BufferScanner xyz_scanner(*xyz);
      return matchBinary(cmf_scanner, &xyz_scanner);
   }

   void NavloSubstructure::loadBinaryTargetXyz(Scanner &xyz)
   {
      _cmf_loader.ref().loadXyz(xyz);
   }

   bool NavloSubstructure::matchLoadedTarget()
   {
      _checkQuery();
      _highlight_pending = false;

      // the cache belongs to the previous target; its maps are kept for the
      // next one
      for (int i = 0; i < _fragment_cache.size(); i++)
         _fragment_cache[i].clear();

      if (!_query_analysis_valid)
      {
         _dropMatcher();
         MoleculeSubstructureMatcher::analyseQuery(_query, false, false, _query_analysis);
         _query_analysis_valid = true;
      }

      bool fresh = _matcher == nullptr;
      if (fresh)
      {
         _matcher = new MoleculeSubstructureMatcher(_target);
         watchExit();
      }
      MoleculeSubstructureMatcher &matcher = *_matcher;
      // An R-group search highlights through its working copy, and the
      // hydrogens a search unfolds are gone after it: those highlight as
      // they match.
      bool defer_highlight = _query.rgroups.getRGroupCount() == 0 && !_query_analysis.unfold_target_h;
      matcher.highlight = !defer_highlight;
      matcher.geometry_mode = _geometry_mode;
      matcher.rms_limit = _rms_limit;
      matcher.resonance = _resonance;
      matcher.fragment_cache = &_fragment_cache;
      matcher.setNeiCounters(&_query_counters, &_target_counters);
      // a hit is mostly found in about two pairs per query atom: the
      // target's counters are worked out only for searches that go on
      // longer (more lets hits skip them still more often, at a cost to
      // searches that find nothing)
      matcher.pairs_before_counters = 2 * _query.vertexCount();
      matcher.query_analysis = &_query_analysis;

      bool found;
      try
      {
         if (fresh)
            matcher.setQuery(_query);
         else
            matcher.targetChanged();

         profTimerStart(temb, "match.embedding");
         found = matcher.find();
         unsigned long long dt = profTimerStop(temb);
         if (found)
            profIncTimer("match.embedding_found", dt);
         else
            profIncTimer("match.embedding_not_found", dt);
      }
      catch (...)
      {
         // a search stopped half-way is not rewound: the next target gets a
         // new matcher
         _dropMatcher();
         throw;
      }
      if (found && defer_highlight)
      {
         int n = _query.vertexEnd();
         _match_mapping.clear_resize(n);
         if (n > 0)
            memcpy(_match_mapping.data(), matcher.getQueryMapping(), sizeof(int) * (size_t)n);
         _highlight_pending = true;
      }
      return found;
   }

   void NavloSubstructure::_applyHighlight()
   {
      if (!_highlight_pending)
         return;
      _highlight_pending = false;
      _target.highlightSubmolecule(_query, _match_mapping.data(), true);
   }

   Molecule &NavloSubstructure::getTarget()
   {
      _applyHighlight();
      return _target;
   }

   const Array<int> &NavloSubstructure::getTargetBondOrders() const
   {
      return _target_bond_orders;
   }
} // namespace tavrel
