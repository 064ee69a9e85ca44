/*
 * Holds the values typed for an identification request in memory datasets and turns them into a
 * request. LoadIdentParamsDataModule comes first and gives the module's three components their
 * datasets: parameters, peculiarities and signs. GetParamsMDS, GetOsobMDS and GetPrimMDS then
 * attach validators and handlers on first use, which fill in directory names as rows are posted.
 * At the end the rows are read into a plain parameter structure from which the cursor is built. A
 * separate rule object adjusts the lower age bound once the "looks like" choice calls for it.
 */
#include "qel/audit/identparams.h"

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/globalnames.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"
#include "ui/shellsurface.h"

namespace qel {

const char* const evGetMultiChoiceAdapter = "1L6YOHNM9";

namespace {

using namespace stmtree;

// The connection is published under this name just while the module is being loaded, and is
// withdrawn on success and on failure.
constexpr const char* kSchemaGlobalName = "DBC";
// Marks a dataset whose handlers GetParamsMDS / GetOsobMDS / GetPrimMDS already put on it.
constexpr const char* kIdentParamsPreparedAttr = "IdentParamsPrepared";

constexpr const char* fSex = "КодПола";
constexpr const char* fLooksLike = "Похож на";
constexpr const char* fAgeFrom = "ЛетОт";
constexpr const char* fAgeTo = "ЛетДо";
constexpr const char* fBuild = "Телослож.";
constexpr const char* fHeight = "Рост";
constexpr const char* fOnlyWithPhoto = "ИскатьТолькоСФото";
constexpr const char* fMaxCount = "МаксКолво";
// This name, Понятие, Распол. and Примета are also column names in the directory tables queried
// below. Renaming one here changes those queries as well as the memory dataset.
constexpr const char* fPeculiarity = "Особен-сть";
constexpr const char* fPeculiarityName = "Особенность";
constexpr const char* fNotion = "Понятие";
constexpr const char* fLocation = "Распол.";
constexpr const char* fSign = "Примета";
constexpr const char* fLocationName = "НазвРаспол";
constexpr const char* fSignName = "НазвПримета";
constexpr const char* fNote = "Примечание";
// Written into the parameters row when it is created. It is a starting value: a limit the user
// clears is not replaced by it later.
constexpr int kDefaultMaxCount = 250;

// Name, type, size, required, caption.
ui::TFieldInfoList FieldsOf(const std::string& dataSet) {
  if (dataSet == kIdentParamsDataSetName)
    return {{fSex, "INTEGER", 0, false, "Пол"},
            {fLooksLike, "INTEGER"},
            {fAgeFrom, "INTEGER", 0, false, "Выглядит: от"},
            {fAgeTo, "INTEGER", 0, false, "до"},
            {fBuild, "INTEGER", 0, false, "Телосложение"},
            {fHeight, "INTEGER"},
            {fOnlyWithPhoto, "BOOLEAN", 0, false, "Искать только Лиц с фото"},
            {fMaxCount, "INTEGER", 0, false, "в результате получить не более"}};
  if (dataSet == kIdentOsobDataSetName)
    return {{fPeculiarity, "INTEGER"}, {fPeculiarityName, "STRING", 50}, {fNotion, "STRING", 50}};
  // The sign is the one required field; location and note may stay empty.
  return {{fLocation, "INTEGER"},
          {fSign, "INTEGER", 0, true},
          {fLocationName, "STRING", 50, false, "Расположение"},
          {fSignName, "STRING", 50, false, "Примета"},
          {fNote, "STRING", 250}};
}

// Keeps "not filled in" apart from zero, a difference the request parameters depend on.
std::optional<std::int64_t> OptionalInt(ui::TDataSet& data, const char* field) {
  const ui::TField& f = data.FieldByName(field);
  if (f.IsNull()) return std::nullopt;
  return f.AsInteger();
}

// On insert there is no earlier value, so each field counts as changed. Otherwise null against 5
// is a change, null against null is not, and two filled values are compared as text, so 5 against
// 5 is no change.
bool FieldChanged(ui::TDataSet& data, const char* field) {
  if (data.State() == ui::dsInsert) return true;
  const ui::TField& f = data.FieldByName(field);
  const core::Variant old = f.OldValue();
  const core::Variant now = f.get_Value();
  if (old.IsEmptyOrNull() || now.IsEmptyOrNull()) return old.IsEmptyOrNull() != now.IsEmptyOrNull();
  return old.AsString() != now.AsString();
}

// Name := Название of the directory row whose key is the row's value (kept when not found).
void FillDirectoryName(ui::TDataSet& row, const char* keyField, const char* table, const char* nameField) {
  // Spares the directory query when a row is posted with the same key, for example after an edit
  // of the note alone.
  if (!FieldChanged(row, keyField)) return;
  ui::TField& key = row.FieldByName(keyField);
  ui::TDravoConnection* connection = row.GetDBConnection();
  if (key.IsNull() || !connection) return;
  std::unique_ptr<ui::TDataSet> found =
      ui::CreateDataSetSelector(*connection, table, {"Название"}, {{keyField, key.get_Value()}});
  if (found->IsEmpty()) return;
  row.FieldByName(nameField).set_Value(found->FieldByName("Название").get_Value());
}

// Runs before the post, so the names found are stored by that same post and no second edit of the
// row is needed.
void FillSignNames(core::TComEvent& event) {
  core::PassEvent(event);
  auto* row = dynamic_cast<ui::TDataSet*>(event.EventObject);
  if (!row) return;
  FillDirectoryName(*row, fLocation, "S_RASP", fLocationName);
  FillDirectoryName(*row, fSign, "S_PRIM", fSignName);
}

void FillPeculiarityNames(core::TComEvent& event) {
  core::PassEvent(event);
  auto* row = dynamic_cast<ui::TDataSet*>(event.EventObject);
  if (!row || !FieldChanged(*row, fPeculiarity)) return;
  ui::TField& key = row->FieldByName(fPeculiarity);
  ui::TDravoConnection* connection = row->GetDBConnection();
  if (key.IsNull() || !connection) return;
  // Two names are needed, so both come from one query: the S_TP_OSB row with the chosen key, and
  // the S_OSOB row joined to it through Понятие. The inner join returns nothing when the joined
  // row is absent, and the names are then left as they were.
  std::unique_ptr<ui::TDataSet> found = connection->CreateDataSet();
  found->SetRequest(Cursor()->SetSelect(
      QuerySelect()
          ->Column(QRName("o", "Название"), "НазвПонятия")
          ->Column(QRName("t", "Название"), "НазвОсоб")
          ->From("S_TP_OSB", "t")
          ->InnerJoin("S_OSOB", "o")
          ->On(Compare(QRName("o", fNotion), coEqual, QRName("t", fNotion)))
          ->Where(Compare(QRName("t", fPeculiarity), coEqual,
                          Parameter("OSOB", Value(key.get_Value(), "INTEGER"))))));
  found->Open();
  if (found->IsEmpty()) return;
  // In the tables Понятие is the column the two are joined on, but in the memory row the field of
  // that name is a string and receives the name.
  row->FieldByName(fNotion).set_Value(found->FieldByName("НазвПонятия").get_Value());
  row->FieldByName(fPeculiarityName).set_Value(found->FieldByName("НазвОсоб").get_Value());
}

// Rows of both lists are edited in place: a row command works on the memory dataset itself.
void AnswerItselfForRowCommands(core::TComEvent& event) {
  auto* request = event.DataAs<ui::TCreateRowCommandDataSetEvent>();
  // A request without a source cannot be answered here and goes on to the next handler. An
  // answered one is marked handled and goes no further.
  if (!request || !request->Source) return core::PassEvent(event);
  request->Result = request->Source;
  event.Handled = true;
}

// Several peculiarities may be chosen at once.
void AnswerMultiChoiceAdapter(core::TComEvent& event) {
  auto* request = event.DataAs<TGetMultiChoiceAdapterEvent>();
  auto* data = dynamic_cast<ui::TDataSet*>(event.EventObject);
  if (!request || !data) return core::PassEvent(event);
  // The adapter is created for each request and handed over with it. It works on the dataset that
  // raised the event, for the field the request names.
  request->Adapter = std::make_unique<TMemDataSetMultiChoiceAdapter>(*data, request->FieldName);
  event.Handled = true;
}

// Puts the handlers on a dataset once (they capture nothing: the dataset is the event's object).
bool FirstPreparation(ui::TDataSet& data) {
  // Test and mark in one step: the first call for a dataset returns true and later ones false.
  // Without it each call of a Get function would install the handlers again, and the fill would
  // run several times per post.
  if (data.HasAttr(kIdentParamsPreparedAttr)) return false;
  data.set_Attr(kIdentParamsPreparedAttr, core::Variant(true));
  return true;
}

// The shared preparation of the peculiarity and sign lists, which differ here in the function that
// fills the names.
ui::TDataSet& PreparedList(TIdentParamsModule& module, const char* name, void (*fill)(core::TComEvent&)) {
  ui::TDataSet& data = module.DataSet(name);
  if (FirstPreparation(data)) {
    core::InstallEventHandler(&data, ui::evDataSetBeforePost, core::TEventHandler(fill));
    core::InstallEventHandler(&data, ui::evCreateRowCommandDataSet, core::TEventHandler(&AnswerItselfForRowCommands));
  }
  return data;
}

}  // namespace

TIdentParamsModule::TIdentParamsModule(std::unique_ptr<ui::TDataModule> module) : module_(std::move(module)) {}
TIdentParamsModule::~TIdentParamsModule() = default;

// Throws instead of returning null, both for a component that is absent or of another class and
// for one without a dataset. Callers can therefore use the reference without a check.
ui::TDataSet& TIdentParamsModule::DataSet(const std::string& name) const {
  auto* component = dynamic_cast<ui::TDataSetComponent*>(module_->FindComponent(name));
  if (!component || !component->DataSet())
    throw ui::EFormError(core::Format("В модуле данных \"%s\" нет набора данных \"%s\"", {kIdentParamsDataModule, name}));
  return *component->DataSet();
}

// Each of the three components must be in the resource, or loading fails as a whole. The module is
// handed out only when all three have an open dataset, so the Get functions never see a
// half-loaded one.
std::unique_ptr<TIdentParamsModule> LoadIdentParamsDataModule(ui::TDravoConnection& connection) {
  dataschema::AddGlobalName(kSchemaGlobalName, &connection);
  std::unique_ptr<ui::TDataModule> module;
  try {
    module = ui::ReadDataModuleResource(kIdentParamsDataModule);
    for (const char* name : {kIdentParamsDataSetName, kIdentOsobDataSetName, kIdentPrimDataSetName}) {
      auto* component = dynamic_cast<ui::TDataSetComponent*>(module->FindComponent(name));
      if (!component)
        throw ui::EFormError(
            core::Format("В модуле данных \"%s\" нет набора данных \"%s\"", {kIdentParamsDataModule, name}));
      // The fields are set first because the memory dataset is made from them. The table name and
      // connection follow before Open, and the component takes the dataset over at the end.
      component->Fields = FieldsOf(name);
      std::unique_ptr<ui::TDataSet> data = ui::MakeMemoryDataSet(component->Fields);
      data->SetTableName(name);
      data->SetDBConnection(&connection);
      data->Open();
      component->SetDataSet(std::move(data));
    }
  } catch (...) {
    // The global name would otherwise stay registered after a failed load. The exception is passed
    // on unchanged.
    dataschema::RemoveGlobalName(kSchemaGlobalName);
    throw;
  }
  dataschema::RemoveGlobalName(kSchemaGlobalName);
  return std::make_unique<TIdentParamsModule>(std::move(module));
}

// The first call creates the single parameters row with its defaults. Later calls return the same
// dataset and leave alone what the user has entered.
ui::TDataSet& GetParamsMDS(TIdentParamsModule& module) {
  ui::TDataSet& params = module.DataSet(kIdentParamsDataSetName);
  if (FirstPreparation(params)) {
    // Attached before the first row is inserted, so the validator is in place from the start.
    ui::CreateValidator<TSingleReqParamsFieldValidator>(ui::CreateRecordController(params));
    params.Insert();
    params.FieldByName(fOnlyWithPhoto).set_Value(core::Variant(true));
    params.FieldByName(fMaxCount).set_Value(core::Variant(kDefaultMaxCount));
    params.Post();
  }
  return params;
}

ui::TDataSet& GetOsobMDS(TIdentParamsModule& module) {
  ui::TDataSet& osob = module.DataSet(kIdentOsobDataSetName);
  // Read before PreparedList, which sets the attribute. Asked afterwards it would always be false,
  // and the multi-choice handler would never be installed.
  const bool first = !osob.HasAttr(kIdentParamsPreparedAttr);
  PreparedList(module, kIdentOsobDataSetName, &FillPeculiarityNames);
  if (first) core::InstallEventHandler(&osob, evGetMultiChoiceAdapter, core::TEventHandler(&AnswerMultiChoiceAdapter));
  return osob;
}

// Collects the values already in the list, skipping rows where the field is null. The walk moves
// the dataset's cursor and leaves it at the end.
std::set<std::int64_t> TMemDataSetMultiChoiceAdapter::Present() const {
  std::set<std::int64_t> present;
  for (data_.First(); !data_.Eof(); data_.Next())
    if (!data_.FieldByName(fieldName_).IsNull()) present.insert(data_.FieldByName(fieldName_).AsInteger());
  return present;
}

// Adds the values not yet present, one posted row each. With 3 and 5 in the list, choosing 5 and 7
// appends 7 alone. On the peculiarity list each post also runs FillPeculiarityNames, so the names
// need not be set here.
void TMemDataSetMultiChoiceAdapter::Add(const std::set<std::int64_t>& values) {
  const std::set<std::int64_t> present = Present();
  for (std::int64_t value : values) {
    if (present.count(value)) continue;
    data_.Append();
    data_.FieldByName(fieldName_).set_Value(core::Variant(value));
    data_.Post();
  }
}

ui::TDataSet& GetPrimMDS(TIdentParamsModule& module) {
  return PreparedList(module, kIdentPrimDataSetName, &FillSignNames);
}

// Reads the three datasets into one structure. Unfilled optional values stay empty instead of
// becoming 0, so "not asked for" is still visible to the code that builds the request.
TIdentRequestParams IdentRequestParamsOf(ui::TDataSet& params, ui::TDataSet& osob, ui::TDataSet& prim) {
  TIdentRequestParams p;
  p.Sex = OptionalInt(params, fSex);
  p.LooksLike = OptionalInt(params, fLooksLike);
  if (auto from = OptionalInt(params, fAgeFrom)) p.AgeFrom = static_cast<int>(*from);
  if (auto to = OptionalInt(params, fAgeTo)) p.AgeTo = static_cast<int>(*to);
  p.Build = OptionalInt(params, fBuild);
  p.Height = OptionalInt(params, fHeight);
  const ui::TField& onlyWithPhoto = params.FieldByName(fOnlyWithPhoto);
  // A null flag counts as "photo not required".
  p.OnlyWithPhoto = !onlyWithPhoto.IsNull() && onlyWithPhoto.AsBoolean();
  // A cleared limit becomes 0 and not the default of 250, which is used just when the row is
  // created.
  p.MaxCount = static_cast<int>(OptionalInt(params, fMaxCount).value_or(0));
  // A row without a peculiarity is left out, while the loop below keeps each sign row even when
  // its location or sign is empty. Both loops move the cursor to the end of their dataset.
  for (osob.First(); !osob.Eof(); osob.Next())
    if (auto peculiarity = OptionalInt(osob, fPeculiarity)) p.Peculiarities.push_back(*peculiarity);
  for (prim.First(); !prim.Eof(); prim.Next()) {
    TIdentSignRow row;
    row.Location = OptionalInt(prim, fLocation);
    row.Sign = OptionalInt(prim, fSign);
    const ui::TField& note = prim.FieldByName(fNote);
    row.Note = note.IsNull() ? "" : note.AsString();
    p.Signs.push_back(std::move(row));
  }
  return p;
}

// Supplies the current date, so that the overload it calls gets the date as an argument.
ICursorSpecificationPtr CreateLicoIdentRequest(ui::TDataSet& params, ui::TDataSet& osob, ui::TDataSet& prim) {
  return CreateLicoIdentRequest(IdentRequestParamsOf(params, osob, prim), core::Today());
}

// The two age bounds are judged together whichever of them is being edited, because the fault lies
// in the pair. A non-empty text from CheckIdentAgeBounds is the refusal; otherwise the ordinary
// validation follows.
void TSingleReqParamsFieldValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == fAgeFrom || field.FieldName() == fAgeTo) {
    ui::TDataSet& row = field.DataSet();
    auto age = [&](const char* name) -> std::optional<int> {
      if (auto v = OptionalInt(row, name)) return static_cast<int>(*v);
      return std::nullopt;
    };
    const std::string refusal = CheckIdentAgeBounds(age(fAgeFrom), age(fAgeTo));
    if (!refusal.empty()) throw ui::EAbortValidation(refusal);
  }
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
}

// Watches the "looks like" field and corrects the lower age bound later, not at once. The two
// handlers are kept as members so that they can be removed with the values they were installed
// with.
TIdentLooksOlderRule::TIdentLooksOlderRule(ui::TDataSet& params, ui::TComponent* ageToEditor)
    : params_(params),
      ageToEditor_(ageToEditor),
      changed_(core::EventMethod(this, &TIdentLooksOlderRule::OnLooksLikeChange)),
      fire_(core::EventMethod(this, &TIdentLooksOlderRule::Fire)) {
  core::InstallEventHandler(&params_, ui::evDataSetFieldChange, changed_);
}

// Both handlers point at this object, so the armed ones and the permanent one have to go before it
// does.
TIdentLooksOlderRule::~TIdentLooksOlderRule() {
  Arm(false);
  core::RemoveEventHandler(&params_, ui::evDataSetFieldChange, changed_);
}

// Choosing the "looks older" type only arms the rule. It fires when the upper age editor is left
// or before the row is posted, whichever comes first, so the user can finish entering ages.
void TIdentLooksOlderRule::OnLooksLikeChange(core::TComEvent& event) {
  core::PassEvent(event);
  auto* field = event.DataAs<ui::TField>();
  if (!field || field->FieldName() != fLooksLike || field->IsNull()) return;
  if (field->AsInteger() == kLooksOlderType) Arm(true);
}

// Works on the values current at this moment, not on those at arming. Disarming comes first, so
// the rule runs once per choice, and leaving the editor does not lead to a second correction on
// the post.
void TIdentLooksOlderRule::Fire(core::TComEvent& event) {
  Arm(false);
  TIdentRequestParams rule;
  rule.LooksLike = OptionalInt(params_, fLooksLike);
  if (auto from = OptionalInt(params_, fAgeFrom)) rule.AgeFrom = static_cast<int>(*from);
  const std::optional<int> before = rule.AgeFrom;
  ApplyLooksOlderRule(rule);
  if (rule.AgeFrom != before) {
    // On leaving the editor the row may be merely browsed and must be put into edit before it is
    // written. Before a post it is already being edited, and the corrected age becomes part of
    // that post.
    if (params_.State() == ui::dsBrowse) params_.Edit();
    params_.FieldByName(fAgeFrom).set_Value(core::Variant(*rule.AgeFrom));
  }
  // Passed on last, so the handlers that follow see the corrected age.
  core::PassEvent(event);
}

// Installs or removes both triggers together. The test of the flag keeps a second "looks older"
// choice from installing them twice. The editor is optional: without one the rule still fires
// before the post.
void TIdentLooksOlderRule::Arm(bool on) {
  if (armed_ == on) return;
  armed_ = on;
  if (ageToEditor_) core::SetupEventHandler(ageToEditor_, ui::evEditExit, fire_, on);
  core::SetupEventHandler(&params_, ui::evDataSetBeforePost, fire_, on);
}

}  // namespace qel
