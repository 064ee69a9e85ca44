/*
 * Reads a SQLite file's tables and turns them into a data dictionary. Table and column
 * descriptions are collected first, then filtered for names the dictionary can hold, and fed to a
 * SchemaBuilder together with a record id where one can be found. The builder takes neither the
 * unknown type nor a hidden field, so those facts are kept beside it, per table, and the finished
 * schema is wrapped in classes that forward to it and change only these answers. Lookups through
 * the wrappers must return wrapped objects, or the placeholder type would show through.
 */
#include "derived_schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/strutils.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemabuilder.h"

namespace stmtreequery {

namespace {

// Serves as both the dictionary name and the native name of the added field; SQLite resolves it to
// the row's built-in key unless a real column has that name.
constexpr const char* kRowIdField = "rowid";
// SQLite's own limit of a text (SQLITE_MAX_LENGTH): a TEXT column has no smaller size.
constexpr int kTextSize = 1000000000;
// The type an untyped column is built with before it is made to answer "UNKNOWN".
constexpr const char* kPlaceholderType = "BLOB";

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

Stmt Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
    throw core::EError(std::string("Не удалось прочитать описание таблиц базы данных: ") + sqlite3_errmsg(db));
  // The returned handle finalizes the statement, so it must be gone before the connection is
  // closed.
  return Stmt(raw);
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
  // The text is fetched before its length, because the byte count refers to the UTF-8 form this
  // call produces. Taking the length explicitly keeps embedded NULs, which IsNameable then
  // rejects; a NULL value becomes an empty string.
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text
             ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
             : std::string();
}

// Names a dictionary can hold: the writers quote any name, but only UTF-8 text without
// NUL stays whole in SQL, and an empty name cannot be asked for.
bool IsNameable(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos && core::IsValidUtf8(name);
}

std::string Upper(std::string text) {
  // Changes ASCII letters only, so the bytes of Cyrillic letters in UTF-8 pass through whole.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

struct TColumn {
  std::string Name;
  std::string DeclaredType;
  int PrimaryKeyOrder = 0;  // 0: not in the primary key
};

struct TTable {
  std::string Name;
  bool WithoutRowId = false;
  std::vector<TColumn> Columns;
};

std::vector<TTable> ReadTables(sqlite3* db) {
  std::vector<TTable> tables;
  // The underscore is a LIKE wildcard, so it is escaped: sqlite_sequence is skipped, but a user
  // table named sqlitedata is kept. Sorting by name also fixes which of two names differing only
  // in case comes first and survives.
  Stmt list = Prepare(db,
                      "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                      "ESCAPE '\\' ORDER BY name");
  while (sqlite3_step(list.get()) == SQLITE_ROW) {
    TTable table;
    table.Name = ColumnText(list.get(), 0);
    // WITHOUT ROWID tables always have a primary key; this only keeps the rowid away from them.
    table.WithoutRowId = Upper(ColumnText(list.get(), 1)).find("WITHOUT ROWID") != std::string::npos;
    tables.push_back(std::move(table));
  }
  // One statement serves every table, with the name bound as a value, so names need no quoting.
  // The pk column holds the 1-based position in the primary key, or 0.
  Stmt info = Prepare(db, "SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid");
  for (TTable& table : tables) {
    // SQLite refuses to bind to a statement that has been stepped and not reset; on the first pass
    // the reset does nothing.
    sqlite3_reset(info.get());
    sqlite3_bind_text(info.get(), 1, table.Name.c_str(), static_cast<int>(table.Name.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(info.get()) == SQLITE_ROW)
      table.Columns.push_back(
          {ColumnText(info.get(), 0), ColumnText(info.get(), 1), sqlite3_column_int(info.get(), 2)});
  }
  return tables;
}

// "UNKNOWN", which a dictionary built by SchemaBuilder does not take.
class TUnknownDataType : public dataschema::IDataTypeSpec {
 public:
  const std::string& TypeId() const override { return type_; }
  int Size() const override { return 0; }
  bool CaseSensitive() const override { return true; }
  bool IsCodeType() const override { return false; }
  int BytesForCode() const override { return 0; }
  int Decimals() const override { return -1; }

 private:
  // Held as a member because TypeId returns a reference, which must outlive the call.
  std::string type_ = dataschema::kFieldTypeUnknown;
};

// A field built as a placeholder type that answers "UNKNOWN".
class TUnknownTypeFieldSpec : public dataschema::IFieldSpec {
 public:
  explicit TUnknownTypeFieldSpec(dataschema::IFieldSpecPtr inner) : inner_(std::move(inner)) {}
  const std::string& Name() const override { return inner_->Name(); }
  const std::string& NativeName() const override { return inner_->NativeName(); }
  const std::string& TableName() const override { return inner_->TableName(); }
  // The one answer that is replaced; the others come from the wrapped field, whose own type is the
  // placeholder.
  const dataschema::IDataTypeSpec& DataType() const override { return type_; }
  const std::string& CodeCompanion() const override { return inner_->CodeCompanion(); }
  bool IsUnique() const override { return inner_->IsUnique(); }
  const std::string& FullTextFunction() const override { return inner_->FullTextFunction(); }
  bool IsMoney() const override { return inner_->IsMoney(); }
  const std::string& Domain() const override { return inner_->Domain(); }
  const std::string& PhoneticCompanion() const override { return inner_->PhoneticCompanion(); }
  const std::string& Caption() const override { return inner_->Caption(); }
  bool IsRecordId() const override { return inner_->IsRecordId(); }
  bool IsRequired() const override { return inner_->IsRequired(); }
  bool HasAttribute(std::string_view guid) const override { return inner_->HasAttribute(guid); }
  std::string AttributeValue(std::string_view guid) const override { return inner_->AttributeValue(guid); }
  std::vector<std::string> AttributeGuids() const override { return inner_->AttributeGuids(); }

 private:
  dataschema::IFieldSpecPtr inner_;
  TUnknownDataType type_;
};

// A derived table: its untyped columns answer "UNKNOWN", and its rowid field (when it has
// one) is a record id that "*" does not list.
class TDerivedTableSpec : public dataschema::ITableSpec {
 public:
  // The names in untyped are compared exactly, so they must be spelled as they were given to the
  // builder.
  TDerivedTableSpec(const dataschema::ITableSpecPtr& inner, const std::vector<std::string>& untyped, bool rowId)
      : inner_(inner) {
    for (const auto& f : inner_->Fields()) {
      bool unknown = std::find(untyped.begin(), untyped.end(), f->Name()) != untyped.end();
      dataschema::IFieldSpecPtr field = unknown ? std::make_shared<TUnknownTypeFieldSpec>(f) : f;
      // Every field goes into the lookup map, but the added rowid stays out of the visible list.
      // That is how a request can name it while "*" passes it over. A real column called rowid
      // stays visible, because rowId is false for such a table.
      byName_[core::FoldCase(f->Name())] = field;
      if (!(rowId && core::SameText(f->Name(), kRowIdField))) visible_.push_back(field);
    }
  }
  const std::string& Name() const override { return inner_->Name(); }
  const std::string& NativeName() const override { return inner_->NativeName(); }
  const std::string& Caption() const override { return inner_->Caption(); }
  bool IsTemporary() const override { return inner_->IsTemporary(); }
  const dataschema::IFieldSpecArray& Fields() const override { return visible_; }
  dataschema::IFieldSpecPtr FindField(std::string_view name) const override {
    // The inner table decides whether the name matches; its field is then exchanged for the
    // wrapped one. The at() finds an entry because the constructor stored one for each inner
    // field.
    dataschema::IFieldSpecPtr inner = inner_->FindField(name);
    return inner ? byName_.at(core::FoldCase(inner->Name())) : nullptr;
  }
  const std::vector<std::string>& RecordIdFieldNames() const override { return inner_->RecordIdFieldNames(); }
  const std::vector<dataschema::TForeignKeySpec>& ForeignKeys() const override { return inner_->ForeignKeys(); }
  const std::vector<dataschema::TUniqueKeySpec>& UniqueKeys() const override { return inner_->UniqueKeys(); }
  bool HasAttribute(std::string_view guid) const override { return inner_->HasAttribute(guid); }
  std::string AttributeValue(std::string_view guid) const override { return inner_->AttributeValue(guid); }
  std::vector<std::string> AttributeGuids() const override { return inner_->AttributeGuids(); }

 private:
  dataschema::ITableSpecPtr inner_;
  dataschema::IFieldSpecArray visible_;
  std::map<std::string, dataschema::IFieldSpecPtr> byName_;
};

struct TTableExtras {
  std::vector<std::string> Untyped;
  bool RowId = false;
};

class TDerivedSchemaSpec : public dataschema::IDBSchemaSpec {
 public:
  TDerivedSchemaSpec(dataschema::IDBSchemaSpecPtr inner, const std::map<std::string, TTableExtras>& extras)
      : inner_(std::move(inner)) {
    for (const auto& t : inner_->Tables()) {
      // Throws if a table has no entry, so the deriving code must create one even for a table with
      // nothing special.
      const TTableExtras& e = extras.at(t->Name());
      tables_.push_back(std::make_shared<TDerivedTableSpec>(t, e.Untyped, e.RowId));
      byName_[core::FoldCase(t->Name())] = tables_.back();
    }
  }
  const std::string& SchemaName() const override { return inner_->SchemaName(); }
  const std::string& Version() const override { return inner_->Version(); }
  dataschema::TFullTextEngine FullTextEngine() const override { return inner_->FullTextEngine(); }
  const std::vector<dataschema::ITableSpecPtr>& Tables() const override { return tables_; }
  bool TryGetTableSpec(std::string_view tableName, dataschema::ITableSpecPtr& table) const override {
    dataschema::ITableSpecPtr inner;
    if (!inner_->TryGetTableSpec(tableName, inner)) return false;
    // Hands out the wrapper, not the inner table, so lookup by name and listing agree on types and
    // on the hidden rowid.
    table = byName_.at(core::FoldCase(inner->Name()));
    return true;
  }

 private:
  dataschema::IDBSchemaSpecPtr inner_;
  std::vector<dataschema::ITableSpecPtr> tables_;
  std::map<std::string, dataschema::ITableSpecPtr> byName_;
};

}  // namespace

const char* FieldTypeOfDeclaredType(const std::string& declaredType) {
  // SQLite's affinity rules, in its order; BLOB and NUMERIC affinity
  // have no one value type.
  const std::string t = Upper(declaredType);
  // Order decides when several patterns match: "FLOATING POINT" contains INT and so is an integer,
  // although FLOA would match further down.
  if (t.find("INT") != std::string::npos) return dataschema::kFieldTypeInteger;
  if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos || t.find("TEXT") != std::string::npos)
    return dataschema::kFieldTypeString;
  // A column declared without a type lands here too, as SQLite gives it BLOB affinity.
  if (t.find("BLOB") != std::string::npos || t.empty()) return dataschema::kFieldTypeUnknown;
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos || t.find("DOUB") != std::string::npos)
    return dataschema::kFieldTypeFloat;
  // What is left has NUMERIC affinity, such as DECIMAL(10,2) or DATE. Such a column can hold
  // integers, reals or text, so no single type is claimed.
  return dataschema::kFieldTypeUnknown;
}

dataschema::IDBSchemaSpecPtr DeriveSchemaSpecFromTables(sqlite3* db) {
  dataschema::SchemaBuilder builder("main", "1.0.0");
  std::map<std::string, TTableExtras> extras;
  std::set<std::string> tableNames;  // folded
  for (const TTable& table : ReadTables(db)) {
    // The set keeps the first spelling: with tables "Заказы" and "заказы", the capitalised one
    // sorts first and is kept.
    if (!IsNameable(table.Name) || !tableNames.insert(core::FoldCase(table.Name)).second) continue;
    std::vector<const TColumn*> columns, key;
    std::set<std::string> columnNames;  // folded
    bool keyLost = false, hasRowIdColumn = false;
    for (const TColumn& c : table.Columns) {
      // Checked before the name filter, so a dropped column still counts: a column called rowid
      // hides SQLite's built-in one.
      if (core::SameText(c.Name, kRowIdField)) hasRowIdColumn = true;
      if (!IsNameable(c.Name) || !columnNames.insert(core::FoldCase(c.Name)).second) {
        // Remembers that the primary key can no longer be given in full.
        keyLost = keyLost || c.PrimaryKeyOrder > 0;
        continue;
      }
      columns.push_back(&c);
      if (c.PrimaryKeyOrder > 0) key.push_back(&c);
    }
    // Leaves before the builder or extras hear of the table, so no table without fields is built.
    if (columns.empty()) continue;
    // Columns arrive in table order, but the record id follows the key's order: for columns a, b
    // with PRIMARY KEY (b, a) the result is b, a.
    std::sort(key.begin(), key.end(),
              [](const TColumn* a, const TColumn* b) { return a->PrimaryKeyOrder < b->PrimaryKeyOrder; });

    // Creates the entry the schema wrapper will look up, even if it stays at its defaults.
    TTableExtras& extra = extras[table.Name];
    builder.Table(table.Name).TableNative(table.Name);
    for (const TColumn* c : columns) {
      const std::string type = FieldTypeOfDeclaredType(c->DeclaredType);
      if (type == dataschema::kFieldTypeUnknown) {
        // Noting the name in Untyped is what later turns this placeholder into "UNKNOWN"; the two
        // lines must stay together.
        builder.Field(c->Name, kPlaceholderType).Native(c->Name);
        extra.Untyped.push_back(c->Name);
      } else {
        builder.Field(c->Name, type, type == dataschema::kFieldTypeString ? kTextSize : 0).Native(c->Name);
      }
    }
    std::vector<std::string> recordId;
    // A key that lost one of its columns is not used, since the remaining ones could match several
    // rows. If some key columns remain, the table gets no record id.
    if (!key.empty() && !keyLost) {
      for (const TColumn* c : key) recordId.push_back(c->Name);
    } else if (key.empty() && !table.WithoutRowId && !hasRowIdColumn) {
      // Reached when no key column remains, the table has a rowid and no column hides it. The
      // RowId flag must go with the field, or "*" would list it.
      builder.Field(kRowIdField, dataschema::kFieldTypeInteger).Native(kRowIdField);
      recordId.push_back(kRowIdField);
      extra.RowId = true;
    }
    if (!recordId.empty()) builder.RecordIdFields(recordId);
  }
  // The extras are read only while the wrappers are constructed, so passing the local map is
  // enough.
  return std::make_shared<TDerivedSchemaSpec>(builder.Build(), extras);
}

}  // namespace stmtreequery
