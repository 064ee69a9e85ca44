// The leading КУСП record an event is attached to (decision code 57, field ПриобщКУСП): the
// choice offers the other events of the user's territorial organ registered no later than
// this one (request "AEOEINVY8"), and a record typed or chosen otherwise is checked the same
// way before it goes into the field.
//
//   qel::InstallLeadingKuspChoice(*dialog.FindComponentAs<ui::TDBObjectChoice>("dbedit_AddedToKUSP"), event);
#pragma once

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"

namespace ui {
class TDataSet;
class TDBObjectChoice;
}  // namespace ui

namespace qel {

inline constexpr const char* kLeadingKuspRequest = "AEOEINVY8";
extern const char* const SLeadingKuspRegisteredLater;
extern const char* const SLeadingKuspOtherOrgan;

// Checks a chosen leading record; frees itself when the choice or the event goes.
class TObjChHLeadingKUSP : public core::TWBaseClass {
 public:
  TObjChHLeadingKUSP(ui::TDBObjectChoice& choice, ui::TDataSet& event);
  ~TObjChHLeadingKUSP() override;
  const char* ClassName() const override { return "TObjChHLeadingKUSP"; }

 private:
  void OnValidate(core::TComEvent& event);
  void OnDestroying(core::TComEvent& event);
  core::TSafeRef<ui::TDBObjectChoice> choice_;
  core::TSafeRef<ui::TDataSet> event_;
};

// Sets the choice's request and attaches the check.
void InstallLeadingKuspChoice(ui::TDBObjectChoice& choice, ui::TDataSet& event);

}  // namespace qel
