#include "appserver/sqltranslation.h"

#include <mutex>

namespace appserver {

namespace {
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, TSqlTranslator>& Registry() {
  static std::map<std::string, TSqlTranslator> r;
  return r;
}
}  // namespace

void RegisterSqlTranslator(const std::string& engineId, TSqlTranslator translator) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // An empty translator removes the engine's entry.
  if (translator)
    Registry()[engineId] = std::move(translator);
  else
    Registry().erase(engineId);
}

TSqlTranslator FindSqlTranslator(const std::string& engineId) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(engineId);
  // An unknown engine gives an empty translator, which the caller must test before calling.
  return it == Registry().end() ? TSqlTranslator() : it->second;
}

namespace {
TStandInTableResolver& StandInResolver() {
  static TStandInTableResolver r;
  return r;
}
}  // namespace

void SetStandInTableResolver(TStandInTableResolver resolver) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  StandInResolver() = std::move(resolver);
}

dataschema::ITableSpecPtr ResolveStandInTable(const std::string& name, const dataschema::IDBSchemaSpec& dictionary,
                                              IEngine* engine, IEngineSession* db) {
  TStandInTableResolver resolver;
  {
    // Only the copy is made under the lock. The resolver runs without it, so it may call the
    // functions above, which take the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    resolver = StandInResolver();
  }
  return resolver ? resolver(name, dictionary, engine, db) : nullptr;
}

}  // namespace appserver
