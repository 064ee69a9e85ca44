/*
 * Builds SQL text for a dictionary index: the CREATE INDEX statement, a query for a key that
 * occurs more than once, and a readable form of such a key. Both statements take their key parts
 * from KeyPart and their WHERE terms from Condition, so the query groups by the same expressions
 * and filters the same rows as the index. The engine affects only year extraction and date
 * literals. Nothing is executed here.
 */
#include "indexddl.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/schemaddl.h"

namespace dataschema::detail {

namespace {

// The empty date and time as stored (schemaddl.h).
const char* const kEmptyDateTime = "'1872-01-01 00:00:00'";

std::string Quoted(const std::string& id) { return DoubleQuoteIdentifier(id); }

// Doubles each single quote so it does not end the literal: O'Neil becomes 'O''Neil'.
std::string TextLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string DateLiteral(const std::string& text, TDdlEngine engine) {
  // PostgreSQL gets a typed TIMESTAMP literal; SQLite gets plain text, which matches dates stored
  // as text.
  return (engine == TDdlEngine::Postgres ? "TIMESTAMP " : "") + TextLiteral(text);
}

// The literal as the column stores it; the builder has checked it fits the field's type.
std::string Literal(const IFieldSpec& field, const core::Variant& value, TDdlEngine engine) {
  const std::string& type = field.TypeId();
  // Booleans are written as 1 or 0 for both engines, not as TRUE or FALSE.
  if (IsBooleanDataType(type)) return value.AsBool() ? "1" : "0";
  if (IsIntegerDataType(type)) return std::to_string(value.AsInt64());
  if (IsFloatDataType(type)) return core::PlainFloatText(value.AsDouble());
  if (IsDateTimeDataType(type)) return DateLiteral(value.AsString(), engine);
  return TextLiteral(value.AsString());  // text and codes
}

std::string KeyPart(const IFieldSpec& field, TIndexFunction function, TDdlEngine engine) {
  const std::string column = Quoted(field.NativeName());
  switch (function) {
    case TIndexFunction::None: return column;
    case TIndexFunction::Year:
      return engine == TDdlEngine::Sqlite ? "CAST(strftime('%Y', " + column + ") AS INTEGER)"
                                          : "(EXTRACT(YEAR FROM " + column + "))";
  }
  // Reached only when the enum holds a value the switch does not handle; a new TIndexFunction
  // needs a case above.
  throw core::EContractFailed("IndexDdl: неизвестная функция индекса");
}

std::string Condition(const IFieldSpec& field, const TIndexCondition& c, TDdlEngine engine) {
  const std::string column = Quoted(field.NativeName());
  if (c.Kind == TIndexConditionKind::Equals) return column + " = " + Literal(field, c.Value, engine);
  // Filled: not null and not the type's empty value.
  const std::string& type = field.TypeId();
  // Types with no branch below, such as booleans and blobs, are tested for null only. Codes count
  // as empty when they consist of zeros alone: ltrim turns '000' into '' but '010' into '10'.
  std::string out = column + " IS NOT NULL";
  if (IsTextDataType(type))
    out += " AND " + column + " NOT IN ('', ' ')";
  else if (IsNumericDataType(type))
    out += " AND " + column + " <> 0";
  else if (IsDateTimeDataType(type))
    out += " AND " + column + " <> " + (engine == TDdlEngine::Postgres ? "TIMESTAMP " : "") + kEmptyDateTime;
  else if (IsCodeDataType(type))
    out += " AND ltrim(" + column + ", '0') <> ''";
  return out;
}

}  // namespace

std::string IndexDdl(const ITableSpec& table, const TIndexSpec& index, TDdlEngine engine) {
  std::string parts;
  for (std::size_t i = 0; i < index.Fields.size(); ++i) {
    if (!parts.empty()) parts += ", ";
    // Functions may be shorter than Fields; the fields beyond its end are indexed by the plain
    // column.
    const TIndexFunction function = i < index.Functions.size() ? index.Functions[i] : TIndexFunction::None;
    parts += KeyPart(*table.FieldByName(index.Fields[i]), function, engine);
  }
  std::string ddl = std::string(index.Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + Quoted(index.Name) + " ON " +
                    Quoted(table.NativeName()) + " (" + parts + ")";
  std::string where;
  for (const TIndexCondition& c : index.Where) {
    if (!where.empty()) where += " AND ";
    where += Condition(*table.FieldByName(c.Field), c, engine);
  }
  // A WHERE clause makes the index partial: rows failing the conditions are not in it, so a unique
  // index does not compare them.
  if (!where.empty()) ddl += " WHERE " + where;
  return ddl + ";\n";
}

// The key parts and conditions must be put together just as in IndexDdl; a difference would make
// the query report keys the index does not see as repeated.
std::string IndexRepeatedKeySql(const ITableSpec& table, const TIndexSpec& index, TDdlEngine engine) {
  std::string parts;
  for (std::size_t i = 0; i < index.Fields.size(); ++i) {
    if (!parts.empty()) parts += ", ";
    const TIndexFunction function = i < index.Functions.size() ? index.Functions[i] : TIndexFunction::None;
    parts += KeyPart(*table.FieldByName(index.Fields[i]), function, engine);
  }
  std::string where;
  for (const TIndexCondition& c : index.Where) {
    where += where.empty() ? " WHERE " : " AND ";
    where += Condition(*table.FieldByName(c.Field), c, engine);
  }
  // The key expressions are repeated in GROUP BY, so each selected column is a grouping
  // expression. HAVING keeps groups of two or more rows, and LIMIT 1 stops at one of them.
  return "SELECT " + parts + " FROM " + Quoted(table.NativeName()) + where + " GROUP BY " + parts +
         " HAVING COUNT(*) > 1 LIMIT 1";
}

std::string IndexKeyText(const TIndexSpec& index, const std::vector<std::string>& values) {
  std::string text;
  // Stops at the shorter list, so a missing value drops its part from the text and is not read out
  // of bounds.
  for (std::size_t i = 0; i < index.Fields.size() && i < values.size(); ++i) {
    const TIndexFunction function = i < index.Functions.size() ? index.Functions[i] : TIndexFunction::None;
    if (!text.empty()) text += ", ";
    text += (function == TIndexFunction::Year ? "год " : "") + index.Fields[i] + " = " + values[i];
  }
  return text;
}

}  // namespace dataschema::detail
