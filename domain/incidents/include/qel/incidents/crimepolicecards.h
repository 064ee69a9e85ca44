// Card rules of the criminal police's case files (OBJECT_DOU, table O_DELO) and organised
// groups (OBJECT_OPF, table O_OPF). The edition's dispatchers call, by the card dataset's
// table or database-object name, the form installers when the card is prepared and the
// validator factories when its record controller is set up:
//
//   qel::InstallFormHandlers_DOU(card, command);
//   qel::CreateFieldValidators_DOU(controller);
//
// Case file: the case type decides which of the person, basis-event, article and
// basis-registration fields the card shows and lets the person edit (TFHDOU_DOUType); a
// chosen basis event copies its registration data (TFHSetEventFieldsBySelectedReason);
// the criminal-case, extension and termination fields follow their leading fields; the
// object's subdivision follows the employee. Its incident choice offers the colourings of
// category "1", its article choice the articles of the new criminal code.
// Organised group: before each post the leader is the full name of the person the group's
// leader relation (type 309) names (THFOCG_SetLeader).
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "ui/card.h"
#include "ui/fieldnotifier.h"
#include "ui/fieldvalidator.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSetRecordController;
class TDravoConnection;
}  // namespace ui

namespace qel {

// The enable key of the fields the case type governs.
inline constexpr const char* kCaseTypeEnableKey = "1VWSWR9MO";
inline constexpr const char* kIncidentColouringsRequest = "DOUINCIDENT";
inline constexpr const char* kNewCodeArticlesRequest = "DOUARTICLE";
// The colouring category of incidents (S_OKRAS "КодОкраски"; codes are digit pairs).
inline constexpr const char* kIncidentColouringCategory = "01";
inline constexpr int kCaseTypeSearch = 5;   // a search case: on a wanted person
inline constexpr int kCaseTypeOnBasis = 2;  // an operative-search case: on a basis event

inline constexpr const char* SDOUPersonRequired = "Для розыскного дела необходимо указать лицо в розыске.";
inline constexpr const char* SDOUBasisRequired = "Для оперативно розыскного дела должно быть указано основание.";
inline constexpr const char* SDOUStopReasonRequired = "Необходимо установить причину прекращения дела.";
inline constexpr const char* SDOUBasisOrRegistrationRequired =
    "Для указанного типа ДОУ должен быть указан КУСП или его регистрационные данные (номер, дата регистрации и ОП).";

// What a case type takes ("Статьи", "Событ" of its S_DOU row); false for both when the
// type has no row, or the dictionary has no S_DOU.
struct TCaseTypeTraits {
  bool Articles = false;
  bool BasisEvent = false;
};
TCaseTypeTraits ReadCaseTypeTraits(ui::TDravoConnection& connection, const core::Variant& caseType);

void InstallFormHandlers_DOU(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_OCG(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void CreateFieldValidators_DOU(ui::TDataSetRecordController& controller);
void CreateFieldValidators_OCG(ui::TDataSetRecordController& controller);

// The eight fields of the case type: enabled and shown by the type; a field switched off
// by an edit of the type is cleared, one switched off by a move to another record is not.
class TFHDOU_DOUType : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDOU_DOUType(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHDOU_DOUType"; }

 private:
  void Apply(const core::Variant& caseType, ui::TFieldValueChangeKind kind);
  void SetField(const char* field, bool enabled, bool visible, ui::TFieldValueChangeKind kind);
};

// A chosen basis event gives the case file its registration number, date and organ.
class TFHSetEventFieldsBySelectedReason : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSetEventFieldsBySelectedReason(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHSetEventFieldsBySelectedReason"; }

 private:
  void Apply(const core::Variant& event);
};

// Before each post of the card's dataset: "Лидер" from the group's leader relation.
class THFOCG_SetLeader : public ui::TCommonViewEditFormHandler {
 public:
  explicit THFOCG_SetLeader(ui::tCommonViewEditForm& form);
  ~THFOCG_SetLeader() override;
  const char* ClassName() const override { return "THFOCG_SetLeader"; }

 private:
  void OnBeforePost(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> dataSet_;
};

// The person, the basis event and the termination reason the case type and the
// termination date ask for.
class TDOUFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TDOUFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// A type that takes a basis event needs the event or its full registration data.
class TFVDOUReason : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVDOUReason"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

}  // namespace qel
