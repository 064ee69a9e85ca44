/*
 * Shows a modal dialog with a table browser and hands back the row the user settles on. Setters
 * gather the connection, table, texts and requests; the first showing turns them into a form,
 * opens the data and keeps both for later showings. Choosing and viewing differ in the mode they
 * set and then share that path, and the form keeps asking until its close query lets the answer
 * through. A separate handler ties confirming to the presence of a row. The chosen row comes back
 * as a new dataset selected by its record id.
 */
#include "qel/core/dialogrecordselector.h"

#include "browsers/selectshowhandler.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/datasetrequests.h"
#include "sqlmodel/statements.h"
#include "ui/browserlayout.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"
#include "ui/textmetric.h"

namespace qel {

namespace {

constexpr const char* kHeaderLabel = "Label_HeaderText";
constexpr const char* kFooterLabel = "Label_FooterText";
constexpr const char* kBrowserPanel = "Panel_TableBrowser";
constexpr const char* kFrameBrowser = "TableBrowser_List";
constexpr int kButtonsHeight = 35;

// Shows the label with the text, or hides it when there is none; answers the room it takes.
int ShowLabel(ui::TLabel& label, const std::string& text) {
  label.Caption = text;
  label.Visible = !text.empty();
  return label.Visible ? label.Height : 0;
}

void SizeButton(ui::TWActionsButton& button, const std::string& caption) {
  button.Caption = caption;
  button.Width = ui::TextWidth(caption) + kButtonCaptionPadding;
}

}  // namespace

// ---- the dialog form

TRecordSelectorDialog::TRecordSelectorDialog() : ui::TForm("Dialog_SelectRecord") {
  ui::TComponent& root = Root();
  auto buttons = std::make_unique<ui::TPanel>("Panel_DialogButtons");
  buttons->Align = ui::alBottom;
  buttons->Height = kButtonsHeight;
  buttons->Bevel = false;
  auto ok = std::make_unique<ui::TWActionsButton>("Ok");
  ok->Align = ui::alRight;
  ok->TabOrder = 0;
  auto cancel = std::make_unique<ui::TWActionsButton>("Cancel");
  cancel->Align = ui::alRight;
  cancel->TabOrder = 1;
  // The panel takes over the buttons; ok_ and cancel_ merely point into it and are valid no longer
  // than the form.
  ok_ = buttons->Add(std::move(ok));
  cancel_ = buttons->Add(std::move(cancel));
  root.Add(std::move(buttons));
  auto client = std::make_unique<ui::TPanel>("Panel_DialogClient");
  client->Align = ui::alClient;
  client->Bevel = false;
  client_ = root.Add(std::move(client));
}

// Each round shows the form, then asks the close query handlers about the answer; a refusal starts
// another round instead of returning to the caller.
int TRecordSelectorDialog::Execute() {
  for (;;) {
    // Cleared before each showing so that the answer of a refused round is not still standing on
    // the form.
    ModalResult = ui::mrNone;
    const int answer = ui::InteractionPort().ShowModal(*this);
    // The query starts out permitting the close, so without an objecting handler the first answer
    // ends the loop.
    ui::TCloseQueryEvent query{answer, true};
    core::SendEvent(this, ui::evFormCloseQuery, &query);
    if (query.CanClose) {
      Close(answer);
      return ModalResult;
    }
  }
}

// ---- the selector

ui::TDravoConnection* ExtractConnection(core::TWBaseClass* obj) {
  if (!obj) return nullptr;
  // Objects that know their connection are asked directly; the general component case comes last
  // because a browser is a component too and would otherwise be answered through its card.
  if (auto* connection = dynamic_cast<ui::TDravoConnection*>(obj)) return connection;
  if (auto* dataSet = dynamic_cast<ui::TDataSet*>(obj)) return dataSet->GetDBConnection();
  if (auto* browser = dynamic_cast<ui::TTableBrowser*>(obj)) return browser->GetConnection();
  if (auto* card = dynamic_cast<ui::tCommonViewEditForm*>(obj))
    return card->DataSet() ? card->DataSet()->GetDBConnection() : nullptr;
  // Some other control on a card borrows the connection of the card's dataset; outside a card, or
  // on a card without a dataset, the result is null.
  if (auto* component = dynamic_cast<ui::TComponent*>(obj))
    if (ui::tCommonViewEditForm* card = ui::FindCardOf(component))
      return card->DataSet() ? card->DataSet()->GetDBConnection() : nullptr;
  return nullptr;
}

TDialogRecordSelector::TDialogRecordSelector() = default;
TDialogRecordSelector::~TDialogRecordSelector() = default;

IDialogRecordSelector& TDialogRecordSelector::SetConnection(core::TWBaseClass* obj) {
  // A null object fails here, whereas an object that leads to no connection is accepted and fails
  // later, when the dialog is built.
  core::Contract(obj != nullptr, "Не задан объект соединения диалога выбора записи");
  connection_ = ExtractConnection(obj);
  return *this;
}

IDialogRecordSelector& TDialogRecordSelector::SetTableName(const std::string& name) {
  tableName_ = name;
  return *this;
}

IDialogRecordSelector& TDialogRecordSelector::SetCaption(const std::string& text) {
  caption_ = text;
  return *this;
}

IDialogRecordSelector& TDialogRecordSelector::SetHeaderText(const std::string& text) {
  headerText_ = text;
  return *this;
}

IDialogRecordSelector& TDialogRecordSelector::SetFooterText(const std::string& text) {
  footerText_ = text;
  return *this;
}

IDialogRecordSelector& TDialogRecordSelector::SetRequest(const stmtree::ICursorSpecificationPtr& cursor) {
  request_ = cursor;
  return *this;
}

IDialogRecordSelector& TDialogRecordSelector::SetSqlRequest(std::unique_ptr<stmtree::TCursorSpecification> query) {
  // The selector owns this query and hands the dataset a clone at build time.
  sqlRequest_ = std::move(query);
  return *this;
}

IDialogRecordSelector& TDialogRecordSelector::SetBrowserFrame(const std::string& resourceId) {
  browserFrame_ = resourceId;
  return *this;
}

// The mode must be set before this runs, since it decides the layout, the Cancel button and the
// confirm handler.
void TDialogRecordSelector::Build() {
  core::Contract(connection_ != nullptr, "Не задано соединение диалога выбора записи");
  auto dialog = std::make_unique<TRecordSelectorDialog>();
  std::unique_ptr<ui::TFrame> owned = ui::ReadFrameResource(kSelectRecordFromListFrame);
  // The reference outlives the move of owned into the client panel below; the object itself stays
  // where it is.
  ui::TFrame& frame = *owned;
  frame.Align = ui::alClient;
  auto* header = dynamic_cast<ui::TLabel*>(frame.FindComponent(kHeaderLabel));
  auto* footer = dynamic_cast<ui::TLabel*>(frame.FindComponent(kFooterLabel));
  ui::TComponent* panel = frame.FindComponent(kBrowserPanel);
  core::Contract(header && footer && panel, "Рамка диалога выбора записи неполна");
  // Hidden labels count as zero: a header 20 high and no footer give 20, and with a loaded browser
  // frame 300 high the whole frame becomes 320.
  const int labels = ShowLabel(*header, headerText_) + ShowLabel(*footer, footerText_);

  ui::TTableBrowser* browser = nullptr;
  // A named frame brings its own browser and size; without one a bare browser is put into the
  // panel and takes its width from the layout.
  if (!browserFrame_.empty()) {
    auto loaded = std::make_unique<ui::TFrame>("Frame_Browser");
    ui::LoadFrameResource(browserFrame_, *loaded);
    browser = dynamic_cast<ui::TTableBrowser*>(loaded->FindComponent(kFrameBrowser));
    core::ContractFmt(browser != nullptr, "В рамке %s нет просмотрщика %s", {browserFrame_, kFrameBrowser});
    // The size is read before the loaded frame is aligned to its parent, while it is still the
    // size stored in the resource.
    frame.Width = loaded->Width;
    frame.Height = labels + loaded->Height;
    loaded->Align = ui::alClient;
    panel->Add(std::move(loaded));
  } else {
    auto plain = std::make_unique<ui::TTableBrowser>("TableBrowser");
    browser = panel->Add(std::move(plain));
  }

  std::unique_ptr<ui::TDataSet> dataSet = connection_->CreateDataSet();
  dataSet->SetTableName(tableName_);
  ui::TDataSet& data = *dataSet;
  // This mark is what IsRecordChoiceCard looks for on the source dataset of a card.
  data.set_Attr(kRecordChoiceDataSetAttr, core::Variant(true));
  browser->SetDataSet(std::move(dataSet));
  browser->TableName = tableName_;
  // A browser loaded from a frame may already have a grid, which is kept.
  if (!browser->Grid()) browser->SetGrid(std::make_unique<ui::TBrowserGrid>("Grid"));
  // Alignment is off while the layout is applied, so that the browser can take a width of its own;
  // that width is then passed up to the frame, the client panel and the root, and the browser
  // fills its parent again.
  browser->Align = ui::alNone;
  ui::ApplyLayout(*browser, mode_);
  frame.Width = browser->Width;
  browser->Align = ui::alClient;

  ui::TComponent& client = dialog->ClientPanel();
  client.Width = frame.Width;
  client.Add(std::move(owned));
  dialog->Root().Width = frame.Width;

  SizeButton(dialog->OkButton(), kDialogOkCaption);
  SizeButton(dialog->CancelButton(), kDialogCancelCaption);
  const bool choice = mode_ == ui::kChoiceMode;
  dialog->CancelButton().Visible = choice;
  // The handler is not stored here: it binds its life to the dialog in its constructor.
  if (choice) new TAllowConfirmOnlyNotEmpty(*dialog, *browser, dialog->OkButton());

  const dataschema::ITableSpecPtr spec = data.GetTableSpec();
  // The caption falls back in steps: the text set by the caller, then the table's caption, then
  // the bare table name.
  dialog->Caption = !caption_.empty() ? caption_ : spec && !spec->Caption().empty() ? spec->Caption() : tableName_;
  browser->Caption = dialog->Caption;

  // The data is prepared once, at the first build.
  InstallSelectShowHandler(*browser, dialog.get());
  // Both kinds of request and the handler above are applied before Open, so the first read already
  // respects them.
  if (request_) AddDataSetRequest(data, kDialogRequestName, request_);
  if (sqlRequest_) data.SetRequest(sqlRequest_->CloneAs<stmtree::TCursorSpecification>());
  dialog->Root().Realign();
  data.Open();
  browser->Announce();
  // The members are set last. If an earlier step throws, dialog_ stays empty and the next showing
  // builds from the start.
  browser_ = browser;
  dialog_ = std::move(dialog);
}

// Building happens once, so texts, requests and the browser frame must be set before the first
// showing; later calls reuse the same form and dataset.
int TDialogRecordSelector::Show() {
  if (!dialog_) {
    Build();
  } else if (browser_) {
    // A dialog built for the other mode keeps its layout; only the buttons follow.
    dialog_->CancelButton().Visible = mode_ == ui::kChoiceMode;
  }
  return dialog_->Execute();
}

int TDialogRecordSelector::View() {
  mode_ = ui::kViewMode;
  return Show();
}

bool TDialogRecordSelector::Choice(std::unique_ptr<ui::TDataSet>& result) {
  mode_ = ui::kChoiceMode;
  // An answer other than OK leaves result untouched.
  if (Show() != ui::mrOk) return false;
  ui::TDataSet& rows = *browser_->DataSet();
  const dataschema::ITableSpecPtr spec = rows.GetTableSpec();
  core::Contract(spec != nullptr && !rows.IsEmpty(), "Нет выбранной записи");
  // The current row is described by its record id: with keys A and B holding 7 and 2 the list is
  // {A, 7}, {B, 2}. The caller gets a separate dataset and the dialog keeps its own.
  std::vector<ui::TSelectorCondition> byRecordId;
  for (const std::string& key : spec->RecordIdFieldNames())
    byRecordId.push_back({key, rows.FieldByName(key).get_Value()});
  result = ui::CreateDataSetSelector(*connection_, tableName_, {}, byRecordId);
  return true;
}

bool IsRecordChoiceCard(ui::tCommonViewEditForm& card) {
  // A card without a source dataset counts as not opened from a record choice.
  ui::TDataSet* source = card.SourceDataSet();
  return source && !source->get_Attr(kRecordChoiceDataSetAttr).IsNull();
}

IDialogRecordSelectorPtr CreateDialogRecordSelector() { return std::make_shared<TDialogRecordSelector>(); }

IDialogRecordSelectorPtr CreateDialogRecordSelector(core::TWBaseClass* owner) {
  // The overloads build on one another; a null owner therefore fails the contract in
  // SetConnection.
  IDialogRecordSelectorPtr selector = CreateDialogRecordSelector();
  selector->SetConnection(owner);
  return selector;
}

IDialogRecordSelectorPtr CreateDialogRecordSelector(core::TWBaseClass* owner, const std::string& tableName) {
  IDialogRecordSelectorPtr selector = CreateDialogRecordSelector(owner);
  selector->SetTableName(tableName);
  return selector;
}

// ---- confirm only when not empty

TAllowConfirmOnlyNotEmpty::TAllowConfirmOnlyNotEmpty(ui::TForm& form, ui::TTableBrowser& browser,
                                                     ui::TWActionsButton& confirm)
    : form_(form), browser_(browser), confirm_(confirm) {
  // Binding to the form also bounds the references to the browser and the button, which belong to
  // the same dialog.
  core::CloseSelf(this, &form);
  if (ui::TDataSet* data = browser.DataSet()) {
    // Opening and scrolling are the moments at which the presence of a row is looked at again.
    core::InstallEventHandler(data, ui::evDataSetAfterOpen,
                              core::EventMethod(this, &TAllowConfirmOnlyNotEmpty::OnDataChange));
    core::InstallEventHandler(data, ui::evDataSetAfterScroll,
                              core::EventMethod(this, &TAllowConfirmOnlyNotEmpty::OnDataChange));
  }
  core::InstallEventHandler(&form, ui::evFormCloseQuery,
                            core::EventMethod(this, &TAllowConfirmOnlyNotEmpty::OnCloseQuery));
  // The dataset may still be closed at this point, so the button starts disabled until the first
  // opening.
  Update();
}

TAllowConfirmOnlyNotEmpty::~TAllowConfirmOnlyNotEmpty() = default;

void TAllowConfirmOnlyNotEmpty::Update() {
  ui::TDataSet* data = browser_.DataSet();
  // Confirming needs a dataset that is present, open and not empty.
  confirm_.Enabled = data && data->Active() && !data->IsEmpty();
}

void TAllowConfirmOnlyNotEmpty::OnDataChange(core::TComEvent& event) {
  core::PassEvent(event);
  Update();
}

void TAllowConfirmOnlyNotEmpty::OnCloseQuery(core::TComEvent& event) {
  core::PassEvent(event);
  auto* query = event.DataAs<ui::TCloseQueryEvent>();
  ui::TDataSet* data = browser_.DataSet();
  // The disabled button alone does not cover an OK that reaches the form another way, so the same
  // condition is tested again here. Cancel and closes already refused by another handler pass
  // unchanged.
  if (query->CanClose && query->ModalResult == ui::mrOk && (!data || !data->Active() || data->IsEmpty())) {
    query->CanClose = false;
    // The refused OK is taken back from the form as well as from the query.
    form_.ModalResult = ui::mrNone;
  }
}

}  // namespace qel
