-- complain if script is sourced in psql, rather than via CREATE EXTENSION
\echo Use "CREATE EXTENSION zelto" to load this file. \quit

CREATE FUNCTION getversion() RETURNS text
   AS 'MODULE_PATHNAME', 'getversion'
   LANGUAGE C IMMUTABLE STRICT;
