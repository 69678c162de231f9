// The planner's cost of a zelto index scan: the server's generic estimate with one index page and one
// index tuple per scan, since a scan walks the index in its own way whatever the quals select.

#include "pg_am/pg_zelto_options.h"

extern "C" {
#include "nodes/pathnodes.h"
#include "optimizer/cost.h"
#include "optimizer/optimizer.h"
#include "utils/selfuncs.h"
#include "utils/spccache.h"
}

void zelto_costestimate(PlannerInfo *root, IndexPath *path, double loop_count, Cost *indexStartupCost, Cost *indexTotalCost,
                        Selectivity *indexSelectivity, double *indexCorrelation, double *indexPages)
{
   // Only server calls here, which raise their own errors; nothing of ours lives in this frame.
   IndexOptInfo *index = path->indexinfo;
   List *index_quals = get_quals_from_indexclauses(path->indexclauses);
   List *selectivity_quals = add_predicate_to_index_quals(index, index_quals);

   double num_sa_scans = 1;
   ListCell *l;
   foreach (l, index_quals)
   {
      RestrictInfo *rinfo = lfirst_node(RestrictInfo, l);
      if (IsA(rinfo->clause, ScalarArrayOpExpr))
      {
         ScalarArrayOpExpr *saop = (ScalarArrayOpExpr *)rinfo->clause;
         int alength = estimate_array_length((Node *)lsecond(saop->args));
         if (alength > 1)
            num_sa_scans *= alength;
      }
   }

   *indexSelectivity = clauselist_selectivity(root, selectivity_quals, index->rel->relid, JOIN_INNER, NULL);

   double spc_random_page_cost = 0;
   get_tablespace_page_costs(index->reltablespace, &spc_random_page_cost, NULL);

   double outer_scans = loop_count > 1 ? loop_count : 1;
   double num_scans = outer_scans * num_sa_scans;
   Cost total;
   if (num_scans > 1)
      total = index_pages_fetched(num_scans, index->pages, (double)index->pages, root) * spc_random_page_cost / outer_scans;
   else
      total = spc_random_page_cost;
   // A small term for the index's size, so that of two otherwise equal indexes the smaller wins.
   total += index->pages * spc_random_page_cost / 100000.0;

   QualCost qual_cost;
   cost_qual_eval(&qual_cost, index_quals, root);
   double op_cost = cpu_operator_cost * list_length(index_quals);
   double arg_cost = qual_cost.startup + qual_cost.per_tuple - op_cost;
   if (arg_cost < 0)
      arg_cost = 0;
   if (indexStartupCost != NULL)
      *indexStartupCost = arg_cost;
   total += arg_cost + (cpu_index_tuple_cost + op_cost) * num_sa_scans;
   total += num_sa_scans * 100.0 * cpu_operator_cost;

   *indexTotalCost = total;
   *indexCorrelation = -1.0;
   *indexPages = 1.0;
}
