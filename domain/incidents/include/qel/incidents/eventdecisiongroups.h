// Event-card fields that open with a decision: the declarer's notification (УведомДата,
// УвИсходN, КодСпУвед) and the registration data of a material accepted outside the region
// (N рег.прин, ДатаПрин., КемПринят). Each group is evaluated at creation and after every
// record preparation.
//
//   form.AddHandler(std::make_unique<qel::TFHEvent_DeclarerNotification>(form));
#pragma once

#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

inline constexpr const char* kDeclarerNotificationLockKey = "B4BYLFCGS";
inline constexpr const char* kIncomingRegisterLockKey = "IT8MGBL4V";

// Applies a group's enabling on every record preparation; Apply runs only while the card's
// dataset is open.
class TFHEnableRecordFields : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEnableRecordFields(ui::tCommonViewEditForm& form);
  ~TFHEnableRecordFields() override;
  void Evaluate();

 protected:
  virtual void Apply(ui::TDataSet& event) = 0;
  void Enable(const char* lockKey, const char* field, bool enabled);

 private:
  void OnPrepareRecord(core::TComEvent& event);
};

// A notification date once reached and not before the decision stays as it is.
class TFHEvent_DeclarerNotification : public TFHEnableRecordFields {
 public:
  explicit TFHEvent_DeclarerNotification(ui::tCommonViewEditForm& form) : TFHEnableRecordFields(form) { Evaluate(); }
  const char* ClassName() const override { return "TFHEvent_DeclarerNotification"; }

 protected:
  void Apply(ui::TDataSet& event) override;
};

class TFHIncomingRegisterDataEnabled : public TFHEnableRecordFields {
 public:
  explicit TFHIncomingRegisterDataEnabled(ui::tCommonViewEditForm& form) : TFHEnableRecordFields(form) { Evaluate(); }
  const char* ClassName() const override { return "TFHIncomingRegisterDataEnabled"; }

 protected:
  void Apply(ui::TDataSet& event) override;
};

// RESH_ALG holds (decision kind, algorithm code); a Null kind holds none.
bool DecisionKindHasAlgorithm(ui::TDravoConnection& connection, const core::Variant& kind, int algorithm);

}  // namespace qel
