/*
 * Warns the user when a record on a card or in a choice field is marked as wanted. Two handlers
 * watch for changes, one on a card's dataset and one on an object choice; both only enable an idle
 * client, and the check runs later from OnIdle. CheckInSearch does the work for one dataset, and
 * for a person it goes on to linked persons when the record itself gives no warning. The mark is
 * read from the record or, for other tables of accounting objects, from its A_OBJEKT row.
 */
#include "cardfields/checkinsearch.h"

#include "cardfields/cardfieldkit.h"
#include "core/casefold.h"
#include "core/format.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbmsspec.h"
#include "qel/core/qeldbo.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbobjectspec.h"
#include "ui/fieldnotifier.h"
#include "ui/idleblocker.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"

namespace qel {

using namespace stmtree;

namespace {

const char* const kCheckInSearchObjectPerson = "OBJECT_PERSON";
const char* const kCheckInSearchAbstractPart = "ABSTRACT";

bool CheckInSearchIsAccObjectDBObjectName(const std::string& name) {
  for (const std::string& object : GetAccObjectDBObjectNames())
    if (core::SameText(object, name)) return true;
  return false;
}

// A field of an object's record: the abstract part's field under its joined name in an
// object's dataset, the plain field otherwise.
ui::TField* ObjectField(const ui::TDataSet& data, const std::string& field, bool joined) {
  if (joined)
    if (ui::TField* found = data.FindField(ui::JoinFieldName(kCheckInSearchAbstractPart, field))) return found;
  return data.FindField(field);
}

// The row of table whose keyField is key, all fields, as a dataset named by the table.
std::unique_ptr<ui::TDataSet> OpenRow(ui::TDravoConnection& connection, const std::string& table,
                                      const std::string& keyField, const core::Variant& key) {
  std::unique_ptr<ui::TDataSet> row = connection.CreateDataSet();
  row->SetTableName(table);
  const dataschema::ITableSpecPtr spec = row->GetTableSpec();
  // The key parameter takes its type from the key field's description; a table without a
  // description leaves the type name empty.
  const std::string type = spec ? spec->FieldByName(keyField)->TypeId() : std::string();
  row->SetRequest(Cursor()->SetSelect(
      QuerySelect()
          ->Column(SAsterisk("r"))
          ->From(table, "r")
          ->Where(Compare(QRName("r", keyField), coEqual, Parameter("KEY", Value(key, type), ptInput)))));
  row->Open();
  return row;
}

void Warn(const std::string& subject) {
  ui::MessageDlg(ui::mtWarning, core::Format(kInSearchWarning, {subject}), {ui::mrOk}, ui::mrOk);
}

// Checks the current record; subject empty: the category's name.
bool CheckRecord(ui::TDataSet& data, const std::string* subject) {
  if (!data.Active() || data.IsEmpty()) return false;
  const std::string table = data.GetTableName();
  ui::TDravoConnection* connection = data.GetDBConnection();
  if (!connection) return false;
  const bool abstract = core::SameText(table, snA_OBJEKT);
  if (abstract || CheckInSearchIsAccObjectDBObjectName(table)) {
    ui::TField* wanted = ObjectField(data, "Розыск", !abstract);
    // A missing field, a Null and a false mark all mean that the object is not wanted.
    if (!wanted || wanted->IsNull() || !wanted->AsBoolean()) return false;
    std::string text;
    if (subject) {
      text = *subject;
    } else if (ui::TField* category = ObjectField(data, "КатгОбъект", !abstract)) {
      // If the category has no row or no name, text stays empty and the warning is still shown,
      // with nothing in place of the subject.
      bool found = false;
      const core::Variant name =
          detail::LookupValue(*connection, snS_KT_OBJ, "НазвОбъект", "КатгОбъект", category->get_Value(), found);
      if (found && !name.IsEmptyOrNull()) text = name.AsString();
    }
    Warn(text);
    return true;
  }
  if (!IsTableAccObject(*connection, table)) return false;
  ui::TField* object = data.FindField("КодОбъекта");
  if (!object || object->IsNull()) return false;
  // The recursion goes one step deep: the row opened here belongs to A_OBJEKT, so the inner call
  // takes the branch above and does not come back to this point.
  std::unique_ptr<ui::TDataSet> abstractRow =
      OpenRow(*connection, std::string(snA_OBJEKT), "КодОбъекта", object->get_Value());
  return CheckRecord(*abstractRow, subject);
}

}  // namespace

bool NeedCheckInSearch(const TAccObjectOwner& owner, const std::string& name) {
  std::string table = name;
  std::string mapped;
  // The name may be a database object or already a table; it is replaced only when a mapping gives
  // a table that is not empty.
  if (TryGetTableNameByDBObjectName(name, mapped) && !mapped.empty()) table = mapped;
  // A category row, where there is one, has the final word. Without a connection, category
  // information or a matching row the fixed rules below decide.
  if (ui::TDravoConnection* connection = owner.Connection())
    if (TAccountObjectCategoriesInfo* info = GetAccObjectCategoriesInfo(*connection))
      if (const TRecObjectInfo* record = info->FindByTable(table)) return record->Searchable;
  // An accounting object's table without its category row takes no part.
  std::string object;
  if (TryGetDBObjectNameByTableName(table, object) && CheckInSearchIsAccObjectDBObjectName(object)) return false;
  return core::SameText(table, snSU_ADM) || core::SameText(table, snSU_DOST);
}

bool CheckInSearch(ui::TDataSet& dataSet) {
  const std::string table = dataSet.GetTableName();
  // Both names of the person are accepted, as the dataset may carry the table name or the database
  // object name.
  if (!core::SameText(table, snO_LICO) && !core::SameText(table, kCheckInSearchObjectPerson))
    return CheckRecord(dataSet, nullptr);
  // The person's own mark comes first, so a wanted person is reported under the category name and
  // the linked persons are not searched.
  if (CheckRecord(dataSet, nullptr)) return true;
  std::unique_ptr<ui::TDataSet> linked;
  if (!TryGetRelatedSamePersons(dataSet, linked) || !linked) return false;
  if (!linked->Active()) linked->Open();
  const std::string subject = kSamePersonSubject;
  // Stops at the first wanted person, so one call shows at most one warning however many are
  // linked.
  for (linked->First(); !linked->Eof(); linked->Next())
    if (CheckRecord(*linked, &subject)) return true;
  return false;
}

// ---- on cards

TFHCheckInSearch::TFHCheckInSearch(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  client_ = std::make_unique<core::tIdleClient>([this] { OnIdle(); }, false);
  data_ = GetDataSet();
  ui::TDataSet* data = data_.Get();
  if (!data) return;
  // The check may run queries on this same connection, so it waits while an asynchronous request
  // is under way there.
  if (ui::TDravoConnection* connection = data->GetDBConnection()) ui::BlockWhileAsyncRequest(*client_, *connection);
  core::InstallEventHandler(data, ui::evDataSetAfterScroll, core::EventMethod(this, &TFHCheckInSearch::Schedule));
  core::InstallEventHandler(data, ui::evDataSetAfterPost, core::EventMethod(this, &TFHCheckInSearch::Schedule));
  // The record the card opens on counts as shown.
  if (data->Active() && !data->IsEmpty()) client_->SetEnabled(true);
}

TFHCheckInSearch::~TFHCheckInSearch() {
  // The dataset may be destroyed before this handler; the handlers are removed only if it still
  // exists.
  if (ui::TDataSet* data = data_.Get()) {
    core::RemoveEventHandler(data, ui::evDataSetAfterScroll, core::EventMethod(this, &TFHCheckInSearch::Schedule));
    core::RemoveEventHandler(data, ui::evDataSetAfterPost, core::EventMethod(this, &TFHCheckInSearch::Schedule));
  }
}

void TFHCheckInSearch::Schedule(core::TComEvent& event) {
  core::PassEvent(event);
  // The check is not run from within the scroll or post itself, where a dialog and further queries
  // would interrupt the dataset's operation.
  client_->SetEnabled(true);
}

void TFHCheckInSearch::OnIdle() {
  // Switched off before anything else, so one scheduling gives one check. The warning is a dialog,
  // and an idle moment while it is open could otherwise start the check again.
  client_->SetEnabled(false);
  ui::TDataSet* data = data_.Get();
  if (!data || !data->Active() || data->IsEmpty()) return;
  const std::string table = data->GetTableName();
  // In these two tables the field must already be filled: a record being entered with no object or
  // person yet is left alone. Other tables have no such condition.
  const char* required = core::SameText(table, snSU_ADM)    ? "КодОбъекта"
                         : core::SameText(table, snSU_DOST) ? "КодЛица"
                                                            : nullptr;
  if (required) {
    ui::TField* field = data->FindField(required);
    if (!field || field->IsNull()) return;
  }
  CheckInSearch(*data);
}

// ---- on record choices

TCheckInSearchOnSelect::TCheckInSearchOnSelect(ui::TDBObjectChoiceController& controller) : controller_(&controller) {
  // controller_ is a plain pointer, so this object must not outlive the controller.
  core::CloseSelf(this, &controller);
  client_ = std::make_unique<core::tIdleClient>([this] { OnIdle(); }, false);
  ui::TDBEditFrame* frame = controller.Frame();
  ui::TDataSet* data = frame ? ui::EditFrameDataSet(*frame) : nullptr;
  if (data) {
    if (ui::TDravoConnection* connection = data->GetDBConnection()) ui::BlockWhileAsyncRequest(*client_, *connection);
    // Record replacement is watched besides edits, because moving to another record also puts
    // another object into the field.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *data, frame->FieldName, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { client_->SetEnabled(true); });
  }
  // The value already in the field when the handler is created is checked too, not only later
  // changes.
  client_->SetEnabled(true);
}

TCheckInSearchOnSelect::~TCheckInSearchOnSelect() = default;

void TCheckInSearchOnSelect::OnIdle() {
  client_->SetEnabled(false);
  ui::TDBObjectChoice* choice = controller_->Choice();
  ui::TDBEditFrame* frame = controller_->Frame();
  ui::TDataSet* data = frame ? ui::EditFrameDataSet(*frame) : nullptr;
  if (!choice || !data || !data->Active() || data->IsEmpty()) return;
  ui::TDravoConnection* connection = data->GetDBConnection();
  ui::TField* field = data->FindField(frame->FieldName);
  // A cleared field has no object to check.
  if (!connection || !field || field->IsNull()) return;
  const core::Variant value = field->get_Value();
  bool abstractFound = false;
  core::Variant category;
  if (core::SameText(choice->TableName, snA_OBJEKT))
    category = detail::LookupValue(*connection, snA_OBJEKT, "КатгОбъект", "КодОбъекта", value, abstractFound);
  // Taken for any choice table other than A_OBJEKT, and also when the A_OBJEKT row is not found:
  // the row is then opened in the choice's own table by its key field.
  if (!abstractFound) {
    std::unique_ptr<ui::TDataSet> row = OpenRow(*connection, choice->TableName, choice->KeyField, value);
    if (!row->IsEmpty()) CheckInSearch(*row);
    return;
  }
  const std::string table = category.IsEmptyOrNull() ? std::string()
                                                     : AccObjectTableNameByCategory(
                                                           *connection, static_cast<std::uint8_t>(category.AsInt64()));
  // An object without a category ends here, as does one whose table takes no part in the check.
  if (table.empty() || !NeedCheckInSearch(*connection, table)) return;
  // Opens the object's own table instead of checking the A_OBJEKT row, since CheckInSearch follows
  // the links to other persons only when the dataset is a person's.
  std::unique_ptr<ui::TDataSet> row = OpenRow(*connection, table, "КодОбъекта", value);
  if (!row->IsEmpty()) CheckInSearch(*row);
}

}  // namespace qel
