/*
 * Holds the grammar's answer as C++ wrappers. CreateResult lets ReadNested walk the Python object
 * and report its dicts and lists to TResultBuilder, which stacks the open lists and ends up with
 * the root. The dict and list classes then give checked access by key and by index, with errors
 * that print the part concerned.
 */
#include "queryparser/parseresult.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "python/object.h"

namespace stmtreeparser {

namespace {

// Builds the wrappers as the engine walks the Python result once.
class TResultBuilder : public pyengine::INestedReader {
 public:
  void Dict(TParseResult_Dict::TItems&& items, int depth) override {
    CheckDepth(depth);
    Put(std::make_unique<TParseResult_Dict>(std::move(items)));
  }
  void BeginList(std::size_t count, int depth) override {
    CheckDepth(depth);
    open_.emplace_back().reserve(count);
  }
  void EndList() override {
    // The list is moved out and its level popped before Put, because Put has to find the parent on
    // top. For the outermost list open_ is then empty and the list becomes the result.
    std::vector<std::unique_ptr<TParseResult>> items = std::move(open_.back());
    open_.pop_back();
    Put(std::make_unique<TParseResult_List>(std::move(items)));
  }
  void Other(const std::string& typeName, int depth) override {
    CheckDepth(depth);
    core::ContractFmt(false, "Результат разбора должен быть словарем или списком, а не %s",
                      {typeName.empty() ? std::string("<нет значения>") : typeName});
  }
  std::unique_ptr<TParseResult> Result() { return std::move(result_); }

 private:
  static void CheckDepth(int depth) {
    core::Contract(depth <= kMaxParseResultDepth, "Слишком глубокая вложенность результата разбора");
  }
  void Put(std::unique_ptr<TParseResult> item) {
    if (open_.empty())
      result_ = std::move(item);
    else
      open_.back().push_back(std::move(item));
  }
  // Lists begun but not yet ended, innermost last. For [{..}, [{..}]] it grows to two levels, and
  // the end of the inner list puts that list into the outer one.
  std::vector<std::vector<std::unique_ptr<TParseResult>>> open_;
  std::unique_ptr<TParseResult> result_;
};

}  // namespace

std::unique_ptr<TParseResult> TParseResult::CreateResult(const pyengine::TPyObject& object) {
  TResultBuilder builder;
  pyengine::ReadNested(object, builder);
  return builder.Result();
}

// ---- dict ----------------------------------------------------------------------------

TParseResult_Dict::TParseResult_Dict(TItems items) : items_(std::move(items)) {
  // Empty values are dropped, so a key with an empty text counts as missing: GetItem fails on it
  // as if it were absent.
  std::erase_if(items_, [](const auto& item) { return item.second.empty(); });
}

bool TParseResult_Dict::TryGetItem(const std::string& name, std::string& value) const {
  // Cleared first, so a miss does not leave the caller's old value behind. If several names match,
  // the first wins.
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

TParseResult_List::TParseResult_List(std::vector<std::unique_ptr<TParseResult>> items) : items_(std::move(items)) {
  // Null items are refused here, which lets Items and AsString dereference them untested.
  for (const auto& item : items_) core::Contract(item != nullptr, "Пустой элемент результата разбора");
}

const TParseResult& TParseResult_List::Items(int index) const {
  // Tested as int, before the cast to size_t: with two items 0 and 1 pass, -1 and 2 fail.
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
