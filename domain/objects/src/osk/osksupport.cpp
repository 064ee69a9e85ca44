/*
 * Ties the OSK table to person cards and table browsers, separately for each connection. After
 * log-in a TOskSupport object is stored as an attribute of the connection if the schema has the
 * table and the user has the right; log-out deletes it. The browser and property-section handlers
 * look for that object first and do nothing without it. A browser on the OSK table then gets a
 * menu item that hands its rows to the report slot, and a person card gets a section that selects
 * the OSK rows matching the card's name and birth date.
 */
#include "qel/objects/osksupport.h"

#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "qel/core/checkerrights.h"
#include "qel/objects/relationsections.h"
#include "sqlmodel/fluent.h"
#include "ui/authorization.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

namespace {

constexpr const char* kOskPersonObject = "OBJECT_PERSON";
// Columns that link a person to OSK rows. They must exist under the same names in both, since
// GetRequest uses each name for the table column and for the card field; their order numbers the
// parameters.
constexpr const char* kOskFields[] = {"Фамилия", "Имя", "Отчество", "ДатаРожден"};

bool SchemaHasOsk(ui::TDravoConnection& connection) {
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  dataschema::ITableSpecPtr table;
  // A found table with a null specification counts as absent, as does a connection without a
  // schema.
  return schema && schema->TryGetTableSpec(kOskTable, table) && table;
}

core::Variant OskStorageCode(ui::TDravoConnection& connection) {
  return TAbstractDeskMenuStorageIdHolder::GetStorageId<TOtpiskaDeskMenuStorageIdHolder>(connection);
}

// The menu item of a PERSONS_OSK browser; owned and freed by the browser.
class TPersonsOskPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TPersonsOskPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        kOskReplyAction, kOskReplyCaption, [this] { return hnd_Action_Update(); }, [this] { hnd_Action_Execute(); });
  }
  const char* ClassName() const override { return "TPersonsOskPlugIn"; }

 private:
  // Answers true only for an open, non-empty row set on a connection with a storage code, while a
  // report function sits in the slot. hnd_Action_Execute repeats the tests for slot and code but
  // not those for an open, non-empty row set, so it relies on this answer for them.
  bool hnd_Action_Update() {
    ui::TDataSet* rows = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    return rows && connection && rows->Active() && !rows->IsEmpty() && OskSlots().BkgRWFReportExecution &&
           !OskStorageCode(*connection).IsEmptyOrNull();
  }
  void hnd_Action_Execute() {
    ui::TDataSet* rows = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!rows || !connection || !OskSlots().BkgRWFReportExecution) return;
    // Read anew at execution, because the code found by the update handler is not kept.
    const core::Variant storage = OskStorageCode(*connection);
    if (storage.IsEmptyOrNull()) return;
    OskSlots().BkgRWFReportExecution(*connection, *rows, storage, OskReplyTitle(*rows));
  }
};

void OnOskBrowserCreated(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* host = event.DataAs<ui::TTableBrowserPlugInHost>();
  ui::TDataSet* rows = host ? host->DataSet() : nullptr;
  ui::TDravoConnection* connection = host ? host->Connection() : nullptr;
  if (!rows || !connection || !TOskSupport::Find(*connection)) return;
  // Browsers of other tables pass through here too and must stay without the item, since the
  // report title reads the person columns of the OSK table.
  if (core::SameTextLatin(rows->GetTableName(), kOskTable)) host->AddPlugIn<TPersonsOskPlugIn>();
}

void OnOskPropertySections(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<TEvent_CollectPropertySections>();
  if (!data || !data->Form || !data->List) return;
  ui::TDataSet* card = data->Form->DataSet();
  ui::TDravoConnection* connection = card ? card->GetDBConnection() : nullptr;
  if (!connection || !TOskSupport::Find(*connection)) return;
  if (core::SameTextLatin(card->GetTableName(), kOskPersonObject)) BuildOskSection(*data->Form, *data->List);
}

void OnOskAfterLogIn(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (!data || !data->Connection) return;
  ui::TDravoConnection& connection = *data->Connection;
  // The order of the tests matters: a connection that already has its object is left alone, so a
  // repeated log-in event does not replace it, and the right is asked for only where the table
  // exists.
  if (TOskSupport::Find(connection) || !SchemaHasOsk(connection) || !GetOSKRight(connection)) return;
  connection.set_Attr(kOskSupportAttr, new TOskSupport(connection), true);
}

void OnOskAfterLogOut(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  // Only the connection that logs out loses its card index.
  if (data && data->Connection) data->Connection->DeleteAttr(kOskSupportAttr);
}

}  // namespace

// One object for the whole program, created at the first call. An empty BkgRWFReportExecution in
// it means that no report can be run, and the menu item then refuses.
TOskSlots& OskSlots() {
  static TOskSlots slots;
  return slots;
}

TOskSupport* TOskSupport::Find(ui::TDravoConnection& connection) {
  // The cast turns an attribute object of another type into null, which callers treat as no OSK
  // support.
  return dynamic_cast<TOskSupport*>(connection.get_AttrObject(kOskSupportAttr));
}

TSHOskRequest::TSHOskRequest(ui::TSection_Browser& section, ui::TDataSourceComponent* dataSource)
    : TSectHAddRequest(section, dataSource), card_(dataSource) {}

ICursorSpecificationPtr TSHOskRequest::GetRequest() {
  // Built each time the section reads, so it follows the card's current record; the card's
  // values travel as parameter values.
  ui::TDataSet* card = card_.Get() ? card_.Get()->DataSet() : nullptr;
  // Without a current record the request is still built, with null in place of each card value, so
  // the statement keeps the same shape and the same parameters.
  const bool onRecord = card && card->Active() && !card->IsEmpty();
  TPredicateArray equal;
  for (const char* field : kOskFields) {
    ui::TField* value = onRecord ? card->FindField(field) : nullptr;
    // The number of conditions gathered so far makes the parameter name unique: the four fields
    // get the endings _0, _1, _2 and _3.
    equal.push_back(Compare(QRName("o", field), coEqual,
                            Parameter(std::string(kOskLinkParam) + "_" + std::to_string(equal.size()),
                                      Value(value ? value->get_Value() : core::Variant::Null()))));
  }
  return Cursor()->SetSelect(QuerySelect()->Column(SAsterisk("o"))->From(kOskTable, "o")->Where(And(equal)));
}

std::string OskReplyTitle(ui::TDataSet& record) {
  std::string title = kOskReplyTitle;
  for (const char* field : {"Фамилия", "Имя", "Отчество"}) title += " " + record.FieldByName(field).AsString();
  const ui::TField& born = record.FieldByName("ДатаРожден");
  // The date follows a comma only when it has text, so a record without one gives a title that
  // ends with the name.
  if (!born.IsNull() && !born.AsString().empty()) title += ", " + born.AsString();
  return title;
}

// Ownership moves to the list with Add; the returned pointer only refers to the section and must
// not be freed by the caller.
ui::TSection_Browser* BuildOskSection(ui::tCommonViewEditForm& card, ui::TComponent& list) {
  auto made = std::make_unique<ui::TSection_Browser>(kOskSectionName);
  made->Caption = kOskSectionCaption;
  made->TableName = kOskTable;
  made->Section = kOskTable;
  ui::TSection_Browser* placed = list.Add(std::move(made));
  // The section is already in the list when its request handler is made. If that fails, the
  // section is taken out again, as otherwise the card would keep one without the filter on its
  // person; the error still reaches the caller.
  try {
    new TSHOskRequest(*placed, card.MainDataSource());
  } catch (...) {
    list.ExtractComponent(placed);
    throw;
  }
  return placed;
}

// The four handlers belong together: log-in creates the object that the browser and section
// handlers look for, and log-out removes it. Calling with false passes the same four pairs of
// event and procedure for removal.
void InstallOskSupport(bool install) {
  core::SetupAppEventHandler(ui::evAfterLogIn, core::ProcToEventHandler(&OnOskAfterLogIn), install);
  core::SetupAppEventHandler(ui::evAfterLogOut, core::ProcToEventHandler(&OnOskAfterLogOut), install);
  core::SetupAppEventHandler(ui::evTableBrowserCreated, core::ProcToEventHandler(&OnOskBrowserCreated), install);
  core::SetupAppEventHandler(evCollectPropertySections, core::ProcToEventHandler(&OnOskPropertySections), install);
}

}  // namespace qel
