/*
 * Turns a parse result into a statement tree by handing each node to the first registered compiler
 * class whose kind matches. CompileParseResult creates the compiler, and the compiler returns to
 * it through CompileChild for nested nodes, passing on the same strings and mode. The shared state
 * is the process-wide class list, which must be filled before the first node is compiled. The Key
 * and RequiredKey helpers read Python dicts directly and differ in whether a missing key is an
 * error.
 */
#include "queryparser/compiler.h"

#include <algorithm>

#include "core/casefold.h"
#include "core/format.h"
#include "python/object.h"
#include "queryparser/parseresult.h"
#include "sqlmodel/sqlobject.h"
#include "sqlmodel/statements.h"

namespace stmtreeparser {

namespace {

// The list is a function-local static, so it exists from the first call on, whichever source file
// makes that call.
std::vector<const TParsedCompilerClass*>& Registry() {
  static std::vector<const TParsedCompilerClass*> registry;
  return registry;
}

// The kind of a node: the dict's own, or that of item 0 of a list.
std::string KindOf(const TParseResult& result) {
  const TParseResult* head = &result;
  if (auto* list = dynamic_cast<const TParseResult_List*>(&result)) {
    core::Contract(list->Count() > 0, "Пустой список в результате разбора");
    head = &list->Items(0);
    if (!dynamic_cast<const TParseResult_Dict*>(head))
      core::ContractFmt(false, "Заголовок узла должен быть словарем: %s", {result.AsString()});
  }
  auto* dict = dynamic_cast<const TParseResult_Dict*>(head);
  if (!dict) core::Contract(false, result.ClassName());
  // A node without a kind leaves this empty rather than failing here. CompileParseResult then
  // reports the whole node when no class matches.
  std::string kind;
  dict->TryGetItem("kind", kind);
  return kind;
}

}  // namespace

// ---- class references ------------------------------------------------------------------

bool TParsedCompilerClass::IsMy(std::string_view kind) const { return core::SameTextLatin(kind, Kind); }

bool TParsedCompilerClass::IsMy(const TParseResult& result) const { return IsMy(KindOf(result)); }

// ---- registry ----------------------------------------------------------------------------

void RegisterCompilerClasses(const std::vector<const TParsedCompilerClass*>& classes) {
  for (const TParsedCompilerClass* cls : classes) {
    core::Contract(cls != nullptr && cls->Create != nullptr, "Не задан класс компилятора");
    // The order of registration is the order of search, so of two classes with the same kind the
    // earlier one wins. Repeated entries are kept.
    Registry().push_back(cls);
  }
}

void UnregisterCompilerClasses(const std::vector<const TParsedCompilerClass*>& classes) {
  auto& registry = Registry();
  for (const TParsedCompilerClass* cls : classes) {
    // Entries are matched by address, and one occurrence is removed per request: a class
    // registered twice stays registered once.
    auto it = std::find(registry.begin(), registry.end(), cls);
    if (it != registry.end()) registry.erase(it);
  }
}

// Returns a copy, so later registrations do not change a list already obtained.
std::vector<const TParsedCompilerClass*> RegisteredCompilerClasses() { return Registry(); }

std::unique_ptr<stmtree::TSqlObject> CompileParseResult(stmtree::TSqlQuery* query, const TParseResult* result,
                                                        const TStringArray& strings, TCompileMode mode) {
  if (!result) return nullptr;
  const std::string kind = KindOf(*result);
  for (const TParsedCompilerClass* cls : Registry()) {
    if (!cls->IsMy(kind)) continue;
    // A new compiler for each node matters: TParsedFunctionCompiler, for one, collects parts in
    // its fields and never resets them.
    std::unique_ptr<TParsedCompiler> compiler = cls->Create(mode, strings);
    return compiler->Compile(query, *result);
  }
  core::ContractFmt(false, "Не удалось найти компилятор для результата разбора = \"%s\"", {result->AsString()});
  return nullptr;
}

// ---- compiler base ----------------------------------------------------------------------

std::unique_ptr<stmtree::TSqlObject> TParsedCompiler::CompileChild(stmtree::TSqlQuery* query,
                                                                   const TParseResult& child) const {
  return CompileParseResult(query, &child, strings_, mode_);
}

pyengine::TPyObject TParsedCompiler::KeyValue(const pyengine::TPyObject& dict, const std::string& key) const {
  if (!dict.IsDict()) throw core::EWException("Объект Python'а не является словарем");
  pyengine::TPyObject value;
  if (!dict.DictGet(pyengine::TPyObject::FromVariant(core::Variant(key)), value)) return {};
  return value;
}

void TParsedCompiler::KeyVariant(const pyengine::TPyObject& dict, const std::string& key, core::Variant& value) const {
  value = pyengine::ObjectToVariant(KeyValue(dict, key));
}

void TParsedCompiler::KeyStr(const pyengine::TPyObject& dict, const std::string& key, std::string& value) const {
  core::Variant v;
  KeyVariant(dict, key, v);
  // An empty or null value becomes an empty string, but other types are refused, not converted:
  // the number 5 raises instead of giving "5".
  if (v.IsEmptyOrNull()) {
    value.clear();
    return;
  }
  if (v.Type() != core::VarType::String)
    throw core::EWException(core::Format("Значение ключа \"%s\" в словаре %s не является строкой", {key, Kind()}));
  value = v.AsString();
}

pyengine::TPyObject TParsedCompiler::RequiredKeyValue(const pyengine::TPyObject& dict, const std::string& key) const {
  pyengine::TPyObject value = KeyValue(dict, key);
  if (!value.IsAssigned()) throw core::EWException(core::Format("В словаре %s отсутствует ключ \"%s\"", {Kind(), key}));
  return value;
}

void TParsedCompiler::RequiredKeyVariant(const pyengine::TPyObject& dict, const std::string& key,
                                         core::Variant& value) const {
  value = pyengine::ObjectToVariant(RequiredKeyValue(dict, key));
}

void TParsedCompiler::RequiredKeyStr(const pyengine::TPyObject& dict, const std::string& key,
                                     std::string& value) const {
  // Called only for its check that the key is present; KeyStr then looks the value up again. A key
  // that is present with an empty value passes and gives an empty string.
  RequiredKeyValue(dict, key);
  KeyStr(dict, key, value);
}

}  // namespace stmtreeparser
