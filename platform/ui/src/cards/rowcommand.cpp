#include "ui/rowcommand.h"

#include "core/events.h"
#include "core/format.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/objectderived.h"
#include "ui/recordcontroller.h"
#include "ui/recorddouble.h"

namespace ui {

const char* const evGetRowCommandAccessCheckers = "JB3TTUVCQ";
const char* const evCheckRowCommandAccess = "5VCE982OB";
const char* const evCreateRowCommandDataSet = "HUJ62ZM6L";
const char* const evPrepareRowCommandDataSet = "I4ZRV03PO";
const char* const evDeletionQuestionText = "AZQEACVIZ";
const char* const evUserRightCheck = "4HHEDF97";
const char* const evPrepareObjectSearchSection = "16W9E8GST";
const char* const evIsObjectSearchPair = "3LJG4H6ST";

namespace {

// The personal code of the connection's user; Null when the connection names none.
core::Variant UserPrivateCode(TDataSet& dataSet) {
  TDravoConnection* connection = dataSet.GetDBConnection();
  TDataSet* user = connection && connection->DBSession() ? connection->DBSession()->UserRecord() : nullptr;
  TField* code = user && user->Active() && !user->IsEmpty() ? user->FindField("ЛичныйКод") : nullptr;
  return code ? code->get_Value() : core::Variant::Null();
}

// The attribute that keeps a synchronizer handed back with the dataset made.
constexpr const char* kSynchronizerAttr = "KSYNCHRON";
// The object's code names the record in both datasets of a pair.
constexpr const char* kObjectCodeField = "КодОбъекта";

// The fields that name the source's record in the dataset made for its card: the record-id
// fields of the source's table when the dataset has them all, else (a pair that shows one
// object, asked with "3LJG4H6ST") the object code; empty when none name it.
std::vector<std::string> RecordKeyFields(TDataSet& source, TDataSet& made) {
  std::vector<std::string> keys;
  if (const dataschema::ITableSpecPtr spec = source.GetTableSpec()) keys = spec->RecordIdFieldNames();
  bool complete = !keys.empty();
  for (const std::string& key : keys)
    if (!made.FindField(key) || !source.FindField(key)) complete = false;
  if (complete) return keys;
  TObjectSearchPairEvent pair{&source, &made, false};
  core::SendEvent(&made, evIsObjectSearchPair, &pair);
  if (pair.Result && source.FindField(kObjectCodeField) && made.FindField(kObjectCodeField)) return {kObjectCodeField};
  return {};
}

// Opens the dataset made for the card on the source's record (its fields exist once it is
// open); EAbort when it has none.
void OpenOnSourceRecord(TDataSet& source, TDataSet& made) {
  if (source.IsEmpty()) throw EAbort();
  made.Open();
  const std::vector<std::string> keys = RecordKeyFields(source, made);
  if (keys.empty()) throw EAbort();
  std::vector<core::Variant> values;
  for (const std::string& key : keys) values.push_back(source.FieldByName(key).get_Value());
  for (made.First(); !made.Eof(); made.Next()) {
    bool same = true;
    for (std::size_t i = 0; i < keys.size() && same; ++i) same = made.FieldByName(keys[i]).get_Value() == values[i];
    if (same) return;
  }
  throw EAbort();
}

// Asks the application for the dataset of the card ("16W9E8GST").
void AskCardDataSet(TCreateRowCommandDataSetEvent& create) {
  TDataSet& source = *create.Source;
  TPrepareObjectSearchSectionEvent ask;
  ask.Source = &source;
  ask.TableName = GetTableName(source);
  ask.RowCommand = create.RowCommand;
  core::SendEvent(nullptr, evPrepareObjectSearchSection, &ask);
  if (!ask.DataSet) return;
  TDataSet& made = *ask.DataSet;
  if (ask.Synchronizer) made.set_Attr(kSynchronizerAttr, ask.Synchronizer.release(), true);
  const TRowCommand command = create.RowCommand;
  if (!made.Active()) {
    // A new record needs none of the made dataset's rows.
    if (command == rcCopy || command == rcInsert)
      made.OpenEmpty();
    else
      OpenOnSourceRecord(source, made);
  }
  create.Result = &made;
  create.Owned = std::move(ask.DataSet);
}

std::string DenialText(const std::string& message) { return message.empty() ? UiText("AccessDenied") : message; }

}  // namespace

TRowCommand RowCommandOf(int value) {
  if (value < rcCopy || value > rcView)
    throw ERowCommandError(core::Format("Недопустимая команда над записью: %d", {value}));
  return static_cast<TRowCommand>(value);
}

void TRowCommandAccessChecker::RaiseCheckerAccessDenied(const std::string& message) { throw EAccessDenied(message); }

void TRowCommandUserRightAccessChecker::CheckAccess(TDataSet& dataSet, TRowCommand command, bool) {
  if (command != rcModify && command != rcDelete) return;
  TUserRightCheckEvent check;
  check.DataSet = &dataSet;
  check.Check = true;
  core::SendEvent(this, evUserRightCheck, &check);
  const core::Variant& responsible = check.ResponsibleUser;
  if (responsible.IsNull() || responsible.IsEmpty()) return;
  if (responsible.IsNumeric() && responsible.AsInt64() == 0) return;
  const core::Variant user = UserPrivateCode(dataSet);
  if (!user.IsNull() && user.AsString() == responsible.AsString()) return;
  RaiseCheckerAccessDenied({});
}

TRowCommandAccessCheckerList CollectRowCommandAccessCheckers(TDataSet& dataSet) {
  TRowCommandAccessCheckerList checkers;
  checkers.push_back(std::make_unique<TRowCommandUserRightAccessChecker>());
  TGetRowCommandAccessCheckersEvent collect{&dataSet, &checkers};
  core::SendEvent(nullptr, evGetRowCommandAccessCheckers, &collect);
  return checkers;
}

bool CheckRowCommandAccess(TDataSet& dataSet, TRowCommand command, std::string* message) {
  TRowCommandAccessCheckerList checkers = CollectRowCommandAccessCheckers(dataSet);
  for (const auto& checker : checkers) {
    if (!checker) continue;
    try {
      checker->CheckAccess(dataSet, command, false);
    } catch (const EAccessDenied& e) {
      if (message) *message = DenialText(e.what());
      return false;
    }
  }
  TCheckRowCommandAccessEvent schema{&dataSet, command, true};
  core::SendEvent(nullptr, evCheckRowCommandAccess, &schema);
  if (!schema.Allowed) {
    if (message) *message = DenialText({});
    return false;
  }
  return true;
}

TDataSet* PrepareRowCommand(TDataSet& source, TRowCommand command, std::unique_ptr<TDataSet>* owned) {
  TCreateRowCommandDataSetEvent create;
  create.Source = &source;
  create.RowCommand = command;
  core::SendEventEx(&source, evCreateRowCommandDataSet, &create, [&create](core::TComEvent&) {
    if (!create.Result) AskCardDataSet(create);
  });
  TDataSet* dataSet = create.Result ? create.Result : &source;
  if (create.Owned) {
    core::Contract(create.Owned.get() == dataSet, "HUJ62ZM6L: the dataset handed over is not the one answered");
    core::Contract(owned != nullptr, "PrepareRowCommand: nowhere to keep the dataset made for the command");
    *owned = std::move(create.Owned);
  }
  // A dataset made for the command is derived from the source: it inherits what handlers carry over.
  if (dataSet != &source) AnnounceDerivedObject(source, *dataSet);
  TPrepareRowCommandDataSetEvent prepare{&source, dataSet, command};
  core::SendEvent(&source, evPrepareRowCommandDataSet, &prepare);
  // The controller of a copy exists before the copy does, so that its copy presets fill it.
  if (command == rcCopy) CreateRecordController(*dataSet);
  switch (command) {
    case rcCopy: DoubleRecord(source, *dataSet); break;
    case rcInsert: dataSet->Insert(); break;
    case rcModify: dataSet->Edit(); break;
    case rcDelete:
    case rcView: break;
  }
  return dataSet;
}

int PerformRowCommand(TDataSet& dataSet, TRowCommand command, const std::string& frameGuid) {
  RowCommandOf(command);
  std::string message;
  if (!CheckRowCommandAccess(dataSet, command, &message)) {
    MessageDlg(mtError, message);
    return mrNone;
  }
  std::unique_ptr<TDataSet> owned;
  TDataSet* target = nullptr;
  try {
    target = PrepareRowCommand(dataSet, command, &owned);
  } catch (const EAbort&) {
    // A table that forbids the command refused it (with its own word, if any).
    return mrNone;
  }
  if (command == rcDelete) {
    TDeletionQuestionEvent question{UiText("ConfirmDelete")};
    core::SendEvent(&dataSet, evDeletionQuestionText, &question);
    if (MessageDlg(mtConfirmation, question.Text, {mrYes, mrNo}, mrNo) != mrYes) return mrNone;
    target->Delete();
    return mrOk;
  }
  std::unique_ptr<tCommonViewEditForm> card;
  try {
    card = CreateFormByCommand(*target, &dataSet, frameGuid, command);
  } catch (...) {
    if (target->State() == dsEdit || target->State() == dsInsert) target->Cancel();
    throw;
  }
  if (!card) {
    if (target->State() == dsEdit || target->State() == dsInsert) target->Cancel();
    return mrNone;
  }
  return card->ShowCard();
}

}  // namespace ui
