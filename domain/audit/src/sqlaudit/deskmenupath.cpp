/*
 * Builds the text path of a desk menu item and records the item's launch in the audit tables. The
 * event handler gets the path from DeskMenuPathText, stores it in a new audit event row and adds
 * an AU_DSK row carrying that row's key. DeskMenuPathText derives the ancestors' codes from the
 * item's own code, reads the names in one query and joins them with JoinPathParts.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/strutils.h"
#include "dataschema/codevalue.h"
#include "login/auditrows.h"
#include "qel/audit/logininfo.h"
#include "qel/audit/sqlaudit.h"
#include "sqlaudit/sqlauditparts.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

const char* const evAuditDeskMenuRun = "APS5ZJ4FJ";
const char* const SMainMenuPrefix = "Гл. меню: ";

namespace {

constexpr int kDeskMenuRunKind = 4;

// The owner of a hierarchical code: the byte of its level cleared.
dataschema::TCodeValue OwnerCode(const dataschema::TCodeValue& code) {
  // With bytes 1, 2 and 5 filled the level is 3, and clearing byte 3 leaves 1 and 2, the owner on
  // level 2. A level below 1 has no byte to clear, and the code comes back unchanged.
  dataschema::TCodeValue owner = code;
  const int level = code.Level();
  if (level >= 1) owner.SetByte(level, 0);
  return owner;
}

// The MENUITEM name's tail: the trimmed text after the first ":", or the whole name.
std::string MenuItemTail(ui::TDravoConnection& connection, const core::Variant& index) {
  std::unique_ptr<ui::TDataSet> item =
      ui::CreateDataSetSelector(connection, "MENUITEM", {"Наименован"}, {{"ИндексМеню", index}});
  if (item->IsEmpty()) return {};
  const std::string name = item->Fields(0).AsString();
  const std::size_t colon = name.find(':');
  // "12: Open " gives "Open"; a name without a colon is returned as it stands, untrimmed.
  return colon == std::string::npos ? name : core::Trim(name.substr(colon + 1));
}

void OnAuditDeskMenuRun(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TAuditDeskMenuRunEvent>();
  if (!data || !data->Connection) return;
  ui::TDravoConnection& connection = *data->Connection;
  core::Variant identification;
  // With no identification code nothing is recorded, yet the event is marked handled all the same.
  if (TryGetIdentificationCode(connection, identification)) {
    const std::string path = DeskMenuPathText(connection, data->Item, false, {});
    std::int64_t key = 0;
    std::unique_ptr<ui::TDataSet> row =
        detail::InsertAuditEventRow(connection, kDeskMenuRunKind, core::Now(), identification, key);
    row->FieldByName("ОписСобАуд").set_Value(core::Variant(path));
    // The event row is posted before the AU_DSK row, which refers to it by key.
    SilentDataSetPost(row.get());
    std::unique_ptr<ui::TDataSet> run = detail::OpenEmptyAuditTable(connection, "AU_DSK");
    run->Insert();
    run->FieldByName("КодСобАуд").set_Value(core::Variant(key));
    if (!data->Item.StorageCode.IsEmptyOrNull()) run->FieldByName("КодХран").set_Value(data->Item.StorageCode);
    SilentDataSetPost(run.get());
  }
  data->Handled = true;
  event.Handled = true;
}

}  // namespace

namespace detail {

std::string JoinPathParts(const std::string& head, const std::string& tail) {
  // A separator is put only between two non-empty parts: "A" and "B" give "A\B", while "" and "B"
  // give "B".
  if (head.empty()) return tail;
  if (tail.empty()) return head;
  return head + "\\" + tail;
}

core::TEventHandler DeskMenuRunHandler() { return core::ProcToEventHandler(&OnAuditDeskMenuRun); }

}  // namespace detail

std::string DeskMenuPathText(ui::TDravoConnection& connection, const ui::TDeskMenuItemRecord& item, bool local,
                             const std::string& localPlace) {
  using namespace stmtree;
  dataschema::TCodeValue code = dataschema::TCodeValue::FromHex(item.MenuCodeHex);
  TPredicateArray codes;
  // The item and its ancestors down to level 2; the level-1 root is not part of the path.
  while (!code.IsNull()) {
    // A level-4 item adds its own code, then those of levels 3 and 2, and stops when the owner is
    // on level 1. The code is added before the level is tested, so an item that is itself on level
    // 1 is still looked up.
    codes.push_back(Compare(QRName("m", "КодМеню"), coEqual, Value(code)));
    code = OwnerCode(code);
    if (code.Level() <= 1) break;
  }
  std::vector<std::string> names;
  core::Variant index = core::Variant::Null();
  // A null code leaves no conditions, so the query is skipped and the result is the prefix alone.
  if (!codes.empty()) {
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetRequest(Cursor()
                         ->SetSelect(QuerySelect()
                                         ->ColumnsR("m", {"ИндексМеню", "ИмяЭлемент"})
                                         ->From("DESKMENU", "m")
                                         ->Where(Or(codes)))
                         ->OrderBy(OrderItem(QRName("m", "КодМеню"), odDesc)));
    rows->Open();
    // Read from the item up (codes descending): the first row is the item itself.
    for (rows->First(); !rows->Eof(); rows->Next()) {
      if (names.empty()) index = rows->Fields(0).get_Value();
      names.push_back(rows->Fields(1).AsString());
    }
  }
  const std::string prefix = local ? localPlace + ": " : std::string(SMainMenuPrefix);
  // The condition reads as (local or no index): a local item gets no MENUITEM tail, and neither
  // does one whose index is null or was not read.
  const std::string tail = local || index.IsEmptyOrNull() ? std::string() : MenuItemTail(connection, index);
  std::string path;
  for (const std::string& name : names) path = detail::JoinPathParts(path, name);
  return prefix + detail::JoinPathParts(path, tail);
}

}  // namespace qel
