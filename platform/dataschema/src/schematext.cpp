/*
 * Converts a database schema description to JSON text and back. Reading parses the text and drives
 * a SchemaBuilder through the head, the tables and the sequences, in that order, until Build()
 * yields the description; member names outside the known lists are refused on the way. Writing
 * walks a built description into JSON, leaves out what equals the reader's defaults, and adds the
 * description's hash. One process-wide list, guarded by its own mutex, pairs live descriptions
 * with their texts, so LoadSchemaSpecFromText and SharedSchemaSpecText can answer a repeated
 * request without parsing or writing again.
 */
#include "dataschema/schematext.h"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "schemajson.h"

namespace dataschema {

using nlohmann::json;

namespace detail {

namespace {

// A missing key gives an empty list. An item that is no string throws json::exception, which
// ParseSchemaSpecText turns into an EError. nlohmann iterates a scalar as a single element, so
// "record_id": "ID" reads the same as ["ID"].
std::vector<std::string> Names(const json& j, const char* key) {
  std::vector<std::string> out;
  if (j.contains(key)) {
    for (const json& item : j.at(key)) out.push_back(item.get<std::string>());
  }
  return out;
}

// The fallback stands in only for a member that is absent. A member present with null or with a
// type that cannot be converted throws json::exception instead.
template <typename T>
T Opt(const json& j, const char* key, T fallback) {
  return j.contains(key) ? j.at(key).get<T>() : fallback;
}

// A field's default as the builder keeps it: true/false as "1"/"0", a number as its text,
// a text as it is; the builder checks it against the field's type.
std::string DefaultText(const std::string& field, const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_number()) return value.dump();
  // Empty text is refused because an empty DefaultValue() stands for "no default": FieldJson would
  // leave it out when writing.
  if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
  throw core::EError(core::Format(
      "Ошибка в описании базы данных: значение по умолчанию поля \"%s\" должно быть логическим, числом или "
      "непустым текстом",
      {field}));
}

// The reverse of DefaultText, which needs a non-empty default; FieldJson checks that first. The
// field's type decides the JSON kind: "1" becomes true for a boolean field, the number 1 for a
// numeric one and the string "1" for others.
json DefaultJson(const IFieldSpec& f) {
  const std::string& v = f.DefaultValue();
  if (IsBooleanDataType(f.TypeId())) return json(v == "1");
  if (IsNumericDataType(f.TypeId())) return json::parse(v);
  return json(v);
}

// Field() comes first because the later builder calls name no field and apply to the one just
// begun. For the text members an empty string counts as missing, so the builder's setter is not
// called at all.
void ReadField(SchemaBuilder& b, const json& f) {
  CheckMembers(f,
               {"name", "native", "type", "size", "caption", "case_sensitive", "code_companion", "unique", "fulltext",
                "money", "domain", "decimals", "phonetic", "required", "default", "attributes"},
               "поле");
  b.Field(f.at("name").get<std::string>(), f.at("type").get<std::string>(), Opt<int>(f, "size", 0));
  if (auto n = Opt<std::string>(f, "native", ""); !n.empty()) b.Native(n);
  if (auto c = Opt<std::string>(f, "caption", ""); !c.empty()) b.Caption(c);
  b.CaseInsensitive(!Opt<bool>(f, "case_sensitive", true));
  if (auto c = Opt<std::string>(f, "code_companion", ""); !c.empty()) b.Code(c);
  b.Unique(Opt<bool>(f, "unique", false));
  if (auto c = Opt<std::string>(f, "fulltext", ""); !c.empty()) b.FullTextIndex(c);
  b.Money(Opt<bool>(f, "money", false));
  if (auto c = Opt<std::string>(f, "domain", ""); !c.empty()) b.Domain(c);
  // -1 marks "not given" and must differ from 0, which is a real number of decimals. FieldJson
  // omits exactly -1, so 0 survives a round trip.
  b.Decimals(Opt<int>(f, "decimals", -1));
  if (auto c = Opt<std::string>(f, "phonetic", ""); !c.empty()) b.Phonetic(c);
  b.Required(Opt<bool>(f, "required", false));
  if (f.contains("default")) b.Default(DefaultText(f.at("name").get<std::string>(), f.at("default")));
  if (f.contains("attributes")) {
    for (const auto& [guid, value] : f.at("attributes").items()) b.FieldAttribute(guid, value.get<std::string>());
  }
}

void ReadSequence(SchemaBuilder& b, const json& q) {
  CheckMembers(q, {"name", "start"}, "последовательность");
  const std::string name = q.at("name").get<std::string>();
  // A fraction would be cut silently by the conversion, so only an integer is taken.
  if (q.contains("start") && !q.at("start").is_number_integer())
    throw core::EError(core::Format(
        "Ошибка в описании базы данных: начальное значение последовательности \"%s\" должно быть целым числом",
        {name}));
  b.Sequence(name, Opt<std::int64_t>(q, "start", 1));
}

// A key part is a field name or {"<function>": "<field>"}.
void ReadIndexPart(TIndexSpec& index, const json& part) {
  // Fields and Functions grow together, and entry i of one belongs to entry i of the other. For
  // ["Code", {"f": "Name"}], with f a known function name, Fields becomes Code, Name and Functions
  // becomes None, f.
  if (part.is_string()) {
    index.Fields.push_back(part.get<std::string>());
    index.Functions.push_back(TIndexFunction::None);
    return;
  }
  if (!part.is_object() || part.size() != 1)
    throw core::EError(core::Format(
        "Ошибка в описании базы данных: часть ключа индекса \"%s\" должна быть именем поля или {\"функция\": "
        "\"поле\"}",
        {index.Name}));
  index.Functions.push_back(IndexFunctionFromName(part.begin().key()));
  index.Fields.push_back(part.begin().value().get<std::string>());
}

// Integers are tested before floats, so 1 is kept as an integer and 1.0 as a double. LiteralJson
// relies on that type to write the same kind of literal back.
core::Variant LiteralFromJson(const json& v, const std::string& index) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  throw core::EError(core::Format(
      "Ошибка в описании базы данных: условие индекса \"%s\": \"equals\" должно быть числом, строкой или true/false",
      {index}));
}

json LiteralJson(const core::Variant& v) {
  switch (v.Type()) {
    case core::VarType::Boolean: return v.AsBool();
    case core::VarType::Int: return v.AsInt64();
    case core::VarType::Double: return v.AsDouble();
    default: return v.AsString();
  }
}

void ReadIndexCondition(TIndexSpec& index, const json& c) {
  CheckMembers(c, {"field", "equals", "filled"}, "условие индекса");
  TIndexCondition condition;
  condition.Field = c.at("field").get<std::string>();
  // The two contains() results are equal when both members are present and when both are missing,
  // so this one comparison refuses both cases.
  if (c.contains("equals") == c.contains("filled"))
    throw core::EError(core::Format(
        "Ошибка в описании базы данных: условие индекса \"%s\" по полю \"%s\" должно задать одно из \"equals\" "
        "и \"filled\"",
        {index.Name, condition.Field}));
  if (c.contains("filled")) {
    // The Filled kind carries no value, so there is nothing in which a false could be kept.
    if (!c.at("filled").get<bool>())
      throw core::EError(core::Format(
          "Ошибка в описании базы данных: условие индекса \"%s\": \"filled\" может быть только true", {index.Name}));
    condition.Kind = TIndexConditionKind::Filled;
  } else {
    condition.Kind = TIndexConditionKind::Equals;
    condition.Value = LiteralFromJson(c.at("equals"), index.Name);
  }
  index.Where.push_back(std::move(condition));
}

TIndexSpec ReadIndex(const json& k) {
  CheckMembers(k, {"name", "unique", "fields", "where"}, "индекс");
  TIndexSpec index;
  // The name is read before the parts and conditions because their error messages quote
  // index.Name.
  index.Name = Opt<std::string>(k, "name", "");
  index.Unique = Opt<bool>(k, "unique", false);
  for (const json& part : k.at("fields")) ReadIndexPart(index, part);
  if (k.contains("where")) {
    for (const json& c : k.at("where")) ReadIndexCondition(index, c);
  }
  return index;
}

json AttributesJson(const auto& owner, const std::vector<std::string>& guids) {
  json out = json::object();
  for (const std::string& g : guids) out[g] = owner.AttributeValue(g);
  return out;
}

// Members are written only where they differ from what the reader takes when they are
// missing, which keeps the stored copy (sent at every login) small.
template <typename T>
void Put(json& j, const char* key, const T& value, const T& fallback) {
  if (!(value == fallback)) j[key] = value;
}

void PutAttributes(json& j, const auto& owner) {
  std::vector<std::string> guids = owner.AttributeGuids();
  if (!guids.empty()) j["attributes"] = AttributesJson(owner, guids);
}

json IndexJson(const TIndexSpec& k) {
  json jk;
  // Written even when empty, unlike the names of foreign and unique keys: undoing an upgrade step
  // looks an index up by its "name" member and needs it to be there.
  jk["name"] = k.Name;
  Put(jk, "unique", k.Unique, false);
  json parts = json::array();
  for (std::size_t i = 0; i < k.Fields.size(); ++i) {
    // A Functions list shorter than Fields counts as None for the rest, so an index with fields A,
    // B and no functions at all is written as the plain names A, B.
    const TIndexFunction f = i < k.Functions.size() ? k.Functions[i] : TIndexFunction::None;
    if (f == TIndexFunction::None)
      parts.push_back(k.Fields[i]);
    else
      parts.push_back({{IndexFunctionName(f), k.Fields[i]}});
  }
  jk["fields"] = std::move(parts);
  json where = json::array();
  for (const TIndexCondition& c : k.Where) {
    json jc{{"field", c.Field}};
    if (c.Kind == TIndexConditionKind::Filled)
      jc["filled"] = true;
    else
      jc["equals"] = LiteralJson(c.Value);
    where.push_back(std::move(jc));
  }
  if (!where.empty()) jk["where"] = std::move(where);
  return jk;
}

// The fallbacks here must stay equal to those in ReadField. If only one side changes, a member
// left out by the writer comes back with another value.
json FieldJson(const IFieldSpec& f) {
  json jf;
  jf["name"] = f.Name();
  jf["native"] = f.NativeName();
  jf["type"] = f.TypeId();
  Put(jf, "size", f.Size(), 0);
  Put(jf, "caption", f.Caption(), std::string());
  Put(jf, "case_sensitive", f.CaseSensitive(), true);
  Put(jf, "code_companion", f.CodeCompanion(), std::string());
  Put(jf, "unique", f.IsUnique(), false);
  Put(jf, "fulltext", f.FullTextFunction(), std::string());
  Put(jf, "money", f.IsMoney(), false);
  Put(jf, "domain", f.Domain(), std::string());
  Put(jf, "decimals", f.DataType().Decimals(), -1);
  Put(jf, "phonetic", f.PhoneticCompanion(), std::string());
  Put(jf, "required", f.IsRequired(), false);
  if (!f.DefaultValue().empty()) jf["default"] = DefaultJson(f);
  PutAttributes(jf, f);
  return jf;
}

json TableJson(const ITableSpec& t) {
  json jt;
  jt["name"] = t.Name();
  jt["native"] = t.NativeName();
  Put(jt, "caption", t.Caption(), std::string());
  Put(jt, "temporary", t.IsTemporary(), false);
  Put(jt, "record_id", t.RecordIdFieldNames(), std::vector<std::string>());
  PutAttributes(jt, t);
  json fields = json::array();
  for (const IFieldSpecPtr& f : t.Fields()) fields.push_back(FieldJson(*f));
  jt["fields"] = std::move(fields);
  json fks = json::array();
  for (const TForeignKeySpec& k : t.ForeignKeys()) {
    json jk;
    Put(jk, "name", k.Name, std::string());
    jk["fields"] = k.Fields;
    jk["ref_table"] = k.RefTable;
    Put(jk, "ref_fields", k.RefFields, std::vector<std::string>());
    Put(jk, "on_delete", DeleteActionName(k.OnDelete), DeleteActionName(TDeleteAction::NoAction));
    Put(jk, "property_reference", k.PropertyReference, false);
    fks.push_back(std::move(jk));
  }
  if (!fks.empty()) jt["foreign_keys"] = std::move(fks);
  json uks = json::array();
  for (const TUniqueKeySpec& k : t.UniqueKeys()) {
    json jk;
    Put(jk, "name", k.Name, std::string());
    jk["fields"] = k.Fields;
    uks.push_back(std::move(jk));
  }
  if (!uks.empty()) jt["unique_keys"] = std::move(uks);
  json indexes = json::array();
  for (const TIndexSpec& k : t.Indexes()) indexes.push_back(IndexJson(k));
  if (!indexes.empty()) jt["indexes"] = std::move(indexes);
  return jt;
}

}  // namespace

void CheckMembers(const json& j, std::initializer_list<const char*> known, const char* where) {
  CheckMembers(j, std::vector<const char*>(known), where);
}

// Throws EError unless j is an object whose members are all in known; where names the kind of
// object in the message. Names are compared exactly, so "Size" is refused where "size" is known.
// Without this check a misspelt optional member would quietly take its default through Opt.
void CheckMembers(const json& j, const std::vector<const char*>& known, const char* where) {
  if (!j.is_object())
    throw core::EError(core::Format("Ошибка в описании базы данных: %s должен быть объектом", {std::string(where)}));
  for (const auto& [key, value] : j.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok)
      throw core::EError(
          core::Format("Ошибка в описании базы данных: неизвестный элемент \"%s\" (%s)", {key, std::string(where)}));
  }
}

// Starts the builder that the table and sequence readers then fill. extra lists the members the
// caller reads itself; "sequences" is accepted here but read later by ReadSchemaSequences.
SchemaBuilder ReadSchemaHead(const json& j, std::initializer_list<const char*> extra) {
  std::vector<const char*> known{"schema", "version", "fulltext_engine", "additions", "sequences"};
  known.insert(known.end(), extra.begin(), extra.end());
  CheckMembers(j, known, "описание");
  SchemaBuilder b(j.at("schema").get<std::string>(), j.at("version").get<std::string>());
  CompareSchemaVersions(j.at("version").get<std::string>(), "0");  // refuses a version that is no dotted number
  b.FullText(FullTextEngineFromName(Opt<std::string>(j, "fulltext_engine", "none")));
  // Names would take a bare string for a list of one, so the list form has to be demanded here.
  if (j.contains("additions") && !j.at("additions").is_array())
    throw core::EError("Ошибка в описании базы данных: \"additions\" должен быть списком");
  for (const std::string& addition : Names(j, "additions")) b.Addition(addition);
  return b;
}

void ReadSchemaSequences(SchemaBuilder& b, const json& j) {
  if (j.contains("sequences")) {
    for (const json& q : j.at("sequences")) ReadSequence(b, q);
  }
}

void ReadSchemaTable(SchemaBuilder& b, const json& t) {
  CheckMembers(t,
               {"name", "native", "caption", "temporary", "record_id", "attributes", "fields", "foreign_keys",
                "unique_keys", "indexes"},
               "таблица");
  b.Table(t.at("name").get<std::string>());
  if (auto n = Opt<std::string>(t, "native", ""); !n.empty()) b.TableNative(n);
  if (auto c = Opt<std::string>(t, "caption", ""); !c.empty()) b.TableCaption(c);
  b.Temporary(Opt<bool>(t, "temporary", false));
  if (t.contains("attributes")) {
    for (const auto& [guid, value] : t.at("attributes").items()) b.TableAttribute(guid, value.get<std::string>());
  }
  std::vector<std::string> recordId = Names(t, "record_id");
  for (const json& f : t.at("fields")) ReadField(b, f);
  // The record-id names are handed over only after the fields they refer to have been added.
  b.RecordIdFields(recordId);
  if (t.contains("foreign_keys")) {
    for (const json& k : t.at("foreign_keys")) {
      CheckMembers(k, {"name", "fields", "ref_table", "ref_fields", "on_delete", "property_reference"},
                   "внешний ключ");
      b.ForeignKey(Opt<std::string>(k, "name", ""), Names(k, "fields"), k.at("ref_table").get<std::string>(),
                   Names(k, "ref_fields"), DeleteActionFromName(Opt<std::string>(k, "on_delete", "no_action")),
                   Opt<bool>(k, "property_reference", false));
    }
  }
  if (t.contains("unique_keys")) {
    for (const json& k : t.at("unique_keys")) {
      CheckMembers(k, {"name", "fields"}, "уникальный ключ");
      b.UniqueKey(Opt<std::string>(k, "name", ""), Names(k, "fields"));
    }
  }
  if (t.contains("indexes")) {
    for (const json& k : t.at("indexes")) b.Index(ReadIndex(k));
  }
}

// Adds no hash; SchemaSpecToText does that. JSON made with withVersion false cannot go back
// through ReadSchemaHead, which requires "version".
json SchemaSpecToJson(const IDBSchemaSpec& schema, bool withVersion) {
  json j;
  j["schema"] = schema.SchemaName();
  if (withVersion) j["version"] = schema.Version();
  Put(j, "fulltext_engine", FullTextEngineName(schema.FullTextEngine()), FullTextEngineName(TFullTextEngine::None));
  if (!schema.UsedAdditions().empty()) j["additions"] = schema.UsedAdditions();
  json tables = json::array();
  for (const ITableSpecPtr& t : schema.Tables()) tables.push_back(TableJson(*t));
  j["tables"] = std::move(tables);
  json sequences = json::array();
  for (const TSequenceSpec& q : schema.Sequences()) {
    json jq;
    jq["name"] = q.Name;
    // Put deduces one type for the value and its fallback, so the 1 has to be an int64_t like
    // StartValue. It is also the start that ReadSequence assumes.
    Put(jq, "start", q.StartValue, std::int64_t{1});
    sequences.push_back(std::move(jq));
  }
  if (!sequences.empty()) j["sequences"] = std::move(sequences);
  return j;
}

}  // namespace detail

namespace {

IDBSchemaSpecPtr ParseSchemaSpecText(std::string_view text) {
  try {
    json j = json::parse(text.begin(), text.end());
    // "sha256" is listed so that text made by SchemaSpecToText passes the member check.
    SchemaBuilder b = detail::ReadSchemaHead(j, {"tables", "sha256"});
    for (const json& t : j.at("tables")) detail::ReadSchemaTable(b, t);
    detail::ReadSchemaSequences(b, j);
    return b.Build();
  } catch (const json::exception& e) {
    throw core::EError(std::string("Повреждённое описание базы данных: ") + e.what());
  } catch (const core::EConvertError& e) {
    throw core::EError(std::string("Повреждённое описание базы данных: ") + e.what());
  }
}

// Dictionaries whose text is known, each with that text. A server reads the same
// dictionary at every engine start and sends it at every login, and a megabyte of JSON
// costs more to write or read than the rest of a login; a dictionary never changes once
// built. Held weakly: a dictionary nobody uses any more is forgotten.
struct TKnownSchemaText {
  std::weak_ptr<IDBSchemaSpec> Schema;
  std::shared_ptr<const std::string> Text;
  bool Written = false;  // the text SchemaSpecToText gives, not one read from elsewhere
};

struct TKnownSchemaTexts {
  std::mutex Mutex;
  std::vector<TKnownSchemaText> Entries;

  // The caller must hold Mutex, here and in WrittenText.
  void ForgetUnused() {
    std::erase_if(Entries, [](const TKnownSchemaText& e) { return e.Schema.expired(); });
  }
  // Looks for the same shared object, not an equal one: when neither pointer is owner_before the
  // other, they share one control block. Loaded texts are passed over, since their spacing or
  // member order may differ from what SchemaSpecToText gives. One schema can therefore have two
  // entries, one loaded and one written.
  std::shared_ptr<const std::string> WrittenText(const IDBSchemaSpecPtr& schema) const {
    for (const TKnownSchemaText& e : Entries)
      if (e.Written && !e.Schema.owner_before(schema) && !schema.owner_before(e.Schema)) return e.Text;
    return nullptr;
  }
};

TKnownSchemaTexts& KnownSchemaTexts() {
  // The object is not deleted, so it stays usable for code that still runs while static objects
  // are being destroyed at exit.
  static TKnownSchemaTexts* texts = new TKnownSchemaTexts;
  return *texts;
}

}  // namespace

std::string SchemaSpecToText(const IDBSchemaSpec& schema) {
  json j = detail::SchemaSpecToJson(schema, true);
  // The hash is computed from the description and not from this JSON, so adding it does not alter
  // what it covers.
  j["sha256"] = SchemaSpecHash(schema);
  return j.dump();
}

IDBSchemaSpecPtr LoadSchemaSpecFromText(std::string_view text) {
  TKnownSchemaTexts& known = KnownSchemaTexts();
  {
    std::lock_guard<std::mutex> lock(known.Mutex);
    known.ForgetUnused();
    // The last owner may let go of a schema after ForgetUnused has run. lock() then gives null and
    // the search goes on instead of returning a dead entry.
    for (const TKnownSchemaText& e : known.Entries)
      if (*e.Text == text)
        if (IDBSchemaSpecPtr schema = e.Schema.lock()) return schema;
  }
  // Parsing runs outside the lock so that a long text does not hold up other threads. Two threads
  // may then parse the same new text and each add an entry; later calls get the first one still
  // alive. A text that fails to parse throws before anything is added.
  IDBSchemaSpecPtr schema = ParseSchemaSpecText(text);
  std::lock_guard<std::mutex> lock(known.Mutex);
  known.Entries.push_back({schema, std::make_shared<const std::string>(text), false});
  return schema;
}

std::shared_ptr<const std::string> SharedSchemaSpecText(const IDBSchemaSpecPtr& schema) {
  if (!schema) throw core::EContractFailed("Нет описания базы данных");
  TKnownSchemaTexts& known = KnownSchemaTexts();
  {
    std::lock_guard<std::mutex> lock(known.Mutex);
    known.ForgetUnused();
    if (auto text = known.WrittenText(schema)) return text;
  }
  auto text = std::make_shared<const std::string>(SchemaSpecToText(*schema));
  std::lock_guard<std::mutex> lock(known.Mutex);
  // Another thread may have written the same schema's text while the lock was free. Its copy is
  // returned and this one dropped, so callers share one string.
  if (auto made = known.WrittenText(schema)) return made;
  known.Entries.push_back({schema, text, true});
  return text;
}

// Returns the hash as the text states it, without building the description or computing anything.
// No value means that the member is missing; broken JSON throws EError.
std::optional<std::string> SchemaTextHash(std::string_view text) {
  try {
    json j = json::parse(text.begin(), text.end());
    // contains() is false for anything but an object, so without this check an array would pass
    // for a description without a hash.
    if (!j.is_object()) throw core::EError("Повреждённое описание базы данных: описание должно быть объектом");
    if (!j.contains("sha256")) return std::nullopt;
    return j.at("sha256").get<std::string>();
  } catch (const json::exception& e) {
    throw core::EError(std::string("Повреждённое описание базы данных: ") + e.what());
  }
}

}  // namespace dataschema
