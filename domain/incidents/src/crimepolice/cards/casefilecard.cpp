/*
 * Controls the ДОУ card: the case type decides which fields are enabled and shown, a chosen basis
 * event fills in its registration, and validators check required values and dates. The type's
 * flags are read from S_DOU by ReadCaseTypeTraits, which both the card handler and the record
 * validator call. The form handlers act on changes of the data set's fields and pass through
 * SetField, which also clears values that no longer apply. The validators hang on the record
 * controller and read the fields themselves, so they do not depend on what the card shows.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "dataschema/schemaspec.h"
#include "qel/core/articlefieldvalidator.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/employeefields.h"
#include "qel/core/qeldbc.h"
#include "qel/incidents/crimepolicecards.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobjectspec.h"
#include "ui/dependentfields.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

namespace {

using namespace stmtree;

constexpr const char* kDouTypeTable = "S_DOU";
constexpr const char* fDouType = "КодТипаДОУ";
constexpr const char* fDouPerson = "КодЛица";
// Serves both as the card's field and as the key column of the event table in the registration
// query.
constexpr const char* fDouBasis = "КодСобытия";
constexpr const char* fDouStopDate = "ДатаПрекр.";
constexpr const char* fDouStopReason = "ОсновПрекр";
// The order is significant: values are copied by position from the query's columns, which are
// number, date and organ code.
constexpr const char* kDouBasisRegistration[] = {"N рег.Соб", "ДатаРегСоб", "КодОМСоб"};
constexpr const char* kDouArticleFields[] = {"КодСтатьи", "Часть", "Пункты"};

bool DouIsInput(const ui::TDataSet& data) { return data.State() == ui::dsEdit || data.State() == ui::dsInsert; }

// An empty type matches no value; the null test comes first so that null is never read as a
// number.
bool DouIsCaseType(const ui::TField& type, int value) { return !type.IsNull() && type.get_Value().AsInt64() == value; }

}  // namespace

// An empty type, an absent schema or table, and a missing row all return the traits as they were
// constructed. A null flag in a found row counts as false.
TCaseTypeTraits ReadCaseTypeTraits(ui::TDravoConnection& connection, const core::Variant& caseType) {
  TCaseTypeTraits traits;
  dataschema::ITableSpecPtr spec;
  if (caseType.IsEmptyOrNull() || !connection.GetDBSchemaSpec() ||
      !connection.GetDBSchemaSpec()->TryGetTableSpec(kDouTypeTable, spec))
    return traits;
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, kDouTypeTable, {"Статьи", "Событ"}, {{fDouType, caseType}});
  // The fields below are read by position, in the order of the selector's column list.
  if (row->IsEmpty()) return traits;
  traits.Articles = !row->Fields(0).IsNull() && row->Fields(0).AsBoolean();
  traits.BasisEvent = !row->Fields(1).IsNull() && row->Fields(1).AsBoolean();
  return traits;
}

// ---- the case type

TFHDOU_DOUType::TFHDOU_DOUType(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  // The kind of change is handed on because SetField clears values only after a person's edit, not
  // when another record is shown.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *data, fDouType, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) { Apply(field.get_Value(), kind); });
  // The notifier reports later changes only, so a record already open is handled here. It is
  // treated as a replaced record, which leaves its stored values alone.
  if (data->Active()) Apply(data->FieldByName(fDouType).get_Value(), ui::fvcRecordReplaced);
}

void TFHDOU_DOUType::Apply(const core::Variant& caseType, ui::TFieldValueChangeKind kind) {
  ui::TDravoConnection* connection = GetConnection();
  if (!connection) return;
  const TCaseTypeTraits traits = ReadCaseTypeTraits(*connection, caseType);
  const bool five = !caseType.IsEmptyOrNull() && caseType.AsInt64() == kCaseTypeSearch;
  // The search type needs a person and a basis type needs an event; no type may be both.
  core::Contract(!(traits.BasisEvent && five), "Тип ДОУ с основанием не может быть розыскным делом");
  // Person and basis disappear when they do not apply, while article and registration fields stay
  // visible but disabled. For the search type without articles, the person is shown and enabled,
  // the basis is hidden, and the other six fields are visible but locked.
  SetField(fDouPerson, five, five, kind);
  SetField(fDouBasis, traits.BasisEvent, traits.BasisEvent, kind);
  for (const char* field : kDouArticleFields) SetField(field, traits.Articles, true, kind);
  for (const char* field : kDouBasisRegistration) SetField(field, traits.BasisEvent, true, kind);
}

// Enabling goes through the controller under this handler's own key, and visibility through the
// edit frame. Either may be absent, and the remaining steps still run.
void TFHDOU_DOUType::SetField(const char* field, bool enabled, bool visible, ui::TFieldValueChangeKind kind) {
  core::Contract(!enabled || visible, "Доступное поле должно быть видимым");
  if (ui::TDataSetRecordController* controller = GetRecordController())
    controller->SetFieldEnabled(this, kCaseTypeEnableKey, field, enabled);
  if (ui::TDBEditFrame* frame = Form().FindEditFrame(field)) frame->Visible = visible;
  ui::TDataSet* data = GetDataSet();
  // Stored values are cleared only when the field is disabled by an edit and the record is open
  // for input; otherwise merely viewing a record would erase data.
  if (enabled || kind != ui::fvcEdited || !data || !DouIsInput(*data)) return;
  ui::TField& value = data->FieldByName(field);
  if (!value.IsNull()) value.Clear();
}

// ---- the basis event's registration

TFHSetEventFieldsBySelectedReason::TFHSetEventFieldsBySelectedReason(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  // Only edits are watched: moving to another record must keep the registration stored in it.
  if (ui::TDataSet* data = GetDataSet())
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *data, fDouBasis, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { Apply(field.get_Value()); });
}

void TFHSetEventFieldsBySelectedReason::Apply(const core::Variant& event) {
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  // Clearing the event copies nothing, so the registration fields keep their values.
  if (event.IsEmptyOrNull() || !data || !connection) return;
  std::unique_ptr<ui::TDataSet> rows = connection->CreateDataSet();
  // The organ code belongs to the object row, hence the join by КодОбъекта; the number and date
  // come from the event row.
  rows->SetRequest(Cursor()->SetSelect(
      QuerySelect()
          ->Column(QRName("e", "N регистр"))
          ->Column(QRName("e", "ДатаРегист"))
          ->Column(QRName("a", "КодОМ"))
          ->From(std::string(snO_SOBIT), "e")
          ->InnerJoin(std::string(snA_OBJEKT), "a")
          ->On(Compare(QRName("a", "КодОбъекта"), coEqual, QRName("e", "КодОбъекта")))
          ->Where(Compare(QRName("e", fDouBasis), coEqual, Value(event, "LARGEINT")))));
  rows->Open();
  if (rows->IsEmpty()) return;
  // Column i goes to field i, so the select list and kDouBasisRegistration must change together.
  for (int i = 0; i < 3; ++i) data->FieldByName(kDouBasisRegistration[i]).set_Value(rows->Fields(i).get_Value());
}

// ---- the card

void InstallFormHandlers_DOU(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  if (!form.DataSet()) return;
  form.AddHandler(std::make_unique<TFHDOU_DOUType>(form));
  form.AddHandler(std::make_unique<ui::TFHDependentFieldsEnable>(form, "ЗаведеноУД",
                                                                 std::vector<std::string>{"N Уг.дела", "ДатаРегУД"}));
  // The reason depends on the stop date here, and TDOUFieldsValidator demands it under the same
  // condition.
  form.AddHandler(std::make_unique<ui::TFHDependentFieldsEnable>(form, fDouStopDate, std::vector<std::string>{fDouStopReason}));
  form.AddHandler(std::make_unique<ui::TFHDependentFieldsEnable>(form, "Продл. до", std::vector<std::string>{"ДопПродлен"}));
  new TFHSubdivByEmployee(form, "КодСотрудн", ui::JoinFieldName("ABSTRACT", "КодПодразд"));
  form.AddHandler(std::make_unique<TFHSetEventFieldsBySelectedReason>(form));
  // The frame's restrictions of its two record choices.
  if (auto* incident = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Incident"))
    incident->SetRequest(kIncidentColouringsRequest,
                         Compare(QRName("t", "КодОкраски"), coEqual, Value(core::Variant(std::string(kIncidentColouringCategory)), "CODE")));
  // An article is offered only if both flags are true: it belongs to the new code and to УК.
  if (auto* article = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_ArticleId"))
    article->SetRequest(kNewCodeArticlesRequest,
                        And({Compare(QRName("t", "НовКодекс"), coEqual, Value(core::Variant(true), "BOOLEAN")),
                             Compare(QRName("t", "УК"), coEqual, Value(core::Variant(true), "BOOLEAN"))}));
}

// ---- the validators

void TDOUFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  // Only empty fields are of interest, and they are not reported on leaving, so a person can move
  // through the card before filling it in.
  if (onLeave || !field.IsNull()) return;
  const ui::TDataSet& data = field.DataSet();
  const std::string& name = field.FieldName();
  if (name == fDouPerson && DouIsCaseType(data.FieldByName(fDouType), kCaseTypeSearch))
    throw ui::EAbortValidation(SDOUPersonRequired);
  if (name == fDouBasis && DouIsCaseType(data.FieldByName(fDouType), kCaseTypeOnBasis))
    throw ui::EAbortValidation(SDOUBasisRequired);
  // An empty reason is an error only once a stop date is given; with both empty the record passes.
  if (name == fDouStopReason && !data.FieldByName(fDouStopDate).IsNull()) throw ui::EAbortValidation(SDOUStopReasonRequired);
}

// Checked on the whole record because four fields take part: a basis type needs either the event
// or its complete registration. With no event, a number and a date but no organ code still raise
// the error.
void TFVDOUReason::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  if (!connection || !dataSet.FieldByName(fDouBasis).IsNull()) return;
  if (!ReadCaseTypeTraits(*connection, dataSet.FieldByName(fDouType).get_Value()).BasisEvent) return;
  for (const char* field : kDouBasisRegistration)
    if (dataSet.FieldByName(field).IsNull()) throw ui::EAbortValidation(SDOUBasisOrRegistrationRequired);
}

void CreateFieldValidators_DOU(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller,
      std::vector<TDateTimeFieldsRec>{{"ДатаРегист", "регистрации"},
                                      {"Продл. до", "продления"},
                                      {"ДопПродлен", "доп. продления"},
                                      {fDouStopDate, "прекращения"}},
      false, false);
  // The criminal case's date is paired with the registration alone, so it is not ordered against
  // the extension and stop dates above.
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller, std::vector<TDateTimeFieldsRec>{{"ДатаРегист", "регистрации"}, {"ДатаРегУД", "заведения УД"}}, false,
      false);
  ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(controller, "ДатаРегист", "регистрации ДОУ");
  ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(controller, "ДатаРегУД", "заведения УД ДОУ");
  ui::CreateValidator<TArticleFieldValidator>(controller, kDouArticleFields[0], kDouArticleFields[1], kDouArticleFields[2], ctUK);
  ui::CreateValidator<TDOUFieldsValidator>(controller);
  ui::CreateValidator<TFVDOUReason>(controller);
}

}  // namespace qel
