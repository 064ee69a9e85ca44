// The journal number of a new protocol and the window of clashing registrations.
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/events.h"
#include "protocolcard/protocolcardparts.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/formclosers.h"
#include "ui/frameresource.h"
#include "ui/oraerror.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

const char* const fNumberingNumber = "N протокол";
const char* const fNumberingRegDate = "ДатаРегист";
const char* const fNumberingDepart = "КодОМ";

int NumberingYearOf(const core::Variant& date) { return core::DecodeDateTime(date.AsDateTime()).year; }

// "ДатаРегист" of ADM_REG (alias "r") within the calendar year.
stmtree::IPredicatePtr RegisteredInYear(int year) {
  using namespace stmtree;
  const core::Variant first = core::Variant::FromDateTime(core::EncodeDate(year, 1, 1));
  const core::Variant next = core::Variant::FromDateTime(core::EncodeDate(year + 1, 1, 1));
  return And({Compare(QRName("r", fNumberingRegDate), coGreatEqual, Value(first, "DATE")),
              Compare(QRName("r", fNumberingRegDate), coLess, Value(next, "DATE"))});
}

// ADM_REG rows with the number control on, of the department, registered in the year.
stmtree::IPredicatePtr ControlledRegistrations(ui::TDravoConnection& connection, const core::Variant& department,
                                               int year) {
  using namespace stmtree;
  return And({detail::FieldEquals(connection, snADM_REG, "r", "Контр.РегN", core::Variant(true)),
              detail::FieldEquals(connection, snADM_REG, "r", fNumberingDepart, department), RegisteredInYear(year)});
}

}  // namespace

std::int64_t GetMaxADM_REG_ProtocolNum(ui::TDravoConnection& connection, const core::Variant& date,
                                       const core::Variant& department) {
  using namespace stmtree;
  ISelectPtr select = QuerySelect()
                          ->Column(Expression("MAX(??)", TListArgs{QRName("r", fNumberingNumber)}), "M")
                          ->From(std::string(snADM_REG), "r")
                          ->Where(ControlledRegistrations(connection, department, NumberingYearOf(date)));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  if (rows->IsEmpty() || rows->Fields(0).IsNull()) return 0;
  return rows->Fields(0).AsInteger();
}

namespace protocolcard {

namespace {

// "N протокол" of a new (or accepted) protocol: the next number of its department's
// controlled registrations in the registration year.
class TFHRegistrationNumber : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHRegistrationNumber(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    ui::TDataSet& data = *GetDataSet();
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, data, fNumberingDepart, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { Renumber(); });
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, data, fNumberingRegDate, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind) {
          const bool wasDated = detail::HasData(field, old);
          if (field.IsNull() || !wasDated || NumberingYearOf(old) != NumberingYearOf(field.get_Value())) Renumber();
        });
    Renumber();
  }
  const char* ClassName() const override { return "TFHRegistrationNumber"; }

 private:
  void Renumber() {
    ui::TDataSet& data = *GetDataSet();
    if (!data.Active()) return;
    if (data.State() != ui::dsInsert && !data.HasAttr(kAttrProtocolAccepting)) return;
    const ui::TField& date = data.FieldByName(fNumberingRegDate);
    const ui::TField& department = data.FieldByName(fNumberingDepart);
    if (date.IsNull() || department.IsNull()) return;
    const std::int64_t last = GetMaxADM_REG_ProtocolNum(*GetConnection(), date.get_Value(), department.get_Value());
    data.FieldByName(fNumberingNumber).set_Value(core::Variant(last + 1));
  }
};

// A save refused by the registrations' uniqueness shows the clashing registrations instead
// of the database's message and leaves the card open for correction.
class TFHPostHandler_SU_ADM : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPostHandler_SU_ADM(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    core::InstallAppEventHandler(ui::evCardPostFailed, handler_);
  }
  ~TFHPostHandler_SU_ADM() override { core::RemoveAppEventHandler(ui::evCardPostFailed, handler_); }
  const char* ClassName() const override { return "TFHPostHandler_SU_ADM"; }

 private:
  const core::TEventHandler handler_ = core::EventMethod(this, &TFHPostHandler_SU_ADM::OnPostFailed);

  void OnPostFailed(core::TComEvent& event) {
    core::PassEvent(event);
    auto* failed = event.DataAs<ui::TCardPostFailedEvent>();
    if (!failed || failed->Handled || !failed->Exception) return;
    if (!failed->Form || failed->Form->DataSet() != GetDataSet()) return;
    const std::string message = failed->Exception->what();
    if (ui::GetOracleErrorCode(message) != 1) return;
    if (core::UpperCaseLatin(message).find(kRegistrationIndex) == std::string::npos) return;
    ShowDuplicates();
    failed->Handled = true;
  }

  void ShowDuplicates() {
    using namespace stmtree;
    ui::TDataSet& data = *GetDataSet();
    ui::TDravoConnection& connection = *GetConnection();
    ui::TForm window("DuplicateRegistration");
    window.Caption = "Контроль дублирования";
    const std::unique_ptr<ui::TFrame> design = ui::ReadFrameResource(kDuplicateRegistrationForm);
    ui::LoadFrameInto(kDuplicateRegistrationForm, window.Root());
    // The person may widen the window to read the rows, and close it from the keyboard.
    window.Sizeable = true;
    window.Resize(design->Width, design->Height);
    ui::InstallFormKeyboardCloser(window);
    auto* label = window.FindComponentAs<ui::TLabel>("Label_Message");
    auto* browser = window.FindComponentAs<ui::TTableBrowser>("TableBrowser_ADM_REG");
    if (!label || !browser)
      throw ui::EFormError(std::string("В форме \"Контроль дублирования\" нет компонента \"") +
                           (label ? "TableBrowser_ADM_REG" : "Label_Message") + "\"");
    label->Caption = kDuplicateRegistrationText;
    const ui::TField& date = data.FieldByName(fNumberingRegDate);
    ISelectPtr select = QuerySelect()
                            ->Column(SAsterisk("r"))
                            ->From(std::string(snADM_REG), "r")
                            ->Where(And({detail::FieldEquals(connection, snADM_REG, "r", fNumberingNumber,
                                                             data.FieldByName(fNumberingNumber).get_Value()),
                                         detail::FieldEquals(connection, snADM_REG, "r", fNumberingDepart,
                                                             data.FieldByName(fNumberingDepart).get_Value()),
                                         RegisteredInYear(date.IsNull() ? 1 : NumberingYearOf(date.get_Value()))}));
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetTableName(std::string(snADM_REG));
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->AddAttr(kDuplicateBrowserAttr, core::Variant(true));
    rows->Open();
    browser->SetDataSet(std::move(rows));
    window.ShowModal();
  }
};

}  // namespace

void InstallRegistrationNumber(ui::tCommonViewEditForm& card) {
  card.AddHandler(std::make_unique<TFHRegistrationNumber>(card));
}

void InstallPostHandler(ui::tCommonViewEditForm& card) {
  card.AddHandler(std::make_unique<TFHPostHandler_SU_ADM>(card));
}

}  // namespace protocolcard

}  // namespace qel
