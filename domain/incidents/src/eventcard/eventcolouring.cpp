/*
 * Guards and completes the colouring of an event through three handlers of the card. One locks or
 * frees the colouring field each time the record is prepared, one refuses a save when a required
 * scene colouring is missing, and one fills in the service line after the user edits the
 * colouring. They share no state and meet only in the event's data set. Their answers come from
 * the current record and from queries made at that moment, so nothing is cached between calls.
 */
#include "qel/incidents/eventcolouring.h"

#include "../decisions/decisionrows.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "dataschema/schemaspec.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const SColouringSectionUnavailable =
    "Внимание! Вы не можете добавить Событие, так как раздел \"Окраска\" недоступен. Обратитесь к администратору.";
const char* const SCommitPlaceColouringRequired =
    "Необходимо заполнить окраску события по категории \"МЕСТО СОВЕРШЕНИЯ\"!";

namespace {

using namespace stmtree;
using decisions::OpenRows;
using decisions::ValueOf;

const char* const fColouring = "Окраска";
const char* const fServiceLine = "ЛинияСлуж.";
// Category 2, "МЕСТО СОВЕРШЕНИЯ", as the directory's code.
const char* const kCommitPlaceCategory = "02";

}  // namespace

// ---- editability

TFHEvent_Dye::TFHEvent_Dye(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHEvent_Dye::OnPrepareRecord));
  // The record may have been prepared before this handler existed, so the lock is also set once on
  // construction.
  Evaluate();
}

TFHEvent_Dye::~TFHEvent_Dye() {
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::RemoveEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHEvent_Dye::OnPrepareRecord));
}

void TFHEvent_Dye::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  Evaluate();
}

bool TFHEvent_Dye::DecisionArticleAllowsEdit() const {
  ui::TDataSet& event = *GetDataSet();
  // An article on the event itself settles the answer without a query.
  if (!ValueOf(event, "КодСтатьи").IsNull()) return false;
  const core::Variant key = ValueOf(event, "КодСобытия");
  // An event without a key can have no decision rows pointing to it, so editing is allowed.
  if (key.IsNull()) return true;
  // Looks for decisions of this event whose article code is 0, and a single one forbids editing.
  // For example, with key 120, no article on the event and one decision row holding 0, the set
  // isn't empty and the result is false.
  auto decisions = OpenRows(*GetConnection(), snSB_RESH,
                            And({Compare(QRName("t", "КодСобытия"), coEqual, Value(key, "LARGEINT")),
                                 Compare(QRName("t", "КодСтатьи"), coEqual, Value(core::Variant(0), "INTEGER"))}));
  return decisions->IsEmpty();
}

void TFHEvent_Dye::Evaluate() {
  ui::TDataSet* event = GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  // The field check matters because ValueOf below is asked for the colouring; a set that is closed
  // or lacks the field leaves the lock untouched.
  if (!event || !controller || !event->Active() || !event->FindField(fColouring)) return;
  // The alternatives go from cheap to costly: the decisions are queried only for a saved record
  // that already has a colouring. An empty colouring can thus be filled in even when the decisions
  // would forbid changing it.
  const bool editable =
      event->State() == ui::dsInsert || ValueOf(*event, fColouring).IsNull() || DecisionArticleAllowsEdit();
  // The lock is set under this handler and its own key, and each evaluation sets it again in
  // either direction.
  controller->SetFieldEnabled(this, kColouringLockKey, fColouring, editable);
}

// ---- the scene's colouring before a save

TFHEvent_CommitPlaceDyeing::TFHEvent_CommitPlaceDyeing(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form),
      section_(form.FindComponentAs<ui::TSection_Browser>(kColouringSection)) {
  if (ui::TDataSet* event = GetDataSet())
    core::InstallEventHandler(event, ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHEvent_CommitPlaceDyeing::OnBeforePost));
}

TFHEvent_CommitPlaceDyeing::~TFHEvent_CommitPlaceDyeing() {
  if (ui::TDataSet* event = GetDataSet())
    core::RemoveEventHandler(event, ui::evDataSetBeforePost,
                             core::EventMethod(this, &TFHEvent_CommitPlaceDyeing::OnBeforePost));
}

void TFHEvent_CommitPlaceDyeing::OnBeforePost(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TDataSetRecordController* controller = GetRecordController();
  // When the controller reports that it is already posting, the check is left out for this event.
  if (controller && controller->PrePostState() == ui::ppsPosting) return;
  bool required = false;
  // A setting that can't be read counts as not required, so the save goes on.
  if (!TryGetIsNeedCommitPlace(*GetConnection(), required) || !required) return;
  const core::Variant object = ValueOf(*GetDataSet(), "КодОбъекта");
  std::unique_ptr<ui::TDataSet> colourings = GetConnection()->CreateDataSet();
  // The object's colourings are joined to the directory because the category code is held there,
  // not in the object's rows. One row of the category is enough; how many there are makes no
  // difference.
  colourings->SetRequest(Cursor()->SetSelect(
      QuerySelect()
          ->Column(QRName("c", fColouring))
          ->From(std::string(snOB_P_OKR), "c")
          ->InnerJoin(std::string(snS_OKRAS), "k")
          ->On(Compare(QRName("k", fColouring), coEqual, QRName("c", fColouring)))
          ->Where(And({Compare(QRName("c", "КодОбъекта"), coEqual, Value(object, "LARGEINT")),
                       Compare(QRName("k", "КодОкраски"), coEqual,
                               Value(dataschema::TCodeValue::FromHex(kCommitPlaceCategory)))}))));
  colourings->Open();
  if (!colourings->IsEmpty()) return;
  ui::TSection_Browser* section = section_.Get();
  // The user can't fill in a section that is absent, hidden or disabled, so the message sends them
  // to the administrator instead of asking for the colouring.
  if (!section || !section->Visible || !section->Enabled) throw core::EError(SColouringSectionUnavailable);
  // Focus moves before the exception, since nothing after the throw would run; the exception
  // itself is what stops the save.
  Form().SetFocus(section);
  throw core::EError(SCommitPlaceColouringRequired);
}

// ---- the service line of a colouring

core::Variant ServiceLineOfColouring(ui::TDravoConnection& connection, const core::Variant& colouring) {
  if (colouring.IsEmptyOrNull()) return core::Variant::Null();
  // A schema whose articles carry no colouring gives no line.
  dataschema::ITableSpecPtr articles;
  const dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  // The order of the tests matters: the specification is filled in by TryGetTableSpec and may be
  // read only after that succeeds.
  if (!schema || !schema->TryGetTableSpec(snS_STAT, articles) || !articles->FindField(fColouring))
    return core::Variant::Null();
  std::unique_ptr<ui::TDataSet> lines = connection.CreateDataSet();
  // Counts, per service line, the rows whose article has this colouring. The loop below reads the
  // columns by position, so line must stay first and count second.
  auto select = QuerySelect()
                    ->Column(QRName("t", fServiceLine))
                    ->Column(Expression("COUNT(*)"), "c")
                    ->From(std::string(snS_ST_LIN), "t")
                    ->InnerJoin(std::string(snS_STAT), "a")
                    ->On(Compare(QRName("a", "КодСтатьи"), coEqual, QRName("t", "КодСтатьи")))
                    ->Where(Compare(QRName("a", fColouring), coEqual, Value(colouring, "INTEGER")))
                    ->GroupBy(QRName("t", fServiceLine));
  lines->SetRequest(Cursor()->SetSelect(select));
  lines->Open();
  // The first of the lines of the greatest count, in the server's order.
  core::Variant line = core::Variant::Null();
  long long best = 0;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    const long long count = lines->Fields(1).AsInteger();
    // The strict comparison keeps the earlier line on a tie. With counts 4, 9 and 9, best goes
    // from 0 to 4 to 9 and the third row is passed over, so the second line is returned. No rows
    // leave the result null.
    if (count > best) {
      best = count;
      line = lines->Fields(0).get_Value();
    }
  }
  return line;
}

TFEvent_IncidentDyeing::TFEvent_IncidentDyeing(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* event = GetDataSet();
  // Both fields are needed, one to watch and one to fill; without either no notifier is created
  // and the handler stays idle.
  if (!event || !event->FindField(fColouring) || !event->FindField(fServiceLine)) return;
  // Limited to changes of the edited kind, so other kinds of change don't overwrite the service
  // line.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *event, fColouring, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { OnColouringEdited(); });
}

void TFEvent_IncidentDyeing::OnColouringEdited() {
  ui::TDataSet& event = *GetDataSet();
  const core::Variant line = ServiceLineOfColouring(*GetConnection(), ValueOf(event, fColouring));
  // A null answer, as for a cleared colouring or one with no lines, leaves the present service
  // line as it was.
  if (!line.IsNull()) event.FieldByName(fServiceLine).set_Value(line);
}

}  // namespace qel
