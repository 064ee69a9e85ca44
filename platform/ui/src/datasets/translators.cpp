/*
 * Renames tables in a parsed SQL statement according to the contexts its dataset carries.
 * Translator factories are kept by context id in one process-wide registry guarded by a mutex.
 * Applying them goes through the contexts in order, takes the factories registered for the id and
 * lets the translators change the tree in place, so a later one sees the names an earlier one
 * left. The bool results tell whether any name changed.
 */
#include "ui/translators.h"

#include <map>
#include <mutex>

#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"

namespace ui {

namespace {

struct TRegistry {
  std::mutex mutex;
  std::map<std::string, std::vector<TTranslatorFactory>> byContext;
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;  // lives as long as the process
  return *registry;
}

// Depth first: a table source or a data-change statement has its own name renamed, then the
// children of the node are visited whatever its kind, so tables in nested queries are reached too.
bool RenameTables(stmtree::TSqlObject& node, const std::function<std::string(const std::string&)>& rename) {
  bool changed = false;
  if (auto* source = stmtree::SqlCast<stmtree::TSource_Table>(&node)) {
    const std::string name = source->get_Table();
    const std::string renamed = rename(name);
    if (renamed != name) {
      source->set_Table(renamed);
      changed = true;
    }
  } else if (auto* change = stmtree::SqlCast<stmtree::TDataChangeSqlQuery>(&node)) {
    const std::string name = change->get_Table();
    const std::string renamed = rename(name);
    if (renamed != name) {
      change->set_Table(renamed);
      changed = true;
    }
  }
  // The call stands left of || so that it runs even when changed is already true; the other way
  // round, the first rename would leave the remaining children unvisited.
  for (stmtree::TSqlObject* child : node.get_SubItems()) changed = RenameTables(*child, rename) || changed;
  return changed;
}

}  // namespace

bool TSqlQueryTableNameTranslator::Translate(stmtree::TSqlObject& query, const std::string& contextValue,
                                             const dataschema::IDBSchemaSpec* schema) {
  return RenameTables(query, [&](const std::string& name) { return TranslateTableName(name, contextValue, schema); });
}

void RegisterTranslators(const std::string& contextId, std::vector<TTranslatorFactory> factories) {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().byContext[contextId] = std::move(factories);
}

void UnRegisterTranslators(const std::string& contextId) {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().byContext.erase(contextId);
}

void UnRegisterAllTranslators() {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().byContext.clear();
}

bool ApplySqlQueryTableNameTranslators(stmtree::TSqlObject& query, const TDataSetContextList& contexts,
                                       const dataschema::IDBSchemaSpec* schema) {
  bool changed = false;
  for (const auto& [id, value] : contexts) {
    // A copy, so that the lock is released before a translator runs: one that registers or
    // unregisters factories would otherwise lock the same non-recursive mutex again.
    std::vector<TTranslatorFactory> factories;
    {
      std::lock_guard<std::mutex> lock(Registry().mutex);
      auto it = Registry().byContext.find(id);
      if (it == Registry().byContext.end()) continue;
      factories = it->second;
    }
    for (const auto& factory : factories) changed = factory()->Translate(query, value, schema) || changed;
  }
  return changed;
}

bool ApplySqlQueryTableNameTranslators(stmtree::TSqlObject& query, const TDataSet& dataSet) {
  TDataSetContextList contexts;
  for (const auto& context : dataSet.Contexts()) contexts.emplace_back(context->Id(), context->Value());
  dataschema::IDBSchemaSpecPtr schema;
  if (TDravoConnection* c = dataSet.GetDBConnection()) schema = c->GetDBSchemaSpec();
  return ApplySqlQueryTableNameTranslators(query, contexts, schema.get());
}

}  // namespace ui
