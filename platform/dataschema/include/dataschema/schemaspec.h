// The data dictionary: descriptions of the schema, its tables, fields and data types.
//
// Names: every table and field has its schema-level name (the name requests use, kept
// byte for byte, e.g. "N дела" or "КодАдмНар.") and its native name (the column or table
// in the database, see nativename.h). Lookups by name ignore letter case (Unicode simple
// case folding). Specifications are immutable once built and shared by counted references.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/variant.h"
#include "dataschema/qualifiedname.h"

namespace dataschema {

// How the database searches full text.
enum class TFullTextEngine { None, OracleText, SqliteFts };
std::string FullTextEngineName(TFullTextEngine engine);         // "none", "oracle_text", "sqlite_fts"
TFullTextEngine FullTextEngineFromName(std::string_view name);  // raises core::EConvertError

enum class TDeleteAction { NoAction, Cascade, SetNull };
std::string DeleteActionName(TDeleteAction action);  // "no_action", "cascade", "set_null"
TDeleteAction DeleteActionFromName(std::string_view name);

// The value type of a field with its size and text/code/float properties.
class IDataTypeSpec {
 public:
  virtual ~IDataTypeSpec() = default;
  virtual const std::string& TypeId() const = 0;  // a value-type name, fieldtypes.h
  virtual int Size() const = 0;                   // characters of a text, bytes of a code; 0 = none
  virtual bool CaseSensitive() const = 0;         // text comparisons respect letter case
  virtual bool IsCodeType() const = 0;            // "CODE"
  virtual int BytesForCode() const = 0;           // code types: the code's byte size; else 0
  virtual int Decimals() const = 0;               // "FLOAT": decimal places kept; -1 = not fixed
};

class IFieldSpec {
 public:
  virtual ~IFieldSpec() = default;
  virtual const std::string& Name() const = 0;        // schema-level, byte for byte
  virtual const std::string& NativeName() const = 0;  // the database column
  virtual const std::string& TableName() const = 0;   // schema-level name of its table
  virtual const IDataTypeSpec& DataType() const = 0;
  const std::string& TypeId() const { return DataType().TypeId(); }
  int Size() const { return DataType().Size(); }
  bool CaseSensitive() const { return DataType().CaseSensitive(); }
  int BytesForCode() const { return DataType().BytesForCode(); }
  // For a "CODE" field: the companion field holding the code's structure byte (level
  // information) that code comparisons use; "" when there is none.
  virtual const std::string& CodeCompanion() const = 0;
  virtual bool IsUnique() const = 0;
  // Full-text index: the search function name of the index; "" when there is no index.
  virtual const std::string& FullTextFunction() const = 0;
  bool HasFullTextIndex() const { return !FullTextFunction().empty(); }
  virtual bool IsMoney() const = 0;  // money: rounded to kopecks
  virtual const std::string& Domain() const = 0;
  // The phonetic-key companion ("ОСК") filled from this field on post; "" when none.
  virtual const std::string& PhoneticCompanion() const = 0;
  virtual const std::string& Caption() const = 0;
  virtual bool IsRecordId() const = 0;  // part of the table's record identifier
  virtual bool IsRequired() const = 0;  // a value must be given (beyond the empty value)
  // The value a row gets when none is given, as the dictionary's text form writes it
  // ("1" for a true Boolean, a number, a text); "" when the field takes its type's empty
  // value. The DDL of both engines writes it as the column's DEFAULT.
  virtual const std::string& DefaultValue() const {
    static const std::string none;
    return none;
  }
  virtual bool HasAttribute(std::string_view guid) const = 0;
  virtual std::string AttributeValue(std::string_view guid) const = 0;  // "" when absent
  virtual std::vector<std::string> AttributeGuids() const = 0;
};

struct TForeignKeySpec {
  std::string Name;
  std::vector<std::string> Fields;     // schema-level names in this table
  std::string RefTable;                // schema-level table name
  std::vector<std::string> RefFields;  // schema-level names there; empty: its record id
  TDeleteAction OnDelete = TDeleteAction::NoAction;
  // The key leads from a property table to the record the properties describe (the record
  // that holds the department, which the department lock follows).
  bool PropertyReference = false;
};

struct TUniqueKeySpec {
  std::string Name;
  std::vector<std::string> Fields;
};

// A built-in function an index key part applies to its field. Year: the year of a DATE
// or DATETIME field, as an integer.
enum class TIndexFunction { None, Year };
std::string IndexFunctionName(TIndexFunction function);       // "", "year"
TIndexFunction IndexFunctionFromName(std::string_view name);  // raises core::EConvertError

// A condition on the rows an index covers. Equals: the field holds Value, a literal of the
// field's type (Boolean, integer, number, text, a date as 'YYYY-MM-DD HH:MM:SS', a code as
// upper-case hex). Filled: the field is not null and does not hold its type's empty value
// (the framework's null test on a database that stores empty values: text '' or ' ',
// numbers 0, dates and times 1872-01-01 00:00:00, a code of zero bytes; a Boolean is
// always filled).
enum class TIndexConditionKind { Equals, Filled };
struct TIndexCondition {
  std::string Field;  // schema-level name
  TIndexConditionKind Kind = TIndexConditionKind::Filled;
  core::Variant Value;  // Equals only
};

// An index, for lookups, or unique. Each key part reads one field, the field itself or a
// built-in function of it; Where, when given, limits the index to the rows that meet every
// condition (a partial index: a unique one then allows duplicates among the other rows).
// Its name is derived from the table's and the fields' native names when the dictionary
// gives none, so it never depends on position.
struct TIndexSpec {
  std::string Name;
  std::vector<std::string> Fields;          // schema-level names, in index order
  std::vector<TIndexFunction> Functions{};  // one per key part once built; None: the field itself
  bool Unique = false;
  std::vector<TIndexCondition> Where{};  // ANDed; none: every row
};

using IFieldSpecPtr = std::shared_ptr<IFieldSpec>;
using IFieldSpecArray = std::vector<IFieldSpecPtr>;

class ITableSpec {
 public:
  virtual ~ITableSpec() = default;
  virtual const std::string& Name() const = 0;  // schema-level
  virtual const std::string& NativeName() const = 0;
  virtual const std::string& Caption() const = 0;
  virtual bool IsTemporary() const = 0;               // emptied after every commit or rollback
  virtual const IFieldSpecArray& Fields() const = 0;  // in dictionary order
  int FieldCount() const { return static_cast<int>(Fields().size()); }
  const IFieldSpecPtr& Field(int index) const;  // raises when out of range
  // nullptr when the table has no such field (case-insensitive).
  virtual IFieldSpecPtr FindField(std::string_view name) const = 0;
  // Raises core::EError "Поле \"%s\" не найдено в таблице \"%s\"".
  IFieldSpecPtr FieldByName(std::string_view name) const;
  virtual const std::vector<std::string>& RecordIdFieldNames() const = 0;  // in key order
  virtual const std::vector<TForeignKeySpec>& ForeignKeys() const = 0;
  virtual const std::vector<TUniqueKeySpec>& UniqueKeys() const = 0;
  virtual const std::vector<TIndexSpec>& Indexes() const;  // none unless the dictionary lists them
  // nullptr when the table has no index of that name (case-insensitive).
  const TIndexSpec* FindIndex(std::string_view name) const;
  virtual bool HasAttribute(std::string_view guid) const = 0;
  virtual std::string AttributeValue(std::string_view guid) const = 0;  // "" when absent
  virtual std::vector<std::string> AttributeGuids() const = 0;
};

using ITableSpecPtr = std::shared_ptr<ITableSpec>;

// A sequence of the database (Oracle's CREATE SEQUENCE): its first number is StartValue,
// each later one the next integer. Names are plain identifiers, unique without regard to
// case.
struct TSequenceSpec {
  std::string Name;
  std::int64_t StartValue = 1;
};

class IDBSchemaSpec {
 public:
  virtual ~IDBSchemaSpec() = default;
  virtual const std::string& SchemaName() const = 0;
  virtual const std::string& Version() const = 0;  // dotted numbers, e.g. "1.0.0"
  virtual TFullTextEngine FullTextEngine() const = 0;
  virtual const std::vector<ITableSpecPtr>& Tables() const = 0;  // in dictionary order
  // Lookup by the table name without schema part, case-insensitive.
  virtual bool TryGetTableSpec(std::string_view tableName, ITableSpecPtr& table) const = 0;
  // In dictionary order; none unless the dictionary lists them.
  virtual const std::vector<TSequenceSpec>& Sequences() const;
  // nullptr when there is no sequence of that name (case-insensitive).
  const TSequenceSpec* FindSequence(std::string_view name) const;
  // The schema additions the database uses (each named by a GUID text, as the dictionary
  // writes it; schemaaddition.h); none unless the dictionary lists them.
  virtual const std::vector<std::string>& UsedAdditions() const;
};

using IDBSchemaSpecPtr = std::shared_ptr<IDBSchemaSpec>;

// The table of a (possibly schema-qualified) name; raises core::EError
// "Таблица \"%s\" не найдена в описании базы данных" when the schema lacks it.
ITableSpecPtr GetTableSpecByName(const IDBSchemaSpec& schema, const TQualifiedTableName& name);
ITableSpecPtr GetTableSpecByName(const IDBSchemaSpec& schema, std::string_view name);
IFieldSpecPtr GetFieldSpecByTableNameAndFieldName(const IDBSchemaSpec& schema, std::string_view table,
                                                  std::string_view field);

// The table's fields in order. forAsterisk: the fields "*" stands for, which leaves out
// the companion fields the data layer maintains itself: phonetic-key companions and the
// structure-byte companions of code fields.
IFieldSpecArray GetTableFieldSpecs(const ITableSpec& table, bool forAsterisk);
// The record-id fields in key order.
IFieldSpecArray GetRecordIdFieldSpecs(const ITableSpec& table);
TFullTextEngine GetFullTextEngine(const IDBSchemaSpec& schema);

}  // namespace dataschema
