-- complain if script is sourced in psql, rather than via ALTER EXTENSION
\echo Use "ALTER EXTENSION zelto UPDATE TO '1.7.11'" to load this file. \quit

-- Index access method: bitmap scans and selectivity estimates.

-- Selectivity estimates: each search operator asks the zelto index on its column (a sample of the
-- index's own pages and shadow tables), else answers a default of its kind.
CREATE FUNCTION _sub_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_sub_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _exact_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_exact_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _smarts_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_smarts_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _gross_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_gross_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _mass_less_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_mass_less_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _mass_great_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_mass_great_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _sim_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_sim_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _rsub_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_rsub_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _rexact_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_rexact_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _rsmarts_sel(internal, oid, internal, integer) RETURNS float8
   AS 'MODULE_PATHNAME', '_rsmarts_sel' LANGUAGE C STABLE STRICT PARALLEL SAFE;
ALTER OPERATOR @ (text, sub) SET (RESTRICT = _sub_sel);
ALTER OPERATOR @ (bytea, sub) SET (RESTRICT = _sub_sel);
ALTER OPERATOR @ (text, exact) SET (RESTRICT = _exact_sel);
ALTER OPERATOR @ (bytea, exact) SET (RESTRICT = _exact_sel);
ALTER OPERATOR @ (text, smarts) SET (RESTRICT = _smarts_sel);
ALTER OPERATOR @ (bytea, smarts) SET (RESTRICT = _smarts_sel);
ALTER OPERATOR @ (text, gross) SET (RESTRICT = _gross_sel);
ALTER OPERATOR @ (bytea, gross) SET (RESTRICT = _gross_sel);
ALTER OPERATOR < (text, mass) SET (RESTRICT = _mass_less_sel);
ALTER OPERATOR < (bytea, mass) SET (RESTRICT = _mass_less_sel);
ALTER OPERATOR > (text, mass) SET (RESTRICT = _mass_great_sel);
ALTER OPERATOR > (bytea, mass) SET (RESTRICT = _mass_great_sel);
ALTER OPERATOR @ (text, sim) SET (RESTRICT = _sim_sel);
ALTER OPERATOR @ (bytea, sim) SET (RESTRICT = _sim_sel);
ALTER OPERATOR @ (text, rsub) SET (RESTRICT = _rsub_sel);
ALTER OPERATOR @ (bytea, rsub) SET (RESTRICT = _rsub_sel);
ALTER OPERATOR @ (text, rexact) SET (RESTRICT = _rexact_sel);
ALTER OPERATOR @ (bytea, rexact) SET (RESTRICT = _rexact_sel);
ALTER OPERATOR @ (text, rsmarts) SET (RESTRICT = _rsmarts_sel);
ALTER OPERATOR @ (bytea, rsmarts) SET (RESTRICT = _rsmarts_sel);
-- What one row's match costs, as measured beside a sequential page read with its rows (about 5 us): the
-- query parsed once per statement, each target read from its text and matched (40 to 60 us).
ALTER FUNCTION matchsub(text, sub) COST 4000;
ALTER FUNCTION matchsub(bytea, sub) COST 4000;
ALTER FUNCTION _sub_internal(text, text, text) COST 4000;
ALTER FUNCTION _sub_internal(text, bytea, text) COST 4000;
ALTER FUNCTION matchsmarts(text, smarts) COST 4000;
ALTER FUNCTION matchsmarts(bytea, smarts) COST 4000;
ALTER FUNCTION _smarts_internal(text, text, text) COST 4000;
ALTER FUNCTION _smarts_internal(text, bytea, text) COST 4000;
ALTER FUNCTION matchexact(text, exact) COST 5000;
ALTER FUNCTION matchexact(bytea, exact) COST 5000;
ALTER FUNCTION _exact_internal(text, text, text) COST 5000;
ALTER FUNCTION _exact_internal(text, bytea, text) COST 5000;
ALTER FUNCTION matchgross(text, gross) COST 3000;
ALTER FUNCTION matchgross(bytea, gross) COST 3000;
ALTER FUNCTION _gross_internal(text, text, text) COST 3000;
ALTER FUNCTION _gross_internal(text, text, bytea) COST 3000;
ALTER FUNCTION matchsim(text, sim) COST 5000;
ALTER FUNCTION matchsim(bytea, sim) COST 5000;
ALTER FUNCTION _sim_internal(real, real, text, text, text) COST 5000;
ALTER FUNCTION _sim_internal(real, real, text, bytea, text) COST 5000;
ALTER FUNCTION _match_mass_less(text, mass) COST 2400;
ALTER FUNCTION _match_mass_less(bytea, mass) COST 2400;
ALTER FUNCTION _match_mass_great(text, mass) COST 2400;
ALTER FUNCTION _match_mass_great(bytea, mass) COST 2400;
ALTER FUNCTION matchrsub(text, rsub) COST 5000;
ALTER FUNCTION matchrsub(bytea, rsub) COST 5000;
ALTER FUNCTION _rsub_internal(text, text, text) COST 5000;
ALTER FUNCTION _rsub_internal(text, bytea, text) COST 5000;
ALTER FUNCTION matchrsmarts(text, rsmarts) COST 5000;
ALTER FUNCTION matchrsmarts(bytea, rsmarts) COST 5000;
ALTER FUNCTION _rsmarts_internal(text, text, text) COST 5000;
ALTER FUNCTION _rsmarts_internal(text, bytea, text) COST 5000;
ALTER FUNCTION matchrexact(text, rexact) COST 5000;
ALTER FUNCTION matchrexact(bytea, rexact) COST 5000;
ALTER FUNCTION _rexact_internal(text, text, text) COST 5000;
ALTER FUNCTION _rexact_internal(text, bytea, text) COST 5000;

-- Match functions: volatility, so that remote servers may be sent the conditions.

-- Configuration and administration: dumped configuration rows, shadow-table ownership.
