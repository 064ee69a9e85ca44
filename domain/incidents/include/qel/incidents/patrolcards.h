// Card rules of the duty unit's patrols and prosecutor referrals:
// - DISLOCAT: the patrol-kind choice ("DBEditFrame_PatrolType") follows the card the
//   disposition was opened from: a patrol register card (context "J81IZCDM4") offers the
//   kinds of group 198, an event's patrol card ("JKSX5IVVW") those of group 197;
// - SB_PATRL (TFHPatrolFilter): the patrol choice ("DBEditFrame_Patrol") offers the
//   patrols of the user's territorial organ, valid on the event's registration date;
// - SB_PASS (THFToProkuror): the prosecutor-decision choice ("DBEditFrame_Prok_Resh")
//   follows the event's decision, and the execution fields follow the prosecutor's decision;
// - S_ADST4 (TFHPresetExpKindAndRefName): the chosen external-directory item's kind of
//   interaction and directory name are copied into the card's memory dataset
//   ("MemoryDataSet"), which the item choice's filter reads.
//
//   qel::SetFormHandlersInstaller(qel::snSB_PATRL, qel::InstallFormHandlers_SB_PATRL);
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDBObjectChoice;
class TDataSetComponent;
class TDataSet;
}  // namespace ui

namespace qel {

inline constexpr const char* kPatrolKindRequest = "D4AUZ0XKC";
inline constexpr const char* kPatrolsOfOrganRequest = "EQHLJ2Z9O";
inline constexpr const char* kPatrolsValidRequest = "13U04AKYL";
inline constexpr const char* kProsecutorDecisionRequest = "BTQ47TJMK";
inline constexpr const char* kProsecutorExecutionLock = "17JBMN6VW";

void InstallFormHandlers_DISLOCAT(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_SB_PATRL(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_To_Prokuror(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_S_ADST4(ui::tCommonViewEditForm& form, ui::TRowCommand command);

class TFHPatrolFilter : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPatrolFilter(ui::tCommonViewEditForm& form);
  ~TFHPatrolFilter() override;
  const char* ClassName() const override { return "TFHPatrolFilter"; }

 private:
  void OnFieldChange(core::TComEvent& event);
  void ApplyEvent();
  core::TSafeRef<ui::TDBObjectChoice> choice_;
};

class THFToProkuror : public ui::TCommonViewEditFormHandler {
 public:
  enum TRequestState { rsNone = 0, rsWithoutDecision = 1, rsByDecision = 2 };
  explicit THFToProkuror(ui::tCommonViewEditForm& form);
  ~THFToProkuror() override;
  const char* ClassName() const override { return "THFToProkuror"; }
  TRequestState RequestState() const { return state_; }

 private:
  void OnFieldChange(core::TComEvent& event);
  void ApplyEvent();
  void ApplyProsecutorDecision();
  core::TSafeRef<ui::TDBObjectChoice> choice_;
  TRequestState state_ = rsNone;
  core::Variant event_;
};

class TFHPresetExpKindAndRefName : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPresetExpKindAndRefName(ui::tCommonViewEditForm& form);
  ~TFHPresetExpKindAndRefName() override;
  const char* ClassName() const override { return "TFHPresetExpKindAndRefName"; }
  // The memory dataset (nullptr when the card has none).
  ui::TDataSet* Memory() const;

 private:
  void OnFieldChange(core::TComEvent& event);
  core::TSafeRef<ui::TDataSetComponent> memory_;
};

}  // namespace qel
