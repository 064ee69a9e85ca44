// Shared parts of the builders: class checks of built nodes and the statement build.
#include "fluent/fluent_builders.h"

#include "core/format.h"

namespace stmtree {

void ThrowInvalidNodeClass(const TSqlObject& node, const TSqlClassInfo& cls) {
  throw EInvalidCast(core::Format("Invalid class typecast: %s is not %s", {node.ClassName(), cls.Name}));
}

std::string FluentTrim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

bool AssignedArr(const std::vector<ISqlObjectPtr>& items) {
  if (items.empty()) return false;
  for (const auto& item : items)
    if (!item) return false;
  return true;
}

// ---- TSqlObjectBuilder ------------------------------------------------------------------

std::unique_ptr<TSqlObject> TSqlObjectBuilder::Build() {
  SqlContract(!building_, "Построитель запроса ссылается сам на себя");
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(building_);
  return DoBuildSqlObject();
}

// ---- TSqlQueryBuilder -------------------------------------------------------------------

std::unique_ptr<TSqlObject> TSqlQueryBuilder::DoBuildSqlObject() {
  std::unique_ptr<TSqlQuery> node = DoCreateQueryInstance();
  DoConstructQuery(*node);
  DoConstructParams(*node);
  return node;
}

void TSqlQueryBuilder::DoConstructParams(TSqlQuery& node) {
  TQueryParams* existing = nullptr;
  if (node.TryGetParams(existing)) node.RemoveItem(existing);
  if (!params_) return;
  auto params = BuildAs<TQueryParams>(params_);
  if (params) node.SetParams(std::move(params));
}

}  // namespace stmtree
