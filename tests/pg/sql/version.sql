CREATE EXTENSION zelto;
SELECT getversion();
SELECT extname, extversion FROM pg_extension WHERE extname = 'zelto';
