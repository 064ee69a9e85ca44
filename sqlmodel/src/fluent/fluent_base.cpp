// Shared parts of the builders: class checks of built nodes and the statement build.
#include "fluent/fluent_builders.h"

#include "core/format.h"
#include "core/hotthreadlocal.h"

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

namespace {

// The builders building on this thread, outermost first, as far as kTracked deep. A
// builder that builds inside itself recurses without end, so it is looked for only once
// the builds go deeper than kTracked, which real requests never do: there it always
// meets itself again (a cycle of up to kTracked builders within the tracked part, a
// longer one when the builds have gone once round it), and the look-up costs a request
// nothing.
constexpr unsigned kTracked = 64;
struct TBuildStack {
  const TSqlObjectBuilder* Builders[kTracked];
  unsigned Depth;
};
NAX_HOT_THREAD_LOCAL TBuildStack t_building{};

[[gnu::noinline]] void CheckNotBuilding(const TBuildStack& stack, const TSqlObjectBuilder* builder) {
  for (const TSqlObjectBuilder* b : stack.Builders)
    SqlContract(b != builder, "Построитель запроса ссылается сам на себя");
}

}  // namespace

std::unique_ptr<TSqlObject> TSqlObjectBuilder::Build() {
  TBuildStack& stack = t_building;
  if (stack.Depth < kTracked)
    stack.Builders[stack.Depth] = this;
  else
    CheckNotBuilding(stack, this);
  struct Guard {
    unsigned& depth;
    explicit Guard(unsigned& d) : depth(d) { ++depth; }
    ~Guard() { --depth; }
  } guard(stack.Depth);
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
