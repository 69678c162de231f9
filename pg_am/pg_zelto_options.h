#ifndef ZELTO_PG_AM_PG_ZELTO_OPTIONS_H
#define ZELTO_PG_AM_PG_ZELTO_OPTIONS_H

#include "pg_common/pg_server.h"

struct PlannerInfo;
struct IndexPath;

// The index options of the access method and its cost estimate. The options are an option kind of their
// own, registered once per process when the module is loaded (zeltoRegisterRelOptions from _PG_init).
void zeltoRegisterRelOptions();

// amoptions: the parsed options record (every field the given value or -1), or null when the kind is not
// registered. Raises the server's own errors for bad options when validating.
bytea *zelto_options(Datum reloptions, bool validate);

// amcostestimate: one index page and one index tuple per scan.
void zelto_costestimate(PlannerInfo *root, IndexPath *path, double loop_count, Cost *indexStartupCost, Cost *indexTotalCost,
                        Selectivity *indexSelectivity, double *indexCorrelation, double *indexPages);

#endif
