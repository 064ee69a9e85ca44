// A report container: a ZIP (7z accepted for reading) holding "report.json" and, for a
// template report, items whose names start with "TEMPLATE", and any scripts. report.json:
//
//   {"kind": "csv" | "txt" | "docx", "title": "Лица",
//    "query": <a query tree in its JSON form (sqlmodel/store_json.h)>,
//    "parameters": [{"name": "FROM", "kind": "date", "caption": "С даты", "default": "2026-01-01"}]}
//
// Parameter kinds: "string", "integer", "float", "date" ("YYYY-MM-DD"), "boolean". A container
// that is not an archive, lacks report.json, names another kind or parameter kind, or holds
// an unsafe member (archive/archive.h) raises EReportError and gives nothing.
#pragma once

#include <string>
#include <vector>

#include "archive/archive.h"
#include "core/exceptions.h"

namespace report {

class EReportError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EReportError"; }
};

extern const char* const SReportNoDescription;     // "В контейнере отчета нет описания \"report.json\""
extern const char* const SReportBadDescription;    // "Описание отчета повреждено: %s"
extern const char* const SReportUnknownKind;       // "Неизвестный вид отчета \"%s\""
extern const char* const SReportUnknownParamKind;  // "Неизвестный тип параметра \"%s\" отчета"

inline constexpr const char* kReportDescriptionName = "report.json";
inline constexpr const char* kTemplateItemPrefix = "TEMPLATE";

struct TReportParamDecl {
  std::string Name;
  std::string Kind;
  std::string Caption;
  std::string DefaultJson;  // the default as a JSON value; "null" when none
};

class TReportContainer {
 public:
  // Reads and checks the container's bytes.
  static TReportContainer FromBytes(const std::string& bytes);

  const std::string& Kind() const { return kind_; }
  const std::string& Title() const { return title_; }
  const std::string& QueryJson() const { return queryJson_; }
  const std::vector<TReportParamDecl>& Parameters() const { return parameters_; }
  const std::vector<archives::TArchiveMember>& Items() const { return items_; }
  // The first item whose name starts with "TEMPLATE"; null when none.
  const archives::TArchiveMember* TemplateItem() const;
  // The extension of the kind's result file (".csv", ".txt", ".docx").
  std::string ResultExtension() const;

 private:
  std::string kind_;
  std::string title_;
  std::string queryJson_;
  std::vector<TReportParamDecl> parameters_;
  std::vector<archives::TArchiveMember> items_;
};

// A container of these parts (tests, fixtures, tools): report.json made from the values.
std::string MakeReportContainer(const std::string& kind, const std::string& title, const std::string& queryJson,
                                const std::vector<TReportParamDecl>& parameters,
                                const std::vector<std::pair<std::string, std::string>>& items = {});

}  // namespace report
