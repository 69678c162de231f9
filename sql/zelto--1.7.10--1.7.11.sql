-- complain if script is sourced in psql, rather than via ALTER EXTENSION
\echo Use "ALTER EXTENSION zelto UPDATE TO '1.7.11'" to load this file. \quit

-- Index access method: bitmap scans and selectivity estimates.

-- Match functions: volatility, so that remote servers may be sent the conditions.
-- The answers of these functions depend only on their arguments and the configuration tables, which
-- change only with a REINDEX (an index, a cached plan or a folded constant keeps the answers of the
-- configuration it saw). Declared immutable, the operators' conditions may be sent to the servers of
-- foreign tables and the functions used in index expressions; files, indexes, profiling counters and the
-- caller token stay volatile.
ALTER FUNCTION matchsub(text, sub) IMMUTABLE;
ALTER FUNCTION matchsub(bytea, sub) IMMUTABLE;
ALTER FUNCTION matchexact(text, exact) IMMUTABLE;
ALTER FUNCTION matchexact(bytea, exact) IMMUTABLE;
ALTER FUNCTION matchsmarts(text, smarts) IMMUTABLE;
ALTER FUNCTION matchsmarts(bytea, smarts) IMMUTABLE;
ALTER FUNCTION matchgross(text, gross) IMMUTABLE;
ALTER FUNCTION matchgross(bytea, gross) IMMUTABLE;
ALTER FUNCTION matchsim(text, sim) IMMUTABLE;
ALTER FUNCTION matchsim(bytea, sim) IMMUTABLE;
ALTER FUNCTION _match_mass_less(text, mass) IMMUTABLE;
ALTER FUNCTION _match_mass_less(bytea, mass) IMMUTABLE;
ALTER FUNCTION _match_mass_great(text, mass) IMMUTABLE;
ALTER FUNCTION _match_mass_great(bytea, mass) IMMUTABLE;
ALTER FUNCTION matchrsub(text, rsub) IMMUTABLE;
ALTER FUNCTION matchrsub(bytea, rsub) IMMUTABLE;
ALTER FUNCTION matchrexact(text, rexact) IMMUTABLE;
ALTER FUNCTION matchrexact(bytea, rexact) IMMUTABLE;
ALTER FUNCTION matchrsmarts(text, rsmarts) IMMUTABLE;
ALTER FUNCTION matchrsmarts(bytea, rsmarts) IMMUTABLE;
-- The per-row functions behind them and beside them.
ALTER FUNCTION _sub_internal(text, text, text) IMMUTABLE;
ALTER FUNCTION _sub_internal(text, bytea, text) IMMUTABLE;
ALTER FUNCTION _smarts_internal(text, text, text) IMMUTABLE;
ALTER FUNCTION _smarts_internal(text, bytea, text) IMMUTABLE;
ALTER FUNCTION _exact_internal(text, text, text) IMMUTABLE;
ALTER FUNCTION _exact_internal(text, bytea, text) IMMUTABLE;
ALTER FUNCTION _gross_internal(text, text, text) IMMUTABLE;
ALTER FUNCTION _gross_internal(text, text, bytea) IMMUTABLE;
ALTER FUNCTION _sim_internal(real, real, text, text, text) IMMUTABLE;
ALTER FUNCTION _sim_internal(real, real, text, bytea, text) IMMUTABLE;
ALTER FUNCTION getsimilarity(text, text, text) IMMUTABLE;
ALTER FUNCTION getsimilarity(bytea, text, text) IMMUTABLE;
ALTER FUNCTION _rsub_internal(text, text, text) IMMUTABLE;
ALTER FUNCTION _rsub_internal(text, bytea, text) IMMUTABLE;
ALTER FUNCTION _rsmarts_internal(text, text, text) IMMUTABLE;
ALTER FUNCTION _rsmarts_internal(text, bytea, text) IMMUTABLE;
ALTER FUNCTION _rexact_internal(text, text, text) IMMUTABLE;
ALTER FUNCTION _rexact_internal(text, bytea, text) IMMUTABLE;
ALTER FUNCTION smiles(text) IMMUTABLE;
ALTER FUNCTION smiles(bytea) IMMUTABLE;
ALTER FUNCTION cansmiles(text) IMMUTABLE;
ALTER FUNCTION cansmiles(bytea) IMMUTABLE;
ALTER FUNCTION molfile(text) IMMUTABLE;
ALTER FUNCTION molfile(bytea) IMMUTABLE;
ALTER FUNCTION cml(text) IMMUTABLE;
ALTER FUNCTION cml(bytea) IMMUTABLE;
ALTER FUNCTION gross(text) IMMUTABLE;
ALTER FUNCTION gross(bytea) IMMUTABLE;
ALTER FUNCTION checkmolecule(text) IMMUTABLE;
ALTER FUNCTION checkmolecule(bytea) IMMUTABLE;
ALTER FUNCTION getmass(text) IMMUTABLE;
ALTER FUNCTION getmass(bytea) IMMUTABLE;
ALTER FUNCTION getweight(text, text) IMMUTABLE;
ALTER FUNCTION getweight(bytea, text) IMMUTABLE;
ALTER FUNCTION fingerprint(text, text) IMMUTABLE;
ALTER FUNCTION fingerprint(bytea, text) IMMUTABLE;
ALTER FUNCTION compactmolecule(text, boolean) IMMUTABLE;
ALTER FUNCTION compactmolecule(bytea, boolean) IMMUTABLE;
ALTER FUNCTION inchi(text, text) IMMUTABLE;
ALTER FUNCTION inchi(bytea, text) IMMUTABLE;
ALTER FUNCTION inchikey(text) IMMUTABLE;
ALTER FUNCTION rxnfile(text) IMMUTABLE;
ALTER FUNCTION rxnfile(bytea) IMMUTABLE;
ALTER FUNCTION rcml(text) IMMUTABLE;
ALTER FUNCTION rcml(bytea) IMMUTABLE;
ALTER FUNCTION rsmiles(text) IMMUTABLE;
ALTER FUNCTION rsmiles(bytea) IMMUTABLE;
ALTER FUNCTION checkreaction(text) IMMUTABLE;
ALTER FUNCTION checkreaction(bytea) IMMUTABLE;
ALTER FUNCTION aam(text, text) IMMUTABLE;
ALTER FUNCTION aam(bytea, text) IMMUTABLE;
ALTER FUNCTION rfingerprint(text, text) IMMUTABLE;
ALTER FUNCTION rfingerprint(bytea, text) IMMUTABLE;
ALTER FUNCTION compactreaction(text, boolean) IMMUTABLE;
ALTER FUNCTION compactreaction(bytea, boolean) IMMUTABLE;
ALTER FUNCTION getname(text) IMMUTABLE;
ALTER FUNCTION getname(bytea) IMMUTABLE;

-- Configuration and administration: dumped configuration rows, shadow-table ownership.
