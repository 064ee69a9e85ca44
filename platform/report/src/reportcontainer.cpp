/*
 * Reads and writes the report container, an archive whose JSON description names the kind, title,
 * query and parameters, next to further members such as a template. FromBytes unpacks the archive,
 * checks the description field by field and keeps the remaining members as items;
 * MakeReportContainer builds the same layout from its parts. The query and the parameter defaults
 * stay JSON text, to be decoded by whoever runs the report.
 */
#include "report/reportcontainer.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/variant.h"

namespace report {

const char* const SReportNoDescription = "В контейнере отчета нет описания \"report.json\"";
const char* const SReportBadDescription = "Описание отчета повреждено: %s";
const char* const SReportUnknownKind = "Неизвестный вид отчета \"%s\"";
const char* const SReportUnknownParamKind = "Неизвестный тип параметра \"%s\" отчета";

namespace {

bool IsKnownKind(const std::string& kind) { return kind == "csv" || kind == "txt" || kind == "docx"; }
bool IsKnownParamKind(const std::string& kind) {
  return kind == "string" || kind == "integer" || kind == "float" || kind == "date" || kind == "boolean";
}

// Being noreturn, it can stand as a plain statement in a failed check, and the code after it may
// rely on the check.
[[noreturn]] void RaiseBadDescription(const std::string& why) {
  throw EReportError(core::Format(SReportBadDescription, {why}));
}

}  // namespace

TReportContainer TReportContainer::FromBytes(const std::string& bytes) {
  std::vector<archives::TArchiveMember> members;
  try {
    members = archives::ReadArchive(bytes);
  } catch (const archives::EArchiveError& e) {
    throw EReportError(e.what());
  }
  TReportContainer c;
  // Points into members, so the description has to be read before the loop at the end moves the
  // other members out.
  const archives::TArchiveMember* description = nullptr;
  for (const archives::TArchiveMember& m : members)
    if (m.Name == kReportDescriptionName) description = &m;
  if (!description) throw EReportError(SReportNoDescription);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(description->Data);
  } catch (const std::exception& e) {
    RaiseBadDescription(e.what());
  }
  // The order of the tests matters: the key is looked up with [] once the document is known to be
  // an object that contains it, as [] on a mutable object would insert a missing key.
  if (!doc.is_object() || !doc.contains("kind") || !doc["kind"].is_string()) RaiseBadDescription("kind");
  c.kind_ = doc["kind"].get<std::string>();
  if (!IsKnownKind(c.kind_)) throw EReportError(core::Format(SReportUnknownKind, {c.kind_}));
  if (doc.contains("title")) {
    if (!doc["title"].is_string()) RaiseBadDescription("title");
    c.title_ = doc["title"].get<std::string>();
  }
  if (!doc.contains("query") || !doc["query"].is_object()) RaiseBadDescription("query");
  c.queryJson_ = doc["query"].dump();
  if (doc.contains("parameters")) {
    if (!doc["parameters"].is_array()) RaiseBadDescription("parameters");
    for (const nlohmann::json& p : doc["parameters"]) {
      if (!p.is_object() || !p.contains("name") || !p["name"].is_string() || !p.contains("kind") ||
          !p["kind"].is_string())
        RaiseBadDescription("parameters");
      TReportParamDecl decl;
      decl.Name = p["name"].get<std::string>();
      decl.Kind = p["kind"].get<std::string>();
      if (!IsKnownParamKind(decl.Kind)) throw EReportError(core::Format(SReportUnknownParamKind, {decl.Kind}));
      if (p.contains("caption") && p["caption"].is_string()) decl.Caption = p["caption"].get<std::string>();
      // Dumping keeps the JSON type visible: the number 152 stays 152, while the string is stored
      // with its quotes. A missing default becomes "null", which means no value.
      decl.DefaultJson = p.contains("default") ? p["default"].dump() : "null";
      c.parameters_.push_back(std::move(decl));
    }
  }
  for (archives::TArchiveMember& m : members)
    if (m.Name != kReportDescriptionName) c.items_.push_back(std::move(m));
  return c;
}

// A match at position 0 means that the name starts with the prefix, and the first such item wins.
// The pointer belongs to the container and must not outlive it.
const archives::TArchiveMember* TReportContainer::TemplateItem() const {
  for (const archives::TArchiveMember& m : items_)
    if (m.Name.rfind(kTemplateItemPrefix, 0) == 0) return &m;
  return nullptr;
}

// Works because the known kinds double as file extensions: "csv" gives ".csv".
std::string TReportContainer::ResultExtension() const { return "." + kind_; }

std::string MakeReportContainer(const std::string& kind, const std::string& title, const std::string& queryJson,
                                const std::vector<TReportParamDecl>& parameters,
                                const std::vector<std::pair<std::string, std::string>>& items) {
  nlohmann::json doc = {{"kind", kind}, {"title", title}, {"query", nlohmann::json::parse(queryJson)}};
  // Starting from an explicit array writes an empty parameter list as [], which FromBytes accepts;
  // a default-constructed value would be written as null and refused.
  nlohmann::json params = nlohmann::json::array();
  for (const TReportParamDecl& p : parameters)
    params.push_back({{"name", p.Name},
                      {"kind", p.Kind},
                      {"caption", p.Caption},
                      {"default", nlohmann::json::parse(p.DefaultJson.empty() ? "null" : p.DefaultJson)}});
  doc["parameters"] = params;
  std::vector<std::pair<std::string, std::string>> members = {{kReportDescriptionName, doc.dump()}};
  members.insert(members.end(), items.begin(), items.end());
  return archives::WriteZipArchive(members);
}

}  // namespace report
