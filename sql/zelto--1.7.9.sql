-- complain if script is sourced in psql, rather than via CREATE EXTENSION
\echo Use "CREATE EXTENSION zelto" to load this file. \quit

CREATE FUNCTION getversion() RETURNS text
   AS 'MODULE_PATHNAME', 'getversion'
   LANGUAGE C IMMUTABLE STRICT;

-- The module's caller token test; nothing in the module depends on it, and only roles granted EXECUTE
-- may call it.
CREATE FUNCTION _internal_func_check(integer) RETURNS boolean
   AS 'MODULE_PATHNAME', '_internal_func_check'
   LANGUAGE C VOLATILE STRICT;
REVOKE EXECUTE ON FUNCTION _internal_func_check(integer) FROM PUBLIC;

-- Configuration of every call and of every new index: integer settings by name and the tautomer rules.
-- Rows are read by the functions of this schema on every call; only the owner may change them.
CREATE TABLE zelto_config (
   cname text NOT NULL,
   cvalue text NOT NULL
);
CREATE TABLE zelto_tau_config (
   rule_idx integer NOT NULL,
   tau_beg text NOT NULL,
   tau_end text NOT NULL
);
INSERT INTO zelto_config (cname, cvalue) VALUES
   ('treat-x-as-pseudoatom', '0'),
   ('ignore-closing-bond-direction-mismatch', '0'),
   ('FP_ORD_SIZE', '25'),
   ('FP_ANY_SIZE', '15'),
   ('FP_TAU_SIZE', '10'),
   ('FP_SIM_SIZE', '8'),
   ('SUB_SCREENING_MAX_BITS', '8'),
   ('SIM_SCREENING_PASS_MARK', '128');
INSERT INTO zelto_tau_config (rule_idx, tau_beg, tau_end) VALUES
   (1, 'N,O,P,S,As,Se,Sb,Te', 'N,O,P,S,As,Se,Sb,Te'),
   (2, '0C', 'N,O,P,S'),
   (3, '1C', 'N,O');
REVOKE ALL ON zelto_config, zelto_tau_config FROM PUBLIC;
GRANT SELECT ON zelto_config, zelto_tau_config TO PUBLIC;

-- The mass value: its stored form is its own zero-terminated text, read as a number when compared.
CREATE TYPE mass;
CREATE FUNCTION _mass_in(cstring) RETURNS mass
   AS 'MODULE_PATHNAME', '_mass_in'
   LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION _mass_out(mass) RETURNS cstring
   AS 'MODULE_PATHNAME', '_mass_out'
   LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE TYPE mass (
   INPUT = _mass_in,
   OUTPUT = _mass_out,
   INTERNALLENGTH = -2,
   ALIGNMENT = char,
   STORAGE = plain
);

-- Match functions of one row. Each call opens a core session, reads the configuration and parses the
-- query: stable, and costly next to a plain operator. Targets are text or bytea.
CREATE FUNCTION _sub_internal(text, text, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_sub_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _sub_internal(text, bytea, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_sub_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _smarts_internal(text, text, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_smarts_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _smarts_internal(text, bytea, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_smarts_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _exact_internal(text, text, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_exact_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _exact_internal(text, bytea, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_exact_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
-- (sign, formula, target)
CREATE FUNCTION _gross_internal(text, text, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_gross_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _gross_internal(text, text, bytea) RETURNS boolean
   AS 'MODULE_PATHNAME', '_gross_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
-- (min, max, query, target, options)
CREATE FUNCTION _sim_internal(real, real, text, text, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_sim_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _sim_internal(real, real, text, bytea, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_sim_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
-- (target, query, options): the target comes first.
CREATE FUNCTION getsimilarity(text, text, text) RETURNS real
   AS 'MODULE_PATHNAME', 'getsimilarity'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION getsimilarity(bytea, text, text) RETURNS real
   AS 'MODULE_PATHNAME', 'getsimilarity'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _match_mass_less(text, mass) RETURNS boolean
   AS 'MODULE_PATHNAME', '_match_mass_less'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION _match_mass_less(bytea, mass) RETURNS boolean
   AS 'MODULE_PATHNAME', '_match_mass_less'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION _match_mass_great(text, mass) RETURNS boolean
   AS 'MODULE_PATHNAME', '_match_mass_great'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION _match_mass_great(bytea, mass) RETURNS boolean
   AS 'MODULE_PATHNAME', '_match_mass_great'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;

-- Conversions and properties of one molecule, text or bytea.
CREATE FUNCTION smiles(text) RETURNS text AS 'MODULE_PATHNAME', 'smiles' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION smiles(bytea) RETURNS text AS 'MODULE_PATHNAME', 'smiles' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION cansmiles(text) RETURNS text AS 'MODULE_PATHNAME', 'cansmiles' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION cansmiles(bytea) RETURNS text AS 'MODULE_PATHNAME', 'cansmiles' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION molfile(text) RETURNS text AS 'MODULE_PATHNAME', 'molfile' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION molfile(bytea) RETURNS text AS 'MODULE_PATHNAME', 'molfile' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION cml(text) RETURNS text AS 'MODULE_PATHNAME', 'cml' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION cml(bytea) RETURNS text AS 'MODULE_PATHNAME', 'cml' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION gross(text) RETURNS text AS 'MODULE_PATHNAME', 'gross' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION gross(bytea) RETURNS text AS 'MODULE_PATHNAME', 'gross' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION checkmolecule(text) RETURNS text AS 'MODULE_PATHNAME', 'checkmolecule' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION checkmolecule(bytea) RETURNS text AS 'MODULE_PATHNAME', 'checkmolecule' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION getmass(text) RETURNS real AS 'MODULE_PATHNAME', 'getmass' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION getmass(bytea) RETURNS real AS 'MODULE_PATHNAME', 'getmass' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION getweight(text, text) RETURNS real AS 'MODULE_PATHNAME', 'getweight' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION getweight(bytea, text) RETURNS real AS 'MODULE_PATHNAME', 'getweight' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION fingerprint(text, text) RETURNS bytea AS 'MODULE_PATHNAME', 'fingerprint' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION fingerprint(bytea, text) RETURNS bytea AS 'MODULE_PATHNAME', 'fingerprint' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION compactmolecule(text, boolean) RETURNS bytea AS 'MODULE_PATHNAME', 'compactmolecule' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION compactmolecule(bytea, boolean) RETURNS bytea AS 'MODULE_PATHNAME', 'compactmolecule' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION inchi(text, text) RETURNS text AS 'MODULE_PATHNAME', 'inchi' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION inchi(bytea, text) RETURNS text AS 'MODULE_PATHNAME', 'inchi' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION inchikey(text) RETURNS text AS 'MODULE_PATHNAME', 'inchikey' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;

-- ---- Index: access method, query rows, operators, operator classes ----

CREATE FUNCTION zelto_handler(internal) RETURNS index_am_handler
   AS 'MODULE_PATHNAME', 'zelto_handler'
   LANGUAGE C;
CREATE ACCESS METHOD zelto TYPE INDEX HANDLER zelto_handler;

-- The right-hand sides of the search operators: m @ ('c1ccccc1', '')::sub and the like.
CREATE TYPE sub AS (query text, options text);
CREATE TYPE exact AS (query text, options text);
CREATE TYPE smarts AS (query text, options text);
CREATE TYPE gross AS (sign text, formula text);
CREATE TYPE sim AS (min real, max real, query text, options text);

-- Operator functions: PL/pgSQL, so that the planner keeps the operators (an SQL body would be inlined and
-- the index never chosen); the per-row function is named with its schema, whatever the caller's path.
CREATE FUNCTION matchsub(text, sub) RETURNS boolean AS $$
BEGIN RETURN @extschema@._sub_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchsub(bytea, sub) RETURNS boolean AS $$
BEGIN RETURN @extschema@._sub_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchexact(text, exact) RETURNS boolean AS $$
BEGIN RETURN @extschema@._exact_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchexact(bytea, exact) RETURNS boolean AS $$
BEGIN RETURN @extschema@._exact_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchsmarts(text, smarts) RETURNS boolean AS $$
BEGIN RETURN @extschema@._smarts_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchsmarts(bytea, smarts) RETURNS boolean AS $$
BEGIN RETURN @extschema@._smarts_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchgross(text, gross) RETURNS boolean AS $$
BEGIN RETURN @extschema@._gross_internal($2.sign, $2.formula, $1); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchgross(bytea, gross) RETURNS boolean AS $$
BEGIN RETURN @extschema@._gross_internal($2.sign, $2.formula, $1); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchsim(text, sim) RETURNS boolean AS $$
BEGIN RETURN @extschema@._sim_internal($2.min, $2.max, $2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchsim(bytea, sim) RETURNS boolean AS $$
BEGIN RETURN @extschema@._sim_internal($2.min, $2.max, $2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;

CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = sub, PROCEDURE = matchsub, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = bytea, RIGHTARG = sub, PROCEDURE = matchsub, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = exact, PROCEDURE = matchexact, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = bytea, RIGHTARG = exact, PROCEDURE = matchexact, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = smarts, PROCEDURE = matchsmarts, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = bytea, RIGHTARG = smarts, PROCEDURE = matchsmarts, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = gross, PROCEDURE = matchgross, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = bytea, RIGHTARG = gross, PROCEDURE = matchgross, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR < (LEFTARG = text, RIGHTARG = mass, PROCEDURE = _match_mass_less, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR < (LEFTARG = bytea, RIGHTARG = mass, PROCEDURE = _match_mass_less, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR > (LEFTARG = text, RIGHTARG = mass, PROCEDURE = _match_mass_great, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR > (LEFTARG = bytea, RIGHTARG = mass, PROCEDURE = _match_mass_great, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = sim, PROCEDURE = matchsim, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = bytea, RIGHTARG = sim, PROCEDURE = matchsim, RESTRICT = contsel, JOIN = contjoinsel);

-- Molecule indexes; the name of support function 1 selects the molecule engine.
CREATE OPERATOR CLASS molecule DEFAULT FOR TYPE text USING zelto AS
   OPERATOR 1 @ (text, sub),
   OPERATOR 2 @ (text, exact),
   OPERATOR 3 @ (text, smarts),
   OPERATOR 4 @ (text, gross),
   OPERATOR 5 < (text, mass),
   OPERATOR 6 > (text, mass),
   OPERATOR 7 @ (text, sim),
   FUNCTION 1 matchsub(text, sub);
CREATE OPERATOR CLASS molecule_bytea DEFAULT FOR TYPE bytea USING zelto AS
   OPERATOR 1 @ (bytea, sub),
   OPERATOR 2 @ (bytea, exact),
   OPERATOR 3 @ (bytea, smarts),
   OPERATOR 4 @ (bytea, gross),
   OPERATOR 5 < (bytea, mass),
   OPERATOR 6 > (bytea, mass),
   OPERATOR 7 @ (bytea, sim),
   FUNCTION 1 matchsub(bytea, sub);

-- ---- Reactions: match functions of one row, conversions and properties ----

CREATE FUNCTION _rsub_internal(text, text, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_rsub_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _rsub_internal(text, bytea, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_rsub_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _rsmarts_internal(text, text, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_rsmarts_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _rsmarts_internal(text, bytea, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_rsmarts_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _rexact_internal(text, text, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_rexact_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION _rexact_internal(text, bytea, text) RETURNS boolean
   AS 'MODULE_PATHNAME', '_rexact_internal'
   LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION rxnfile(text) RETURNS text AS 'MODULE_PATHNAME', 'rxnfile' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION rxnfile(bytea) RETURNS text AS 'MODULE_PATHNAME', 'rxnfile' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION rcml(text) RETURNS text AS 'MODULE_PATHNAME', 'rcml' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION rcml(bytea) RETURNS text AS 'MODULE_PATHNAME', 'rcml' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION rsmiles(text) RETURNS text AS 'MODULE_PATHNAME', 'rsmiles' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION rsmiles(bytea) RETURNS text AS 'MODULE_PATHNAME', 'rsmiles' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION checkreaction(text) RETURNS text AS 'MODULE_PATHNAME', 'checkreaction' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION checkreaction(bytea) RETURNS text AS 'MODULE_PATHNAME', 'checkreaction' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION aam(text, text) RETURNS text AS 'MODULE_PATHNAME', 'aam' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION aam(bytea, text) RETURNS text AS 'MODULE_PATHNAME', 'aam' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION rfingerprint(text, text) RETURNS bytea AS 'MODULE_PATHNAME', 'rfingerprint' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION rfingerprint(bytea, text) RETURNS bytea AS 'MODULE_PATHNAME', 'rfingerprint' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION compactreaction(text, boolean) RETURNS bytea AS 'MODULE_PATHNAME', 'compactreaction' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION compactreaction(bytea, boolean) RETURNS bytea AS 'MODULE_PATHNAME', 'compactreaction' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;

-- ---- Reaction index: query rows, operators, operator classes ----

-- The right-hand sides of the reaction search operators: r @ ('C>>CO', '')::rsub and the like.
CREATE TYPE rsub AS (query text, options text);
CREATE TYPE rexact AS (query text, options text);
CREATE TYPE rsmarts AS (query text, options text);

-- PL/pgSQL for the same reason as the molecule operator functions: the planner keeps the operators.
CREATE FUNCTION matchrsub(text, rsub) RETURNS boolean AS $$
BEGIN RETURN @extschema@._rsub_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchrsub(bytea, rsub) RETURNS boolean AS $$
BEGIN RETURN @extschema@._rsub_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchrexact(text, rexact) RETURNS boolean AS $$
BEGIN RETURN @extschema@._rexact_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchrexact(bytea, rexact) RETURNS boolean AS $$
BEGIN RETURN @extschema@._rexact_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchrsmarts(text, rsmarts) RETURNS boolean AS $$
BEGIN RETURN @extschema@._rsmarts_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;
CREATE FUNCTION matchrsmarts(bytea, rsmarts) RETURNS boolean AS $$
BEGIN RETURN @extschema@._rsmarts_internal($2.query, $1, $2.options); END $$
   LANGUAGE plpgsql STABLE STRICT PARALLEL SAFE COST 1000;

CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = rsub, PROCEDURE = matchrsub, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = bytea, RIGHTARG = rsub, PROCEDURE = matchrsub, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = rexact, PROCEDURE = matchrexact, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = bytea, RIGHTARG = rexact, PROCEDURE = matchrexact, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = text, RIGHTARG = rsmarts, PROCEDURE = matchrsmarts, RESTRICT = contsel, JOIN = contjoinsel);
CREATE OPERATOR @ (LEFTARG = bytea, RIGHTARG = rsmarts, PROCEDURE = matchrsmarts, RESTRICT = contsel, JOIN = contjoinsel);

-- Reaction indexes, named in CREATE INDEX (the molecule classes are the defaults); the name of support
-- function 1 selects the reaction engine.
CREATE OPERATOR CLASS reaction FOR TYPE text USING zelto AS
   OPERATOR 1 @ (text, rsub),
   OPERATOR 2 @ (text, rexact),
   OPERATOR 3 @ (text, rsmarts),
   FUNCTION 1 matchrsub(text, rsub);
CREATE OPERATOR CLASS reaction_bytea FOR TYPE bytea USING zelto AS
   OPERATOR 1 @ (bytea, rsub),
   OPERATOR 2 @ (bytea, rexact),
   OPERATOR 3 @ (bytea, rsmarts),
   FUNCTION 1 matchrsub(bytea, rsub);

-- ---- Imports, exports, server files and reports ----

-- Imports read a file of the server host with the server's rights: only superusers and roles with the
-- privileges of pg_read_server_files, as for COPY FROM a file; the rows are inserted with the caller's
-- rights. Not strict: a NULL list imports the structures alone, a NULL name is refused by the function.
-- (table, structure column, property-to-column list, file)
CREATE FUNCTION importsdf(text, text, text, text) RETURNS void
   AS 'MODULE_PATHNAME', 'importsdf' LANGUAGE C VOLATILE PARALLEL UNSAFE;
CREATE FUNCTION importrdf(text, text, text, text) RETURNS void
   AS 'MODULE_PATHNAME', 'importrdf' LANGUAGE C VOLATILE PARALLEL UNSAFE;
-- (table, structure column, identifier column, file)
CREATE FUNCTION importsmiles(text, text, text, text) RETURNS void
   AS 'MODULE_PATHNAME', 'importsmiles' LANGUAGE C VOLATILE PARALLEL UNSAFE;
CREATE FUNCTION filetotext(text) RETURNS text
   AS 'MODULE_PATHNAME', 'filetotext' LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
CREATE FUNCTION filetoblob(text) RETURNS bytea
   AS 'MODULE_PATHNAME', 'filetoblob' LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
REVOKE EXECUTE ON FUNCTION importsdf(text, text, text, text), importrdf(text, text, text, text),
   importsmiles(text, text, text, text), filetotext(text), filetoblob(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION importsdf(text, text, text, text), importrdf(text, text, text, text),
   importsmiles(text, text, text, text), filetotext(text), filetoblob(text) TO pg_read_server_files;

-- Exports write a file of the server host (an absolute path) with the server's rights: only superusers
-- and roles with the privileges of pg_write_server_files, as for COPY TO a file; the table is read with
-- the caller's rights. (table, structure column, other columns or NULL, file)
CREATE FUNCTION exportsdf(text, text, text, text) RETURNS void
   AS 'MODULE_PATHNAME', 'exportsdf' LANGUAGE C VOLATILE PARALLEL UNSAFE;
CREATE FUNCTION exportrdf(text, text, text, text) RETURNS void
   AS 'MODULE_PATHNAME', 'exportrdf' LANGUAGE C VOLATILE PARALLEL UNSAFE;
REVOKE EXECUTE ON FUNCTION exportsdf(text, text, text, text), exportrdf(text, text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION exportsdf(text, text, text, text), exportrdf(text, text, text, text) TO pg_write_server_files;

-- The name stored in a structure record.
CREATE FUNCTION getname(text) RETURNS text AS 'MODULE_PATHNAME', 'getname' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
CREATE FUNCTION getname(bytea) RETURNS text AS 'MODULE_PATHNAME', 'getname' LANGUAGE C STABLE STRICT PARALLEL SAFE COST 500;
-- The structures of a zelto index whose table the caller may read.
CREATE FUNCTION getindexstructurescount(regclass) RETURNS integer
   AS 'MODULE_PATHNAME', 'getindexstructurescount' LANGUAGE C VOLATILE STRICT PARALLEL UNSAFE;
-- The core's profiling counters of this backend.
CREATE FUNCTION _print_profiling_info() RETURNS void
   AS 'MODULE_PATHNAME', '_print_profiling_info' LANGUAGE C VOLATILE PARALLEL UNSAFE;
CREATE FUNCTION _get_profiling_info() RETURNS cstring
   AS 'MODULE_PATHNAME', '_get_profiling_info' LANGUAGE C VOLATILE PARALLEL UNSAFE;
CREATE FUNCTION _reset_profiling_info() RETURNS void
   AS 'MODULE_PATHNAME', '_reset_profiling_info' LANGUAGE C VOLATILE PARALLEL UNSAFE;
