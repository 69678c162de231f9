/*
 * Decides whether two reactions are the same under a chosen set of conditions, and computes the
 * hash that lets an index find candidates. Condition words become bit flags; a query is then
 * loaded, normalized and hashed, and each target is loaded from text or from a compact record and
 * handed to the matcher with those flags. Query, target and flags are kept in the object between
 * calls, so the flags must be set before the query is loaded, and the query before a match.
 */
#include "search_core/tekro_exact.h"

#include <cstdint>
#include <strings.h>

#include "foundation/reusable_obj.h"
#include "graph/subgraph_hash.h"
#include "molecule/matching/molecule_exact_matcher.h"
#include "molecule/molecule.h"
#include "reaction/crf_loader.h"
#include "reaction/crf_saver.h"
#include "reaction/reaction_auto_loader.h"
#include "reaction/reaction_automapper.h"
#include "reaction/reaction_exact_matcher.h"
#include "search_core/zelto_context.h"

namespace tavrel
{
   IMPL_ERROR(TekroExact, "Tekro exact")

   const TekroExact::Token TekroExact::token_list[5] = {{"ELE", MoleculeExactMatcher::MATCH_ELE},
                                                         {"MAS", MoleculeExactMatcher::MATCH_MAS},
                                                         {"STE", MoleculeExactMatcher::MATCH_STE},
                                                         {"AAM", ReactionExactMatcher::MATCH_AAM},
                                                         {"RCT", ReactionExactMatcher::MATCH_RCT}};

   // The flags start at 0, no conditions at all, which differs from a blank condition text: that
   // one selects CONDITIONS_ALL once setParameters has run.
   TekroExact::TekroExact(ZeltoContext &context) : _context(context), _query_hash(0), _flags(0)
   {
   }

   static int _tokenValue(const char *word)
   {
      for (const TekroExact::Token &token : TekroExact::token_list)
         if (strcasecmp(word, token.name) == 0)
            return token.value;
      // Callers tell an unknown word from a known one by the sign, so -1 must stay outside the
      // range of token values.
      return -1;
   }

   void TekroExact::setParameters(const char *conditions)
   {
      if (conditions == nullptr)
         conditions = "";

      TAVREL_POOL_LOCAL(Array<char>, word);
      BufferScanner scanner(conditions);

      // Flags are gathered in a local and reach _flags only after the last word has been accepted,
      // so an error thrown midway leaves the earlier conditions in force.
      int flags = 0;
      int count = 0;
      bool had_none = false, had_all = false;

      while (true)
      {
         scanner.skipSpace();
         if (scanner.isEOF())
            break;
         scanner.readWord(word, nullptr);
         count++;

         const char *w = word.data();
         if (strcasecmp(w, "NONE") == 0)
         {
            if (had_all)
               throw Error("NONE conflicts with ALL");
            had_none = true;
         }
         else if (strcasecmp(w, "ALL") == 0)
         {
            if (had_none)
               throw Error("ALL conflicts with NONE");
            had_all = true;
            // An assignment, not an OR, so order counts: "ALL -STE" gives 783 without the STE bit,
            // while in "-STE ALL" the later ALL brings the bit back.
            flags = CONDITIONS_ALL;
         }
         else if (w[0] == '-' && _tokenValue(w + 1) >= 0)
            flags &= ~_tokenValue(w + 1);
         else if (_tokenValue(w) >= 0)
         {
            // Only a positive word after ALL is refused. "ELE ALL" passes, since had_all is still
            // false when ELE is read, and ends as plain ALL.
            if (had_all)
               throw Error("only negative flags are allowed together with ALL");
            flags |= _tokenValue(w);
         }
         else
            throw Error("unknown reaction exact-search option '%s'; expected ALL, NONE, ELE, MAS, STE, AAM, RCT (each may be taken away with a "
                        "leading '-')",
                        w);
      }

      // NONE must be the only word, wherever it stands. The count includes repeats and negative
      // words, so "NONE NONE" and "NONE -STE" are refused too.
      if (had_none && count > 1)
         throw Error("no flags are allowed together with NONE");

      // The word count decides, not the value of flags: a blank text has count 0 and yields 783,
      // while "NONE" or a lone "-STE" has count 1 and keeps its 0.
      _flags = count == 0 ? (int)CONDITIONS_ALL : flags;
   }

   int TekroExact::getFlags() const
   {
      return _flags;
   }

   void TekroExact::prepareMarksAsStored(Reaction &reaction)
   {
      // the check may give unmarked bonds the marks their map implies; its
      // verdict is not a reason to refuse a reaction
      {
         ReactionAutomapper automapper(reaction);
         automapper._checkAtomMapping(true, false, true);
      }
      // Runs after the map check, because the check may write new marks and those have to be
      // reduced to their stored form as well.
      for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      {
         Array<int> &marks = reaction.getReactingCenterArray(i);
         for (int b = 0; b < marks.size(); b++)
            marks[b] = CrfSaver::storedReactingCenter(marks[b]);
      }
   }

   void TekroExact::_load(Scanner &scanner, Reaction &reaction)
   {
      ReactionAutoLoader loader(scanner);
      loader.treat_x_as_pseudoatom = _context.treat_x_as_pseudoatom.get();
      loader.ignore_closing_bond_direction_mismatch = _context.ignore_closing_bond_direction_mismatch.get();
      loader.loadReaction(reaction);
      Reaction::checkForConsistency(reaction);
      // compared with stored records, so prepared as they were
      prepareMarksAsStored(reaction);
   }

   void TekroExact::loadQuery(Scanner &scanner)
   {
      _load(scanner, _query);
      // Normalizing comes before hashing, so the query hash is taken from an aromatized reaction,
      // just as the index takes its own.
      _initQuery(_query);
      _query_hash = calculateHash(_query);
   }

   void TekroExact::loadQuery(const char *text)
   {
      BufferScanner scanner(text);
      loadQuery(scanner);
   }

   void TekroExact::loadQuery(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadQuery(scanner);
   }

   int TekroExact::getQueryHash() const
   {
      return _query_hash;
   }

   void TekroExact::_initQuery(Reaction &query)
   {
      query.aromatize();

      // a ring double bond's cis/trans mark follows from the ring itself
      // and is not compared
      if (_flags & MoleculeExactMatcher::MATCH_STE)
         for (int i = query.begin(); i != query.end(); i = query.next(i))
         {
            // Only the query's ring marks are reset to 0; chain double bonds keep theirs and are
            // still compared. Without MATCH_STE the loop is skipped, which is why a change of that
            // flag calls for loading the query again.
            Molecule &mol = query.getMolecule(i);
            for (int e = mol.edgeBegin(); e != mol.edgeEnd(); e = mol.edgeNext(e))
               if (mol.getEdgeTopology(e) == EDGE_TOPOLOGY_RING)
                  mol.cis_trans.setParity(e, 0);
         }
   }

   void TekroExact::_initTarget(bool from_database)
   {
      // stored records were aromatized before they were written
      if (!from_database)
         _target.aromatize();
   }

   void TekroExact::loadTarget(Scanner &scanner)
   {
      _load(scanner, _target);
      _initTarget(false);
   }

   void TekroExact::loadTarget(const char *text)
   {
      BufferScanner scanner(text);
      loadTarget(scanner);
   }

   void TekroExact::loadTarget(const Array<char> &buf)
   {
      BufferScanner scanner(buf);
      loadTarget(scanner);
   }

   bool TekroExact::matchLoadedTarget()
   {
      ReactionExactMatcher matcher(_query, _target);
      // The flags are read at match time, whereas the query was prepared with those in force when
      // it was loaded.
      matcher.match_flags = _flags;
      return matcher.find();
   }

   bool TekroExact::matchBinary(Scanner &crf)
   {
      // The record is decoded with the context's dictionary, the one the index writes its records
      // with. Decoding goes into _target and so replaces a target loaded earlier.
      CrfLoader loader(_context.cmf_dict, crf);
      loader.loadReaction(_target);
      _initTarget(true);
      return matchLoadedTarget();
   }

   bool TekroExact::matchBinary(const Array<char> &crf)
   {
      BufferScanner scanner(crf);
      return matchBinary(scanner);
   }

   // Adding makes the result independent of molecule order: skeleton hashes 5 and 7 give 12 either
   // way. A sum past 2147483647 wraps and can come back as a negative int, which is still a valid
   // hash.
   int TekroExact::calculateHash(Reaction &reaction)
   {
      TAVREL_POOL_LOCAL(Molecule, mol_without_h);
      TAVREL_POOL_LOCAL(Array<int>, vertices);

      // unsigned, so that the sum wraps instead of overflowing
      uint32_t sum = 0;
      for (int i = reaction.begin(); i != reaction.end(); i = reaction.next(i))
      {
         Molecule &mol = reaction.getMolecule(i);
         // The list is shared by all rounds of the loop and must be emptied, or vertex numbers of
         // the previous molecule would be taken for this one's.
         vertices.clear();
         // Dropping explicit hydrogens lets a reaction drawn with them hash like the same one
         // drawn without. A molecule of hydrogens alone leaves the list empty and is hashed as an
         // empty graph.
         for (int v = mol.vertexBegin(); v != mol.vertexEnd(); v = mol.vertexNext(v))
            if (mol.getAtomNumber(v) != 1)
               vertices.push(v);
         // the skeleton is all the hash sees: stereo and the rest stay behind
         mol_without_h.makeSubmolecule(mol, vertices, nullptr, BaseMolecule::SKIP_ALL);

         // no codes: the skeleton alone, which every condition shares
         SubgraphHash hh(mol_without_h);
         sum += (uint32_t)hh.getHash();
      }
      return (int)sum;
   }
} // namespace tavrel
