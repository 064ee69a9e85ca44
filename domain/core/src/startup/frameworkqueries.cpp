/*
 * Answers queries the framework sends as events: whether project options may be changed, what
 * error text to show, which table a form's help belongs to, which memo field to search first and
 * whether a field is filled together with its pair. Each handler reads a data structure from the
 * event and writes its answer back into it. FillFrameworkQueryRows puts the handlers into the
 * start-up rows of qelcnstr.cpp, so it has to run before StartQelcnstr copies those rows.
 */
#include "qel/core/frameworkqueries.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "core/casefold.h"
#include "core/events.h"
#include "presets/logindefaults.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qelcnstr.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbobjectspec.h"
#include "ui/field.h"

namespace qel {

// StartQelcnstr installs the handlers under the ids written in kRows, rows 20, 32, 30 and 31, so a
// change here has to be made there too.
const char* const evMayChangePrjOptions = "D5G7BOTOO";
const char* const evGetTableNameForFormHelp = "6NB45Q9I";
const char* const evMemoSearchFields = "JIRDGHK9A";
const char* const evDateTimeFieldPairs = "IXTTUEQBT";
const char* const SAbstractPartNotFound =
    "\"Абстрактная\" часть объекта не найдена. Запустите пункт контроля целостности \"Соответствие абстрактной и "
    "доп. частей\".";

namespace {

constexpr std::string_view kPlotTable = snOB_D_FAB;
constexpr std::string_view kPlotField = "Фабула";
constexpr std::string_view kEventObject = "OBJECT_EVENT";
// The event's fields the framework offers to fill together with their pair.
constexpr std::array<std::string_view, 6> kEventDateTimeFields = {"ДатаСоверш", "ВремяСовер", "ДатаСообщ",
                                                                  "КодФормПос", "КодСпсПост", "Отв.Дежурн"};

std::mutex g_rightMutex;
std::function<bool(ui::TDravoConnection&)> g_changePrjOptionsRight;

// Copies the check under the lock and runs it afterwards, so the check may itself call
// SetChangePrjOptionsRight. With none set, the right is refused.
bool HasChangePrjOptionsRight(ui::TDravoConnection& connection) {
  std::function<bool(ui::TDravoConnection&)> right;
  {
    std::lock_guard lock(g_rightMutex);
    right = g_changePrjOptionsRight;
  }
  return right && right(connection);
}

}  // namespace

void SetChangePrjOptionsRight(std::function<bool(ui::TDravoConnection&)> right) {
  std::lock_guard lock(g_rightMutex);
  g_changePrjOptionsRight = std::move(right);
}

void OnMayChangePrjOptions(void*, core::TComEvent& event) {
  // The other handlers answer first; a yes from them stands, and only a no is decided again here.
  core::PassEvent(event);
  auto* data = event.DataAs<TEvent_MayChangePrjOptions>();
  if (!data || data->Answer) return;
  data->Answer = data->Connection && data->Connection->Connected() && HasChangePrjOptionsRight(*data->Connection);
}

void OnDBObjectErrorText(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TEvent_DBObjectErrorText>();
  if (!data) return;
  // A null error or one of another type gives a null pointer here, and the text already in the
  // event stays.
  const auto* missingPart = dynamic_cast<const ui::EDBObjectTablePart_CantFindObjectPart*>(data->Error);
  if (missingPart && core::SameText(missingPart->TableName(), snA_OBJEKT)) data->Text = SAbstractPartNotFound;
}

void OnGetTableNameForFormHelp(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_GetTableNameForFormHelp>();
  if (!data) return;
  std::string table;
  if (!TryGetTableNameByDBObjectName(data->Name, table)) return;
  data->TableName = table;
  event.Handled = true;
}

void OnMemoSearchFields(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_MemoSearchFields>();
  if (!data || !data->GridDataSet) return;
  ui::TDravoConnection* connection = data->GridDataSet->GetDBConnection();
  std::string table;
  if (!connection || !ui::TryGetTableName(data->GridDataSet, table) || table.empty()) return;
  // Grids on tables that are neither the abstract one nor an accounting object keep their field
  // order.
  if (!core::SameText(table, snA_OBJEKT) && !IsTableAccObject(*connection, table)) return;
  // Only the first match moves: fields A, B, plot, C become plot, A, B, C.
  auto plot = std::find_if(data->Fields.begin(), data->Fields.end(), [](const TMemoSearchField& field) {
    return core::SameText(field.TableName, kPlotTable) && field.FieldName == kPlotField;
  });
  // The others keep their order behind it.
  if (plot != data->Fields.end()) std::rotate(data->Fields.begin(), plot, plot + 1);
}

void OnDateTimeFieldPairs(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<TEvent_DateTimeFieldPairs>();
  if (!data || data->Answer || !data->Field) return;
  const std::string name = data->Field->FieldName();
  if (std::find(kEventDateTimeFields.begin(), kEventDateTimeFields.end(), name) == kEventDateTimeFields.end()) return;
  std::string table;
  // Only an empty field of the event table qualifies. TryGetTableName has to stand before
  // SameText, which reads the table name it fills in.
  data->Answer = data->Field->IsNull() && ui::TryGetTableName(&data->Field->DataSet(), table) &&
                 core::SameText(table, kEventObject);
}

void FillFrameworkQueryRows() {
  // A row takes one handler: a second call without ClearQelcnstrSlots in between fails the
  // contract in SlotToFill.
  SetQelcnstrEventHandler(TQelcnstrRow::DBObjectErrorText, core::ProcToEventHandler(OnDBObjectErrorText));
  SetQelcnstrEventHandler(TQelcnstrRow::MayChangePrjOptions, core::ProcToEventHandler(OnMayChangePrjOptions));
  SetQelcnstrEventHandler(TQelcnstrRow::AfterLogIn, core::ProcToEventHandler(OnAfterLogIn));
  SetQelcnstrEventHandler(TQelcnstrRow::MemoSearchFields, core::ProcToEventHandler(OnMemoSearchFields));
  SetQelcnstrEventHandler(TQelcnstrRow::DateTimeFieldPairs, core::ProcToEventHandler(OnDateTimeFieldPairs));
  SetQelcnstrEventHandler(TQelcnstrRow::GetTableNameForFormHelp, core::ProcToEventHandler(OnGetTableNameForFormHelp));
}

}  // namespace qel
