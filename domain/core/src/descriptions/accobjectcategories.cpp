/*
 * Keeps the categories of accounting objects in memory per database link and answers lookups
 * between category, table and names. InstallAccountObjectCategoriesInfo reads the category table
 * into an info object and attaches it to the link, where it answers an event with a pointer to
 * itself. GetAccObjectCategoriesInfo sends that event, and the lookups go through it, so the info
 * must be installed first. Without it most lookups give null, 0 or an empty result, while
 * AccObjectSearchableByTableName raises a contract error.
 */
#include "qel/core/accobjectcategories.h"

#include <memory>

#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "qel/core/qeldbc.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

const char* const evGetAccObjectCategoriesInfo = "U4OOXGAY";

namespace {

const char* const kCategoryField = "КатгОбъект";
const char* const kTableField = "Таблица";
const char* const kObjectNameField = "НазвОбъект";
const char* const kInstrumentalCaseField = "Твор.Падеж";
const char* const kSearchableField = "Розыск";
const char* const kObjectCodeField = "КодОбъекта";

// An owner without a connection, a link without an info and an unknown table all end in nullptr. A
// found record belongs to the info, so the pointer must not be kept past a new
// InstallAccountObjectCategoriesInfo on the same link.
const TRecObjectInfo* FindByTable(const TAccObjectOwner& owner, std::string_view tableName) {
  TAccountObjectCategoriesInfo* info = owner.Connection() ? GetAccObjectCategoriesInfo(*owner.Connection()) : nullptr;
  return info ? info->FindByTable(tableName) : nullptr;
}

const TRecObjectInfo* FindByCategory(const TAccObjectOwner& owner, int category) {
  TAccountObjectCategoriesInfo* info = owner.Connection() ? GetAccObjectCategoriesInfo(*owner.Connection()) : nullptr;
  return info ? info->FindByCategory(category) : nullptr;
}

}  // namespace

// ---- the info ---------------------------------------------------------------------------------

TAccountObjectCategoriesInfo::~TAccountObjectCategoriesInfo() {
  // The link outlives a replaced info: take the answer off it.
  if (link_) core::RemoveEventHandler(link_, evGetAccObjectCategoriesInfo, handler_);
}

// The first record of a category wins: a later one with the same category is dropped and its table
// is not indexed either. The table index holds the addresses of the records stored in byCategory_,
// so those records must not be moved or erased on their own.
void TAccountObjectCategoriesInfo::Add(TRecObjectInfo record) {
  // Read before the call below, which moves the record away.
  const int category = record.Category;
  auto [it, added] = byCategory_.emplace(category, std::move(record));
  if (added) byTable_.emplace(it->second.TableName, &it->second);
}

const TRecObjectInfo* TAccountObjectCategoriesInfo::FindByTable(std::string_view tableName) const {
  auto it = byTable_.find(tableName);
  return it == byTable_.end() ? nullptr : it->second;
}

const TRecObjectInfo* TAccountObjectCategoriesInfo::FindByCategory(int category) const {
  auto it = byCategory_.find(category);
  return it == byCategory_.end() ? nullptr : &it->second;
}

// An info serves one link for its whole life, and a second call breaks the contract. The handler
// is kept in a member because the destructor has to remove the same one.
void TAccountObjectCategoriesInfo::AttachTo(ui::TDBLink& link) {
  core::Contract(link_ == nullptr, "Сведения о категориях объектов учета уже связаны с соединением");
  link_ = &link;
  handler_ = core::EventMethod(this, &TAccountObjectCategoriesInfo::OnGetInfo);
  core::InstallEventHandler(&link, evGetAccObjectCategoriesInfo, handler_);
  core::CloseSelf(this, &link);
}

// Hands out a plain pointer: ownership does not pass to the sender of the event.
void TAccountObjectCategoriesInfo::OnGetInfo(core::TComEvent& event) {
  event.DataAs<TGetAccObjectCategoriesInfoData>()->Info = this;
  event.Handled = true;
}

// Builds the info for a link and replaces the one installed before, if there is one.
void InstallAccountObjectCategoriesInfo(ui::TDBLink& link) {
  ui::TDravoConnection& connection = link.Connection();
  const dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  dataschema::ITableSpecPtr table;
  // This test comes before the old info is deleted, so a schema without the category table leaves
  // an earlier info in place.
  if (!schema || !schema->TryGetTableSpec(snS_KT_OBJ, table)) return;
  TGetAccObjectCategoriesInfoData previous;
  core::SendEvent(&link, evGetAccObjectCategoriesInfo, &previous);
  // The destructor of the old info takes its handler off the link, so later events are answered by
  // the new info alone. Record pointers obtained from the old one are invalid from here on.
  delete previous.Info;

  auto info = std::make_unique<TAccountObjectCategoriesInfo>();
  {
    // The dataset lives in this inner block, so it is destroyed before the info is attached to the
    // link.
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
        connection, std::string(snS_KT_OBJ),
        {kCategoryField, kTableField, kObjectNameField, kInstrumentalCaseField, kSearchableField}, {});
    for (rows->First(); !rows->Eof(); rows->Next()) {
      TRecObjectInfo record;
      record.TableName = rows->FieldByName(kTableField).AsString();
      dataschema::ITableSpecPtr objectTable;
      // A category whose table is absent from this database's schema is skipped, so the lookups
      // treat that table and category as unknown.
      if (!schema->TryGetTableSpec(record.TableName, objectTable)) continue;
      record.Category = static_cast<int>(rows->FieldByName(kCategoryField).AsInteger());
      record.ObjectName = rows->FieldByName(kObjectNameField).AsString();
      record.InstrumentalCase = rows->FieldByName(kInstrumentalCaseField).AsString();
      record.Searchable = rows->FieldByName(kSearchableField).AsBoolean();
      info->Add(std::move(record));
    }
  }
  // The info is attached only after it is filled, so no event can reach a half-read one. release()
  // ends the ownership of the unique_ptr; from then on the info is reached through the link.
  info.release()->AttachTo(link);
}

// Null when the connection has no link or when no handler has filled in Info, so callers have to
// test the result.
TAccountObjectCategoriesInfo* GetAccObjectCategoriesInfo(ui::TDravoConnection& connection) {
  ui::TDBLink* link = connection.DBLink();
  if (!link) return nullptr;
  TGetAccObjectCategoriesInfoData data;
  core::SendEvent(link, evGetAccObjectCategoriesInfo, &data);
  return data.Info;
}

// ---- lookups ----------------------------------------------------------------------------------

TAccObjectOwner::TAccObjectOwner(const ui::TDataSet& dataSet) : connection_(dataSet.GetDBConnection()) {}

TAccObjectOwner::TAccObjectOwner(const ui::TField& field) : connection_(field.DataSet().GetDBConnection()) {}

// The output is written only on success; on false the caller's value stays as it was.
bool TryGetAccObjectCategory(ui::TDravoConnection& connection, std::string_view tableName, int& category) {
  const TRecObjectInfo* record = FindByTable(connection, tableName);
  if (record) category = record->Category;
  return record != nullptr;
}

// Goes through a local int so that category stays untouched when the table is unknown. The byte
// equals the stored category only for values 0 to 255.
bool TryGetAccObjectCategory(ui::TDravoConnection& connection, std::string_view tableName, std::uint8_t& category) {
  int value = 0;
  if (!TryGetAccObjectCategory(connection, tableName, value)) return false;
  category = static_cast<std::uint8_t>(value);
  return true;
}

// 0 means "no category". IsTableAccObject relies on this, so a record stored with category 0 would
// count as no accounting object there.
std::uint8_t AccObjectCategory(const TAccObjectOwner& owner, std::string_view tableName) {
  const TRecObjectInfo* record = FindByTable(owner, tableName);
  return record ? static_cast<std::uint8_t>(record->Category) : 0;
}

bool IsTableAccObject(const TAccObjectOwner& owner, std::string_view tableName) {
  return AccObjectCategory(owner, tableName) != 0;
}

std::string AccObjectTableNameByCategory(const TAccObjectOwner& owner, std::uint8_t category) {
  const TRecObjectInfo* record = FindByCategory(owner, category);
  return record ? record->TableName : std::string();
}

std::string AccObjectNameByCategory(const TAccObjectOwner& owner, std::uint8_t category) {
  const TRecObjectInfo* record = FindByCategory(owner, category);
  return record ? record->ObjectName : std::string();
}

std::string AccObjectInstrumentalCaseByTableName(const TAccObjectOwner& owner, std::string_view tableName) {
  const TRecObjectInfo* record = FindByTable(owner, tableName);
  return record ? record->InstrumentalCase : std::string();
}

std::string AccObjectTableNameByObjectRec(const ui::TDataSet& dataSet) {
  return AccObjectTableNameByCategory(dataSet,
                                      static_cast<std::uint8_t>(dataSet.FieldByName(kCategoryField).AsInteger()));
}

// Queries the object table on each call, since codes are not held in the info. An unknown code
// gives 0, as a Null one does.
std::uint8_t AccObjectCategoryByObjectCode(ui::TDravoConnection& connection, const core::Variant& objectCode) {
  // A Null code names no object (the selector would look for empty codes instead).
  if (objectCode.IsEmptyOrNull()) return 0;
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snA_OBJEKT), {kCategoryField},
                                                                {{kObjectCodeField, objectCode}});
  // The category is the one column requested, hence field 0.
  return row->IsEmpty() ? 0 : static_cast<std::uint8_t>(row->Fields(0).AsInteger());
}

// Goes from code to category by a query and from category to table through the info. For a Null or
// unknown code the second step looks up category 0, which gives an empty name unless a record has
// that category.
std::string AccObjectTableNameByObjectCode(ui::TDravoConnection& connection, const core::Variant& objectCode) {
  return AccObjectTableNameByCategory(connection, AccObjectCategoryByObjectCode(connection, objectCode));
}

// Stricter than the other lookups: a missing info or an unknown table is a contract error, because
// a plain false could not be told from "not searchable".
bool AccObjectSearchableByTableName(ui::TDravoConnection& connection, std::string_view tableName) {
  TAccountObjectCategoriesInfo* info = GetAccObjectCategoriesInfo(connection);
  core::Contract(info != nullptr);
  const TRecObjectInfo* record = info->FindByTable(tableName);
  core::ContractFmt(record != nullptr, "Не найдена информация об объекте учета для таблицы \"%s\"",
                    {std::string(tableName)});
  return record->Searchable;
}

// Gives one name per category entry, so a table registered under two categories appears twice.
std::vector<std::string> GetAccObjectTabNames(const TAccObjectOwner& owner) {
  std::vector<std::string> names;
  TAccountObjectCategoriesInfo* info = owner.Connection() ? GetAccObjectCategoriesInfo(*owner.Connection()) : nullptr;
  if (!info) return names;
  for (const auto& [category, record] : info->ByCategory()) names.push_back(record.TableName);
  return names;
}

}  // namespace qel
