// The detention cards: the detention register (DETENREG) with the print of its detention
// protocol from a stored report template, the temporary-detention journal (SU_IVS) with
// the warning about earlier placements and the criminal case's data, the cell movements
// (IVS_MOV), the visits to a detainee (IVS_ADV) and the disciplinary penalties (DSCP_REC).
//
//   qel::InstallFormHandlers_DetenReg(card, command);   // from the prepare-form dispatcher
//   qel::CreateFieldValidators_IVS_ADV(controller);     // from the validator factory
#pragma once

#include <map>
#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "ui/card.h"
#include "ui/fieldnotifier.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSetRecordController;
class TDBObjectChoice;
class TField;
}  // namespace ui

namespace qel {

// Reasons (keys) of the enabling and required marks the cards set.
extern const char* const kDetentionReasonEnableKey;  // "1U8ZOTX75"
extern const char* const kEventRequiredByReasonKey;  // "ILU83LAK7"
extern const char* const kCriminalCaseFieldsKey;     // "909SWN04C"
extern const char* const kVisitPersonKey;            // "3E9LFMVKE"
extern const char* const kVisitEmployeeKey;          // "AU8V1FJ9Q"
// The context the journal card puts on its visits browser's dataset.
extern const char* const kPersonVisitsContext;  // "ITHRGR6XQ"
// Named requests of the category and cell choices.
extern const char* const kVisitCategoryRequest;  // "2KELY3ROE"
extern const char* const kPrisonCellRequest;     // "4N6NY28ZY"
// The window listing a person's earlier placements.
extern const char* const kEarlierPlacementsForm;  // "{E63FEB8A-B4D2-42B7-89F9-9A4D87577191}"

// Detention protocol templates of the desk menu and their report folders.
extern const char* const kDetentionProtocolTemplate;         // "DET_PROT.7Z"
extern const char* const kSuspectDetentionProtocolTemplate;  // "DET_PROT_UPK.7Z"
extern const char* const SDetentionProtocolFolder;           // "%s: Протокол об административном задержании\Отчеты"
extern const char* const SSuspectDetentionProtocolFolder;    // "%s: Протокол задержания подозреваемого\Отчеты"
// A template name missing from DM_ALIAS (table, field, value), followed by the advice.
extern const char* const SDeskMenuAliasNotFound;
extern const char* const SPersonPlacedBefore;       // "Указанное Лицо ранее водворялось в ИВС."
extern const char* const SEarlierPlacementsCaption;  // "Записи журнала водворений в ИВС:"

// Grounds of detention in this group of GRS_DETEN require the incident.
inline constexpr int kGroupGroundsWithEvent = 291;
// Visitor categories in this group of GR_VSCTG are persons; category 3 a human-rights
// organisation's employee.
inline constexpr int kGroupPersonVisitors = 237;
inline constexpr int kHumanRightsVisitor = 3;

// ---- DETENREG

// The print button "btnDop": posts the card, then prints the detention protocol of its kind.
class TFHDetenReg : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDetenReg(ui::tCommonViewEditForm& form);
  ~TFHDetenReg() override;
  const char* ClassName() const override { return "TFHDetenReg"; }
  void Print();

 private:
  void OnClick(core::TComEvent& event);
  core::Variant StorageCode(const std::string& templateName);
  core::TSafeRef<core::TWBaseClass> button_;
  std::map<std::string, core::Variant> storageCodes_;
};

// "МестоСост" from the department's S_OVD name while it is empty.
class TFHDetenReg_DepartmentPreset : public ui::TCommonViewEditFormHandler {
 public:
  TFHDetenReg_DepartmentPreset(ui::tCommonViewEditForm& form, ui::TRowCommand command);
  ~TFHDetenReg_DepartmentPreset() override;
  const char* ClassName() const override { return "TFHDetenReg_DepartmentPreset"; }

 private:
  void Apply();
  void OnPrepareRecord(core::TComEvent& event);
  core::TSafeRef<core::TWBaseClass> controller_;
};

// The ground of detention is entered only with the kind of protocol.
class TFHDetenReg_DetentionReasonCode : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDetenReg_DetentionReasonCode(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHDetenReg_DetentionReasonCode"; }

 private:
  void Evaluate();
};

// Grounds of group 291 make the incident required.
class TFHEventCodeByDetentionReasonCode : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEventCodeByDetentionReasonCode(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHEventCodeByDetentionReasonCode"; }

 private:
  void Evaluate(const ui::TField& reason);
};

// ---- SU_IVS

// A person placed before: the window of the earlier placements (the card goes on).
class TFHPersonIvsDuplicates : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPersonIvsDuplicates(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHPersonIvsDuplicates"; }

 private:
  void Check(const core::Variant& person);
};

// The criminal case's department, number and date copied from SU_CRIME; the department the
// case is counted in.
class TFHCriminalCaseFields : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHCriminalCaseFields(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHCriminalCaseFields"; }

 private:
  void OnCaseChange(const core::Variant& caseKey);
  void SetCountingDepartment(const core::Variant& department);
};

// Another person: the relation section "SVYAZI" reads its rows again.
class TFHRefreshPersonSection : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHRefreshPersonSection(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHRefreshPersonSection"; }
};

// A status written in section "STATYS" is read again by the card's data source "IVS_STAT".
class TFHPersonCategoryField : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPersonCategoryField(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHPersonCategoryField"; }

 private:
  void Watch(ui::TDataSet& sectionData);
  void RequeryStatus();
  std::vector<core::TSafeRef<ui::TDataSet>> watched_;
};

// ---- IVS_MOV

// The cell choice offers the cells of the placement's facility.
class TFHPrisonCellNumber : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPrisonCellNumber(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHPrisonCellNumber"; }

 private:
  core::Variant Facility(const core::Variant& placement);
  void SetCellRequest(const core::Variant& placement);
  ui::TDBObjectChoice* choice_;
};

// ---- IVS_ADV

// The visitor is a person or a human-rights organisation's employee, by the category.
class TFHVisitPersonKind : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHVisitPersonKind(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHVisitPersonKind"; }

 private:
  void Apply(const core::Variant& category, ui::TFieldValueChangeKind kind);
};

void InstallFormHandlers_DetenReg(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_SU_IVS(ui::tCommonViewEditForm& form);
void InstallFormHandlers_IVS_MOV(ui::tCommonViewEditForm& form);
void InstallFormHandlers_IVS_ADV(ui::tCommonViewEditForm& form);
void InstallFormHandlers_DSCP_REC(ui::tCommonViewEditForm& form);
void CreateFieldValidators_IVS_ADV(ui::TDataSetRecordController& controller);

// Fills the five cards' installer entries and the IVS_ADV validator factory (the library's
// finalization empties them).
void RegisterDetentionCards();

}  // namespace qel
