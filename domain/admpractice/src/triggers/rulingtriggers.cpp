// The triggers of a ruling (ADM_DIR) and of a registration (ADM_REG): the ruling mirrored
// into its protocol, the movement of a case that a transfer ruling sends to another
// department, a new registration under control.
#include <optional>
#include <set>
#include <string>

#include "qel/admpractice/acceptprotocol.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/core/sessionprocedure.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/field.h"
#include "ui/transaction.h"

namespace qel {

const char* const kRulingProtocolMissing = "Адмпротокол, по которому выносится определение, не найден.";

namespace {

const char* const fRulingTriggerKey = "КодАдмНар.";
const char* const fRulingTriggerRuling = "id_ADMDIR";
const char* const fTarget = "КудаНаправ";
const char* const fRulingTriggerTargetDepart = "КодОМКуда";
const char* const fRulingTriggerGroup = "ГруппаДвиж";
const char* const fRulingTriggerLastReg = "ПослРегист";

// Each name is read from the ruling and written under the same name to the protocol, so a name
// added here must exist in both tables.
const char* const kMirroredFields[] = {"ДатаОпред.", "Определен.", "КудаНаправ", "ОпрПринял",
                                       "ДатаНаправ", "Исход. N",   "КодОМКуда",  "ВынесОпр"};

core::Variant RulingTriggerValue(ui::TDataSet& dataSet, const char* field) {
  return dataSet.FieldByName(field).get_Value();
}

// An empty ruling kind answers false before the dictionary is asked; otherwise the kind is sought
// among the members of the transfer group, matched by "Наказание".
bool IsTransferRuling(ui::TDravoConnection& connection, ui::TDataSet& ruling) {
  return detail::HasData(ruling.FieldByName("Определен.")) &&
         IsInGroup(connection, RulingTriggerValue(ruling, "Определен."), kTransferRulingGroup, std::string(snGRSPR043),
                   "Наказание");
}

// Every movement group of the case: the movements its rulings caused and those that
// brought it to the department of its last registration.
std::set<std::int64_t> CaseGroups(ui::TDravoConnection& connection, const core::Variant& protocolKey) {
  // The set is ordered and drops duplicates, so several movements of one group count once and
  // begin() gives the smallest number.
  std::set<std::int64_t> groups;
  auto collect = [&](const char* field, const ui::TField& value) {
    if (!detail::HasData(value)) return;
    std::unique_ptr<ui::TDataSet> movements = ui::CreateDataSetSelector(
        connection, std::string(snADM_TRANS), {fRulingTriggerGroup}, {{field, value.get_Value()}});
    for (movements->First(); !movements->Eof(); movements->Next())
      if (detail::HasData(movements->Fields(0))) groups.insert(movements->Fields(0).get_Value().AsInt64());
  };
  std::unique_ptr<ui::TDataSet> rulings = ui::CreateDataSetSelector(
      connection, std::string(snADM_DIR), {fRulingTriggerRuling}, {{fRulingTriggerKey, protocolKey}});
  for (rulings->First(); !rulings->Eof(); rulings->Next()) collect(fRulingTriggerRuling, rulings->Fields(0));
  std::unique_ptr<ui::TDataSet> protocols = ui::CreateDataSetSelector(
      connection, std::string(snSU_ADM), {fRulingTriggerLastReg}, {{fRulingTriggerKey, protocolKey}});
  // The registration is matched as the destination of a movement, so this finds the movement that
  // led to it even if no ruling of the case caused it.
  for (protocols->First(); !protocols->Eof(); protocols->Next()) collect("КодАдмКуда", protocols->Fields(0));
  return groups;
}

}  // namespace

// Copies the ruling into its protocol inside a transaction that also covers the passing on of the
// event, so that the two are committed together. A deletion changes nothing in the protocol.
void Trigger_ADM_DIR(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& ruling = *data.DataSet;
  if (data.Operation == ui::toDelete) return;
  if (data.Operation == ui::toUpdate && !detail::IsDataSetInInputMode(ruling)) return;
  ui::TDravoConnection& connection = detail::ConnectionOf(ruling);
  ui::TTransaction transaction(connection);
  core::PassEvent(event);
  std::unique_ptr<ui::TDataSet> protocol =
      detail::OpenRows(connection, snSU_ADM, {{fRulingTriggerKey, RulingTriggerValue(ruling, fRulingTriggerKey)}});
  // Both halves count: the ruling must name a protocol and that protocol must exist. A failure
  // here comes after the event has been passed on but before Commit.
  core::Contract(detail::HasData(ruling.FieldByName(fRulingTriggerKey)) && !protocol->IsEmpty(),
                 kRulingProtocolMissing);
  protocol->Edit();
  protocol->FieldByName("ПослОпред").set_Value(RulingTriggerValue(ruling, fRulingTriggerRuling));
  protocol->FieldByName("КодОМОпред").set_Value(RulingTriggerValue(ruling, "КодОМ"));
  // Empty values are copied too, so clearing a field of the ruling clears it in the protocol.
  for (const char* field : kMirroredFields) protocol->FieldByName(field).set_Value(RulingTriggerValue(ruling, field));
  protocol->Post();
  transaction.Commit();
}

namespace adm_dir {

// Fills in the name of the target department for a transfer ruling and, when the ruling is new,
// adds the movement of the case. For rulings of other kinds and for deletions it does nothing.
void Trigger_ADM_DIR(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& ruling = *data.DataSet;
  if (data.Operation == ui::toDelete) return;
  ui::TDravoConnection& connection = detail::ConnectionOf(ruling);
  if (!IsTransferRuling(connection, ruling)) return;
  // A name already entered is kept; only an empty one is looked up by the department code, and a
  // failed lookup leaves it empty. This has to precede the write for the record to be stored with
  // the name.
  if (!detail::HasData(ruling.FieldByName(fTarget))) {
    const dataschema::TFieldValue name = detail::SelectFirstValue(
        connection, snS_OVD, "ОтдМилиции", "КодОМ", RulingTriggerValue(ruling, fRulingTriggerTargetDepart));
    if (name.HasData()) ruling.FieldByName(fTarget).set_Value(name.AsVariant());
  }
  // Movements are created for inserts only; otherwise each later save of the ruling would add
  // another one.
  if (data.Operation == ui::toUpdate) return;

  // The movement, prepared before the write: it leaves the last registration's department.
  const core::Variant protocolKey = RulingTriggerValue(ruling, fRulingTriggerKey);
  // Both stay empty when the case has no last registration, and the movement is then written
  // without a source.
  core::Variant lastReg;
  core::Variant lastRegDepart;
  std::unique_ptr<ui::TDataSet> protocol = ui::CreateDataSetSelector(
      connection, std::string(snSU_ADM), {fRulingTriggerLastReg}, {{fRulingTriggerKey, protocolKey}});
  if (!protocol->IsEmpty() && detail::HasData(protocol->Fields(0))) {
    lastReg = protocol->Fields(0).get_Value();
    std::unique_ptr<ui::TDataSet> registration =
        ui::CreateDataSetSelector(connection, std::string(snADM_REG), {"КодОМ"}, {{"id_ADMREG", lastReg}});
    if (!registration->IsEmpty() && detail::HasData(registration->Fields(0)))
      lastRegDepart = registration->Fields(0).get_Value();
  }
  // Collected before the new movement exists, so the set holds just the groups the case already
  // had.
  const std::set<std::int64_t> groups = CaseGroups(connection, protocolKey);

  ui::TTransaction transaction(connection);
  core::PassEvent(event);
  std::unique_ptr<ui::TDataSet> movement = detail::AppendWithNewKey(connection, snADM_TRANS);
  movement->FieldByName("КодАдмОт").set_Value(lastReg);
  movement->FieldByName("КодОМОт").set_Value(lastRegDepart);
  movement->FieldByName("КодОМКуда").set_Value(RulingTriggerValue(ruling, fRulingTriggerTargetDepart));
  movement->FieldByName(fRulingTriggerRuling).set_Value(RulingTriggerValue(ruling, fRulingTriggerRuling));
  if (groups.empty()) {
    std::unique_ptr<ui::TDataSet> group = detail::AppendWithNewKey(connection, snGR_TRANS);
    group->Post();
    movement->FieldByName(fRulingTriggerGroup).set_Value(group->FieldByName(fRulingTriggerGroup).get_Value());
  } else {
    // With groups 7, 12 and 30 the movement goes into 7, and the procedure below is called because
    // there is more than one.
    movement->FieldByName(fRulingTriggerGroup).set_Value(*groups.begin());
  }
  // The post comes before the procedure call, which is given nothing but this movement's key.
  movement->Post();
  // The case's other groups join its smallest one, the new movement's: the engine's
  // procedure writes them, as under the department lock no client changes a movement.
  if (groups.size() > 1) {
    const core::Variant joined = CallSessionProcedure(
        connection, kJoinMovementGroupsProcedure, {RulingTriggerValue(*movement, "id_ADMTRANS").AsString()}, "INTEGER");
    // An empty answer counts as a refusal, like any status other than Done; the exception skips
    // Commit, so the movement is not committed either.
    if (joined.IsEmptyOrNull() || joined.AsInt64() != static_cast<std::int64_t>(TMovementStatus::Done))
      throw core::EError(kNoRightsForOperationText);
  }
  transaction.Commit();
}

}  // namespace adm_dir

namespace adm_reg {

void Trigger_ADM_REG(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  // Only an insert sets the flag; an update keeps whatever value the record has by then.
  if (data.Operation == ui::toInsert) data.DataSet->FieldByName("Контр.РегN").set_Value(true);
}

}  // namespace adm_reg

}  // namespace qel
