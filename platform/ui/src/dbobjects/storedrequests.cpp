/*
 * Keeps a process-wide registry of stored requests and turns an entry into a loaded request whose
 * parameters can be set. Registration checks the whole declaration before storing it under its
 * case-folded GUID. Loading copies the entry, checks the main table against the connection's
 * schema, runs the builder and makes sure the tree has each declared parameter. Values then go
 * through SetParam and GetParam until TakeQuery gives the query away, after which both fail their
 * contract check. One mutex guards the registry map; a loaded request has no lock of its own.
 */
#include "ui/storedrequests.h"

#include <map>
#include <mutex>

#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/connectionspec.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/exprutil_tokens.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"

namespace ui {

namespace {

struct TStoredRequestEntry {
  std::string Guid;
  std::string MainTable;
  std::vector<TStoredRequestParam> Params;
  TStoredRequestBuilder Builder;
};

struct TStoredRequestRegistry {
  std::mutex Lock;
  std::map<std::string, TStoredRequestEntry> Entries;  // by folded GUID
};

// A function-local static is constructed on first use, so registrations made during static
// initialisation also find a ready registry.
TStoredRequestRegistry& StoredRequestRegistry() {
  static TStoredRequestRegistry registry;
  return registry;
}

}  // namespace

// ---- the loaded request ---------------------------------------------------------------

TStoredRequest::TStoredRequest(std::string guid, std::string mainTable, std::vector<TStoredRequestParam> params,
                               std::unique_ptr<stmtree::TCursorSpecification> query)
    : guid_(std::move(guid)), mainTable_(std::move(mainTable)), params_(std::move(params)), query_(std::move(query)) {}

TStoredRequest::~TStoredRequest() = default;

// Leaves query_ null, so a second call returns null.
std::unique_ptr<stmtree::TCursorSpecification> TStoredRequest::TakeQuery() { return std::move(query_); }

const TStoredRequestParam& TStoredRequest::FindParam(const std::string& name) const {
  for (const TStoredRequestParam& p : params_)
    if (core::SameText(p.Name, name)) return p;
  throw EStoredRequestError(core::Format("Параметр \"%s\" не объявлен в хранимом запросе %s", {name, guid_}));
}

// Callers use the declared Name, matched without regard to case, while the tree is searched by
// TreeName.
void TStoredRequest::SetParam(const std::string& name, const core::Variant& value) {
  const TStoredRequestParam& declared = FindParam(name);
  core::Contract(query_ != nullptr, "Запрос уже передан");
  core::Variant converted;
  try {
    // Conversion comes before the tree is touched, so a value that does not fit leaves the
    // previous one in place.
    converted = dataschema::VariantToFieldType(value, declared.TypeId);
  } catch (const std::exception&) {
    throw EStoredRequestError(core::Format("Значение %s не подходит параметру \"%s\" хранимого запроса %s",
                                           {value.DebugString(), declared.Name, guid_}));
  }
  auto* param = stmtree::SqlCast<stmtree::TParamWithValue>(query_->GetParams()->FindParam(declared.TreeName()));
  core::Contract(param != nullptr, "Параметр хранимого запроса без значения: " + declared.Name);
  param->set_ValueType(declared.TypeId);
  param->set_Value(converted);
}

// Returns the value as SetParam converted it, not as the caller passed it.
core::Variant TStoredRequest::GetParam(const std::string& name) const {
  const TStoredRequestParam& declared = FindParam(name);
  core::Contract(query_ != nullptr, "Запрос уже передан");
  auto* param = stmtree::SqlCast<stmtree::TParamWithValue>(query_->GetParams()->FindParam(declared.TreeName()));
  core::Contract(param != nullptr, "Параметр хранимого запроса без значения: " + declared.Name);
  return param->get_Value();
}

// ---- the registry ---------------------------------------------------------------------

void RegisterStoredRequest(const std::string& guid, const std::string& mainTable,
                           std::vector<TStoredRequestParam> params, TStoredRequestBuilder builder) {
  // Only builds the exception; each call site throws it.
  auto refuse = [&](const std::string& why) {
    return EStoredRequestError(core::Format("Хранимый запрос %s: %s", {guid, why}));
  };
  if (guid.empty()) throw EStoredRequestError("Хранимый запрос без GUID");
  if (mainTable.empty()) throw refuse("не задана основная таблица");
  if (!builder) throw refuse("не задана функция построения");
  for (size_t i = 0; i < params.size(); ++i) {
    if (!dataschema::IsKnownFieldType(params[i].TypeId))
      throw refuse(core::Format("неизвестный тип \"%s\" параметра \"%s\"", {params[i].TypeId, params[i].Name}));
    if (!stmtree::IsValidParamName(params[i].TreeName()))
      throw refuse(
          core::Format("недопустимое имя \"%s\" параметра \"%s\" в запросе", {params[i].TreeName(), params[i].Name}));
    // Names are compared with names and tree names with tree names, against earlier parameters
    // only. With "Date" and "DATE", i = 1 meets j = 0 and registration is refused.
    for (size_t j = 0; j < i; ++j)
      if (core::SameText(params[i].Name, params[j].Name) || core::SameText(params[i].TreeName(), params[j].TreeName()))
        throw refuse(core::Format("параметр \"%s\" объявлен дважды", {params[i].Name}));
  }
  TStoredRequestRegistry& registry = StoredRequestRegistry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  TStoredRequestEntry entry{guid, mainTable, std::move(params), std::move(builder)};
  // emplace never overwrites, so a GUID differing only in case is refused and the first entry
  // stays.
  if (!registry.Entries.emplace(core::FoldCase(guid), std::move(entry)).second)
    throw EStoredRequestError(core::Format("Хранимый запрос %s уже зарегистрирован", {guid}));
}

bool UnregisterStoredRequest(const std::string& guid) {
  TStoredRequestRegistry& registry = StoredRequestRegistry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  return registry.Entries.erase(core::FoldCase(guid)) > 0;
}

bool IsStoredRequestRegistered(const std::string& guid) {
  TStoredRequestRegistry& registry = StoredRequestRegistry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  return registry.Entries.count(core::FoldCase(guid)) > 0;
}

std::unique_ptr<TStoredRequest> LoadStoredRequest(TDravoConnection& connection, const std::string& guid) {
  // The entry is copied so that the lock is released before the schema lookup and the builder run.
  // A builder may therefore use the registry itself without deadlocking on the non-recursive
  // mutex.
  TStoredRequestEntry entry;
  {
    TStoredRequestRegistry& registry = StoredRequestRegistry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    auto it = registry.Entries.find(core::FoldCase(guid));
    if (it == registry.Entries.end()) throw EStoredRequestError(core::Format("Хранимый запрос %s не найден", {guid}));
    entry = it->second;
  }
  dataschema::IDBSchemaSpecPtr schema = dataschema::ExtractDBSchemaSpec(&connection);
  dataschema::GetTableSpecByName(*schema, entry.MainTable);  // raises naming a table the database lacks

  stmtree::ICursorSpecificationPtr built = entry.Builder();
  core::Contract(built != nullptr, "Функция построения хранимого запроса " + entry.Guid + " не дала запроса");
  std::unique_ptr<stmtree::TSqlObject> tree = built->Build();
  auto* cursor = stmtree::SqlCast<stmtree::TCursorSpecification>(tree.get());
  core::Contract(cursor != nullptr, "Хранимый запрос " + entry.Guid + " не является курсором");
  // Ownership moves only after the cast is proved; until then tree still frees the object. Neither
  // this constructor nor release can throw, so no exception can leave two owners.
  std::unique_ptr<stmtree::TCursorSpecification> query(cursor);
  tree.release();
  // Parameters the builder did not create are added as NULL inputs of the declared type, so
  // SetParam can find them; existing ones are left alone.
  stmtree::TQueryParams* declared = query->NewParams();
  for (const TStoredRequestParam& p : entry.Params)
    if (!declared->IsExistParam(p.TreeName()))
      declared->AddQueryParam(p.TreeName(), core::Variant::Null(), p.TypeId, stmtree::ptInput);
  return std::make_unique<TStoredRequest>(entry.Guid, entry.MainTable, entry.Params, std::move(query));
}

}  // namespace ui
