#include "distil/namedtable.h"

#include <unordered_map>

#include "core/casefold.h"
#include "core/hotthreadlocal.h"
#include "dataschema/qualifiedname.h"
#include "distil/namehash.h"
#include "distil/tablenames.h"

namespace stmtree {

namespace {

struct TEntry {
  // Weak: the cache keeps no table of a freed dictionary alive.
  std::weak_ptr<dataschema::ITableSpec> Spec;
  std::string Table;
  TTableNamesPtr Names;  // empty for DUAL or an unknown name
};

void Fill(const dataschema::IDBSchemaSpec& schema, const std::string& name, TEntry& entry) {
  dataschema::TQualifiedTableName qt = dataschema::StringToQualifiedTableName(name);
  entry.Table = std::move(qt.Table);
  entry.Spec.reset();
  entry.Names.reset();
  if (core::SameText(entry.Table, "DUAL")) return;
  dataschema::ITableSpecPtr ts;
  if (!schema.TryGetTableSpec(entry.Table, ts) || !ts) return;
  entry.Spec = ts;
  entry.Names = TableNamesOf(ts);
}

TNamedTable Answer(TEntry& entry) {
  if (!entry.Names) return {nullptr, &entry.Table, nullptr};
  return {entry.Spec.lock(), &entry.Table, entry.Names.get()};
}

// The tables of one dictionary by the names met, exact.
struct TSchemaTables {
  std::weak_ptr<dataschema::IDBSchemaSpec> Schema;
  std::unordered_map<std::string, TEntry, TNameHash> ByName;
};

// Both pointers share one owner: the very dictionary, alive (schema holds it), not one made
// later at a freed one's address. No reference count is touched.
bool SameOwner(const std::weak_ptr<dataschema::IDBSchemaSpec>& held, const dataschema::IDBSchemaSpecPtr& schema) {
  return !held.owner_before(schema) && !schema.owner_before(held);
}

// A name not remembered: its answer lives in one slot of the thread until the next call.
TNamedTable Unremembered(const dataschema::IDBSchemaSpec& schema, const std::string& name) {
  thread_local TEntry slot;
  Fill(schema, name, slot);
  return Answer(slot);
}

}  // namespace

TNamedTable FindNamedTable(const dataschema::IDBSchemaSpecPtr& schema, const std::string& name) {
  constexpr std::size_t kNamesCap = 4096;  // names remembered per dictionary
  constexpr std::size_t kPurgeAbove = 64;  // dictionaries freed meanwhile are dropped
  // A dictionary held without an owner cannot be told from one made later at its address.
  if (schema.use_count() == 0) return Unremembered(*schema, name);
  NAX_HOT_THREAD_LOCAL std::unordered_map<const dataschema::IDBSchemaSpec*, TSchemaTables> cache;
  // The dictionary of the last call: a request names all its tables in one.
  NAX_HOT_THREAD_LOCAL const dataschema::IDBSchemaSpec* lastKey = nullptr;
  NAX_HOT_THREAD_LOCAL TSchemaTables* last = nullptr;
  if (lastKey != schema.get()) {
    auto [it, inserted] = cache.try_emplace(schema.get());
    if (inserted && cache.size() > kPurgeAbove) {
      std::erase_if(cache, [&](const auto& e) { return e.first != schema.get() && e.second.Schema.expired(); });
      it = cache.find(schema.get());
    }
    lastKey = schema.get();
    last = &it->second;
  }
  TSchemaTables& tables = *last;
  if (!SameOwner(tables.Schema, schema)) {
    tables.Schema = schema;
    tables.ByName.clear();
  }
  auto found = tables.ByName.find(name);
  if (found == tables.ByName.end()) {
    if (tables.ByName.size() >= kNamesCap) return Unremembered(*schema, name);
    found = tables.ByName.try_emplace(name).first;
    Fill(*schema, name, found->second);
  }
  TNamedTable answer = Answer(found->second);
  // A table the dictionary no longer holds (it lives while the dictionary does): ask again.
  if (found->second.Names && !answer.Spec) {
    Fill(*schema, name, found->second);
    answer = Answer(found->second);
  }
  return answer;
}

}  // namespace stmtree
