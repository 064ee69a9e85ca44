// List-mode unification of staff records: the user picks the leading record among the
// listed ones, their leaders and the records they lead, and the database records the
// identity in the table's link table; a leading record's identities can be cancelled.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "identity/assessmentrows.h"
#include "identity/identitycalls.h"
#include "identity/identityhandler.h"
#include "qel/audit/recordidentity.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/tablebrowserplugins.h"
#include "sqlmodel/fluent.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/recordlist.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"
#include "ui/transaction.h"

namespace qel {

// The three retry and refusal texts serve the two database calls and the empty choice: a failed
// call puts the matching question to the user through CallIdentityProcedureWithRetry, while
// SNoLeadingChosen sends the user back to the dialog.
const char* const SAddIdnRetryQuestion = "Не удалось выполнить отождествление. Повторить попытку?";
const char* const SCancelLeadRetryQuestion = "Не удалось отменить ведущего. Повторить попытку?";
const char* const SNoLeadingChosen = "Укажите ведущий элемент списка";
const char* const SNotLeading = "Запись не является ведущей в данных отождествления.";
const char* const SCancelLeadQuestion =
    "В результатах отождествления данная запись является ведущей для следующего количества записей: %d. Следует ли "
    "удалить эти данные?";
const char* const SLeadCancelled = "Результаты отождествления, в которых запись была ведущей успешно удалены.";
const char* const kListIdentityMenuFrame = "{F8C4C7DF-2F15-46EA-9386-C69FCBD2190E}";
const char* const kLeadingRecordFrame = "{A5DE4063-5415-43C4-8E05-C286A675357B}";

namespace {

using namespace stmtree;

// The three component names are looked up in the frame read from kLeadingRecordFrame, so they must
// match the frame resource; GetLeadingData raises a contract error when one of them is not found.
const char* const kListBrowserName = "List_TableBrowser";
const char* const kLeadBrowserName = "Lead_TableBrowser";
const char* const kSelectLeadingButton = "Select_Leading_Button";
// Names under which ShowLead and GetLeadingData attach their conditions to the two data sets of
// the dialog.
const char* const kLeadRequestName = "H5RZM80KU";
const char* const kListRequestName = "LIST_IDN";
// Columns of the link table: each row pairs one leader key with one follower key. The same two
// names are used in the queries, in the leader lookup and in the count before a cancellation.
const char* const fLeader = "Ведущий";
const char* const fFollower = "Ведомый";

// A, B: the first two listed records as the database returns them; C: the leader.
struct TIdnData {
  // A and B are filled before the dialog opens and stay fixed; C is filled from the leader browser
  // once the user confirms, so a returned value has all three set.
  std::int64_t A = 0;
  std::int64_t B = 0;
  std::int64_t C = 0;
};

IValueConstPtr KeyValueOf(std::int64_t key, const char* type) { return Value(core::Variant(key), type); }

// Matches a row whose field holds either key. Both values carry the column's declared type, taken
// from the link table description, so the same helper works for each configured table.
IPredicatePtr EitherKey(const std::string& alias, const char* field, std::int64_t a, std::int64_t b, const char* type) {
  return Or({Compare(QRName(alias, field), coEqual, KeyValueOf(a, type)),
             Compare(QRName(alias, field), coEqual, KeyValueOf(b, type))});
}

// Offers two operations on a table that has a link table: the inherited unification, which arrives
// at DoSetIdentity, and the cancelling of a leader, bound here. Both write through a stored
// procedure inside a transaction of the browser's connection.
class tbhSetIdenitityHandler : public detail::TIdentityHandler {
 public:
  tbhSetIdenitityHandler(ui::TTableBrowserPlugInHost& host, const TIdentityLinkTable& table)
      : detail::TIdentityHandler(host, kListIdentityMenuFrame), table_(table) {
    // The first callback tests for an open, non-empty data set. hnd_CancelLeading_Execute repeats
    // that test, because it goes on to read the key from the current row.
    BindAction(
        "actCancelLeading",
        [this] {
          ui::TDataSet* rows = GetDataSet();
          return rows && rows->Active() && !rows->IsEmpty();
        },
        [this] { hnd_CancelLeading_Execute(); });
  }
  const char* ClassName() const override { return "tbhSetIdenitityHandler"; }

 private:
  ui::TDravoConnection& Connection() const {
    ui::TDravoConnection* connection = GetConnection();
    core::Contract(connection != nullptr, "Просмотрщик без соединения");
    return *connection;
  }

  // No value from GetLeadingData means the user left the dialog without confirming; nothing has
  // been written by then, so returning is enough.
  void DoSetIdentity(const std::vector<ui::TRecordListRow>& list) override {
    std::optional<TIdnData> data = GetLeadingData(list);
    if (data) AddIdnInfo(*data);
  }

  // Takes the first two records with a key value and lets the user pick the leader in a modal
  // dialog. The upper flow is: read keys, find the group, preselect an existing leader, then loop
  // until there is a leader or the user gives up. An empty list breaks the contract, fewer than
  // two keys raise an error, and a dismissed dialog returns no value.
  std::optional<TIdnData> GetLeadingData(const std::vector<ui::TRecordListRow>& list) {
    core::Contract(!list.empty(), "Список записей пуст");
    ui::TDravoConnection& connection = Connection();
    ui::TDataSet* rows = GetDataSet();
    const std::string listKey = rows ? rows->GetRecIDFieldName() : std::string();
    std::vector<std::int64_t> keys;
    // Records whose key is null are passed over, and those after the second usable one play no
    // part. With keys 10, null, 20, 30 the pair is A = 10 and B = 20.
    if (!listKey.empty())
      for (const detail::TListedRecord& record :
           detail::ReadListedRecords(connection, table_.Table, listKey, list, {table_.KeyField}))
        if (!record.Values[0].IsEmptyOrNull()) keys.push_back(record.Values[0].AsInt64());
    if (keys.size() < 2) throw core::EError(core::Format(SNoKeyValues, {std::string(table_.KeyField)}));
    TIdnData data;
    data.A = keys[0];
    data.B = keys[1];

    ui::TForm dialog("LeadingRecordDialog");
    dialog.Sizeable = true;
    ui::TFrame* frame = dialog.Root().Add(ui::ReadFrameResource(kLeadingRecordFrame));
    frame->Align = ui::alClient;
    auto* listBrowser = dynamic_cast<ui::TTableBrowser*>(frame->FindComponent(kListBrowserName));
    auto* leadBrowser = dynamic_cast<ui::TTableBrowser*>(frame->FindComponent(kLeadBrowserName));
    ui::TComponent* select = frame->FindComponent(kSelectLeadingButton);
    core::Contract(listBrowser && leadBrowser && select, "Рамка выбора ведущего неполна");
    // Both data sets must exist before conditions are added below, since the conditions go onto
    // the data set that PrepareInnerBrowser creates.
    PrepareInnerBrowser(*listBrowser);
    PrepareInnerBrowser(*leadBrowser);
    AddDataSetCondition(*listBrowser->DataSet(), kListRequestName, GroupOf(data));
    // An identity already recorded for A or B supplies the initial leader, so the user can confirm
    // it without choosing again.
    std::optional<std::int64_t> leader = CurrentLeader(connection, data);
    ShowLead(*leadBrowser, leader);
    listBrowser->DataSet()->Open();
    // The handler captures locals of this function by reference. That holds because the dialog is
    // a local shown modally here, so no click can arrive after the function has returned.
    core::InstallEventHandler(select, ui::evControlClick, core::TEventHandler([&](core::TComEvent& event) {
                                event.Handled = true;
                                ui::TDataSet* listed = listBrowser->DataSet();
                                if (!listed->Active() || listed->IsEmpty()) return;
                                // Any row of the group may become the leader, not just A or B, so
                                // the key is read from the row the user stands on.
                                leader = listed->FieldByName(table_.KeyField).AsInteger();
                                ShowLead(*leadBrowser, leader);
                              }));
    // Leaves the loop in two ways: a result other than mrOk gives no value, and mrOk with a row in
    // the leader browser gives the data. mrOk with an empty leader browser shows the message and
    // repeats.
    for (;;) {
      if (dialog.ShowModal() != ui::mrOk) return std::nullopt;
      ui::TDataSet* lead = leadBrowser->DataSet();
      if (lead->Active() && !lead->IsEmpty()) {
        lead->First();
        // The result comes from the row shown as leader, not from the variable leader, so a key
        // whose record cannot be found in the table is not accepted.
        data.C = lead->FieldByName(table_.KeyField).AsInteger();
        return data;
      }
      ui::MessageDlg(ui::mtError, SNoLeadingChosen);
      // Clears the mrOk of the refused attempt before the same dialog is shown again.
      dialog.ModalResult = 0;
    }
  }

  // The two records, their leaders, the records they lead and the records their leaders lead.
  IPredicatePtr GroupOf(const TIdnData& data) const {
    const std::string link = table_.LinkTable;
    const char* key = table_.KeyField;
    const char* type = table_.KeyType;
    // Builds a new subquery on each call, because the predicate needs it twice: directly for the
    // leaders and nested for the records those leaders lead.
    auto leadersOfEither = [&] {
      return QuerySelect()->Column(QRName("l", fLeader))->From(link, "l")->Where(EitherKey("l", fFollower, data.A, data.B, type));
    };
    return Or({Compare(QRName("t", key), coEqual, KeyValueOf(data.A, type)),
               Compare(QRName("t", key), coEqual, KeyValueOf(data.B, type)),
               QRName("t", key)->In(leadersOfEither()),
               QRName("t", key)->In(QuerySelect()
                                        ->Column(QRName("m", fFollower))
                                        ->From(link, "m")
                                        ->Where(EitherKey("m", fLeader, data.A, data.B, type))),
               QRName("t", key)->In(QuerySelect()
                                        ->Column(QRName("n", fFollower))
                                        ->From(link, "n")
                                        ->Where(QRName("n", fLeader)->In(leadersOfEither())))});
  }

  // The leader of a link row that names A or B (either side); none when there is none.
  std::optional<std::int64_t> CurrentLeader(ui::TDravoConnection& connection, const TIdnData& data) const {
    // The order decides which leader wins when there are several: the leader side is tried first,
    // and A before B. If A = 10 leads 11 while B = 20 follows 5, the first lookup finds A's row
    // and 10 is returned; 5 is still in the list to be chosen.
    for (const char* side : {fLeader, fFollower})
      for (std::int64_t key : {data.A, data.B}) {
        std::unique_ptr<ui::TDataSet> rows =
            ui::CreateDataSetSelector(connection, table_.LinkTable, {fLeader}, {{side, core::Variant(key)}});
        if (!rows->IsEmpty()) return rows->FieldByName(fLeader).AsInteger();
      }
    return std::nullopt;
  }

  // Gives a dialog browser its own data set over the same table and copies the column layout of
  // the outer browser, so the user sees the familiar columns.
  void PrepareInnerBrowser(ui::TTableBrowser& inner) {
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetTableName(table_.Table);
    // The mark has to be set before SetDataSet, as the move below hands ownership to the browser
    // and leaves rows null.
    rows->set_Attr(kIdentityInnerBrowserMark, core::Variant(true));
    inner.SetDataSet(std::move(rows));
    inner.TableName = table_.Table;
    inner.Columns = get_Browser().Columns;
    inner.ColumnWidths = get_Browser().ColumnWidths;
  }

  // Shows the single record with the given key. Without a leader the key is compared with NULL,
  // which is true for no row in SQL, so the browser opens empty and the confirmation loop asks for
  // a choice.
  void ShowLead(ui::TTableBrowser& lead, std::optional<std::int64_t> leader) const {
    ui::TDataSet& rows = *lead.DataSet();
    // The data set is reopened for each new leader, since the condition takes effect when the
    // query runs.
    if (rows.Active()) rows.Close();
    AddDataSetCondition(rows, kLeadRequestName,
                        Compare(QRName("t", table_.KeyField), coEqual,
                                leader ? IColumnExpressionPtr(KeyValueOf(*leader, table_.KeyType))
                                       : IColumnExpressionPtr(Value(core::Variant::Null(), table_.KeyType))));
    rows.Open();
  }

  void AddIdnInfo(const TIdnData& data) {
    ui::TDravoConnection& connection = Connection();
    const core::Variant user = detail::CurrentUserCode(connection);
    // The procedure moves the led records' rows: a failure half-way takes them all back.
    ui::TTransaction transaction(connection);
    // The values go in the order A, B, C, user, and a user without a personal code is passed as 0.
    // When the call reports false, Commit is skipped and the transaction is undone as it leaves
    // scope.
    if (detail::CallIdentityProcedureWithRetry(connection, AddIdnInfoProcedure(table_),
                                               {data.A, data.B, data.C, user.IsEmptyOrNull() ? 0 : user.AsInt64()},
                                               SAddIdnRetryQuestion))
      transaction.Commit();
  }

  // Removes the identities led by the current record. The led rows are counted first, so that a
  // record leading nothing gets a plain notice and the question can state how many links would go.
  void hnd_CancelLeading_Execute() {
    ui::TDataSet* rows = GetDataSet();
    if (!rows || !rows->Active() || rows->IsEmpty()) return;
    ui::TDravoConnection& connection = Connection();
    const std::int64_t key = rows->FieldByName(table_.KeyField).AsInteger();
    const int led = ui::CreateDataSetSelector(connection, table_.LinkTable, {fFollower}, {{fLeader, core::Variant(key)}})
                        ->RecordCount();
    if (led == 0) {
      ui::MessageDlg(ui::mtInformation, SNotLeading);
      return;
    }
    if (ui::MessageDlg(ui::mtConfirmation, core::Format(SCancelLeadQuestion, {std::to_string(led)}),
                       {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes)
      return;
    // Opened after the question is answered, so no transaction waits on the user's decision.
    ui::TTransaction transaction(connection);
    if (!detail::CallIdentityProcedureWithRetry(connection, DelLeadingItemProcedure(table_), {key},
                                                SCancelLeadRetryQuestion))
      return;
    transaction.Commit();
    ui::MessageDlg(ui::mtInformation, SLeadCancelled);
  }

  // Held by reference: the table description must outlive the handler.
  const TIdentityLinkTable& table_;
};

}  // namespace

namespace detail {
void AddManualSetIdentityHandler(ui::TTableBrowserPlugInHost& host);
}  // namespace detail

// Registers or clears both handlers under their class names; clearing puts an empty factory under
// the same name. Each factory decides by table whether a browser gets the handler, so a browser
// over another table is left without it.
void RegisterIdentityBrowserHandlers(bool install) {
  if (!install) {
    RegisterTableBrowserPlugIn("TManualSetIdentityHandler", {});
    RegisterTableBrowserPlugIn("tbhSetIdenitityHandler", {});
    return;
  }
  RegisterTableBrowserPlugIn("TManualSetIdentityHandler", [](ui::TTableBrowserPlugInHost& host, const TPlugInProperties&) {
    detail::AddManualSetIdentityHandler(host);
  });
  RegisterTableBrowserPlugIn("tbhSetIdenitityHandler", [](ui::TTableBrowserPlugInHost& host, const TPlugInProperties&) {
    std::string table;
    if (!ui::TryGetTableName(host.DataSet(), table)) return;
    // The link table description found here is the one the new handler keeps a reference to.
    if (const TIdentityLinkTable* linked = FindIdentityLinkTable(table)) host.AddPlugIn<tbhSetIdenitityHandler>(*linked);
  });
}

}  // namespace qel
