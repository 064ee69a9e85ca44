#include "distil/tablenames.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/hotthreadlocal.h"

namespace stmtree {

TTableNames::TTableNames(const dataschema::ITableSpec& table) {
  // A listed field is found by its own name folded: its info's FieldName folds to the key.
  for (const dataschema::IFieldSpecPtr& f : table.Fields())
    byFolded_.emplace(core::FoldCase(f->Name()),
                      TField{std::make_shared<const TColumnExprTechInfo>(CreateTechInfoByFieldSpec(f.get())), true});
  for (const dataschema::IFieldSpecPtr& f : dataschema::GetTableFieldSpecs(table, true))
    asterisk_.push_back(CreateTechInfoByFieldSpec(f.get()));
  for (const dataschema::IFieldSpecPtr& f : dataschema::GetRecordIdFieldSpecs(table))
    recordIds_.push_back(CreateTechInfoByFieldSpec(f.get()));
}

const TTableNames::TField* TTableNames::FindFolded(const std::string& folded,
                                                   const dataschema::ITableSpec& table) const {
  constexpr size_t kRememberedCap = 4096;  // names asked of FindField and remembered
  auto it = byFolded_.find(folded);
  if (it == byFolded_.end()) {
    TField found;
    if (dataschema::IFieldSpecPtr f = table.FindField(folded)) {
      found.Info = std::make_shared<const TColumnExprTechInfo>(CreateTechInfoByFieldSpec(f.get()));
      // FindField may answer a name other than the field's own.
      found.FoldsToKey = core::FoldCase(found.Info->FieldName) == folded;
    }
    if (byFolded_.size() >= kRememberedCap) {
      thread_local TField unremembered;
      unremembered = std::move(found);
      return unremembered.Info ? &unremembered : nullptr;
    }
    it = byFolded_.emplace(folded, std::move(found)).first;
  }
  return it->second.Info ? &it->second : nullptr;
}

TTableNamesPtr TableNamesOf(const dataschema::ITableSpecPtr& table) {
  core::Contract(table != nullptr, "Описание таблицы не задано");
  struct TEntry {
    std::weak_ptr<dataschema::ITableSpec> Spec;
    TTableNamesPtr Names;
  };
  // Per thread, so requests on several threads need no lock.
  NAX_HOT_THREAD_LOCAL std::unordered_map<const dataschema::ITableSpec*, TEntry> cache;
  constexpr size_t kPurgeAbove = 1024;  // tables of dictionaries freed meanwhile are dropped
  auto [it, inserted] = cache.try_emplace(table.get());
  if (inserted && cache.size() > kPurgeAbove) {
    std::erase_if(cache, [&](const auto& e) { return e.first != table.get() && e.second.Spec.expired(); });
    it = cache.find(table.get());
  }
  TEntry& entry = it->second;
  if (!entry.Names || entry.Spec.lock() != table) {
    entry.Spec = table;
    entry.Names = std::make_shared<const TTableNames>(*table);
  }
  return entry.Names;
}

}  // namespace stmtree
