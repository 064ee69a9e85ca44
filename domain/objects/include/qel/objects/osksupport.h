// The card index of persons (table PERSONS_OSK, "ОСК"): records another service keeps of
// persons, found by surname, name, patronymic and date of birth. On a connection whose
// schema lists PERSONS_OSK and whose user holds extra right 8 (GetOSKRight), the login
// makes the connection's TOskSupport (its owned attribute "JYC1UKYY0"); while it exists,
// and only on that connection:
//   - every person card (OBJECT_PERSON) gets the property section "ОСК" listing the
//     card-index records with the same four values as the card's current record;
//   - every browser of PERSONS_OSK gets the menu item "Отписка ОСК", which orders the stored
//     reply report (desk-menu element kOtpiskaElementName) on the current record in the
//     background; without that element the item stays disabled.
// That connection's logout frees it.
//
//   qel::InstallOskSupport(true);   // the library's start-up does it; false removes it
#pragma once

#include <functional>
#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "qel/core/deskmenustorageid.h"
#include "qel/core/sectionhandlers.h"

namespace ui {
class TComponent;
class TDataSet;
class TDataSourceComponent;
class TDravoConnection;
class TSection_Browser;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

inline constexpr const char* kOskTable = "PERSONS_OSK";
inline constexpr const char* kOskSupportAttr = "JYC1UKYY0";
inline constexpr const char* kOskSectionCaption = "ОСК";
inline constexpr const char* kOskSectionName = "Section_PERSONS_OSK";
inline constexpr const char* kOskReplyAction = "Action_OtpiskaOSK";
inline constexpr const char* kOskReplyCaption = "Отписка ОСК";
inline constexpr const char* kOskReplyTitle = "Отписка ОСК по";
// The card data source's link parameter of the section request.
inline constexpr const char* kOskLinkParam = "LINK_79MEF60Q0";

// What the card index needs of other areas; an empty slot leaves the menu item disabled.
struct TOskSlots {
  // Orders the stored report storageCode over dataSet in the background.
  std::function<void(ui::TDravoConnection& connection, ui::TDataSet& dataSet, const core::Variant& storageCode,
                     const std::string& title)>
      BkgRWFReportExecution;
};
TOskSlots& OskSlots();

// The card index on one connection.
class TOskSupport : public core::TWBaseClass {
 public:
  explicit TOskSupport(ui::TDravoConnection& connection) : connection_(connection) {}
  const char* ClassName() const override { return "TOskSupport"; }
  ui::TDravoConnection& Connection() const { return connection_; }
  // The connection's own; nullptr when the card index is not active there.
  static TOskSupport* Find(ui::TDravoConnection& connection);

 private:
  ui::TDravoConnection& connection_;
};

// The desk-menu element of the reply report.
class TOtpiskaDeskMenuStorageIdHolder : public TAbstractDeskMenuStorageIdHolder {
 public:
  static constexpr const char* kClassName = "TOtpiskaDeskMenuStorageIdHolder";
  using TAbstractDeskMenuStorageIdHolder::TAbstractDeskMenuStorageIdHolder;
  const char* ClassName() const override { return kClassName; }
  std::string GetElementName() const override { return "760031A5-275F-4EE3-9FB6-658249871440"; }
};

// The section's request: PERSONS_OSK rows whose Фамилия, Имя, Отчество and ДатаРожден equal
// those of the card's current record.
class TSHOskRequest : public TSectHAddRequest {
 public:
  TSHOskRequest(ui::TSection_Browser& section, ui::TDataSourceComponent* dataSource);
  const char* ClassName() const override { return "TSHOskRequest"; }
  stmtree::ICursorSpecificationPtr GetRequest() override;

 private:
  // The card's source, read as gone when a section outlives its card.
  core::TSafeRef<ui::TDataSourceComponent> card_;
};

// The title of the reply report on the dataset's current record: "Отписка ОСК по" and the
// surname, name and patronymic, each after a blank, then ", " and the date of birth when
// there is one.
std::string OskReplyTitle(ui::TDataSet& record);

// Adds the "ОСК" section to a person card's section list; a failure frees the half-built
// section and passes on.
ui::TSection_Browser* BuildOskSection(ui::tCommonViewEditForm& card, ui::TComponent& list);

void InstallOskSupport(bool install);

}  // namespace qel
