/*
 * Chooses a frame id from a dataset's table name and builds the matching edit form. The name is
 * resolved through an event whose default answer consults a user slot and then two lists parsed
 * from one JSON map. Optional slots, shared by the whole process, let other units override or
 * extend the steps. The same slots supply version data for the main form caption.
 */
#include "qel/core/qelformcreate.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/interfaces.h"

namespace qel {

namespace detail {
extern const char* const kCardFrameMapJson;
}

const char* const evGetFrameIdByTableName = "F1C9MFNZ3";
const char* const evGetProjectTitle = "DF6V798V";

namespace {

// Turns pairs into alternating entries: [["A","1"],["B","2"]] becomes A, 1, B, 2. Bad JSON or an
// absent key throws from the JSON library.
std::vector<std::string> FlatList(const char* key) {
  const nlohmann::json map = nlohmann::json::parse(detail::kCardFrameMapJson);
  std::vector<std::string> list;
  for (const auto& pair : map.at(key)) {
    list.push_back(pair.at(0).get<std::string>());
    list.push_back(pair.at(1).get<std::string>());
  }
  return list;
}

// The frame id after the first name of the flat list that matches.
bool FindInList(const std::vector<std::string>& list, const std::string& name, std::string& frameId) {
  // Steps over name and id together; the bound i + 1 keeps the id lookup inside the list.
  for (size_t i = 0; i + 1 < list.size(); i += 2)
    if (core::SameText(list[i], name)) {
      frameId = list[i + 1];
      return true;
    }
  return false;
}

TFormCreateSlots& Slots() {
  // Allocated once and not deleted, so the slots stay usable while other static objects are
  // destroyed.
  static auto* slots = new TFormCreateSlots;
  return *slots;
}

}  // namespace

TFormCreateSlots& FormCreateSlots() { return Slots(); }
void ClearFormCreateSlots() { Slots() = TFormCreateSlots{}; }

const std::vector<std::string>& ObjectFrameList() {
  static const std::vector<std::string> list = FlatList("objects");
  return list;
}

const std::vector<std::string>& TableFrameList() {
  // Built on the first lookup that reaches it.
  static const std::vector<std::string> list = FlatList("tables");
  return list;
}

// Overwrites frameId in every case: with an empty string when nothing matches, which is also what
// the false result means.
bool GetFrameIdByTableName(const std::string& tableName, std::string& frameId) {
  TGetFrameIdByTableNameEvent ask{tableName, {}};
  core::SendEventEx(nullptr, evGetFrameIdByTableName, &ask, [&ask](core::TComEvent&) {
    if (const auto& user = Slots().TryGetCardFrameIDByTableForUser) {
      std::string chosen;
      // A user choice counts only when the slot returns true and gives a non-empty id; otherwise
      // the lists decide, objects before tables.
      if (user(ask.TableName, chosen) && !chosen.empty()) {
        ask.FrameId = chosen;
        return;
      }
    }
    if (FindInList(ObjectFrameList(), ask.TableName, ask.FrameId)) return;
    FindInList(TableFrameList(), ask.TableName, ask.FrameId);
  });
  frameId = ask.FrameId;
  return !frameId.empty();
}

bool TryCreateQelDataChangeForm(ui::TDataSet* source, ui::TDataSet& cardDataSet, ui::TRowCommand command,
                                std::unique_ptr<ui::tCommonViewEditForm>& form) {
  // Clears the output first, so each false return leaves the caller without a form.
  form.reset();
  // The source dataset, when given, decides the table name; the card's own dataset is only the
  // substitute.
  ui::TDataSet* named = source ? source : &cardDataSet;
  auto* tableName = ui::Supports<ui::ITableNameDataSet>(named);
  if (!tableName) return false;
  const std::string name = tableName->GetTableName();

  std::string frameId;
  std::string caption;
  // This case fixes the frame directly and skips the lookup, as does the relation table below, so
  // neither passes through the user slot.
  if (core::SameText(name, snAD_PAYS) && !cardDataSet.get_Attr(kAcknowledgementCardAttr).IsNull()) {
    frameId = kAcknowledgementFrame;
    caption = kAcknowledgementCaption;
  } else if (!core::SameText(name, snA_RELAT)) {
    if (!GetFrameIdByTableName(name, frameId)) return false;
  } else {
    const auto& inObject = Slots().IsRelationDataSetInObjectContext;
    frameId = inObject && inObject(cardDataSet) ? kRelationFrameInObject : kRelationFrame;
  }

  std::unique_ptr<ui::tCommonViewEditForm> made = ui::BuildDataChangeForm(cardDataSet, source, frameId, command);
  // Called before the null check, so the slot must accept a null form.
  if (const auto& buttons = Slots().AddCardSelectButtons) buttons(cardDataSet, source, frameId, command, made.get());
  if (!made) {
    // With no form built, both datasets are still left open for the caller, although the result is
    // false.
    if (!cardDataSet.Active()) cardDataSet.Open();
    if (source && !source->Active()) source->Open();
    return false;
  }
  if (!caption.empty()) made->Caption = caption;
  bool accObject = false;
  for (const std::string& object : GetAccObjectDBObjectNames())
    if (core::SameText(object, name)) accObject = true;
  // The additional slots run only for names in the accounting object list, and before ownership
  // passes to the caller.
  if (accObject) {
    if (const auto& sections = Slots().BuildAccObjectAdditionalSections) sections(*made);
    if (const auto& captions = Slots().AttachRelateBrowserCaptionSetter) captions(*made);
  }
  form = std::move(made);
  return true;
}

void UpdateMainFormCaption() {
  TProgramVersionInfo version;
  if (const auto& provider = Slots().ProgramVersion)
    version = provider();
  else
    version = {"nax", NAX_PROGRAM_VERSION, NAX_PROGRAM_VERSION};
  TGetProjectTitleEvent title;
  core::SendEventEx(nullptr, evGetProjectTitle, &title, [&](core::TComEvent&) {
    // Fills in the product name only when the title is still empty, so a title set earlier is
    // kept.
    if (title.Title.empty()) title.Title = version.ProductName;
  });
  ui::Application().MainFormCaption = title.Title + " v " + version.FileVersion + version.ProductVersion;
}

}  // namespace qel
