// Analysis of the copies of merged requests and the renaming of their names.
#include "merge/merge_index.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/exprutil_qnames.h"
#include "sqlmodel/exprutil_tokens.h"
#include "sqlmodel/joinpath.h"
#include "sqlmodel/stmtree.h"

namespace stmtree {
namespace merge {

namespace {
const char* const kReservedParamPrefix = "NRP_6XDARN5LS_";
constexpr size_t kReservedParamPrefixLength = 14;
}  // namespace

bool IsReservedParamName(const std::string& name) {
  return name.size() >= kReservedParamPrefixLength &&
         core::SameText(std::string_view(name).substr(0, kReservedParamPrefixLength), kReservedParamPrefix);
}

namespace {

// A parameter written in an expression text follows the renaming of its declaration;
// otherwise it would read the value of another request's parameter of that name.
std::string RenameParamsInText(const std::string& text, const dataschema::TRenamingDict& params) {
  if (params.Count() == 0 || text.find(':') == std::string::npos) return text;
  TExpressionTokenExtractor tokens;
  tokens.set_Expr(text);
  bool renamed = false;
  for (int i = 0; i < tokens.TokensCount(); ++i) {
    if (!tokens.IsParamName(i)) continue;
    const std::string name = params.Rename(tokens.Token(i));
    if (name == tokens.Token(i)) continue;
    // The name is looked up without its colon, so the colon is put back: with P mapped to P_$_0,
    // ":P" becomes ":P_$_0".
    tokens.ReplaceToken(i, ":" + name);
    renamed = true;
  }
  return renamed ? tokens.get_Expr() : text;
}

}  // namespace

TRenamingIndex::TRenamingIndex(size_t copyCount) : dicts_(copyCount) {}

// Moves the dictionary out and leaves the slot null. Call it only after the last Analyse and after
// MapNames for this index: both dereference Aliases, and Analyse also reads the dictionaries of
// earlier copies.
std::unique_ptr<dataschema::TRenamingDict> TRenamingIndex::TakeAliases(size_t index) {
  return std::move(dicts_.at(index).Aliases);
}

// counter_ runs on across all bases and is not reset here: with it at 3 and P_$_3 taken, the
// result is P_$_4 and counter_ ends at 5. The caller has to add the name to the used set.
std::string TRenamingIndex::NextFreeName(const std::string& base, const TNameSet& used) {
  std::string name;
  do {
    name = base + std::to_string(counter_++);
  } while (used.count(name) > 0);
  return name;
}

void TRenamingIndex::RegisterWith(size_t index, const TCommonTableExpression* item) {
  // The same item can arrive from the WITH list and again through a FROM item; a second pass would
  // find its own name in use and rename it.
  if (!registeredWith_.insert(item).second) return;
  const std::string& name = item->get_Alias();
  const std::string newName = usedNames_.count(name) > 0 ? NextFreeName("CTE_", usedNames_) : name;
  usedNames_.insert(newName);
  dicts_[index].With.Add(name, newName);
}

void TRenamingIndex::RegisterParam(size_t index, const TParameter* param) {
  if (param->IsContainedInParamsClause())
    core::Contract(!IsTechParam(param), "Технический параметр в списке параметров объединяемого запроса");
  const std::string& name = param->get_ParameterName();
  if (IsTechParam(param) || IsReservedParamName(name)) return;
  dataschema::TRenamingDict& dict = dicts_[index].Params;
  // A parameter can occur many times in one request; the first occurrence fixes its new name and
  // the others follow it.
  if (dict.Contains(name)) return;
  const std::string newName = usedParams_.count(name) > 0 ? NextFreeName("P_$_", usedParams_) : name;
  usedParams_.insert(newName);
  dict.Add(name, newName);
}

void TRenamingIndex::GiveUniqueAlias(size_t index, const TFromClauseItem* item, const std::string& alias, bool first) {
  std::string newAlias = alias;
  // The main item keeps its alias even when it is taken. Others get a number: a taken alias T on a
  // joined item, with counter_ at 5, becomes T_J5.
  if (!first && usedNames_.count(alias) > 0)
    newAlias = NextFreeName(alias + (item->get_IsJoined() ? "_J" : ""), usedNames_);
  // The main alias counts as used too: a joined item of a later request must not take
  // it when that request names its main table otherwise.
  usedNames_.insert(newAlias);
  dataschema::TRenamingDict& aliases = *dicts_[index].Aliases;
  if (!aliases.Contains(alias)) aliases.Add(alias, newAlias);
}

void TRenamingIndex::ProcessFromItem(size_t index, TFromClauseItem* item, bool first, bool topLevel) {
  const std::string alias = item->get_AliasOrName();
  if (alias.empty()) return;
  if (topLevel) {
    // The copy's WITH names always apply, so that an item that refers to an item reading
    // a WITH item does not match one that refers to another request's WITH item.
    const std::string path = JoiningPathAsString(item, &dicts_[index].With);
    itemPaths_[item] = path;
    auto known = paths_.find(path);
    if (known != paths_.end()) {
      // The same path has been seen already, so this alias maps to the name the first item
      // received. If copy 0 kept A and copy 1 calls the same path B, B maps to A and B's item is
      // marked for removal, unless it is the main one.
      const TJoiningPathInfo& info = known->second;
      dataschema::TRenamingDict& aliases = *dicts_[index].Aliases;
      if (!aliases.Contains(alias)) aliases.Add(alias, dicts_[info.Copy].Aliases->Rename(info.Alias));
      if (!first) toDrop_.push_back(item);
      return;
    }
    paths_.emplace(path, TJoiningPathInfo{index, item, alias});
  }
  GiveUniqueAlias(index, item, alias, first);
}

void TRenamingIndex::RegisterNested(size_t index, const TSelect* copy, TSqlObject* node) {
  if (auto* param = dynamic_cast<TParameter*>(node)) RegisterParam(index, param);
  if (auto* item = dynamic_cast<TFromClauseItem*>(node)) {
    // Items of the copy's own FROM were handled by Analyse. Only those of inner selects go on from
    // here, with no comparison of paths and no removal.
    TSelect* owner = nullptr;
    if (TryGetParentSelect(item, owner) && owner != copy) ProcessFromItem(index, item, false, false);
  }
  for (TSqlObject* child : node->get_SubItems()) RegisterNested(index, copy, child);
}

// Order matters: WITH names come first because the joining paths are built with them, and the CTE
// behind a FROM item is registered just before that item for the same reason. Items are compared
// with copies analysed earlier, so the order of calls decides whose names stay.
void TRenamingIndex::Analyse(size_t index, TSelect* copy) {
  TCTEsContainer* with = nullptr;
  if (copy->TryGetWith(with))
    for (TCommonTableExpression* item : with->GetEnumerator()) RegisterWith(index, item);
  TFromContainer* from = nullptr;
  if (copy->TryGetFrom(from)) {
    bool first = true;
    for (TFromClauseItem* item : from->GetEnumerator()) {
      if (TCommonTableExpression* cte = FindCTE(item)) RegisterWith(index, cte);
      ProcessFromItem(index, item, first, true);
      first = false;
    }
  }
  RegisterNested(index, copy, copy);
}

// Removal waits until this call so that the FROM lists do not change while Analyse walks them. The
// path entry is erased before the item is taken out of its tree.
void TRenamingIndex::DropMarkedItems() {
  for (TFromClauseItem* item : toDrop_) {
    itemPaths_.erase(item);
    TakeOut(item);
  }
  toDrop_.clear();
}

// The item must be a top-level one that has a name and was not dropped; for others there is no
// path entry and the contract fails.
bool TRenamingIndex::IsFirstWithItsPath(const TFromClauseItem* item) const {
  auto path = itemPaths_.find(item);
  core::Contract(path != itemPaths_.end(),
                 core::Format("Для элемента %s раздела FROM не найден путь соединения", {item->get_AliasOrName()}));
  return paths_.at(path->second).Item == item;
}

void TRenamingIndex::MapNode(const TCopyDicts& dicts, TSqlObject* node) const {
  const dataschema::TRenamingDict& aliases = *dicts.Aliases;
  if (auto* param = dynamic_cast<TParameter*>(node)) {
    std::string name = dicts.Params.Rename(param->get_ParameterName());
    if (name != param->get_ParameterName()) param->set_ParameterName(name);
  } else if (auto* item = dynamic_cast<TFromClauseItem*>(node)) {
    TTableExpression* tableExpr = item->FindFirst<TTableExpression>();
    TSource* source = tableExpr ? tableExpr->get_Source() : nullptr;
    if (source && source->IsA(TSource_Table::ClassInfo)) {
      const std::string alias = aliases.Rename(item->get_AliasOrName());
      const std::string table = dicts.With.Rename(source->get_Table());
      if (table != source->get_Table()) source->set_Table(table);
      // An alias equal to the table name is left blank. If table A becomes CTE_0 while the alias
      // stays A, the A is set explicitly, so fields qualified with A still resolve.
      tableExpr->set_Alias(table == alias ? std::string() : alias);
    } else if (source && source->IsA(TSource_Query::ClassInfo)) {
      const std::string name = item->get_AliasOrName();
      const std::string alias = aliases.Rename(name);
      // A query item without an alias of its own stays without one unless the renaming gives it a
      // different name.
      if (alias != name || !tableExpr->get_Alias().empty()) tableExpr->set_Alias(alias);
    }
  } else if (auto* cte = dynamic_cast<TCommonTableExpression*>(node)) {
    cte->set_Alias(dicts.With.Rename(cte->get_Alias()));
  } else if (auto* field = dynamic_cast<TQualifiedField*>(node)) {
    field->set_Alias(aliases.Rename(field->get_Alias()));
  } else if (auto* expr = dynamic_cast<TExpression*>(node)) {
    std::string text = RenameParamsInText(EXPR_ReplaceAliasesForQNames(expr->get_Expr(), &aliases), dicts.Params);
    if (text != expr->get_Expr()) expr->set_Expr(text);
  }
  for (TSqlObject* child : node->get_SubItems()) MapNode(dicts, child);
}

void TRenamingIndex::MapNames(size_t index, TSqlObject* root) const { MapNode(dicts_.at(index), root); }

}  // namespace merge
}  // namespace stmtree
