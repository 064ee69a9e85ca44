/*
 * Gives the rows of USER_SECTIONS a card of their own, on which a user arranges the browser of a
 * section table and links it by a request to the card's table. OnCreateUserSectionCard builds the
 * form and attaches TFHUserSection, whose two actions tune or clear the layout kept in the LAYOUT
 * field. Tuning runs TSectionBrwTuner, which shows a modal browser, lets the request be edited
 * there and returns a new layout, or null when the user gives up. The handler writes that layout
 * into the card's record but does not post it.
 */
#include "qel/audit/usersectioncard.h"

#include <memory>
#include <string>
#include <utility>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/component_stream.h"
#include "dataschema/schemaspec.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/virtualfieldsrecord.h"
#include "ui/actions.h"
#include "ui/browserlayout.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/requestdesigner.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

const char* const kUserSectionCardFrame = "{35C134E9-A02C-47A7-ABCF-CEA885A4FD3E}";
const char* const kTuneSectionAction = "Action_TuneSection";
const char* const kClearSectionAction = "Action_ClearSection";
const char* const kSectionTableField = "Section_Table";
const char* const kSectionLayoutInfoLink = "vfLink_SectionLayoutInfo";
const char* const kSectionTunerCaption = "Настройка раздела карточки";
const char* const kSectionTunerHintLabel = "Label_SectionTunerHint";
const char* const kSectionTableChoiceCaption = "Выберите таблицу раздела";
const char* const kSectionTableChoiceData = "DataSet_Tables";
const char* const kUserSectionDataSourceName = "UserSectionDataSource_8B9M6Z7J4";
const char* const kUserSectionDataSourceExternal = "EXTERNAL.UserSectionDataSource_8B9M6Z7J4";

namespace {

constexpr const char* kUscTable = "USER_SECTIONS";
constexpr const char* kUscLayoutField = "LAYOUT";
constexpr const char* kUscBaseTableField = "BASE_TABLE";
constexpr const char* kUscHandlerAttr = "TFHUserSection";
constexpr const char* kUscChoiceName = "Таблица";
constexpr const char* kUscChoiceTitle = "Название";
constexpr const char* kUscHintFormat =
    "В этом окне можно настроить представление списка записей таблицы \"%s\" в контексте карточки таблицы "
    "\"%s\".\r\nНастройте визуализацию (Shift+F4), и свяжите запросом (Shift+F9) список записей \"%s\" с полями "
    "карточки \"%s\".\r\nПоля карточки \"%s\" будут доступны в редакторе запроса при испльзовании границ \"поле из "
    "связи\".";

// A local static is built on first use, so the designer can be set or read during the start of the
// program whatever the order of other statics.
TUserSectionRequestDesigner& Designer() {
  static TUserSectionRequestDesigner designer;
  return designer;
}

ui::TFieldInfo UscTextField(const char* name, int size) {
  ui::TFieldInfo field;
  field.Name = name;
  field.TypeId = "STRING";
  field.Size = size;
  return field;
}

// "NAME Title" of a table of the schema; the name alone when the schema does not know it.
std::string TableWithTitle(ui::TDravoConnection& connection, const std::string& table) {
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  dataschema::ITableSpecPtr spec;
  if (schema && schema->TryGetTableSpec(table, spec) && spec) return table + " " + spec->Caption();
  return table;
}

// Gives null for a null field, for empty bytes and for a component that is not a layout, so
// callers treat all three as "no layout yet". Bytes that cannot be read raise instead.
std::unique_ptr<TUserSectionTableBrowserLayout> ReadLayout(const ui::TField& field) {
  if (field.IsNull()) return nullptr;
  const core::Bytes bytes = field.AsBytes();
  if (bytes.empty()) return nullptr;
  dataschema::TComponentReadOptions options;
  options.RootClass = &TUserSectionTableBrowserLayout::StaticClass();
  options.MaxDepth = kUserSectionLayoutMaxDepth;
  std::unique_ptr<dataschema::TPersistentComponent> read = dataschema::ReadComponentFromBytes(bytes, options);
  auto* typed = dynamic_cast<TUserSectionTableBrowserLayout*>(read.get());
  if (!typed) return nullptr;
  // Ownership passes from the general pointer to the typed one; without the release both would
  // delete the same object.
  read.release();
  return std::unique_ptr<TUserSectionTableBrowserLayout>(typed);
}

// The card of a USER_SECTIONS row: the two actions and the section table shown from LAYOUT.
class TFHUserSection : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHUserSection(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    tune_ = AddAction(form, kTuneSectionAction, "&Настроить...");
    clear_ = AddAction(form, kClearSectionAction, "&Очистить...");
    core::InstallEventHandler(tune_, ui::evActionUpdate, core::EventMethod(this, &TFHUserSection::OnUpdateTune));
    core::InstallEventHandler(tune_, ui::evActionExecute, core::EventMethod(this, &TFHUserSection::OnExecTune));
    core::InstallEventHandler(clear_, ui::evActionUpdate, core::EventMethod(this, &TFHUserSection::OnUpdateClear));
    core::InstallEventHandler(clear_, ui::evActionExecute, core::EventMethod(this, &TFHUserSection::OnExecClear));
    // The virtual record exists only if the frame has the link component. Otherwise info_ stays
    // null and ShowSectionTable does nothing.
    if (form.FindComponentAs<ui::TDataSetComponent>(kSectionLayoutInfoLink))
      info_ = &PrepareVirtualFieldsRecord(form, kSectionLayoutInfoLink, {UscTextField(kSectionTableField, 150)});
    // Keeps the shown table in step with LAYOUT, both when the field is edited and when the card
    // moves to another record.
    if (ui::TDataSet* row = GetDataSet())
      // The notifier goes with this handler, so the card's dataset never calls a freed card.
      new ui::TFHDataSetFieldValueChangeNotifier(*this, *row, kUscLayoutField,
                                                 ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
                                                 [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                                   ShowSectionTable();
                                                 });
    // The notifier reports changes only, so the value already in the record is shown here.
    ShowSectionTable();
  }
  const char* ClassName() const override { return "TFHUserSection"; }

  // Writes the layout (none: clears LAYOUT) into the card's record.
  void write_USBrowserLayout(const TUserSectionTableBrowserLayout* layout, ui::TField& blob) {
    ui::TDataSet& row = *GetDataSet();
    // The blob can be set only while the record is being edited or inserted; a record already in
    // one of these states keeps it. Nothing is posted here, so the new layout is saved or dropped
    // together with the card's other changes.
    if (row.State() != ui::dsEdit && row.State() != ui::dsInsert) row.Edit();
    if (!layout)
      blob.Clear();
    else
      blob.set_Value(core::Variant(dataschema::WriteComponentToBytes(*layout)));
    ShowSectionTable();
  }

 private:
  static ui::TActionComponent* AddAction(ui::tCommonViewEditForm& form, const char* name, const char* caption) {
    // An action the frame already brings is reused, and only a missing one is added, so there are
    // never two of the same name.
    auto* action = form.FindComponentAs<ui::TActionComponent>(name);
    if (!action) action = form.Root().Add(std::make_unique<ui::TActionComponent>(name));
    action->Caption = caption;
    return action;
  }
  // Null when there is no data set, when it is closed or when it lacks the field, which lets the
  // update handlers run at any time.
  ui::TField* Field(const char* name) const {
    ui::TDataSet* row = GetDataSet();
    return row && row->Active() ? row->FindField(name) : nullptr;
  }
  // Without a record controller only the form's read-only state decides.
  bool MayChange() const {
    ui::TDataSetRecordController* controller = GetRecordController();
    return !Form().ReadOnly() && (!controller || controller->CanChangeRecord());
  }
  void OnUpdateTune(core::TComEvent& event) {
    ui::TField* base = Field(kUscBaseTableField);
    // Tuning needs BASE_TABLE, because the tuner links the section to the rows of that table.
    tune_->Enabled = base && !base->IsNull() && MayChange();
    event.Handled = true;
  }
  void OnUpdateClear(core::TComEvent& event) {
    ui::TField* layout = Field(kUscLayoutField);
    clear_->Enabled = layout && !layout->IsNull() && MayChange();
    event.Handled = true;
  }
  void OnExecTune(core::TComEvent& event) {
    event.Handled = true;
    ui::TDravoConnection& connection = *GetConnection();
    // Counts on OnUpdateTune, which enables the action only while BASE_TABLE has a value.
    const core::Variant code = Field(kUscBaseTableField)->get_Value();
    // BASE_TABLE holds a table code, while the tuner works with the table's name, so the name is
    // looked up.
    std::unique_ptr<ui::TDataSet> tables =
        ui::CreateDataSetSelector(connection, "S_TABLES", {"Таблица"}, {{"КодТаблицы", code}});
    core::Contract(!tables->IsEmpty(), core::Format("Таблица с кодом %s не найдена в S_TABLES", {code.AsString()}));
    ui::TField& layoutField = *Field(kUscLayoutField);
    auto tuner = std::make_unique<TSectionBrwTuner>(connection, layoutField, tables->FieldByName("Таблица").AsString());
    std::unique_ptr<TUserSectionTableBrowserLayout> layout = tuner->Run();
    // Null means the user gave up and must not reach write_USBrowserLayout, where it would clear
    // the stored layout.
    if (layout) write_USBrowserLayout(layout.get(), layoutField);
  }
  void OnExecClear(core::TComEvent& event) {
    event.Handled = true;
    write_USBrowserLayout(nullptr, *Field(kUscLayoutField));
  }
  void ShowSectionTable() {
    if (!info_) return;
    // Stays empty without a layout, and the virtual field is then set to null, so no table name of
    // an earlier layout remains on the card.
    std::string shown;
    if (ui::TField* field = Field(kUscLayoutField)) {
      try {
        std::unique_ptr<TUserSectionTableBrowserLayout> layout = ReadLayout(*field);
        if (layout && !layout->UserSectionTableName.empty())
          shown = TableWithTitle(*GetConnection(), layout->UserSectionTableName);
      } catch (const dataschema::EComponentError&) {
        // A damaged LAYOUT names no table; tuning writes a new one.
      }
    }
    if (info_->State() != ui::dsEdit && info_->State() != ui::dsInsert) info_->Edit();
    info_->FieldByName(kSectionTableField).set_Value(shown.empty() ? core::Variant::Null() : core::Variant(shown));
  }

  ui::TActionComponent* tune_ = nullptr;
  ui::TActionComponent* clear_ = nullptr;
  ui::TDataSet* info_ = nullptr;  // the frame's own, freed with the card
};

// "KBLJZL3XK": a USER_SECTIONS row gets its own card.
void OnCreateUserSectionCard(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCreateDataChangeFormEvent>();
  // Other tables, and events without data, go on to the next handler.
  if (!data || !data->DataSet || !core::SameTextLatin(data->DataSet->GetTableName(), kUscTable)) {
    core::PassEvent(event);
    return;
  }
  data->Form = ui::BuildDataChangeForm(*data->DataSet, data->Source, kUserSectionCardFrame, data->RowCommand);
  if (data->Form) data->Form->set_Attr(kUscHandlerAttr, new TFHUserSection(*data->Form), true);
  // If no form was built the event stays unhandled.
  event.Handled = data->Form != nullptr;
}

}  // namespace

// Setting an empty designer brings back the framework's own, which OnRequestCommand uses when none
// is set.
void SetUserSectionRequestDesigner(TUserSectionRequestDesigner designer) { Designer() = std::move(designer); }

// ---- the tuner

TSectionBrwTuner::TSectionBrwTuner(ui::TDravoConnection& connection, const ui::TField& layoutField,
                                   std::string cardTable)
    : connection_(connection), layoutField_(layoutField), cardTable_(std::move(cardTable)) {
  // Opens the rows of the card's table to stand in for a real card while tuning. The source is
  // linked to the data set PrepareRowCommand returns for viewing; cardViewRows_ is a member so
  // that what is stored there lives as long as the source.
  cardRows_ = ui::CreateDataSet(connection_, cardTable_);
  cardRows_->Open();
  ui::TDataSet* viewed = ui::PrepareRowCommand(*cardRows_, ui::rcView, &cardViewRows_);
  cardSource_ = std::make_unique<ui::TDataSourceComponent>(kUserSectionDataSourceName);
  cardSource_->SetLinkedDataSet(viewed);
  // Answers a query for the source's external name with the EXTERNAL constant, in place of the
  // component name given above.
  core::InstallEventHandler(cardSource_.get(), evDataSourceExternalName, core::TEventHandler([](core::TComEvent& e) {
                              if (auto* name = e.DataAs<std::string>()) *name = kUserSectionDataSourceExternal;
                              e.Handled = true;
                            }));
}

TSectionBrwTuner::~TSectionBrwTuner() = default;

// Lists the tables of the schema in a memory data set and returns the name in the row that is
// current when the dialog closes with OK. Cancelling, or an empty list, gives an empty string,
// which Run takes as giving up.
std::string TSectionBrwTuner::ChooseTable() {
  ui::TForm form("SectionTableChoiceForm");
  form.Caption = kSectionTableChoiceCaption;
  auto* data = form.Root().Add(std::make_unique<ui::TDataSetComponent>(kSectionTableChoiceData));
  data->SetDataSet(ui::MakeMemoryDataSet({UscTextField(kUscChoiceName, 31), UscTextField(kUscChoiceTitle, 250)}));
  ui::TDataSet& tables = *data->DataSet();
  tables.SetDBConnection(&connection_);
  tables.Open();
  if (dataschema::IDBSchemaSpecPtr schema = connection_.GetDBSchemaSpec())
    for (const dataschema::ITableSpecPtr& table : schema->Tables()) {
      tables.Append();
      tables.FieldByName(kUscChoiceName).set_Value(core::Variant(table->Name()));
      tables.FieldByName(kUscChoiceTitle).set_Value(core::Variant(table->Caption()));
      tables.Post();
    }
  // Appending leaves the cursor on the last table, so it is moved back to make the first one the
  // initial choice.
  tables.First();
  if (form.ShowModal() != ui::mrOk || tables.IsEmpty()) return {};
  return tables.FieldByName(kUscChoiceName).AsString();
}

std::string TSectionBrwTuner::Hint(const std::string& sectionTable) const {
  // The arguments fill the five places of kUscHintFormat in order: each table with its title once,
  // then the bare names, the card's table twice. A change to the text must keep this order.
  return core::Format(kUscHintFormat, {TableWithTitle(connection_, sectionTable), TableWithTitle(connection_, cardTable_),
                                       sectionTable, cardTable_, cardTable_});
}

namespace {

// The linking request through the framework's designer: one request, its text the
// stored-request XML; an empty text removes it.
bool UscDesignInFramework(ui::TDataSet& dataSet, ui::TDataSourceComponent& cardSource,
                       std::unique_ptr<TUserSectionRequestFactory>& request) {
  ui::TDesignedRequest edited;
  edited.Name = kUserSectionRequestName;
  if (request) {
    // The designer edits a copy, so the caller's request is unchanged until it is accepted.
    edited.Text = request->RequestText;
    edited.FieldParams = request->FieldParams;
  }
  ui::TDataSetRequestsDesign design;
  design.DataSet = &dataSet;
  design.DataSources = {&cardSource};
  design.Requests = {edited};
  // False means cancelled: the request stays as it was and the browser is not refreshed.
  if (!ui::ShowDataSetRequestsDesigner(design)) return false;
  const ui::TDesignedRequest& result = design.Requests.at(0);
  // Removing the request is a change too, so it also returns true and the browser drops the old
  // condition.
  if (result.Text.empty()) {
    request.reset();
    return true;
  }
  request = std::make_unique<TUserSectionRequestFactory>();
  request->RequestText = result.Text;
  request->FieldParams = result.FieldParams;
  return true;
}

}  // namespace

// Lets the user edit the linking request, in the designer that was set or else in the framework's,
// and applies the result to the open browser. On cancel it returns before request_ or the browser
// is touched.
void TSectionBrwTuner::OnRequestCommand(ui::TTableBrowser& browser) {
  if (!browser.DataSet()) return;
  TUserSectionRequestDesigner& designer = Designer();
  if (!designer) {
    if (!UscDesignInFramework(*browser.DataSet(), *cardSource_, request_)) return;
  } else {
    TUserSectionDesignRequest design;
    design.DataSet = browser.DataSet();
    design.DataSources = {cardSource_.get()};
    design.RequestName = kUserSectionRequestName;
    // The designer gets a copy, so its edits reach request_ only when it returns true.
    if (request_) {
      design.Request = std::make_unique<TUserSectionRequestFactory>();
      design.Request->RequestText = request_->RequestText;
      design.Request->FieldParams = request_->FieldParams;
    }
    if (!designer(design)) return;
    // A designer that leaves no request here thereby removes the link.
    request_ = std::move(design.Request);
  }
  // The browser shows at once what the request leaves for the card table's first record.
  TUserSectionTableBrowserLayout shown(browser, request_.get());
  // The old request is taken off by name first; otherwise it would go on filtering after the user
  // removed it, or stand beside its successor.
  RemoveDataSetRequest(*browser.DataSet(), kUserSectionRequestName);
  shown.PrepareTunerBrowser(browser, cardSource_.get());
  // A closed data set needs no refresh, as it will read with the new request when opened.
  if (browser.DataSet()->Active()) browser.DataSet()->Requery();
}

std::unique_ptr<TUserSectionTableBrowserLayout> TSectionBrwTuner::Run() {
  std::unique_ptr<TUserSectionTableBrowserLayout> stored = ReadLayout(layoutField_);
  // The table is asked for only when no layout is stored. To move a section to another table, the
  // layout has to be cleared first.
  const std::string table = stored ? stored->UserSectionTableName : ChooseTable();
  if (table.empty()) return nullptr;
  std::unique_ptr<ui::TTableBrowserForm> dialog = ui::CreateTableBrowserForm(connection_, table, ui::kViewMode);
  ui::TTableBrowser& browser = *dialog->Browser();
  if (stored) {
    // Copied because stored keeps its own factory, while request_ may be replaced during the
    // dialog. It is set before the dialog opens, so the designer starts from the stored request.
    if (const TUserSectionRequestFactory* factory = stored->UserSectionRequestFactory()) {
      request_ = std::make_unique<TUserSectionRequestFactory>();
      request_->RequestText = factory->RequestText;
      request_->FieldParams = factory->FieldParams;
    }
    // A stored layout brings back the browser's arrangement and its link to the card source, and
    // an active data set is read again to match. A newly chosen table starts from the view mode's
    // usual layout instead.
    stored->PrepareTunerBrowser(browser, cardSource_.get());
    if (browser.DataSet() && browser.DataSet()->Active()) browser.DataSet()->Requery();
  } else {
    ui::ApplyLayout(browser, ui::kViewMode);
  }
  dialog->Caption = kSectionTunerCaption;
  auto* hint = dialog->Root().Add(std::make_unique<ui::TLabel>(kSectionTunerHintLabel));
  hint->Caption = Hint(table);
  hint->Align = ui::alTop;
  // Takes over the browser's request command, so the edit goes through request_ and becomes part
  // of the result. The captured browser belongs to the dialog, which outlives its own modal loop.
  core::InstallEventHandler(&browser, evBrowserRequestCommand, core::TEventHandler([this, &browser](core::TComEvent& e) {
                              e.Handled = true;
                              OnRequestCommand(browser);
                            }));
  if (dialog->ShowModal() != ui::mrOk) return nullptr;
  // Built while the dialog still exists, because the layout is taken from the browser as the user
  // left it, together with the last accepted request.
  return std::make_unique<TUserSectionTableBrowserLayout>(browser, request_.get());
}

void InstallUserSectionCard(bool install) {
  // Removal registers an empty title in place of the real one, so the call is needed in both
  // directions.
  ui::RegisterRequestTitle(kUserSectionRequestName, install ? kUserSectionRequestTitle : "");
  core::SetupAppEventHandler(ui::evCreateDataChangeForm, core::ProcToEventHandler(&OnCreateUserSectionCard), install);
}

}  // namespace qel
