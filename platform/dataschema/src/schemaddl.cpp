/*
 * Writes SQLite DDL text from a checked schema: the whole database, or the single table, index,
 * sequence or column an upgrade adds. The functions return strings and run nothing. A table comes
 * out as CREATE TABLE followed by its unique and plain indexes, and the sequences follow the last
 * table. New tables and added columns share one column writer, so both get the same types,
 * defaults and checks; index text comes from the helpers in detail.
 */
#include "dataschema/schemaddl.h"

#include <set>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/qualifiedname.h"
#include "indexddl.h"

namespace dataschema {

std::string SqliteColumnType(const std::string& t) {
  if (IsIntegerDataType(t) || IsBooleanDataType(t)) return "INTEGER";
  if (IsFloatDataType(t)) return "REAL";
  // Only this type becomes BLOB; other large objects fall through to TEXT.
  if (FieldTypeIDIs(t, {kFieldTypeBlob})) return "BLOB";
  return "TEXT";  // text, dates and times, codes
}

// An empty result means no default, and ColumnDefinition then leaves out NOT NULL as well. Large
// objects are tested first because a type can be both text and large object.
std::string SqliteEmptyDefault(const std::string& t) {
  if (IsLobDataType(t)) return "";
  if (IsTextDataType(t)) return "' '";
  if (IsDateTimeDataType(t)) return "'1872-01-01 00:00:00'";
  if (IsCodeDataType(t)) return "'00'";
  if (IsNumericDataType(t) || IsBooleanDataType(t)) return "0";
  return "";
}

std::string ColumnDefaultLiteral(const IFieldSpec& field, const std::string& emptyDefault) {
  const std::string& value = field.DefaultValue();
  if (value.empty()) return emptyDefault;
  if (!IsTextDataType(field.TypeId())) return value;  // a Boolean or a number, checked when the dictionary was built
  std::string quoted = "'";
  // Doubles each single quote, so it's becomes 'it''s'.
  for (char c : value) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

namespace {

std::string Q(const std::string& id) { return DoubleQuoteIdentifier(id); }

// Keeps the order of fields, which matters for keys and for pairing the two sides of a foreign
// key.
std::string NativeList(const ITableSpec& table, const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) {
    if (!out.empty()) out += ", ";
    out += Q(table.FieldByName(f)->NativeName());
  }
  return out;
}

std::string ColumnDefinition(const IFieldSpec& f, bool inForeignKey) {
  const std::string& t = f.TypeId();
  std::string col = Q(f.NativeName());
  std::string out = "  " + col + " " + SqliteColumnType(t);
  // A record id gets no default, so an insert must supply it. A foreign key column may be null,
  // since an empty value such as 0 would have to match a referenced row.
  if (f.IsRecordId()) {
    out += " NOT NULL";
  } else if (!inForeignKey) {
    std::string def = ColumnDefaultLiteral(f, SqliteEmptyDefault(t));
    if (!def.empty()) out += " NOT NULL DEFAULT " + def;
  }
  // SQLite does not enforce a length on TEXT columns, so the limit is a CHECK. A null passes it,
  // which suits nullable columns.
  if (IsTextDataType(t) && f.Size() > 0 && !IsLobDataType(t))
    out += " CHECK(length(" + col + ") <= " + std::to_string(f.Size()) + ")";
  // A code is stored as hex, two characters per byte: size 8 allows 16.
  if (IsCodeDataType(t) && f.Size() > 0) out += " CHECK(length(" + col + ") <= " + std::to_string(2 * f.Size()) + ")";
  if (IsBooleanDataType(t)) out += " CHECK(" + col + " IN (0, 1))";
  return out;
}

std::string UniqueFieldIndex(const ITableSpec& table, const IFieldSpec& f) {
  return "CREATE UNIQUE INDEX " + Q("UQ_" + table.NativeName() + "_" + f.NativeName()) + " ON " +
         Q(table.NativeName()) + " (" + Q(f.NativeName()) + ");\n";
}

// The sequences table. Names are case-insensitive as Oracle's unquoted names are (the
// dictionary keeps them plain Latin identifiers). A database made without sequences gets
// it with the first sequence an upgrade adds.
std::string SequencesTableDdl() {
  return "CREATE TABLE IF NOT EXISTS " + Q(kSequencesTable) + " (\n  " + Q(kSequenceNameColumn) +
         " TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,\n  " + Q(kSequenceNextValueColumn) + " INTEGER NOT NULL\n);\n";
}

// A plain INSERT: a name already in the table breaks the primary key and the statement fails.
std::string SequenceRowDdl(const TSequenceSpec& s) {
  return "INSERT INTO " + Q(kSequencesTable) + " (" + Q(kSequenceNameColumn) + ", " + Q(kSequenceNextValueColumn) +
         ") VALUES ('" + s.Name + "', " + std::to_string(s.StartValue) + ");\n";
}

std::string SequencesDdl(const std::vector<TSequenceSpec>& sequences) {
  if (sequences.empty()) return {};
  std::string ddl = SequencesTableDdl();
  for (const TSequenceSpec& s : sequences) ddl += SequenceRowDdl(s);
  return ddl;
}

}  // namespace

std::string GenerateSqliteTableDdl(const IDBSchemaSpec& schema, const ITableSpec& table) {
  // Collected before the columns are written, because membership in a foreign key decides whether
  // a column may be null.
  std::set<std::string, core::TextLess> fkFields;
  for (const TForeignKeySpec& k : table.ForeignKeys()) fkFields.insert(k.Fields.begin(), k.Fields.end());

  std::vector<std::string> lines;
  for (const IFieldSpecPtr& f : table.Fields()) lines.push_back(ColumnDefinition(*f, fkFields.count(f->Name()) > 0));
  if (!table.RecordIdFieldNames().empty())
    lines.push_back("  PRIMARY KEY (" + NativeList(table, table.RecordIdFieldNames()) + ")");
  for (const TForeignKeySpec& k : table.ForeignKeys()) {
    ITableSpecPtr ref = GetTableSpecByName(schema, k.RefTable);
    const std::vector<std::string>& refFields = k.RefFields.empty() ? ref->RecordIdFieldNames() : k.RefFields;
    std::string line = "  ";
    if (!k.Name.empty()) line += "CONSTRAINT " + Q(k.Name) + " ";
    line += "FOREIGN KEY (" + NativeList(table, k.Fields) + ") REFERENCES " + Q(ref->NativeName()) + " (" +
            NativeList(*ref, refFields) + ")";
    // Other actions add no clause, which leaves SQLite's default of no action.
    if (k.OnDelete == TDeleteAction::Cascade) line += " ON DELETE CASCADE";
    if (k.OnDelete == TDeleteAction::SetNull) line += " ON DELETE SET NULL";
    lines.push_back(line);
  }
  std::string ddl = "CREATE TABLE " + Q(table.NativeName()) + " (\n";
  for (std::size_t i = 0; i < lines.size(); ++i) ddl += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
  ddl += ");\n";

  for (const IFieldSpecPtr& f : table.Fields()) {
    if (f->IsUnique()) ddl += UniqueFieldIndex(table, *f);
  }
  int n = 0;
  for (const TUniqueKeySpec& k : table.UniqueKeys()) {
    // Named keys are counted too: the second key of ORDERS is "UK_ORDERS_2" even when the first
    // has its own name.
    ++n;
    std::string name = k.Name.empty() ? "UK_" + table.NativeName() + "_" + std::to_string(n) : k.Name;
    ddl +=
        "CREATE UNIQUE INDEX " + Q(name) + " ON " + Q(table.NativeName()) + " (" + NativeList(table, k.Fields) + ");\n";
  }
  for (const TIndexSpec& k : table.Indexes()) ddl += GenerateSqliteIndexDdl(table, k);
  return ddl;
}

std::string GenerateSqliteIndexDdl(const ITableSpec& table, const TIndexSpec& index) {
  return detail::IndexDdl(table, index, detail::TDdlEngine::Sqlite);
}

std::string GenerateSqliteRepeatedIndexKeySql(const ITableSpec& table, const TIndexSpec& index) {
  return detail::IndexRepeatedKeySql(table, index, detail::TDdlEngine::Sqlite);
}

std::string IndexKeyText(const TIndexSpec& index, const std::vector<std::string>& values) {
  return detail::IndexKeyText(index, values);
}

std::string GenerateSqliteSequenceDdl(const TSequenceSpec& sequence) {
  return SequencesTableDdl() + SequenceRowDdl(sequence);
}

std::string GenerateSqliteAddColumnDdl(const ITableSpec& table, const IFieldSpec& field) {
  // substr(1) drops one of the two indenting spaces, leaving one after COLUMN. Passing false gives
  // the column NOT NULL with a default where its type has one, which SQLite needs to fill existing
  // rows.
  return "ALTER TABLE " + Q(table.NativeName()) + " ADD COLUMN" + ColumnDefinition(field, false).substr(1) + ";\n";
}

std::string GenerateSqliteDdl(const IDBSchemaSpec& schema) {
  std::string ddl;
  // Schema order is enough: SQLite accepts a reference to a table that is created later.
  for (const ITableSpecPtr& table : schema.Tables()) ddl += GenerateSqliteTableDdl(schema, *table);
  ddl += SequencesDdl(schema.Sequences());
  return ddl;
}

}  // namespace dataschema
