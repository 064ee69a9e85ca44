// The event card's patrols ("TableBrowser_Detachments", SB_PATRL) and the employees at the
// scene ("SOST_PAT", SB_UCHAS): a patrol added or changed through the browser is written
// with its crew copied to the event, and the employees' list is read again after the save.
// The browsers get their datasets from the card's sections: the handler follows the
// patrols' dataset at creation and at every record preparation.
//
//   form.AddHandler(std::make_unique<qel::TFHEmployeesInDetachments>(form));
#pragma once

#include "core/saferef.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TTableBrowser;
}  // namespace ui

namespace qel {

inline constexpr const char* kPatrolsBrowser = "TableBrowser_Detachments";
inline constexpr const char* kPatrolCrewBrowser = "SOST_PAT";

class TFHEmployeesInDetachments : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEmployeesInDetachments(ui::tCommonViewEditForm& form);
  ~TFHEmployeesInDetachments() override;
  const char* ClassName() const override { return "TFHEmployeesInDetachments"; }

 private:
  void OnPrepareRowCommandDataSet(core::TComEvent& event);
  void OnPrepareRecord(core::TComEvent& event);
  void Follow();
  void Leave();
  core::TSafeRef<ui::TTableBrowser> patrols_;
  core::TSafeRef<ui::TDataSet> watched_;
  core::TSafeRef<ui::TTableBrowser> crew_;
};

}  // namespace qel
