#include "dataschema/schematext.h"

#include <nlohmann/json.hpp>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/schemabuilder.h"
#include "dataschema/schemastore.h"

namespace dataschema {

using nlohmann::json;

namespace {

std::vector<std::string> Names(const json& j, const char* key) {
  std::vector<std::string> out;
  if (j.contains(key)) {
    for (const json& item : j.at(key)) out.push_back(item.get<std::string>());
  }
  return out;
}

// A misspelt member would silently lose a mark, so every member must be known.
void CheckMembers(const json& j, std::initializer_list<const char*> known, const char* where) {
  if (!j.is_object()) throw core::EError(core::Format("Ошибка в описании базы данных: %s должен быть объектом", {std::string(where)}));
  for (const auto& [key, value] : j.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok)
      throw core::EError(core::Format("Ошибка в описании базы данных: неизвестный элемент \"%s\" (%s)", {key, std::string(where)}));
  }
}

template <typename T>
T Opt(const json& j, const char* key, T fallback) {
  return j.contains(key) ? j.at(key).get<T>() : fallback;
}

void ReadField(SchemaBuilder& b, const json& f) {
  CheckMembers(f, {"name", "native", "type", "size", "caption", "case_sensitive", "code_companion", "unique", "fulltext",
                   "money", "domain", "decimals", "phonetic", "required", "attributes"},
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
  b.Decimals(Opt<int>(f, "decimals", -1));
  if (auto c = Opt<std::string>(f, "phonetic", ""); !c.empty()) b.Phonetic(c);
  b.Required(Opt<bool>(f, "required", false));
  if (f.contains("attributes")) {
    for (const auto& [guid, value] : f.at("attributes").items()) b.FieldAttribute(guid, value.get<std::string>());
  }
}

void ReadTable(SchemaBuilder& b, const json& t) {
  CheckMembers(t, {"name", "native", "caption", "temporary", "record_id", "attributes", "fields", "foreign_keys",
                   "unique_keys"},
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
  b.RecordIdFields(recordId);
  if (t.contains("foreign_keys")) {
    for (const json& k : t.at("foreign_keys")) {
      CheckMembers(k, {"name", "fields", "ref_table", "ref_fields", "on_delete"}, "внешний ключ");
      b.ForeignKey(Opt<std::string>(k, "name", ""), Names(k, "fields"), k.at("ref_table").get<std::string>(),
                   Names(k, "ref_fields"), DeleteActionFromName(Opt<std::string>(k, "on_delete", "no_action")));
    }
  }
  if (t.contains("unique_keys")) {
    for (const json& k : t.at("unique_keys")) {
      CheckMembers(k, {"name", "fields"}, "уникальный ключ");
      b.UniqueKey(Opt<std::string>(k, "name", ""), Names(k, "fields"));
    }
  }
}

void ReadSequence(SchemaBuilder& b, const json& q) {
  CheckMembers(q, {"name", "start"}, "последовательность");
  const std::string name = q.at("name").get<std::string>();
  // A fraction would be cut silently by the conversion, so only an integer is taken.
  if (q.contains("start") && !q.at("start").is_number_integer())
    throw core::EError(core::Format(
        "Ошибка в описании базы данных: начальное значение последовательности \"%s\" должно быть целым числом", {name}));
  b.Sequence(name, Opt<std::int64_t>(q, "start", 1));
}

json AttributesJson(const auto& owner, const std::vector<std::string>& guids) {
  json out = json::object();
  for (const std::string& g : guids) out[g] = owner.AttributeValue(g);
  return out;
}

}  // namespace

IDBSchemaSpecPtr LoadSchemaSpecFromText(std::string_view text) {
  try {
    json j = json::parse(text.begin(), text.end());
    CheckMembers(j, {"schema", "version", "fulltext_engine", "tables", "sequences"}, "описание");
    SchemaBuilder b(j.at("schema").get<std::string>(), j.at("version").get<std::string>());
    CompareSchemaVersions(j.at("version").get<std::string>(), "0");  // refuses a version that is no dotted number
    b.FullText(FullTextEngineFromName(Opt<std::string>(j, "fulltext_engine", "none")));
    for (const json& t : j.at("tables")) ReadTable(b, t);
    if (j.contains("sequences")) {
      for (const json& q : j.at("sequences")) ReadSequence(b, q);
    }
    return b.Build();
  } catch (const json::exception& e) {
    throw core::EError(std::string("Повреждённое описание базы данных: ") + e.what());
  } catch (const core::EConvertError& e) {
    throw core::EError(std::string("Повреждённое описание базы данных: ") + e.what());
  }
}

std::string SchemaSpecToText(const IDBSchemaSpec& schema) {
  json j;
  j["schema"] = schema.SchemaName();
  j["version"] = schema.Version();
  j["fulltext_engine"] = FullTextEngineName(schema.FullTextEngine());
  json tables = json::array();
  for (const ITableSpecPtr& t : schema.Tables()) {
    json jt;
    jt["name"] = t->Name();
    jt["native"] = t->NativeName();
    jt["caption"] = t->Caption();
    jt["temporary"] = t->IsTemporary();
    jt["record_id"] = t->RecordIdFieldNames();
    jt["attributes"] = AttributesJson(*t, t->AttributeGuids());
    json fields = json::array();
    for (const IFieldSpecPtr& f : t->Fields()) {
      json jf;
      jf["name"] = f->Name();
      jf["native"] = f->NativeName();
      jf["type"] = f->TypeId();
      jf["size"] = f->Size();
      jf["caption"] = f->Caption();
      jf["case_sensitive"] = f->CaseSensitive();
      jf["code_companion"] = f->CodeCompanion();
      jf["unique"] = f->IsUnique();
      jf["fulltext"] = f->FullTextFunction();
      jf["money"] = f->IsMoney();
      jf["domain"] = f->Domain();
      jf["decimals"] = f->DataType().Decimals();
      jf["phonetic"] = f->PhoneticCompanion();
      jf["required"] = f->IsRequired();
      jf["attributes"] = AttributesJson(*f, f->AttributeGuids());
      fields.push_back(std::move(jf));
    }
    jt["fields"] = std::move(fields);
    json fks = json::array();
    for (const TForeignKeySpec& k : t->ForeignKeys()) {
      fks.push_back({{"name", k.Name}, {"fields", k.Fields}, {"ref_table", k.RefTable},
                     {"ref_fields", k.RefFields}, {"on_delete", DeleteActionName(k.OnDelete)}});
    }
    jt["foreign_keys"] = std::move(fks);
    json uks = json::array();
    for (const TUniqueKeySpec& k : t->UniqueKeys()) uks.push_back({{"name", k.Name}, {"fields", k.Fields}});
    jt["unique_keys"] = std::move(uks);
    tables.push_back(std::move(jt));
  }
  j["tables"] = std::move(tables);
  json sequences = json::array();
  for (const TSequenceSpec& q : schema.Sequences()) sequences.push_back({{"name", q.Name}, {"start", q.StartValue}});
  j["sequences"] = std::move(sequences);
  return j.dump();
}

}  // namespace dataschema
