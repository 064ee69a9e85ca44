// The protocol number of the event's administrative-practice entry (SB_ADMN."N протокол"
// on the card's "DataSource_SB_ADMN"): editable only while the event's decision kind has
// algorithm 23.
//
//   form.AddHandler(std::make_unique<qel::TFHEvent_ProtocolNumber>(form));
#pragma once

#include "core/saferef.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
}

namespace qel {

inline constexpr const char* kProtocolNumberLockKey = "6IK5VZ3RW";
inline constexpr const char* kAdmPracticeEntrySource = "DataSource_SB_ADMN";

class TFHEvent_ProtocolNumber : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_ProtocolNumber(ui::tCommonViewEditForm& form);
  ~TFHEvent_ProtocolNumber() override;
  const char* ClassName() const override { return "TFHEvent_ProtocolNumber"; }
  void Evaluate();

 private:
  void OnChanged(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> entry_;
};

}  // namespace qel
