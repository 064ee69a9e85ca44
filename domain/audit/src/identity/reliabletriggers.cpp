// The application triggers of reliable records: the edit lock keeps a certified person or
// document to the fields that may still change; the certify-on-post trigger certifies a
// card armed for it inside the post's transaction.
#include <array>
#include <string>
#include <string_view>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "identity/assessmentrows.h"
#include "qel/audit/recordassessment.h"
#include "qel/core/triggerattributes.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/selector.h"
#include "ui/transaction.h"
#include "ui/triggers.h"

namespace qel {

// CheckReliableLock fills the four slots by position: the list of editable fields, the
// certification date, the certifier's text and the regional body's name. A reworded text has to
// keep four slots in this order.
const char* const SEditLockRefusal =
    "Возможно изменение только следующих полей: %s. Остальная информация была удостоверена %s пользователем %s. При "
    "необходимости корректировки обратитесь к администратору %s.";
// What the refusal shows the user. The rule itself is in kPersonFreeFields and kDocumentFreeFields
// below, so a field freed or locked there needs its caption added or dropped here too.
const char* const SPersonEditableFields = "Образование, Сейчас, ИНН, Дата смерти, Национальность, Учтен ОП";
const char* const SDocumentEditableFields = "Дата до, Состояние документа, Учтен ОП";

namespace {

// Columns whose change never counts as an edit, for persons and documents alike. Without this list
// a post that touches just the change date or the responsible user would run into the lock.
constexpr std::array<std::string_view, 8> kServiceFields = {"ДатаИзмен.", "ВремяИзмен", "Ответств.", "ДатаПост.",
                                                            "ВремяПост.", "КтоВвел",    "Звучание",  "ОСК"};
// Data columns of a person that stay editable after certification. A column found neither here nor
// in kServiceFields is locked, so a newly added column is locked until it is listed.
constexpr std::array<std::string_view, 6> kPersonFreeFields = {"КодОбразов", "ТекущПреб.", "ДатаСмерт",
                                                               "ИНН",        "КодНацион.", "КодОМ"};
constexpr std::array<std::string_view, 3> kDocumentFreeFields = {"ДатаОконч.", "КодСостоян", "КодОМ"};

// N is deduced, so one function serves the three lists of different length. Names are compared
// through SameText rather than byte by byte.
template <std::size_t N>
bool Listed(const std::array<std::string_view, N>& names, const std::string& field) {
  for (std::string_view name : names)
    if (core::SameText(name, field)) return true;
  return false;
}

// Both triggers start here, so the payload and its dataset are checked once, before the first
// dereference.
ui::TTriggerEventData& EventRecord(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TTriggerEventData>();
  core::Contract(data != nullptr && data->DataSet != nullptr, "Триггер получил событие без набора данных");
  return *data;
}

ui::TDravoConnection& ConnectionOfRecord(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных триггера не связан с соединением");
  return *connection;
}

// Stops at the first locked field that changed. For a person, a change of ИНН and КодОМ gives
// false, while adding a change of Фамилия gives true. The same ИНН change on a document gives
// true, because ИНН is not in the document list.
bool ChangesLockedField(ui::TDataSet& record, bool person) {
  for (int i = 0; i < record.FieldCount(); ++i) {
    ui::TField& field = record.Fields(i);
    const std::string name = field.FieldName();
    if (Listed(kServiceFields, name)) continue;
    if (person ? Listed(kPersonFreeFields, name) : Listed(kDocumentFreeFields, name)) continue;
    if (field.FieldChanged()) return true;
  }
  return false;
}

// "department user name" of the certifier; the department part empty when not found, the
// whole text empty when the user is not.
std::string CertifierText(ui::TDravoConnection& connection, const ui::TField& certifier) {
  // A row certified without a recorded user gives an empty text, so the refusal can still be built
  // and thrown.
  if (certifier.IsNull()) return "";
  std::unique_ptr<ui::TDataSet> user =
      ui::CreateDataSetSelector(connection, "USERS", {"КодОМ", "ИмяПольз."}, {{"ЛичныйКод", certifier.get_Value()}});
  if (user->IsEmpty()) return "";
  std::string department;
  const ui::TField& code = user->FieldByName("КодОМ");
  // The department takes a second lookup: USERS holds its code and S_OVD the name for that code. A
  // null code skips the query and leaves the department part empty.
  if (!code.IsNull()) {
    std::unique_ptr<ui::TDataSet> ovd =
        ui::CreateDataSetSelector(connection, "S_OVD", {"ОтдМилиции"}, {{"КодОМ", code.get_Value()}});
    if (!ovd->IsEmpty()) department = ovd->FieldByName("ОтдМилиции").AsString();
  }
  return department + " " + user->FieldByName("ИмяПольз.").AsString();
}

// Refuses the edit when the stored assessment of the object says it is reliable. No assessment
// row, a null mark or a false mark lets the edit through. The refusal is an exception, so it
// leaves the trigger instead of returning a result.
void CheckReliableLock(ui::TDataSet& record, bool person) {
  ui::TDravoConnection& connection = ConnectionOfRecord(record);
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, detail::kAssessmentTable, {"Достоверн", "ОтвДостов", "ДатаДостов"},
                                {{detail::kObjectIdField, record.FieldByName(detail::kObjectIdField).get_Value()}});
  if (row->IsEmpty()) return;
  const ui::TField& reliable = row->FieldByName("Достоверн");
  if (reliable.IsNull() || !reliable.AsBoolean()) return;
  const ui::TField& date = row->FieldByName("ДатаДостов");
  // AsDateTime is called on a filled date only; a null date leaves its slot in the message empty.
  const std::string dateText = date.IsNull() ? std::string() : core::DateToStr(date.AsDateTime());
  throw core::EError(core::Format(
      SEditLockRefusal, {person ? SPersonEditableFields : SDocumentEditableFields, dateText,
                         CertifierText(connection, row->FieldByName("ОтвДостов")), detail::RegionalBodyName()}));
}

}  // namespace

// Deletion is outside this lock, while the other operations are compared field by field. The
// comparison works on the record in memory and comes first, so the assessment table is queried
// just for posts that touch a locked field.
void Trigger_ReliableEditLock(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = EventRecord(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& record = *data.DataSet;
  // Whatever is not O_LICO is handled as a document. This holds because RegisterIdentUniTriggers
  // puts this trigger on O_LICO and O_DOC alone.
  const bool person = core::SameText(record.GetTableName(), "O_LICO");
  if (ChangesLockedField(record, person)) CheckReliableLock(record, person);
}

// Acts on a record that carries kAttrCertifyOnPost, the attribute the reliable button sets when
// the user agrees to edit and certify. Deletions and records without the attribute are left alone.
void Trigger_CertifyOnPost(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = EventRecord(event);
  ui::TDataSet& record = *data.DataSet;
  if (data.Operation == ui::toDelete || !HasTriggerAttribute(record, kAttrCertifyOnPost)) return;
  ui::TDravoConnection& connection = ConnectionOfRecord(record);
  // Opened before PassEvent so that the work of the remaining handlers and the certification share
  // one transaction. If either throws, Commit is not reached, and the edit is not kept without its
  // certification.
  ui::TTransaction transaction(connection);
  core::PassEvent(event);
  // Runs after PassEvent, so the certification follows the handlers passed to above. It is silent
  // because the user has already agreed in the card's dialog and a question here would hold the
  // transaction open.
  SetRecordReliable(connection, record, /*silent=*/true);
  transaction.Commit();
}

void RegisterIdentUniTriggers(ui::TDravoConnection& connection) {
  ui::ITriggerRegistry* registry = ui::Supports<ui::ITriggerRegistry>(&connection);
  // A connection without a trigger registry is skipped without an error, so on such a connection
  // neither the edit lock nor the certification runs from here.
  if (!registry) return;
  registry->RegisterTableTrigger("O_LICO", core::ProcToEventHandler(&Trigger_ReliableEditLock));
  registry->RegisterTableTrigger("O_DOC", core::ProcToEventHandler(&Trigger_ReliableEditLock));
  registry->RegisterTableTrigger("OBJECT_PERSON", core::ProcToEventHandler(&Trigger_CertifyOnPost));
  registry->RegisterTableTrigger("OBJECT_DOCUMENT", core::ProcToEventHandler(&Trigger_CertifyOnPost));
  // A client's card posts its database object as the object's tables: the armed record is
  // certified by the post of its person or document part.
  registry->RegisterTableTrigger("O_LICO", core::ProcToEventHandler(&Trigger_CertifyOnPost));
  registry->RegisterTableTrigger("O_DOC", core::ProcToEventHandler(&Trigger_CertifyOnPost));
}

}  // namespace qel
