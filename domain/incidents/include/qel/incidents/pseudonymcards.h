// Card rules of the criminal police's pseudonyms (SO_PSEVD) and their covers (PSVD_COV).
// The edition's dispatchers call them by the card dataset's table name:
//
//   qel::InstallFormHandlers_SO_PSEVD(card, command);   // the card is prepared
//   qel::InstallFormHandlers_PSVD_COV(card, command);
//   qel::CreateFieldValidators_PSVD_COV(controller);     // the record controller is set up
//
// The pseudonym card: the dismissal reason waits for the dismissal date; a pseudonym of
// source 10 is dismissed only for the reasons marked "ДЛ"; its covers show the object they
// cover; a dismissal leaves no cover running past it and no information received after it
// (the records to correct are shown until none is left). The features' browser (linked by
// its frame) lists the pseudonym's PSVD_OSB rows with their concept and feature names. The
// cover card pairs the object with its category; a cover of a dismissed pseudonym ends, and
// not after the dismissal. The operative-information card
// (operinfocards.h) checks its receipt date against the dismissal of its pseudonyms
// (TFHPseudonymDischargeDate).
#pragma once

#include "core/saferef.h"
#include "ui/card.h"
#include "ui/fieldvalidator.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TDataSetRecordController;
}  // namespace ui

namespace qel {

inline constexpr const char* SCoverEndAfterDismissal =
    "Дата окончания прикрытия должна быть заполнена и быть не более даты увольнения псевдонима.";
inline constexpr const char* SOperInfoAfterPseudonymDismissal =
    "Дата получения ОИ больше даты увольнения псевдонима.\rПроставьте корректно дату увольнения псевдониму или дату "
    "регистрации ОИ.";
inline constexpr const char* SPseudonymUnfinishedCovers =
    "У данного псевдонима есть неоконченные прикрытия. В нижеприведённых записях нужно установить дату окончания не "
    "более даты увольнения псевдонима.";
inline constexpr const char* SPseudonymDismissedBeforeOperInfo =
    "Дата увольнения псевдонима меньше даты получения ОИ. Проставьте корректно дату увольнения псевдониму или дату "
    "регистрации ОИ.";

// The dismissal-reason choice's request while the pseudonym's source is kTrustedPersonSource.
inline constexpr const char* kTrustedPersonReasonsRequest = "2I8PAXYBJ";
inline constexpr int kTrustedPersonSource = 10;
inline constexpr const char* kDismissReasonFrame = "DBEditFrame_DismissReason";
inline constexpr const char* kCoverSection = "Section_Cover";
inline constexpr const char* kFeaturesBrowser = "OSOBEN_TableBrowser";

void InstallFormHandlers_SO_PSEVD(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void InstallFormHandlers_PSVD_COV(ui::tCommonViewEditForm& form, ui::TRowCommand command);
void CreateFieldValidators_PSVD_COV(ui::TDataSetRecordController& controller);

// "ДатаОконч." at the final check: when the pseudonym (SO_PSEVD "КодПсевд" = the cover's
// "КодПсевдн") has a dismissal date, the end is filled and not later than it.
class TFVEndDate : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVEndDate"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// Offers only the reasons marked "ДЛ" while the pseudonym's source is 10.
class TFHDischrgeReasonRestrict : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDischrgeReasonRestrict(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHDischrgeReasonRestrict"; }

 private:
  void Apply(bool trusted);
  bool trusted_ = false;
};

// The pseudonym card's dismissal against the covers and the information of the pseudonym.
// It belongs to its card: once the card is gone it checks nothing (a card opened again on
// the same record brings its own).
class TFVDismissDate : public ui::TFieldValidator {
 public:
  TFVDismissDate(ui::TDataSetRecordController& controller, ui::tCommonViewEditForm& form)
      : TFieldValidator(controller), form_(&form) {}
  const char* ClassName() const override { return "TFVDismissDate"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;

 private:
  core::TSafeRef<ui::tCommonViewEditForm> form_;
};

// Before each post of an operative-information card: its pseudonyms ("КодПсевдн",
// "ПолучЧерез") dismissed before the receipt date are to be corrected; giving up aborts
// the post.
class TFHPseudonymDischargeDate : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPseudonymDischargeDate(ui::tCommonViewEditForm& form);
  ~TFHPseudonymDischargeDate() override;
  const char* ClassName() const override { return "TFHPseudonymDischargeDate"; }

 private:
  void OnBeforePost(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> dataSet_;
};

}  // namespace qel
