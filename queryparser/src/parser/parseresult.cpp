#include "queryparser/parseresult.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "python/object.h"

namespace stmtreeparser {

namespace {

std::unique_ptr<TParseResult> CreateResultAt(const pyengine::TPyObject& object, int depth) {
  core::Contract(depth <= kMaxParseResultDepth, "Слишком глубокая вложенность результата разбора");
  if (object.IsDict()) return std::make_unique<TParseResult_Dict>(object);
  if (object.IsList()) return std::make_unique<TParseResult_List>(object, depth);
  core::ContractFmt(false, "Результат разбора должен быть словарем или списком, а не %s",
                    {object.IsAssigned() ? object.TypeName() : std::string("<нет значения>")});
  return nullptr;
}

}  // namespace

std::unique_ptr<TParseResult> TParseResult::CreateResult(const pyengine::TPyObject& object) {
  return CreateResultAt(object, 0);
}

// ---- dict ----------------------------------------------------------------------------

TParseResult_Dict::TParseResult_Dict(const pyengine::TPyObject& dict) {
  for (const auto& [key, value] : dict.DictItems()) Add(pyengine::ObjectToText(key), pyengine::ObjectToText(value));
}

TParseResult_Dict::TParseResult_Dict(const TItems& items) {
  for (const auto& [name, value] : items) Add(name, value);
}

void TParseResult_Dict::Add(const std::string& name, const std::string& value) {
  if (!value.empty()) items_.emplace_back(name, value);
}

bool TParseResult_Dict::TryGetItem(const std::string& name, std::string& value) const {
  value.clear();
  for (const auto& [n, v] : items_)
    if (core::SameText(n, name)) {
      value = v;
      return true;
    }
  return false;
}

std::string TParseResult_Dict::GetItem(const std::string& name) const {
  std::string value;
  if (!TryGetItem(name, value))
    core::ContractFmt(false, "В результате разбора %s нет ключа \"%s\"", {AsString(), name});
  return value;
}

std::string TParseResult_Dict::AsString() const {
  std::string text = "{";
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i) text += ", ";
    text += "\"" + items_[i].first + "\": \"" + items_[i].second + "\"";
  }
  return text + "}";
}

// ---- list ----------------------------------------------------------------------------

TParseResult_List::TParseResult_List(const pyengine::TPyObject& list, int depth) {
  const size_t n = list.Length();
  items_.reserve(n);
  for (size_t i = 0; i < n; ++i) items_.push_back(CreateResultAt(list.Item(i), depth + 1));
}

TParseResult_List::TParseResult_List(std::vector<std::unique_ptr<TParseResult>> items) : items_(std::move(items)) {
  for (const auto& item : items_) core::Contract(item != nullptr, "Пустой элемент результата разбора");
}

const TParseResult& TParseResult_List::Items(int index) const {
  if (index < 0 || index >= Count())
    core::ContractFmt(false, "Нет элемента %d в результате разбора %s", {index, AsString()});
  return *items_[static_cast<size_t>(index)];
}

std::string TParseResult_List::AsString() const {
  std::string text = "[";
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i) text += ", ";
    text += items_[i]->AsString();
  }
  return text + "]";
}

}  // namespace stmtreeparser
