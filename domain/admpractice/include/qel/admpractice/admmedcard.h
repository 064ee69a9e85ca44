// The medical examination card (ADM_MED) of a protocol: whether the offender was directed
// to the examination, refused it, and what the act found, with the kinds of drugs in
// MED_DRUG. The drug intoxication is a virtual field (true while the examination has drug
// kinds); the card asks before it deletes entered findings, keeps the act behind the
// direction protocol and the offender's consent, and takes examinations only for offenders
// who are persons.
//
//   qel::InstallFormHandlers_ADM_MED(card);          // from the prepare-form dispatcher
//   qel::CreateFieldValidators_ADM_MED(controller);  // from the validator factory
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/card.h"
#include "ui/fieldvalidator.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class TTableBrowser;
}  // namespace ui

namespace qel {

extern const char* const kDrugIntoxicationLink;   // "VFLink_DrugIntoxication"
extern const char* const kDrugIntoxicationField;  // "НаркОпьян"
extern const char* const kDrugKindsBrowser;       // "TableBrowser_DrugKinds"
extern const char* const SMedicalDataOnlyForPerson;
extern const char* const SDrugKindRequired;
extern const char* const SDrugKindsWillBeDeleted;
extern const char* const SActDataWillBeDeleted;
extern const char* const SActNeedsProtocolAndConsent;

// Whether MED_DRUG holds drug kinds of the examination (false for an empty key).
bool HasDrugKinds(ui::TDravoConnection& connection, const core::Variant& examination);
// Deletes the drug kinds of the examination in a transaction of its own.
void DeleteDrugKinds(ui::TDravoConnection& connection, const core::Variant& examination);

// "НаркОпьян" of the link's dataset from the stored drug kinds; while a new examination is
// saved provisionally it keeps what the person ticked.
class TVFH_DrugIntoxication : public ui::TVirtualFieldsHandler {
 public:
  TVFH_DrugIntoxication(ui::tCommonViewEditForm& form, ui::TDataSet& virtualFields);
  const char* ClassName() const override { return "TVFH_DrugIntoxication"; }
  void SetVirtualFields() override;
  void SetFromVirtualFields() override;

 private:
  bool InPrePost() const;
  core::TSafeRef<ui::TDataSet> virtualFields_;
  bool remembered_ = false;
};

// The act's findings against the stored drug kinds; asks before it deletes them.
class TActFieldsValidator : public ui::TFieldValidator {
 public:
  TActFieldsValidator(ui::TDataSetRecordController& controller, ui::TDataSet& virtualFields);
  const char* ClassName() const override { return "TActFieldsValidator"; }
  bool IsValidationNeededDuringPrepost() const override { return false; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 private:
  core::TSafeRef<ui::TDataSet> virtualFields_;
};

// The act only with the direction protocol and without a refusal.
class TActAndProtocolFlagsValidator : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TActAndProtocolFlagsValidator"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// The drug-kinds browser is editable only while "СостАкт" and "НаркОпьян" are both true.
// It frees itself with either dataset.
class TDrugKindsBrowserEnablingHandler : public core::TWBaseClass {
 public:
  TDrugKindsBrowserEnablingHandler(ui::TDataSet& card, ui::TTableBrowser& browser, ui::TDataSet& virtualFields);
  ~TDrugKindsBrowserEnablingHandler() override;
  const char* ClassName() const override { return "TDrugKindsBrowserEnablingHandler"; }
  void Update();

 private:
  void OnDataSetDestroying(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> card_;
  core::TSafeRef<ui::TTableBrowser> browser_;
  core::TSafeRef<ui::TDataSet> virtualFields_;
};

// From a protocol card whose offender category is no person's, every command but viewing
// is refused.
class TRCAC_ADM_MED : public ui::TRowCommandAccessChecker {
 public:
  const char* ClassName() const override { return "TRCAC_ADM_MED"; }
  void CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool flag) override;
};

TDrugKindsBrowserEnablingHandler* InstallFormHandlers_ADM_MED(ui::tCommonViewEditForm& form);
void CreateFieldValidators_ADM_MED(ui::TDataSetRecordController& controller);
// Fills the ADM_MED installer entry, its validator factory and its row-command checker.
void RegisterAdmMedCard();

}  // namespace qel
