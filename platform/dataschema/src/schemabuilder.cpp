/*
 * Collects a database description through chained calls and turns it into a schema object for
 * reading once the description has passed its checks. The setters only fill plain records, and a
 * field setter changes the last field of the last table, so the order of calls matters. Build
 * works on copies of those records: it fills in missing native names, index names and index
 * functions, and throws at the first inconsistency. The finished records then move into the spec
 * classes, which find tables and fields by name without regard to case.
 */
#include "dataschema/schemabuilder.h"

#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "core/variant.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/nativename.h"
#include "dataschema/qualifiedname.h"

namespace dataschema {

namespace {

using Attributes = std::map<std::string, std::string, core::TextLess>;

// One field as the setters leave it. Build sets table again and works out recordId from the
// table's list, so neither needs to be right before that.
struct FieldData {
  std::string name, native, table, typeId, caption, codeCompanion, fullText, domain, phonetic, defaultValue;
  // Decimals of -1 mean that none were given, which keeps an explicit 0 distinct.
  int size = 0, decimals = -1;
  bool caseSensitive = true, unique = false, money = false, recordId = false, required = false;
  Attributes attributes;
};

// Keys and indexes name their fields by schema-level name; native names are looked up when they
// are needed. The order of recordId is kept, as the DDL writes the primary key from it.
struct TableData {
  std::string name, native, caption;
  bool temporary = false;
  std::vector<FieldData> fields;
  std::vector<std::string> recordId;
  std::vector<TForeignKeySpec> foreignKeys;
  std::vector<TUniqueKeySpec> uniqueKeys;
  std::vector<TIndexSpec> indexes;
  Attributes attributes;
};

// Lookup of descriptions by name without regard to case, built once: names as written hit
// without folding; other spellings are folded once and looked up by their folded form.
// Names are unique without regard to case (Build refuses duplicates).
template <class SpecPtr>
class TNameIndex {
 public:
  // Both maps must be filled together: Find trusts the folded map for each spelling that the exact
  // one lacks.
  void Add(const std::string& name, const SpecPtr& spec) {
    exact_[name] = spec;
    folded_[core::FoldCase(name)] = spec;
  }
  // The result points into the map, so it lives no longer than the index, and is nullptr for an
  // unknown name. The folded temporary lasts until the end of its statement, long enough for the
  // view passed to find.
  const SpecPtr* Find(std::string_view name) const {
    auto it = exact_.find(name);
    if (it != exact_.end()) return &it->second;
    auto jt = folded_.find(std::string_view(core::FoldCase(name)));
    return jt == folded_.end() ? nullptr : &jt->second;
  }

 private:
  // Together with std::equal_to<> this lets find take a string_view without first building a
  // std::string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Map = std::unordered_map<std::string, SpecPtr, Hash, std::equal_to<>>;
  Map exact_, folded_;
};

// A missing attribute and one set to an empty value both give an empty string; only HasAttribute
// tells them apart.
std::string AttributeOf(const Attributes& attrs, std::string_view guid) {
  auto it = attrs.find(guid);
  return it == attrs.end() ? std::string() : it->second;
}

// The guids come in the order of the map's keys, not in the order they were set.
std::vector<std::string> GuidsOf(const Attributes& attrs) {
  std::vector<std::string> out;
  for (const auto& [guid, value] : attrs) out.push_back(guid);
  return out;
}

// The type id is put in upper case once, here, so IsCodeType can compare it exactly however the
// dictionary spelt it.
class TDataTypeSpec final : public IDataTypeSpec {
 public:
  explicit TDataTypeSpec(const FieldData& d)
      : typeId_(core::UpperCaseLatin(d.typeId)),
        size_(d.size),
        caseSensitive_(d.caseSensitive),
        decimals_(d.decimals) {}
  const std::string& TypeId() const override { return typeId_; }
  int Size() const override { return size_; }
  bool CaseSensitive() const override { return caseSensitive_; }
  bool IsCodeType() const override { return typeId_ == kFieldTypeCode; }
  // The size of a code counts bytes, while its stored text is hex: a size of 16 gives 16 here and
  // a limit of 32 characters in the SQLite column.
  int BytesForCode() const override { return IsCodeType() ? size_ : 0; }
  int Decimals() const override { return decimals_; }

 private:
  std::string typeId_;
  int size_;
  bool caseSensitive_;
  int decimals_;
};

class TFieldSpec final : public IFieldSpec {
 public:
  // type_ is built from the member d_, because the parameter has been moved from by then. This
  // relies on d_ being declared before type_.
  explicit TFieldSpec(FieldData d) : d_(std::move(d)), type_(d_) {}
  const std::string& Name() const override { return d_.name; }
  const std::string& NativeName() const override { return d_.native; }
  const std::string& TableName() const override { return d_.table; }
  const IDataTypeSpec& DataType() const override { return type_; }
  const std::string& CodeCompanion() const override { return d_.codeCompanion; }
  bool IsUnique() const override { return d_.unique; }
  const std::string& FullTextFunction() const override { return d_.fullText; }
  bool IsMoney() const override { return d_.money; }
  const std::string& Domain() const override { return d_.domain; }
  const std::string& PhoneticCompanion() const override { return d_.phonetic; }
  const std::string& Caption() const override { return d_.caption; }
  bool IsRecordId() const override { return d_.recordId; }
  bool IsRequired() const override { return d_.required; }
  const std::string& DefaultValue() const override { return d_.defaultValue; }
  bool HasAttribute(std::string_view guid) const override { return d_.attributes.count(guid) > 0; }
  std::string AttributeValue(std::string_view guid) const override { return AttributeOf(d_.attributes, guid); }
  std::vector<std::string> AttributeGuids() const override { return GuidsOf(d_.attributes); }

 private:
  FieldData d_;
  TDataTypeSpec type_;
};

class TTableSpec final : public ITableSpec {
 public:
  // The loop reads the member fields_, as the parameter is already empty. The index holds the same
  // field objects as the list, so both ways of access give the same instance.
  TTableSpec(TableData d, IFieldSpecArray fields) : d_(std::move(d)), fields_(std::move(fields)) {
    for (const IFieldSpecPtr& f : fields_) byName_.Add(f->Name(), f);
  }
  const std::string& Name() const override { return d_.name; }
  const std::string& NativeName() const override { return d_.native; }
  const std::string& Caption() const override { return d_.caption; }
  bool IsTemporary() const override { return d_.temporary; }
  const IFieldSpecArray& Fields() const override { return fields_; }
  IFieldSpecPtr FindField(std::string_view name) const override {
    const IFieldSpecPtr* found = byName_.Find(name);
    return found ? *found : nullptr;
  }
  const std::vector<std::string>& RecordIdFieldNames() const override { return d_.recordId; }
  const std::vector<TForeignKeySpec>& ForeignKeys() const override { return d_.foreignKeys; }
  const std::vector<TUniqueKeySpec>& UniqueKeys() const override { return d_.uniqueKeys; }
  const std::vector<TIndexSpec>& Indexes() const override { return d_.indexes; }
  bool HasAttribute(std::string_view guid) const override { return d_.attributes.count(guid) > 0; }
  std::string AttributeValue(std::string_view guid) const override { return AttributeOf(d_.attributes, guid); }
  std::vector<std::string> AttributeGuids() const override { return GuidsOf(d_.attributes); }

 private:
  // d_.fields still holds the raw records, without the recordId flag; readers get the finished
  // objects in fields_.
  TableData d_;
  IFieldSpecArray fields_;
  TNameIndex<IFieldSpecPtr> byName_;
};

class TDBSchemaSpec final : public IDBSchemaSpec {
 public:
  TDBSchemaSpec(std::string name, std::string version, TFullTextEngine engine, std::vector<ITableSpecPtr> tables,
                std::vector<TSequenceSpec> sequences, std::vector<std::string> additions)
      : name_(std::move(name)),
        version_(std::move(version)),
        engine_(engine),
        tables_(std::move(tables)),
        sequences_(std::move(sequences)),
        additions_(std::move(additions)) {
    for (const ITableSpecPtr& t : tables_) byName_.Add(t->Name(), t);
  }
  const std::string& SchemaName() const override { return name_; }
  const std::string& Version() const override { return version_; }
  TFullTextEngine FullTextEngine() const override { return engine_; }
  const std::vector<ITableSpecPtr>& Tables() const override { return tables_; }
  // On a miss the caller's pointer is overwritten with null, so an earlier value does not survive
  // a failed lookup.
  bool TryGetTableSpec(std::string_view tableName, ITableSpecPtr& table) const override {
    const ITableSpecPtr* found = byName_.Find(tableName);
    table = found ? *found : nullptr;
    return table != nullptr;
  }
  const std::vector<TSequenceSpec>& Sequences() const override { return sequences_; }
  const std::vector<std::string>& UsedAdditions() const override { return additions_; }

 private:
  std::string name_, version_;
  TFullTextEngine engine_;
  std::vector<ITableSpecPtr> tables_;
  std::vector<TSequenceSpec> sequences_;
  std::vector<std::string> additions_;
  TNameIndex<ITableSpecPtr> byName_;
};

// Native names in use, compared as the database compares them (Latin letters without
// case), each with the schema-level name that holds it.
class TNativeNames {
 public:
  // Takes native for owner; the owner holding it already, or nullptr when it was free.
  const std::string* Claim(const std::string& native, const std::string& owner) {
    // emplace leaves an existing entry as it is, so a clash reports the first owner: after
    // "Orders", a claim for "ORDERS" returns whoever took "Orders". Map nodes do not move, so the
    // pointer stays good through later claims.
    auto [it, added] = owners_.emplace(core::UpperCaseLatin(native), owner);
    return added ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::string> owners_;
};

// For faults in the description itself; setters called in the wrong order throw EContractFailed
// instead. As it does not return, code after a failed check may rely on what was checked.
[[noreturn]] void Refuse(const std::string& fmt, std::initializer_list<core::Variant> args) {
  throw core::EError("Ошибка в описании базы данных: " + core::Format(fmt, args));
}

// Native names reach SQL text, where the writers put any name that is not a plain
// identifier in double quotes. An explicit one (which may come from a dictionary text
// sent by a server) must be a name that quoting keeps whole: UTF-8 text without NUL.
bool IsQuotableName(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos && core::IsValidUtf8(name);
}

}  // namespace

struct SchemaBuilder::Data {
  std::string name, version;
  TFullTextEngine engine = TFullTextEngine::None;
  std::vector<TableData> tables;
  std::vector<TSequenceSpec> sequences;
  std::vector<std::string> additions;

  // op is the name of the calling setter and goes into the message, so the wrong call can be
  // found.
  TableData& LastTable(const char* op) {
    if (tables.empty()) throw core::EContractFailed(std::string("SchemaBuilder.") + op + ": таблица не задана");
    return tables.back();
  }
  // Looks in the last table only: after a new Table call the field setters throw until that table
  // has its first Field.
  FieldData& LastField(const char* op) {
    TableData& t = LastTable(op);
    if (t.fields.empty()) throw core::EContractFailed(std::string("SchemaBuilder.") + op + ": поле не задано");
    return t.fields.back();
  }
};

SchemaBuilder::SchemaBuilder(std::string schemaName, std::string version) : d_(std::make_unique<Data>()) {
  d_->name = std::move(schemaName);
  d_->version = std::move(version);
}
// Defaulted here, after Data is defined, because deleting it needs the complete type.
SchemaBuilder::~SchemaBuilder() = default;
// A builder that was moved from has no Data left; it may be destroyed or assigned to, but its
// setters must not be called.
SchemaBuilder::SchemaBuilder(SchemaBuilder&&) noexcept = default;
SchemaBuilder& SchemaBuilder::operator=(SchemaBuilder&&) noexcept = default;

SchemaBuilder& SchemaBuilder::FullText(TFullTextEngine engine) {
  d_->engine = engine;
  return *this;
}

// The guid is kept as given: Build passes the list on without checking it or dropping repeats.
SchemaBuilder& SchemaBuilder::Addition(std::string_view guid) {
  d_->additions.emplace_back(guid);
  return *this;
}

// Makes the new table the target of the setters that follow; there is no way back to an earlier
// one. The name is checked in Build.
SchemaBuilder& SchemaBuilder::Table(std::string_view name) {
  d_->tables.emplace_back();
  d_->tables.back().name = std::string(name);
  return *this;
}
// Overrides the name in the database. Left empty, it is derived from the schema-level name in
// Build.
SchemaBuilder& SchemaBuilder::TableNative(std::string_view n) {
  d_->LastTable("TableNative").native = std::string(n);
  return *this;
}
SchemaBuilder& SchemaBuilder::TableCaption(std::string_view c) {
  d_->LastTable("TableCaption").caption = std::string(c);
  return *this;
}
SchemaBuilder& SchemaBuilder::Temporary(bool on) {
  d_->LastTable("Temporary").temporary = on;
  return *this;
}
// Setting the same guid again replaces its value.
SchemaBuilder& SchemaBuilder::TableAttribute(std::string_view guid, std::string_view value) {
  d_->LastTable("TableAttribute").attributes[std::string(guid)] = std::string(value);
  return *this;
}
// Empty refFields stand for the record id of the referenced table. That table may be described
// later, since Build resolves the reference once all tables are known.
SchemaBuilder& SchemaBuilder::ForeignKey(std::string_view name, std::vector<std::string> fields,
                                         std::string_view refTable, std::vector<std::string> refFields,
                                         TDeleteAction onDelete, bool propertyReference) {
  d_->LastTable("ForeignKey")
      .foreignKeys.push_back({std::string(name), std::move(fields), std::string(refTable), std::move(refFields),
                              onDelete, propertyReference});
  return *this;
}
SchemaBuilder& SchemaBuilder::UniqueKey(std::string_view name, std::vector<std::string> fields) {
  d_->LastTable("UniqueKey").uniqueKeys.push_back({std::string(name), std::move(fields)});
  return *this;
}

// Leaves the functions empty, which Build reads as no function on any field.
SchemaBuilder& SchemaBuilder::Index(std::string_view name, std::vector<std::string> fields) {
  d_->LastTable("Index").indexes.push_back({std::string(name), std::move(fields)});
  return *this;
}
SchemaBuilder& SchemaBuilder::Index(TIndexSpec index) {
  d_->LastTable("Index").indexes.push_back(std::move(index));
  return *this;
}

// Makes the new field the target of the field setters. Size 0 means no size given, which Build
// refuses for the string type.
SchemaBuilder& SchemaBuilder::Field(std::string_view name, std::string_view typeId, int size) {
  TableData& t = d_->LastTable("Field");
  FieldData f;
  f.name = std::string(name);
  f.table = t.name;
  f.typeId = std::string(typeId);
  f.size = size;
  t.fields.push_back(std::move(f));
  return *this;
}
SchemaBuilder& SchemaBuilder::Native(std::string_view n) {
  d_->LastField("Native").native = std::string(n);
  return *this;
}
SchemaBuilder& SchemaBuilder::Caption(std::string_view c) {
  // Serves both levels: before the first field of a table it sets the table's caption, after that
  // the last field's. To change the table's caption later, use TableCaption.
  TableData& t = d_->LastTable("Caption");
  (t.fields.empty() ? t.caption : t.fields.back().caption) = std::string(c);
  return *this;
}
SchemaBuilder& SchemaBuilder::CaseInsensitive(bool on) {
  // The flag is stored the other way round, as case sensitivity, which is on by default.
  d_->LastField("CaseInsensitive").caseSensitive = !on;
  return *this;
}
SchemaBuilder& SchemaBuilder::Code(std::string_view companion) {
  d_->LastField("Code").codeCompanion = std::string(companion);
  return *this;
}
SchemaBuilder& SchemaBuilder::Unique(bool on) {
  d_->LastField("Unique").unique = on;
  return *this;
}
SchemaBuilder& SchemaBuilder::FullTextIndex(std::string_view fn) {
  d_->LastField("FullTextIndex").fullText = std::string(fn);
  return *this;
}
SchemaBuilder& SchemaBuilder::Money(bool on) {
  d_->LastField("Money").money = on;
  return *this;
}
SchemaBuilder& SchemaBuilder::Domain(std::string_view domain) {
  d_->LastField("Domain").domain = std::string(domain);
  return *this;
}
SchemaBuilder& SchemaBuilder::Phonetic(std::string_view companion) {
  d_->LastField("Phonetic").phonetic = std::string(companion);
  return *this;
}
SchemaBuilder& SchemaBuilder::Decimals(int decimals) {
  d_->LastField("Decimals").decimals = decimals;
  return *this;
}
SchemaBuilder& SchemaBuilder::RecordId() {
  // Appends the field to the table's record id, so for a compound key the order of these calls is
  // the order of the key. LastField has already made sure that a table exists, which tables.back()
  // needs.
  FieldData& f = d_->LastField("RecordId");
  d_->tables.back().recordId.push_back(f.name);
  return *this;
}
// Replaces the whole list, including what earlier RecordId calls added. It may name fields not yet
// described, because Build checks the names.
SchemaBuilder& SchemaBuilder::RecordIdFields(std::vector<std::string> fields) {
  d_->LastTable("RecordIdFields").recordId = std::move(fields);
  return *this;
}
SchemaBuilder& SchemaBuilder::Required(bool on) {
  d_->LastField("Required").required = on;
  return *this;
}
// An empty value is the same as no default: Build skips its check and the DDL uses the type's own
// empty value.
SchemaBuilder& SchemaBuilder::Default(std::string_view value) {
  d_->LastField("Default").defaultValue = std::string(value);
  return *this;
}
SchemaBuilder& SchemaBuilder::FieldAttribute(std::string_view guid, std::string_view value) {
  d_->LastField("FieldAttribute").attributes[std::string(guid)] = std::string(value);
  return *this;
}

// Sequences belong to the schema, so this call needs no table and does not change the current one.
SchemaBuilder& SchemaBuilder::Sequence(std::string_view name, std::int64_t startValue) {
  d_->sequences.push_back({std::string(name), startValue});
  return *this;
}

namespace {

// An empty list passes; where fields are required, as for an index, the caller has to test that
// itself. what names the referring part in the message.
void CheckFieldsExist(const TableData& t, const std::set<std::string, core::TextLess>& names,
                      const std::vector<std::string>& fields, const char* what) {
  for (const std::string& f : fields) {
    if (!names.count(f)) Refuse("таблица \"%s\": %s ссылается на неизвестное поле \"%s\"", {t.name, what, f});
  }
}

// A default reaches the DDL as a literal: a Boolean as 0 or 1, a number as its plain text,
// a text quoted; other types keep their empty value.
void CheckDefault(const TableData& t, const FieldData& f) {
  const std::string& v = f.defaultValue;
  bool valid = false;
  if (IsBooleanDataType(f.typeId)) {
    valid = v == "0" || v == "1";
  } else if (IsNumericDataType(f.typeId)) {
    // strtod must consume the whole text, which refuses "12abc". The character list then drops
    // spellings strtod takes but SQL should not see, such as "inf", "nan" and "0x1F"; "-1.5e3"
    // passes both tests. An empty text would pass too, so the caller must not send one.
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    valid = end == v.c_str() + v.size() && v.find_first_not_of("+-0123456789.eE") == std::string::npos;
  } else if (IsTextDataType(f.typeId) && !IsLobDataType(f.typeId)) {
    // Size 0 means no limit. Validity is tested before the length, so Utf8Length gets well-formed
    // text only.
    valid = v.find('\0') == std::string::npos && core::IsValidUtf8(v) &&
            (f.size == 0 || core::Utf8Length(v) <= static_cast<std::size_t>(f.size));
  }
  // Types that match none of the branches, such as large objects, dates and codes, arrive here
  // with valid still false, so a default given for them is refused.
  if (!valid) Refuse("поле \"%s.%s\": значение по умолчанию \"%s\" не подходит к типу %s", {t.name, f.name, v, f.typeId});
}

// names must hold all the fields of the table, since a companion may be described after the field
// that refers to it.
void CheckField(const TableData& t, const FieldData& f, const std::set<std::string, core::TextLess>& names) {
  // The unknown type is refused by name as well, so being in the list of field types is not enough
  // for a column.
  if (!IsKnownFieldType(f.typeId) || core::SameTextLatin(f.typeId, kFieldTypeUnknown))
    Refuse("поле \"%s.%s\": неизвестный тип \"%s\"", {t.name, f.name, f.typeId});
  if (f.size < 0) Refuse("поле \"%s.%s\": отрицательный размер", {t.name, f.name});
  if (core::SameTextLatin(f.typeId, kFieldTypeString) && f.size == 0)
    Refuse("поле \"%s.%s\": для строки не задан размер", {t.name, f.name});
  if (!f.codeCompanion.empty()) {
    if (!IsCodeDataType(f.typeId)) Refuse("поле \"%s.%s\": спутник кода задан для поля не типа CODE", {t.name, f.name});
    if (!names.count(f.codeCompanion))
      Refuse("поле \"%s.%s\": неизвестное поле-спутник кода \"%s\"", {t.name, f.name, f.codeCompanion});
  }
  if (!f.phonetic.empty() && !names.count(f.phonetic))
    Refuse("поле \"%s.%s\": неизвестное поле фонетического ключа \"%s\"", {t.name, f.name, f.phonetic});
  if (!f.defaultValue.empty()) CheckDefault(t, f);
}

// Returns nullptr for an unknown name. Build dereferences the result at once, so it has to check
// the names against its set beforehand.
const FieldData* FindFieldData(const TableData& t, const std::string& name) {
  for (const FieldData& f : t.fields) {
    if (core::SameText(f.name, name)) return &f;
  }
  return nullptr;
}

// part indexes both the fields and the functions, so the two lists must already be of equal
// length.
void CheckIndexFunction(const TableData& t, const TIndexSpec& k, const FieldData& f, std::size_t part) {
  if (k.Functions[part] == TIndexFunction::Year && !FieldTypeIDIs(f.typeId, {kFieldTypeDate, kFieldTypeDateTime}))
    Refuse("таблица \"%s\": индекс \"%s\": функция \"%s\" неприменима к полю \"%s\" типа %s",
           {t.name, k.Name, IndexFunctionName(k.Functions[part]), f.name, f.typeId});
}

// An equality literal must be a value of the field's type; dates and codes are brought to
// the one form the DDL writes (the storage date text, upper-case hex).
void CheckIndexCondition(const TableData& t, const TIndexSpec& k, const FieldData& f, TIndexCondition& c) {
  // Only an equality carries a literal to check. The condition is taken by reference because its
  // value may be rewritten below, in Build's copy and not in the builder's data.
  if (c.Kind != TIndexConditionKind::Equals) return;
  const core::Variant& v = c.Value;
  const std::string& type = f.typeId;
  bool fits = false;
  try {
    if (IsBooleanDataType(type)) {
      fits = v.Type() == core::VarType::Boolean;
    } else if (IsIntegerDataType(type)) {
      // The kind alone is not enough for an integer: a value that converts to empty or null for
      // this very type is refused as well.
      fits = v.Type() == core::VarType::Int && !VariantToFieldType(v, type).IsEmptyOrNull();
    } else if (IsFloatDataType(type)) {
      fits = v.IsNumeric();
    } else if (IsTextDataType(type)) {
      fits = v.Type() == core::VarType::String;
    } else if (FieldTypeIDIs(type, {kFieldTypeDate, kFieldTypeDateTime})) {
      if (v.Type() == core::VarType::String) {
        // Parsing and formatting again gives equal dates one spelling. fits is set after both
        // calls, so it stays false when either throws.
        c.Value = core::FormatStorageDateTime(core::ParseStorageDateTime(v.AsString()));
        fits = true;
      }
    } else if (IsCodeDataType(type)) {
      if (v.Type() == core::VarType::String) {
        // As codes are stored: upper-case hex without trailing zero bytes.
        const TCodeValue code = TCodeValue::FromHex(v.AsString());
        // A code that comes out null is refused as a literal. Otherwise "ab1200" is stored as
        // "AB12".
        fits = !code.IsNull();
        if (fits) c.Value = code.AsStorageHex();
      }
    }
  } catch (const core::EConvertError&) {
    // A text that cannot be converted ends in the same refusal as a value of the wrong kind, with
    // the table and index named.
    fits = false;
  }
  if (!fits)
    Refuse("таблица \"%s\": индекс \"%s\": значение %s не подходит к полю \"%s\" типа %s",
           {t.name, k.Name, v.DebugString(), f.name, f.typeId});
}

using NameSet = std::set<std::string, core::TextLess>;

// True when fields are, as a set, the record id, a unique field or a compound unique key.
bool IsKeyOf(const ITableSpec& table, const std::vector<std::string>& fields) {
  // Comparing sets ignores order and case, so a reference to (B, A) matches the key (A, B). A
  // unique index from Indexes() does not count as a key here.
  NameSet wanted(fields.begin(), fields.end());
  auto same = [&](const std::vector<std::string>& key) { return NameSet(key.begin(), key.end()) == wanted; };
  if (same(table.RecordIdFieldNames())) return true;
  for (const TUniqueKeySpec& k : table.UniqueKeys()) {
    if (same(k.Fields)) return true;
  }
  return fields.size() == 1 && table.FindField(fields[0]) && table.FindField(fields[0])->IsUnique();
}

}  // namespace

// Throws on the first fault found and returns no partial schema. The builder's own data stays
// unchanged, so more can be added and Build called again.
IDBSchemaSpecPtr SchemaBuilder::Build() const {
  if (d_->name.empty()) Refuse("не задано имя схемы", {});
  std::set<std::string, core::TextLess> tableNames;
  TNativeNames tableNatives;
  // Given native names first: a derived one that meets any of them is refused, whatever
  // the order of the two in the dictionary.
  for (const TableData& t : d_->tables) {
    if (t.name.empty()) Refuse("таблица без имени", {});
    if (!tableNames.insert(t.name).second) Refuse("таблица \"%s\" описана дважды", {t.name});
    if (!t.native.empty() && !IsQuotableName(t.native))
      Refuse("таблица \"%s\": недопустимое имя в базе \"%s\"", {t.name, t.native});
    if (!t.native.empty()) {
      if (const std::string* other = tableNatives.Claim(t.native, t.name))
        Refuse("таблицы \"%s\" и \"%s\": имя в базе \"%s\" уже занято", {*other, t.name, t.native});
    }
  }
  // Derived names go into this copy; in the builder a missing native name stays missing and is
  // derived afresh by the next Build.
  std::vector<TableData> named = d_->tables;
  for (TableData& t : named) {
    if (!t.native.empty()) continue;
    // Runs after all given names are claimed, so a clash found here involves at least one derived
    // name, and the message asks for an explicit one.
    t.native = NativeNameOf(t.name);
    if (const std::string* other = tableNatives.Claim(t.native, t.name))
      Refuse("таблицы \"%s\" и \"%s\" получают одно имя в базе \"%s\"; задайте одной из них своё имя (\"native\")",
             {*other, t.name, t.native});
  }
  std::vector<ITableSpecPtr> tables;
  TNativeNames indexNames;
  // Taken by value: column names, index names and normalised conditions are written into this
  // copy, which is moved into the table spec at the end.
  for (TableData t : named) {
    std::set<std::string, core::TextLess> names;
    // Column names have to be unique within one table only, so both sets start empty for each
    // table, while indexNames lives across all of them.
    TNativeNames natives;
    for (const FieldData& f : t.fields) {
      if (f.name.empty()) Refuse("таблица \"%s\": поле без имени", {t.name});
      if (!names.insert(f.name).second) Refuse("таблица \"%s\": поле \"%s\" описано дважды", {t.name, f.name});
      if (!f.native.empty() && !IsQuotableName(f.native))
        Refuse("таблица \"%s\": недопустимое имя колонки \"%s\" поля \"%s\"", {t.name, f.native, f.name});
      if (!f.native.empty()) {
        if (const std::string* other = natives.Claim(f.native, f.name))
          Refuse("таблица \"%s\": поля \"%s\" и \"%s\": имя колонки \"%s\" уже занято",
                 {t.name, *other, f.name, f.native});
      }
    }
    // A second pass for the same reason as with tables: given column names win over derived ones
    // whatever their order.
    for (FieldData& f : t.fields) {
      if (!f.native.empty()) continue;
      f.native = NativeNameOf(f.name);
      if (const std::string* other = natives.Claim(f.native, f.name))
        Refuse(
            "таблица \"%s\": поля \"%s\" и \"%s\" получают одно имя колонки \"%s\"; задайте одному из них "
            "своё имя (\"native\")",
            {t.name, *other, f.name, f.native});
    }
    // Waits until names is complete, so that companions may refer to later fields.
    for (const FieldData& f : t.fields) CheckField(t, f, names);
    CheckFieldsExist(t, names, t.recordId, "идентификатор записи");
    // A field can get into the list twice, for example through two RecordId calls; a primary key
    // must not repeat a column.
    std::set<std::string, core::TextLess> seenKeys;
    for (const std::string& k : t.recordId) {
      if (!seenKeys.insert(k).second) Refuse("таблица \"%s\": поле \"%s\" дважды в идентификаторе записи", {t.name, k});
    }
    for (const TUniqueKeySpec& k : t.uniqueKeys) CheckFieldsExist(t, names, k.Fields, "уникальный ключ");
    // tableNames is already complete, so a key may refer to a later table or to its own. The
    // referenced fields have to wait until the specs exist.
    for (const TForeignKeySpec& k : t.foreignKeys) {
      CheckFieldsExist(t, names, k.Fields, "внешний ключ");
      if (!tableNames.count(k.RefTable))
        Refuse("таблица \"%s\": внешний ключ \"%s\" ссылается на неизвестную таблицу \"%s\"",
               {t.name, k.Name, k.RefTable});
    }
    std::set<std::string, core::TextLess> keyNames(t.recordId.begin(), t.recordId.end());
    for (TIndexSpec& k : t.indexes) {
      CheckFieldsExist(t, names, k.Fields, "индекс");
      if (k.Fields.empty()) Refuse("таблица \"%s\": индекс без полей", {t.name});
      // From here on there is one function per field, which the naming and checking loops below
      // rely on when they index both lists together.
      if (k.Functions.empty()) k.Functions.resize(k.Fields.size(), TIndexFunction::None);
      if (k.Functions.size() != k.Fields.size())
        Refuse("таблица \"%s\": индекс \"%s\": функции не соответствуют полям", {t.name, k.Name});
      if (k.Name.empty()) {
        // The name is built from native names: a unique index of table ORDERS over A and B becomes
        // "UX_ORDERS_A_B", and a function's name goes before its column. Conditions are not part
        // of it, so two indexes that differ only in Where get the same name and are refused unless
        // one is named explicitly.
        k.Name = (k.Unique ? "UX_" : "IX_") + t.native;
        for (std::size_t i = 0; i < k.Fields.size(); ++i) {
          if (k.Functions[i] != TIndexFunction::None)
            k.Name += "_" + core::UpperCaseLatin(IndexFunctionName(k.Functions[i]));
          k.Name += "_" + FindFieldData(t, k.Fields[i])->native;
        }
      }
      for (std::size_t i = 0; i < k.Fields.size(); ++i) CheckIndexFunction(t, k, *FindFieldData(t, k.Fields[i]), i);
      for (TIndexCondition& c : k.Where) {
        if (!names.count(c.Field))
          Refuse("таблица \"%s\": условие индекса \"%s\" ссылается на неизвестное поле \"%s\"",
                 {t.name, k.Name, c.Field});
        // May replace the condition's value with its stored form, so this has to happen before t
        // is moved into the spec.
        CheckIndexCondition(t, k, *FindFieldData(t, c.Field), c);
      }
      // Index names share the database's one name space, and an upgrade step finds an
      // index by its name.
      if (const std::string* other = indexNames.Claim(k.Name, t.name))
        Refuse("индекс \"%s\" описан дважды (таблицы \"%s\" и \"%s\")", {k.Name, *other, t.name});
    }
    IFieldSpecArray fields;
    // A copy, so t.fields stays whole for the move below.
    for (FieldData f : t.fields) {
      f.table = t.name;
      // Covers both ways of giving the record id, and compares names as the checks above do.
      f.recordId = keyNames.count(f.name) > 0;
      fields.push_back(std::make_shared<TFieldSpec>(std::move(f)));
    }
    tables.push_back(std::make_shared<TTableSpec>(std::move(t), std::move(fields)));
  }
  // Referenced fields are checked once every table is known.
  std::map<std::string, ITableSpecPtr, core::TextLess> byName;
  for (const ITableSpecPtr& t : tables) byName[t->Name()] = t;
  for (const ITableSpecPtr& t : tables) {
    for (const TForeignKeySpec& k : t->ForeignKeys()) {
      // operator[] would add a null entry for an unknown table, but RefTable was checked above
      // with the same comparison, so the entry exists.
      const ITableSpecPtr& ref = byName[k.RefTable];
      // Without RefFields the key points at the record id: if that has two fields and the key
      // lists one, 2 differs from 1 and the key is refused.
      std::size_t refCount = k.RefFields.empty() ? ref->RecordIdFieldNames().size() : k.RefFields.size();
      if (refCount != k.Fields.size())
        Refuse("таблица \"%s\": внешний ключ \"%s\": число полей не совпадает с ключом таблицы \"%s\"",
               {t->Name(), k.Name, k.RefTable});
      for (const std::string& f : k.RefFields) {
        if (!ref->FindField(f))
          Refuse("таблица \"%s\": внешний ключ \"%s\" ссылается на неизвестное поле \"%s.%s\"",
                 {t->Name(), k.Name, k.RefTable, f});
      }
      // The database can only check a reference to a key of the other table.
      if (!k.RefFields.empty() && !IsKeyOf(*ref, k.RefFields))
        Refuse("таблица \"%s\": внешний ключ \"%s\" ссылается не на ключ таблицы \"%s\"",
               {t->Name(), k.Name, k.RefTable});
    }
  }
  // Sequence names reach SQL text (nextval('name') and the sequences table).
  std::set<std::string, core::TextLess> sequenceNames;
  for (const TSequenceSpec& s : d_->sequences) {
    // The SQLite DDL puts the name between single quotes without escaping, and relies on this
    // check for that.
    if (!IsPlainIdentifier(s.Name)) Refuse("недопустимое имя последовательности \"%s\"", {s.Name});
    if (!sequenceNames.insert(s.Name).second) Refuse("последовательность \"%s\" описана дважды", {s.Name});
  }
  // The tables are moved, but sequences and additions are copied, as the builder keeps its own.
  return std::make_shared<TDBSchemaSpec>(d_->name, d_->version, d_->engine, std::move(tables), d_->sequences,
                                         d_->additions);
}

}  // namespace dataschema
