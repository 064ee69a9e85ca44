// Record groups and decision groups, answered from caches on the connection's DB link.
// A grouping table (GR_DOC, GR_RESH, GR_LV_AD, ...) puts a code into numbered groups
// ("ГруппаЗап"; "КодГрупДок" in GR_DOC). The first question about a code reads all its
// groups once and keeps them (an empty set too) for the life of the link; a database error
// keeps nothing for that code.
//
//   if (qel::IsInGroup(connection, docType, 3, std::string(qel::snGR_DOC), "ТипДокум")) ...
//   if (qel::IsDecisionInGroup(connection, 140, 7)) ...
#pragma once

#include <map>
#include <set>
#include <string>

#include "core/casefold.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/fieldvalue.h"

namespace ui {
class TDravoConnection;
class TDataSet;
class TField;
}  // namespace ui

namespace qel {

// Owned attribute "CGKDQ4I0W" of the DB link: group table -> code text -> its groups.
class TGroupingCache : public core::TWBaseClass {
 public:
  explicit TGroupingCache(ui::TDravoConnection& connection) : connection_(connection) {}
  const char* ClassName() const override { return "TGroupingCache"; }
  bool IsInGroup(const dataschema::TFieldValue& value, int group, const std::string& groupTable,
                 const std::string& codeField);

 private:
  ui::TDravoConnection& connection_;
  std::map<std::string, std::map<std::string, std::set<int>>, core::TextLess> tables_;
};

// Whether GR_RESH holds one decision in one group, per group and decision code.
class TDecisionIsInListCache : public core::TWBaseClass {
 public:
  TDecisionIsInListCache(ui::TDravoConnection& connection, int group) : connection_(connection), group_(group) {}
  const char* ClassName() const override { return "TDecisionIsInListCache"; }
  bool IsInList(std::int64_t decisionCode);

 private:
  ui::TDravoConnection& connection_;
  int group_;
  std::map<std::int64_t, bool> answers_;
};

// Owned attribute "J7J6XDS2N" of the DB link: one TDecisionIsInListCache per group.
class TDecisionInGroupCache : public core::TWBaseClass {
 public:
  explicit TDecisionInGroupCache(ui::TDravoConnection& connection) : connection_(connection) {}
  ~TDecisionInGroupCache() override;
  const char* ClassName() const override { return "TDecisionInGroupCache"; }
  TDecisionIsInListCache& ListCache(int group);

 private:
  ui::TDravoConnection& connection_;
  std::map<int, std::unique_ptr<TDecisionIsInListCache>> groups_;
};

// Whether the code is in that group of the grouping table (codeField: the code's column).
bool IsInGroup(ui::TDravoConnection& connection, const dataschema::TFieldValue& value, int group,
               const std::string& groupTable, const std::string& codeField);
// The variant is first typed as groupTable.codeField.
bool IsInGroup(ui::TDravoConnection& connection, const core::Variant& value, int group, const std::string& groupTable,
               const std::string& codeField);
// The field's current value on the field's connection; an empty codeField is the field's
// own name.
bool IsInGroup(const ui::TField& field, int group, const std::string& groupTable, const std::string& codeField = {});

bool IsDecisionInGroup(ui::TDravoConnection& connection, std::int64_t decisionCode, int group);
// decisionCode: the dataset's "КодРешения"; the connection is the dataset's.
bool IsDecisionInGroup(const ui::TDataSet& dataSet, int group);

}  // namespace qel
