/*
 * Decides whether a query matches a target when hydrogens and bonds may shift, either against the
 * whole target or against a part of it. The constructor prepares the searched form of the target
 * once, setQuery and the rule setters store the other inputs, and find gathers them into a search
 * context for TautomerMatcher, with _checkRules as a callback when rules are in force. The context
 * stays alive after find because getQueryMapping reads the atom mapping from it. With highlight
 * set, a match is also marked on the target.
 */
#include "molecule/matching/molecule_tautomer_matcher.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/reusable_obj.h"
#include "foundation/scanner.h"
#include "molecule/base_molecule.h"
#include "molecule/molecule.h"
#include "molecule/query_molecule.h"

namespace tavrel
{
   IMPL_ERROR(MoleculeTautomerMatcher, "molecule tautomer matcher");

   MoleculeTautomerMatcher::MoleculeTautomerMatcher(Molecule &target, bool substructure)
       : highlight(false), _substructure(substructure), _force_hydrogens(false), _ring_chain(false), _rules(0),
         _rules_list(0), _target(target), _query_source(0), _supermol(0)
   {
      // In exact mode _supermol is just another name for _target, not a copy.
      if (_substructure)
         _supermol = &_target_super.create(_target);
      else
         _supermol = &_target;

      // Decomposed once and reused by each find, so the target's atoms and bonds must not change
      // while the matcher is in use.
      _target_decomposer.create(*_supermol);
      _target_decomposer.ref().decompose(0, 0);
   }

   // _context is declared ahead of the query copies and decomposers, so without the explicit reset
   // it would be destroyed after them.
   MoleculeTautomerMatcher::~MoleculeTautomerMatcher()
   {
      // the context refers to the searched query and both decomposers
      _context.reset(0);
   }

   void MoleculeTautomerMatcher::setRulesList(const PtrArray<TautomerRule> *rules_list)
   {
      _rules_list = rules_list;
   }

   void MoleculeTautomerMatcher::setRules(int rules_set, bool force_hydrogens, bool ring_chain)
   {
      _rules = rules_set;
      _force_hydrogens = force_hydrogens;
      _ring_chain = ring_chain;
   }

   void MoleculeTautomerMatcher::setQuery(BaseMolecule &query)
   {
      if (_substructure)
      {
         // every find copies the query anyway, so a copy here would be
         // copied again for each search
         _query_source = &query;
         return;
      }

      // Exact mode copies and decomposes the query once here, and later finds reuse both.
      _query.reset(new Molecule());

      _query->clone(query, 0, 0, 0);

      _query_decomposer.create(_query.ref());
      _query_decomposer.ref().decompose(0, 0);
   }

   int MoleculeTautomerMatcher::countNonHydrogens(BaseMolecule &molecule)
   {
      int count = 0;

      for (int i = molecule.vertexBegin(); i != molecule.vertexEnd(); i = molecule.vertexNext(i))
         if (molecule.getAtomNumber(i) != 1)
            count++;

      return count;
   }

   bool MoleculeTautomerMatcher::find()
   {
      // Hydrogens are left out of this quick rejection because they may be explicit on one side
      // only. The mode is tested first, since _query is not filled in substructure mode.
      if (!_substructure && countNonHydrogens(_query.ref()) != countNonHydrogens(_target))
         return false;

      // Static because the context that receives this list outlives the call.
      static const PtrArray<TautomerRule> no_rules;
      const PtrArray<TautomerRule> &rules_list = (_rules_list != 0) ? *_rules_list : no_rules;

      // The old context refers to the query copy and decomposer replaced below, so it has to go
      // first.
      _context.reset(0);

      BaseMolecule *searched = 0;
      GraphDecomposer *searched_decomposer = 0;

      if (!_substructure)
      {
         searched = &_query.ref();
         searched_decomposer = &_query_decomposer.ref();
      }
      else
      {
         // The decomposer was built on the previous copy, so it is released before that copy is.
         _searched_decomposer.free();
         _searched_query.reset(new QueryMolecule());
         if (_query_source == 0)
            throw Error("no query set");

         _searched_query->clone(*_query_source, 0, 0, 0);
         searched = &_searched_query.ref();
         searched_decomposer = &_searched_decomposer.create(*searched);
         searched_decomposer->decompose(0, 0);
      }

      _context.reset(new TautomerSearchContext(*searched, *_supermol, *searched_decomposer,
                                               _target_decomposer.ref(), rules_list));

      TautomerSearchContext &context = _context.ref();

      context.force_hydrogens = _force_hydrogens;
      context.ring_chain = _ring_chain;
      context.rules = _rules;

      // Without both a rule mask and a non-empty list there is nothing for the callback to test,
      // so it is not installed.
      if (_rules != 0 && _rules_list != 0 && _rules_list->size() > 0)
         context.cb_check_rules = _checkRules;

      context.substructure = _substructure;

      TautomerMatcher matcher(context);

      // A false result from findMatch is what counts as a match here.
      bool found = !matcher.findMatch();

      if (found && highlight)
      {
         // In substructure mode the superstructure keeps its own highlighting from an earlier
         // find, so both molecules are cleared.
         _target.unhighlightAll();
         _supermol->unhighlightAll();

         MoleculeTautomerUtils::highlightChains(*searched, *_supermol, context.chains_2,
                                                _substructure ? context.core_2.data() : 0);

         if (_substructure)
         {
            TautomerSuperStructure &super = _target_super.ref();
            const Array<int> &inv_mapping = super.getInvMapping();

            for (int i = super.vertexBegin(); i != super.vertexEnd(); i = super.vertexNext(i))
               if (super.isAtomHighlighted(i))
                  _target.highlightAtom(inv_mapping[i]);

            for (int i = super.edgeBegin(); i != super.edgeEnd(); i = super.edgeNext(i))
            {
               if (!super.isBondHighlighted(i))
                  continue;

               const Edge &edge = super.getEdge(i);
               // Attached bonds exist only in the superstructure; their end atoms are not bonded
               // in the target, so the lookup gives -1 and they are passed over.
               int bond = _target.findEdgeIndex(inv_mapping[edge.begin], inv_mapping[edge.end]);

               if (bond != -1)
                  _target.highlightBond(bond);
            }
         }
      }

      return found;
   }

   // Needs an earlier find. The pointer lasts only until the next find or the destructor drops the
   // context.
   const int *MoleculeTautomerMatcher::getQueryMapping()
   {
      return _context.ref().core_1.data();
   }

   // Options are separated by spaces, in either case and any order. "TAU R1 R3 HYD" gives rules =
   // 1 | 4 = 5 with force_hydrogens set; an empty text leaves everything off.
   void MoleculeTautomerMatcher::parseConditions(const char *tautomer_text, int &rules, bool &force_hydrogens,
                                                 bool &ring_chain)
   {
      if (tautomer_text == 0)
         throw Error("zero pointer passed to parseConditions()");

      rules = 0;
      force_hydrogens = false;
      ring_chain = false;

      BufferScanner scanner(tautomer_text);

      TAVREL_POOL_LOCAL(Array<char>, word);

      while (true)
      {
         scanner.skipSpace();

         if (scanner.isEOF())
            return;

         scanner.readWord(word, 0);

         if (word.size() < 1 || word[0] == 0)
            throw Error("internal error on token reading");

         const char *text = word.data();

         if (strcasecmp(text, "TAU") == 0)
            continue;

         if (strcasecmp(text, "HYD") == 0)
         {
            force_hydrogens = true;
            continue;
         }

         if (strcasecmp(text, "R-C") == 0)
         {
            ring_chain = true;
            continue;
         }

         if (strcasecmp(text, "R*") == 0)
         {
            // Sets the low 24 bits, which stand for R1 to R24.
            rules = 0xFFFFFF;
            continue;
         }

         if ((text[0] == 'R' || text[0] == 'r') && isdigit((unsigned char)text[1]))
         {
            // digits after the R; anything after them is ignored
            long n = strtol(text + 1, 0, 10);

            // R0 and numbers above 32 fall through to the error below. The shift is unsigned
            // because R32 sets the top bit.
            if (n >= 1 && n <= 32)
            {
               rules |= (int)(1U << (n - 1));
               continue;
            }
         }

         throw Error("unknown tautomer-search option '%s'; expected TAU, HYD, R-C, R* or R1 ... R32", text);
      }
   }

   // A chain is accepted when one selected rule fits its two end atoms in both molecules. Each
   // check also receives the aromatic-ring state of the matching ends in the other molecule.
   bool MoleculeTautomerMatcher::_checkRules(TautomerSearchContext &context, int first1, int first2, int last1,
                                             int last2)
   {
      for (int i = 0; i < context.rules_list.size(); i++)
      {
         // Bit i selects list entry i, wrapping after 32: a mask of 5 admits entries 0 and 2, and
         // also 32 and 34 in a longer list.
         if (((context.rules >> (i % 32)) & 1) == 0)
            continue;

         const TautomerRule *rule = context.rules_list[i];

         if (rule == 0)
            continue;

         if (!rule->check(context.g1, first1, last1, TautomerRule::atomInAromaticRing(context.g2, first2),
                          TautomerRule::atomInAromaticRing(context.g2, last2)))
            continue;

         if (rule->check(context.g2, first2, last2, TautomerRule::atomInAromaticRing(context.g1, first1),
                         TautomerRule::atomInAromaticRing(context.g1, last1)))
            return true;
      }

      return false;
   }
} // namespace tavrel
