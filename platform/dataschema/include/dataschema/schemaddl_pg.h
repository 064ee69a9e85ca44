// PostgreSQL DDL of a data dictionary: the tables of GenerateSqliteDdl on a PostgreSQL
// database, read and written by the "pg" SQL dialect.
//
// Native names are always double-quoted (the database would fold them otherwise).
// Record-id fields form the primary key; foreign-key, BLOB and MEMO columns may be NULL;
// every other column is NOT NULL with the DEFAULT of its empty value, as on SQLite: text
// ' ', DATE/TIME/DATETIME TIMESTAMP '1872-01-01 00:00:00', CODE '00', numbers and
// Booleans 0. Types: integers bigint, FLOAT double precision, Booleans smallint with
// CHECK IN (0, 1), dates and times timestamp(0) without time zone, STRING varchar(n)
// (n characters), MEMO text, CODE varchar(2n) of upper-case hex, BLOB bytea. Text and
// codes use COLLATE "C", so text orders by code point as on SQLite. Unique fields and
// keys get unique indexes, the dictionary's indexes unique or plain ones as described (a
// year part as (EXTRACT(YEAR FROM col)), immutable on timestamp without time zone as index
// expressions must be; conditions as a WHERE of the partial index), foreign keys REFERENCES with the
// delete action. Sequences are the database's own, named in upper case as Oracle folds
// them.
//
// The functions the "pg" dialect writes, with Oracle's meanings, and the one-row DUAL:
//   ADD_MONTHS(d, n)      clipped to the month end, and a last day stays a last day
//   TRUNC_DATE(d, fmt)    start of the 'YYYY', 'Q', 'MM', 'IW' (Monday) or 'DD' period;
//                         another format raises an error naming it
//   LAST_DAY(d)           last day of the month at 00:00:00
//   REGEXP_LIKE(x, p[, flags])  Oracle's flags: 'i'/'c' letter case (the last wins), 'n'
//                         "." matches a line break, 'm' ^ and $ match at line breaks;
//                         another flag raises an error naming it. It matches under the
//                         Unicode collation "C.utf8", so character classes and letter
//                         case know Cyrillic letters
//   DUAL                  a view of one row (column DUMMY = 'X')
// PostgreSQL 15 has a regexp_like of its own with other flags: the DDL puts the schema
// "public" before "pg_catalog" in the database's search path, and a connection must do the
// same (PostgresSearchPath) before it runs the dialect's SQL.
#pragma once

#include <string>

#include "dataschema/schemaspec.h"

namespace dataschema {

// The search path under which the schema's functions come before the database's own.
inline constexpr const char* kPostgresSearchPath = "public, pg_catalog";

// The PostgreSQL type of a field type ("bigint", "varchar(40) COLLATE \"C\"", ...).
std::string PostgresColumnType(const std::string& typeId, int size);
// The DEFAULT literal of a type's empty value; "" for none.
std::string PostgresEmptyDefault(const std::string& typeId);

// The search path, the functions, DUAL, every table and index and the sequences, each
// statement ended by ";\n". Function bodies are dollar-quoted: run the text as one script
// (PQexec), not split at semicolons.
std::string GeneratePostgresDdl(const IDBSchemaSpec& schema);
// One table with its indexes (schema: where its foreign keys point).
std::string GeneratePostgresTableDdl(const IDBSchemaSpec& schema, const ITableSpec& table);
// A field added to an existing table: the column with its empty value as default, which
// existing rows take (the field is no record-id or unique field and in no key, foreign key
// or index: schemaupgrade.h refuses such steps).
std::string GeneratePostgresAddColumnDdl(const ITableSpec& table, const IFieldSpec& field);
// One index of the table (also one an upgrade adds to a table that exists).
std::string GeneratePostgresIndexDdl(const ITableSpec& table, const TIndexSpec& index);
// The first key the rows repeat, as GenerateSqliteRepeatedIndexKeySql (schemaddl.h).
std::string GeneratePostgresRepeatedIndexKeySql(const ITableSpec& table, const TIndexSpec& index);
// CREATE SEQUENCE of one sequence.
std::string GeneratePostgresSequenceDdl(const TSequenceSpec& sequence);
// The search path and the functions and DUAL alone. Every statement replaces what an
// earlier version made, so an upgrade runs it again to bring the functions up to date.
std::string GeneratePostgresFunctionsDdl();

}  // namespace dataschema
