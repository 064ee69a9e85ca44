// The reason of a request: its holder on a card and the dialog that asks it.
#include <optional>
#include <set>
#include <tuple>

#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/datachangeaudit.h"
#include "qel/core/departaccesscheck.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/selector.h"

namespace qel {

const char* const evGetAuditReasonHolder = "GO15PX8LZ";
const char* const SReasonRequired = "Без указания основания операция невозможна!";
const char* const SReasonFormCaption = "Укажите основание запроса";

namespace {

const char* const kReasonHolderAttr = "AUREASONH";
const char* const kReasonTable = "AU_JRNUSREQ";

// Walks from the asked card to the card whose dataset it was opened from, and so on, until a
// holder is met. Holder is left as it was when the chain ends without one.
void FindHolderAlongBegetters(core::TComEvent& event) {
  auto* ask = event.DataAs<TGetAuditReasonHolderEvent>();
  std::set<ui::tCommonViewEditForm*> seen;
  // The set of visited cards ends the loop if cards refer to each other in a circle.
  for (ui::tCommonViewEditForm* card = ask->Form; card && seen.insert(card).second;) {
    if (TReasonHolder* holder = TReasonHolder::Find(*card)) {
      ask->Holder = holder;
      return;
    }
    ui::TDataSet* source = card->SourceDataSet();
    // A card whose source is its own dataset has nowhere further to go, so the walk stops there.
    card = source && source != card->DataSet() ? ui::TryFindDataChangeForm(source) : nullptr;
  }
}

// КодОснЗап of the user's last reason: the row of the latest change date and, on it, the
// latest change time.
std::optional<core::Variant> LastReasonOf(ui::TDravoConnection& connection) {
  // Reasons are looked up by personal code, so a user without one gets no suggestion.
  const std::optional<std::int64_t> user = CurrentUserPersonalCode(connection);
  if (!user) return std::nullopt;
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
      connection, kReasonTable, {"КодОснЗап", "ДатаИзмен.", "ВремяИзмен"}, {{"КтоВвел", core::Variant(*user)}});
  std::optional<std::tuple<double, double>> latest;
  std::optional<core::Variant> reason;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    // A null date or time counts as 0, the earliest. Tuples compare the date first: (45001, 0.1)
    // is later than (45000, 0.9).
    const std::tuple<double, double> moment{rows->Fields(1).IsNull() ? 0 : rows->Fields(1).AsDateTime(),
                                            rows->Fields(2).IsNull() ? 0 : rows->Fields(2).AsDateTime()};
    // Of rows with the same moment the first one read is kept.
    if (latest && moment <= *latest) continue;
    latest = moment;
    reason = rows->Fields(0).get_Value();
  }
  return reason;
}

}  // namespace

// The form holds the holder as an attribute, where Find looks it up by the same name; the returned
// reference is of use only while it stays there.
TReasonHolder& TReasonHolder::Create(ui::tCommonViewEditForm& form, TRequestReason reason) {
  auto* holder = new TReasonHolder(std::move(reason));
  form.set_Attr(kReasonHolderAttr, holder, true);
  return *holder;
}

// The cast gives nullptr both when the attribute is absent and when it is an object of another
// type.
TReasonHolder* TReasonHolder::Find(ui::tCommonViewEditForm& form) {
  return dynamic_cast<TReasonHolder*>(form.get_AttrObject(kReasonHolderAttr));
}

// Asked through an event, with the walk along the cards as the handler given to the call; the
// result is nullptr if no holder is found.
TReasonHolder* FindAuditReasonHolder(ui::tCommonViewEditForm& form) {
  TGetAuditReasonHolderEvent ask{&form, nullptr};
  core::SendEventEx(nullptr, evGetAuditReasonHolder, &ask, &FindHolderAlongBegetters);
  return ask.Holder;
}

// Builds a modal form over a one-row dataset in memory whose fields are described by the real
// reason table, so the dialog follows that table's schema without touching its rows.
TRequestReason AskRequestReason(ui::TDravoConnection& connection) {
  const dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*connection.GetDBSchemaSpec(), kReasonTable);
  ui::TFieldInfoList fields =
      ui::FieldInfoListFromSpecs({table->FieldByName("КодОснЗап"), table->FieldByName("Примечание")});
  for (ui::TFieldInfo& field : fields) field.TableName = kReasonTable;
  ui::TForm form("RequestReasonForm");
  form.Caption = SReasonFormCaption;
  auto* data = form.Root().Add(std::make_unique<ui::TDataSetComponent>("RequestReason"));
  data->SetDataSet(ui::MakeMemoryDataSet(fields));
  ui::TDataSet* record = data->DataSet();
  // The memory dataset is given the connection although its own row does not come from the
  // database.
  record->SetDBConnection(&connection);
  record->Open();
  record->Insert();
  // The user's latest reason is offered as the starting value and can be changed in the dialog.
  if (const std::optional<core::Variant> last = LastReasonOf(connection))
    record->FieldByName("КодОснЗап").set_Value(*last);
  // Closing the dialog in any way other than OK throws, which stops the operation that needed the
  // reason.
  if (form.ShowModal() != ui::mrOk) throw core::EError(SReasonRequired);
  // The answer is read from the row as entered; it is not stored anywhere itself.
  TRequestReason reason;
  const ui::TField& code = record->FieldByName("КодОснЗап");
  // A blank code is returned as 0 and a blank remark as an empty string.
  reason.ReasonCode = code.IsNull() ? 0 : static_cast<int>(code.AsInteger());
  const ui::TField& remark = record->FieldByName("Примечание");
  reason.Remark = remark.IsNull() ? std::string() : remark.AsString();
  return reason;
}

}  // namespace qel
