// The duty controls of an event card: the check records of the district, municipal and
// regional duty services (SB_RAION, SB_UVD, SBREGION) and the plot sent up (FAB3_SB). Only
// users of the event's department or of a department above it change them: the card shows
// them read-only to others and refuses their row commands (view passes), and the server
// refuses the same writes sent past the card.
//
//   form.AddHandler(std::make_unique<qel::TFHDutyControlEnable>(form));
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"
#include "qel/core/departaccesscheck.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TDataSetRecordController;
class TDravoConnection;
}  // namespace ui

namespace qel {

// The duty-control data sources of the card, by the names of their tables.
inline constexpr const char* kDutySourceDistrict = "SB_RAION";
inline constexpr const char* kDutySourceMunicipal = "SB_UVD";
inline constexpr const char* kDutySourceRegion = "SBREGION";
inline constexpr const char* kDutySourcePlot = "FAB3_SB";

// Whether a user of the territorial department may change the duty controls of an event of
// the department: the event's department lies under it or is it.
bool IsDutyEditAllowed(const core::Variant& eventDepart, const core::Variant& userTerritorialDepart);

class TFHDutyControlEnable : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDutyControlEnable(ui::tCommonViewEditForm& form);
  ~TFHDutyControlEnable() override;
  const char* ClassName() const override { return "TFHDutyControlEnable"; }

  void Evaluate();
  bool DutyEditAllowed() const { return allowed_; }
  bool IsDutyDataSet(const ui::TDataSet* dataSet) const;

 private:
  void OnPrepareRecord(core::TComEvent& event);
  void OnClosingList(core::TComEvent& event);
  void OnGetCheckers(core::TComEvent& event);

  std::vector<core::TSafeRef<ui::TDataSet>> dataSets_;
  std::vector<ui::TDataSetRecordController*> controllers_;
  core::TEventHandler checkersHandler_;
  bool allowed_ = false;
};

// View passes; every other command only while its handler lives and allows editing.
class TRCACDutyControlsByDepart : public ui::TRowCommandAccessChecker {
 public:
  explicit TRCACDutyControlsByDepart(TFHDutyControlEnable& handler) : handler_(&handler) {}
  const char* ClassName() const override { return "TRCACDutyControlsByDepart"; }
  void CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool flag) override;

 private:
  core::TSafeRef<TFHDutyControlEnable> handler_;
};

// Validates the three check levels with the card's record: each level's controller gets
// a TDutiesFieldsValidator over the event.
class TFHValidateDutiesFields : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHValidateDutiesFields(ui::tCommonViewEditForm& form);
  ~TFHValidateDutiesFields() override;
  const char* ClassName() const override { return "TFHValidateDutiesFields"; }

 private:
  void OnValidateRecord(core::TComEvent& event);
  std::vector<core::TSafeRef<ui::TDataSet>> dataSets_;
};

// Setting a level's state (КодСостЗап) fills its check date, time and officer where empty.
class TFHDutiesFields_Preset : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDutiesFields_Preset(ui::tCommonViewEditForm& form);
  ~TFHDutiesFields_Preset() override;
  const char* ClassName() const override { return "TFHDutiesFields_Preset"; }

 private:
  void Watch(ui::TDataSet& dataSet);
  void OnAfterOpen(core::TComEvent& event);
  std::vector<core::TSafeRef<ui::TDataSet>> watched_;
};

// Adds (true) or removes (false) the bridge's check of duty-control writes: the early,
// friendlier refusal for clients that go through the bridge. The engine's own rule of the
// same writes, for every client, is one of qel/core/serverwriterules.h.
void InstallDutyControlServerCheck(bool install);

}  // namespace qel
