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
