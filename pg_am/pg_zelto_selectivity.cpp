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

namespace
{
   enum
   {
      STRATEGY_SUB = 1,
      STRATEGY_EXACT = 2,
      STRATEGY_SMARTS = 3,
      STRATEGY_GROSS = 4,
      STRATEGY_MASS_BELOW = 5,
      STRATEGY_MASS_ABOVE = 6,
      STRATEGY_SIM = 7
   };

   // Without an index to ask: substructure and SMARTS queries are mostly fragments that a small share of
   // the rows holds, exact queries name one structure, a formula few, a similarity window few, and a mass
   // bound cuts a range as the server's own inequalities are guessed.
   double defaultSelectivity(int strategy, double rows)
   {
      switch (strategy)
      {
      case STRATEGY_SUB:
      case STRATEGY_SMARTS:
         return 0.05;
      case STRATEGY_EXACT:
         return rows > 1 ? 1.0 / rows : 1.0;
      case STRATEGY_GROSS:
         return 0.005;
      case STRATEGY_MASS_BELOW:
      case STRATEGY_MASS_ABOVE:
         return DEFAULT_INEQ_SEL;
      case STRATEGY_SIM:
         return 0.001;
      default:
         return DEFAULT_MATCHING_SEL;
      }
   }

   bool estimateOpen(Relation index, int strategy, Datum argument, ZeltoPgEstimate &out) noexcept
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
      // a failure trapped on the way was kept for an entry point's ERROR: the default answers instead
      ZeltoPgFailure dropped;
      zeltoPgTakeKeptFailure(dropped);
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
      bool known = estimateOpen(rel, strategy, ((Const *)argument)->constvalue, out);
      index_close(rel, AccessShareLock);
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

   ZELTO_SELECTIVITY(_sub_sel, STRATEGY_SUB)
   ZELTO_SELECTIVITY(_exact_sel, STRATEGY_EXACT)
   ZELTO_SELECTIVITY(_smarts_sel, STRATEGY_SMARTS)
   ZELTO_SELECTIVITY(_gross_sel, STRATEGY_GROSS)
   ZELTO_SELECTIVITY(_mass_less_sel, STRATEGY_MASS_BELOW)
   ZELTO_SELECTIVITY(_mass_great_sel, STRATEGY_MASS_ABOVE)
   ZELTO_SELECTIVITY(_sim_sel, STRATEGY_SIM)
   // reaction indexes number their strategies as the molecule ones: 1 substructure, 2 exact, 3 SMARTS
   ZELTO_SELECTIVITY(_rsub_sel, STRATEGY_SUB)
   ZELTO_SELECTIVITY(_rexact_sel, STRATEGY_EXACT)
   ZELTO_SELECTIVITY(_rsmarts_sel, STRATEGY_SMARTS)
}
