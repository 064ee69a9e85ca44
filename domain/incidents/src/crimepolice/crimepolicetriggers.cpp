/*
 * Keeps derived data in step when case files and relations are written. Saving a case file lists
 * its object's colourings in OB_P_OKR, and saving a group-leader relation copies the person's full
 * name into the group's record. Both triggers ignore operations other than insert and update, open
 * a transaction, pass the event on and then make their own writes. The commit comes last, so an
 * exception on the way skips it.
 */
#include "qel/incidents/crimepolicetriggers.h"

#include <memory>
#include <string>
#include <vector>

#include "core/strutils.h"
#include "qel/core/objectnames.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "qel/core/triggerattributes.h"
#include "qel/core/triggerrecord.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"
#include "ui/transaction.h"
#include "ui/triggers.h"

namespace qel {

namespace {

constexpr std::string_view kCaseFileTable = "O_DELO";
constexpr std::string_view kGroupTable = "O_OPF";
constexpr const char* kCrimePoliceTriggerObjectCode = "КодОбъекта";
constexpr const char* kColour = "Окраска";

// Rows of table matching every condition, written at once when edited.
std::unique_ptr<ui::TDataSet> CrimeRows(ui::TDravoConnection& connection, std::string_view table,
                                        const std::vector<ui::TSelectorCondition>& conditions) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(connection, std::string(table), {}, conditions);
  // Edits must reach the database at once, because ListColouring looks for existing pairs with a
  // new query each time.
  ui::WriteAtOnce(*rows);
  return rows;
}

// The pair (object, colouring) in OB_P_OKR, unless either is empty or the pair is there.
void ListColouring(ui::TDravoConnection& connection, const core::Variant& object, const core::Variant& colour) {
  // Neither value is tested for NULL here; Trigger_O_DELO does that before each call.
  std::unique_ptr<ui::TDataSet> rows =
      CrimeRows(connection, snOB_P_OKR, {{kCrimePoliceTriggerObjectCode, object}, {kColour, colour}});
  // An existing pair makes the call a no-op, so saving the same case file repeatedly adds no
  // duplicates.
  if (!rows->IsEmpty()) return;
  rows->Insert();
  rows->FieldByName(kCrimePoliceTriggerObjectCode).set_Value(object);
  rows->FieldByName(kColour).set_Value(colour);
  rows->Post();
}

bool Written(const ui::TTriggerEventData& data) {
  return data.Operation == ui::toInsert || data.Operation == ui::toUpdate;
}

}  // namespace

void Trigger_O_DELO(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = TriggerEventRecord(event);
  if (!Written(data)) return;
  ui::TDataSet& caseFile = *data.DataSet;
  ui::TDravoConnection& connection = TriggerConnection(caseFile);
  // Opened before the event is passed on, so writes made by the other handlers fall inside the
  // same transaction as the ones below.
  ui::TTransaction transaction(connection);
  core::PassEvent(event);
  const ui::TField& object = caseFile.FieldByName(kCrimePoliceTriggerObjectCode);
  const ui::TField& colour = caseFile.FieldByName(kColour);
  // The case file's own colouring is listed whatever its type.
  if (!object.IsNull() && !colour.IsNull()) ListColouring(connection, object.get_Value(), colour.get_Value());
  const ui::TField& basis = caseFile.FieldByName("КодСобытия");
  const ui::TField& type = caseFile.FieldByName("КодТипаДОУ");
  // A case file of this type, opened on an event, also brings in the event's colouring. With
  // object 7, own colouring 2 and event colouring 3, the pairs (7, 2) and (7, 3) are listed; if
  // both are 2, the second call finds the pair and adds nothing. The null test on the type must
  // stay ahead of AsInt64.
  if (!object.IsNull() && !basis.IsNull() && !type.IsNull() && type.get_Value().AsInt64() == kCaseFileTypeOnEvent) {
    std::unique_ptr<ui::TDataSet> source =
        ui::CreateDataSetSelector(connection, std::string(snO_SOBIT), {kColour}, {{"КодСобытия", basis.get_Value()}});
    // The event may be missing or have no colouring; then only the file's own one is listed.
    if (!source->IsEmpty() && !source->Fields(0).IsNull())
      ListColouring(connection, object.get_Value(), source->Fields(0).get_Value());
  }
  transaction.Commit();
}

void Trigger_A_RELAT_GroupLeader(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = TriggerEventRecord(event);
  ui::TDataSet& relation = *data.DataSet;
  // The type is tested for NULL before it is read as a number, and other relation types leave
  // before a transaction is opened.
  if (!Written(data) || relation.FieldByName("ТипСвязи").IsNull() ||
      relation.FieldByName("ТипСвязи").get_Value().AsInt64() != kRelTypeGroupLeader)
    return;
  ui::TDravoConnection& connection = TriggerConnection(relation);
  ui::TTransaction transaction(connection);
  core::PassEvent(event);
  // The names of the columns holding the two codes depend on the pair of linked tables, so they
  // are looked up for the person-to-group direction. Swapping From and To would read the wrong
  // side.
  const core::Variant personCode = relation.FieldByName(GetRelFieldFrom(connection, snO_LICO, kGroupTable)).get_Value();
  const core::Variant groupCode = relation.FieldByName(GetRelFieldTo(connection, snO_LICO, kGroupTable)).get_Value();
  std::unique_ptr<ui::TDataSet> person = ui::CreateDataSetSelector(
      connection, std::string(snO_LICO), {"Фамилия", "Имя", "Отчество"}, {{"КодЛица", personCode}});
  if (!person->IsEmpty()) {
    std::unique_ptr<ui::TDataSet> group = CrimeRows(connection, kGroupTable, {{"КодОПФ", groupCode}});
    const std::string fullName = GetPersonFullName(*person);
    // The group is written only if the name really changes, which avoids a needless post and the
    // triggers it would fire. Outer spaces in the stored name are not counted as a difference.
    if (!group->IsEmpty() && core::Trim(group->FieldByName("Лидер").AsString()) != fullName) {
      // A relation written while duplicates are being united passes the mark on to the
      // group's write, so its own triggers treat that write the same way.
      if (HasTriggerAttribute(relation, kAttrDuplicate))
        group->set_Attr(kAttrDuplicate, relation.get_Attr(kAttrDuplicate));
      // The duplicate mark has to be set before this edit and post, since the group's triggers run
      // during the post.
      group->Edit();
      group->FieldByName("Лидер").set_Value(fullName);
      group->Post();
    }
  }
  transaction.Commit();
}

void RegisterCrimePoliceTriggers(ui::ITriggerRegistry& registry) {
  // Each trigger is bound to a table, so Trigger_A_RELAT_GroupLeader is called for relations of
  // every type and must filter by type itself.
  registry.RegisterTableTrigger(std::string(kCaseFileTable), core::ProcToEventHandler(&Trigger_O_DELO));
  registry.RegisterTableTrigger(std::string(snA_RELAT), core::ProcToEventHandler(&Trigger_A_RELAT_GroupLeader));
}

}  // namespace qel
