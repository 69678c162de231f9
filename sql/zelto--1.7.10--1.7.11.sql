-- complain if script is sourced in psql, rather than via ALTER EXTENSION
\echo Use "ALTER EXTENSION zelto UPDATE TO '1.7.11'" to load this file. \quit

-- Index access method: bitmap scans and selectivity estimates.

-- Match functions: volatility, so that remote servers may be sent the conditions.

-- Configuration and administration: dumped configuration rows, shadow-table ownership.
