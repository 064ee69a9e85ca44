#include "qel/objects/namedeclension.h"

#include <utility>

#include "core/variant.h"
#include "python/context.h"
#include "python/engine.h"

namespace qel {

namespace {

constexpr const char* kDeclensionArchive = "petrovich.zip";

// Runs with "surname", "name", "patronimic" and "case" set; leaves the declined names in
// the same variables. Empty names stay as they are.
constexpr const char* kDeclensionScript = R"py(
from petrovich import Petrovich, Gender
_ending = patronimic[-2:].lower()
if _ending in ("ич", "ев", "ин"):
    _gender = Gender.MALE
elif _ending == "на":
    _gender = Gender.FEMALE
else:
    _gender = None
_decliner = Petrovich()
if surname:
    surname = _decliner.lastname(surname, case, _gender)
if name:
    name = _decliner.firstname(name, case, _gender)
if patronimic:
    patronimic = _decliner.middlename(patronimic, case, _gender)
)py";

TNameDecliner& Decliner() {
  static TNameDecliner decliner;
  return decliner;
}

}  // namespace

TDeclinedName DeclineName(const std::string& surname, const std::string& name, const std::string& patronymic,
                          int nameCase) {
  pyengine::EnsureStarted();
  pyengine::pyAddSearchPath(pyengine::ExecutableFolder() + kDeclensionArchive);
  pyengine::TPEContext context;
  context.SetVariable("surname", core::Variant(surname));
  context.SetVariable("name", core::Variant(name));
  context.SetVariable("patronimic", core::Variant(patronymic));
  context.SetVariable("case", core::Variant(nameCase));
  context.Run(kDeclensionScript);
  return {context.GetVariable("surname").AsString(), context.GetVariable("name").AsString(),
          context.GetVariable("patronimic").AsString()};
}

void SetNameDecliner(TNameDecliner decliner) { Decliner() = std::move(decliner); }

TDeclinedName DeclineNameThroughSlot(const std::string& surname, const std::string& name,
                                     const std::string& patronymic, int nameCase) {
  if (Decliner()) return Decliner()(surname, name, patronymic, nameCase);
  return DeclineName(surname, name, patronymic, nameCase);
}

}  // namespace qel
