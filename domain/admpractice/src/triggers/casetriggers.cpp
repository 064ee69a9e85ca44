// The triggers of the smaller administrative-practice tables: a court decision on an
// appeal ends its case record (KND), a change of the brought person reaches the detention
// register, a discipline record and a convoy placement stay tidy.
#include <mutex>
#include <string>

#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/field.h"
#include "ui/transaction.h"

namespace qel {

const char* const kAppealKNDMissing = "Не удалось получить КНД, связанное с обращением в суд.";
const char* const kBroughtPersonLocked =
    "Запрещено изменение доставленного, т.к. для этого доставления есть запись в реестре задержанных.";

namespace {

// The group of GRSPR041 whose court decisions end the case.
constexpr int kCaseEndingDecisionGroup = 273;
// The discipline measure that keeps its movement in temporary detention.
constexpr std::int64_t kMeasureWithDetentionMovement = 2;

// Guards g_decisionDescription, which can be replaced while triggers run.
std::mutex g_lookupMutex;
std::function<std::string(ui::TDravoConnection&, const core::Variant&)> g_decisionDescription;

// The lookup is copied under the lock and called after it is released, so a slow lookup, or one
// that sets a new lookup, does not block on the mutex. With no lookup set the result is empty, and
// the caller then leaves the reason field as it was.
std::string DecisionDescription(ui::TDravoConnection& connection, const core::Variant& decision) {
  std::function<std::string(ui::TDravoConnection&, const core::Variant&)> lookup;
  {
    std::lock_guard lock(g_lookupMutex);
    lookup = g_decisionDescription;
  }
  return lookup ? lookup(connection, decision) : std::string();
}

core::Variant CaseTriggerValue(ui::TDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field).get_Value();
}

}  // namespace

void SetCourtDecisionDescriptionLookup(std::function<std::string(ui::TDravoConnection&, const core::Variant&)> lookup) {
  std::lock_guard lock(g_lookupMutex);
  g_decisionDescription = std::move(lookup);
}

// Follows the appeal's "КодСудим." to the court decision, and ends the case named by "id_KND" if
// that decision belongs to the case-ending group. The early returns leave the case untouched: a
// delete, an update that keeps the same decision, an empty or unknown decision, or one outside the
// group.
void Trigger_APPEAL_SUD(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& appeal = *data.DataSet;
  const bool acts = data.Operation == ui::toInsert ||
                    (data.Operation == ui::toUpdate && appeal.FieldByName("КодСудим.").FieldChanged());
  if (!acts || !detail::HasData(appeal.FieldByName("КодСудим."))) return;
  ui::TDravoConnection& connection = detail::ConnectionOf(appeal);
  std::unique_ptr<ui::TDataSet> decision =
      ui::CreateDataSetSelector(connection, std::string(snLC_P_SUD), {"РешСуда", "ДатаРешен"},
                                {{"КодСудим.", CaseTriggerValue(appeal, "КодСудим.")}});
  if (decision->IsEmpty()) return;
  const core::Variant kind = decision->FieldByName("РешСуда").get_Value();
  if (!detail::HasData(decision->FieldByName("РешСуда")) ||
      !IsInGroup(connection, kind, kCaseEndingDecisionGroup, std::string(snGRSPR041), "РешСуда"))
    return;
  ui::TTransaction transaction(connection);
  const core::Variant caseKey = CaseTriggerValue(appeal, "id_KND");
  std::unique_ptr<ui::TDataSet> caseRecord = detail::OpenRows(connection, snKND, {{"id_KND", caseKey}});
  // An appeal without a case key and a key without a case row end in the same error, raised before
  // anything is edited.
  core::Contract(detail::HasData(appeal.FieldByName("id_KND")) && !caseRecord->IsEmpty(), kAppealKNDMissing);
  caseRecord->Edit();
  caseRecord->FieldByName("ДатаПрекр.").set_Value(decision->FieldByName("ДатаРешен").get_Value());
  // The employee already on the case record is entered as the one who ended it; the writer of the
  // appeal plays no part.
  caseRecord->FieldByName("Прекратил").set_Value(caseRecord->FieldByName("КодСотрудн").get_Value());
  const std::string reason = DecisionDescription(connection, kind);
  if (!reason.empty()) caseRecord->FieldByName("ПричинаПрекращ").set_Value(reason);
  caseRecord->Post();
  // The event is passed on inside the transaction, so the closed case and the work done further
  // along the event share one commit.
  core::PassEvent(event);
  transaction.Commit();
}

// An insert is given a key if it has none. An update that changes the person is carried over to
// the detention register, or refused if the register already has rows and the former person still
// exists.
void Trigger_SU_DOST(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& bringing = *data.DataSet;
  // A new bringing-in takes its key from the table's sequence.
  if (data.Operation == ui::toInsert && !detail::HasData(bringing.FieldByName("КодДоставл")))
    bringing.FieldByName("КодДоставл")
        .set_Value(detail::ConnectionOf(bringing).GetNextTableSequenceValue(std::string(snSU_DOST)));
  if (data.Operation != ui::toUpdate || !bringing.FieldByName("КодЛица").FieldChanged()) return;
  // Taken before the event is passed on, while the field still tells the stored person from the
  // new one.
  const core::Variant oldPerson = bringing.FieldByName("КодЛица").OldValue();
  ui::TDravoConnection& connection = detail::ConnectionOf(bringing);
  ui::TTransaction transaction(connection);
  core::PassEvent(event);
  std::unique_ptr<ui::TDataSet> register_ =
      detail::OpenRows(connection, snDETENREG, {{"КодДоставл", CaseTriggerValue(bringing, "КодДоставл")}});
  // The former person counts just while their O_LICO row exists. If person 10 is replaced by 20
  // and 10 is still stored, the change is refused; if 10 is gone, the register rows are moved to
  // 20.
  if (detail::HasData(bringing.FieldByName("КодЛица"), oldPerson) && !register_->IsEmpty()) {
    std::unique_ptr<ui::TDataSet> person =
        ui::CreateDataSetSelector(connection, std::string(snO_LICO), {"КодЛица"}, {{"КодЛица", oldPerson}});
    // Leaves before Commit, so the change of person passed on above is not committed either.
    if (!person->IsEmpty()) throw core::EError(kBroughtPersonLocked);
  }
  const core::Variant newPerson = CaseTriggerValue(bringing, "КодЛица");
  for (register_->First(); !register_->Eof(); register_->Next()) {
    // Rows that already name the new person are not written again.
    if (register_->FieldByName("КодЛица").get_Value() == newPerson) continue;
    register_->Edit();
    register_->FieldByName("КодЛица").set_Value(newPerson);
    register_->Post();
  }
  transaction.Commit();
}

// Changes the record in place while it is being written, so no Post is needed. An empty measure is
// treated like any measure other than 2: the link to the movement is cleared.
void Trigger_DSCP_REC(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& record = *data.DataSet;
  const core::Variant measure = CaseTriggerValue(record, "КодМерВзск");
  if (!detail::HasData(record.FieldByName("КодМерВзск")) || measure.AsInt64() != kMeasureWithDetentionMovement)
    record.FieldByName("id_IVS_MOV").Clear();
}

// Passes the placement on first and then copies the convoy's crew into it. The copy runs for a new
// placement, or for one whose "КодКонвоя" has changed, provided the field is filled.
void Trigger_CNVY_PLC(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& placement = *data.DataSet;
  // Worked out before the event is passed on, because it depends on the field still being seen as
  // changed.
  const bool copies = (data.Operation == ui::toInsert ||
                       (data.Operation == ui::toUpdate && placement.FieldByName("КодКонвоя").FieldChanged())) &&
                      detail::HasData(placement.FieldByName("КодКонвоя"));
  ui::TDravoConnection& connection = detail::ConnectionOf(placement);
  ui::TTransaction transaction(connection);
  core::PassEvent(event);
  if (copies) {
    const core::Variant convoy = CaseTriggerValue(placement, "КодКонвоя");
    // Read after the event was passed on, so a key filled in along the way is the one the members
    // get.
    const core::Variant placementKey = CaseTriggerValue(placement, "КодКонвоир");
    std::unique_ptr<ui::TDataSet> crew =
        ui::CreateDataSetSelector(connection, std::string(snCNVY_CNS), {"КодСотрудн"}, {{"КодКонвоя", convoy}});
    for (crew->First(); !crew->Eof(); crew->Next()) {
      const core::Variant employee = crew->Fields(0).get_Value();
      // An employee already in the placement is skipped. With crew 1, 2, 3 and employee 2 present,
      // rows are added for 1 and 3.
      std::unique_ptr<ui::TDataSet> present =
          ui::CreateDataSetSelector(connection, std::string(snCNVY_EMP), {"КодСотрудн"},
                                    {{"КодКонвоир", placementKey}, {"КодСотрудн", employee}});
      if (!present->IsEmpty()) continue;
      std::unique_ptr<ui::TDataSet> member = detail::AppendWithNewKey(connection, snCNVY_EMP);
      member->FieldByName("КодКонвоир").set_Value(placementKey);
      member->FieldByName("КодКонвоя").set_Value(convoy);
      member->FieldByName("КодСотрудн").set_Value(employee);
      member->Post();
    }
  }
  transaction.Commit();
}

}  // namespace qel
