// The browser commands of the reliability marks: mark the current person or document
// dubious, and remove its reliable mark (offered to holders of the remove-reliable right).
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "identity/assessmentrows.h"
#include "qel/audit/recordassessment.h"
#include "qel/core/checkerrights.h"
#include "qel/core/tablebrowserplugins.h"
#include "ui/actions.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const SRecordDeletedByOther = "Запись была удалена другим пользователем.";
const char* const SAlreadyDubious = "Внимание! Выбранная запись уже отмечена как сомнительная!";

namespace {

// Identifies the frame that has to supply Action_SetDubiousState, the action bound in the
// constructor.
const char* const kSetDubiousStateFrame = "{AB364C07-424F-4BDD-91BF-88D90BD57C71}";
const char* const kRemoveReliableFrame = "{4B367891-93F7-42FB-85C8-C9757DF058C8}";

bool AssessmentHasRows(const ui::TDataSet* data) { return data && data->Active() && !data->IsEmpty(); }

// SameText ignores letter case, so "o_lico" passes as well.
bool IsPersonOrDocumentTable(const std::string& table) {
  return core::SameText(table, "O_LICO") || core::SameText(table, "O_DOC");
}

// Marks the current row dubious. The decision is made on a freshly selected copy of the record,
// not on the browser's row, which may be out of date.
class TSetDubiousStatePlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TSetDubiousStatePlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    LoadFrame(kSetDubiousStateFrame);
    BindAction(
        "Action_SetDubiousState", [this] { return AssessmentHasRows(GetDataSet()); }, [this] { Execute(); });
  }
  const char* ClassName() const override { return "TSetDubiousStatePlugIn"; }

 private:
  void Execute() {
    ui::TDataSet* rows = GetDataSet();
    ui::TDravoConnection* connection = rows ? rows->GetDBConnection() : nullptr;
    // Tests the rows again, since they may have changed between the action's availability test and
    // its execution.
    if (!AssessmentHasRows(rows) || !connection) return;
    // The record as stored now: another user may have removed or marked it meanwhile.
    const std::string key = rows->GetRecIDFieldName();
    // The key field's name is needed to find the same record again; a table without one stops
    // here, before any query.
    core::Contract(!key.empty(), "У таблицы " + rows->GetTableName() + " нет поля идентификатора записи");
    std::unique_ptr<ui::TDataSet> record =
        ui::CreateDataSetSelector(*connection, rows->GetTableName(), {}, {{key, rows->FieldByName(key).get_Value()}});
    // The selection is by record id, so an empty result means that the row shown in the browser no
    // longer exists in the table.
    if (record->IsEmpty()) throw core::EError(SRecordDeletedByOther);
    // Both existing marks end in a warning and leave the record as it is. A record with neither
    // mark reaches the default branch and is marked through the fresh copy.
    switch (GetRecordAssessment(*connection, *record)) {
      case ra_Dubious: ui::MessageDlg(ui::mtWarning, SAlreadyDubious); return;
      case ra_Reliable: ui::MessageDlg(ui::mtWarning, SReliableCannotBeDubious); return;
      default: SetRecordDubious(*connection, *record);
    }
  }
};

// Unlike the dubious command, this one hands the browser's own current row to
// RemoveReliableFromRecord, without selecting the record again first.
class TRemoveReliableFromRecordPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TRemoveReliableFromRecordPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    LoadFrame(kRemoveReliableFrame);
    BindAction(
        "Action_RemoveReliableFromRecord",
        [this] {
          ui::TDataSet* rows = GetDataSet();
          // The order of the tests protects the dereference: the right is asked for once rows and
          // a connection are known to exist.
          return AssessmentHasRows(rows) && rows->GetDBConnection() && GetRemoveReliableRight(*rows->GetDBConnection());
        },
        [this] {
          // The dataset is fetched anew, because the one seen by the availability test may have
          // been closed or emptied since.
          ui::TDataSet* rows = GetDataSet();
          if (AssessmentHasRows(rows) && rows->GetDBConnection())
            RemoveReliableFromRecord(*rows->GetDBConnection(), *rows);
        });
  }
  const char* ClassName() const override { return "TRemoveReliableFromRecordPlugIn"; }
};

}  // namespace

// Adds the command directly to one browser. A host whose table name cannot be found, or is neither
// O_LICO nor O_DOC, is left unchanged.
void AddSetDubiousStateMenuIfNeed(ui::TTableBrowserPlugInHost& host) {
  std::string table;
  if (!ui::TryGetTableName(host.DataSet(), table) || !IsPersonOrDocumentTable(table)) return;
  host.AddPlugIn<TSetDubiousStatePlugIn>();
}

// Registers or withdraws both classes by name according to install. No table is tested here; that
// check belongs to AddSetDubiousStateMenuIfNeed.
void RegisterReliabilityBrowserPlugIns(bool install) {
  RegisterTableBrowserPlugInClass<TSetDubiousStatePlugIn>("TSetDubiousStatePlugIn", install);
  RegisterTableBrowserPlugInClass<TRemoveReliableFromRecordPlugIn>("TRemoveReliableFromRecordPlugIn", install);
}

}  // namespace qel
