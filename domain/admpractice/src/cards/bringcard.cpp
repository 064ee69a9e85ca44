/*
 * Builds the behaviour of the edit card of a bringing-in record: numbering, drawing up protocols,
 * limits on the brought person, and a table plug-in that links two brought persons.
 * RegisterBringCard is the entry point: it registers the number request, the form handler
 * installers and the plug-in, and InstallFormHandlers_Bring then attaches the handlers to a form.
 * The handlers do not call each other; they meet through events of the card's dataset, its record
 * controller and the embedded protocol list. Code that needs the record stored goes through
 * SaveBringFromCode, whose attribute on the dataset keeps the protocol question from being asked
 * during such a save.
 */
#include "qel/admpractice/bringcard.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cards/admprotocolbybring.h"
#include "core/calendar.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/admsitebyaddress.h"
#include "qel/core/disablefields.h"
#include "qel/core/employeefields.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/tablebrowserplugins.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/datasetclone.h"
#include "ui/dbformutils.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/objectchoice.h"
#include "ui/oraerror.h"
#include "ui/recordcontroller.h"
#include "ui/relatedvaluenotifier.h"
#include "ui/section.h"
#include "ui/selector.h"
#include "ui/storedrequests.h"
#include "ui/table.h"

namespace qel {

const char* const SBringNumberMissingQuestion =
    "Поле регистрационного номера не заполнено. Установить регистрационный номер?";
const char* const SBringNumberRequired = "Поле регистрационного номера обязательно для заполнения";
const char* const SBringProtocolExists = "Адмпротокол для текущего доставления уже составлен.";
const char* const SBringMakeProtocolQuestion = "Вы действительно хотите составить адмпротокол?";
const char* const SBringGroundNeedsProtocol =
    "Данный вид нарушения предполагает составление адмпротокола. Составить адмпротокол по данному доставлению?";
const char* const SBringNoBroughtPerson = "Не указано доставленное лицо.";
const char* const SBringPersonChangeQuestion =
    "По этому доставлению составлены адмпротоколы.При изменении доставленного лица связи с этими адмпротоколами "
    "будут удалены. Изменить доставленное лицо?";
const char* const SLinkBroughtNoPerson = "В доставлении не указано доставленное лицо.";
const char* const SLinkBroughtSamePerson = "Невозможно \"связать\" лицо с самим собой.";
const char* const SLinkBroughtExists = "Связь между доставленными лицами уже существует.";
const char* const SLinkBroughtQuestion = "Вы действительно хотите установить связь между доставленными лицами?";

namespace {

// Column names as they stand in the database. The date and department names also serve as
// parameter names of the stored number request, so the same constants must be used at registration
// and in SetParam.
const char* const fBringCardNumber = "N регистр";
const char* const fDate = "ДатаДостав";
const char* const fBringCardDepart = "КодОМ";
const char* const fKey = "КодДоставл";
const char* const fPerson = "КодЛица";
const char* const kGroundsTable = "S_O_DOST";
constexpr int kAdultAge = 18;

// The calendar year of a date; Null for an empty one.
core::Variant YearOfDate(const core::Variant& date) {
  // Serves as the value function of the notifier on the date, so what is compared there is the
  // year: 05.03.2024 and 20.11.2024 both give 2024.
  if (!detail::HasValue(date, "DATE")) return core::Variant::Null();
  return core::Variant(core::DecodeDateTime(date.AsDateTime()).year);
}

// The same day of the month the given number of years earlier (29 February: the 28th).
core::TDateTime YearsBefore(core::TDateTime day, int years) {
  const auto parts = core::DecodeDateTime(day);
  const int year = parts.year - years;
  // EncodeDate must get a day that exists in the target year. From 29.02.2024, 18 years back is
  // 2006, not a leap year, so the day becomes 28; 29.02.2024 less 4 years stays 29.02.2020.
  const int dayOfMonth = (parts.month == 2 && parts.day == 29 && !core::IsLeapYear(year)) ? 28 : parts.day;
  return core::EncodeDate(year, parts.month, dayOfMonth);
}

// Builds the query for the highest number used in one department in one calendar year. The
// parameter names DOSTDATE and KODOM must match the pairs given to RegisterStoredRequest.
stmtree::ICursorSpecificationPtr BuildNumberRequest() {
  using namespace stmtree;
  // The year of the parameter's date, on the engine's date functions of both dialects.
  IExpressionPtr yearStart = Expression("TRUNC_DATE(??,'YYYY')", TListArgs{Parameter("DOSTDATE")});
  // Exclusive upper bound of the year. For 15.03.2024 the range runs from 01.01.2024 up to but not
  // including 01.01.2025, so a bringing-in late on 31 December still counts.
  IExpressionPtr nextYear = Expression("ADD_MONTHS(TRUNC_DATE(??,'YYYY'),12)", TListArgs{Parameter("DOSTDATE")});
  // The number is compared as an integer because the column holds text: as text "9" would rank
  // above "10". Rows whose number is a single space are left out, as there is nothing in them to
  // cast.
  return Cursor()->SetSelect(
      QuerySelect()
          ->Column(Expression("MAX(CAST(?? AS INTEGER))", TListArgs{QRName("d", fBringCardNumber)}), "MAX_NUMBER")
          ->From(std::string(snSU_DOST), "d")
          ->Where(And(
              {Compare(QRName("d", fBringCardDepart), coEqual, Parameter("KODOM")),
               Compare(QRName("d", fDate), coGreatEqual, yearStart), Compare(QRName("d", fDate), coLess, nextYear),
               Compare(QRName("d", fBringCardNumber), coNotEqual, Value(core::Variant(std::string(" ")), "STRING"))})));
}

// The record controller's post when the dataset has one.
void PostThroughController(ui::TDataSet& data) {
  // The controller reports a refused save by returning false. That is turned into EAbort, so a
  // caller such as SaveBringFromCode cannot go on as if the record were stored.
  if (ui::TDataSetRecordController* controller = ui::GetRecordController(&data)) {
    if (!controller->Post()) throw ui::EAbort();
    return;
  }
  data.Post();
}

// "N регистр": the next number of the department's bringing-ins of the year, while the
// record is new; a save without a number offers to number it.
class TFHRegistrationNumber : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHRegistrationNumber(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    ui::TDataSet& data = *GetDataSet();
    // The number depends on the department and on the year of the date, so an edit of either one
    // asks for a new number. Renumber itself decides whether the record may still be numbered.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, data, fBringCardDepart, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { Renumber(); });
    new ui::TFHRelatedValueNotifier(
        *this, data, fDate, ui::FieldChangeKinds({ui::fvcEdited}), YearOfDate,
        [this](const core::Variant&, const core::Variant&, ui::TFieldValueChangeKind) { Renumber(); });
    core::InstallEventHandler(&data, ui::evDataSetBeforePost, core::EventMethod(this, &TFHRegistrationNumber::OnBeforePost));
    // This is an application-wide event, so failures of other cards arrive here too; OnPostFailed
    // sorts them out by dataset.
    core::InstallAppEventHandler(ui::evCardPostFailed, postFailed_);
    // Covers a card opened on a new record whose date and department are already filled in, where
    // no edit would set off the notifiers.
    Renumber();
  }
  ~TFHRegistrationNumber() override {
    // The application outlives the card, so this handler has to be taken off or a later failure
    // would call a destroyed object. The dataset may already be gone, hence the null check below.
    core::RemoveAppEventHandler(ui::evCardPostFailed, postFailed_);
    if (ui::TDataSet* data = GetDataSet())
      core::RemoveEventHandler(data, ui::evDataSetBeforePost, core::EventMethod(this, &TFHRegistrationNumber::OnBeforePost));
  }
  const char* ClassName() const override { return "TFHRegistrationNumber"; }

 private:
  const core::TEventHandler postFailed_ = core::EventMethod(this, &TFHRegistrationNumber::OnPostFailed);
  std::unique_ptr<ui::TStoredRequest> request_;

  void Renumber() {
    ui::TDataSet& data = *GetDataSet();
    // A stored record keeps its number even when its date or department is edited; only a record
    // still being inserted is numbered.
    if (!data.Active() || data.State() != ui::dsInsert) return;
    const ui::TField& date = data.FieldByName(fDate);
    const ui::TField& department = data.FieldByName(fBringCardDepart);
    // Both values are parameters of the request. While one is missing the field is left as it is,
    // and the edit that supplies it comes back here.
    if (!detail::HasValue(date) || !detail::HasValue(department)) return;
    // Loaded on first use and kept, so later calls only change the two parameters.
    if (!request_) request_ = ui::LoadStoredRequest(*GetConnection(), kBringNumberRequest);
    request_->SetParam(fDate, date.get_Value());
    request_->SetParam(fBringCardDepart, department.get_Value());
    std::unique_ptr<ui::TDataSet> rows = GetConnection()->CreateDataSet();
    // The dataset gets a copy of the query, so the stored request stays usable for the next call.
    rows->SetRequest(request_->Query()->CloneAs<stmtree::TCursorSpecification>());
    rows->Open();
    std::int64_t last = 0;
    // MAX over no matching rows gives one row holding NULL, so both an empty result and a NULL
    // leave last at 0 and the first number of the year is "1". With 41 as the highest number the
    // field gets "42".
    if (!rows->IsEmpty() && !rows->Fields(0).IsNull()) {
      const core::Variant value = rows->Fields(0).get_Value();
      if (!value.IsNumeric())
        throw core::EError(core::Format("Запрос номера доставления вернул не число: \"%s\"", {value.AsString()}));
      last = value.AsInt64();
    }
    // The number is only proposed here, not reserved: two open cards can show the same one. The
    // card saved second is dealt with in OnPostFailed.
    data.FieldByName(fBringCardNumber).set_Value(core::Variant(std::to_string(last + 1)));
  }

  void OnBeforePost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet& data = *GetDataSet();
    // A record that has a number passes without a question, which is also how the second save goes
    // through after the first one was stopped to show the new number.
    if (detail::HasValue(data.FieldByName(fBringCardNumber))) return;
    if (ui::MessageDlg(ui::mtConfirmation, SBringNumberMissingQuestion, {ui::mrYes, ui::mrNo}, ui::mrYes) ==
        ui::mrYes) {
      // Renumber can leave the field empty, either because the record is not new or because the
      // date or department is missing. Then the code falls through to the error below, the same as
      // for the answer No.
      Renumber();
      // The person sees the number before the record is saved with it.
      if (detail::HasValue(data.FieldByName(fBringCardNumber))) throw ui::EAbort();
    }
    throw core::EError(SBringNumberRequired);
  }

  // Another save took the number first: the error is shown, the card stays open and a new
  // record gets the next free number. The number key of the bringings-in sees a number saved
  // before this save began; the unique index one saved while it ran.
  void OnPostFailed(core::TComEvent& event) {
    core::PassEvent(event);
    auto* failed = event.DataAs<ui::TCardPostFailedEvent>();
    // Only a failure with an exception and a form on this very dataset concerns the card.
    if (!failed || !failed->Exception || !failed->Form || failed->Form->DataSet() != GetDataSet()) return;
    const std::string message = failed->Exception->what();
    const auto* duplicate = dynamic_cast<const ui::ECompoundError*>(failed->Exception);
    // A duplicate can be reported in two ways: as an ECompoundError naming the bringing-in table,
    // or as Oracle error 1 (unique constraint violated) whose text contains the index name. Any
    // other failure leaves the number alone.
    const bool numberKey = duplicate && core::SameText(duplicate->TableName(), std::string(snSU_DOST));
    if (!numberKey && (ui::GetOracleErrorCode(message) != 1 ||
                       core::UpperCaseLatin(message).find(kBringNumberIndex) == std::string::npos))
      return;
    ui::TDataSet& data = *GetDataSet();
    // The year's maximum is queried again, so the number saved by the other card is now counted:
    // if both showed 42, this one moves on to 43. A stored record that fails keeps what was
    // entered.
    if (data.State() == ui::dsInsert) Renumber();
  }
};

// The protocol question of a save, the button that draws up a protocol and the list of
// the bringing-in's protocols.
class TFHAdmProtocol : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAdmProtocol(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    auto* button = form.FindComponentAs<ui::TWActionsButton>("btnAdmProtocol");
    auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser_AdmProtocols");
    // The handler cannot work without both components, so a form lacking one is refused at once.
    // The message names the button if that is missing, otherwise the list.
    if (!button || !browser)
      throw ui::EFormError(std::string("В карточке доставления нет компонента \"") +
                           (button ? "TableBrowser_AdmProtocols" : "btnAdmProtocol") + "\"");
    button_ = button;
    browser_ = browser;
    ui::TDataSet& data = *GetDataSet();
    core::InstallEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFHAdmProtocol::OnClick));
    core::InstallEventHandler(&data, ui::evDataSetBeforePost, core::EventMethod(this, &TFHAdmProtocol::OnBeforePost));
    core::InstallEventHandler(&data, ui::evDataSetAfterPost, core::EventMethod(this, &TFHAdmProtocol::OnAfterPost));
    // The list has to be rebuilt whenever the controller prepares a record; the call to
    // ShowProtocols at the end covers the record already open.
    if (ui::TDataSetRecordController* controller = GetRecordController())
      core::InstallEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHAdmProtocol::OnPrepareRecord));
    ShowProtocols();
  }
  ~TFHAdmProtocol() override {
    if (ui::TDataSet* data = GetDataSet()) {
      core::RemoveEventHandler(data, ui::evDataSetBeforePost, core::EventMethod(this, &TFHAdmProtocol::OnBeforePost));
      core::RemoveEventHandler(data, ui::evDataSetAfterPost, core::EventMethod(this, &TFHAdmProtocol::OnAfterPost));
    }
  }
  const char* ClassName() const override { return "TFHAdmProtocol"; }
  bool MakeAfterPost() const { return makeAfterPost_; }

 private:
  core::TSafeRef<ui::TWActionsButton> button_;
  core::TSafeRef<ui::TTableBrowser> browser_;
  bool makeAfterPost_ = false;

  // Gives the list's present dataset, or null if the browser is gone. ShowProtocols replaces that
  // dataset, so ask again rather than keep the pointer.
  ui::TDataSet* Protocols() const {
    ui::TTableBrowser* browser = browser_.Get();
    return browser ? browser->DataSet() : nullptr;
  }

  // The list shows the DOST_ADM rows of the bringing-in.
  void ShowProtocols() {
    ui::TTableBrowser* browser = browser_.Get();
    ui::TDataSet& data = *GetDataSet();
    if (!browser || !data.Active()) return;
    ui::TDravoConnection& connection = *GetConnection();
    // The key is read once, so the list belongs to the record current at this moment and does not
    // follow the card by itself.
    const core::Variant key = data.FieldByName(fKey).get_Value();
    // A table dataset restricted by its layout, so that a new link can be added to it by
    // its record id.
    std::unique_ptr<ui::TDataSet> links = connection.CreateDataSet();
    links->SetTableName(std::string(snDOST_ADM));
    // With a layout the restriction is added as a named request and the dataset stays a table
    // dataset. Without one, an equivalent SELECT is set instead.
    if (ui::TCustomDataSetLayout* layout = ui::DataSetLayout(*links))
      layout->AddRequest("bringing-in", detail::FieldEquals(connection, snDOST_ADM, "t", fKey, key));
    else
      links->SetRequest(stmtree::Cursor()->SetSelect(stmtree::QuerySelect()
                                                         ->Column(stmtree::SAsterisk("t"))
                                                         ->From(std::string(snDOST_ADM), "t")
                                                         ->Where(detail::FieldEquals(connection, snDOST_ADM, "t", fKey, key))));
    links->Open();
    // Ownership passes to the browser. The swap matters to TFHAdmProtocolsBring_MultiChoice, which
    // hangs a handler on the list's dataset and has to move it to the new one.
    browser->SetDataSet(std::move(links));
  }

  void OnPrepareRecord(core::TComEvent& event) {
    core::PassEvent(event);
    ShowProtocols();
  }

  bool ProtocolExists() const {
    ui::TDataSet& data = *GetDataSet();
    // A record being inserted, or one without a key, cannot have links yet, so the database is not
    // asked.
    if (data.IsEmpty() || data.State() == ui::dsInsert || !detail::HasValue(data.FieldByName(fKey))) return false;
    ui::TDravoConnection& connection = *GetConnection();
    // The table is queried afresh instead of looking at the list on the card, so links added since
    // the list was filled are counted.
    return !detail::OpenTableRows(connection, snDOST_ADM,
                                  detail::FieldEquals(connection, snDOST_ADM, "t", fKey, data.FieldByName(fKey).get_Value()))
                ->IsEmpty();
  }

  bool GroundNeedsProtocol() const {
    const ui::TField& ground = GetDataSet()->FieldByName("КодОсДоств");
    // No ground, a ground not found in the table and an empty flag all count as needing no
    // protocol.
    if (!detail::HasValue(ground)) return false;
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(*GetConnection(), kGroundsTable, {"АдмПоДост."}, {{"КодОсДоств", ground.get_Value()}});
    return !row->IsEmpty() && !row->FieldByName("АдмПоДост.").IsNull() && row->FieldByName("АдмПоДост.").AsBoolean();
  }

  void OnClick(core::TComEvent&) {
    // An existing protocol does not forbid another: the person is told of it and may go on with
    // OK. Without one, a plain confirmation is asked.
    if (ProtocolExists()) {
      if (ui::MessageDlg(ui::mtConfirmation, SBringProtocolExists, {ui::mrOk, ui::mrCancel}, ui::mrOk) != ui::mrOk)
        return;
    } else if (ui::MessageDlg(ui::mtConfirmation, SBringMakeProtocolQuestion, {ui::mrYes, ui::mrNo}, ui::mrYes) !=
               ui::mrYes) {
      return;
    }
    // The link needs the key of a stored bringing-in, so the record is saved first. The save runs
    // with the attribute set, so OnBeforePost asks nothing and leaves makeAfterPost_ false, and
    // OnAfterPost does not start a second protocol beside the one made here.
    SaveBringFromCode(*GetDataSet());
    MakeProtocol(true);
  }

  void OnBeforePost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet& data = *GetDataSet();
    ui::TDataSetRecordController* controller = GetRecordController();
    // The question is skipped for a save made by code, while the controller's state is ppsPosting,
    // for a ground that needs no protocol and when one exists. The two database lookups stand
    // last, so the cheap checks can spare them.
    if (data.HasAttr(kAttrBringSavedByCode) || (controller && controller->PrePostState() == ui::ppsPosting) ||
        !GroundNeedsProtocol() || ProtocolExists()) {
      makeAfterPost_ = false;
      return;
    }
    switch (ui::MessageDlg(ui::mtConfirmation, SBringGroundNeedsProtocol, {ui::mrYes, ui::mrNo, ui::mrCancel},
                           ui::mrYes)) {
      case ui::mrYes:
        makeAfterPost_ = true;
        break;
      case ui::mrNo:
        makeAfterPost_ = false;
        break;
      // Cancel, or any answer other than Yes and No, stops the save itself; No only saves without
      // a protocol.
      default:
        throw ui::EAbort();
    }
  }

  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    if (!makeAfterPost_) return;
    // Cleared before the protocol is opened, so that a save of the bringing-in made meanwhile does
    // not open another. The protocol waits for the after-post event because the record must be
    // stored before it can be linked.
    makeAfterPost_ = false;
    MakeProtocol(false);
  }

  void MakeProtocol(bool showLink);
};

// Lives on a new protocol's dataset: the protocol's first save links it to the bringing-in.
class THAdmProtocolForBring_AddLink : public core::TWBaseClass {
 public:
  // The key is held by value, so the link goes to the bringing-in the protocol was started from,
  // even if the card has moved to another record by the time the protocol is saved.
  THAdmProtocolForBring_AddLink(ui::TDataSet& protocol, ui::TDataSet* links, core::Variant bring, bool showLink)
      : protocol_(&protocol), links_(links), bring_(std::move(bring)), showLink_(showLink),
        connection_(protocol.GetDBConnection()) {
    // The creators use new and keep no pointer, so the object's life is bound to the protocol
    // dataset here.
    core::CloseSelf(this, &protocol);
    core::InstallEventHandler(&protocol, ui::evDataSetBeforePost,
                              core::EventMethod(this, &THAdmProtocolForBring_AddLink::OnBeforePost));
    core::InstallEventHandler(&protocol, ui::evDataSetAfterPost,
                              core::EventMethod(this, &THAdmProtocolForBring_AddLink::OnAfterPost));
    core::InstallAppEventHandler(ui::evDataSetCloned, cloned_);
  }
  ~THAdmProtocolForBring_AddLink() override {
    core::RemoveAppEventHandler(ui::evDataSetCloned, cloned_);
    if (ui::TDataSet* protocol = protocol_.Get()) {
      core::RemoveEventHandler(protocol, ui::evDataSetBeforePost,
                               core::EventMethod(this, &THAdmProtocolForBring_AddLink::OnBeforePost));
      core::RemoveEventHandler(protocol, ui::evDataSetAfterPost,
                               core::EventMethod(this, &THAdmProtocolForBring_AddLink::OnAfterPost));
    }
  }
  const char* ClassName() const override { return "THAdmProtocolForBring_AddLink"; }

 private:
  const core::TEventHandler cloned_ = core::EventMethod(this, &THAdmProtocolForBring_AddLink::OnCloned);
  core::TSafeRef<ui::TDataSet> protocol_;
  core::TSafeRef<ui::TDataSet> links_;
  core::Variant bring_;
  bool showLink_ = false;
  bool wasInserting_ = false;
  core::TSafeRef<ui::TDravoConnection> connection_;

  void OnBeforePost(core::TComEvent& event) {
    core::PassEvent(event);
    // The state has to be noted before the post, since afterwards the dataset is no longer
    // inserting and a first save would look like any other.
    wasInserting_ = protocol_.Get() && protocol_.Get()->State() == ui::dsInsert;
  }

  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* protocol = protocol_.Get();
    ui::TDravoConnection* connection = connection_.Get();
    if (!wasInserting_ || !protocol || !connection) return;
    // Cleared so that one insert gives one link; later saves of the same protocol are edits and
    // stop at the check above.
    wasInserting_ = false;
    std::unique_ptr<ui::TDataSet> link = detail::OpenEmptyTable(*connection, snDOST_ADM);
    link->Insert();
    link->FieldByName(fKey).set_Value(bring_);
    // The protocol's code is read after its post, when the row it refers to is stored.
    link->FieldByName("КодАдмНар.").set_Value(protocol->FieldByName("КодАдмНар.").get_Value());
    link->Post();
    ui::TDataSet* shown = links_.Get();
    // The link row is written in any case. Showing it is extra: it needs the flag given by
    // MakeProtocol and a list that still exists, as the card may have been closed or its list
    // replaced.
    if (!showLink_ || !shown) return;
    if (auto* positioning = ui::Supports<ui::IRecordPositioning>(shown)) {
      if (!shown->Active()) shown->Open();
      // Adds just the new row by its record id, without running the list's query again; the list
      // must be open for that.
      positioning->AddRecByRecId(link->GetRecId(), true);
    }
  }

  void OnCloned(core::TComEvent& event) {
    core::PassEvent(event);
    auto* cloned = event.DataAs<ui::TDataSetClonedEvent>();
    // The event is application-wide, so clones of other datasets are passed over, as is a notice
    // naming the same dataset as source and clone.
    if (!cloned || !cloned->Clone || cloned->Source != protocol_.Get() || cloned->Clone == cloned->Source) return;
    // A clone is saved on its own and raises its own events, so it gets its own linker with the
    // same key and list. Without it, a protocol saved through the clone would stay unlinked.
    new THAdmProtocolForBring_AddLink(*cloned->Clone, links_.Get(), bring_, showLink_);
  }
};

// With showLink true, the link written on saving is also added to the card's list. The button
// passes true, the save question false.
void TFHAdmProtocol::MakeProtocol(bool showLink) {
  ui::TDataSet& bringing = *GetDataSet();
  std::unique_ptr<ui::TDataSet> protocol = detail::OpenEmptyTable(*GetConnection(), snSU_ADM);
  PrepareAdmProtocolDataSetForBring(*protocol, bringing);
  // The linker must be in place before the insert command runs, or it would miss the cloning and
  // the first save. The local dataset is destroyed when this function returns; a clone made from
  // it goes on with the linker from OnCloned.
  new THAdmProtocolForBring_AddLink(*protocol, Protocols(), bringing.FieldByName(fKey).get_Value(), showLink);
  protocol->AddAttr(kNoSearchContextAttr, core::Variant(true));
  ui::PerformRowCommand(*protocol, ui::rcInsert);
}

// The card's embedded list of protocols: choosing there first saves the card; its clones
// are the card's own business.
class TFHAdmProtocolsBring_MultiChoice : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAdmProtocolsBring_MultiChoice(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    browser_ = form.FindComponentAs<ui::TTableBrowser>("TableBrowser_AdmProtocols");
    core::InstallAppEventHandler(ui::evPrepareChoiceBrowser, prepareChoice_);
    core::InstallAppEventHandler(ui::evDataSetCloned, cloned_);
    // Takes up the dataset the list already has; replacements made later arrive through the change
    // event installed below.
    Follow();
    if (ui::TTableBrowser* browser = browser_.Get())
      core::InstallEventHandler(browser, ui::evDataSourceDataSetChange,
                                core::EventMethod(this, &TFHAdmProtocolsBring_MultiChoice::OnBrowserDataSet));
  }
  ~TFHAdmProtocolsBring_MultiChoice() override {
    core::RemoveAppEventHandler(ui::evPrepareChoiceBrowser, prepareChoice_);
    core::RemoveAppEventHandler(ui::evDataSetCloned, cloned_);
    Leave();
  }
  const char* ClassName() const override { return "TFHAdmProtocolsBring_MultiChoice"; }

 private:
  const core::TEventHandler prepareChoice_ = core::EventMethod(this, &TFHAdmProtocolsBring_MultiChoice::OnPrepareChoice);
  const core::TEventHandler cloned_ = core::EventMethod(this, &TFHAdmProtocolsBring_MultiChoice::OnCloned);
  core::TSafeRef<ui::TTableBrowser> browser_;
  core::TSafeRef<ui::TDataSet> followed_;

  ui::TDataSet* Embedded() const {
    ui::TTableBrowser* browser = browser_.Get();
    return browser ? browser->DataSet() : nullptr;
  }
  void Follow() {
    ui::TDataSet* embedded = Embedded();
    // The same dataset is not taken twice, which would install the handler a second time. For a
    // different one the handler is first removed from the old dataset.
    if (!embedded || embedded == followed_.Get()) return;
    Leave();
    followed_ = embedded;
    core::InstallEventHandler(embedded, ui::evPrepareRowCommandDataSet,
                              core::EventMethod(this, &TFHAdmProtocolsBring_MultiChoice::OnPrepareRowCommand));
  }
  void Leave() {
    if (ui::TDataSet* followed = followed_.Get())
      core::RemoveEventHandler(followed, ui::evPrepareRowCommandDataSet,
                               core::EventMethod(this, &TFHAdmProtocolsBring_MultiChoice::OnPrepareRowCommand));
    followed_.Clear();
  }
  void OnBrowserDataSet(core::TComEvent& event) {
    core::PassEvent(event);
    Follow();
  }

  void OnPrepareChoice(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
    ui::TDataSet* embedded = Embedded();
    if (!prepared || !prepared->Choice || !embedded) return;
    ui::TFieldDataLink link;
    // Choices are announced for the whole application; only one whose data link leads to this
    // card's list is handled.
    if (!ui::GetFieldDataLink(*prepared->Choice, link) || link.DataSet != embedded) return;
    ui::TDataSet& data = *GetDataSet();
    // The person is checked before saving, so a card without one stops the choice with a message
    // and nothing is written. The save then gives the chosen protocols a stored record to be
    // linked to.
    if (!detail::HasValue(data.FieldByName(fPerson))) throw core::EError(SBringNoBroughtPerson);
    SaveBringFromCode(data);
  }

  void OnCloned(core::TComEvent& event) {
    core::PassEvent(event);
    auto* cloned = event.DataAs<ui::TDataSetClonedEvent>();
    // Cloning the embedded list is stopped unless the event is marked as permitted. Clones of
    // other datasets go through.
    if (cloned && cloned->Source && cloned->Source == Embedded() && !cloned->Permitted) throw ui::EAbort();
  }

  void OnPrepareRowCommand(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
    // The fields are disabled on the dataset prepared for the row command, not on the list itself.
    if (prepared && prepared->DataSet) DisableFields(prepared->DataSet, {"КодОбъекта", "Категория"});
  }
};

// A new person on a bringing-in with protocols drops their links; the punishment choice
// follows the person's age.
class TFHPersonChange : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHPersonChange(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    punishment_ = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Punishment");
    browser_ = form.FindComponentAs<ui::TTableBrowser>("TableBrowser_AdmProtocols");
    // Edits and replaced records are both followed: the punishment choice must suit the person in
    // either case, while the question about protocols is asked only for an edit.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.MainDataSource(), fPerson, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind kind) {
          OnPersonChange(field, old, kind);
        });
  }
  const char* ClassName() const override { return "TFHPersonChange"; }

 private:
  bool reentry_ = false;
  core::TSafeRef<ui::TDBObjectChoice> punishment_;
  core::TSafeRef<ui::TTableBrowser> browser_;

  void OnPersonChange(ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind kind) {
    // Putting the old person back changes the field and calls this method again; the flag makes
    // that inner call do nothing.
    if (reentry_) return;
    ui::TDataSet& data = field.DataSet();
    ui::TDravoConnection& connection = *GetConnection();
    // A record without a key has no links to lose, and a replaced record is not a decision by the
    // person at the card.
    if (kind == ui::fvcEdited && detail::HasValue(data.FieldByName(fKey))) {
      std::unique_ptr<ui::TDataSet> links = detail::OpenTableRows(
          connection, snDOST_ADM, detail::FieldEquals(connection, snDOST_ADM, "t", fKey, data.FieldByName(fKey).get_Value()));
      if (!links->IsEmpty()) {
        if (ui::MessageDlg(ui::mtConfirmation, SBringPersonChangeQuestion, {ui::mrYes, ui::mrNo}, ui::mrNo) !=
            ui::mrYes) {
          reentry_ = true;
          try {
            field.set_Value(old);
          } catch (...) {
            // The flag must be lowered on failure too, or every later change of person would be
            // ignored.
            reentry_ = false;
            throw;
          }
          reentry_ = false;
          // The old person is back, so the punishment choice already fits and is not adjusted.
          return;
        }
        // Each Delete removes the current row until none is left. Only the link rows go; the
        // protocols themselves are not touched here.
        links->First();
        while (!links->IsEmpty()) links->Delete();
        // The rows were deleted through a separate dataset, so an open list on the card has to be
        // queried again to drop them.
        if (ui::TTableBrowser* browser = browser_.Get())
          if (ui::TDataSet* shown = browser->DataSet(); shown && shown->Active()) shown->Requery();
      }
    }
    AdjustPunishments(field);
  }

  void AdjustPunishments(const ui::TField& person) {
    ui::TDBObjectChoice* choice = punishment_.Get();
    if (!choice) return;
    ui::TDravoConnection& connection = *GetConnection();
    // Without a person, a matching row or a birth date, the person is treated as an adult.
    bool minor = false;
    if (detail::HasValue(person)) {
      std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snO_LICO), {"ДатаРожден"},
                                                                    {{"КодОбъекта", person.get_Value()}});
      if (!row->IsEmpty() && detail::HasValue(row->FieldByName("ДатаРожден"))) {
        const core::TDateTime adultBirth = YearsBefore(core::Today(), kAdultAge);
        // The comparison is strict, so the 18th birthday already counts as adult. On 10.06.2024
        // the limit is 10.06.2006: born that day is an adult, born 11.06.2006 a minor.
        minor = row->FieldByName("ДатаРожден").AsDateTime() > adultBirth;
      }
    }
    if (minor) {
      // A minor sees the full choice. The restriction is kept under one name, so it can be taken
      // away here and set again when an adult is chosen.
      choice->RemoveRequest(kAdultPunishmentsRequest);
      return;
    }
    using namespace stmtree;
    choice->SetRequest(kAdultPunishmentsRequest,
                       Compare(QRName("t", "КодАлг."), coNotEqual,
                               Value(core::Variant(kMinorsPunishmentAlgorithm), "INTEGER")));
  }
};

// A new detention record of the card's section takes the card's person.
class TFHDetenReg_PresetPerson : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDetenReg_PresetPerson(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    // The section is optional: on a form without it the handler simply does nothing.
    if (auto* section = form.FindComponentAs<ui::TSection_Browser>("DETENREG"))
      core::InstallEventHandler(section, ui::evSectionPrepareDataSet,
                                core::EventMethod(this, &TFHDetenReg_PresetPerson::OnPrepareSection));
  }
  const char* ClassName() const override { return "TFHDetenReg_PresetPerson"; }

 private:
  void OnPrepareSection(core::TComEvent& event) {
    core::PassEvent(event);
    auto* dataSet = event.DataAs<ui::TDataSet>();
    if (!dataSet) return;
    // The section hands over its dataset through this event, so the preset handler can only be
    // attached now, not in the constructor.
    core::InstallEventHandler(dataSet, ui::evDataSetGetFieldPresets,
                              core::EventMethod(this, &TFHDetenReg_PresetPerson::OnGetPresets));
  }
  void OnGetPresets(core::TComEvent& event) {
    core::PassEvent(event);
    auto* asked = event.DataAs<ui::TNewObjectDefaultsData>();
    ui::TDataSet* data = GetDataSet();
    if (!asked || !asked->Presets || !data || !data->Active()) return;
    // The person is read when the presets are asked for, so a detention record added after a
    // change of person gets the new one. Without a person no preset is given.
    const ui::TField& person = data->FieldByName(fPerson);
    if (!detail::HasValue(person)) return;
    ui::TFieldPreset preset;
    preset.FieldName = fPerson;
    preset.Value = person.get_Value();
    asked->Presets->push_back(std::move(preset));
  }
};

// The brought person stays as it is once a detention record of the bringing-in exists.
class TFHDisablePerson : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDisablePerson(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    if (ui::TDataSetRecordController* controller = GetRecordController())
      core::InstallEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHDisablePerson::OnPrepareRecord));
    // The connection is kept because the destructor has to take the notice handler off it. The
    // notices let the lock follow detention records saved elsewhere while this card is open.
    connection_ = GetConnection();
    if (ui::TDravoConnection* connection = connection_.Get())
      core::InstallEventHandler(connection, ui::evConnectionDataNotice, core::EventMethod(this, &TFHDisablePerson::OnNotice));
    if (GetDataSet() && GetDataSet()->Active()) Update();
  }
  ~TFHDisablePerson() override {
    if (ui::TDravoConnection* connection = connection_.Get())
      core::RemoveEventHandler(connection, ui::evConnectionDataNotice, core::EventMethod(this, &TFHDisablePerson::OnNotice));
  }
  const char* ClassName() const override { return "TFHDisablePerson"; }

 private:
  core::TSafeRef<ui::TDravoConnection> connection_;

  void OnPrepareRecord(core::TComEvent& event) {
    core::PassEvent(event);
    Update();
  }
  void OnNotice(core::TComEvent& event) {
    core::PassEvent(event);
    auto* notice = event.DataAs<std::string>();
    // Only notices that begin with a zero character lead to a new check; empty and other notices
    // are ignored.
    if (notice && !notice->empty() && (*notice)[0] == '\0') Update();
  }
  void Update() {
    ui::TDataSet* data = GetDataSet();
    ui::TDataSetRecordController* controller = GetRecordController();
    if (!data || !controller || !data->Active()) return;
    // The state is set under this handler and its own reason, and both outcomes are passed on, so
    // the field is enabled again once no detention record is found.
    controller->SetFieldEnabled(this, kBroughtPersonLockReason, fPerson, !PersonLocked(*data));
  }
  bool PersonLocked(const ui::TDataSet& data) const {
    const ui::TField& person = data.FieldByName(fPerson);
    const ui::TField& key = data.FieldByName(fKey);
    // A record without a person or a key cannot be locked, so a new card always lets the person be
    // chosen.
    if (!detail::HasValue(person) || !detail::HasValue(key)) return false;
    ui::TDravoConnection& connection = *GetConnection();
    // A person code with no row in the persons table does not lock the field, even if a detention
    // record exists, so another person can still be chosen.
    if (ui::CreateDataSetSelector(connection, std::string(snO_LICO), {"КодОбъекта"}, {{"КодОбъекта", person.get_Value()}})
            ->IsEmpty())
      return false;
    return !ui::CreateDataSetSelector(connection, std::string(snDETENREG), {fKey}, {{fKey, key.get_Value()}})->IsEmpty();
  }
};

}  // namespace

// ---- TFHBring_DisturberInfo

std::string TFHBring_DisturberInfo::GetDisturberTableName() const { return std::string(snO_LICO); }

void TFHBring_DisturberInfo::SetDisturberInfo(ui::TField& field) {
  TFHAdmProtocolBring_DisturberInfo::SetDisturberInfo(field);
  // The base class fills in its part first, then the address is set for the new person. When none
  // is found, Null is passed on instead of skipping the call.
  const std::optional<core::Variant> address = FindDisturberAddress(field.get_Value());
  SetAddressInfo(address ? *address : core::Variant::Null());
}

// ---- saving from code

void SaveBringFromCode(ui::TDataSet& bringing) {
  // Outside edit and insert there is nothing pending, so the record is left in its present state.
  if (bringing.State() != ui::dsEdit && bringing.State() != ui::dsInsert) return;
  // The attribute may already be there from an outer call. Only the call that added it removes it,
  // so a nested save does not end the outer one's mark early.
  const bool added = !bringing.HasAttr(kAttrBringSavedByCode);
  if (added) bringing.AddAttr(kAttrBringSavedByCode, core::Variant(true));
  try {
    PostThroughController(bringing);
  } catch (...) {
    // Removed on failure as well; left behind, it would silence the protocol question in the
    // person's own later saves.
    if (added) bringing.DeleteAttr(kAttrBringSavedByCode);
    throw;
  }
  if (added) bringing.DeleteAttr(kAttrBringSavedByCode);
  // The card's own save still writes the record (and asks what a save asks).
  bringing.Edit();
  // The post has ended editing, so the record is put back into edit state and marked as changed,
  // although no field differs from what was just stored.
  bringing.ForceModified();
}

void InstallFormHandlers_Bring(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  form.AddHandler(std::make_unique<TFHRegistrationNumber>(form));
  new TFHSubdivByEmployee(form, "Доставил", "КодПодразд");
  form.AddHandler(std::make_unique<TFHAdmSiteByAddress>(form, "ОткудаДост", "АдмУчасток"));
  TFHAdmProtocolBring_DisturberInfo::Create<TFHBring_DisturberInfo>(form, command);
  // This constructor fills the protocol list, so the handler after it finds a dataset to follow at
  // once.
  form.AddHandler(std::make_unique<TFHAdmProtocol>(form));
  form.AddHandler(std::make_unique<TFHAdmProtocolsBring_MultiChoice>(form));
  form.AddHandler(std::make_unique<TFHPersonChange>(form));
  form.AddHandler(std::make_unique<TFHDetenReg_PresetPerson>(form));
  form.AddHandler(std::make_unique<TFHDisablePerson>(form));
}

// ---- TLinkBroughtPlugin

TLinkBroughtPlugin::TLinkBroughtPlugin(ui::TTableBrowserPlugInHost& host)
    : ui::TTableBrowserPlugIn(host),
      menu_(std::make_unique<ui::TBrwH_LinkRecordsMenuHandler>(get_Browser(), "actCloseList", "actAddInList",
                                                               kLinkBroughtMenuFrame)) {
  // A layout that names its fields loads a chosen set, and the person column may not be among
  // them. It is added because both handlers below read it; the name is compared without regard to
  // case so that it is not added twice.
  if (ui::TDataSet* data = GetDataSet())
    if (ui::TCustomDataSetLayout* layout = ui::DataSetLayout(*data); layout && !layout->FieldNames().empty()) {
      std::vector<std::string> names = layout->FieldNames();
      if (std::none_of(names.begin(), names.end(), [](const std::string& n) { return core::SameText(n, fPerson); })) {
        names.push_back(fPerson);
        layout->SetFieldNames(std::move(names));
      }
    }
  core::InstallEventHandler(menu_.get(), ui::evAddToRecordList, core::EventMethod(this, &TLinkBroughtPlugin::OnAddToList));
  core::InstallEventHandler(menu_.get(), ui::evLinkRecords, core::EventMethod(this, &TLinkBroughtPlugin::OnLinkRecords));
}

TLinkBroughtPlugin::~TLinkBroughtPlugin() = default;

void TLinkBroughtPlugin::OnAddToList(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TDataSet* data = GetDataSet();
  // Throwing keeps a row without a person, or a table without that column, from joining the list.
  // OnLinkRecords relies on this when it reads the persons.
  if (!data || !data->FindField(fPerson) || !detail::HasValue(data->FieldByName(fPerson)))
    throw core::EError(SLinkBroughtNoPerson);
}

void TLinkBroughtPlugin::OnLinkRecords(core::TComEvent& event) {
  auto* link = event.DataAs<ui::TLinkRecordsEvent>();
  // A relation needs two records; with fewer the event is left unhandled. Of a longer list only
  // the first two are used, the first as "Связь от" and the second as "Связь к".
  if (!link || !link->List || link->List->size() < 2) return;
  // Set before the checks, so a refusal or an error below also counts as this plug-in's answer.
  event.Handled = true;
  const core::Variant first = (*link->List)[0].Value(fPerson);
  const core::Variant second = (*link->List)[1].Value(fPerson);
  if (first == second) throw core::EError(SLinkBroughtSamePerson);
  ui::TDravoConnection& connection = *GetConnection();
  const core::Variant type(kBroughtPersonsRelationType);
  if (!ui::CreateDataSetSelector(connection, std::string(snA_RELAT), {"ТипСвязи"},
                                 {{"Связь от", first}, {"Связь к", second}, {"ТипСвязи", type}})
           ->IsEmpty())
    throw core::EError(SLinkBroughtExists);
  if (ui::MessageDlg(ui::mtConfirmation, SLinkBroughtQuestion, {ui::mrYes, ui::mrNo}, ui::mrYes) != ui::mrYes) {
    // A refusal by the person is reported as a false result, not as an error; true is set only
    // after the relation row is stored.
    link->Result = false;
    return;
  }
  std::unique_ptr<ui::TDataSet> relation = detail::OpenEmptyTable(connection, snA_RELAT);
  relation->Insert();
  relation->FieldByName("Связь от").set_Value(first);
  relation->FieldByName("Связь к").set_Value(second);
  relation->FieldByName("ТипСвязи").set_Value(type);
  relation->FieldByName("ДатаУстан.").set_Value(core::Variant::FromDateTime(core::Today()));
  relation->Post();
  link->Result = true;
}

// ---- registration

void RegisterBringCard(bool install) {
  if (!install) {
    ui::UnregisterStoredRequest(kBringNumberRequest);
    // An empty factory under the same name takes the place of the plug-in's factory.
    RegisterTableBrowserPlugIn("TLinkBroughtPlugin", {});
    return;
  }
  // The check lets this function run again without registering the request twice. Each triple ties
  // a field name used in SetParam to its type and to the parameter name in the query, for example
  // the date field to DOSTDATE.
  if (!ui::IsStoredRequestRegistered(kBringNumberRequest))
    ui::RegisterStoredRequest(kBringNumberRequest, std::string(snSU_DOST),
                              {{fDate, "DATE", "DOSTDATE"}, {fBringCardDepart, "CODE", "KODOM"}}, BuildNumberRequest);
  SetFormHandlersInstaller(snSU_DOST, InstallFormHandlers_Bring);
  // Forms on the link table get the handlers of the protocol-by-bringing card. The lambda drops
  // the row command, which that installer does not take.
  SetFormHandlersInstaller(snDOST_ADM,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_AdmProtocolByBring(form); });
  RegisterTableBrowserPlugIn("TLinkBroughtPlugin", [](ui::TTableBrowserPlugInHost& host, const TPlugInProperties&) {
    host.AddPlugIn<TLinkBroughtPlugin>();
  });
}

}  // namespace qel
