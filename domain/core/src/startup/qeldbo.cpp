/*
 * Translates between database table names and object names by way of application events.
 * TryGetDBObjectNameByTableName and its reverse put a name into an event through LookUpName, and a
 * TDBObjectsInfo instance that has the pair writes the answer back into the same data. The
 * built-in pairs are answered between InitializeQeldbo, which creates the global instance, and
 * FinalizeQeldbo, which destroys it. GetAccObjectDBObjectNames collects a list of names through a
 * separate event in the same style.
 */
#include "qel/core/qeldbo.h"

#include <memory>

#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/qeldbc.h"

namespace qel {

const char* const evGetAccObjectDBObjectNames = "ARTMGFF33";
// These ids tie the lookup functions to the handlers: the constructor installs under them, the
// destructor removes under them and LookUpName sends them, so the three places have to use the
// same constant.
const char* const evGetDBObjectNameByTableName = "9KY0JN5ZZ";
const char* const evGetTableNameByDBObjectName = "9XPEPTO9R";

// A flat list in which the even positions hold table names and the odd ones the object names for
// them. The order inside a pair matters, because the constructor takes two neighbours at a time.
const std::vector<std::string> kQelDBObjectPairs = {std::string(snO_LICO),   "OBJECT_PERSON",
                                                    std::string(snO_SOBIT),  "OBJECT_EVENT",
                                                    std::string(snO_ORGANZ), "OBJECT_ORGANIZATION",
                                                    std::string(snO_ADRESS), "OBJECT_ADDRESS",
                                                    std::string(snO_TEL),    "OBJECT_PHONE",
                                                    std::string(snO_AVTO),   "OBJECT_TRANSPORT",
                                                    std::string(snO_ORUJ),   "OBJECT_WEAPON",
                                                    std::string(snO_DOC),    "OBJECT_DOCUMENT",
                                                    std::string(snO_VESCH),  "OBJECT_THING",
                                                    std::string(snO_TRUBKA), "OBJECT_HANDSET",
                                                    std::string(snO_IP),     "OBJECT_IP",
                                                    std::string(snO_URL),    "OBJECT_URL",
                                                    std::string(snO_EMAIL),  "OBJECT_EMAIL",
                                                    std::string(snLC_P_ROZ), "OBJECT_SEARCH_PERSON",
                                                    std::string(snTR_P_ROZ), "OBJECT_SEARCH_TRANSPORT",
                                                    std::string(snOR_P_ROZ), "OBJECT_SEARCH_WEAPON"};

namespace {
std::unique_ptr<TDBObjectsInfo> g_qelDBObjectsInfo;
}  // namespace

TDBObjectsInfo::TDBObjectsInfo(const std::vector<std::string>& pairs) {
  // The loop below reads pairs[i + 1], so the count must be even: with three names the step i = 2
  // would reach for index 3, past the end.
  core::Contract(pairs.size() % 2 == 0, "TDBObjectsInfo: нечётное число имён в списке пар");
  for (std::size_t i = 0; i < pairs.size(); i += 2) AddInfo(pairs[i], pairs[i + 1]);
  // The handlers go in after the maps are filled, so a lookup that arrives finds the complete
  // list.
  core::InstallAppEventHandler(evGetDBObjectNameByTableName,
                               core::EventMethod(this, &TDBObjectsInfo::OnGetDBObjectNameByTableName));
  core::InstallAppEventHandler(evGetTableNameByDBObjectName,
                               core::EventMethod(this, &TDBObjectsInfo::OnGetTableNameByDBObjectName));
}

// The handlers were installed with this object's address, so they have to be withdrawn before it
// goes away; otherwise a later lookup would call into a destroyed instance. The event and method
// pairs must match those in the constructor.
TDBObjectsInfo::~TDBObjectsInfo() {
  core::RemoveAppEventHandler(evGetDBObjectNameByTableName,
                              core::EventMethod(this, &TDBObjectsInfo::OnGetDBObjectNameByTableName));
  core::RemoveAppEventHandler(evGetTableNameByDBObjectName,
                              core::EventMethod(this, &TDBObjectsInfo::OnGetTableNameByDBObjectName));
}

// Fills both directions at once so that either lookup is a single map search. A repeated name
// overwrites its earlier entry in the map keyed by it: adding T with A and then T with B makes T
// give B, while A and B both give T.
void TDBObjectsInfo::AddInfo(const std::string& tableName, const std::string& objectName) {
  tableToObject_[tableName] = objectName;
  objectToTable_[objectName] = tableName;
}

// Shared by both handlers, which differ just in the map they pass. Found and Answer are rewritten
// on each call, so a miss leaves false and an empty string, and Handled is set on a hit alone.
void TDBObjectsInfo::Answer(const TNameMap& map, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_DBObjectNameLookup>();
  data->Answer.clear();
  const auto found = map.find(data->Name);
  data->Found = found != map.end();
  if (!data->Found) return;  // another instance (a database edition's) may know it
  data->Answer = found->second;
  event.Handled = true;
}

void TDBObjectsInfo::OnGetDBObjectNameByTableName(core::TComEvent& event) { Answer(tableToObject_, event); }
void TDBObjectsInfo::OnGetTableNameByDBObjectName(core::TComEvent& event) { Answer(objectToTable_, event); }

std::vector<std::string> GetAccObjectDBObjectNames() {
  TEvent_GetAccObjectDBObjectNames data;
  // The lambda appends the base names to data.Names and does not assign the list, so names already
  // collected there are kept.
  core::SendEventEx(nullptr, evGetAccObjectDBObjectNames, &data, [&data](core::TComEvent&) {
    for (std::string_view name : kBaseAccObjectNames) data.Names.emplace_back(name);
  });
  // A member of a local object is not moved implicitly on return, so without std::move the vector
  // would be copied.
  return std::move(data.Names);
}

namespace {

// The data lives on this function's stack and is read as soon as SendEvent returns, so a handler
// must fill it during the call and must not keep the pointer.
bool LookUpName(const char* eventId, const std::string& name, std::string& answer) {
  TEvent_DBObjectNameLookup data;
  data.Name = name;
  core::SendEvent(nullptr, eventId, &data);
  // The caller's string is overwritten on a miss too: it becomes empty and does not keep its old
  // value.
  answer = data.Found ? data.Answer : std::string();
  return data.Found;
}

}  // namespace

bool TryGetDBObjectNameByTableName(const std::string& tableName, std::string& objectName) {
  return LookUpName(evGetDBObjectNameByTableName, tableName, objectName);
}

bool TryGetTableNameByDBObjectName(const std::string& objectName, std::string& tableName) {
  return LookUpName(evGetTableNameByDBObjectName, objectName, tableName);
}

// For callers to whom an unknown name is an error: it throws where the Try variant returns false,
// so a returned name always comes from a successful lookup.
std::string GetDBObjectNameByTableName(const std::string& tableName) {
  std::string objectName;
  if (!TryGetDBObjectNameByTableName(tableName, objectName))
    throw core::EWException(core::Format("Не найдено имя объекта БД, соответствующее таблице \"%s\"", {tableName}));
  return objectName;
}

std::string GetTableNameByDBObjectName(const std::string& objectName) {
  std::string tableName;
  if (!TryGetTableNameByDBObjectName(objectName, tableName))
    throw core::EWException(core::Format("Не найдено имя таблицы, соответствующее объекту БД \"%s\"", {objectName}));
  return tableName;
}

void InitializeQeldbo() {
  // A repeated call keeps the existing instance, so the handlers are not installed a second time.
  if (!g_qelDBObjectsInfo) g_qelDBObjectsInfo = std::make_unique<TDBObjectsInfo>(kQelDBObjectPairs);
}

// Destroying the instance removes its handlers. Calling this without a prior InitializeQeldbo does
// nothing, and InitializeQeldbo may be called again afterwards.
void FinalizeQeldbo() { g_qelDBObjectsInfo.reset(); }

}  // namespace qel
