/*
 * Decides whether the signed-in user may change a record by comparing the user's territorial
 * department with the record's, and enables or disables a card's fields accordingly.
 * DecideForRecord is the common core: it reads the table's lock, looks for an edit right that
 * lifts it, then compares the record's organ and finally tries the table's own rule. On a card,
 * TFHDepartAccessCheck waits for an idle turn, hooks the preparing of records and applies the
 * answer to the main dataset and its detail datasets.
 */
#include "qel/core/departaccesscheck.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "core/casefold.h"
#include "core/events.h"
#include "core/idle.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "dataschema/schemaspec.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/admsitebyaddress.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/qeldbo.h"
#include "qel/core/selectfirst.h"
#include "qel/core/triggerattributes.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

// Sent to the main dataset with a TDataSetClosingListEvent, so that handlers can take detail
// datasets off the list before they are locked or unlocked.
const char* const evEventDataSetClosingList = "1Z80QBEVL";

namespace {

// The two values of "КодАлгИзм" that lock a table: 1 demands the user's own organ, 3 also admits
// organs below it. ReadTableLock treats any other value as no lock.
constexpr int kDepartAccessAlgorithmOwnDepart = 1;
constexpr int kDepartAccessAlgorithmDepartAndBelow = 3;
constexpr std::uint8_t kDepartAccessEventCategory = 2;
const char* const kDepartAccessDepartField = "КодОМ";
const char* const kParamLoginName = "Dravo.Login";

ui::TDravoConnection& DepartAccessConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных не связан с соединением");
  return *connection;
}

// Empty and null values become a default code, so FromVariant is never called on them and callers
// can compare the result without a check of their own.
dataschema::TCodeValue CodeOf(const core::Variant& value) {
  return value.IsEmptyOrNull() ? dataschema::TCodeValue() : dataschema::TCodeValue::FromVariant(value);
}

dataschema::TCodeValue UserTerritorialDepart(ui::TDravoConnection& connection) {
  return CodeOf(GetCurrentUserTerritorialDepartCode(connection).AsVariant());
}

bool DepartAccessIsAccObjectDBObjectName(const std::string& name) {
  for (const std::string& object : GetAccObjectDBObjectNames())
    if (core::SameText(object, name)) return true;
  return false;
}

// The table of a dataset's name: an accounting object's name stands for its table.
std::string LockTableName(const std::string& name) {
  if (!DepartAccessIsAccObjectDBObjectName(name)) return name;
  std::string table;
  // A failed lookup gives an empty name, which ReadTableLock reports as no lock.
  return TryGetTableNameByDBObjectName(name, table) ? table : std::string();
}

// "КодАлгИзм" and "КодТаблицы" of one snS_TABLES row; HasEditRight needs the table code to look
// for an exemption.
struct TTableLock {
  int Algorithm = 0;
  core::Variant TableCode;
};

std::optional<TTableLock> ReadTableLock(ui::TDravoConnection& connection, const std::string& table) {
  if (table.empty()) return std::nullopt;
  bool found = false;
  // The values come back in the order of the requested fields: row[0] is the algorithm, row[1] the
  // table code. Keep the list and the indexes in step.
  const std::vector<dataschema::TFieldValue> row = detail::SelectFirstRow(
      connection, snS_TABLES, {"КодАлгИзм", "КодТаблицы"}, "Таблица", core::Variant(table), &found);
  if (!found || !row[0].HasData()) return std::nullopt;
  const int algorithm = static_cast<int>(row[0].AsInt64());
  // Filtering here lets DepartAccessPassesAlgorithm test for 1 and treat everything else as 3. A
  // row holding 2, for example, leaves the table unlocked.
  if (algorithm != kDepartAccessAlgorithmOwnDepart && algorithm != kDepartAccessAlgorithmDepartAndBelow)
    return std::nullopt;
  return TTableLock{algorithm, row[1].AsVariant()};
}

}  // namespace

// Takes the code from the session's user record when that is open and has a row, otherwise from
// the USERS row named by the login. The result is nullopt when neither way yields a code, and
// HasEditRight then finds no right.
std::optional<std::int64_t> CurrentUserPersonalCode(ui::TDravoConnection& connection) {
  ui::TDBSession* session = connection.DBSession();
  ui::TDataSet* user = session ? session->UserRecord() : nullptr;
  if (user && user->Active() && !user->IsEmpty()) {
    ui::TField* code = user->FindField("ЛичныйКод");
    // An open user record is final: if its code is missing or null, the login is not tried.
    if (!code || code->IsNull()) return std::nullopt;
    return code->AsInteger();
  }
  // A server-side connection has no user record: its login names the USERS row.
  const std::string login = connection.get_Param(kParamLoginName);
  if (login.empty()) return std::nullopt;
  const dataschema::TFieldValue code =
      detail::SelectFirstValue(connection, snUSERS, "ЛичныйКод", ui::kUserCodeField, core::Variant(login));
  if (!code.HasData()) return std::nullopt;
  return code.AsInt64();
}

namespace {

// The right is the mere existence of a snEDIT_RTS row joining this table code and the user's
// personal code. Without either code there is nothing to look up and the lock stays in force.
bool HasEditRight(ui::TDravoConnection& connection, const core::Variant& tableCode) {
  if (tableCode.IsEmptyOrNull()) return false;
  const std::optional<std::int64_t> personal = CurrentUserPersonalCode(connection);
  if (!personal) return false;
  return !ui::CreateDataSetSelector(connection, std::string(snEDIT_RTS), {"КодТаблицы"},
                                    {{"КодТаблицы", tableCode}, {"ЛичныйКод", core::Variant(*personal)}})
              ->IsEmpty();
}

// Step D: the user's territorial department (first) against the record's organ (second).
bool DepartAccessPassesAlgorithm(ui::TDravoConnection& connection, int algorithm, const dataschema::TCodeValue& organ) {
  // The argument order matters, because the result tells where the second code stands relative to
  // the first. Swapped, algorithm 3 would let a subordinate department change the records of the
  // one above it.
  const int relation = dataschema::CompareCodeValues(UserTerritorialDepart(connection), organ);
  if (algorithm == kDepartAccessAlgorithmOwnDepart) return relation == dataschema::kCodesEqual;
  // For a user of organ A, algorithm 3 passes records of A, of its children and of deeper
  // descendants; under algorithm 1 the same child's record has already been refused above.
  return relation == dataschema::kCodesEqual || relation == dataschema::kSecondIsChild ||
         relation == dataschema::kSecondIsDescendant;
}

// The record's value of a field: from the dataset when it has the field, else read from its
// table by the record's id (Null when the row is not found).
core::Variant DepartAccessRecordValue(ui::TDataSet& dataSet, const dataschema::ITableSpec& table,
                                      const std::string& field) {
  if (ui::TField* own = dataSet.FindField(field)) return own->get_Value();
  const std::vector<std::string>& id = table.RecordIdFieldNames();
  // The lookup matches a single key field, so a table with a composite record id gives Null here.
  if (id.size() != 1) return core::Variant::Null();
  ui::TField* key = dataSet.FindField(id.front());
  if (!key || key->IsNull()) return core::Variant::Null();
  return detail::SelectFirstValue(DepartAccessConnectionOf(dataSet), table.Name(), field, id.front(), key->get_Value())
      .AsVariant();
}

// Step C: the record's department, mapped to its territorial organ; nullopt when the
// record has no way to a department (neither its own "КодОМ" nor a property reference).
std::optional<dataschema::TCodeValue> RecordTerritorialOrgan(ui::TDataSet& dataSet, const std::string& tableName) {
  ui::TDravoConnection& connection = DepartAccessConnectionOf(dataSet);
  core::Variant depart;
  // The dataset's own "КодОМ" wins; the schema is searched for a property reference only when the
  // field is absent, not when it is merely null.
  if (ui::TField* own = dataSet.FindField(kDepartAccessDepartField)) {
    depart = own->get_Value();
  } else {
    const dataschema::IDBSchemaSpecPtr dictionary = connection.GetDBSchemaSpec();
    dataschema::ITableSpecPtr table;
    if (!dictionary || !dictionary->TryGetTableSpec(tableName, table)) return std::nullopt;
    std::string ownerField;
    const dataschema::TForeignKeySpec* reference = FindDepartPropertyReference(*dictionary, *table, ownerField);
    if (!reference) return std::nullopt;
    const core::Variant owner = DepartAccessRecordValue(dataSet, *table, reference->Fields.front());
    // An empty code is not the same answer as nullopt: DecideForRecord allows the change on
    // nullopt, whereas an empty code still goes through the algorithm's comparison.
    if (owner.IsEmptyOrNull()) return dataschema::TCodeValue();
    depart = detail::SelectFirstValue(connection, reference->RefTable, kDepartAccessDepartField, ownerField, owner)
                 .AsVariant();
  }
  if (depart.IsEmptyOrNull()) return dataschema::TCodeValue();
  // The stored department may be any S_OVD row, while the user's side is a territorial organ, so
  // the department is mapped to its "Терр.орган" before the two are compared.
  const dataschema::TFieldValue organ =
      detail::SelectFirstValue(connection, snS_OVD, "Терр.орган", kDepartAccessDepartField, depart);
  return CodeOf(organ.AsVariant());
}

// The newest weapon control card's department of the weapon.
std::optional<core::Variant> WeaponCardDepart(ui::TDataSet& dataSet) {
  ui::TField* weapon = dataSet.FindField("КодОружия");
  if (!weapon || weapon->IsNull()) return std::nullopt;
  auto cards = ui::CreateDataSetSelector(DepartAccessConnectionOf(dataSet), std::string(snKART_OR),
                                         {kDepartAccessDepartField, "ДатаРегист", "ДатаИзмен.", "ВремяИзмен"},
                                         {{"КодОружия", weapon->get_Value()}});
  std::optional<core::Variant> newest;
  std::tuple<double, double, double> newestKey{};
  auto number = [&](const char* field) {
    const ui::TField& f = cards->FieldByName(field);
    // A null date or time counts as lower than any real one, so a card with the field filled beats
    // a card without it when the earlier parts of the key are equal.
    return f.IsNull() ? -1.0e300 : f.get_Value().AsDouble();
  };
  for (cards->First(); !cards->Eof(); cards->Next()) {
    const std::tuple<double, double, double> key{number("ДатаРегист"), number("ДатаИзмен."), number("ВремяИзмен")};
    // Tuples compare by registration date, then change date, then change time. Of keys (45000,
    // 45010, 0.25) and (45000, 45010, 0.5) the second wins. The strict comparison keeps the first
    // card read when keys are equal.
    if (!newest || key > newestKey) {
      newest = cards->FieldByName(kDepartAccessDepartField).get_Value();
      newestKey = key;
    }
  }
  // Still nullopt when the weapon has no cards, which makes PassesTableRule refuse; a newest card
  // with a null department gives a Null value instead.
  return newest;
}

// The department of the address's administrative site.
std::optional<core::Variant> AddressSiteDepart(ui::TDataSet& dataSet) {
  ui::TField* address = dataSet.FindField("КодАдреса");
  if (!address) return std::nullopt;
  core::Variant site;
  // Each step that finds nothing ends in nullopt: no address field, no site for the address, or no
  // snSO_ADM row for the site.
  if (!TryFoundAdmSiteByAddress(DepartAccessConnectionOf(dataSet), *address, site)) return std::nullopt;
  bool found = false;
  const std::vector<dataschema::TFieldValue> row = detail::SelectFirstRow(
      DepartAccessConnectionOf(dataSet), snSO_ADM, {kDepartAccessDepartField}, "АдмУчасток", site, &found);
  if (!found) return std::nullopt;
  return row[0].AsVariant();
}

// Step 5c: the table's own rule.
bool PassesTableRule(ui::TDataSet& dataSet, const std::string& table, int algorithm) {
  // Stays nullopt for tables other than snO_ORUJ and snO_ADRESS, so they have no second chance
  // after the organ comparison has failed.
  std::optional<core::Variant> depart;
  if (core::SameText(table, snO_ORUJ))
    depart = WeaponCardDepart(dataSet);
  else if (core::SameText(table, snO_ADRESS))
    depart = AddressSiteDepart(dataSet);
  if (!depart) return false;
  // The department found here is compared as it stands, without the mapping to "Терр.орган" that
  // RecordTerritorialOrgan makes.
  return DepartAccessPassesAlgorithm(DepartAccessConnectionOf(dataSet), algorithm, CodeOf(*depart));
}

// Step B: a fabula of an event belongs to the event's department.
bool FabulaChangeAllowed(ui::TDataSet& dataSet) {
  ui::TDravoConnection& connection = DepartAccessConnectionOf(dataSet);
  ui::TField* object = dataSet.FindField("КодОбъекта");
  const core::Variant code = object ? object->get_Value() : core::Variant::Null();
  // Fabulas of objects in other categories are not restricted by this rule, and neither is one
  // whose event row is not found below.
  if (AccObjectCategoryByObjectCode(connection, code) != kDepartAccessEventCategory) return true;
  bool found = false;
  const std::vector<dataschema::TFieldValue> row =
      detail::SelectFirstRow(connection, snO_SOBIT, {kDepartAccessDepartField}, "КодОбъекта", code, &found);
  if (!found) return true;
  // Demands equality whatever the algorithm, since fabulas are decided before any table lock is
  // read; a department below the user's does not pass.
  return dataschema::CompareCodeValues(CodeOf(row[0].AsVariant()), UserTerritorialDepart(connection)) ==
         dataschema::kCodesEqual;
}

// The order sets the precedence: the fabula rule stands alone, an unlocked table allows
// everything, and an edit right overrides the departments. After that one success is enough, so
// the table's rule is asked only when the record's organ has failed the algorithm.
bool DecideForRecord(ui::TDataSet& dataSet) {
  const std::string name = dataSet.GetTableName();
  if (core::SameText(name, snOB_D_FAB)) return FabulaChangeAllowed(dataSet);
  const std::string table = LockTableName(name);
  ui::TDravoConnection& connection = DepartAccessConnectionOf(dataSet);
  const std::optional<TTableLock> lock = ReadTableLock(connection, table);
  if (!lock) return true;
  if (HasEditRight(connection, lock->TableCode)) return true;
  const std::optional<dataschema::TCodeValue> organ = RecordTerritorialOrgan(dataSet, table);
  // A record with no way to a department cannot be judged by one, so the change is allowed.
  if (!organ || DepartAccessPassesAlgorithm(connection, lock->Algorithm, *organ)) return true;
  return PassesTableRule(dataSet, table, lock->Algorithm);
}

}  // namespace

// Returns the first single-field property reference whose target table has a "КодОМ" field, and
// puts the target's matching field into ownerField, which stays untouched when nullptr is
// returned. The pointer leads into the table's key list, so the caller must keep the table spec
// alive while using it.
const dataschema::TForeignKeySpec* FindDepartPropertyReference(const dataschema::IDBSchemaSpec& dictionary,
                                                             const dataschema::ITableSpec& table,
                                                             std::string& ownerField) {
  for (const dataschema::TForeignKeySpec& key : table.ForeignKeys()) {
    if (!key.PropertyReference || key.Fields.size() != 1) continue;
    dataschema::ITableSpecPtr owner;
    if (!dictionary.TryGetTableSpec(key.RefTable, owner) || !owner->FindField(kDepartAccessDepartField)) continue;
    // A key that names no target field refers to the target's record id, which is usable only when
    // it is one field; otherwise the search goes on with the next key.
    if (!key.RefFields.empty())
      ownerField = key.RefFields.front();
    else if (owner->RecordIdFieldNames().size() == 1)
      ownerField = owner->RecordIdFieldNames().front();
    else
      continue;
    return &key;
  }
  return nullptr;
}

// Fields without a spec, such as those the table does not know, are locked too; only the exempt
// mark keeps a field out.
bool TDepartRecordChangeDisabler::NeedDisableField(const dataschema::IFieldSpec* fieldSpec) {
  return !fieldSpec || !fieldSpec->HasAttribute(kDepartLockExemptFieldMark);
}

// Enables or disables fields in the record controller under this algorithm's own id, so the same
// id must be used for locking and for unlocking. Exempt fields are skipped in both directions. A
// dataset without a table spec has all its fields switched.
void TDepartRecordChangeDisabler::SetChangeEnabled(ui::TDataSet& dataSet, bool enabled) {
  ui::TDataSetRecordController& controller = ui::CreateRecordController(dataSet);
  const dataschema::ITableSpecPtr table = dataSet.GetTableSpec();
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    const std::string field = dataSet.Fields(i).FieldName();
    const dataschema::IFieldSpecPtr spec = table ? table->FindField(field) : nullptr;
    if (NeedDisableField(spec.get())) controller.SetFieldEnabled(nullptr, GetAlgorithmId(), field, enabled);
  }
}

// Answers for a record on screen. The attribute kAttrDepartLockOff lifts the check, and a record
// already being edited or inserted passes, so the lock does not fall on it halfway through.
bool IsRecordChangeAllowedByDepart(ui::TDataSet& dataSet) {
  if (HasTriggerAttribute(dataSet, kAttrDepartLockOff)) return true;
  if (dataSet.State() == ui::dsEdit || dataSet.State() == ui::dsInsert) return true;
  return DecideForRecord(dataSet);
}

// Skips both shortcuts, so neither the dataset's state nor the kAttrDepartLockOff attribute
// affects the answer.
bool IsStoredRecordChangeAllowedByDepart(ui::TDataSet& dataSet) { return DecideForRecord(dataSet); }

bool IsTableUnderDepartLock(ui::TDravoConnection& connection, const std::string& tableName) {
  return ReadTableLock(connection, LockTableName(tableName)).has_value();
}

// ---- the card handler

TFHDepartAccessCheck::TFHDepartAccessCheck(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  // The dataset may go before the handler does, hence the checked Get() at each use. Hooking is
  // left to the idle turn set up next.
  data_ = GetDataSet();
  idle_ = std::make_unique<core::tIdleClient>([this] { OnFirstIdle(); }, true);
}

TFHDepartAccessCheck::~TFHDepartAccessCheck() {
  // Without the hook there is nothing to undo. The controller is looked up rather than created, as
  // it may already be gone.
  if (!hooked_) return;
  if (ui::TDataSet* data = data_.Get())
    if (ui::TDataSetRecordController* controller = ui::GetRecordController(data))
      core::RemoveEventHandler(controller, ui::evPrepareRecord,
                               core::EventMethod(this, &TFHDepartAccessCheck::OnPrepareRecord));
}

void TFHDepartAccessCheck::OnFirstIdle() {
  ui::TDataSet* data = data_.Get();
  if (data) {
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*data);
    core::InstallEventHandler(&controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHDepartAccessCheck::OnPrepareRecord));
    hooked_ = true;
    // A dataset that is already open may have prepared its record before the hook existed, so its
    // current record is handled at once.
    if (data->Active()) Apply();
  }
  // The idle client ran its one turn; it goes at the next safe moment, not inside its own call.
  idle_->SetEnabled(false);
}

void TFHDepartAccessCheck::OnPrepareRecord(core::TComEvent& event) {
  // Passes the event on before applying the lock, so Apply sees the record as that call leaves it.
  core::PassEvent(event);
  Apply();
}

namespace {

// The datasets of the data sources under component, each once.
void CollectDataSets(ui::TComponent& component, std::vector<ui::TDataSet*>& dataSets) {
  if (auto* source = dynamic_cast<ui::TDataSourceComponent*>(&component))
    if (ui::TDataSet* dataSet = source->DataSet())
      if (std::find(dataSets.begin(), dataSets.end(), dataSet) == dataSets.end()) dataSets.push_back(dataSet);
  for (ui::TComponent* child : component.Children()) CollectDataSets(*child, dataSets);
}

}  // namespace

std::vector<ui::TDataSet*> TFHDepartAccessCheck::DataSetsToClose(ui::TDataSet& main) {
  // The main dataset goes in first so that CollectDataSets treats it as known and does not add it
  // again; it is then erased, because Apply handles it separately.
  std::vector<ui::TDataSet*> dataSets{&main};
  CollectDataSets(Form().Root(), dataSets);
  dataSets.erase(dataSets.begin());
  TDataSetClosingListEvent list{TDepartRecordChangeDisabler::GetAlgorithmId(), {}};
  for (ui::TDataSet* dataSet : dataSets) list.Items.push_back(dataSet);
  core::SendEvent(&main, evEventDataSetClosingList, &list);
  std::vector<ui::TDataSet*> left;
  // Handlers may have removed or added items. Keeping just those collected from this card prevents
  // an added foreign dataset from being locked along with it.
  for (core::TWBaseClass* item : list.Items)
    if (auto* dataSet = dynamic_cast<ui::TDataSet*>(item);
        dataSet && std::find(dataSets.begin(), dataSets.end(), dataSet) != dataSets.end())
      left.push_back(dataSet);
  return left;
}

void TFHDepartAccessCheck::Apply() {
  ui::TDataSet* data = data_.Get();
  if (!data || !data->Active()) return;
  // An empty dataset has no record to judge unless one is being inserted.
  if (data->IsEmpty() && data->State() != ui::dsInsert) return;
  // Decided once, from the main record, and then applied to the details as well; their own
  // departments are not consulted. A true answer enables the fields again after an earlier record
  // had them locked.
  const bool allowed = IsRecordChangeAllowedByDepart(*data);
  TDepartRecordChangeDisabler::SetChangeEnabled(*data, allowed);
  // The details the card edits (those with a record controller) follow their record; only
  // the card's own datasets are taken from the list.
  for (ui::TDataSet* dataSet : DataSetsToClose(*data))
    if (ui::GetRecordController(dataSet)) TDepartRecordChangeDisabler::SetChangeEnabled(*dataSet, allowed);
}

void InstallFormHandler_DepartAccessCheck(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHDepartAccessCheck>(form));
}

}  // namespace qel
