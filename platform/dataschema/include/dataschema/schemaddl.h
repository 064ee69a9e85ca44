// SQLite DDL of a data dictionary.
//
// Columns use native names (always double-quoted). Record-id fields form the primary
// key and are NOT NULL without default; foreign-key columns, BLOB and MEMO columns may be
// NULL; every other column is NOT NULL with the DEFAULT of its empty value: text ' ',
// DATE/TIME/DATETIME '1872-01-01 00:00:00', CODE '00', numbers and Booleans 0. Text sizes
// are enforced with CHECK(length(col) <= n). Unique fields and compound unique keys get
// unique indexes, the dictionary's indexes unique or plain ones as they are described (a year part as
// CAST(strftime('%Y', col) AS INTEGER), conditions as a WHERE of the partial index), foreign keys their
// REFERENCES clause with the delete action. CHECKs use nothing but length(). Temporary tables are created as ordinary
// tables; emptying them after each transaction is the database server's work.
//
// A dictionary with sequences also gets the sequences table: one row per sequence, its
// name and the number its next nextval('name') hands out (first the start value). The
// engine function nextval updates the row in the caller's transaction, so a number is
// handed out again after a rollback.
#pragma once

#include <string>
#include <vector>

#include "dataschema/schemaspec.h"

namespace dataschema {

// The sequences table and its columns.
inline constexpr const char* kSequencesTable = "NAX_SEQUENCES";
inline constexpr const char* kSequenceNameColumn = "NAME";
inline constexpr const char* kSequenceNextValueColumn = "NEXT_VALUE";

// The SQLite storage type of a value type ("TEXT", "INTEGER", "REAL", "BLOB").
std::string SqliteColumnType(const std::string& typeId);
// The DEFAULT literal of a type's empty value ("' '", "0", "'00'", ...); "" for none.
std::string SqliteEmptyDefault(const std::string& typeId);
// The DEFAULT literal of a field on both engines: its dictionary default when it has one
// (a text quoted with ' doubled), else the empty value of its type ("" none).
std::string ColumnDefaultLiteral(const IFieldSpec& field, const std::string& emptyDefault);

// The statements creating every table and index and filling the sequences table, each
// ended by ";\n".
std::string GenerateSqliteDdl(const IDBSchemaSpec& schema);
// One table with its indexes (schema: where its foreign keys point).
std::string GenerateSqliteTableDdl(const IDBSchemaSpec& schema, const ITableSpec& table);
// A field added to an existing table: the column with its empty value as default, which
// existing rows take. The field must be no record-id or unique field and belong to no key,
// foreign key or index (schemaupgrade.h refuses such steps).
std::string GenerateSqliteAddColumnDdl(const ITableSpec& table, const IFieldSpec& field);
// One index of the table (also one an upgrade adds to a table that exists).
std::string GenerateSqliteIndexDdl(const ITableSpec& table, const TIndexSpec& index);
// A SELECT of the first key of the index (its parts as the index computes them) that rows
// the index covers repeat; no row when none. With IndexKeyText it names what a unique
// index added over such rows is refused for.
std::string GenerateSqliteRepeatedIndexKeySql(const ITableSpec& table, const TIndexSpec& index);
// "КодОМ = 5201, год ДатаДостав = 2026, N регистр = 10": the index's parts with the values.
std::string IndexKeyText(const TIndexSpec& index, const std::vector<std::string>& values);
// A sequence an upgrade adds: its row in the sequences table at its start value, the
// table made first when the database has none.
std::string GenerateSqliteSequenceDdl(const TSequenceSpec& sequence);

}  // namespace dataschema
