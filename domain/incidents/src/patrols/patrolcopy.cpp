/*
 * Copies the crew along when a patrol record is doubled. The handler saves the new patrol early,
 * because the crew rows must name its key, and then appends a copy of each source crew row. Patrol
 * and crew share one transaction, committed at the very end. Doubling in another table, or of a
 * patrol without a crew, is just passed on.
 */
#include "qel/incidents/patrolcopy.h"

#include "../decisions/decisionrows.h"
#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeltechdataframe.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recorddouble.h"
#include "ui/recordcontroller.h"
#include "ui/transaction.h"

namespace qel {

namespace {

using namespace stmtree;

const char* const fPatrol = "КодПатруля";

void OnPatrolDouble(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TRecordDoubleEvent>();
  if (!data || !data->Source || !data->DataSet || !core::SameText(data->DataSet->GetTableName(), std::string(snSO_PATRL))) {
    core::PassEvent(event);
    return;
  }
  ui::TDravoConnection& connection = *data->DataSet->GetDBConnection();
  const core::Variant source = decisions::ValueOf(*data->Source, fPatrol);
  auto crew = decisions::OpenRows(connection, snSOST_PAT,
                                  Compare(QRName("t", fPatrol), coEqual, Value(source, "LARGEINT")));
  if (source.IsNull() || crew->IsEmpty()) {
    core::PassEvent(event);
    return;
  }
  ui::TDataSet& copy = *data->DataSet;
  ui::TTransaction transaction(connection);
  // The other handlers act on the copy first, so that what they set is part of the save below.
  core::PassEvent(event);
  // The crew rows name the new patrol: it takes its key before the save.
  if (copy.FieldByName(fPatrol).IsNull())
    copy.FieldByName(fPatrol).set_Value(core::Variant(connection.GetNextTableSequenceValue(std::string(snSO_PATRL))));
  // The mark covers just the save. It is removed on failure too, or it would stay on the copy when
  // the exception leaves.
  copy.set_Attr(kAttrWriteBySystem, core::Variant(true));
  try {
    ui::CreateRecordController(copy).PrePost(true);
  } catch (...) {
    copy.DeleteAttr(kAttrWriteBySystem);
    throw;
  }
  copy.DeleteAttr(kAttrWriteBySystem);
  const core::Variant patrol = copy.FieldByName(fPatrol).get_Value();
  std::unique_ptr<ui::TDataSet> added = decisions::EmptyTable(connection, snSOST_PAT);
  const std::string recordId = added->GetRecIDFieldName();
  for (crew->First(); !crew->Eof(); crew->Next()) {
    added->Append();
    for (int i = 0; i < crew->FieldCount(); ++i) {
      const ui::TField& field = crew->Fields(i);
      // A copied record id would clash with the source row, and a copied patrol key would tie the
      // row to the old patrol; both are set after the loop.
      if (core::SameText(field.FieldName(), recordId) || core::SameText(field.FieldName(), fPatrol)) continue;
      // Empty values, and columns the new dataset does not have, are passed over.
      if (ui::TField* target = added->FindField(field.FieldName()); target && !field.IsNull())
        target->set_Value(field.get_Value());
    }
    added->FieldByName(fPatrol).set_Value(patrol);
    added->FieldByName(recordId).set_Value(core::Variant(connection.GetNextTableSequenceValue(std::string(snSOST_PAT))));
    added->Post();
  }
  transaction.Commit();
}

}  // namespace

void InstallRecordDoubleHandler_Patrol(bool install) {
  core::SetupAppEventHandler(ui::evRecordDoubleExcludedFields, core::ProcToEventHandler(OnPatrolDouble), install);
}

}  // namespace qel
