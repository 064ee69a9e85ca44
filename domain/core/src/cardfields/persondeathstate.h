// The death state of a person: before each post of a person record, a death date that is
// not before the birth date (none counts as the earliest date) and not after today sets
// the current state "ТекущПреб." to kPersonDeadState, once, with a warning. The post goes
// on in every case.
//
//   new qel::TDSHPersonDeathState(controller);   // freed with the controller
#pragma once

#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSetRecordController;
}

namespace qel {

inline constexpr int kPersonDeadState = 9;
inline constexpr const char* kPersonDeadWarning = "Внимание! Состояние лица установлено в \"умер\".";

class TDSHPersonDeathState : public core::TWBaseClass {
 public:
  explicit TDSHPersonDeathState(ui::TDataSetRecordController& controller);
  ~TDSHPersonDeathState() override;
  const char* ClassName() const override { return "TDSHPersonDeathState"; }

 private:
  void OnBeforePost(core::TComEvent& event);
  ui::TDataSetRecordController& controller_;
};

}  // namespace qel
