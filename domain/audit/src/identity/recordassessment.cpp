/*
 * Reads and sets the reliable and dubious marks of a record, kept in one assessment row per
 * object. The data set passed in supplies the object code, which leads to the row; the two setters
 * add the row if it is absent and edit it otherwise. The helpers in detail open that row and find
 * the user's code, and manual unification uses them too. The reliable mark outranks the dubious
 * one: it is tested first on reading and blocks a later dubious mark.
 */
#include "qel/audit/recordassessment.h"

#include <cmath>
#include <memory>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/configdefaults.h"
#include "identity/assessmentrows.h"
#include "qel/core/departaccesscheck.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

const char* const kAttrCertifyOnPost = "1LYFKWVRH";
const char* const kAttrDomainCorePost = "5H1V820TP";

const char* const SCertifyQuestion =
    "Внимание!!! Факт удостоверения Вами записи будет зафиксирован. Редактирование %s возможно после снятия "
    "достоверности администратором %s. Вы уверены в правильности данных?";
const char* const SReliableSet = "Достоверность записи установлена.";
const char* const SDubiousSet = "Сомнительность записи установлена.";
const char* const SReliableCannotBeDubious =
    "Внимание! Выбранная запись является достоверной, поэтому не может быть отмечена как сомнительная!";

namespace detail {

const char* const kAssessmentTable = "OBJ_ASSE";
const char* const kObjectIdField = "КодОбъекта";

// A record without an object code cannot be assessed, so a null here is a contract error rather
// than an empty result.
core::Variant ObjectIdOf(ui::TDataSet& dataSet) {
  const core::Variant id = dataSet.FieldByName(kObjectIdField).get_Value();
  core::Contract(!id.IsEmptyOrNull(), "У записи нет кода объекта");
  return id;
}

// The data set is empty when the object has no assessment. Callers test IsEmpty to choose between
// Append with the object code and Edit; skipping that test could give an object a second row.
std::unique_ptr<ui::TDataSet> OpenAssessmentRow(ui::TDravoConnection& connection, const core::Variant& objectId) {
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, kAssessmentTable, {}, {{kObjectIdField, objectId}});
  ui::WriteAtOnce(*row);
  return row;
}

// Returns a null value when the user has no personal code, so the author column is then written as
// null.
core::Variant CurrentUserCode(ui::TDravoConnection& connection) {
  const std::optional<std::int64_t> code = CurrentUserPersonalCode(connection);
  return code ? core::Variant(*code) : core::Variant::Null();
}

std::string RegionalBodyName() { return dataschema::ReadStringDefault("Назв.ГУВД"); }

// Installs the handler on the first request and removes it on the last. After two installs the
// first removal lowers the counter from 2 to 1 and keeps the handler; the second reaches 0 and
// takes it out. A removal at 0 changes nothing, and the counter never goes negative. The caller
// owns the counter and should keep one per handler.
void SetupCountedAppHandler(int& installs, const char* eventId, const core::TEventHandler& handler, bool install) {
  if (install) {
    if (installs++ == 0) core::InstallAppEventHandler(eventId, handler);
  } else if (installs > 0 && --installs == 0) {
    core::RemoveAppEventHandler(eventId, handler);
  }
}

}  // namespace detail

namespace {

// A null mark counts as not set.
bool Marked(const ui::TDataSet& row, const char* field) {
  const ui::TField& f = row.FieldByName(field);
  return !f.IsNull() && f.AsBoolean();
}

}  // namespace

// No row means unknown, while a row with neither mark gives ra_Error. If both marks are set the
// record is reliable, since that mark is tested first.
TRecordAssessment GetRecordAssessment(ui::TDravoConnection& connection, ui::TDataSet& dataSet) {
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, detail::kAssessmentTable, {"Достоверн", "Сомнительн"},
                                {{detail::kObjectIdField, detail::ObjectIdOf(dataSet)}});
  if (row->IsEmpty()) return ra_Unknown;
  if (Marked(*row, "Достоверн")) return ra_Reliable;
  if (Marked(*row, "Сомнительн")) return ra_Dubious;
  return ra_Error;
}

bool IsUnknownReliableRecord(ui::TDravoConnection& connection, ui::TDataSet& dataSet) {
  return GetRecordAssessment(connection, dataSet) == ra_Unknown;
}

bool IsDubiosRecord(ui::TDravoConnection& connection, ui::TDataSet& dataSet) {
  return GetRecordAssessment(connection, dataSet) == ra_Dubious;
}

// With silent set, the question, the saving or validation of the record and the closing message
// are left out; just the assessment row is written.
void SetRecordReliable(ui::TDravoConnection& connection, ui::TDataSet& dataSet, bool silent) {
  if (!silent) {
    const char* word = core::SameText(dataSet.GetTableName(), "OBJECT_PERSON") ? "установочных данных" : "записи";
    const std::string question = core::Format(SCertifyQuestion, {word, detail::RegionalBodyName()});
    if (ui::MessageDlg(ui::mtWarning, question, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes) return;
    // Pending edits are posted before the mark is written, so the user certifies stored data; a
    // record not being edited is validated instead, if it has a controller.
    if (dataSet.State() == ui::dsEdit || dataSet.State() == ui::dsInsert)
      dataSet.Post();
    else if (ui::TDataSetRecordController* controller = ui::GetRecordController(&dataSet))
      controller->ValidateRecord();
  }
  std::unique_ptr<ui::TDataSet> row = detail::OpenAssessmentRow(connection, detail::ObjectIdOf(dataSet));
  if (row->IsEmpty()) {
    row->Append();
    row->FieldByName(detail::kObjectIdField).set_Value(detail::ObjectIdOf(dataSet));
  } else {
    row->Edit();
  }
  // The dubious mark is left as it stands; GetRecordAssessment still reports the record as
  // reliable.
  row->FieldByName("Достоверн").set_Value(true);
  row->FieldByName("ОтвДостов").set_Value(detail::CurrentUserCode(connection));
  row->FieldByName("ДатаДостов").set_Value(core::Variant::FromDateTime(core::Today()));
  row->FieldByName("ВремДостов").set_Value(core::Variant::FromDateTime(core::Now()));
  // The attribute belongs to this post, so it has to be added before Post.
  row->AddAttr(kAttrDomainCorePost, true);
  row->Post();
  if (!silent) ui::MessageDlg(ui::mtInformation, SReliableSet);
}

// Refuses a record marked reliable by throwing before the row enters edit state, so nothing is
// changed.
void SetRecordDubious(ui::TDravoConnection& connection, ui::TDataSet& dataSet) {
  // One row per object: a row holding neither mark is marked, never doubled.
  std::unique_ptr<ui::TDataSet> row = detail::OpenAssessmentRow(connection, detail::ObjectIdOf(dataSet));
  if (row->IsEmpty()) {
    row->Append();
    row->FieldByName(detail::kObjectIdField).set_Value(detail::ObjectIdOf(dataSet));
  } else {
    // Only the removal takes the reliable mark off.
    if (Marked(*row, "Достоверн")) throw core::EError(SReliableCannotBeDubious);
    row->Edit();
  }
  row->FieldByName("id_met_dub").set_Value(1);
  row->FieldByName("Сомнительн").set_Value(true);
  row->FieldByName("Достоверн").set_Value(false);
  row->FieldByName("ОтвСомнит").set_Value(detail::CurrentUserCode(connection));
  row->FieldByName("ДатаСомнит").set_Value(core::Variant::FromDateTime(core::Today()));
  row->FieldByName("ВремяСомн").set_Value(core::Variant::FromDateTime(core::Now()));
  row->Post();
  ui::MessageDlg(ui::mtInformation, SDubiousSet);
}

// Accepts two stored forms. A moment of 0.75 has whole part 0, so it is a time of day and is
// joined to the stored date; 45000.75 already contains its day and is returned as it is, with
// storedDate ignored.
core::TDateTime ReadAssessmentMoment(double storedDate, double storedMoment) {
  if (std::floor(storedMoment) == 0) return core::CombineDateTime(core::DateOf(storedDate), storedMoment);
  return storedMoment;
}

}  // namespace qel
