/*
 * Keeps a process-wide table that maps Oracle package functions to the SQLite functions standing
 * in for them. The expression-text rewriter looks names up here while it writes a statement and
 * refuses a function it does not find, so a mapping must be registered before the conversion.
 * Names are folded on the way in and on lookup, which makes case irrelevant, and one mutex guards
 * the map.
 */
#include "sqlmodel/dialect_sqlite_packages.h"

#include <map>
#include <mutex>

#include "core/casefold.h"
#include "core/format.h"
#include "core/variant.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/writer.h"

namespace stmtree {

namespace {

struct TPackageFunctions {
  std::mutex mutex;
  std::map<std::string, std::string> byFoldedName;  // folded "pkg.func" -> engine function
};

TPackageFunctions& Registry() {
  static TPackageFunctions registry;
  return registry;
}

const std::string kWhat = "функция пакета";

}  // namespace

void RegisterSqlitePackageFunction(const std::string& packageFunction, const std::string& engineFunction) {
  // CheckSqlIdentifier takes at most one point: "pkg.func" passes, "func" is refused here.
  if (packageFunction.find('.') == std::string::npos)
    throw EStmtree(core::Format("Недопустимое имя (%s): \"%s\"", {kWhat, packageFunction}));
  CheckSqlIdentifier(packageFunction, kWhat.c_str());
  if (engineFunction.find('.') != std::string::npos)
    throw EStmtree(core::Format("Недопустимое имя (%s): \"%s\"", {std::string("функция SQLite"), engineFunction}));
  CheckSqlIdentifier(engineFunction, "функция SQLite");
  TPackageFunctions& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // emplace leaves an existing entry alone: repeating the same pair is harmless, while a different
  // engine function for a known name throws and the first mapping stays.
  auto [it, added] = r.byFoldedName.emplace(core::FoldCase(packageFunction), engineFunction);
  if (!added && !core::SameText(it->second, engineFunction))
    throw EStmtree(core::Format("Функция пакета %s уже сопоставлена функции SQLite %s", {packageFunction, it->second}));
}

void UnregisterSqlitePackageFunction(const std::string& packageFunction) {
  TPackageFunctions& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.byFoldedName.erase(core::FoldCase(packageFunction));
}

std::string FindSqlitePackageFunction(const std::string& packageFunction) {
  TPackageFunctions& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byFoldedName.find(core::FoldCase(packageFunction));
  // Returns a copy, so the result outlives the lock; an empty string means not registered.
  return it == r.byFoldedName.end() ? std::string() : it->second;
}

}  // namespace stmtree
