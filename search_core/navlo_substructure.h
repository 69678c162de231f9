#ifndef ZELTO_SEARCH_CORE_NAVLO_SUBSTRUCTURE_H
#define ZELTO_SEARCH_CORE_NAVLO_SUBSTRUCTURE_H

#include "foundation/array.h"
#include "foundation/exception.h"
#include "foundation/obj.h"
#include "foundation/scanner.h"
#include "molecule/formats/cmf_loader.h"
#include "molecule/matching/molecule_atom_neighbourhood_counters.h"
#include "molecule/matching/molecule_substructure_matcher.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{
   class ZeltoContext;
   struct MoleculeFingerprintParameters;

   // Shared with the tautomer engine. A structure text target, read with
   // the context's loader settings.
   void loadNavloTarget(ZeltoContext &context, Scanner &scanner, Molecule &target);
   // The target's bond orders as read saved (keep) or cleared, then a text
   // target aromatized: stored records were aromatized before they were
   // written. True when the orders were saved.
   bool prepareNavloTarget(Molecule &target, bool keep, Array<int> &bond_orders, bool from_record);
   // A query read from scanner (from position start) that the plain reader
   // also reads as a molecule gets the bonds our aromaticity model gives
   // that molecule, as targets get them: a ring written aromatic that the
   // model keeps Kekulé asks for its Kekulé form, a ring written Kekulé that
   // the model makes aromatic asks for aromatic bonds. Bonds and atoms with
   // other constraints, and queries with query features, stay as written.
   void aromatizeNavloQueryByModel(ZeltoContext &context, Scanner &scanner, int start, QueryMolecule &query);
   // The query's screening fingerprint of the given type, as many bytes as
   // the parameters give. With clauses, also the screen of alternatives
   // (MoleculeFingerprintBuilder::screen_alternatives) and its clauses.
   void buildNavloQueryFingerprint(BaseMolecule &query, const MoleculeFingerprintParameters &params,
                                   const char *type, Array<unsigned char> &fp, Array<int> *clauses = nullptr);

   // Substructure and SMARTS search of molecules: option words, the query
   // prepared once (stereo clean-up, aromatization, search order, counters),
   // its screening fingerprint, and the match against a stored compact record
   // or a structure text. The target matched last stays highlighted here.
   class NavloSubstructure
   {
   public:
      DECL_ERROR;

      explicit NavloSubstructure(ZeltoContext &context);
      ~NavloSubstructure();

      NavloSubstructure(const NavloSubstructure &) = delete;
      NavloSubstructure &operator=(const NavloSubstructure &) = delete;

      // "AFF" or "CONF" with an RMS number, and "RES", in any case. False for
      // any other word or a second geometry word; settings read before that
      // word stay. Drops the loaded query: a setup follows.
      bool parse(const char *options);

      // parse must come first: a 3D option needs query coordinates.
      void loadQuery(Scanner &scanner);
      void loadQuery(const char *text);
      void loadQuery(const Array<char> &buf);

      void loadSMARTS(Scanner &scanner);
      void loadSMARTS(const char *text);
      void loadSMARTS(const Array<char> &buf);

      // As many bytes as the context's fingerprint parameters give; built on
      // the first call after a query load.
      const unsigned char *getQueryFingerprint();
      // What a candidate must also pass, beside every bit of the
      // fingerprint: in the form of MoleculeFingerprintBuilder::getClauses.
      const Array<int> &getQueryClauses();

      bool needCoords();

      // xyz: the record's coordinate block, or null.
      bool matchBinary(Scanner &cmf, Scanner *xyz);
      bool matchBinary(const Array<char> &cmf, const Array<char> *xyz = nullptr);

      // The coordinate block of the record matched last by matchBinary.
      void loadBinaryTargetXyz(Scanner &xyz);

      void loadTarget(Scanner &scanner);
      void loadTarget(const char *text);
      void loadTarget(const Array<char> &buf);
      bool matchLoadedTarget();

      // The target of the last load or match, highlighted after a match, and
      // its bond orders as read (saved only with keep_bond_orders).
      Molecule &getTarget();
      const Array<int> &getTargetBondOrders() const;

      // The target as a Molfile with the highlighting of the last match; a
      // target without coordinates is laid out first. Both change the target
      // in place (coordinates, wedges, restored bond orders).
      void getHighlightedTarget(Array<char> &out);
      // The same as SMILES, without layout.
      void getHighlightedTarget_Smiles(Array<char> &out);

      // Save the target's bond orders before aromatization for highlighted
      // output; parse clears it, so it is set after each setup.
      bool keep_bond_orders;

   private:
      void _markQueryOutOfDate();
      void _checkQuery() const;
      void _correctQueryStereo(QueryMolecule &query);
      void _initQuery(QueryMolecule &source, QueryMolecule &query);
      void _initSmartsQuery(QueryMolecule &source, QueryMolecule &query);
      void _validateQueryExtraData();
      void _initTarget(bool from_compact);

      int _geometry_mode; // 0 none, 1 affine, 2 conformation
      float _rms_limit;
      ZeltoContext &_context;
      Molecule _target;
      QueryMolecule _query;
      Array<int> _target_bond_orders;
      // The saved orders belong to the target now held: off from the start
      // of every target load until they are saved from it.
      bool _bond_orders_of_target;
      Array<unsigned char> _query_fp;
      Array<int> _query_clauses;
      bool _resonance;
      MoleculeAtomNeighbourhoodCounters _target_counters;
      MoleculeAtomNeighbourhoodCounters _query_counters;
      MoleculeSubstructureMatcher::FragmentMatchCache _fragment_cache;
      // the matcher's view of the query, worked out once per query
      MoleculeSubstructureMatcher::QueryAnalysis _query_analysis;
      bool _query_analysis_valid;
      Obj<CmfLoader> _cmf_loader;
      // the index dictionary's entries as the scan has expanded them
      LzwExpansionCache _expansions;
      bool _query_has_cis_trans;
      bool _query_has_stereocenters;
      bool _query_fp_valid;
      bool _query_extra_valid;
      // Cleared before every query load: a failed load must not leave the
      // previous query usable.
      bool _query_loaded;
      // Set up for _query on _target once per query and told of every new
      // target; dropped with the query and after a failed search. Owned;
      // left to the process when the engine is destroyed with the statics.
      MoleculeSubstructureMatcher *_matcher;
      void _dropMatcher();
      // The highlighting of the last match, put on the target only when the
      // target is asked for: a scan reads none of its hits' highlighting.
      Array<int> _match_mapping;
      bool _highlight_pending;
      void _applyHighlight();
   };
} // namespace tavrel

#endif
