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

-- A row inserted into a configuration table takes the place of the row of the same name (rule number), so
-- that a table holds one value per setting and a restore, which writes the dumped rows over the defaults
-- seeded by CREATE EXTENSION, leaves the table as it was dumped.
CREATE FUNCTION _config_replace() RETURNS trigger
   LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
   IF TG_TABLE_NAME = 'zelto_config' THEN
      EXECUTE pg_catalog.format('DELETE FROM %I.%I WHERE cname = $1', TG_TABLE_SCHEMA, TG_TABLE_NAME) USING NEW.cname;
   ELSE
      EXECUTE pg_catalog.format('DELETE FROM %I.%I WHERE rule_idx = $1', TG_TABLE_SCHEMA, TG_TABLE_NAME) USING NEW.rule_idx;
   END IF;
   RETURN NEW;
END $$;
CREATE TRIGGER zelto_config_replace BEFORE INSERT ON zelto_config
   FOR EACH ROW EXECUTE FUNCTION _config_replace();
CREATE TRIGGER zelto_tau_config_replace BEFORE INSERT ON zelto_tau_config
   FOR EACH ROW EXECUTE FUNCTION _config_replace();

-- A dump keeps the rows that differ from the seeded defaults; its data is restored before the indexes
-- are built, so that a restored index is built with the configuration of the dumped one.
SELECT pg_catalog.pg_extension_config_dump('zelto_config', $$WHERE (cname, cvalue) NOT IN (VALUES
   ('treat-x-as-pseudoatom', '0'), ('ignore-closing-bond-direction-mismatch', '0'), ('FP_ORD_SIZE', '25'),
   ('FP_ANY_SIZE', '15'), ('FP_TAU_SIZE', '10'), ('FP_SIM_SIZE', '8'), ('SUB_SCREENING_MAX_BITS', '8'),
   ('SIM_SCREENING_PASS_MARK', '128'))$$);
SELECT pg_catalog.pg_extension_config_dump('zelto_tau_config', $$WHERE (rule_idx, tau_beg, tau_end) NOT IN (VALUES
   (1, 'N,O,P,S,As,Se,Sb,Te', 'N,O,P,S,As,Se,Sb,Te'), (2, '0C', 'N,O,P,S'), (3, '1C', 'N,O'))$$);

-- Shadow tables follow the owner of their index's table from now on and, like its indexes, carry no owner
-- record of their own: those of indexes whose table changed owners before get its owner now, and the
-- owner records go.
DO $$
DECLARE
   r record;
BEGIN
   FOR r IN
      SELECT s.oid AS shadow, s.relowner <> i.relowner AS moved, i.relowner AS owner
      FROM pg_catalog.pg_class i
      JOIN pg_catalog.pg_am a ON a.oid = i.relam
      JOIN pg_catalog.pg_depend d ON d.refobjid = i.oid AND d.deptype = 'i'
         AND d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
      JOIN pg_catalog.pg_class l ON l.oid = d.objid
      LEFT JOIN pg_catalog.pg_depend e ON l.relkind = 'i' AND e.refobjid = l.oid AND e.deptype = 'i'
         AND e.classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND e.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass
      JOIN pg_catalog.pg_class s ON s.oid = CASE WHEN l.relkind = 'r' THEN l.oid ELSE e.objid END
      WHERE i.relkind = 'i' AND a.amhandler = '@extschema@.zelto_handler'::pg_catalog.regproc AND s.relkind = 'r'
      ORDER BY s.oid
   LOOP
      IF r.moved THEN
         EXECUTE pg_catalog.format('ALTER TABLE %s OWNER TO %s', r.shadow::pg_catalog.regclass, r.owner::pg_catalog.regrole);
      END IF;
      DELETE FROM pg_catalog.pg_shdepend
      WHERE dbid = (SELECT oid FROM pg_catalog.pg_database WHERE datname = pg_catalog.current_database())
        AND classid = 'pg_catalog.pg_class'::pg_catalog.regclass AND objid = r.shadow AND deptype = 'o';
   END LOOP;
END $$;
