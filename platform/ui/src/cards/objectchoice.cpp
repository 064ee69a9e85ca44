/*
 * Lets an edit frame offer the records of a table and stores the chosen record's key in the edited
 * field. The choice keeps named conditions; from them a dataset of rows is built, both for the
 * modal browser and for a key passed in directly, and both ways end in one routine that sends the
 * validation events and writes the key. Events at each stage let handlers change the rows, the
 * browser or the key. The frame's input controller is created on reset and gets its control before
 * the reset event goes out.
 */
#include "ui/objectchoice.h"

#include <algorithm>

#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "sqlmodel/params.h"
#include "sqlmodel/sqlobject.h"
#include "sqlmodel/statements.h"
#include "ui/blobinput.h"
#include "ui/browserlayout.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/selector.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"

namespace ui {

const char* const evEditFrameResetControl = "3DVQ3H8SQ";
const char* const evInputControllerNewControl = "AGC9NODF1";
const char* const evDBObjectChoicePrepare = "55KF8CDYN";
const char* const evPrepareChoiceBrowser = "BTPYXVESC";
const char* const evChoicePrepareChoiceBrowser = "4HKQ1RKC";
const char* const evChoiceEllipsisClick = "1UVP1Z1RA";
const char* const evChoiceKeyDown = "AOVBOTQZQ";
const char* const evChoiceValidateKeyValue = "IWTFNQ1N4";
const char* const evChoiceValidateField = "JKSWYD1H9";
const char* const evChoiceValueRecord = "1I4AVSJHI";
const char* const evChoiceDataSetPrepared = "1KEXXO6ZO";

namespace {

const char* const kNoDataSet = "Поле выбора \"%s\" не связано с набором данных";
const char* const kNoConnection = "У набора данных поля выбора \"%s\" нет соединения с базой данных";
const char* const kKeyNotFound = "Значение \"%s\" не найдено в таблице \"%s\"";
const char* const kNoRequest = "У поля выбора \"%s\" нет запроса \"%s\"";
const char* const kNoParameter = "В запросе \"%s\" поля выбора \"%s\" нет параметра \"%s\"";

// Sets the value of every parameter of that name in the tree; answers how many it set.
int BindParameter(stmtree::TSqlObject* node, const std::string& name, const core::Variant& value) {
  if (!node) return 0;
  int bound = 0;
  if (auto* param = stmtree::SqlCast<stmtree::TParamStatic>(node);
      param && core::SameText(param->get_ParameterName(), name)) {
    param->set_Value(value);
    ++bound;
  }
  for (stmtree::TSqlObject* child : stmtree::TSqlObjectTypedEnumerator<stmtree::TSqlObject>(node))
    bound += BindParameter(child, name, value);
  // A sum of zero tells SetRequestParam that the request has no such parameter.
  return bound;
}

// A request with values bound to its parameters: each build carries them.
class TBoundRequest : public stmtree::IPredicate {
 public:
  explicit TBoundRequest(stmtree::IPredicatePtr request) : request_(std::move(request)) {}
  std::unique_ptr<stmtree::TSqlObject> Build() override {
    std::unique_ptr<stmtree::TSqlObject> node = request_->Build();
    // The count is ignored here: a value whose parameter is absent from this tree is passed over.
    for (const auto& [name, value] : values_) BindParameter(node.get(), name, value);
    return node;
  }
  // The negation is kept in the wrapped request, which is held by shared pointer, and not in this
  // wrapper.
  void InvertNot() override { request_->InvertNot(); }
  const stmtree::IPredicatePtr& Request() const { return request_; }
  void SetValue(const std::string& name, const core::Variant& value) {
    // One entry per name: setting the same parameter to 1 and then to 2 leaves a single pair
    // holding 2.
    for (auto& [n, v] : values_)
      if (core::SameText(n, name)) {
        v = value;
        return;
      }
    values_.emplace_back(name, value);
  }

 private:
  stmtree::IPredicatePtr request_;
  std::vector<std::pair<std::string, core::Variant>> values_;
};

// The rows the choice offers: its table under the composite request.
std::unique_ptr<TDataSet> MakeChoiceDataSet(TDBObjectChoice& choice, TDataSet& edited,
                                            stmtree::IPredicatePtr extra = nullptr) {
  TDravoConnection* connection = edited.GetDBConnection();
  if (!connection) throw core::EError(core::Format(kNoConnection, {choice.Name()}));
  std::unique_ptr<TDataSet> rows = connection->CreateDataSet();
  rows->SetTableName(choice.TableName);
  // A table dataset (of any connection) builds its request from its own layout when it
  // opens, so what handlers add to that layout counts as well.
  TCustomDataSetLayout own;
  // Without a table layout the conditions gather in the local one, and the request is built from
  // it below, after the handlers have run.
  TCustomDataSetLayout* tableLayout = DataSetLayout(*rows);
  TCustomDataSetLayout& layout = tableLayout ? *tableLayout : own;
  for (const auto& [name, condition] : choice.Requests()) layout.AddRequest(name, condition);
  // EnterKeyValue passes its key comparison here, so the key is sought among the rows the choice's
  // own conditions allow.
  if (extra) layout.AddRequest("KeyValue", extra);
  TChoiceDataSetEvent prepared{&choice, rows.get()};
  core::SendEvent(&choice, evChoiceDataSetPrepared, &prepared);
  if (!tableLayout) {
    const dataschema::ITableSpecPtr spec = rows->GetTableSpec();
    if (!spec) throw core::EError(core::Format(kNoDataSet, {choice.Name()}));
    rows->SetRequest(BuildTotalRequest(*spec, layout, 0));
  }
  // Opening is left to the caller, because EllipsisClick still has to prepare the browser around
  // these rows.
  return rows;
}

// For the paths that cannot go on without a dataset: raises where EditFrameDataSet would answer
// null.
TDataSet& EditedDataSet(TDBObjectChoice& choice) {
  TDataSet* dataSet = EditFrameDataSet(choice);
  if (!dataSet) throw core::EError(core::Format(kNoDataSet, {choice.Name()}));
  return *dataSet;
}

// Checks the chosen row and writes its key into the edited field.
void TakeChosenRecord(TDBObjectChoice& choice, TDataSet& chosen) {
  TDataSet& edited = EditedDataSet(choice);
  // Handlers may replace the key inside the event; what it holds after both validation events is
  // what reaches the field.
  TChoiceKeyValueEvent key{&choice, chosen.FieldByName(choice.KeyField).get_Value()};
  core::SendEvent(&choice, evChoiceValidateKeyValue, &key);
  TChoiceValidateFieldEvent validate{&choice, &chosen};
  core::SendEvent(&choice, evChoiceValidateField, &validate);
  TField& field = edited.FieldByName(choice.FieldName);
  // Editing starts only after validation, so an exception above leaves a browsed record out of
  // edit state. A record already being edited or inserted keeps its state.
  if (edited.State() == dsBrowse) edited.Edit();
  field.set_Value(key.KeyValue);
}

}  // namespace

// Looks the source up by name on every call, so a changed DataSourceName takes effect at once.
// Null when there is no such source or it has no dataset.
TDataSet* EditFrameDataSet(const TEditFrame& frame) {
  TDataSourceComponent* source = FindDataSource(frame, frame.DataSourceName);
  return source ? source->DataSet() : nullptr;
}

// ---- edit frames and their controllers ----------------------------------------------------

TDBEditFrame::TDBEditFrame(std::string name) : TEditFrame(std::move(name)) {}

TDBEditFrame::~TDBEditFrame() {
  // The controller goes before the frame's handlers hear the frame's end.
  controller_.reset();
}

std::unique_ptr<TDBInputController> TDBEditFrame::MakeController() {
  return std::make_unique<TDBInputController>(*this);
}

void TDBEditFrame::ResetControl() {
  // MakeController is virtual, which is how a choice gets its own controller class. The new
  // controller is built before the assignment destroys the old one.
  controller_ = MakeController();
  controller_->SetControl(this);
  core::SendEvent(this, evEditFrameResetControl);
  SetupBlobInput(*this);
}

void TDBEditFrame::KeyDown(int key, int shift) {
  TChoiceKeyDownEvent down{key, shift};
  core::SendEvent(this, evChoiceKeyDown, &down);
}

// Runs while the members of this class still exist; the part belonging to a derived controller is
// already gone by then.
TDBInputController::~TDBInputController() { NotifyDestroying(); }

void TDBInputController::SetControl(TComponent* control) {
  // Setting the same control again sends no event.
  if (control == control_.Get()) return;
  control_ = control;
  core::SendEvent(this, evInputControllerNewControl, control);
}

void TDBObjectChoiceController::SetControl(TComponent* control) {
  // Compared before the base call, which stores the new control and would hide the difference.
  const bool fresh = control != Control();
  TDBInputController::SetControl(control);
  if (fresh && Choice()) core::SendEvent(nullptr, evDBObjectChoicePrepare, Choice());
}

// ---- record choices -------------------------------------------------------------------------

std::unique_ptr<TDBInputController> TDBObjectChoice::MakeController() {
  return std::make_unique<TDBObjectChoiceController>(*this);
}

void TDBObjectChoice::SetRequest(const std::string& name, stmtree::IPredicatePtr condition) {
  auto it = std::find_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.first == name; });
  // A null condition removes the request, and an unknown name is no error. A replaced condition
  // keeps its place in the list but loses the values bound by SetRequestParam, since they live in
  // the wrapper being replaced.
  if (!condition) {
    if (it != requests_.end()) requests_.erase(it);
    return;
  }
  if (it != requests_.end())
    it->second = std::move(condition);
  else
    requests_.emplace_back(name, std::move(condition));
}

bool TDBObjectChoice::RemoveRequest(const std::string& name) {
  auto it = std::find_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.first == name; });
  if (it == requests_.end()) return false;
  requests_.erase(it);
  return true;
}

stmtree::IPredicatePtr TDBObjectChoice::GetRequest(const std::string& name) const {
  // Once a parameter has been set, this gives the wrapper carrying the values, not the condition
  // first stored.
  for (const auto& [n, condition] : requests_)
    if (n == name) return condition;
  return nullptr;
}

stmtree::IPredicatePtr TDBObjectChoice::CompositeRequest() const {
  if (requests_.empty()) return nullptr;
  // A single condition is handed out as it is, so inverting the result would also invert the
  // choice's own request.
  if (requests_.size() == 1) return requests_.front().second;
  stmtree::TPredicateArray conditions;
  for (const auto& request : requests_) conditions.push_back(request.second);
  return stmtree::And(conditions);
}

void TDBObjectChoice::SetRequestParam(const std::string& requestName, const std::string& paramName,
                                      const core::Variant& value) {
  auto it = std::find_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.first == requestName; });
  if (it == requests_.end()) throw core::EError(core::Format(kNoRequest, {Name(), requestName}));
  // An existing wrapper is opened up first, so wrappers never nest: setting two parameters in turn
  // wraps the request once, and the wrapper then holds two pairs.
  auto bound = std::dynamic_pointer_cast<TBoundRequest>(it->second);
  const stmtree::IPredicatePtr plain = bound ? bound->Request() : it->second;
  // A trial build shows whether the parameter exists before the list changes. The temporary tree
  // lives until the end of the full expression, long enough for the search.
  if (BindParameter(plain->Build().get(), paramName, value) == 0)
    throw core::EError(core::Format(kNoParameter, {requestName, Name(), paramName}));
  if (!bound) {
    bound = std::make_shared<TBoundRequest>(plain);
    it->second = bound;
  }
  bound->SetValue(paramName, value);
}

std::unique_ptr<TDataSet> TDBObjectChoice::ValueRecord() {
  TDataSet& edited = EditedDataSet(*this);
  TField* field = edited.Active() ? edited.FindField(FieldName) : nullptr;
  // A closed dataset, a missing field and a null value all give no record; a missing dataset
  // raises above.
  if (!field || field->IsNull()) return nullptr;
  TChoiceValueRecordEvent lookup{this, field->get_Value(), nullptr};
  core::SendEventEx(this, evChoiceValueRecord, &lookup, [&](core::TComEvent&) {
    TDravoConnection* connection = edited.GetDBConnection();
    if (!connection) throw core::EError(core::Format(kNoConnection, {Name()}));
    // Only the table and the key are used, not the choice's requests, so a stored key they now
    // exclude is not filtered out by them.
    lookup.Record = CreateDataSetSelector(*connection, TableName, {}, {{KeyField, lookup.Value}});
  });
  // A member of a local is not moved implicitly on return, and a unique_ptr cannot be copied.
  return std::move(lookup.Record);
}

bool TDBObjectChoice::EllipsisClick() {
  TChoiceEllipsisEvent click{this, false};
  core::SendEventEx(this, evChoiceEllipsisClick, &click, [&](core::TComEvent&) {
    TDataSet& edited = EditedDataSet(*this);
    // The form owns the browser and the browser takes over the rows, so the chosen record must be
    // read before this scope ends.
    TForm form("ChoiceForm");
    form.Caption = Caption;
    auto* browser = form.Root().Add(
        std::make_unique<TTableBrowser>(MakeChoiceDataSet(*this, edited), std::make_unique<TBrowserGrid>("Grid")));
    browser->SetName("TableBrowser");
    browser->TableName = TableName;
    browser->Caption = Caption;
    if (!ChoiceLayout.empty()) ApplyLayout(*browser, ChoiceLayout);
    TPrepareChoiceBrowserEvent prepare{this, browser};
    core::SendEvent(nullptr, evPrepareChoiceBrowser, &prepare);
    // The stored layout is already applied, and this event comes after the general one, so the
    // choice's own handlers can adjust both.
    core::SendEvent(this, evChoicePrepareChoiceBrowser, &prepare);
    TDataSet& rows = *browser->DataSet();
    rows.Open();
    // Stand on the row of the current value, as a browser opened for a choice does.
    TField* current = edited.Active() ? edited.FindField(FieldName) : nullptr;
    if (current && !current->IsNull()) {
      for (rows.First(); !rows.Eof(); rows.Next())
        if (rows.FieldByName(KeyField).get_Value() == current->get_Value()) break;
      // The value is not among the offered rows: go back to the first instead of staying past the
      // end.
      if (rows.Eof()) rows.First();
    }
    // Even with mrOk, an empty dataset or a record number of 0 counts as no choice, and Chosen
    // stays false.
    if (form.ShowModal() != mrOk || rows.IsEmpty() || rows.RecNo() == 0) return;
    TakeChosenRecord(*this, rows);
    click.Chosen = true;
  });
  return click.Chosen;
}

void TDBObjectChoice::KeyDown(int key, int shift) {
  TChoiceKeyDownEvent down{key, shift};
  core::SendEventEx(this, evChoiceKeyDown, &down, [&](core::TComEvent&) {
    // Reads the event and not the arguments, so handlers can change the key. Delete together with
    // a modifier is left alone.
    if (down.Key != kKeyDelete || down.Shift != 0) return;
    TDataSet& edited = EditedDataSet(*this);
    TField& field = edited.FieldByName(FieldName);
    // Leaving here keeps Delete on an empty field from putting the record into edit state.
    if (field.IsNull()) return;
    if (edited.State() == dsBrowse) edited.Edit();
    field.Clear();
  });
}

void TDBObjectChoice::EnterKeyValue(const core::Variant& key) {
  TDataSet& edited = EditedDataSet(*this);
  std::unique_ptr<TDataSet> rows = MakeChoiceDataSet(
      *this, edited,
      stmtree::Compare(stmtree::QRName(kLayoutTableAlias, KeyField), stmtree::coEqual, stmtree::Value(key)));
  rows->Open();
  if (rows->IsEmpty()) throw core::EError(core::Format(kKeyNotFound, {key.AsString(), TableName}));
  // The value written comes from the found row's KeyField, not from the argument, and passes the
  // same validation events as a browser choice.
  TakeChosenRecord(*this, *rows);
}

}  // namespace ui
