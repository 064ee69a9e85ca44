// The CREATE INDEX statement of a dictionary index in each engine's SQL, shared by the
// SQLite and PostgreSQL DDL (schemaddl.h, schemaddl_pg.h). Private to the library.
#pragma once

#include <string>
#include <vector>

#include "dataschema/schemaspec.h"

namespace dataschema::detail {

enum class TDdlEngine { Sqlite, Postgres };

// "CREATE [UNIQUE] INDEX ... ON ... (...) [WHERE ...];\n". A year part is
// CAST(strftime('%Y', col) AS INTEGER) on SQLite (dates are stored as text) and
// (EXTRACT(YEAR FROM col)) on PostgreSQL (immutable for timestamp without time zone, as an
// index expression must be). Conditions compare with literals of the column's storage.
std::string IndexDdl(const ITableSpec& table, const TIndexSpec& index, TDdlEngine engine);

// A SELECT of the first key of the index (its parts in index order, as the index computes
// them) that rows of the table repeat among the rows the index covers; no row when none.
std::string IndexRepeatedKeySql(const ITableSpec& table, const TIndexSpec& index, TDdlEngine engine);
// "КодОМ = 5201, год ДатаДостав = 2026": the index's parts named with the values given.
std::string IndexKeyText(const TIndexSpec& index, const std::vector<std::string>& values);

}  // namespace dataschema::detail
