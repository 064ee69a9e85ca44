/*
 * Loads restrictions on which records may be chosen for a table's field, and serves them by table
 * and field name. GetChoiceRestrictionData first asks the connection, by event, for an existing
 * object; if none answers, it builds one, fills it from two settings and hands it over to the
 * database link. Each setting is text with one restriction per line, which ReadText parses into a
 * local map and then merges into items_, the map that lookups search. A rejected line does not
 * stop the load: its table is collected and named in one warning at the end.
 */
#include "qel/core/choicerestrictiondata.h"

#include <algorithm>

#include "core/format.h"
#include "core/log.h"
#include "core/strutils.h"
#include "dataschema/connectionspec.h"
#include "ui/connection.h"
#include "ui/dblink.h"
#include "ui/interaction.h"
#include "ui/settings.h"

namespace qel {

const char* const kChoiceRestrictionsSetting = "nax.controls.object_selections";
const char* const kChoiceRestrictionsAddonsSetting = "nax.controls.object_selections.addons";
const char* const evGetChoiceRestrictionData = "BSG6FM7VG";

namespace {

const char* const kChoiceRestrictionDataAttr = "TChoiceRestrictionData";
// No line break follows %s because ReadData ends every table line with its own CR LF.
const char* const kBadTablesText =
    "Ограничения по КодОМ для таблиц:\r\n%sнаходятся в некорректном состоянии! Обратитесь к разработчику.";
// The least a line must have: table, field, destination field and three mode cells. Further cells
// are ignored.
constexpr size_t kCellCount = 6;

// The key of a table and field; the separator cannot occur in a cell.
std::string ItemKey(const std::string& table, const std::string& field) { return table + ";" + field; }

enum class TCell { Allowed, AllowedDefault, Forbidden, Bad };

// The 1 is looked for before the 0, so a cell with both counts as allowed. "0*" is Bad, because a
// forbidden mode cannot be the default, and so is a cell with neither digit.
TCell ReadModeCell(const std::string& cell) {
  const bool star = cell.find('*') != std::string::npos;
  if (cell.find('1') != std::string::npos) return star ? TCell::AllowedDefault : TCell::Allowed;
  if (cell.find('0') != std::string::npos && !star) return TCell::Forbidden;
  return TCell::Bad;
}

}  // namespace

// Sets table and field before the checks that reject a short line, so the caller can still name
// the table of a bad line. The item is written only on success.
bool ParseChoiceRestrictionLine(const std::string& line, std::string& table, std::string& field,
                                TChoiceRestrictionItem& item) {
  std::vector<std::string> cells = core::Split(line, ";");
  if (cells.empty()) return false;
  table = core::Trim(cells[0]);
  field = cells.size() > 1 ? core::Trim(cells[1]) : std::string();
  if (cells.size() < kCellCount || table.empty() || field.empty()) return false;
  TRecordBelongSet allowed;
  int defaults = 0;
  TRecordBelong defaultBelong = belong_Own;
  for (int mode = belong_Own; mode <= belong_Other; ++mode) {
    const auto belong = static_cast<TRecordBelong>(mode);
    // Mode cells follow the three name cells, so the index stays below kCellCount only while the
    // enum values run from 0 to 2.
    switch (ReadModeCell(cells[3 + mode])) {
      case TCell::Bad: return false;
      case TCell::Forbidden: break;
      case TCell::AllowedDefault:
        ++defaults;
        defaultBelong = belong;
        [[fallthrough]];
      case TCell::Allowed: allowed.Include(belong); break;
    }
  }
  // With several allowed modes exactly one star is needed; a single allowed mode is its own
  // default. So "1*;0;1" passes with the first mode as default, "0;1;0" passes without a star,
  // while "1;1;0", "1*;1*;0" and "0;0;0" fail.
  if (defaults > 1 || allowed.Empty() || (defaults == 0 && allowed.Count() != 1)) return false;
  if (defaults == 0) {
    for (int mode = belong_Own; mode <= belong_Other; ++mode)
      if (allowed.Contains(static_cast<TRecordBelong>(mode))) defaultBelong = static_cast<TRecordBelong>(mode);
  }
  item.FieldDest = core::Trim(cells[2]);
  item.AllowedBelongs = allowed;
  item.DefaultBelong = defaultBelong;
  return true;
}

TChoiceRestrictionData::TChoiceRestrictionData(ui::TDBLink& link, ui::TDravoConnection& connection)
    : connection_(&connection) {
  core::InstallEventHandler(&connection, evGetChoiceRestrictionData,
                            core::EventMethod(this, &TChoiceRestrictionData::hnd_GetSelf));
  core::CloseSelf(this, &link);
}

TChoiceRestrictionData::~TChoiceRestrictionData() {
  // The connection may already be gone, in which case there is no handler left to remove.
  if (ui::TDravoConnection* connection = connection_.Get())
    core::RemoveEventHandler(connection, evGetChoiceRestrictionData,
                             core::EventMethod(this, &TChoiceRestrictionData::hnd_GetSelf));
}

void TChoiceRestrictionData::hnd_GetSelf(core::TComEvent& event) {
  event.DataAs<TEvent_GetChoiceRestrictionData>()->Data = this;
  event.Handled = true;
}

std::string TChoiceRestrictionData::BadTableLine(const std::string& table) const {
  dataschema::ITableSpecPtr spec;
  if (connection_->GetDBSchemaSpec()->TryGetTableSpec(table, spec))
    return core::Format("%s (%s)", {spec->Caption(), table});
  return table;
}

// Within one text the first line for a table and field wins and a repeat is reported as bad.
// Across texts the later one wins, since the merge overwrites items_.
void TChoiceRestrictionData::ReadText(const std::string& text, std::vector<std::string>& badTables) {
  TItems parsed;
  for (std::string line : core::Split(text, "\n")) {
    // Splitting on "\n" leaves the "\r" of a CR LF ending on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (core::Trim(line).empty()) continue;
    std::string table, field;
    auto item = std::make_unique<TChoiceRestrictionItem>();
    const bool valid = ParseChoiceRestrictionLine(line, table, field, *item);
    if (valid && parsed.find(ItemKey(table, field)) == parsed.end()) {
      parsed.emplace(ItemKey(table, field), std::move(item));
      continue;
    }
    // A line without a table name is reported by its whole text, so the warning still points to
    // it.
    if (table.empty()) table = core::Trim(line);
    badTables.push_back(table);
  }
  for (auto& [key, item] : parsed) items_[key] = std::move(item);
}

void TChoiceRestrictionData::ReadData(const std::vector<std::string>& keys) {
  std::vector<std::string> badTables;
  auto report = [&] {
    if (badTables.empty()) return;
    // std::unique drops only neighbours, so names differing just in case must be sorted together
    // first.
    std::sort(badTables.begin(), badTables.end(), core::TextLess());
    badTables.erase(std::unique(badTables.begin(), badTables.end(),
                                [](const std::string& a, const std::string& b) { return core::SameText(a, b); }),
                    badTables.end());
    std::string list;
    for (const std::string& table : badTables) list += BadTableLine(table) + "\r\n";
    const std::string message = core::Format(kBadTablesText, {list});
    badTables.clear();
    core::LogPrintLn(message);
    ui::MessageDlg(ui::mtWarning, message, {ui::mrOk}, ui::mrOk);
  };
  try {
    for (const std::string& key : keys) {
      core::Bytes blob;
      if (!ui::TryReadSettingBlob(*connection_.Get(), key, blob) || blob.empty()) continue;
      std::string text(blob.begin(), blob.end());
      // A value that is not text cannot hold a restriction; it is reported by its key.
      if (!core::IsValidUtf8(text)) {
        badTables.push_back(key);
        continue;
      }
      ReadText(text, badTables);
    }
  } catch (...) {
    // Tables found bad before the failure are still reported, then the exception goes on to the
    // caller.
    report();
    throw;
  }
  report();
}

// The item stays owned by items_, so the pointer must not be kept across a ReadData that may
// replace it. It is null when nothing is found.
bool TChoiceRestrictionData::TryGetRestrictionItem(const std::string& tableName, const std::string& fieldName,
                                                   const TChoiceRestrictionItem*& item) const {
  auto it = items_.find(ItemKey(tableName, fieldName));
  item = it == items_.end() ? nullptr : it->second.get();
  return item != nullptr;
}

bool TryGetChoiceRestrictionData(ui::TDravoConnection& connection, TChoiceRestrictionData*& data) {
  TEvent_GetChoiceRestrictionData payload;
  core::SendEvent(&connection, evGetChoiceRestrictionData, &payload);
  data = payload.Data;
  return data != nullptr;
}

TChoiceRestrictionData& GetChoiceRestrictionData(ui::TDravoConnection& connection) {
  TChoiceRestrictionData* found = nullptr;
  if (TryGetChoiceRestrictionData(connection, found)) return *found;
  ui::TDBLink* link = ui::GetDBLink(&connection);
  if (!link) throw core::EError("У соединения нет связи с базой данных");
  // The constructor installs the event handler, so a request made while ReadData shows its warning
  // finds this object instead of building a second one.
  auto made = std::make_unique<TChoiceRestrictionData>(*link, connection);
  // The order matters: a restriction in the second setting replaces the add-on one for the same
  // table and field. If reading throws, made destroys the object and a later call starts afresh.
  made->ReadData({kChoiceRestrictionsAddonsSetting, kChoiceRestrictionsSetting});
  return *made.release();
}

}  // namespace qel
