// The database-object map: the accounting objects (persons, events, ... e-mail addresses)
// and the three wanted-object searches are database objects of the visual framework,
// each with an object name (OBJECT_PERSON) and a table (O_LICO). The map answers the
// name lookups through application events, so that a database edition can add its own
// objects with a second TDBObjectsInfo (its handlers answer what the library's do not).
//
//   std::string table = qel::GetTableNameByDBObjectName("OBJECT_WEAPON");   // "OR_P_ROZ"
//   std::string object;
//   if (qel::TryGetDBObjectNameByTableName("OB_P_ROZ", object)) ...        // false, ""
//
// The library's own instance lives from InitializeQeldbo to FinalizeQeldbo.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/wbase.h"

namespace qel {

// Application event: collect the object names of every accounting object; payload
// TEvent_GetAccObjectDBObjectNames. The default procedure appends the thirteen base names,
// so a handler that passes the event on first and then appends finds them first.
extern const char* const evGetAccObjectDBObjectNames;  // "ARTMGFF33"
// Application events of the two lookups; payload TEvent_DBObjectNameLookup.
extern const char* const evGetDBObjectNameByTableName;  // "9KY0JN5ZZ"
extern const char* const evGetTableNameByDBObjectName;  // "9XPEPTO9R"

struct TEvent_GetAccObjectDBObjectNames {
  std::vector<std::string> Names;
};

struct TEvent_DBObjectNameLookup {
  std::string Name;    // the name asked
  std::string Answer;  // the other name, empty until answered
  bool Found = false;
};

// The thirteen base accounting objects, in order.
inline constexpr std::array<std::string_view, 13> kBaseAccObjectNames = {
    "OBJECT_PERSON",    "OBJECT_EVENT",  "OBJECT_ORGANIZATION", "OBJECT_ADDRESS", "OBJECT_PHONE",
    "OBJECT_TRANSPORT", "OBJECT_WEAPON", "OBJECT_DOCUMENT",     "OBJECT_THING",   "OBJECT_HANDSET",
    "OBJECT_IP",        "OBJECT_URL",    "OBJECT_EMAIL"};

// The library's sixteen pairs as one flat list: table, object, table, object ...
extern const std::vector<std::string> kQelDBObjectPairs;

// Two maps, table -> object and object -> table, answering the two lookup events while
// the instance lives (names compared without regard to case).
class TDBObjectsInfo : public core::TWBaseClass {
 public:
  // pairs: table, object, table, object ...; an odd count fails the core framework's
  // contract before any pair is added.
  explicit TDBObjectsInfo(const std::vector<std::string>& pairs);
  ~TDBObjectsInfo() override;
  const char* ClassName() const override { return "TDBObjectsInfo"; }

  void AddInfo(const std::string& tableName, const std::string& objectName);

 private:
  using TNameMap = std::map<std::string, std::string, core::TextLess>;
  void OnGetDBObjectNameByTableName(core::TComEvent& event);
  void OnGetTableNameByDBObjectName(core::TComEvent& event);
  static void Answer(const TNameMap& map, core::TComEvent& event);

  TNameMap tableToObject_;
  TNameMap objectToTable_;
};

// Every accounting object's name (one "ARTMGFF33" sent per call), the base names first.
std::vector<std::string> GetAccObjectDBObjectNames();

// Out value empty and false when nothing answers.
bool TryGetDBObjectNameByTableName(const std::string& tableName, std::string& objectName);
bool TryGetTableNameByDBObjectName(const std::string& objectName, std::string& tableName);
// The same, raising core::EWException "Не найдено имя объекта БД, соответствующее таблице
// \"%s\"" or "Не найдено имя таблицы, соответствующее объекту БД \"%s\"".
std::string GetDBObjectNameByTableName(const std::string& tableName);
std::string GetTableNameByDBObjectName(const std::string& objectName);

// The library's own TDBObjectsInfo of the sixteen pairs.
void InitializeQeldbo();
void FinalizeQeldbo();

}  // namespace qel
