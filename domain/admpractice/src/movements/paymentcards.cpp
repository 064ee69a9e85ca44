/*
 * Links a payment to an administrative protocol from the payment cards. One installer serves both
 * forms of the payment card: the plain form gets a search button, and a click on it marks the
 * datasets and opens the second form, which the installer recognises by that mark and equips with
 * a protocol browser, filter actions and a linking button. The handlers do not call one another;
 * they work through the card's dataset and the browser's dataset, so the browser needs its dataset
 * before they are built. A separate installer shows the person or organisation component according
 * to the category behind the protocol key.
 */
#include "qel/admpractice/paymentcards.h"

#include <memory>

#include "core/events.h"
#include "core/exceptions.h"
#include "qel/admpractice/finepayments.h"
#include "qel/admpractice/penaltystatus.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelformcreate.h"
#include "qel/core/qelprepareform.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/fluent_reldate.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/relatedvaluenotifier.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const SNoProtocolToAcknowledge = "Не выбран адмпротокол для квитирования с данным платежом!";
const char* const SAcknowledgementDone = "Квитирование выполнено";
const char* const kActualAdmProtocolsRequest = "EYNM3VAHB";

namespace {

using namespace stmtree;

// These names must match the components on the form. Those fetched through PaymentCardRequire
// raise EFormError while a handler is being built if they are absent.
const char* const kSearchButton = "Button_SearchAccrualForPayment";
const char* const kAcknowledgementButton = "Button_Acknowledgement";
const char* const kProtocolsBrowser = "TableBrowser_AdmProtocols";
const char* const kShowActual = "Action_ShowActualAdmProtocols";
const char* const kShowAll = "Action_ShowAllAdmProtocols";
const char* const fPaymentCardPaymentKey = "КодПлатеж";
// Read from the browser's current row when linking, used as the SU_ADM search field, and watched
// on the AD_APAY card. The trailing dot belongs to the field name.
const char* const fPaymentCardProtocolKey = "КодАдмНар.";
constexpr std::uint32_t kPaymentCardHintMilliseconds = 5000;
// The punishment of a fine the imposing body administers; the groups of rulings that
// exclude a protocol and of decision organs that admit it.
constexpr int kFinePunishment = 6;
constexpr int kExcludedRulingsGroup = 240;
constexpr int kAdmittedOrgansGroup = 242;

// Turns a failed lookup into an exception, so handlers can bind the result to reference members in
// their initialiser lists and use them later without null checks.
template <class C>
C& PaymentCardRequire(ui::tCommonViewEditForm& card, const std::string& name) {
  if (auto* component = card.FindComponentAs<C>(name)) return *component;
  throw ui::EFormError("В форме платежа нет компонента \"" + name + "\"");
}

// A closed or empty dataset has no current record to read, so the key is Null in that case instead
// of a field access.
core::Variant PaymentKey(ui::TDataSet& payment) {
  if (!payment.Active() || payment.IsEmpty()) return core::Variant::Null();
  return payment.FieldByName(fPaymentCardPaymentKey).get_Value();
}

// A form without a record controller is accepted silently; the button then keeps the state
// computed in the constructor until a click changes it.
void InstallOnPrepareRecord(ui::TCommonViewEditFormHandler& handler, const core::TEventHandler& method) {
  if (ui::TDataSetRecordController* controller = handler.GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord, method);
}

// Marks a dataset as opening the acknowledgement form while it lives (also on exceptions).
class TAcknowledgementMark {
 public:
  // Keeps a reference only, so the dataset must outlive the mark.
  explicit TAcknowledgementMark(ui::TDataSet& dataSet) : dataSet_(dataSet) {
    dataSet_.AddAttr(kAcknowledgementCardAttr, core::Variant(true));
  }
  ~TAcknowledgementMark() { dataSet_.DeleteAttr(kAcknowledgementCardAttr); }
  // Copying is forbidden because the destructor of a copy would remove the attribute while the
  // first mark still needs it.
  TAcknowledgementMark(const TAcknowledgementMark&) = delete;
  TAcknowledgementMark& operator=(const TAcknowledgementMark&) = delete;

 private:
  ui::TDataSet& dataSet_;
};

// The search button of the plain payment card.
class TFHSearchAccrualForPayment : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSearchAccrualForPayment(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card), button_(PaymentCardRequire<ui::TWActionsButton>(card, kSearchButton)) {
    core::InstallEventHandler(&button_, ui::evControlClick,
                              core::EventMethod(this, &TFHSearchAccrualForPayment::OnClick));
    InstallOnPrepareRecord(*this, core::EventMethod(this, &TFHSearchAccrualForPayment::OnPrepareRecord));
    // Sets the state for the record already on the card; OnPrepareRecord repeats it for later
    // ones.
    UpdateEnabled();
  }
  const char* ClassName() const override { return "TFHSearchAccrualForPayment"; }

 private:
  void UpdateEnabled() { button_.Enabled = IsSearchAccrualForPaymentPossible(*GetDataSet()); }
  void OnPrepareRecord(core::TComEvent& event) {
    // The event is passed on first, so the button state is computed after the other handlers have
    // had their turn at the record.
    core::PassEvent(event);
    UpdateEnabled();
  }
  // Asks for the link again instead of relying on the enabled state, because the payment may have
  // been linked since the record was prepared. EAbort then ends the click before any form is
  // created.
  void OnClick(core::TComEvent&) {
    ui::TDataSet& payment = *GetDataSet();
    if (PaymentHasAcknowledgement(*GetConnection(), PaymentKey(payment))) {
      ui::HintMessage(button_.Name(), SPaymentAlreadyAcknowledged, 0, true, kPaymentCardHintMilliseconds);
      throw ui::EAbort();
    }
    // The frame choice reads the mark on the card's dataset, the installer on the source:
    // both carry it while the acknowledgement form is shown.
    ui::TDataSet& source = Form().SourceDataSet() ? *Form().SourceDataSet() : payment;
    const TAcknowledgementMark sourceMark(source);
    const TAcknowledgementMark cardMark(payment);
    // Declared after both marks, so the form is destroyed before they are, and the attributes stay
    // in place for its whole life, including the time its handlers are installed. A null result
    // means no form to show and is passed over.
    std::unique_ptr<ui::tCommonViewEditForm> form = ui::CreateFormByCommand(payment, &source, {}, ui::rcView);
    if (form) form->ShowCard();
  }
  ui::TWActionsButton& button_;
};

// The acknowledgement button: links the payment to the protocol chosen in the browser.
class TFHAcknowledgementButton : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAcknowledgementButton(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card),
        button_(PaymentCardRequire<ui::TWActionsButton>(card, kAcknowledgementButton)),
        browser_(PaymentCardRequire<ui::TTableBrowser>(card, kProtocolsBrowser)) {
    core::InstallEventHandler(&button_, ui::evControlClick,
                              core::EventMethod(this, &TFHAcknowledgementButton::OnClick));
    InstallOnPrepareRecord(*this, core::EventMethod(this, &TFHAcknowledgementButton::OnPrepareRecord));
    UpdateEnabled();
  }
  const char* ClassName() const override { return "TFHAcknowledgementButton"; }

 private:
  bool Acknowledged() { return PaymentHasAcknowledgement(*GetConnection(), PaymentKey(*GetDataSet())); }
  // The hint explains why the button is grey, and it appears again each time a linked payment is
  // prepared on the card.
  void UpdateEnabled() {
    button_.Enabled = !Acknowledged();
    if (!button_.Enabled)
      ui::HintMessage(button_.Name(), SPaymentAlreadyAcknowledged, 0, true, kPaymentCardHintMilliseconds);
  }
  void OnPrepareRecord(core::TComEvent& event) {
    core::PassEvent(event);
    UpdateEnabled();
  }
  // Works from cheap refusals to the write: an already linked payment just greys the button, a
  // browser without a current row aborts with a hint, and only then is AcknowledgePayment called
  // with the payment key and the key of the browser's current row.
  void OnClick(core::TComEvent&) {
    if (Acknowledged()) {
      button_.Enabled = false;
      return;
    }
    ui::TDataSet* protocols = browser_.DataSet();
    if (!protocols || !protocols->Active() || protocols->IsEmpty()) {
      ui::HintMessage(button_.Name(), SNoProtocolToAcknowledge, 0, true, kPaymentCardHintMilliseconds);
      throw ui::EAbort();
    }
    // The check at the top may be out of date by now, so the result of this call is what decides
    // between success and "already linked".
    if (!AcknowledgePayment(*GetConnection(), PaymentKey(*GetDataSet()),
                            protocols->FieldByName(fPaymentCardProtocolKey).get_Value())) {
      // Another session linked the payment first.
      button_.Enabled = false;
      ui::HintMessage(button_.Name(), SPaymentAlreadyAcknowledged, 0, true, kPaymentCardHintMilliseconds);
      return;
    }
    ui::HintMessage(button_.Name(), SAcknowledgementDone, 0, true, kPaymentCardHintMilliseconds);
    // Linking does not by itself run OnPrepareRecord here, so the button is switched off directly
    // to prevent a second attempt.
    button_.Enabled = false;
  }
  ui::TWActionsButton& button_;
  ui::TTableBrowser& browser_;
};

// The protocols a payment may pay: fines the imposing body administers, not paid in full
// by payments, in force since the start of the year two years back, not closed by a ruling
// of group 240, decided by an organ of group 242, decided on or before the payment's date.
IPredicatePtr ActualProtocols(ui::TDravoConnection& connection, ui::TDataSet& payment) {
  auto integer = [](int v) { return Value(core::Variant(static_cast<std::int64_t>(v)), "INTEGER"); };
  // Read once, while the predicate is being built. A later change of the payment date does not
  // affect the list until Apply runs again.
  const core::Variant paidOn =
      payment.Active() && !payment.IsEmpty() ? payment.FieldByName("Дата ПД").get_Value() : core::Variant::Null();
  // The alias "a" must stay the same as the one Apply gives SU_ADM in its From clause. Both groups
  // are matched by subqueries, so a ruling or organ listed twice in its group does not duplicate a
  // protocol. By the two-year rule, a list built in mid-2024 starts at 1 January 2022.
  return And({detail::FieldEquals(connection, snSU_ADM, "a", "Наказание", core::Variant(std::int64_t{kFinePunishment})),
              Compare(QRName("a", "ШтрСостЮК"), coNotEqual, integer(kPenaltyPaidInFull)),
              Compare(QRName("a", "ДатВстПрим"), coGreatEqual, RelativeDateValue(rdvYears, true, true, 2, rdvYears)),
              Not(QRName("a", "Определен.")
                      ->In(QuerySelect()
                               ->Column(QRName("g", "Наказание"))
                               ->From(std::string(snGRSPR043), "g")
                               ->Where(Compare(QRName("g", "ГруппаЗап"), coEqual, integer(kExcludedRulingsGroup))))),
              QRName("a", "КодОргРеш.")
                  ->In(QuerySelect()
                           ->Column(QRName("o", "КодОргРеш."))
                           ->From("GR_ORGDC", "o")
                           ->Where(Compare(QRName("o", "ГруппаЗап"), coEqual, integer(kAdmittedOrgansGroup)))),
              Compare(QRName("a", "ДатаРешен"), coLessEqual, Value(paidOn, "DATE"))});
}

// The offender's accounting-object category of a protocol key: SU_ADM "Категория", then
// S_NARADM "КатгОбъект"; Null for no key, no category or no row.
core::Variant OffenderObjectCategory(ui::TDravoConnection& connection, const core::Variant& protocolKey) {
  // Zero counts as no key, just like Null, and saves both queries.
  if (protocolKey.IsEmptyOrNull() || protocolKey.AsInt64() == 0) return core::Variant::Null();
  std::unique_ptr<ui::TDataSet> protocol = ui::CreateDataSetSelector(connection, std::string(snSU_ADM), {"Категория"},
                                                                     {{fPaymentCardProtocolKey, protocolKey}});
  if (protocol->IsEmpty() || protocol->Fields(0).IsNull()) return core::Variant::Null();
  // The second lookup uses the category found by the first, which is why an empty first result has
  // to return earlier.
  std::unique_ptr<ui::TDataSet> category = ui::CreateDataSetSelector(
      connection, std::string(snS_NARADM), {"КатгОбъект"}, {{"Категория", protocol->Fields(0).get_Value()}});
  if (category->IsEmpty() || category->Fields(0).get_Value().IsEmptyOrNull()) return core::Variant::Null();
  return category->Fields(0).get_Value();
}

// Shows at most the component that fits the offender of the chosen protocol, and hides both when
// the category is unknown or is neither of the two.
class TFHDisturberPaymentCategory : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDisturberPaymentCategory(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card),
        person_(PaymentCardRequire<ui::TComponent>(card, "LICO")),
        organisation_(PaymentCardRequire<ui::TComponent>(card, "ORGANZ")) {
    ui::TDravoConnection& connection = *GetConnection();
    // Both categories are read before the notifier is created and before the first Show, which
    // compares against them.
    personCategory_ = AccObjectCategory(connection, snO_LICO);
    organisationCategory_ = AccObjectCategory(connection, snO_ORGANZ);
    // Reacts both to an edit of the protocol key and to a change of record. The first callback
    // turns the key into a category, the second displays it. They capture this and the connection
    // by reference, so both must outlive the notifier's calls.
    auto* notifier = new ui::TFHRelatedValueNotifier(
        *this, *GetDataSet(), fPaymentCardProtocolKey, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [&connection](const core::Variant& key) { return OffenderObjectCategory(connection, key); },
        [this](const core::Variant&, const core::Variant& category, ui::TFieldValueChangeKind) { Show(category); });
    // Brings the components in line with the key already on the card, without waiting for a
    // change.
    Show(notifier->Value());
  }
  const char* ClassName() const override { return "TFHDisturberPaymentCategory"; }

 private:
  void Show(const core::Variant& category) {
    // An absent category becomes -1. For example, with a person category of 5 and an organisation
    // category of 7, a value of 5 shows only the person component, and -1 shows neither. The tests
    // against 0 keep a component hidden when its own category was not found, even if the
    // protocol's category is also 0.
    const std::int64_t value = category.IsEmptyOrNull() ? -1 : category.AsInt64();
    person_.Visible = personCategory_ != 0 && value == personCategory_;
    organisation_.Visible = organisationCategory_ != 0 && value == organisationCategory_;
  }
  ui::TComponent& person_;
  ui::TComponent& organisation_;
  std::int64_t personCategory_ = 0;
  std::int64_t organisationCategory_ = 0;
};

}  // namespace

TFHAdmProtocolBrowserRestriction::TFHAdmProtocolBrowserRestriction(ui::tCommonViewEditForm& card)
    : ui::TCommonViewEditFormHandler(card), browser_(PaymentCardRequire<ui::TTableBrowser>(card, kProtocolsBrowser)) {
  // Both actions share the same two handlers; Execute tells them apart by name.
  for (const char* name : {kShowActual, kShowAll}) {
    auto& action = PaymentCardRequire<ui::TActionComponent>(card, name);
    core::InstallEventHandler(&action, ui::evActionUpdate,
                              core::EventMethod(this, &TFHAdmProtocolBrowserRestriction::OnUpdate));
    core::InstallEventHandler(&action, ui::evActionExecute,
                              core::EventMethod(this, &TFHAdmProtocolBrowserRestriction::OnExecute));
  }
  // Gives the browser its first request, according to the initial value of restricted_.
  Apply();
}

void TFHAdmProtocolBrowserRestriction::OnUpdate(core::TComEvent& event) {
  event.DataAs<ui::TActionEvent>()->Action->Enabled = browser_.DataSet() != nullptr;
  event.Handled = true;
}

void TFHAdmProtocolBrowserRestriction::OnExecute(core::TComEvent& event) {
  Execute(event.DataAs<ui::TActionEvent>()->Action->Name());
  event.Handled = true;
}

// Records the chosen mode and rebuilds the list, so restricted_ and the browser's request change
// together. An unknown name leaves the mode as it was and goes to ContractFailed.
void TFHAdmProtocolBrowserRestriction::Execute(const std::string& actionName) {
  if (actionName == kShowActual)
    restricted_ = true;
  else if (actionName == kShowAll)
    restricted_ = false;
  else
    core::ContractFailed("Неизвестное действие списка адмпротоколов: " + actionName);
  Apply();
}

// Builds the whole request anew each time instead of editing the old one, so switching to all
// protocols simply leaves out the Where clause. Without a dataset there is nothing to set, and
// restricted_ alone keeps the choice.
void TFHAdmProtocolBrowserRestriction::Apply() {
  ui::TDataSet* protocols = browser_.DataSet();
  if (!protocols) return;
  ui::TDravoConnection& connection = *GetConnection();
  ISelectPtr select = QuerySelect()->Column(SAsterisk("a"))->From(std::string(snSU_ADM), "a");
  if (restricted_) select->Where(ActualProtocols(connection, *GetDataSet()));
  // The dataset is closed before its request is replaced and reopened only if it was open. A
  // dataset that was closed stays closed, which lets the installer decide when the first fetch
  // happens.
  const bool active = protocols->Active();
  if (active) protocols->Close();
  protocols->SetRequest(Cursor()->SetSelect(select));
  if (active) protocols->Open();
}

void InstallFormHandlers_AD_Payments(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  ui::TDataSet* source = form.SourceDataSet();
  // The mark is looked for on the source dataset, so a form without a source gets the plain card's
  // handler.
  if (!source || source->get_Attr(kAcknowledgementCardAttr).IsNull()) {
    form.AddHandler(std::make_unique<TFHSearchAccrualForPayment>(form));
    return;
  }
  auto& browser = PaymentCardRequire<ui::TTableBrowser>(form, kProtocolsBrowser);
  // Must come before the handlers are added, because Apply does nothing for a browser without a
  // dataset. Ownership of the new dataset passes to the browser.
  if (!browser.DataSet()) {
    std::unique_ptr<ui::TDataSet> protocols = detail::ConnectionOf(*form.DataSet()).CreateDataSet();
    protocols->SetTableName(std::string(snSU_ADM));
    browser.SetDataSet(std::move(protocols));
  }
  form.SetFocus(&browser);
  form.AddHandler(std::make_unique<TFHAcknowledgementButton>(form));
  form.AddHandler(std::make_unique<TFHAdmProtocolBrowserRestriction>(form));
  // Opened last, so a newly created dataset is fetched with the request set by Apply and not as
  // the bare table. One that was already open has been reopened by Apply.
  if (!browser.DataSet()->Active()) browser.DataSet()->Open();
}

void InstallFormHandlers_AD_APAY(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  form.AddHandler(std::make_unique<TFHDisturberPaymentCategory>(form));
}

// Passing false does nothing; it does not remove installers registered earlier.
void RegisterPaymentCards(bool install) {
  if (!install) return;
  SetFormHandlersInstaller(snAD_PAYS, InstallFormHandlers_AD_Payments);
  SetFormHandlersInstaller(snAD_APAY, InstallFormHandlers_AD_APAY);
}

}  // namespace qel
