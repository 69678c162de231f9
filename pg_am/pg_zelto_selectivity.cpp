// Restriction selectivity of the search operators: what a zelto index on the column tells of the
// condition (pg_core/zelto_pg_estimate), else a default of the search kind. Planning never fails here:
// a query the core refuses, a column without an index or any failure gives the default.

#include "pg_am/pg_zelto_selectivity.h"

#include "pg_am/pg_zelto_options.h"
#include "pg_common/zelto_pg_error.h"

extern "C"
{
#include "optimizer/optimizer.h"
#include "utils/selfuncs.h"
}

#undef printf
#undef snprintf

using namespace tavrel;

// The method's build callback tells its indexes from those of another method that shares the cost
// estimate (a module without the access method, as the test module, has none: it asks no index).
extern "C" __attribute__((weak)) IndexBuildResult *zelto_build(Relation heap, Relation index, IndexInfo *indexInfo);

namespace
{

   // Without an index to ask: substructure and SMARTS queries are mostly fragments that a small share of
   // the rows holds, exact queries name one structure, a formula few, a similarity window few, and a mass
   // bound cuts a range as the server's own inequalities are guessed.
   double defaultSelectivity(int strategy, double rows)
   {
      switch (strategy)
      {
      case ZELTO_SEARCH_SUB:
      case ZELTO_SEARCH_SMARTS:
         return 0.05;
      case ZELTO_SEARCH_EXACT:
         return rows > 1 ? 1.0 / rows : 1.0;
      case ZELTO_SEARCH_GROSS:
         return 0.005;
      case ZELTO_SEARCH_MASS_BELOW:
      case ZELTO_SEARCH_MASS_ABOVE:
         return DEFAULT_INEQ_SEL;
      case ZELTO_SEARCH_SIM:
         return 0.001;
      default:
         return DEFAULT_MATCHING_SEL;
      }
   }

   // The index's answer; a failure of ours (a query the core refuses) gives none. A server error trapped on
   // the way is left in failure, to be raised once nothing of ours is alive: the server's own state (a
   // buffer read that failed) is only made sound again by the abort that follows it.
   bool estimateOpen(Relation index, int strategy, Datum argument, ZeltoPgEstimate &out, ZeltoPgFailure &failure) noexcept
   {
      bool known = false;
      try
      {
         known = ZeltoPgEstimator::estimate(index, strategy, argument, out);
      }
      catch (...)
      {
         known = false;
      }
      failure.failed = false;
      if (zeltoPgTakeKeptFailure(failure))
         known = false;
      return known;
   }

   // The first zelto index of rel whose key is the column var and whose operator class searches with
   // the operator by the strategy.
   IndexOptInfo *zeltoIndexOf(RelOptInfo *rel, Var *var, Oid op, int strategy)
   {
      if (rel == NULL || var == NULL || !IsA(var, Var) || (Index)var->varno != rel->relid)
         return NULL;
      ListCell *lc;
      foreach (lc, rel->indexlist)
      {
         IndexOptInfo *index = (IndexOptInfo *)lfirst(lc);
         if (index->amcostestimate == (void (*)())zelto_costestimate && index->ncolumns == 1 && index->indexkeys[0] == var->varattno &&
             index->indpred == NIL && get_op_opfamily_strategy(op, index->opfamily[0]) == strategy)
            return index;
      }
      return NULL;
   }

   // The restriction estimator of the search kind `strategy`: server calls only, so that a server error
   // never passes over an object of ours.
   double selectivityOf(FunctionCallInfo fcinfo, int strategy)
   {
      PlannerInfo *root = (PlannerInfo *)PG_GETARG_POINTER(0);
      List *args = (List *)PG_GETARG_POINTER(2);
      int varRelid = PG_GETARG_INT32(3);
      VariableStatData vardata;
      Node *other = NULL;
      bool varonleft = true;
      if (!get_restriction_variable(root, args, varRelid, &vardata, &other, &varonleft))
         return defaultSelectivity(strategy, 0);
      double rows = vardata.rel != NULL ? vardata.rel->tuples : 0;
      double selectivity = defaultSelectivity(strategy, rows);
      if (!varonleft || other == NULL || !IsA(other, Const))
      {
         ReleaseVariableStats(vardata);
         return selectivity;
      }
      if (((Const *)other)->constisnull)
      {
         ReleaseVariableStats(vardata);
         return 0.0;
      }
      IndexOptInfo *index = zeltoIndexOf(vardata.rel, (Var *)vardata.var, PG_GETARG_OID(1), strategy);
      if (index != NULL)
      {
         ZeltoPgEstimate estimate;
         if (zeltoPgIndexEstimate(index, strategy, other, estimate))
         {
            double structures = estimate.structures;
            double base = rows > structures ? rows : structures;
            selectivity = base > 0 ? estimate.matches * structures / base : 0;
         }
      }
      ReleaseVariableStats(vardata);
      CLAMP_PROBABILITY(selectivity);
      return selectivity;
   }
} // namespace

namespace tavrel
{
   bool zeltoPgIndexEstimate(IndexOptInfo *index, int strategy, Node *argument, ZeltoPgEstimate &out)
   {
      if (argument == NULL || !IsA(argument, Const) || ((Const *)argument)->constisnull)
         return false;
      Relation rel = index_open(index->indexoid, AccessShareLock);
      bool known = false;
      ZeltoPgFailure failure;
      failure.failed = false;
      // only an index of this method, laid out (an unlogged one after a crash reset has no blocks yet)
      if (zelto_build != NULL && rel->rd_indam != NULL && rel->rd_indam->ambuild == zelto_build &&
          (rel->rd_rel->relpersistence != RELPERSISTENCE_UNLOGGED || RelationGetNumberOfBlocks(rel) > 0))
         known = estimateOpen(rel, strategy, ((Const *)argument)->constvalue, out, failure);
      index_close(rel, AccessShareLock);
      if (failure.failed)
         zeltoPgRaise(failure, __FILE__, __LINE__, __func__);
      return known;
   }
} // namespace tavrel

extern "C"
{
#define ZELTO_SELECTIVITY(name, strategy)                                                                  \
   PG_FUNCTION_INFO_V1(name);                                                                              \
   Datum name(PG_FUNCTION_ARGS);                                                                           \
   Datum name(PG_FUNCTION_ARGS)                                                                            \
   {                                                                                                       \
      PG_RETURN_FLOAT8(selectivityOf(fcinfo, strategy));                                                   \
   }

   ZELTO_SELECTIVITY(_sub_sel, ZELTO_SEARCH_SUB)
   ZELTO_SELECTIVITY(_exact_sel, ZELTO_SEARCH_EXACT)
   ZELTO_SELECTIVITY(_smarts_sel, ZELTO_SEARCH_SMARTS)
   ZELTO_SELECTIVITY(_gross_sel, ZELTO_SEARCH_GROSS)
   ZELTO_SELECTIVITY(_mass_less_sel, ZELTO_SEARCH_MASS_BELOW)
   ZELTO_SELECTIVITY(_mass_great_sel, ZELTO_SEARCH_MASS_ABOVE)
   ZELTO_SELECTIVITY(_sim_sel, ZELTO_SEARCH_SIM)
   // reaction indexes number their strategies as the molecule ones: 1 substructure, 2 exact, 3 SMARTS
   ZELTO_SELECTIVITY(_rsub_sel, ZELTO_SEARCH_SUB)
   ZELTO_SELECTIVITY(_rexact_sel, ZELTO_SEARCH_EXACT)
   ZELTO_SELECTIVITY(_rsmarts_sel, ZELTO_SEARCH_SMARTS)
}
