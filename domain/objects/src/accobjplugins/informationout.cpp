// The mass mark of information issue on accounting-object browsers: one issue record the
// person fills is written for every object of the browser's selection, in one transaction.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/plural.h"
#include "dataschema/schemaspec.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/accobjplugins.h"
#include "ui/card.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/progress.h"
#include "ui/rowcommand.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"
#include "ui/transaction.h"

namespace qel {

namespace {

constexpr const char* kInfoOutObjectField = "КодОбъекта";
constexpr const char* kInfoOutLimitField = "МаксКолЗап";
constexpr const char* kInfoOutRegionField = "КодОМ";
constexpr const char* kInfoOutObjectGroup = "GroupBox_Object";
// The mark of the dataset the issue record is entered in.
constexpr const char* kInfoOutMemoryMark = "VERDYQFY";

// Genitive forms for the message texts: 1 and 21 take "записи", while 2 and 5 both take "записей",
// which is why the second and third forms are equal.
std::string RecordsWord(std::int64_t count) { return core::RussianPlural(count, "записи", "записей", "записей"); }

// The limit has to be compared with the whole selection, because WriteForEveryRow walks to its
// end. A database table therefore gives its total count, calculated first if not yet known; other
// datasets give their plain record count.
std::int64_t TotalRecords(ui::TDataSet& rows) {
  if (auto* table = dynamic_cast<ui::IDBTable*>(&rows)) {
    if (!table->IsRecordCountKnown()) table->CalcTotalRecordCount();
    return table->GetTotalRecordCount();
  }
  return rows.RecordCount();
}

// "МаксКолЗап" of the region's row; the person's error when it is missing or below 1.
std::int64_t RegionRecordLimit(ui::TDravoConnection& connection) {
  const dataschema::TFieldValue limit = detail::SelectFirstValue(connection, snREK_REG, kInfoOutLimitField,
                                                                 kInfoOutRegionField, GetRegionTerrCode().AsVariant());
  // A missing row or an empty field becomes 0, so it raises the same error as a stored 0 or a
  // negative number; 1 is the lowest limit accepted.
  const std::int64_t value = limit.HasData() ? limit.AsVariant().AsInt64() : 0;
  if (value < 1) throw core::EError(kInfoOutNoLimitText);
  return value;
}

// While it lives, the card of the issue record hides the object group and says what it sets.
class TDSHPrepareMassSetInfoOutForm {
 public:
  explicit TDSHPrepareMassSetInfoOutForm(ui::TDataSet& memory)
      : memory_(memory), handler_(core::TEventHandler([this](core::TComEvent& event) { OnPrepared(event); })) {
    // The handler is application-wide and captures this object, so the destructor must take it out
    // again, also when the card ends with an exception. Copying is deleted for the same reason:
    // each installation belongs to one object.
    core::InstallAppEventHandler(ui::evDataChangeFormPrepared, handler_);
  }
  ~TDSHPrepareMassSetInfoOutForm() { core::RemoveAppEventHandler(ui::evDataChangeFormPrepared, handler_); }
  TDSHPrepareMassSetInfoOutForm(const TDSHPrepareMassSetInfoOutForm&) = delete;
  TDSHPrepareMassSetInfoOutForm& operator=(const TDSHPrepareMassSetInfoOutForm&) = delete;

 private:
  void OnPrepared(core::TComEvent& event) {
    // Passed on first, so that the caption and the hidden group set below come after the work of
    // the handlers this reaches.
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TDataChangeFormPreparedEvent>();
    // Every form prepared in the application arrives here. Comparing the dataset's address leaves
    // alone those opened from within the card, such as choices.
    if (!prepared || prepared->DataSet != &memory_ || !prepared->Form) return;
    // The object is not entered by the person: CopyIssue sets it from each browser row.
    if (ui::TComponent* group = prepared->Form->FindComponent(kInfoOutObjectGroup)) group->Visible = false;
    prepared->Form->Caption = kInfoOutCardCaption;
  }

  ui::TDataSet& memory_;
  core::TEventHandler handler_;
};

// Owned and freed by its browser.
class TBrwHInformationOutPopupMenu : public ui::TTableBrowserPlugIn {
 public:
  explicit TBrwHInformationOutPopupMenu(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        kInformationOutAction, kInformationOutCaption,
        [this] {
          ui::TDataSet* rows = GetDataSet();
          return rows && rows->Active() && !rows->IsEmpty();
        },
        [this] { MarkAll(); });
  }
  const char* ClassName() const override { return "TBrwHInformationOutPopupMenu"; }

 private:
  void MarkAll() {
    ui::TDataSet* rows = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!rows || !connection || !rows->Active() || rows->IsEmpty()) return;
    const std::int64_t total = TotalRecords(*rows);
    const std::int64_t limit = RegionRecordLimit(*connection);
    // Checked before the card opens, so nobody fills in an issue that cannot be written. The limit
    // itself is allowed: with a limit of 500, 500 rows pass and 501 raise the error.
    if (limit < total)
      throw core::EError(core::Format(kInfoOutTooManyText, {total, limit, RecordsWord(limit)}));

    std::unique_ptr<ui::TDataSet> memory = IssueRecord(*connection);
    if (!memory) return;
    // Nothing has been written to the database table by this method yet; any answer but Yes drops
    // the entered record, and No is the default.
    if (ui::MessageDlg(ui::mtConfirmation, core::Format(kInfoOutConfirmText, {total, RecordsWord(total)}),
                       {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes)
      return;
    WriteForEveryRow(*connection, *rows, *memory, total);
  }

  // The issue record the person enters (no object); nullptr when nothing was saved.
  static std::unique_ptr<ui::TDataSet> IssueRecord(ui::TDravoConnection& connection) {
    dataschema::ITableSpecPtr table;
    if (auto schema = connection.GetDBSchemaSpec()) schema->TryGetTableSpec(std::string(snOUTPUTIN), table);
    // The table stays null both when the connection has no schema and when the schema lacks the
    // table, so this one check covers both.
    core::Contract(table != nullptr, "В словаре нет таблицы OUTPUTIN");
    std::unique_ptr<ui::TDataSet> memory = ui::MakeMemoryDataSet(ui::FieldInfoListFromSpecs(table->Fields()));
    memory->SetDBConnection(&connection);
    // With the table's fields and name the memory dataset stands in for OUTPUTIN in the row
    // command, while the entered row stays in memory.
    memory->SetTableName(table->Name());
    memory->Open();
    memory->set_Attr(kInfoOutMemoryMark, core::Variant(true));
    // The record is entered without an object, so a required object field would keep it from being
    // posted.
    memory->FieldByName(kInfoOutObjectField).SetRequired(false);
    ui::TDataSet* self = memory.get();
    // The row command asks for a dataset to work on; answering with the memory dataset itself
    // leaves the saved record there to be read after the card closes.
    core::InstallEventHandler(self, ui::evCreateRowCommandDataSet, core::TEventHandler([self](core::TComEvent& event) {
                                auto* create = event.DataAs<ui::TCreateRowCommandDataSetEvent>();
                                if (!create) return;
                                create->Result = self;
                                event.Handled = true;
                              }));
    {
      // The inner block limits the form changes to this one row command; later cards are prepared
      // as usual.
      TDSHPrepareMassSetInfoOutForm prepare(*memory);
      ui::PerformRowCommand(*memory, ui::rcInsert);
    }
    // A row still in input was not saved. It is cancelled first, so that an empty dataset below
    // means the person saved nothing.
    if (memory->State() == ui::dsInsert || memory->State() == ui::dsEdit) memory->Cancel();
    if (memory->IsEmpty()) return nullptr;
    memory->First();
    return memory;
  }

  // The target must already be in insert state. Fields are matched by name, and an empty source
  // field is skipped, so whatever the appended row already holds there is kept.
  static void CopyIssue(ui::TDataSet& memory, ui::TDataSet& target, const core::Variant& object) {
    const dataschema::ITableSpecPtr table = target.GetTableSpec();
    for (const dataschema::IFieldSpecPtr& spec : table->Fields()) {
      const std::string& name = spec->Name();
      bool recordId = false;
      // The record id may consist of several fields; a match with any of them excludes the field
      // from copying.
      for (const std::string& key : table->RecordIdFieldNames()) recordId = recordId || core::SameText(key, name);
      // Each row takes its own record id; the object is the browser's row's.
      if (recordId || core::SameText(name, kInfoOutObjectField)) continue;
      ui::TField* from = memory.FindField(name);
      ui::TField* to = target.FindField(name);
      if (from && to && !from->IsNull()) to->set_Value(from->get_Value());
    }
    target.FieldByName(kInfoOutObjectField).set_Value(object);
  }

  static void WriteForEveryRow(ui::TDravoConnection& connection, ui::TDataSet& rows, ui::TDataSet& memory,
                               std::int64_t total) {
    std::unique_ptr<ui::TDataSet> target = ui::CreateDataSet(connection, std::string(snOUTPUTIN));
    // The target serves only for appending, so it is opened without the existing issue rows.
    target->OpenEmpty();
    std::optional<ui::TProgressWindow> progress;
    // A single row is written without a progress window, and so without a way to stop it.
    if (total > 1) {
      progress.emplace(kInfoOutWaitCaption, kInfoOutProgressText, static_cast<int>(total), true);
      progress->Show();
    }
    const int recNo = rows.RecNo();
    struct TRestorePosition {
      ui::TDataSet& Rows;
      int RecNo;
      // Runs on commit, stop and exception alike. Being declared before the transaction, it is
      // destroyed after it, so the browser moves back only once the transaction has ended.
      ~TRestorePosition() {
        if (!Rows.Active()) return;
        // The place is found by record number: for RecNo 3 it starts at the first row and steps on
        // until RecNo is 3, or stops at the end if there are fewer rows.
        Rows.First();
        while (!Rows.Eof() && Rows.RecNo() < RecNo) Rows.Next();
      }
    } restore{rows, recNo};
    ui::TTransaction transaction(connection);
    int done = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      target->Append();
      CopyIssue(memory, *target, rows.FieldByName(kInfoOutObjectField).get_Value());
      try {
        // Only the compound-key error is absorbed. Any other exception leaves the loop before
        // Commit, and the rows already written are rolled back.
        target->Post();
      } catch (const ui::ECompoundError&) {
        // The object already has this issue: it is skipped, the others are written.
        target->Cancel();
      }
      if (progress) {
        // Skipped objects count as done too, so three rows with one duplicate still bring the
        // window to 3.
        progress->SetPosition(++done);
        if (!progress->Update()) return;  // the transaction rolls back
      }
    }
    // Reached only after the last row, so a stopped run leaves none of its issue records behind.
    transaction.Commit();
  }
};

}  // namespace

void AddInformationOutPopupMenu(ui::TTableBrowserPlugInHost& host) { host.AddPlugIn<TBrwHInformationOutPopupMenu>(); }

}  // namespace qel
