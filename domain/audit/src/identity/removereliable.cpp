// The removal of a record's reliable mark, logged in REL_REM with the reason and a text
// image of the record. Only a user holding the remove-reliable right may remove it; the
// server refuses the same writes to anyone else (reliabilityserverchecks.cpp).
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "dataschema/schemaspec.h"
#include "identity/assessmentrows.h"
#include "qel/audit/recordassessment.h"
#include "qel/core/checkerrights.h"
#include "qel/core/serverdepartchecks.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/selector.h"
#include "ui/transaction.h"

namespace qel {

const char* const SNotReliable = "Запись не является достоверной, выполнение алгоритма невозможно.";
const char* const SRemoveQuestion = "Вы действительно хотите снять достоверность записи?";
const char* const SRemoveReasonCaption = "Укажите причину снятия достоверности";
const char* const SRemoveReasonLabel = "Причина снятия достоверности";
const char* const SReliableRemoved = "Достоверность записи снята.";
// Thrown by RecordImage inside the removal's transaction, so an object that has vanished stops the
// removal before its commit.
const char* const SRecordImageMissing =
    "Ошибка при получении записи объекта. Возможно объект был удален другим пользователем.";

namespace {

const char* const kRemovalTable = "REL_REM";
const char* const kReasonFrameId = "{F4E2FC87-D7DE-4602-A267-27F07E83FBAD}";

// One piece of the text image: the label written, the column read, and whether the value goes
// through DateToStr instead of AsString.
struct TImagePart {
  const char* Label;
  const char* Field;
  bool Date;
};

// "label value label value ..." of the record's row in O_LICO or O_DOC.
std::string RecordImage(ui::TDravoConnection& connection, const std::string& browserTable,
                        const core::Variant& objectId) {
  const bool person = core::SameText(browserTable, "O_LICO");
  static const std::vector<TImagePart> kPerson = {{"Фамилия", "Фамилия", false},
                                                  {"Имя", "Имя", false},
                                                  {"Отчество", "Отчество", false},
                                                  {"Дата рождения", "ДатаРожден", true}};
  static const std::vector<TImagePart> kDocument = {{"Серия", "Серия", false},
                                                    {"№ документа", "N докум", false},
                                                    {"Дата выдачи", "ДатаВыдачи", true},
                                                    {"Кем выдан", "КемВыдан", false}};
  const std::vector<TImagePart>& parts = person ? kPerson : kDocument;
  std::vector<std::string> fields;
  // The selected columns are derived from the same list that the loop below walks, so adding a
  // part needs one new line and the query follows.
  for (const TImagePart& part : parts) fields.emplace_back(part.Field);
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, person ? "O_LICO" : "O_DOC", fields, {{detail::kObjectIdField, objectId}});
  if (row->IsEmpty()) throw core::EError(SRecordImageMissing);
  std::string image;
  for (const TImagePart& part : parts) {
    const ui::TField& field = row->FieldByName(part.Field);
    // A null value keeps its label and leaves the value empty. With Серия 45, N докум 123, no
    // issue date and КемВыдан ОВД the image is "Серия 45 № документа 123 Дата выдачи  Кем выдан
    // ОВД", with two spaces where the date is absent.
    const std::string text = field.IsNull() ? std::string()
                             : part.Date    ? core::DateToStr(field.AsDateTime())
                                            : field.AsString();
    if (!image.empty()) image += " ";
    image += std::string(part.Label) + " " + text;
  }
  return image;
}

// The reason typed in the dialog; nothing when it is not closed with OK.
std::optional<std::string> AskRemovalReason(ui::TDravoConnection& connection) {
  // The input field is built from the schema's description of REL_REM.Комментар, the column the
  // text is later stored in. Only the caption is replaced.
  const dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*connection.GetDBSchemaSpec(), kRemovalTable);
  ui::TFieldInfoList fields = ui::FieldInfoListFromSpecs({table->FieldByName("Комментар")});
  for (ui::TFieldInfo& field : fields) field.Caption = SRemoveReasonLabel;
  ui::TForm form(kReasonFrameId);
  form.Caption = SRemoveReasonCaption;
  if (!ui::LoadFrameResource(kReasonFrameId, form.Root()))
    throw ui::EFormError(core::Format("Ресурс \"%s\" (frame) не найден", {std::string(kReasonFrameId)}));
  auto* data = form.FindComponentAs<ui::TDataSetComponent>("MemoryDataSet");
  core::Contract(data != nullptr, "Кадр причины снятия достоверности без набора MemoryDataSet");
  data->SetDataSet(ui::MakeMemoryDataSet(fields));
  ui::TDataSet* record = data->DataSet();
  record->SetDBConnection(&connection);
  record->Open();
  // The row is inserted before the form is shown, so that the input has a record to write into.
  record->Insert();
  if (form.ShowModal() != ui::mrOk) return std::nullopt;
  // The form can close while the row is still being inserted or edited. Posting completes it
  // before the value is read.
  if (record->State() == ui::dsInsert || record->State() == ui::dsEdit) record->Post();
  const ui::TField& reason = record->FieldByName("Комментар");
  // OK without a reason gives an empty string, which is not the same as nothing: the caller stops
  // on nothing and goes on with an empty text.
  return reason.IsNull() ? std::string() : reason.AsString();
}

}  // namespace

// Checks and dialogs come first and the writes last. The right, the mark, the confirmation and the
// reason are settled before the transaction opens, so no transaction waits for the user.
void RemoveReliableFromRecord(ui::TDravoConnection& connection, ui::TDataSet& dataSet) {
  if (!GetRemoveReliableRight(connection)) throw core::EError(kNoRightsForOperationText);
  const core::Variant objectId = detail::ObjectIdOf(dataSet);
  std::unique_ptr<ui::TDataSet> row = detail::OpenAssessmentRow(connection, objectId);
  // A missing row, a null mark and a false mark mean the same here: there is nothing to remove.
  // The null test stands before AsBoolean so that a null is not read as a value.
  if (row->IsEmpty() || row->FieldByName("Достоверн").IsNull() || !row->FieldByName("Достоверн").AsBoolean()) {
    ui::MessageDlg(ui::mtWarning, SNotReliable);
    return;
  }
  if (ui::MessageDlg(ui::mtWarning, SRemoveQuestion, {ui::mrOk, ui::mrCancel}, ui::mrCancel) != ui::mrOk) return;
  const std::optional<std::string> reason = AskRemovalReason(connection);
  // Nothing has been written up to this point, so cancelling the reason dialog leaves the record
  // as it was.
  if (!reason) return;

  ui::TTransaction transaction(connection);
  // Read before the row is changed: both branches below remove the certifier from the assessment,
  // and the log needs it for КтоУстДост.
  const core::Variant certifier = row->FieldByName("ОтвДостов").get_Value();
  const ui::TField& dubious = row->FieldByName("Сомнительн");
  // One row can hold the reliable and the dubious mark together. If the record is also dubious,
  // just the reliable part is cleared and the row stays, since deleting it would lose the dubious
  // mark. Otherwise the whole row goes.
  if (!dubious.IsNull() && dubious.AsBoolean()) {
    row->Edit();
    row->FieldByName("Достоверн").set_Value(false);
    row->FieldByName("ДатаДостов").Clear();
    row->FieldByName("ВремДостов").Clear();
    row->FieldByName("ОтвДостов").Clear();
    row->Post();
  } else {
    row->Delete();
  }
  // Selects by a null object id because existing log rows are not needed: the dataset serves to
  // append one new row.
  std::unique_ptr<ui::TDataSet> removal =
      ui::CreateDataSetSelector(connection, kRemovalTable, {}, {{detail::kObjectIdField, core::Variant::Null()}});
  ui::WriteAtOnce(*removal);
  removal->Append();
  // The clock is read once and split into date and time. Two readings around midnight could pair
  // the old date with the new time.
  const core::TDateTime now = core::Now();
  removal->FieldByName("ДатаСнятДо").set_Value(core::Variant::FromDateTime(core::DateOf(now)));
  removal->FieldByName("ВремяСнятД").set_Value(core::Variant::FromDateTime(core::TimeOf(now)));
  removal->FieldByName("ОтвСнятДос").set_Value(detail::CurrentUserCode(connection));
  removal->FieldByName(detail::kObjectIdField).set_Value(objectId);
  removal->FieldByName("КтоУстДост").set_Value(certifier);
  removal->FieldByName("Комментар").set_Value(*reason);
  // The image is read from the object's own table, which the changes above do not touch. If it
  // throws, neither Post nor Commit is reached.
  removal->FieldByName("СодержЗап").set_Value(RecordImage(connection, dataSet.GetTableName(), objectId));
  removal->Post();
  transaction.Commit();
  // Shown after the commit, so the user is told of the removal when it has been stored.
  ui::MessageDlg(ui::mtInformation, SReliableRemoved);
}

}  // namespace qel
