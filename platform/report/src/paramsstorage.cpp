/*
 * Holds the values of a report's declared parameters and turns them to and from JSON. The
 * constructor takes its values from the declarations' defaults, and RestoreFromJson later lays a
 * saved document over them. Both go through ValueOf, which checks a JSON value against the
 * parameter's kind, while ToJson uses JsonOf for the way back. Names are compared with SameText,
 * and failures leave as EReportError.
 */
#include "report/paramsstorage.h"

#include <nlohmann/json.hpp>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/format.h"
#include "core/variant.h"

#include <cstdio>

namespace report {

const char* const SReportBadParamsJson = "Параметры отчета повреждены: %s";
const char* const SReportBadParamValue = "Неверное значение параметра \"%s\" отчета";

namespace {

// Null is accepted before the kind is looked at, so a parameter of whatever kind can be without a
// value. A float also takes a whole number, 5 becoming 5.0, but an integer refuses 5.0.
core::Variant ValueOf(const std::string& name, const std::string& kind, const nlohmann::json& v) {
  if (v.is_null()) return core::Variant::Null();
  const auto bad = [&] { return EReportError(core::Format(SReportBadParamValue, {name})); };
  if (kind == "string") {
    if (!v.is_string()) throw bad();
    return core::Variant(v.get<std::string>());
  }
  if (kind == "integer") {
    if (!v.is_number_integer()) throw bad();
    return core::Variant(v.get<std::int64_t>());
  }
  if (kind == "float") {
    if (!v.is_number()) throw bad();
    return core::Variant(v.get<double>());
  }
  if (kind == "boolean") {
    if (!v.is_boolean()) throw bad();
    return core::Variant(v.get<bool>());
  }
  if (kind == "date") {
    if (!v.is_string()) throw bad();
    const std::string text = v.get<std::string>();
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The trailing %c catches leftover text: "2024-01-15" gives three conversions and passes,
    // while "2024-1-15x", also ten characters long, gives four and is refused.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) throw bad();
    try {
      return core::Variant::FromDateTime(core::EncodeDate(y, m, d));
    } catch (const std::exception&) {
      throw bad();
    }
  }
  throw EReportError(core::Format(SReportUnknownParamKind, {kind}));
}

nlohmann::json JsonOf(const std::string& kind, const core::Variant& value) {
  if (value.IsEmptyOrNull()) return nullptr;
  if (kind == "integer") return value.AsInt64();
  if (kind == "float") return value.AsDouble();
  if (kind == "boolean") return value.AsBool();
  // The first ten characters are kept because ValueOf accepts a date of exactly that length.
  if (kind == "date") return core::FormatStorageDateTime(value.AsDateTime()).substr(0, 10);
  return value.AsString();
}

std::string KindOfJson(const nlohmann::json& v) {
  if (v.is_boolean()) return "boolean";
  // This test must precede is_number, which is true for integers too: 5 gives "integer" and 5.5
  // gives "float".
  if (v.is_number_integer()) return "integer";
  if (v.is_number()) return "float";
  return "string";
}

}  // namespace

core::Variant ParamValueFromJson(const std::string& name, const std::string& kind, const std::string& json) {
  nlohmann::json v;
  // Empty text is not valid JSON and would fail in the parser, so it is taken as null here.
  if (json.empty()) return core::Variant::Null();
  try {
    v = nlohmann::json::parse(json);
  } catch (const std::exception&) {
    throw EReportError(core::Format(SReportBadParamValue, {name}));
  }
  return ValueOf(name, kind, v);
}

TRWFParamsStorage::TRWFParamsStorage(const std::vector<TReportParamDecl>& decls) {
  for (const TReportParamDecl& d : decls) params_.push_back({d, ParamValueFromJson(d.Name, d.Kind, d.DefaultJson)});
}

const TRWFParamsStorage::TParam* TRWFParamsStorage::Find(const std::string& name) const {
  for (const TParam& p : params_)
    if (core::SameText(p.Decl.Name, name)) return &p;
  return nullptr;
}

void TRWFParamsStorage::SetValue(const std::string& name, const core::Variant& value) {
  for (TParam& p : params_)
    if (core::SameText(p.Decl.Name, name)) {
      p.Value = value;
      return;
    }
  throw EReportError(core::Format(SReportBadParamValue, {name}));
}

std::string TRWFParamsStorage::ToJson() const {
  nlohmann::json doc = nlohmann::json::object();
  for (const TParam& p : params_) doc[p.Decl.Name] = JsonOf(p.Decl.Kind, p.Value);
  return doc.dump();
}

// Parameters that the document does not mention keep their values. With createMissing an unknown
// key such as "LIMIT": 5 becomes a new integer parameter; without it the key is refused.
void TRWFParamsStorage::RestoreFromJson(const std::string& json, bool createMissing) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json);
  } catch (const std::exception& e) {
    throw EReportError(core::Format(SReportBadParamsJson, {std::string(e.what())}));
  }
  if (!doc.is_object()) throw EReportError(core::Format(SReportBadParamsJson, {std::string("не объект JSON")}));
  // Everything is checked first, so that a refusal changes nothing.
  std::vector<TParam> next = params_;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    TParam* target = nullptr;
    for (TParam& p : next)
      if (core::SameText(p.Decl.Name, it.key())) target = &p;
    if (!target) {
      if (!createMissing) throw EReportError(core::Format(SReportBadParamValue, {it.key()}));
      next.push_back({{it.key(), KindOfJson(it.value()), it.key(), "null"}, core::Variant::Null()});
      // Taken after the push, because a growing vector moves its elements and would leave an older
      // pointer dangling.
      target = &next.back();
    }
    target->Value = ValueOf(target->Decl.Name, target->Decl.Kind, it.value());
  }
  params_ = std::move(next);
}

}  // namespace report
