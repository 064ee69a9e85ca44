// Accounting-object categories: persons, addresses, documents, weapons and the other
// accounting objects live in tables of their own, and the dictionary table S_KT_OBJ gives
// each such table its category number, its name, the name in the instrumental case and
// whether objects of the kind can be wanted. The table is read once per DB link into a
// `TAccountObjectCategoriesInfo`, which answers the category questions of the library.
//
//   InstallAccountObjectCategoriesInfo(link);          // when the link is made
//   std::uint8_t c = AccObjectCategory(connection, snO_LICO);  // 0: no accounting object
//
// The info hangs on the link: it answers the link's object event "U4OOXGAY" and frees
// itself when the link is destroyed; a second install on the same link replaces it. A
// connection whose dictionary has no S_KT_OBJ gets no info, and every lookup then answers
// its "not found" form (0, false, ""), except `AccObjectSearchableByTableName`, which fails
// a contract. Table names are compared without regard to case.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDBLink;
class TDravoConnection;
class TDataSet;
class TField;
}  // namespace ui

namespace qel {

// Object event of a DB link: its categories info; payload TGetAccObjectCategoriesInfoData*.
extern const char* const evGetAccObjectCategoriesInfo;  // "U4OOXGAY"

// One row of S_KT_OBJ.
struct TRecObjectInfo {
  int Category = 0;  // a byte value; 0 means no accounting-object table
  std::string TableName;
  std::string ObjectName;
  std::string InstrumentalCase;
  bool Searchable = false;
};

class TAccountObjectCategoriesInfo : public core::TWBaseClass {
 public:
  TAccountObjectCategoriesInfo() = default;
  ~TAccountObjectCategoriesInfo() override;
  const char* ClassName() const override { return "TAccountObjectCategoriesInfo"; }

  // Puts the record into both maps; a category already held keeps its first record, and
  // a table already held keeps the record that came first.
  void Add(TRecObjectInfo record);
  const TRecObjectInfo* FindByTable(std::string_view tableName) const;
  const TRecObjectInfo* FindByCategory(int category) const;
  // Ascending by category.
  const std::map<int, TRecObjectInfo>& ByCategory() const { return byCategory_; }

  // Hooks the info on the link: it answers "U4OOXGAY" sent to the link and is freed when
  // the link is destroyed. Once.
  void AttachTo(ui::TDBLink& link);

 private:
  void OnGetInfo(core::TComEvent& event);

  std::map<int, TRecObjectInfo> byCategory_;
  std::map<std::string, const TRecObjectInfo*, core::TextLess> byTable_;
  core::TWBaseClass* link_ = nullptr;
  core::TEventHandler handler_;
};

struct TGetAccObjectCategoriesInfoData {
  TAccountObjectCategoriesInfo* Info = nullptr;
};

// Reads S_KT_OBJ of the link's connection into a new info on the link (rows whose table
// the connection's dictionary lacks are skipped). Nothing when the dictionary has no
// S_KT_OBJ. Database errors propagate, and the link is then left without an info.
void InstallAccountObjectCategoriesInfo(ui::TDBLink& link);

// The info of the connection's link; nullptr when the connection is not open or has none.
TAccountObjectCategoriesInfo* GetAccObjectCategoriesInfo(ui::TDravoConnection& connection);

// What a category lookup may be given: a connection, or a dataset or field bound to one.
class TAccObjectOwner {
 public:
  TAccObjectOwner(ui::TDravoConnection& connection) : connection_(&connection) {}  // NOLINT: implicit
  TAccObjectOwner(const ui::TDataSet& dataSet);                                    // NOLINT: implicit
  TAccObjectOwner(const ui::TField& field);                                        // NOLINT: implicit
  // nullptr when the dataset is bound to no connection.
  ui::TDravoConnection* Connection() const { return connection_; }

 private:
  ui::TDravoConnection* connection_;
};

bool TryGetAccObjectCategory(ui::TDravoConnection& connection, std::string_view tableName, std::uint8_t& category);
bool TryGetAccObjectCategory(ui::TDravoConnection& connection, std::string_view tableName, int& category);
std::uint8_t AccObjectCategory(const TAccObjectOwner& owner, std::string_view tableName);
bool IsTableAccObject(const TAccObjectOwner& owner, std::string_view tableName);
std::string AccObjectTableNameByCategory(const TAccObjectOwner& owner, std::uint8_t category);
std::string AccObjectNameByCategory(const TAccObjectOwner& owner, std::uint8_t category);
std::string AccObjectInstrumentalCaseByTableName(const TAccObjectOwner& owner, std::string_view tableName);
// The table of the category in the dataset's current "КатгОбъект".
std::string AccObjectTableNameByObjectRec(const ui::TDataSet& dataSet);
// "КатгОбъект" of the A_OBJEKT row of the object code; 0 when there is none.
std::uint8_t AccObjectCategoryByObjectCode(ui::TDravoConnection& connection, const core::Variant& objectCode);
std::string AccObjectTableNameByObjectCode(ui::TDravoConnection& connection, const core::Variant& objectCode);
// Whether objects of the table can be wanted. Contract failure without an info (no
// message) and for a table without an entry ("Не найдена информация об объекте учета для
// таблицы "%s"").
bool AccObjectSearchableByTableName(ui::TDravoConnection& connection, std::string_view tableName);
// The tables of every category, ascending by category; empty without an info.
std::vector<std::string> GetAccObjectTabNames(const TAccObjectOwner& owner);

}  // namespace qel
