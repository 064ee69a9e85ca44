/*
 * Connects the domain core's database questions to the query builders of the common SQL services
 * through application events. Each answering handler first looks at the event's data and leaves it
 * alone when an earlier handler has filled it; otherwise it computes the result and writes it back
 * there. A separate handler waits for connection features and puts the common triggers on
 * connections able to run them. One counted switch under a mutex installs and removes the whole
 * set.
 */
#include "qel/background/commonsqlcnstr.h"

#include <mutex>

#include "core/events.h"
#include "qel/background/commonsqltriggers.h"
#include "qel/background/commonsqlutils.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qelcnstr.h"
#include "qel/core/qeldbmsspec.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/triggers.h"

namespace qel {

namespace {

void OnTryGetRelatedSamePersons(void* /*data*/, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_QelDBMSSpec_TryGetRelatedSamePersons>();
  if (data->Answered) return;  // an earlier unit answered
  ui::TDataSet& persons = *data->DataSet;
  ui::TDravoConnection* connection = persons.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных лица не связан с соединением");
  const ui::TField& code = persons.FieldByName("КодОбъекта");
  // Marked before the query runs, so the question counts as answered even when no related person
  // is found; Result tells the two outcomes apart.
  data->Answered = true;
  data->Result = CommonSQLTryGetRelatedSamePersons(
      *connection, dataschema::TFieldValue(code.DataType(), code.get_Value()), data->OutDataSet);
}

void OnGetActualPersonReq(void* /*data*/, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_QelDBMSSpec_GetActualPersonReq>();
  // This question has no Answered flag: a request already present is the sign of an earlier
  // answer.
  if (data->Request) return;
  data->Request = CommonSQLGetActualPersonReq(*data->Connection, data->PersonCode);
}

void OnBuildSearchTreeCycleReq(void* /*data*/, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_QelDBMSSpec_BuildSearchTreeCycleReq>();
  if (data->Answered) return;
  data->Request = CommonSQL_BuildSearchTreeCycleReq(*data->Connection, data->ResultFieldName, data->StartValue,
                                                    data->NodeValue, data->ParentFieldName, data->KeyFieldName,
                                                    data->TableName);
  data->Answered = true;
  event.Handled = true;
}

void OnGetNextEventRegNumber(void* /*data*/, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_QelDBMSSpec_GetNextEventRegNumber>();
  if (data->Answered) return;
  // With no event registered in that year the maximum is 0 and the number is 1; after 41 comes 42.
  data->Number =
      SelectMaxEventRegNumber(*data->Connection, data->JournalCode, data->DepartmentCode, data->Date) + 1;
  data->Answered = true;
  event.Handled = true;
}

// The application-trigger feature of a connection that runs triggers gets the common ones.
void CommonSqlCnstrOnDBFeatureCreate(void* /*data*/, core::TComEvent& event) {
  // Passed on first, so the feature is examined only after the other handlers have had their turn.
  core::PassEvent(event);
  auto* feature = event.DataAs<ui::TDBFeature>();
  if (!feature || feature->Code() != kFeatureApplicationTriggers) return;
  if (!ui::Supports<ui::ITriggerRegistry>(&feature->Connection())) return;
  RegisterCommonSQLTriggers(feature->Connection());
}

struct TAnswer {
  const char* Event;
  core::TEventProcedure Procedure;
};

// Installation and removal both walk this table forwards, so a new question needs only a row here.
const TAnswer kAnswers[] = {
    {evQelDBMSSpec_TryGetRelatedSamePersons, &OnTryGetRelatedSamePersons},
    {evQelDBMSSpec_GetActualPersonReq, &OnGetActualPersonReq},
    {evQelDBMSSpec_BuildSearchTreeCycleReq, &OnBuildSearchTreeCycleReq},
    {evQelDBMSSpec_GetNextEventRegNumber, &OnGetNextEventRegNumber},
};

std::mutex g_commonSqlCnstrMutex;
// Counts the outstanding installs: after two installs the first removal changes nothing and the
// second takes the handlers away.
int g_commonSqlCnstrInstalled = 0;

}  // namespace

void InstallCommonSQL(bool install) {
  std::lock_guard lock(g_commonSqlCnstrMutex);
  if (install) {
    if (g_commonSqlCnstrInstalled++ > 0) return;
    for (const TAnswer& answer : kAnswers)
      core::InstallAppEventHandler(answer.Event, core::ProcToEventHandler(answer.Procedure));
    InstallSQLAudit(true);
    core::InstallAppEventHandler(ui::evDBFeatureCreate, core::ProcToEventHandler(&CommonSqlCnstrOnDBFeatureCreate));
    return;
  }
  // The zero test comes first, so a removal without an install is ignored and the count never goes
  // negative.
  if (g_commonSqlCnstrInstalled == 0 || --g_commonSqlCnstrInstalled > 0) return;
  core::RemoveAppEventHandler(ui::evDBFeatureCreate, core::ProcToEventHandler(&CommonSqlCnstrOnDBFeatureCreate));
  for (const TAnswer& answer : kAnswers)
    core::RemoveAppEventHandler(answer.Event, core::ProcToEventHandler(answer.Procedure));
  InstallSQLAudit(false);
}

}  // namespace qel
