/*
 * Keeps accounts consistent with staff departments and unblocked logins unique. The department
 * rule is checked from both sides: saving a user looks up the employee's department, and saving an
 * employee runs a stored request for accounts that would fall outside it. The login rule is
 * checked by a query while the user is edited and again by the database index, whose error a table
 * trigger rewords. The stored request and the trigger's event handler must be installed before
 * use.
 */
#include "offencevalidators/uservalidators.h"

#include "cardfields/cardfieldkit.h"
#include "core/events.h"
#include "core/format.h"
#include "dataschema/codecompare.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qeldbc.h"
#include "qel/core/regiondatacache.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/selector.h"
#include "ui/storedrequests.h"
#include "ui/triggers.h"

namespace qel {

const char* const kUsersOutsideEmployeeDepartRequest = "{20604526-106F-4B3B-B39E-D49A0AA668BA}";
// Must equal the index name in the database, because IsLoginIndexViolation looks for it in the
// error text.
const char* const kUsersUnblockedLoginIndex = "USERS_UNBLOCKED_LOGIN";

using namespace stmtree;

namespace {

const char* const kDepart = "КодОМ";
const char* const kEmployee = "КодСотрудн";
const char* const kLogin = "КодПольз.";
const char* const kBlocked = "Заблокиров";
const char* const kUserKey = "ЛичныйКод";

const char* const kUserOutsideEmployeeDepart =
    "Данные пользователя не будут сохранены, поскольку не выполняется условие:\rОП пользователя подчинен или равен ОП "
    "сотрудника, соответствующего пользователю:\rОП пользователя: %s\rОП сотрудника, соответствующего "
    "пользователю:\r%s";
const char* const kEmployeeUsersOutside =
    "Данные сотрудника не будут сохранены, поскольку среди ОП пользователей, под которыми сотрудник входит в "
    "программу, присутствуют ОП, не подчиненные ОП сотрудника. Обратитесь к администратору.";

// The upper department is passed first, so "second is child" or "descendant" means that depart
// lies below it. Swapping the arguments would turn the rule round.
bool IsAtOrBelow(const core::Variant& depart, const core::Variant& upper) {
  const int relation = dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(upper),
                                                     dataschema::TCodeValue::FromVariant(depart));
  return relation == dataschema::kSecondIsChild || relation == dataschema::kSecondIsDescendant ||
         relation == dataschema::kCodesEqual;
}

// A null flag counts as not blocked, so such a user is still held to the login rule.
bool IsBlocked(const ui::TDataSet& dataSet) {
  const ui::TField& blocked = dataSet.FieldByName(kBlocked);
  return !blocked.IsNull() && blocked.AsBoolean();
}

void CheckUserDepart(const ui::TField& depart) {
  ui::TDataSet& dataSet = depart.DataSet();
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  if (!connection || !detail::FieldHasData(depart)) return;
  bool found = false;
  const core::Variant employeeDepart = detail::LookupValue(*connection, snSO_OPER, kDepart, kEmployee,
                                                           dataSet.FieldByName(kEmployee).get_Value(), found);
  // An employee who isn't found or has no department sets no bound, so the user passes.
  if (!found || employeeDepart.IsEmptyOrNull() || IsAtOrBelow(depart.get_Value(), employeeDepart)) return;
  throw ui::EAbortValidation(core::Format(
      kUserOutsideEmployeeDepart,
      {GetDepartNameByCode(*connection, depart.get_Value()), GetDepartNameByCode(*connection, employeeDepart)}));
}

// A blocked user may share a login, so its record isn't compared with others.
void CheckLogin(const ui::TField& login, bool inserting) {
  ui::TDataSet& dataSet = login.DataSet();
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  if (!connection || !detail::FieldHasData(login) || IsBlocked(dataSet)) return;
  const core::Variant own = dataSet.FieldByName(kUserKey).get_Value();
  auto others = ui::CreateDataSetSelector(*connection, std::string(snUSERS), {kUserKey},
                                          {{kLogin, login.get_Value()}, {kBlocked, core::Variant(false)}});
  // The result may contain the record's own saved row. With own key 7, a single row 7 passes,
  // while rows 7 and 12 are refused at 12. During an insert no row can be the record itself, so
  // any row found is a refusal.
  for (others->First(); !others->Eof(); others->Next()) {
    // The record itself is no other user, except while it is being inserted.
    if (!inserting && !own.IsEmptyOrNull() && others->Fields(0).get_Value().AsInt64() == own.AsInt64()) continue;
    throw ui::EAbortValidation(UnblockedLoginTakenText(ui::FieldDisplayName(login)));
  }
}

// Selects accounts that break the rule, so an empty result means the employee's department is
// acceptable. The parameter names EMP and DEPART must match those given at registration.
ISelectPtr UsersOutsideEmployeeDepartSelect() {
  return QuerySelect()
      ->Column(QRName("u", kUserKey))
      ->From(std::string(snUSERS), "u")
      ->Where(And({Compare(QRName("u", kEmployee), coEqual, Parameter("EMP")),
                   Not(CompareCode(QRName("u", kDepart), ccoRootAll, Parameter("DEPART")))}));
}

// ---- the login index's violation

const char* const kUniqueViolation = "ORA-00001: unique constraint (";

// Oracle names the constraint as SCHEMA.INDEX in brackets. Searching from the dot to the closing
// bracket works for any schema and doesn't match an index whose name merely begins or ends the
// same way.
bool IsLoginIndexViolation(const std::exception& e) {
  const std::string text = e.what();
  return text.find(kUniqueViolation) != std::string::npos &&
         text.find(std::string(".") + kUsersUnblockedLoginIndex + ")") != std::string::npos;
}

void Trigger_USERS(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TTriggerEventData>();
  try {
    // The event is passed on inside the try block so that an error raised further along can be
    // caught here and reworded.
    core::PassEvent(event);
  } catch (const std::exception& e) {
    // Other errors, and events without a data set to take the label from, are rethrown unchanged.
    if (!data || !data->DataSet || !IsLoginIndexViolation(e)) throw;
    throw core::EError(UnblockedLoginTakenText(ui::FieldDisplayName(data->DataSet->FieldByName(kLogin))));
  }
}

// Reacts only to the application-trigger feature, and only on a connection that offers a trigger
// registry.
void OnDBFeatureCreate(void*, core::TComEvent& event) {
  auto* feature = event.DataAs<ui::TDBFeature>();
  if (feature && feature->Code() == kFeatureApplicationTriggers)
    if (auto* registry = ui::Supports<ui::ITriggerRegistry>(&feature->Connection()))
      registry->RegisterTableTrigger(std::string(snUSERS), core::ProcToEventHandler(&Trigger_USERS));
}

// Installing and removing both use this one stored handler, so removal is given the same handler
// that was installed.
const core::TEventHandler& DBFeatureCreateHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnDBFeatureCreate);
  return handler;
}

}  // namespace

std::string UnblockedLoginTakenText(const std::string& loginFieldLabel) {
  return core::Format(
      "Изменения записи не будут сохранены, поскольку в списке пользователей системы уже существует "
      "незаблокированный пользователь с указанным значением поля \"%s\".",
      {loginFieldLabel});
}

void TUsersFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == kDepart) {
    CheckUserDepart(field);
  } else if (name == kLogin) {
    CheckLogin(field, inserting);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

// Covers the change CheckUserDepart can't see: moving an employee to another department may leave
// existing accounts outside it.
void TSoOperFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  const ui::TField& employee = dataSet.FieldByName(kEmployee);
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  if (!connection || !detail::FieldHasData(employee)) return;
  std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(*connection, kUsersOutsideEmployeeDepartRequest);
  // Parameters are set under the field names; the registration maps them to EMP and DEPART in the
  // query.
  request->SetParam(kEmployee, employee.get_Value());
  request->SetParam(kDepart, dataSet.FieldByName(kDepart).get_Value());
  std::unique_ptr<ui::TDataSet> users = connection->CreateDataSet();
  users->SetRequest(request->TakeQuery());
  users->Open();
  if (!users->IsEmpty()) throw ui::EAbortValidation(kEmployeeUsersOutside);
}

void RegisterUsersOutsideEmployeeDepartRequest(bool install) {
  if (!install) {
    ui::UnregisterStoredRequest(kUsersOutsideEmployeeDepartRequest);
    return;
  }
  // Makes a repeated install harmless, as the request is registered only once.
  if (ui::IsStoredRequestRegistered(kUsersOutsideEmployeeDepartRequest)) return;
  // The function builds a new query on each call, so a caller that takes the query and sets its
  // parameters doesn't share it with another.
  ui::RegisterStoredRequest(kUsersOutsideEmployeeDepartRequest, std::string(snUSERS),
                            {{kEmployee, "INTEGER", "EMP"}, {kDepart, "CODE", "DEPART"}},
                            [] { return Cursor()->SetSelect(UsersOutsideEmployeeDepartSelect()); });
}

// The USERS trigger is registered when a connection's feature is created, so the handler has to be
// in place before that moment.
void InstallUsersLoginTrigger(bool install) {
  if (install)
    core::InstallAppEventHandler(ui::evDBFeatureCreate, DBFeatureCreateHandler());
  else
    core::RemoveAppEventHandler(ui::evDBFeatureCreate, DBFeatureCreateHandler());
}

}  // namespace qel
