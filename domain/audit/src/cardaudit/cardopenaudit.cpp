// The card-open audit (qel/audit/datachangeaudit.h): which cards are audited, the reason
// asked for them, and the protocoler that writes one kind-10 event per record shown.
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/idle.h"
#include "core/saferef.h"
#include "core/strutils.h"
#include "dataschema/schemaspec.h"
#include "login/auditrows.h"
#include "qel/audit/datachangeaudit.h"
#include "qel/audit/logininfo.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/checkerrights.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/qeldbo.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/transaction.h"

namespace qel {

namespace {

const char* const kCardOpenProtocolerAttr = "AUCARDOPN";
const char* const kCardProtocolTable = "TAB_PRT";
const char* const kTablesDirectory = "S_TABLES";
const char* const kCardEventTable = "AU_CARD";
const char* const kReasonRowsTable = "AU_JRNUSREQ";
constexpr int kCardOpenedKind = 10;
constexpr int kAuditedCardKind = 1;

// Number of outstanding installs; the application handler is present while it is above zero.
int g_cardAuditInstalls = 0;

// The table of the dataset; a database object stands for its table.
std::string AuditedTableName(ui::TDataSet& dataSet) {
  const std::string name = dataSet.GetTableName();
  std::string table;
  return TryGetTableNameByDBObjectName(name, table) ? table : name;
}

// A table is audited when TAB_PRT has a row for its code with card kind 1. The select returns a
// constant and fetches one row at most, because only the existence of a match matters.
bool IsCardAudited(ui::TDravoConnection& connection, const std::string& table) {
  using namespace stmtree;
  ISelectPtr select = QuerySelect()->Column(Expression("1"))->From(kCardProtocolTable, "TAB_PRT");
  select->InnerJoin(kTablesDirectory, "S_TABLES")
      ->On(Compare(QRName("S_TABLES", "КодТаблицы"), coEqual, QRName("TAB_PRT", "КодТаблицы")));
  // The table's name goes in as a parameter, not as part of the query text.
  select->Where(And(
      {Compare(QRName("S_TABLES", "Таблица"), coEqual, Parameter("P1", Value(core::Variant(table), "STRING"), ptInput)),
       Compare(QRName("TAB_PRT", "КодВидКрт"), coEqual, Value(core::Variant(kAuditedCardKind), "INTEGER"))}));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

// Default answer to whether a reason must be asked. The early returns leave Answer as the sender
// set it, which is false in this file.
void AnswerNeedReason(core::TComEvent& event) {
  auto* ask = event.DataAs<TNeedReasonForDataChangeEvent>();
  if (!ask->DataSet || !ask->Form) return;
  ui::TDravoConnection* connection = ask->DataSet->GetDBConnection();
  if (!connection) return;
  // A reason is needed for viewing or modifying a record of an access object's table, unless the
  // user has the exempting right or a reason is already held by this card or one it was opened
  // from. Thus a chain of cards asks once.
  ask->Answer = (ask->RowCommand == ui::rcModify || ask->RowCommand == ui::rcView) &&
                !GetNotFillReqReasonRight(*connection) && !FindAuditReasonHolder(*ask->Form) &&
                IsTableAccObject(*connection, AuditedTableName(*ask->DataSet));
}

// One card's audit of the records it shows.
class TFHOpenProtocoler : public core::TWBaseClass {
 public:
  // The protocoler works in two steps: the controller's event marks that a record was prepared,
  // and the idle client later writes the audit event. Without a controller only the record first
  // shown is written, because active_ starts true.
  TFHOpenProtocoler(ui::tCommonViewEditForm& form, ui::TDataSet& dataSet, std::string table, bool writeReason)
      : form_(form),
        dataSet_(&dataSet),
        table_(std::move(table)),
        writeReason_(writeReason),
        idle_(std::make_unique<core::tIdleClient>([this] { OnIdle(); })) {
    if (ui::TDataSetRecordController* controller = ui::GetRecordController(&dataSet))
      core::InstallEventHandler(controller, ui::evPrepareRecord,
                                core::EventMethod(this, &TFHOpenProtocoler::OnPrepareRecord));
  }
  const char* ClassName() const override { return "TFHOpenProtocoler"; }

 private:
  // The event is passed on first so that the other handlers finish with the record. Nothing is
  // written here: several prepares before the next idle moment lead to one check of the record
  // finally shown.
  void OnPrepareRecord(core::TComEvent& event) {
    core::PassEvent(event);
    active_ = true;
  }

  void OnIdle() {
    if (!active_) return;
    // Cleared before the work, so an exception below is not repeated at each idle moment; the next
    // try comes with the next prepared record.
    active_ = false;
    ui::TDataSet* data = dataSet_.Get();
    if (!data || !data->Active()) return;
    ui::TDravoConnection* connection = data->GetDBConnection();
    if (!connection) return;
    if (!prepared_) Prepare(*connection, *data);
    // A record being inserted or edited is not a viewing, and an empty dataset shows none. As the
    // flag is already cleared, such a record is considered again only after another prepare event.
    if (data->State() == ui::dsInsert || data->State() == ui::dsEdit || data->IsEmpty()) return;
    ui::TField* keyField = keyField_.empty() ? nullptr : data->FindField(keyField_);
    const core::Variant key = keyField ? keyField->get_Value() : core::Variant::Null();
    // Skips a refresh of the record written last. Keys shown in the order 5, 5, 7, 5 give three
    // events: 5, 7 and 5 again. written_ is needed because a null lastKey_ alone cannot tell
    // "nothing written yet" from a record without a key.
    if (written_ && key == lastKey_) return;
    Write(*connection, keyField, key);
    // Remembered only after Write has returned, so a record whose writing failed is not taken for
    // a written one.
    lastKey_ = key;
    written_ = true;
  }

  // Looks up once per card what is the same for its records: the table's code, caption and key
  // field. It waits for the first idle moment with an active dataset because it has to see the
  // dataset's fields.
  void Prepare(ui::TDravoConnection& connection, ui::TDataSet& data) {
    prepared_ = true;
    tableCode_ = detail::SelectFirstValue(connection, kTablesDirectory, "КодТаблицы", "Таблица", core::Variant(table_))
                     .AsVariant();
    dataschema::ITableSpecPtr spec;
    if (connection.GetDBSchemaSpec()->TryGetTableSpec(table_, spec)) {
      caption_ = spec->Caption();
      const std::vector<std::string>& ids = spec->RecordIdFieldNames();
      // Only the first identifying field is used, and only if the dataset has it; otherwise
      // keyField_ stays empty and events are written without a key value.
      if (!ids.empty() && data.FindField(ids.front())) {
        keyField_ = ids.front();
        keyCaption_ = spec->FieldByName(keyField_)->Caption();
      }
    }
  }

  void Write(ui::TDravoConnection& connection, ui::TField* keyField, const core::Variant& key) {
    core::Variant identification;
    // Writing needs an identified session: without an identification code the contract fails
    // before the transaction is begun.
    core::Contract(TryGetIdentificationCode(connection, identification) && !identification.IsEmptyOrNull(),
                   "Просмотр карточки не протоколируется: сеанс не идентифицирован");
    // The event, its card row and the optional reason row share this transaction and the single
    // commit at the end.
    ui::TTransaction transaction(connection);
    detail::TAuditEventRow row;
    row.IdentificationCode = identification;
    row.Moment = core::Now();
    row.Kind = kCardOpenedKind;
    row.Description = caption_;
    // With caption "Cards", key caption "Code" and value 15 the description reads "Cards, Code =
    // 15"; without a key field it is the caption alone.
    if (keyField) row.Description += ", " + keyCaption_ + " = " + keyField->AsString();
    // The event goes in first because the card and reason rows refer to it by the number returned
    // here.
    const std::int64_t event = detail::InsertAuditEvent(connection, row);
    std::unique_ptr<ui::TDataSet> card = detail::OpenEmptyAuditTable(connection, kCardEventTable);
    card->Insert();
    card->FieldByName("Событие").set_Value(core::Variant(event));
    if (!tableCode_.IsEmptyOrNull()) card->FieldByName("КодТаблицы").set_Value(tableCode_);
    if (keyField && !key.IsEmptyOrNull()) card->FieldByName("ЗначКлюча").set_Value(core::Variant(keyField->AsString()));
    SilentDataSetPost(card.get());
    // The holder is searched for at each write and may be absent, for instance when the user has
    // the right not to give a reason; then the event has no reason row.
    if (writeReason_)
      if (TReasonHolder* holder = FindAuditReasonHolder(form_)) {
        std::unique_ptr<ui::TDataSet> reason = detail::OpenEmptyAuditTable(connection, kReasonRowsTable);
        // Taken once so that the date and time columns below describe the same moment even around
        // midnight.
        const core::TDateTime now = core::Now();
        reason->Insert();
        reason->FieldByName("Событие").set_Value(core::Variant(event));
        reason->FieldByName("КодОснЗап").set_Value(core::Variant(holder->Reason().ReasonCode));
        reason->FieldByName("Примечание").set_Value(core::Variant(holder->Reason().Remark));
        // Without a personal code КтоВвел is left unset, and the row will not be found when the
        // user's last reason is looked up for the dialog.
        if (const std::optional<std::int64_t> user = CurrentUserPersonalCode(connection))
          reason->FieldByName("КтоВвел").set_Value(core::Variant(*user));
        reason->FieldByName("ДатаИзмен.").set_Value(core::Variant::FromDateTime(core::DateOf(now)));
        reason->FieldByName("ВремяИзмен").set_Value(core::Variant::FromDateTime(core::TimeOf(now)));
        SilentDataSetPost(reason.get());
      }
    SilentCommit(&transaction);
  }

  // A plain reference, unlike the dataset's: the form must outlive this object.
  ui::tCommonViewEditForm& form_;
  core::TSafeRef<ui::TDataSet> dataSet_;
  std::string table_;
  bool writeReason_;
  std::unique_ptr<core::tIdleClient> idle_;
  // Starts true so that the record already on the card when the protocoler is made is written
  // without waiting for a prepare event.
  bool active_ = true;
  bool prepared_ = false;
  bool written_ = false;
  std::string caption_;
  std::string keyField_;
  std::string keyCaption_;
  core::Variant tableCode_ = core::Variant::Null();
  core::Variant lastKey_ = core::Variant::Null();
};

// Runs when a data card's form is prepared and decides whether its viewing is audited. The reason
// dialog throws if the user does not confirm it; then no protocoler is attached and the event is
// not passed on.
void OnDataChangeFormPreparedAudit(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TDataChangeFormPreparedEvent>();
  if (data && data->DataSet && data->Form)
    if (ui::TDravoConnection* connection = data->DataSet->GetDBConnection()) {
      const std::string table = AuditedTableName(*data->DataSet);
      if (IsCardAudited(*connection, table)) {
        const bool accObject = IsTableAccObject(*connection, table);
        if (accObject) {
          // Answer starts false, so no reason is asked if nobody answers the event.
          TNeedReasonForDataChangeEvent ask{data->DataSet, data->RowCommand, data->Form, false};
          core::SendEventEx(nullptr, evNeedReasonForDataChange, &ask, &AnswerNeedReason);
          // The reason is put on the form before the protocoler is attached, since the protocoler
          // looks for it there when it writes.
          if (ask.Answer) TReasonHolder::Create(*data->Form, AskRequestReason(*connection));
        }
        data->Form->set_Attr(kCardOpenProtocolerAttr,
                             new TFHOpenProtocoler(*data->Form, *data->DataSet, table, accObject), true);
      }
    }
  // Passed on for cards that are not audited too, so other handlers of the event still get it.
  core::PassEvent(event);
}

// One handler value serves both installing and removing, so removal names the same handler that
// was set.
const core::TEventHandler& CardPreparedAuditHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnDataChangeFormPreparedAudit);
  return handler;
}

}  // namespace

// Calls may be nested: of install, install, remove, remove only the first and the last reach the
// application handler. A removal without an install changes nothing.
void InstallDataChangeFormsAudit(bool install) {
  if (install) {
    if (g_cardAuditInstalls++ > 0) return;
  } else if (g_cardAuditInstalls == 0 || --g_cardAuditInstalls > 0) {
    return;
  }
  core::SetupAppEventHandler(ui::evDataChangeFormPrepared, CardPreparedAuditHandler(), install);
}

}  // namespace qel
