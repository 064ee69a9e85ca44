/*
 * Carries the context of an address into the directory browsers opened from it. When a choice on a
 * directory table opens a browser, the browser's dataset is marked with the address behind the
 * choice, and its new rows start with that address's parent value. When an edit frame with such a
 * choice is later prepared on a marked dataset, and the address is not in country 143, the choice
 * gets a filter that leaves out entries whose КодПринАдр is 1. The mark is the only link between
 * the two steps, and it may lead to nothing once the address is closed.
 */
#include "qel/objects/addrdirs.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"
#include "dataschema/schemaspec.h"
#include "qel/core/qeldbc.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/requeststring.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const kAttrDirectoryAddress = "5IPBJ0GY4";

namespace {

const char* const kDirsAddressObject = "OBJECT_ADDRESS";
const char* const kDirsForeignFilterRequest = "IKFNA577W";
const char* const kDirsBelongsField = "КодПринАдр";
const char* const kDirsStateField = "КодГос-ва";
constexpr std::int64_t kDirsHomeState = 143;
constexpr std::int64_t kDirsBelongsToRussia = 1;

struct TAddrDirectory {
  std::string_view Table;
  const char* ParentField;  // the address field a new row starts with; nullptr none
};
// Each table is paired with the field that names its parent one level up. The last one has no
// parent, so its browser is marked but gets no preset.
const TAddrDirectory kAddrDirectories[] = {
    {snSO_UL, "КодНасПунк"}, {snSO_NASPN, "КодРайона"}, {snSLOVO1, "КодОбласти"}, {snSLOVO3, nullptr}};

const TAddrDirectory* AddrDirectoryOf(const std::string& table) {
  for (const TAddrDirectory& directory : kAddrDirectories)
    if (core::SameText(directory.Table, table)) return &directory;
  return nullptr;
}

bool IsAddrDirectoryDataSet(const ui::TDataSet* dataSet) {
  std::string table;
  return ui::TryGetTableName(dataSet, table) && AddrDirectoryOf(table) != nullptr;
}

// The address datasets directory browsers were marked with, by mark: a mark whose dataset
// is gone names nothing.
std::map<std::int64_t, core::TSafeRef<ui::TDataSet>>& DirsMarkedAddresses() {
  static std::map<std::int64_t, core::TSafeRef<ui::TDataSet>> marked;
  return marked;
}

std::int64_t DirsMarkAddress(ui::TDataSet& address) {
  std::map<std::int64_t, core::TSafeRef<ui::TDataSet>>& marked = DirsMarkedAddresses();
  // Entries whose dataset is gone are swept out before each new mark, so the map does not grow
  // with each address opened. erase returns the next entry, which keeps the loop's iterator valid.
  for (auto entry = marked.begin(); entry != marked.end();)
    entry = entry->second.Get() ? std::next(entry) : marked.erase(entry);
  // The mark is the object's address as a number, so marking the same dataset twice reuses one
  // entry. It serves only as a key and is not turned back into a pointer.
  const auto mark = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(&address));
  marked[mark] = &address;
  return mark;
}

// The address dataset a directory dataset was opened from; nullptr when none or gone.
ui::TDataSet* DirsMarkedAddress(const ui::TDataSet& dataSet) {
  if (!dataSet.HasAttr(kAttrDirectoryAddress)) return nullptr;
  const auto found = DirsMarkedAddresses().find(dataSet.get_Attr(kAttrDirectoryAddress).AsInt64());
  return found == DirsMarkedAddresses().end() ? nullptr : found->second.Get();
}

// The address behind a choice: its own dataset when that is an address, else the address a
// directory dataset was opened from.
ui::TDataSet* DirsAddressOfChoice(ui::TDBObjectChoice& choice) {
  ui::TDataSet* own = ui::EditFrameDataSet(choice);
  std::string table;
  if (!own || !ui::TryGetTableName(own, table)) return nullptr;
  if (core::SameText(table, kDirsAddressObject)) return own;
  // Following the mark lets a choice inside a directory row reach the address as well, so the
  // context passes on from one directory browser to the next.
  return IsAddrDirectoryDataSet(own) ? DirsMarkedAddress(*own) : nullptr;
}

void OnPrepareDirectoryChoice(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  if (!data || !data->Choice || !data->Browser || !data->Browser->DataSet()) return;
  const TAddrDirectory* directory = AddrDirectoryOf(data->Choice->TableName);
  if (!directory) return;
  ui::TDataSet* address = DirsAddressOfChoice(*data->Choice);
  if (!address) return;
  ui::TDataSet& rows = *data->Browser->DataSet();
  rows.set_Attr(kAttrDirectoryAddress, core::Variant(DirsMarkAddress(*address)));
  if (!directory->ParentField) return;
  const ui::TField* parent = address->FindField(directory->ParentField);
  if (!parent || parent->IsNull()) return;
  // An address with КодНасПунк 12 makes new snSO_UL rows start with КодНасПунк 12; where the
  // address has null, no preset is added.
  ui::CreateRecordController(rows).AddPreset({directory->ParentField, parent->get_Value(), ui::fpkAlways, false, true});
}

// Sets the filter of a parent choice each time its frame makes its input controller.
class TForeignAddressDirectoryFilter : public core::TWBaseClass {
 public:
  explicit TForeignAddressDirectoryFilter(ui::TDBObjectChoice& choice) : choice_(&choice) {
    core::CloseSelf(this, &choice);
    core::InstallEventHandler(&choice, ui::evEditFrameResetControl,
                              core::EventMethod(this, &TForeignAddressDirectoryFilter::OnResetControl));
  }
  const char* ClassName() const override { return "TForeignAddressDirectoryFilter"; }

 private:
  void OnResetControl(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDBObjectChoice* choice = choice_.Get();
    ui::TDataSet* edited = choice ? ui::EditFrameDataSet(*choice) : nullptr;
    ui::TDravoConnection* connection = edited ? edited->GetDBConnection() : nullptr;
    if (!connection) return;
    // The predicate is built against the choice's own table, looked up in the schema of the edited
    // dataset's connection. Without a connection or a table spec the choice keeps the request it
    // had.
    const dataschema::ITableSpecPtr table =
        dataschema::GetTableSpecByName(*connection->GetDBSchemaSpec(), choice->TableName);
    if (!table) return;
    choice->SetRequest(kDirsForeignFilterRequest,
                       ui::RequestStringToPredicate(ui::GetSelectStr(kDirsBelongsField, ui::rqtNotEqual,
                                                                     core::Variant(kDirsBelongsToRussia)),
                                                    *table, "t", "FOREIGNADDR"));
  }
  core::TSafeRef<ui::TDBObjectChoice> choice_;
};

void OnDirectoryFramePrepared(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TEditFramePreparedEvent>();
  auto* choice = data ? dynamic_cast<ui::TDBObjectChoice*>(data->Frame) : nullptr;
  if (!choice || !AddrDirectoryOf(choice->TableName)) return;
  ui::TDataSet* edited = ui::EditFrameDataSet(*choice);
  ui::TDataSet* address = edited ? DirsMarkedAddress(*edited) : nullptr;
  const ui::TField* state = address ? address->FindField(kDirsStateField) : nullptr;
  // A null country counts as foreign here: with the field present, only a stored 143 leaves the
  // choice unfiltered.
  if (!state || (!state->IsNull() && state->AsInteger() == kDirsHomeState)) return;
  // No variable keeps this object; its constructor ties it to the choice with CloseSelf and hooks
  // the event through which it works.
  new TForeignAddressDirectoryFilter(*choice);
}

// The handler is a function static, so that installing and removing hand over the same object.
core::TEventHandler& DirsChoiceHandler() {
  static core::TEventHandler handler = core::ProcToEventHandler(OnPrepareDirectoryChoice);
  return handler;
}
core::TEventHandler& DirsFrameHandler() {
  static core::TEventHandler handler = core::ProcToEventHandler(OnDirectoryFramePrepared);
  return handler;
}

}  // namespace

void InstallAddrDirsInputHandlers(bool install) {
  core::SetupAppEventHandler(ui::evPrepareChoiceBrowser, DirsChoiceHandler(), install);
  core::SetupAppEventHandler(ui::evEditFramePrepared, DirsFrameHandler(), install);
}

}  // namespace qel
