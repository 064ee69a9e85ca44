/*
 * Keeps one process-wide table of named objects of any type, matched without regard to letter
 * case. The functions each take the table's lock for the whole operation, so they can be called
 * from several threads.
 */
#include "dataschema/globalnames.h"

#include <map>
#include <mutex>

#include "core/casefold.h"
#include "core/format.h"

namespace dataschema {

namespace {

struct TGlobalNameSpace {
  std::mutex Lock;
  std::map<std::string, std::any> Names;  // by folded name
};

TGlobalNameSpace& NameSpace() {
  static TGlobalNameSpace space;
  return space;
}

}  // namespace

void AddGlobalName(const std::string& name, std::any object) {
  if (name.empty()) throw EGlobalNameError("Пустое имя в глобальном пространстве имён");
  TGlobalNameSpace& space = NameSpace();
  std::lock_guard<std::mutex> guard(space.Lock);
  // emplace does not replace an existing entry, so a second registration under the same name, even
  // in other letter case, throws and the first object stays.
  if (!space.Names.emplace(core::FoldCase(name), std::move(object)).second)
    throw EGlobalNameError(core::Format("Имя \"%s\" уже есть в глобальном пространстве имён", {name}));
}

bool RemoveGlobalName(const std::string& name) {
  TGlobalNameSpace& space = NameSpace();
  std::lock_guard<std::mutex> guard(space.Lock);
  // The removed std::any is destroyed while the lock is held, so a contained object's destructor
  // must not call back into these functions.
  return space.Names.erase(core::FoldCase(name)) > 0;
}

bool GlobalNameExists(const std::string& name) {
  TGlobalNameSpace& space = NameSpace();
  std::lock_guard<std::mutex> guard(space.Lock);
  return space.Names.count(core::FoldCase(name)) > 0;
}

std::optional<std::any> FindGlobalNameValue(const std::string& name) {
  TGlobalNameSpace& space = NameSpace();
  std::lock_guard<std::mutex> guard(space.Lock);
  auto it = space.Names.find(core::FoldCase(name));
  if (it == space.Names.end()) return std::nullopt;
  // Returns a copy made under the lock, which stays valid after the name is removed. nullopt means
  // the name is absent, as opposed to an entry whose std::any is empty.
  return it->second;
}

}  // namespace dataschema
