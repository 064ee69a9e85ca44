/*
 * Serves the operative-information card, its control detail and the disclosure card, mainly by
 * checking dates against the date of receipt. That date may still be unsaved on an open card, so
 * the validators first look for the open record and read the table only if there is none. The
 * control detail finds its leading record by sending evLeadingRecordQuery to its own data set,
 * where a handler of the main card answers. The main record's check also triggers the detail's
 * check, since changing the receipt date can make untouched control dates wrong.
 */
#include "qel/incidents/operinfocards.h"

#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/clock.h"
#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/employeefields.h"
#include "qel/incidents/pseudonymcards.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbformutils.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

// QueryLeadingRecord sends this event and TDSHLeadingOperInfoDataSet subscribes to it; both must
// use this one constant.
const char* const evLeadingRecordQuery = "19G3FCT2N";

namespace {

constexpr const char* kOiKindTable = "S_VD_OPR";
constexpr const char* kOiTable = "O_INFO";
constexpr const char* fOiKey = "КодОпИнф";
constexpr const char* fOiReceipt = "ДатаПолуч.";

// The specification is fetched only to learn whether the table exists; its content is not used.
bool OiTableKnown(ui::TDravoConnection& connection, const char* table) {
  dataschema::ITableSpecPtr spec;
  return connection.GetDBSchemaSpec() && connection.GetDBSchemaSpec()->TryGetTableSpec(table, spec);
}

// Not (dismissed, that is a dismissal date other than the empty 01.01.1872, on or before today).
stmtree::IPredicatePtr ActivePseudonyms() {
  using namespace stmtree;
  const core::Variant empty = core::Variant::FromDateTime(core::EncodeDate(1872, 1, 1));
  // Today is fixed when the condition is built. If that is 10.03, a dismissal on 10.03 drops the
  // pseudonym, one on 11.03 keeps it, and the empty date keeps it too.
  return Not(And({Compare(QRName("t", "ДатаУвольн"), coNotEqual, Value(empty, "DATE")),
                  Compare(QRName("t", "ДатаУвольн"), coLessEqual,
                          Value(core::Variant::FromDateTime(core::Today()), "DATE"))}));
}

bool OiFlag(const ui::TField& field) { return !field.IsNull() && field.AsBoolean(); }

}  // namespace

// The last word is joined by "и" and the earlier ones by commas: three words give "a, b и c", two
// give "a и b", one stands alone, and an empty list gives an empty string.
std::string JoinWithAnd(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " и " : ", ";
    text += words[i];
  }
  return text;
}

// The query travels by address and is filled in during SendEvent. If no handler answers, Leading
// keeps its initial value, so callers must test the result.
ui::TDataSet* QueryLeadingRecord(ui::TDataSet& dataSet) {
  TLeadingRecordQuery query;
  core::SendEvent(&dataSet, evLeadingRecordQuery, &query);
  return query.Leading;
}

// ---- the card

TRCHJointValidation_2::TRCHJointValidation_2(ui::tCommonViewEditForm& form, ui::TDataSet& detail)
    : ui::TCommonViewEditFormHandler(form), main_(GetRecordController()), detail_(&detail) {
  if (ui::TDataSetRecordController* main = main_.Get())
    core::InstallEventHandler(main, ui::evValidateRecord, core::EventMethod(this, &TRCHJointValidation_2::OnValidateRecord));
}

TRCHJointValidation_2::~TRCHJointValidation_2() {
  if (ui::TDataSetRecordController* main = main_.Get())
    core::RemoveEventHandler(main, ui::evValidateRecord, core::EventMethod(this, &TRCHJointValidation_2::OnValidateRecord));
}

void TRCHJointValidation_2::OnValidateRecord(core::TComEvent& event) {
  // The main record's other checks come first; an error thrown there leaves the detail unchecked.
  core::PassEvent(event);
  ui::TDataSet* detail = detail_.Get();
  if (!detail || !detail->Active() || detail->IsEmpty()) return;
  // A detail row being edited or inserted is not checked from here, only one at rest, whose dates
  // may have become wrong through a change in the main record.
  if (detail->State() == ui::dsEdit || detail->State() == ui::dsInsert) return;
  if (ui::TDataSetRecordController* controller = ui::GetRecordController(detail)) controller->ValidateRecord();
}

TDSHLeadingOperInfoDataSet::TDSHLeadingOperInfoDataSet(ui::tCommonViewEditForm& form, ui::TDataSet& detail)
    : ui::TCommonViewEditFormHandler(form), detail_(&detail), main_(form.DataSet()) {
  // Subscribed on the detail rather than the main data set, because the detail's validator sends
  // the query to its own data set.
  core::InstallEventHandler(&detail, evLeadingRecordQuery, core::EventMethod(this, &TDSHLeadingOperInfoDataSet::OnQuery));
}

TDSHLeadingOperInfoDataSet::~TDSHLeadingOperInfoDataSet() {
  if (ui::TDataSet* detail = detail_.Get())
    core::RemoveEventHandler(detail, evLeadingRecordQuery, core::EventMethod(this, &TDSHLeadingOperInfoDataSet::OnQuery));
}

void TDSHLeadingOperInfoDataSet::OnQuery(core::TComEvent& event) {
  auto* query = event.DataAs<TLeadingRecordQuery>();
  ui::TDataSet* main = main_.Get();
  if (!query || !main) return;
  query->Leading = main;
  // The answer is final: the event is marked handled and not passed on. Without query data or a
  // main record it is left unhandled.
  event.Handled = true;
}

void InstallFormHandlers_OperInfo(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  if (!form.DataSet()) return;
  new TFHSubdivByEmployee(form, "КодСотрудн", "КодПодразд");
  form.AddHandler(std::make_unique<TFHPseudonymDischargeDate>(form));
  // The frame's restriction of the journal choice: the journals of operative information.
  if (auto* journal = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Journal"))
    journal->SetRequest(kOperInfoJournalsRequest,
                        stmtree::Compare(stmtree::QRName("t", "ТипЖурнала"), stmtree::coEqual,
                                         stmtree::Value(core::Variant(std::int64_t{1}), "INTEGER")));
  // The pseudonym is one not dismissed as of today; "через", a pseudonym of source 4.
  if (auto* pseudonym = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Pseudonym"))
    pseudonym->SetRequest(kActivePseudonymsRequest, ActivePseudonyms());
  if (auto* through = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Through"))
    through->SetRequest(kThroughPseudonymsRequest,
                        stmtree::Compare(stmtree::QRName("t", "КодИсточн."), stmtree::coEqual,
                                         stmtree::Value(core::Variant(std::int64_t{kThroughPseudonymSource}), "INTEGER")));
  // The control detail is optional: without the component or its data set, no joint check is
  // installed.
  auto* control = form.FindComponentAs<ui::TDataSourceComponent>("DataSource_OI_D_KNT");
  if (ui::TDataSet* detail = control ? control->DataSet() : nullptr) {
    // The controller comes before the two handlers, because the joint check looks it up from the
    // detail and does nothing if it finds none.
    ui::CreateRecordController(*detail);
    form.AddHandler(std::make_unique<TRCHJointValidation_2>(form, *detail));
    form.AddHandler(std::make_unique<TDSHLeadingOperInfoDataSet>(form, *detail));
  }
}

// ---- the validators

void TOperInfoFieldValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  // Required fields depend on the kind of information, whose row holds the two flags. All gaps are
  // gathered before throwing, so one message names them together.
  TFieldValidator::DoValidateRecord(dataSet);
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  const ui::TField& kind = dataSet.FieldByName("КодВидаОИ");
  if (!connection || kind.IsNull() || !OiTableKnown(*connection, kOiKindTable)) return;
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(*connection, kOiKindTable, {"Агент", "Опер"}, {{"КодВидаОИ", kind.get_Value()}});
  if (row->IsEmpty()) return;
  struct TNeed {
    const char* Field;
    const char* Word;
    bool Needed;
  };
  const bool agent = OiFlag(row->Fields(0));
  // The agent flag demands two fields at once. If both are empty, the message lists "псевдонима и
  // источника" and the focus goes to КодПсевдн, the first gap in table order.
  const TNeed needs[] = {{"КодПсевдн", "псевдонима", agent},
                         {"КодИсточн.", "источника", agent},
                         {"КодСотрудн", "поля \"Принял\"", OiFlag(row->Fields(1))}};
  std::vector<std::string> missing;
  const char* first = nullptr;
  for (const TNeed& need : needs) {
    if (!need.Needed || !dataSet.FieldByName(need.Field).IsNull()) continue;
    if (!first) first = need.Field;
    missing.emplace_back(need.Word);
  }
  if (!first) return;
  // The focus is moved before the throw, since nothing after it runs.
  ui::FocusFieldControl(dataSet, first);
  throw ui::EAbortValidation(core::Format(SOperInfoKindNeeds, {JoinWithAnd(missing)}));
}

void CreateFieldValidators_OperInfo(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TOperInfoFieldValidator>(controller);
  ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(controller, fOiReceipt, "регистрации");
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller,
      std::vector<TDateTimeFieldsRec>{{"Соверш. от", "\"Происходило с\""}, {"Соверш. до", "\"Происходило по\""}}, false,
      false);
}

// ---- the control dates

TFVDatesRelatedToOperInfoDate::TFVDatesRelatedToOperInfoDate(ui::TDataSetRecordController& controller)
    : TFieldValidator(controller) {
  // Besides the inherited checks, the validator wraps the controller's record check so that the
  // receipt date can be remembered while it lasts.
  core::InstallEventHandler(&controller, ui::evValidateRecord,
                            core::EventMethod(this, &TFVDatesRelatedToOperInfoDate::OnValidateRecord));
}

TFVDatesRelatedToOperInfoDate::~TFVDatesRelatedToOperInfoDate() {
  core::RemoveEventHandler(&Controller(), ui::evValidateRecord,
                           core::EventMethod(this, &TFVDatesRelatedToOperInfoDate::OnValidateRecord));
}

// The row read for a record check serves each of its fields and goes with the check.
void TFVDatesRelatedToOperInfoDate::OnValidateRecord(core::TComEvent& event) {
  // The flags are set before the event is passed on, because the field and record checks run
  // inside PassEvent. Both exits reset them; otherwise a later check could use the receipt date of
  // another record or an old value.
  inRecordCheck_ = true;
  cached_ = false;
  try {
    core::PassEvent(event);
  } catch (...) {
    inRecordCheck_ = cached_ = false;
    throw;
  }
  inRecordCheck_ = cached_ = false;
}

// Prefers the open leading record, whose date may be unsaved, and reads the table by key
// otherwise. An empty date in the leading record is returned as it is, without a look at the
// table.
core::Variant TFVDatesRelatedToOperInfoDate::ReceiptDate(ui::TDataSet& dataSet) {
  if (inRecordCheck_ && cached_) return receipt_;
  core::Variant receipt;
  if (ui::TDataSet* leading = QueryLeadingRecord(dataSet)) {
    receipt = leading->FieldByName(fOiReceipt).get_Value();
  } else if (ui::TDravoConnection* connection = dataSet.GetDBConnection();
             connection && !dataSet.FieldByName(fOiKey).IsNull()) {
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(*connection, kOiTable, {fOiReceipt}, {{fOiKey, dataSet.FieldByName(fOiKey).get_Value()}});
    if (!row->IsEmpty()) receipt = row->Fields(0).get_Value();
  }
  // An empty result is remembered too: cached_ tells that the lookup was made, so a missing date
  // does not cause a second query. Outside a record check nothing is kept.
  if (inRecordCheck_) {
    receipt_ = receipt;
    cached_ = true;
  }
  return receipt;
}

void TFVDatesRelatedToOperInfoDate::Check(ui::TField& field) {
  const std::string& name = field.FieldName();
  // The field name also picks the word for the message; any other field gets none and is skipped.
  const char* word = name == "ДатаКонтр" ? "\"Контролировать до\"" : name == "ДатаРешен" ? "решения" : nullptr;
  if (!word || field.IsNull()) return;
  const core::Variant receipt = ReceiptDate(field.DataSet());
  if (receipt.IsEmptyOrNull()) return;
  // Only days are compared, so a receipt on 05.03 at 14:00 allows a control date of 05.03 00:00
  // but not 04.03.
  if (core::DateOf(receipt.AsDateTime()) > core::DateOf(field.AsDateTime()))
    throw ui::EAbortValidation(core::Format(SControlDateBeforeReceipt, {std::string(word)}));
}

void TFVDatesRelatedToOperInfoDate::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  Check(field);
}

// A record checked without changes (with its leading card's record) has no field checks.
void TFVDatesRelatedToOperInfoDate::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // Fields already checked one by one are checked again here, but within a record check the second
  // pass uses the remembered receipt date.
  for (const char* name : {"ДатаКонтр", "ДатаРешен"}) Check(dataSet.FieldByName(name));
}

void CreateFieldValidators_OI_D_KNT(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVDatesRelatedToOperInfoDate>(controller);
}

// ---- the disclosure card

namespace {

// The operative-information record the disclosure record's card was opened from.
ui::TDataSet* OpeningInfoRecord(ui::TDataSet& disclosure) {
  // The way leads from the disclosure's own card to the data set it was opened from, and then to
  // the card that holds that data set. Each link may be missing, and the result is then null.
  ui::tCommonViewEditForm* card = ui::TryFindDataChangeForm(&disclosure);
  ui::tCommonViewEditForm* opener = card ? ui::FindSectionCard(card->SourceDataSet()) : nullptr;
  if (!opener || !opener->DataSet()) return nullptr;
  std::string table;
  if (!ui::TryGetTableName(opener->DataSet(), table)) return nullptr;
  // The conditional covers both comparisons: either table name, in any letter case, accepts the
  // opener's record; an opener on another table gives null.
  return core::SameText(table, kOiTable) || core::SameText(table, "OBJECT_OPERINFO") ? opener->DataSet() : nullptr;
}

}  // namespace

void TFVCardDateCheck::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  ui::TDataSet& disclosure = field.DataSet();
  // Only a filled card date of a disclosure tied to an information record is checked; without the
  // key there is no receipt date to find.
  if (field.FieldName() != "ДатаВыстКарт" || field.IsNull() || disclosure.FieldByName(fOiKey).IsNull()) return;
  core::Variant receipt;
  // The opener's record wins over the table because its receipt date may have been changed and not
  // yet saved.
  if (ui::TDataSet* info = OpeningInfoRecord(disclosure)) {
    receipt = info->FieldByName(fOiReceipt).get_Value();
  } else if (ui::TDravoConnection* connection = disclosure.GetDBConnection()) {
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(*connection, kOiTable, {fOiReceipt},
                                                                  {{fOiKey, disclosure.FieldByName(fOiKey).get_Value()}});
    if (!row->IsEmpty()) receipt = row->Fields(0).get_Value();
  }
  // The same day is allowed, whatever the times; an unknown receipt date raises no error.
  if (!receipt.IsEmptyOrNull() && core::DateOf(field.AsDateTime()) < core::DateOf(receipt.AsDateTime()))
    throw ui::EAbortValidation(SDisclosureBeforeReceipt);
}

void CreateFieldValidators_OI_DISCLOS(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVCardDateCheck>(controller);
}

}  // namespace qel
