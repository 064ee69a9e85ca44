// The card of an appeal to court (APPEAL_SUD) about a person under administrative
// supervision (NADZORLC), under control and supervision measures (KND) or under preventive
// supervision (NZ_FORML / LC_D_PRF). The kind of the appeal shows its panel and limits the
// goals offered; the person of the supervision limits the protocols and court decisions
// offered; the goal's record groups (GR_CELSUD) open the protocol ground and the incident
// and say which court decisions fit. A protocol chosen as ground for criminal
// responsibility is asked about when its punishment cannot stand on it.
//
//   qel::RegisterAppealCourtCard();   // the card installer and the validator factory, at start-up
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "qel/admpractice/criminalrespchecks.h"
#include "ui/card.h"
#include "ui/fieldvalidator.h"

namespace ui {
class TDBObjectChoice;
class TDataSetRecordController;
}  // namespace ui

namespace qel {

// Named requests of the card's choices.
extern const char* const kAppealGoalRequest;             // "1FGBSMOSG"
extern const char* const kAppealPersonRequest;           // "AOII6BJB4"
extern const char* const kAppealGoalDecisionsRequest;    // "9RC4KE4OW"
extern const char* const kAppealProtocolEnabledReason;   // "4PQRQGJWG"
extern const char* const kAppealProtocolRequiredReason;  // "52I5WN268"

extern const char* const SAppealKindUnknown;
extern const char* const SAppealPersonUnknown;
extern const char* const SCourtDecisionWithReturnDate;
extern const char* const SChooseProtocolAnyway;  // appended to the reason

// The goal groups of GR_CELSUD the card relies on.
inline constexpr int kGoalAllowsProtocol = 266;
inline constexpr int kGoalRequiresProtocol = 267;
inline constexpr int kGoalsOfSupervision = 268;  // + the kind: 268, 269, 270
inline constexpr int kGoalAnyCourtDecision = 271;
inline constexpr int kGoalWithIncident = 272;
inline constexpr int kGoalCriminalResp = 276;

enum TAppealKind : int { akSupervision = 0, akControlMeasures = 1, akPreventive = 2 };

// Whether the appeal's goal ("КодЦелиОбрВСуд" of the dataset) is filled and in the group.
bool IsAppealGoalInGroup(const ui::TDataSet& appeal, int group);

// The kind of the appeal and its person: the panel of the kind, the goals of the kind,
// the protocols and court decisions of the person. Applied at creation and each time
// the record controller prepares a record.
class TFHContextObjectDependent : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHContextObjectDependent(ui::tCommonViewEditForm& form);
  ~TFHContextObjectDependent() override;
  const char* ClassName() const override { return "TFHContextObjectDependent"; }

  // "NADZORLC", "KND", "NZ_FORML" (as the dictionary spells them) or "".
  const std::string& ContextTableName() const { return context_; }
  // The kind from the context, else from the one filled supervision link (EError when
  // not exactly one is filled).
  TAppealKind Kind() const;
  const core::Variant& PersonCode() const { return person_; }

 private:
  void OnPrepareRecord(core::TComEvent& event);
  void Apply();
  void ApplyKind(TAppealKind kind);
  core::Variant FindPerson(TAppealKind kind) const;

  core::TSafeRef<ui::TComponent> panels_[3];
  core::TSafeRef<ui::TDBObjectChoice> goal_;
  core::TSafeRef<ui::TDBObjectChoice> protocol_;
  core::TSafeRef<ui::TDBObjectChoice> decision_;
  core::TSafeRef<ui::tCommonViewEditForm> contextCard_;
  std::string context_;
  TAppealKind kind_ = akSupervision;
  bool kindApplied_ = false;
  core::Variant person_;
};

// The protocol ground and the court decisions follow the goal.
class TFHGoalDependent : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHGoalDependent(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHGoalDependent"; }

 private:
  void Apply(bool edited);
  core::TSafeRef<ui::TDBObjectChoice> decision_;
};

// Choosing a protocol as ground for criminal responsibility (goal in group 276) whose
// punishment cannot stand on it asks first.
class TObjChHAdmProtcolForCriminalResp : public TObjChHAdmProtocolForCriminalResp_Base {
 public:
  TObjChHAdmProtcolForCriminalResp(ui::TDBObjectChoice& choice, ui::TDataSet& appeal);
  const char* ClassName() const override { return "TObjChHAdmProtcolForCriminalResp"; }

 protected:
  bool IsCheckNeeded() override;
  std::string GetQuestion(const std::string& reason) override;

 private:
  core::TSafeRef<ui::TDataSet> appeal_;
};

// A court decision and a return for completion exclude each other.
class TFVCourtDecisionAndReturnDate : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVCourtDecisionAndReturnDate"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

namespace appealcourtcard {

// Guards "КодАдмНар." of an appeal for criminal responsibility: a protocol whose
// punishment cannot stand on it is asked about before the record is kept.
class TFVAdmProtocolForCriminalResp : public TFVAdmProtocolForCriminalResp_Base {
 public:
  using TFVAdmProtocolForCriminalResp_Base::TFVAdmProtocolForCriminalResp_Base;
  const char* ClassName() const override { return "TFVAdmProtocolForCriminalResp"; }

 protected:
  std::string GetGuardedFieldName() override { return "КодАдмНар."; }
  bool IsCheckNeeded(ui::TDataSet& dataSet) override;
  core::Variant GetGuardedValue(ui::TField& field) override;
  void DoValidateTargetField(ui::TField& field) override;
};

}  // namespace appealcourtcard

void InstallFormHandlers_APPEAL_SUD(ui::tCommonViewEditForm& form);
void CreateFieldValidators_APPEAL_SUD(ui::TDataSetRecordController& controller);

// Fills the APPEAL_SUD entry of the card installers and the chain's factory
// "CreateFieldValidators_APPEAL_SUD" (the library's finalization empties both).
void RegisterAppealCourtCard();

}  // namespace qel
