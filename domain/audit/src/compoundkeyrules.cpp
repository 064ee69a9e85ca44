/*
 * Adjusts how particular compound keys look for duplicate records. Each install function hangs
 * handlers on a key's events: the check event can skip the check or change its message, the
 * checksum event builds the value by which records are compared, and the condition event builds
 * the query condition that finds the matching rows. Where a rule changes both checksum and
 * condition, the two must treat fields alike, or one would take records for equal that the other
 * tells apart. Setting Handled marks the event as fully dealt with.
 */
#include "compoundkeyrules.h"

#include <string>

#include "core/events.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "qel/core/qeldbc.h"
#include "ui/compoundkeys.h"
#include "ui/dataset.h"
#include "ui/dbobjectspec.h"
#include "ui/field.h"
#include "ui/requeststring.h"

namespace qel::detail {

namespace {

const char* const kWantedPersonPart = "part_LC_P_ROZ";
const char* const kPhoneField = "N телефона";
// Long numbers are told apart by this many trailing characters (the subscriber's number
// without a country or trunk prefix).
constexpr std::size_t kPhoneSignificantLength = 10;

const char* const kThingNumberField = "НомерВещи";
const char* const kThingColourField = "Окраска";
const char* const kThingNoteField = "Примечание";
const char* const kThingWithNoteMessage =
    "В картотеке вещей уже содержится запись с указанными видом вещи, серией, номером, маркой (примечанием) и "
    "годом даты регистрации!";
const char* const kThingMessage =
    "В картотеке вещей уже содержится запись с указанными видом вещи, серией, номером и годом даты регистрации!";

// For check events only; checksum and condition events carry other data types and are read in
// their own handlers.
ui::TCompoundKeyCheckData& CheckData(core::TComEvent& event) { return *event.DataAs<ui::TCompoundKeyCheckData>(); }

// The field's name arrives as the handler's user data. A null field marks the check as handled, so
// the record is not compared with others.
void OnSkipWhenNull(void* fieldName, core::TComEvent& event) {
  if (CheckData(event).DataSet->FieldByName(static_cast<const char*>(fieldName)).IsNull()) event.Handled = true;
}

void OnSkipWeaponWithoutNumberAndMark(void*, core::TComEvent& event) {
  ui::TDataSet& dataSet = *CheckData(event).DataSet;
  // Either of the two fields is enough to tell weapons apart, so the check is skipped only when
  // both are null.
  if (dataSet.FieldByName("НомерОруж").IsNull() && dataSet.FieldByName("Марка").IsNull()) event.Handled = true;
}

void OnSkipControlCardOfOtherKind(void*, core::TComEvent& event) {
  const ui::TField& kind = CheckData(event).DataSet->FieldByName("КодТипаУч");
  // The key applies to records of kind 1; a record with no kind yet is skipped like one of another
  // kind.
  if (kind.IsNull() || kind.AsInteger() != 1) event.Handled = true;
}

// The text of a phone number the counter or the condition reads, and whether it is long
// enough to be matched by its end.
bool LongPhoneNumber(const core::Variant& value, std::string& lastCharacters) {
  // Returns false for a null or short value and leaves lastCharacters alone, so callers fall back
  // to the ordinary treatment of the field.
  if (value.IsEmptyOrNull()) return false;
  const std::string text = value.AsString();
  const std::size_t length = core::Utf8Length(text);
  if (length < kPhoneSignificantLength) return false;
  // "+70001234567" has 12 characters and "80001234567" has 11; both give "0001234567". Exactly ten
  // characters are kept whole, nine are not enough. Characters are counted, not digits, so
  // separators take up places too.
  lastCharacters = core::Utf8Substr(text, length - kPhoneSignificantLength);
  return true;
}

// Replaces the whole checksum: a long phone number goes in as its last ten characters, the other
// fields and short numbers as usual. Numbers that differ only in their prefix thus get the same
// sum.
void OnPhoneChecksum(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TCompoundKeyChecksumData>();
  for (const ui::TCompoundKeyFieldSpec& spec : data.Key->Fields()) {
    const ui::TField& field = data.DataSet->FieldByName(spec.FieldName);
    std::string last;
    if (spec.FieldName == kPhoneField && LongPhoneNumber(data.Checksum->ValueOf(field), last))
      data.Checksum->AddString(last);
    else
      data.Checksum->AddField(field);
  }
  // The fields have all been added above; leaving the event unhandled would let them be added a
  // second time.
  event.Handled = true;
}

// The counterpart of the checksum: a long number is searched by its ending, so stored numbers with
// another prefix are found. Both handlers use LongPhoneNumber and so split long from short at the
// same length.
void OnPhoneCondition(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TCompoundKeyConditionData>();
  for (const ui::TCompoundKeyFieldSpec& spec : data.Key->Fields()) {
    std::string last;
    // The rest of the fields get the standard condition, appended in the order of the key's
    // fields.
    if (spec.FieldName == kPhoneField && LongPhoneNumber(data.DataSet->FieldByName(spec.FieldName).get_Value(), last))
      *data.Condition += ui::GetSelectStr(spec.FieldName, ui::rqtEndsWith, core::Variant(last));
    else
      *data.Condition += ui::GenerateCompoundKeyFieldCondition(*data.DataSet, spec);
  }
  event.Handled = true;
}

// The colouring whose things are told apart by their note: the colouring directory's
// code 16.13.00 (decimal levels). A thing names its colouring by S_OKRAS's number, whose
// row holds the hierarchical code.
bool IsThingWithNote(ui::TDataSet& dataSet) {
  // Built once on first use and compared by code value, not by text.
  static const dataschema::TCodeValue kColourWithNote(core::Bytes{16, 13, 0});
  const ui::TField& colour = dataSet.FieldByName(kThingColourField);
  if (colour.IsNull()) return false;
  // The record's colour number has to be translated through the directory first, because the
  // constant above is a hierarchical code and not a number.
  auto codes = ui::SelectByReqStr(*dataSet.GetDBConnection(), std::string(snS_OKRAS),
                                  ui::GetSelectStr(kThingColourField, ui::rqtEqual, colour.get_Value()),
                                  {"КодОкраски"});
  // An unknown colour or one without a code counts as an ordinary thing, told apart without its
  // note.
  if (codes->IsEmpty() || codes->Fields(0).IsNull()) return false;
  return dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(codes->Fields(0).get_Value()),
                                       kColourWithNote) == dataschema::kCodesEqual;
}

void OnThingCheck(void*, core::TComEvent& event) {
  ui::TCompoundKeyCheckData& data = CheckData(event);
  // The message belongs to the key, not to the record, so it is set anew at each check; otherwise
  // the text chosen for the previous thing would remain.
  data.Key->set_Message(IsThingWithNote(*data.DataSet) ? kThingWithNoteMessage : kThingMessage);
  // Things without a number are not compared at all.
  if (data.DataSet->FieldByName(kThingNumberField).IsNull()) event.Handled = true;
}

void OnThingChecksum(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TCompoundKeyChecksumData>();
  // The event is passed on first so that the key's usual fields are in the sum before the note is
  // added after them.
  core::PassEvent(event);
  if (IsThingWithNote(*data.DataSet)) data.Checksum->AddField(data.DataSet->FieldByName(kThingNoteField));
  // Needed because the usual part was already computed by the PassEvent call above.
  event.Handled = true;
}

void OnThingCondition(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TCompoundKeyConditionData>();
  // Only the note's condition is added here. Handled is not set, so the key's ordinary fields
  // still get their conditions from the usual processing.
  if (IsThingWithNote(*data.DataSet)) {
    const ui::TField& note = data.DataSet->FieldByName(kThingNoteField);
    *data.Condition += ui::GetSelectStr(kThingNoteField, ui::rqtEqual,
                                        note.IsNull() ? core::Variant::Null() : note.get_Value(), {}, ui::rqkConstant);
  }
}

// An unknown relation type gives an empty name, so the error message can still be built.
std::string RelationTypeName(ui::TDataSet& relation) {
  const ui::TField& type = relation.FieldByName("ТипСвязи");
  auto names = ui::SelectByReqStr(*relation.GetDBConnection(), std::string(snSPR045),
                                  ui::GetSelectStr("ТипСвязи", ui::rqtEqual, type.get_Value()), {"НазвСвязи"});
  return names->IsEmpty() ? std::string() : names->Fields(0).AsString();
}

void OnRelationCheck(void*, core::TComEvent& event) {
  ui::TCompoundKeyCheckData& data = CheckData(event);
  try {
    // The usual check runs inside the try block because its message is a format string that lacks
    // the relation's name.
    core::PassEvent(event);
  } catch (ui::ECompoundError& e) {
    // The message is changed in the caught object itself, and the bare throw sends that same
    // object on with its type intact.
    e.SetMessage(core::Format(e.what(), {RelationTypeName(*data.DataSet)}));
    throw;
  }
  // Reached only when no duplicate error was thrown; the check has already run through PassEvent.
  event.Handled = true;
}

// The wanted person's key names the person by the joined field of the object's person part;
// the key table (the wanted cases) holds no such column, so the condition names the cases
// whose person part holds that person (none: a condition no case meets).
const char* const kWantedCaseField = "КодРозДела";
const char* const kWantedPersonField = "КодЛица";

// Turns a condition on the person into one on case codes: it first selects the person's cases,
// then lists them as alternatives.
void OnWantedPersonCondition(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TCompoundKeyConditionData>();
  const std::string joined = ui::JoinFieldName(std::string(kWantedPersonPart), kWantedPersonField);
  for (const ui::TCompoundKeyFieldSpec& spec : data.Key->Fields()) {
    // Key fields other than the joined one exist in the key table and take the standard condition.
    if (spec.FieldName != joined) {
      *data.Condition += ui::GenerateCompoundKeyFieldCondition(*data.DataSet, spec);
      continue;
    }
    const ui::TField& person = data.DataSet->FieldByName(joined);
    auto cases = ui::SelectByReqStr(
        *data.DataSet->GetDBConnection(), std::string(snLC_P_ROZ),
        ui::GetSelectStr(kWantedPersonField, ui::rqtEqual, person.IsNull() ? core::Variant::Null() : person.get_Value()),
        {kWantedCaseField});
    std::string anyCase;
    // Each pass adds one alternative to the text gathered so far: cases 12 and 15 give a list that
    // is met by either code.
    for (; !cases->Eof(); cases->Next())
      anyCase = ui::GetSelectStr(kWantedCaseField, ui::rqtEqual, cases->Fields(0).get_Value(), anyCase);
    *data.Condition += ui::GetSelectStrList(anyCase, ui::rqlOr);
  }
  event.Handled = true;
}

// A case file's department lies in its object's abstract part (A_OBJEKT), which the key
// table (O_DELO) does not hold: the condition names the case files that match the other
// key fields and whose object is of that department (none: a condition no file meets).
const char* const kAbstractPart = "ABSTRACT";
const char* const kDepartmentField = "КодПодразд";
const char* const kObjectField = "КодОбъекта";

// Works in two stages: the key table is narrowed by the fields it does hold, then the object of
// each file found is tested for the department.
void OnCaseFileDepartmentCondition(void*, core::TComEvent& event) {
  auto& data = *event.DataAs<ui::TCompoundKeyConditionData>();
  const std::string joined = ui::JoinFieldName(kAbstractPart, kDepartmentField);
  // Kept apart from the final condition because it serves twice, as part of that condition and as
  // the filter for the candidates.
  std::string plain;
  for (const ui::TCompoundKeyFieldSpec& spec : data.Key->Fields())
    if (spec.FieldName != joined) plain += ui::GenerateCompoundKeyFieldCondition(*data.DataSet, spec);
  *data.Condition += plain;
  ui::TDravoConnection& connection = *data.DataSet->GetDBConnection();
  const ui::TField& department = data.DataSet->FieldByName(joined);
  const core::Variant wanted = department.IsNull() ? core::Variant::Null() : department.get_Value();
  // Filtering by the other key fields first keeps the number of queries in the loop below down to
  // the files that could match.
  auto candidates = ui::SelectByReqStr(connection, data.Key->TableName(), plain, {kObjectField});
  std::string anyObject;
  for (; !candidates->Eof(); candidates->Next()) {
    const core::Variant object = candidates->Fields(0).get_Value();
    // One query per candidate, by object and department together. If the candidates are objects 7,
    // 8 and 9 and only 8 is of the wanted department, the final list names 8 alone.
    auto objects = ui::SelectByReqStr(
        connection, std::string(snA_OBJEKT),
        ui::GetSelectStr(kDepartmentField, ui::rqtEqual, wanted, ui::GetSelectStr(kObjectField, ui::rqtEqual, object)),
        {kObjectField});
    if (!objects->Eof()) anyObject = ui::GetSelectStr(kObjectField, ui::rqtEqual, object, anyObject);
  }
  *data.Condition += ui::GetSelectStrList(anyObject, ui::rqlOr);
  event.Handled = true;
}

}  // namespace

// Only the condition is replaced; the key's checksum stays as it is.
void InstallCaseFileDepartmentRule(ui::TCompoundKey& key) {
  core::InstallEventHandler(&key, ui::evCompoundKeyCondition, core::ProcToEventHandler(&OnCaseFileDepartmentCondition));
}

void InstallWantedPersonRule(ui::TCompoundKey& key) {
  core::InstallEventHandler(&key, ui::evCompoundKeyCondition, core::ProcToEventHandler(&OnWantedPersonCondition));
}

// The pointer itself is kept as user data, not a copy of the text, so fieldName must stay valid as
// long as the handler can run; a string literal does. The const_cast only fits the void*
// parameter, and the handler reads the name as const.
void InstallSkipWhenNull(ui::TCompoundKey& key, const char* fieldName) {
  core::InstallEventHandler(&key, ui::evCompoundKeyCheck,
                            core::ProcToEventHandler(&OnSkipWhenNull, const_cast<char*>(fieldName)));
}

void InstallSkipWeaponWithoutNumberAndMark(ui::TCompoundKey& key) {
  core::InstallEventHandler(&key, ui::evCompoundKeyCheck, core::ProcToEventHandler(&OnSkipWeaponWithoutNumberAndMark));
}

void InstallSkipControlCardOfOtherKind(ui::TCompoundKey& key) {
  core::InstallEventHandler(&key, ui::evCompoundKeyCheck, core::ProcToEventHandler(&OnSkipControlCardOfOtherKind));
}

// The two handlers belong together: installed alone, either would make the sum and the search
// disagree about long numbers.
void InstallPhoneRule(ui::TCompoundKey& key) {
  core::InstallEventHandler(&key, ui::evCompoundKeyChecksum, core::ProcToEventHandler(&OnPhoneChecksum));
  core::InstallEventHandler(&key, ui::evCompoundKeyCondition, core::ProcToEventHandler(&OnPhoneCondition));
}

// The check picks the message and skips things without a number, while the other two add the note
// for the same colouring, all by way of IsThingWithNote.
void InstallThingRule(ui::TCompoundKey& key) {
  core::InstallEventHandler(&key, ui::evCompoundKeyCheck, core::ProcToEventHandler(&OnThingCheck));
  core::InstallEventHandler(&key, ui::evCompoundKeyChecksum, core::ProcToEventHandler(&OnThingChecksum));
  core::InstallEventHandler(&key, ui::evCompoundKeyCondition, core::ProcToEventHandler(&OnThingCondition));
}

// Needs a key whose message has a place for the relation type's name, which is filled in when a
// duplicate is reported.
void InstallRelationRule(ui::TCompoundKey& key) {
  core::InstallEventHandler(&key, ui::evCompoundKeyCheck, core::ProcToEventHandler(&OnRelationCheck));
}

}  // namespace qel::detail
