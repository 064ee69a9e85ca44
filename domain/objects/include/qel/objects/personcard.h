// The person card (OBJECT_PERSON, table O_LICO):
// - the birth place МестоРожд keeps step with the birth region and town: the part the card
//   generated from the earlier pair is replaced in place by the text of the new pair, so
//   the person's own words around it stay; a region that is a regional centre clears and
//   locks the town (lock "8JK664S4A") once the user picks it;
// - a superseded record (ТекущПреб. 11) offers "Актуальная запись", which moves the card to
//   the person's actual record (not on a card opened for viewing);
// - "Проверить лицо" orders the person-check report of the desk menu in the background; it
//   is visible only while the desk menu holds that report;
// - the age rules of personage.h and the sex guessed from the patronymic.
// Handlers live as long as the card; a named component missing on the card raises.
//
//   qel::InstallFormHandlers_Person(card, ui::rcModify);
#pragma once

#include <functional>
#include <string>

#include "core/variant.h"
#include "qel/core/buttonspanel.h"
#include "qel/core/deskmenustorageid.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TDravoConnection;
class TWActionsButton;
class tDBInputControlChangeNotify;
}  // namespace ui

namespace qel {

extern const char* const SActualPersonRecord;         // "Актуальная запись"
extern const char* const SActualPersonRecordHint;     // "Лицо изменило установочные данные, ..."
extern const char* const SActualPersonsFound;         // "Найденые актуальные записи"
extern const char* const SActualPersonNotFound;       // "Актуальная запись не найдена."
extern const char* const SPersonCheck;                // "Проверить лицо"
inline constexpr const char* kTownOfCentreLock = "8JK664S4A";
inline constexpr int kPersonSuperseded = 11;

// What the card calls in other areas; an empty slot leaves the button without its action.
struct TPersonCardSlots {
  // Orders the stored report storageCode over dataSet in the background.
  std::function<void(ui::TDravoConnection& connection, ui::TDataSet& dataSet, const core::Variant& storageCode,
                     const std::string& title)>
      BkgRWFReportExecution;
};
TPersonCardSlots& PersonCardSlots();

// The text of a birth region and town: "<short form>. <TOWN> <DISTRICT> Р-НА <REGION>",
// each part only when its directory row is found (the district is left out for
// abbreviations of group 64).
std::string BirthPlaceText(ui::TDravoConnection& connection, const core::Variant& region, const core::Variant& town);
// The place with the first occurrence of before (when not empty and found) replaced by
// after; not found, after goes in front. Upper-cased and trimmed first.
std::string RebuildBirthPlace(const std::string& place, const std::string& before, const std::string& after);

class TFHPerson_BirthRegionTown : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPerson_BirthRegionTown(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHPerson_BirthRegionTown"; }

 private:
  void OnRegion(int properties);
  void OnTown(int properties);
  void Rebuild();
  void Remember();
  core::Variant Value(const char* field) const;
  core::Variant region_;
  core::Variant town_;
  int reentry_ = 0;
};

class TFHPerson_ChangedPassportData : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPerson_ChangedPassportData(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHPerson_ChangedPassportData"; }
  ui::TWActionsButton& Button() const { return *button_; }
  void UpdateState();
  // Moves the card to the person's actual record.
  void GoToActualRecord();

 private:
  void OnPrepareRecord(core::TComEvent& event);
  void OnClick(core::TComEvent& event);
  void OnShow(core::TComEvent& event);
  void ShowHint();
  ui::TWActionsButton* button_;
  bool shown_ = false;
  bool hintPending_ = false;
};

// The desk-menu element of the person-check report.
class TPersonCheckReportHolder : public TAbstractDeskMenuStorageIdHolder {
 public:
  static constexpr const char* kClassName = "TPersonCheckReportHolder";
  using TAbstractDeskMenuStorageIdHolder::TAbstractDeskMenuStorageIdHolder;
  const char* ClassName() const override { return kClassName; }
  std::string GetElementName() const override { return "A9EC8F40-42D0-415A-A2D8-65ABA5737394"; }
};

class TFHPersonCheckButton : public TFHBottomButton {
 public:
  explicit TFHPersonCheckButton(ui::tCommonViewEditForm& card);
  const char* ClassName() const override { return "TFHPersonCheckButton"; }
  void DoClick() override;
  void UpdateButtonState() override;

 private:
  core::Variant StorageCode() const;
};

void InstallFormHandlers_Person(ui::tCommonViewEditForm& form, ui::TRowCommand command);

}  // namespace qel
