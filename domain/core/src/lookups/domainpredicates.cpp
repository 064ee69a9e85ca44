/*
 * Answers small questions about persons, documents, decisions and dataset contexts by reading
 * reference tables or the current record of a dataset. The connection comes from the caller or
 * from the dataset itself, which must then have one. Lookups of a single value go through
 * SelectFirstValue, and tests for a matching row through PredicateRowExists. The one piece of
 * shared state is the replaceable card test that IsDataSetInContextOfEventAddedToAnotherKUSP
 * consults.
 */
#include "qel/core/domainpredicates.h"

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/selector.h"

namespace qel {

namespace {

constexpr int kMajorityYears = 18;
constexpr int kForbiddenForEditGroup = 155;
constexpr int kSubDivisionDocGroup = 46;
constexpr int kAnonymousFillCauseGroup = 202;
constexpr int kPredicatePunishmentFine = 6;
constexpr int kEventAddedToAnotherKUSP = 26;

ui::TDravoConnection& PredicateConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr);
  return *connection;
}

// Whether table holds a row where every field equals its value.
bool PredicateRowExists(ui::TDravoConnection& connection, std::string_view table,
                        const std::vector<ui::TSelectorCondition>& conditions) {
  // The condition fields double as the selected columns, since only the presence of a row matters.
  std::vector<std::string> fields;
  for (const ui::TSelectorCondition& condition : conditions) fields.push_back(condition.FieldName);
  return !ui::CreateDataSetSelector(connection, std::string(table), fields, conditions)->IsEmpty();
}

// Today moved back by years; a 29 February that the target year lacks becomes the 28th.
core::TDateTime PredicateYearsBefore(core::TDateTime day, int years) {
  core::DateParts parts = core::DecodeDateTime(day);
  parts.year -= years;
  // Only 29 February can fail here: 29.02.2024 less 18 years would be 29.02.2006, so the bound
  // becomes 28.02.2006.
  if (!core::IsValidDate(parts.year, parts.month, parts.day)) parts.day = 28;
  return core::EncodeDate(parts.year, parts.month, parts.day);
}

// The code lies at or below root (directly, deeper, or is the same code).
bool CodeAtOrBelow(const dataschema::TCodeValue& code, const dataschema::TCodeValue& root) {
  const int relation = dataschema::CompareCodeValues(code, root);
  return relation == dataschema::kFirstIsChild || relation == dataschema::kFirstIsDescendant ||
         relation == dataschema::kCodesEqual;
}

// Held in a function-local static so that it exists whenever it is first asked for, even during
// the static initialisation of another unit.
std::function<bool(ui::tCommonViewEditForm&)>& RecordChoiceCardTest() {
  static std::function<bool(ui::tCommonViewEditForm&)> test;
  return test;
}

}  // namespace

bool IsPersonMajorAge(const ui::TField& field) {
  ui::TDravoConnection& connection = PredicateConnectionOf(field.DataSet());
  const dataschema::TFieldValue birth =
      detail::SelectFirstValue(connection, snO_LICO, "ДатаРожден", "КодЛица", field.get_Value());
  const core::TDateTime birthDate = birth.HasData() ? core::DateOf(birth.AsVariant().AsDateTime()) : 0.0;
  // The comparison is strict and by whole days: on 10.05.2024 the bound is 10.05.2006, so a person
  // born that day is not yet of age and becomes so on 11.05.2024.
  return birthDate < PredicateYearsBefore(core::Today(), kMajorityYears);
}

bool isDocumentStatusForbiddenForEdit(ui::TDravoConnection& connection, int status) {
  return PredicateRowExists(
      connection, snSGRDOCSTS,
      {{"ГруппаЗап", core::Variant(kForbiddenForEditGroup)}, {"КодСостоян", core::Variant(status)}});
}

bool isDocumentNeedSubDiv(ui::TDravoConnection& connection, int docType) {
  return PredicateRowExists(
      connection, snGR_DOC,
      {{"ТипДокум", core::Variant(docType)}, {"КодГрупДок", core::Variant(kSubDivisionDocGroup)}});
}

int GetDeclarerCategoryAlg(ui::TDravoConnection& connection, const core::Variant& category) {
  // An empty category has no row to look for, so it gets the same 0 as a category without a stored
  // code.
  if (category.IsEmptyOrNull()) return 0;
  const dataschema::TFieldValue alg =
      detail::SelectFirstValue(connection, snS_APPLIC, "КодАлг.", "КодКтгЗаяв", category);
  return alg.HasData() ? static_cast<int>(alg.AsVariant().AsInt64()) : 0;
}

int GetDchRightStatus(ui::TDravoConnection& connection) {
  ui::TDBSession* session = connection.DBSession();
  ui::TDataSet* user = session ? session->UserRecord() : nullptr;
  // Each condition guards the next: the field is sought only in an open, non-empty user record.
  // Any gap in the chain ends in 0, which is also the answer when the table has no status for the
  // user.
  ui::TField* code = user && user->Active() && !user->IsEmpty() ? user->FindField("ЛичныйКод") : nullptr;
  if (!code || code->IsNull()) return 0;
  const dataschema::TFieldValue status =
      detail::SelectFirstValue(connection, snDCH_RIGH, "Статус", "ЛичныйКод", core::Variant(code->AsInteger()));
  return status.HasData() ? static_cast<int>(status.AsVariant().AsInt64()) : 0;
}

bool IsFillCauseInGroupAnonymous(const ui::TField& field) {
  if (field.IsNull()) return false;
  return PredicateRowExists(
      PredicateConnectionOf(field.DataSet()), snGR_SP084,
      {{"КодПричЗап", field.get_Value()}, {"ГруппаЗап", core::Variant(kAnonymousFillCauseGroup)}});
}

bool AdmProtocol_IsFineAdministratedByTerrOrganInflicted(ui::TDataSet& dataSet) {
  // A record being inserted into an empty dataset is a record too.
  core::Contract(dataSet.Active() && (!dataSet.IsEmpty() || dataSet.State() == ui::dsInsert));
  const ui::TField& punishment = dataSet.FieldByName("Наказание");
  if (punishment.IsNull() || punishment.AsInteger() != kPredicatePunishmentFine) return false;
  const ui::TField& ruling = dataSet.FieldByName("Определен.");
  // An empty ruling does not exclude the record; only the kinds 11, 144 and 145 do.
  if (!ruling.IsNull()) {
    const std::int64_t kind = ruling.AsInteger();
    if (kind == 11 || kind == 144 || kind == 145) return false;
  }
  const dataschema::TFieldValue organ =
      detail::SelectFirstValue(PredicateConnectionOf(dataSet), snS_ORGDCS, "КодифОрг", "КодОргРеш.",
                               dataSet.FieldByName("КодОргРеш.").get_Value());
  const dataschema::TCodeValue code = dataschema::TCodeValue::FromVariant(organ.AsVariant());
  // The organ qualifies when its code equals {3, 0} or {1, 0} or lies at any depth below one of
  // them.
  return CodeAtOrBelow(code, dataschema::TCodeValue(core::Bytes{3, 0})) ||
         CodeAtOrBelow(code, dataschema::TCodeValue(core::Bytes{1, 0}));
}

bool IsEventAddedToAnotherKUSP(ui::TDataSet& dataSet) {
  const ui::TField& decision = dataSet.FieldByName("КодРешения");
  return !decision.IsNull() && decision.AsInteger() == kEventAddedToAnotherKUSP;
}

// Replaces the previous test for the whole process; an empty function switches the check off,
// since it is tested before being called.
void SetRecordChoiceCardTest(std::function<bool(ui::tCommonViewEditForm&)> test) {
  RecordChoiceCardTest() = std::move(test);
}

// The decision is read from the card's own dataset, not from the one passed in, which only serves
// to find the card. The card must be over one of the two event tables, and a card the installed
// test accepts is ruled out before its decision field is touched.
bool IsDataSetInContextOfEventAddedToAnotherKUSP(ui::TDataSet& dataSet) {
  ui::tCommonViewEditForm* card = ui::TryFindDataChangeForm(&dataSet);
  if (!card || !card->DataSet()) return false;
  const std::string table = card->DataSet()->GetTableName();
  if (table.empty()) return false;
  if (!core::SameText(table, "OBJECT_EVENT") && !core::SameText(table, snO_SOBIT)) return false;
  const auto& isRecordChoice = RecordChoiceCardTest();
  if (isRecordChoice && isRecordChoice(*card)) return false;
  return IsEventAddedToAnotherKUSP(*card->DataSet());
}

// The order of Contexts() decides, not that of contextIds: with contexts A, B and ids {B, A} the
// result is A. The pointer is non-owning.
const ui::TDataSetContext* GetLastContext(const ui::TDataSet& dataSet, const std::vector<std::string>& contextIds) {
  for (const auto& context : dataSet.Contexts()) {
    for (const std::string& id : contextIds)
      if (core::SameText(context->Id(), id)) return context.get();
  }
  return nullptr;
}

// An empty string stands for no match.
std::string GetLastContextId(const ui::TDataSet& dataSet, const std::vector<std::string>& contextIds) {
  const ui::TDataSetContext* context = GetLastContext(dataSet, contextIds);
  return context ? context->Id() : std::string();
}

}  // namespace qel
