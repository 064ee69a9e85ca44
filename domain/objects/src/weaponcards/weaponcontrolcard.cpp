#include "qel/objects/weaponcontrolcard.h"

#include <memory>
#include <string>

#include "cardutils/preparedrecordfollower.h"
#include "weaponcards/controlcardammunition.h"
#include "weaponcards/controlcardpanels.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/detailrefresh.h"
#include "qel/core/employeefields.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "qel/core/useraccesslevel.h"
#include "qel/core/weaponcardnumbering.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/fieldvalidator.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const kControlCardRenumberedAttr = "1V0QQS0HC";
const char* const kControlCardEventLock = "HJK1R1E3A";
const char* const SControlCardRenumberedCaption = "N контрольной карточки переформирован";
const char* const SControlCardNeedsOrganizationOrHead =
    "Укажите Организацию-владельца оружия или Руководителя организации-владельца.";
const char* const SControlCardNeedsOwner = "Укажите Лицо-владельца оружия.";

using namespace stmtree;

namespace {

constexpr const char* kCardNumber = "N карточки";
constexpr const char* kQuittance = "Номер квитанции";
constexpr const char* kRegDate = "ДатаРегист";
constexpr const char* kControlled = "Контр.РегN";
constexpr const char* kWeaponControlDepart = "КодОМ";
constexpr const char* kOwnedByOrganization = "Ведомств.";
constexpr const char* kLicensed = "УчетЛРР";
constexpr const char* kWeaponControlOwnerPerson = "КодЛица";
constexpr const char* kOwnerOrganization = "КодОрганиз";
constexpr const char* kEvent = "КодСобытия";
constexpr const char* kWeaponControlEmployee = "КодСотрудн";
constexpr const char* kSubdivision = "КодПодразд";
constexpr const char* kWeaponControlCardKey = "КодКарточ.";
constexpr const char* kOperationsBrowser = "TableBrowser_KAR_OPR";
constexpr std::uint32_t kRenumberedPopupMs = 10000;

bool WeaponControlIsTrue(const ui::TDataSet& data, const char* field) {
  const ui::TField* flag = data.FindField(field);
  return flag && !ui::SFieldIsNull(*flag) && flag->get_Value().AsBool();
}

bool IsEmpty(const ui::TDataSet& data, const char* field) {
  const ui::TField* value = data.FindField(field);
  return !value || ui::SFieldIsNull(*value);
}

// A new card's number follows its registration date; the quittance follows the number.
class TFHCardNoPreset : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHCardNoPreset(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* card = GetDataSet();
    if (!card) return;
    if (card->FindField(kRegDate) && card->FindField(kCardNumber))
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *card, kRegDate, ui::FieldChangeKinds({ui::fvcEdited}),
          [](ui::TField& date, const core::Variant&, ui::TFieldValueChangeKind) { OnDate(date); });
    if (card->FindField(kCardNumber) && card->FindField(kQuittance))
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *card, kCardNumber, ui::FieldChangeKinds({ui::fvcEdited}),
          [](ui::TField& number, const core::Variant&, ui::TFieldValueChangeKind) { OnNumber(number); });
    core::InstallEventHandler(card, ui::evDataSetAfterPost, core::EventMethod(this, &TFHCardNoPreset::OnAfterPost));
  }
  const char* ClassName() const override { return "TFHCardNoPreset"; }

 private:
  static void OnDate(ui::TField& date) {
    ui::TDataSet& card = date.DataSet();
    ui::TDravoConnection* connection = card.GetDBConnection();
    if (!connection || ui::SFieldIsNull(date) || card.State() != ui::dsInsert) return;
    const std::int64_t next =
        GetMaxKART_OR_CardNo(*connection, GetCurrentUserTerritorialDepartCode(*connection), date.get_Value()) + 1;
    card.FieldByName(kCardNumber).set_Value(core::Variant(next));
  }
  static void OnNumber(ui::TField& number) {
    core::Contract(!ui::SFieldIsNull(number), "The control card's number is empty");
    ui::TDataSet& card = number.DataSet();
    ui::TDravoConnection* connection = card.GetDBConnection();
    if (!connection) return;
    card.FieldByName(kQuittance)
        .set_Value(core::Variant(FormKART_OR_QuittanceNumber(*connection, number.AsInteger(),
                                                             GetCurrentUserTerritorialDepartCode(*connection))));
  }
  // The save trigger gave the card another number than the one shown: say which.
  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* card = GetDataSet();
    if (!card || card->get_Attr(kControlCardRenumberedAttr).IsEmptyOrNull()) return;
    card->DeleteAttr(kControlCardRenumberedAttr);
    ui::PopupMessage(0, SControlCardRenumberedCaption,
                     core::Format("Новый номер - %d.", {card->FieldByName(kCardNumber).AsInteger()}),
                     kRenumberedPopupMs);
  }
};

// A card of a licensed owner names the owner: the person, or for an organisation its head
// or the organisation itself.
class TFV_PersonOrganiz : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFV_PersonOrganiz"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override {
    TFieldValidator::DoValidateField(field, inserting, onLeave);
    if (field.FieldName() != kWeaponControlOwnerPerson && field.FieldName() != kOwnerOrganization) return;
    const ui::TDataSet& card = field.DataSet();
    if (!WeaponControlIsTrue(card, kLicensed)) return;
    if (WeaponControlIsTrue(card, kOwnedByOrganization)) {
      if (IsEmpty(card, kWeaponControlOwnerPerson) && IsEmpty(card, kOwnerOrganization))
        throw ui::EAbortValidation(SControlCardNeedsOrganizationOrHead);
    } else if (IsEmpty(card, kWeaponControlOwnerPerson)) {
      throw ui::EAbortValidation(SControlCardNeedsOwner);
    }
  }
};

// The event of a card is chosen while the card is in input only.
class TFHEventCodeEditDisable : public TFHPreparedRecordFollower {
 public:
  explicit TFHEventCodeEditDisable(ui::tCommonViewEditForm& form) : TFHPreparedRecordFollower(form) {
    if (ui::TDataSet* card = GetDataSet(); card && card->FindField(kEvent)) Follow(true);
  }
  const char* ClassName() const override { return "TFHEventCodeEditDisable"; }

 protected:
  void Apply() override {
    ui::TDataSet* card = GetDataSet();
    if (!card) return;
    ui::CreateRecordController(*card).SetFieldEnabled(this, kControlCardEventLock, kEvent,
                                                      card->State() == ui::dsInsert);
  }
};

int YearOf(const core::Variant& date) { return core::DecodeDateTime(date.AsDateTime()).year; }

}  // namespace

std::int64_t MaxControlCardNo(ui::TDravoConnection& connection, const dataschema::TFieldValue& department,
                              const core::Variant& registrationDate) {
  const int year = YearOf(registrationDate);
  const core::Variant first = core::Variant::FromDateTime(core::EncodeDate(year, 1, 1));
  const core::Variant next = core::Variant::FromDateTime(core::EncodeDate(year + 1, 1, 1));
  ISelectPtr select =
      QuerySelect()
          ->Column(Expression("MAX(??)", TListArgs{QRName("k", kCardNumber)}), "M")
          ->From(std::string(snKART_OR), "k")
          ->Where(And({Compare(QRName("k", kControlled), coEqual, Value(core::Variant(true), "BOOLEAN")),
                       Compare(QRName("k", kWeaponControlDepart), coEqual, Value(department)),
                       Compare(QRName("k", kRegDate), coGreatEqual, Value(first, "DATE")),
                       Compare(QRName("k", kRegDate), coLess, Value(next, "DATE"))}));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  if (rows->IsEmpty() || rows->Fields(0).IsNull()) return 0;
  return rows->Fields(0).AsInteger();
}

std::string ControlCardQuittanceNumber(ui::TDravoConnection& connection, std::int64_t cardNo,
                                       const dataschema::TFieldValue& department) {
  const dataschema::TFieldValue code =
      detail::SelectFirstValue(connection, snREK_OVDR, "КодУДиР", kWeaponControlDepart, department.AsVariant());
  return (code.HasData() ? code.AsVariant().AsString() : std::string()) + "/" + std::to_string(cardNo);
}

void InstallFormHandlers_WeaponControlCard(ui::tCommonViewEditForm& form) {
  controlcard::InstallPanelsByKindAndOwner(form);
  controlcard::TVFH_SU_AMMUN* ammunition = controlcard::InstallAmmunitionRecord(form);
  if (ui::TDataSet* card = form.DataSet();
      card && card->FindField(kWeaponControlEmployee) && card->FindField(kSubdivision))
    new TFHSubdivByEmployee(form, kWeaponControlEmployee, kSubdivision);  // closes itself with the card
  controlcard::InstallOwnerFinder(form);
  controlcard::InstallDyePreset(form);
  form.AddHandler(std::make_unique<TFHCardNoPreset>(form));
  controlcard::InstallOperationBrowserHandler(form, ammunition);
  if (auto* operations = form.FindComponentAs<ui::TTableBrowser>(kOperationsBrowser);
      operations && operations->DataSet() && form.DataSet() && form.DataSet()->FindField(kWeaponControlCardKey))
    form.AddHandler(
        std::make_unique<TFHDoNotUpdateTableBrowserIfFieldNotChanged>(form, kOperationsBrowser, kWeaponControlCardKey));
  if (ui::TDataSet* card = form.DataSet()) {
    ui::CreateValidator<TFV_PersonOrganiz>(ui::CreateRecordController(*card));
    ui::TDravoConnection* connection = card->GetDBConnection();
    if (connection && GetUserAccessLevel(*connection) != 0)
      form.AddHandler(std::make_unique<TFHEventCodeEditDisable>(form));
  }
}

void InstallWeaponControlCard(bool install) {
  controlcard::InstallCopiedCardWatch(install);
  if (!install) {
    SetWeaponCardNumbering({});
    return;
  }
  SetWeaponCardNumbering({&MaxControlCardNo, &ControlCardQuittanceNumber});
  SetFormHandlersInstaller(
      snKART_OR, [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_WeaponControlCard(form); });
}

}  // namespace qel
