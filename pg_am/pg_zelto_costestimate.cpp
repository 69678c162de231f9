// The planner's cost of a zelto index scan. The selectivity is that of the quals (the index's own
// estimates, pg_am/pg_zelto_selectivity); the cost is that of the walk a scan makes: for the condition
// whose walk is cheapest (the one that drives the scan), the pages it reads and the candidates it
// matches in full, and for every other condition the full match of the rows the first one leaves.
// Times are measured on the scan paths and given in the planner's units, so that a B-tree on another
// column, a sequential scan filtering by the per-row functions (whose COST says the same) and the index
// compare as they run.

#include <cmath>

#include "pg_am/pg_zelto_options.h"
#include "pg_am/pg_zelto_selectivity.h"

extern "C"
{
#include "nodes/pathnodes.h"
#include "optimizer/cost.h"
#include "optimizer/optimizer.h"
#include "optimizer/pathnode.h"
#include "optimizer/paths.h"
#include "utils/lsyscache.h"
#include "utils/selfuncs.h"
#include "utils/spccache.h"
}

using namespace tavrel;

namespace
{
   // Microseconds of the scan's steps, and the microseconds of one unit of the planner's cost (a
   // sequential page read with its rows, as the server's defaults weigh them) on the same machine.
   const double US_PER_UNIT = 5.0;
   // the query's setup in the scan's core session (parse, fingerprint), with an engine kept from before
   const double SETUP_US = 150.0;
   // one bit page ANDed into a section's candidates
   const double PAGE_AND_US = 2.0;
   // opening a section, its present set
   const double SECTION_US = 5.0;
   // a candidate's compact record read and matched in full on the backend; workers (the index's
   // nthreads) share the candidates of a section with enough of them, each adding about a quarter of the
   // backend's rate on a busy machine
   const double VERIFY_US = 9.0;
   const double WORKER_SHARE = 0.25;
   const double WORKER_MIN_CANDIDATES = 1024;
   // a cursor over a shadow table: the statement's start
   const double CURSOR_US = 250.0;
   // a row of a cursor: its index position checked and its heap tuple id read
   const double CURSOR_ROW_US = 2.0;
   // a shadow-table row read by a cursor over the whole table
   const double SHADOW_ROW_US = 0.3;
   // a gross formula matched
   const double GROSS_US = 1.5;
   // the similarity walk: per section its bit counts and bounds, per bit page its lookups
   const double SIM_SECTION_US = 400.0;
   const double SIM_PAGE_US = 15.0;
   // rows of a shadow table on one of its pages, about
   const double SHADOW_ROWS_PER_PAGE = 80.0;


   // What the planner assumes of a condition the index can not look at (a parameter): the walk of its
   // kind over a modest share of the structures.
   void defaultEstimate(int strategy, double structures, ZeltoPgEstimate &e)
   {
      e = ZeltoPgEstimate();
      e.structures = structures;
      e.sections = std::ceil(structures / 64000.0);
      switch (strategy)
      {
      case ZELTO_SEARCH_SUB:
      case ZELTO_SEARCH_SMARTS:
         e.walk = ZeltoPgEstimate::WALK_SCREEN;
         e.candidates = 0.1;
         e.matches = 0.05;
         e.bit_pages = 12;
         break;
      case ZELTO_SEARCH_EXACT:
         e.walk = ZeltoPgEstimate::WALK_LOOKUP;
         e.candidates = e.matches = structures > 1 ? 1.0 / structures : 1.0;
         break;
      case ZELTO_SEARCH_GROSS:
         e.walk = ZeltoPgEstimate::WALK_SHADOW;
         e.candidates = e.matches = 0.005;
         e.shadow_pages = structures / 60.0;
         break;
      case ZELTO_SEARCH_MASS_BELOW:
      case ZELTO_SEARCH_MASS_ABOVE:
         e.walk = ZeltoPgEstimate::WALK_LOOKUP;
         e.candidates = e.matches = DEFAULT_INEQ_SEL;
         break;
      default:
         e.walk = ZeltoPgEstimate::WALK_BITS;
         e.candidates = e.matches = 0.001;
         e.bit_pages = 100;
         break;
      }
   }

   // Microseconds of the walk that a condition drives.
   double walkUs(const ZeltoPgEstimate &e, int strategy)
   {
      double candidates = e.candidates * e.structures;
      switch (e.walk)
      {
      case ZeltoPgEstimate::WALK_SCREEN:
      {
         double verify = VERIFY_US;
         int workers = e.threads < 8 ? e.threads : 8;
         if (workers > 1 && candidates >= WORKER_MIN_CANDIDATES * (e.sections > 0 ? e.sections : 1))
            verify /= 1 + WORKER_SHARE * (workers - 1);
         return e.sections * (SECTION_US + e.bit_pages * PAGE_AND_US) + candidates * verify;
      }
      case ZeltoPgEstimate::WALK_LOOKUP:
         return CURSOR_US + candidates * (CURSOR_ROW_US + (strategy == ZELTO_SEARCH_EXACT ? VERIFY_US : 0));
      case ZeltoPgEstimate::WALK_SHADOW:
         return CURSOR_US + e.structures * SHADOW_ROW_US + e.shadow_pages * US_PER_UNIT * seq_page_cost +
                candidates * (CURSOR_ROW_US + (strategy == ZELTO_SEARCH_GROSS ? GROSS_US : VERIFY_US));
      default:
         return e.sections * (SIM_SECTION_US + e.bit_pages * SIM_PAGE_US) + candidates * CURSOR_ROW_US;
      }
   }

   // Microseconds of the full match of one row that another condition drove to.
   double matchUs(int strategy)
   {
      switch (strategy)
      {
      case ZELTO_SEARCH_GROSS:
         return GROSS_US;
      case ZELTO_SEARCH_MASS_BELOW:
      case ZELTO_SEARCH_MASS_ABOVE:
         return 1.0;
      default:
         return VERIFY_US;
      }
   }
} // namespace

void zelto_costestimate(PlannerInfo *root, IndexPath *path, double, Cost *indexStartupCost, Cost *indexTotalCost,
                        Selectivity *indexSelectivity, double *indexCorrelation, double *indexPages)
{
   IndexOptInfo *index = path->indexinfo;
   List *index_quals = get_quals_from_indexclauses(path->indexclauses);
   List *selectivity_quals = add_predicate_to_index_quals(index, index_quals);
   *indexSelectivity = clauselist_selectivity(root, selectivity_quals, index->rel->relid, JOIN_INNER, NULL);

   double structures = index->tuples > 0 ? index->tuples : index->rel->tuples;
   if (structures < 1)
      structures = 1;
   // The condition with the cheapest walk drives the scan; the others are matched on what it finds.
   const int MAX_QUALS = 32;
   double walks[MAX_QUALS], matches[MAX_QUALS], match_us[MAX_QUALS], pages_of[MAX_QUALS];
   int n = 0, best = -1;
   ListCell *l;
   foreach (l, index_quals)
   {
      if (n == MAX_QUALS)
         break;
      RestrictInfo *rinfo = lfirst_node(RestrictInfo, l);
      Node *clause = (Node *)rinfo->clause;
      int strategy = 0;
      Node *argument = NULL;
      if (IsA(clause, OpExpr) && list_length(((OpExpr *)clause)->args) == 2)
      {
         strategy = get_op_opfamily_strategy(((OpExpr *)clause)->opno, index->opfamily[0]);
         argument = (Node *)lsecond(((OpExpr *)clause)->args);
      }
      ZeltoPgEstimate e;
      if (strategy < 1 || !zeltoPgIndexEstimate(index, strategy, argument, e))
         defaultEstimate(strategy, structures, e);
      walks[n] = walkUs(e, strategy);
      matches[n] = e.matches * e.structures;
      match_us[n] = matchUs(strategy);
      // the pages the walk reads: the planner gives a parallel scan workers by them
      pages_of[n] = e.sections * (e.bit_pages + 1) + e.shadow_pages;
      if (e.walk == ZeltoPgEstimate::WALK_LOOKUP)
         pages_of[n] += e.candidates * e.structures / SHADOW_ROWS_PER_PAGE;
      if (best < 0 || walks[n] < walks[best])
         best = n;
      n++;
   }
   double total_us = SETUP_US;
   double rows = 0, pages = 1;
   if (best >= 0)
   {
      total_us += walks[best];
      rows = matches[best];
      pages = pages_of[best];
      for (int k = 0; k < n; k++)
         if (k != best)
            total_us += matches[best] * match_us[k];
   }

   double spc_random_page_cost = 0;
   get_tablespace_page_costs(index->reltablespace, &spc_random_page_cost, NULL);
   double setup = SETUP_US / US_PER_UNIT;
   double total = total_us / US_PER_UNIT;
   // a small term for the index's size, so that of two otherwise equal indexes the smaller wins
   total += index->pages * spc_random_page_cost / 100000.0;
   // the rows handed to the executor
   total += cpu_index_tuple_cost * rows;

   *indexStartupCost = setup;
   *indexTotalCost = total;
   *indexCorrelation = -1.0;
   *indexPages = pages;
}

namespace
{
   set_rel_pathlist_hook_type previous_pathlist_hook = NULL;

   // Whether the scan of the path is driven by an exact lookup: one cursor, walked by one participant.
   bool drivenByLookup(IndexPath *path)
   {
      ListCell *l;
      foreach (l, path->indexclauses)
      {
         IndexClause *clause = lfirst_node(IndexClause, l);
         Node *expression = (Node *)clause->rinfo->clause;
         if (IsA(expression, OpExpr) &&
             get_op_opfamily_strategy(((OpExpr *)expression)->opno, path->indexinfo->opfamily[0]) == ZELTO_SEARCH_EXACT)
            return true;
      }
      return false;
   }

   // As the planner divides a parallel path's row costs.
   double parallelDivisor(int workers)
   {
      double divisor = workers;
      if (parallel_leader_participation)
      {
         const double leader = 1.0 - 0.3 * workers;
         if (leader > 0)
            divisor += leader;
      }
      return divisor > 0 ? divisor : 1;
   }

   // The planner gives every participant of a parallel index scan the index's whole cost; only the rows
   // are divided. The participants of a zelto scan share its walk (sections, or block ranges of a shadow
   // table): each costs its share. An exact lookup is one cursor that a single participant walks, and
   // workers add only their start: it is not offered as a parallel scan.
   void zeltoSetRelPathlist(PlannerInfo *root, RelOptInfo *rel, Index rti, RangeTblEntry *rte)
   {
      if (previous_pathlist_hook != NULL)
         previous_pathlist_hook(root, rel, rti, rte);
      bool ours = false;
      ListCell *l;
      foreach (l, rel->partial_pathlist)
      {
         Path *path = (Path *)lfirst(l);
         if (IsA(path, IndexPath) && ((IndexPath *)path)->indexinfo->amcostestimate == (void (*)())zelto_costestimate)
            ours = true;
      }
      if (!ours)
         return;
      List *paths = rel->partial_pathlist;
      rel->partial_pathlist = NIL;
      foreach (l, paths)
      {
         Path *path = (Path *)lfirst(l);
         if (IsA(path, IndexPath) && ((IndexPath *)path)->indexinfo->amcostestimate == (void (*)())zelto_costestimate)
         {
            IndexPath *index_path = (IndexPath *)path;
            if (drivenByLookup(index_path))
               continue;
            const Cost walk = index_path->indextotalcost - SETUP_US / US_PER_UNIT;
            if (walk > 0)
               path->total_cost -= walk * (1 - 1 / parallelDivisor(path->parallel_workers));
         }
         // kept in the order of their costs, as the planner keeps them
         add_partial_path(rel, path);
      }
      list_free(paths);
   }
} // namespace

extern "C" void zeltoInstallPathlistHook(void);
void zeltoInstallPathlistHook(void)
{
   previous_pathlist_hook = set_rel_pathlist_hook;
   set_rel_pathlist_hook = zeltoSetRelPathlist;
}
