// The small cards of the administrative practice, each with one installer the
// prepare-form dispatcher calls: execution actions on a penalty (ADM_EXEC), participants
// of proceedings (ADM_PART), administrative supervision (NADZORLC), bank accounts
// (BANK_SCH, at the late preparation), reports registered in another journal (COMP_JRN),
// bans on attending sports events (FAN_LST), court decisions (LC_P_SUD), information
// output marks (OUTPUTIN) and the regional requisites (REK_REG).
//
//   qel::RegisterSmallAdmCards();   // at start-up: the installers and the stored request
#pragma once

#include <cstdint>
#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "dataschema/fieldvalue.h"
#include "ui/card.h"

namespace ui {
class TComboBox;
class TDBEditFrame;
class TDBObjectChoice;
class TFHRelatedValueNotifier;
}  // namespace ui

namespace qel {

extern const char* const SRememberCollectedSum;       // the reminder after an execution action of algorithm 25
extern const char* const SAdmPartKindFirst;           // the participant before the kind of participation
extern const char* const SOffenderCategoriesCaption;  // the caption of the category list
extern const char* const SNadzorOverMinor;            // the supervision of a minor
extern const char* const SGmpExportDateTitle;         // the title of the start date of sending
// The stored request of the offender categories allowed for a kind of participation
// (parameter "ВидУчаст").
extern const char* const kAdmPartCategoriesRequest;     // "{18EC080C-BA23-4D3D-BD27-5EC85A202DA1}"
extern const char* const kCourtDecisionForGoalRequest;  // "EJLC8FN1T"
// The ban card's data source of the fan file record the ban rests on (a detail of the
// card linked by "КодАдмФан"), and the master changes it keeps following: all but a new
// record (8) and any field written (128).
extern const char* const kFanDataSource;  // "DataSource_ADM_FAN"
inline constexpr std::uint8_t kFanDataSourceChangeMode = 0x77;

// The algorithm code of an execution-action kind that asks for the collected sum.
inline constexpr int kExecActionCollectsSum = 25;

// The date a term of months after from ends: calendar months, the day clipped to the
// end of the month reached (31 January + 1 month: the last day of February).
core::TDateTime AddCalendarMonths(core::TDateTime from, int months);

// ADM_EXEC: the reason frame is shown for a kind of algorithm 25 only; the person's change
// to another kind clears the reason.
class TFHReason : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHReason(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHReason"; }
  // The algorithm code of the current kind (0 when the kind or its code is missing).
  int AlgorithmCode() const;

 private:
  void Apply(const core::Variant& code, bool edited);
  core::TSafeRef<ui::TDBEditFrame> frame_;
  core::TSafeRef<ui::TFHRelatedValueNotifier> notifier_;
};

// ADM_PART: the participant is chosen on the table of its object category; a new
// participant's category is first chosen among those of the kind of participation.
class THFAdm_Part : public ui::TCommonViewEditFormHandler {
 public:
  explicit THFAdm_Part(ui::tCommonViewEditForm& form);
  ~THFAdm_Part() override;
  const char* ClassName() const override { return "THFAdm_Part"; }
  int Category() const { return category_; }

 private:
  void SetCategory(int category);
  void OnPrepareRecord(core::TComEvent& event);
  void OnEllipsisClick(core::TComEvent& event);
  void FollowParticipant();

  core::TSafeRef<ui::TDBObjectChoice> frame_;
  int category_ = 0;
};

// NADZORLC: the court decision of a supervision; a decision entered in its choice list
// takes the code "01.48" (decimal levels) unless given another.
extern const char* const kSupervisionDecisionCode;  // "01.48"

class TFHSelectAdmNadzorDecision : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSelectAdmNadzorDecision(ui::tCommonViewEditForm& form);
  ~TFHSelectAdmNadzorDecision() override;
  const char* ClassName() const override { return "TFHSelectAdmNadzorDecision"; }

 private:
  void OnPrepareBrowser(core::TComEvent& event);
  core::TSafeRef<ui::TDBObjectChoice> frame_;
};

// NADZORLC: a supervision cannot be set over a minor.
class TFHSelectPerson : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSelectPerson(ui::tCommonViewEditForm& form);
  ~TFHSelectPerson() override;
  const char* ClassName() const override { return "TFHSelectPerson"; }

 private:
  void OnValidateChosen(core::TComEvent& event);
  core::TSafeRef<ui::TDBObjectChoice> frame_;
};

// AV_CONTR: the cargo owner is chosen among persons or organisations as the owner-kind
// box says; the box follows the owner of each record (no owner: an organisation).
class TFHAv_Contr : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAv_Contr(ui::tCommonViewEditForm& form);
  ~TFHAv_Contr() override;
  const char* ClassName() const override { return "TFHAv_Contr"; }
  // The owner kind the choice works on: 0 person, 1 organisation.
  int Index() const { return index_; }

 private:
  void FollowOwner();
  void ApplyIndex(int index);
  void OnOwnerKindChange(core::TComEvent& event);
  void OnPrepareRecord(core::TComEvent& event);

  core::TSafeRef<ui::TComboBox> kindBox_;
  core::TSafeRef<ui::TDBObjectChoice> owner_;
  int index_ = 0;
};

// COMP_JRN: the department follows the administrative site.
class TFHDepartCodeSet : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDepartCodeSet(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHDepartCodeSet"; }
};

// FAN_LST: the end of the ban follows the ruling's entry into force and its term.
class TFHFanLst_AdmViolateCode : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHFanLst_AdmViolateCode(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHFanLst_AdmViolateCode"; }
};

void InstallFormHandlers_ADM_EXEC(ui::tCommonViewEditForm& form);
void InstallFormHandlers_AdmPart(ui::tCommonViewEditForm& form);
void InstallFormHandlers_AdmSupervision(ui::tCommonViewEditForm& form);
void InstallFormHandlers_AvContr(ui::tCommonViewEditForm& form);
void PrepareForm_BANK_SCH(ui::tCommonViewEditForm& form);
void InstallFormHandlers_COMP_JRN(ui::tCommonViewEditForm& form);
// The end-of-ban handler, then the fan record's data source: the card must hold it with a
// dataset that has the master-detail handler (a failed contract otherwise); the handler
// stops following new records and other fields, and the dataset opens.
void InstallFormHandlers_FAN_LST(ui::tCommonViewEditForm& form);
void SetupFanDataSource(ui::tCommonViewEditForm& form);
void InstallFormHandlers_LC_P_SUD(ui::tCommonViewEditForm& form);
void InstallFormHandlers_OutPutIn(ui::tCommonViewEditForm& form);
void InstallFormHandlers_REK_REG(ui::tCommonViewEditForm& form);

// Fills the card installers of these tables, the late preparation of BANK_SCH and the
// stored request of the categories (the library's finalization empties the installers;
// UnregisterSmallAdmCards the rest).
void RegisterSmallAdmCards();
void UnregisterSmallAdmCards();

}  // namespace qel
