/*
 * Shows a modal window with the additional data of a card's event: a short plot, a remark and a
 * list of additions with their texts. A click on the card's button builds the window over the
 * card's own data set, so the two detail sets follow the current event. Edits stay pending until
 * the window closes, when the modal result decides between posting and cancelling them. The
 * additions are read by a separate joined query, whose long text is condensed into one computed
 * column.
 */
#include "qel/incidents/eventaddition.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/formclosers.h"
#include "ui/interaction.h"
#include "ui/masterdetail.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

namespace {

const char* const kShortPlotTable = "SB_M_FAB";
const char* const kEventRemarkTable = "SB_PRIM";
const char* const fEventExtraEvent = "КодСобытия";
const char* const fEventExtraObject = "КодОбъекта";
const char* const fAdditionKey = "КодДопСоб";
const char* const fAdditionPlot = "Фабула";
// The name the additions' rows carry their SB_D_TXT plot under.
const char* const kAdditionPlotKeyField = "SB_D_TXT_Фабула";

// Works on single bytes of UTF-8 text: the four ASCII blanks never occur inside a multi-byte
// character, and 0xFF occurs in no valid UTF-8, so no letter can be split.
bool IsPlotBlank(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0xFF; }

template <class C>
C& EventExtraComponent(ui::TForm& window, const std::string& name) {
  // The typed lookup turns a missing component into a contract failure naming the window and the
  // component, so callers can use the reference without a null check.
  auto* component = window.FindComponentAs<C>(name);
  core::ContractFmt(component != nullptr, "В окне \"%s\" нет компонента \"%s\"",
                    {std::string(kEventExtraCaption), name});
  return *component;
}

ui::TDravoConnection& EventExtraConnection(ui::tCommonViewEditForm& card) {
  ui::TDataSet* event = card.DataSet();
  core::Contract(event != nullptr && event->GetDBConnection() != nullptr, "У карточки события нет соединения");
  return *event->GetDBConnection();
}

// A record of the event's table that follows the card's record.
std::unique_ptr<ui::TDataSet> EventDetail(ui::TDravoConnection& connection, std::string_view table,
                                          ui::TDataSet& event) {
  std::unique_ptr<ui::TDataSet> detail = ui::CreateDataSet(connection, std::string(table));
  // The link to the event is made before Open, so the first read is already limited to the event's
  // rows. The caller owns the returned set.
  ui::AttachMasterDetail(*detail, event, {fEventExtraEvent}, {fEventExtraEvent});
  detail->Open();
  return detail;
}

bool IsEditing(const ui::TDataSet& rows) { return rows.State() == ui::dsEdit || rows.State() == ui::dsInsert; }

}  // namespace

// Each run of blanks becomes one space, leading blanks vanish and a trailing run leaves one space.
// For example, two spaces, "a", a line break, a tab, "b" and a space give "a b ". Text made of
// blanks alone gives an empty string.
std::string AdditionPlotColumnText(std::string_view plot) {
  std::string text;
  bool blank = false;
  for (const char c : plot) {
    if (IsPlotBlank(static_cast<unsigned char>(c))) {
      blank = true;
      continue;
    }
    // A pending blank is written only once a visible byte follows, which is how a run of any
    // length costs one space; the empty check drops the leading run.
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += c;
  }
  if (blank && !text.empty()) text += ' ';
  // The cut comes after the blanks are condensed, so they don't use up the column's size, and it
  // goes through the UTF-8 helper rather than a plain byte substring.
  return core::Utf8Substr(text, 0, kAdditionPlotColumnSize);
}

ui::TFieldInfo THBrwAlgEventExtraPlotField::CreateColumnField() {
  return ui::TFieldInfo{kAdditionPlotColumn, "STRING", kAdditionPlotColumnSize, false, kAdditionPlotColumn};
}

core::Variant THBrwAlgEventExtraPlotField::ComputeValue(ui::TDataSet& rows) {
  const ui::TField* plot = rows.FindField(keyField_);
  // An addition without a joined text, or a set without the field, shows an empty cell instead of
  // failing.
  if (!plot || ui::SFieldIsNull(*plot)) return core::Variant(std::string());
  return core::Variant(AdditionPlotColumnText(plot->AsString()));
}

// Needs the browser's TableName set beforehand and an event with a connection; the query is built
// from both.
void AddEventExtraPlotField(ui::TTableBrowser& browser, const ui::TDataSet& event) {
  ui::TDravoConnection* connection = event.GetDBConnection();
  core::Contract(connection != nullptr, "У события нет соединения");
  const std::string table = browser.TableName;
  ISelectPtr select = QuerySelect()
                          ->Column(SAsterisk("t"))
                          ->Column(QRName("d", fAdditionPlot), kAdditionPlotKeyField)
                          ->From(table, "t");
  // A left join keeps additions that have no text row; an inner join would drop them from the
  // list.
  select = select->LeftJoin(std::string(snSB_D_TXT), "d")
               ->On(Compare(QRName("d", fAdditionKey), coEqual, QRName("t", fAdditionKey)));
  select->Where(Compare(QRName("t", fEventExtraObject), coEqual,
                        Value(event.FieldByName(fEventExtraObject).get_Value(), "LARGEINT")));
  std::unique_ptr<ui::TDataSet> rows = connection->CreateDataSet();
  rows->SetTableName(table);
  rows->SetRequest(Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("t", fAdditionKey), odAsc)));
  rows->Open();
  // Ownership of the opened set passes to the browser here, so rows must not be used below. The
  // computed field is added afterwards and reads the joined text by its alias.
  browser.SetDataSet(std::move(rows));
  browser.AddAlgField(std::make_unique<THBrwAlgEventExtraPlotField>(kAdditionPlotKeyField));
}

// ---- the window

TForm_EventExtra::TForm_EventExtra(ui::tCommonViewEditForm& card) : ui::TForm("Form_EventExtra"), card_(card) {
  Caption = kEventExtraCaption;
  // The resource must be loaded first: all the component lookups below search what it creates.
  core::ContractFmt(ui::LoadFrameResource(kEventExtraForm, Root()), "Нет ресурса окна \"%s\" (%s)",
                    {std::string(kEventExtraCaption), std::string(kEventExtraForm)});
  ui::TDataSet* event = card.DataSet();
  core::Contract(event != nullptr, "У карточки события нет набора данных");
  ui::TDravoConnection& connection = EventExtraConnection(card);
  // The window's own main source stands for the card's: its other sources follow it.
  EventExtraComponent<ui::TDataSourceComponent>(*this, "DataSource_Main").SetLinkedDataSet(event);
  auto& shortPlotSource = EventExtraComponent<ui::TDataSourceComponent>(*this, kShortPlotSource);
  auto& remarkSource = EventExtraComponent<ui::TDataSourceComponent>(*this, kEventRemarkSource);
  additions_ = &EventExtraComponent<ui::TTableBrowser>(*this, kAdditionsBrowser);
  save_ = &EventExtraComponent<ui::TWActionsButton>(*this, kEventExtraSaveButton);
  shortPlot_ = EventDetail(connection, kShortPlotTable, *event);
  remark_ = EventDetail(connection, kEventRemarkTable, *event);
  // A new short plot or remark belongs to the card's event.
  for (ui::TDataSet* rows : {shortPlot_.get(), remark_.get()})
    core::InstallEventHandler(rows, ui::evDataSetNewRecord, core::EventMethod(this, &TForm_EventExtra::OnNewDetail));
  // The sources are connected after the new-record handlers are in place, so a record begun
  // through the window's controls already receives its event key.
  shortPlotSource.SetLinkedDataSet(shortPlot_.get());
  remarkSource.SetLinkedDataSet(remark_.get());
  AddEventExtraPlotField(*additions_, *event);
  additions_->Announce();
  core::InstallEventHandler(save_, ui::evControlClick, core::EventMethod(this, &TForm_EventExtra::OnSaveClick));
  save_->Enabled = !card.ReadOnly();
  // Posting hangs on closing rather than on the save button, so each way of closing the window
  // settles pending edits by its modal result.
  OnClose = [this](ui::TForm&) { PostOrCancelOnClose(ModalResult); };
  ui::InstallFormKeyboardCloser(*this);
}

TForm_EventExtra::~TForm_EventExtra() {
  for (ui::TDataSet* rows : {shortPlot_.get(), remark_.get()})
    core::RemoveEventHandler(rows, ui::evDataSetNewRecord, core::EventMethod(this, &TForm_EventExtra::OnNewDetail));
  core::RemoveEventHandler(save_, ui::evControlClick, core::EventMethod(this, &TForm_EventExtra::OnSaveClick));
}

void TForm_EventExtra::OnSaveClick(core::TComEvent& event) {
  event.Handled = true;
  if (card_.ReadOnly()) return;  // a card opened for viewing changes nothing of its event
  // Nothing is posted here; closing with mrOk makes PostOrCancelOnClose do it.
  Close(ui::mrOk);
}

void TForm_EventExtra::OnNewDetail(core::TComEvent& event) {
  // One handler serves both detail sets, so the set that began the record is taken from the event
  // object.
  auto* rows = dynamic_cast<ui::TDataSet*>(event.EventObject);
  ui::TDataSet* card = card_.DataSet();
  if (!rows || !card) return;
  rows->FieldByName(fEventExtraEvent).set_Value(card->FieldByName(fEventExtraEvent).get_Value());
}

void TForm_EventExtra::PostOrCancelOnClose(int modalResult) {
  for (ui::TDataSet* rows : {shortPlot_.get(), remark_.get()}) {
    // A set in browse state has nothing pending, and the two are judged separately: an edited
    // remark is posted even if the short plot was left alone.
    if (!IsEditing(*rows)) continue;
    // A read-only card cancels even on mrOk, which repeats the guard of OnSaveClick for other ways
    // of closing.
    if (modalResult == ui::mrOk && !card_.ReadOnly())
      rows->Post();
    else
      rows->Cancel();
  }
}

// ---- the button

TFHEvent_Addition::TFHEvent_Addition(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form), button_(form.FindComponentAs<ui::TWActionsButton>(kAdditionButton)) {
  if (ui::TWActionsButton* button = button_.Get())
    core::InstallEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFHEvent_Addition::OnClick));
}

TFHEvent_Addition::~TFHEvent_Addition() {
  if (ui::TWActionsButton* button = button_.Get())
    core::RemoveEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFHEvent_Addition::OnClick));
}

void TFHEvent_Addition::OnClick(core::TComEvent& event) {
  event.Handled = true;
  ShowEventExtra();
}

int TFHEvent_Addition::ShowEventExtra() {
  // The window lives on the stack for the length of the modal call; its destructor then unhooks
  // the handlers and releases the detail sets.
  TForm_EventExtra window(Form());
  return window.ShowModal();
}

}  // namespace qel
