/*
 * Rebuilds a query's parameter list from the parameters and expression texts found in its tree,
 * and copies values from one parameter list to another. The rebuild merges parameters by name,
 * names the unnamed constants and puts a new list in place of the old ones. Value copying can
 * spread a recid or a code over several companion parameters, which it finds by name prefix or
 * suffix. Merging two parameters of one name needs their comparator to be registered beforehand.
 */
#include "sqlmodel/exprutil_params.h"

#include <map>
#include <memory>
#include <set>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/strutils.h"
#include "dataschema/codevalue.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/exprutil_paramcompare.h"
#include "sqlmodel/exprutil_tokens.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"

namespace stmtree {

namespace {

const char* const kTechParamMark = "29JUTPR8W_";

// True for this very class only; a descendant, which IsA would accept, gives false.
bool IsExactly(const TSqlObject* node, const TSqlClassInfo& cls) { return &node->GetClass() == &cls; }

// Declared parameters and references must be named.
void CheckNamed(const TParameter* p) {
  // An unnamed constant outside a parameter list passes, because NameTechParams gives it a name
  // later.
  if (p->IsContainedInParamsClause() || p->IsA(TParamRef::ClassInfo))
    if (p->get_ParameterName().empty())
      core::Contract(false, core::Format("Не задано имя параметра %s", {p->ClassName()}));
}

// The names of the parameter references in an expression's text.
std::vector<std::string> ParamTokens(const TExpression* expr) {
  TExpressionTokenExtractor extractor;
  extractor.set_Expr(expr->get_Expr());
  std::vector<std::string> names;
  for (int i = 0; i < extractor.TokensCount(); ++i)
    if (extractor.IsParamName(i)) names.push_back(extractor.Token(i));
  return names;
}

// A name and the parameter merged under it (nullptr while the name is only used).
struct TParamValueDescr {
  std::string Name;
  std::unique_ptr<TQueryParam> Param;
};

// Collects everything first and changes the tree only once the new list is complete,
// so that a refused merge leaves the statement as it was.
class TParamsClauseBuilder {
 public:
  explicit TParamsClauseBuilder(TSqlQuery* query) : query_(query) {}

  // Each step needs the result of the one before: tech names must avoid every name collected by
  // Walk, and the list must include the tech parameters too.
  void Run() {
    Walk(query_);
    NameTechParams();
    std::unique_ptr<TQueryParams> list = BuildList();
    Commit(std::move(list));
  }

 private:
  static std::string Key(const std::string& name) {
    // Trimmed and upper-cased, so " id" and "ID" share one entry. A name made of blanks alone
    // fails the contract.
    std::string key = core::UpperCase(core::Trim(name));
    SqlContract(!key.empty(), "Пустое имя параметра запроса");
    return key;
  }

  void Walk(TSqlObject* node) {
    TQueryParams* own = nullptr;
    auto* statement = SqlCast<TSqlQuery>(node);
    // The statement's own list goes first, so that its declarations become the base into which its
    // inline constants of the same name are merged. The loop below leaves the list out, or its
    // parameters would be handled twice.
    if (statement && statement->TryGetParams(own)) Walk(own);
    for (TSqlObject* child : node->get_SubItems())
      if (child != own) Walk(child);
    Handle(node);
  }

  void Handle(TSqlObject* node) {
    if (auto* p = SqlCast<TParameter>(node)) {
      HandleParam(p);
    } else if (auto* list = SqlCast<TQueryParams>(node)) {
      oldLists_.push_back(list);
    } else if (auto* expr = SqlCast<TExpression>(node)) {
      // A text supplies only a name, so the entry stays without a parameter until a declaration or
      // a constant fills it; BuildList refuses an entry that is still unfilled.
      for (const std::string& name : ParamTokens(expr)) Register(name, nullptr);
    }
  }

  void HandleParam(TParameter* p) {
    CheckNamed(p);
    // Unnamed constants have no key to register under, so they wait in tech_ until all other names
    // are known.
    if (IsTechParam(p)) {
      if (IsExactly(p, TParamStatic::ClassInfo))
        tech_.push_back(static_cast<TParamStatic*>(p));
      else
        SqlContract(!p->IsA(TParamStatic::ClassInfo), p->ClassName());
      return;
    }
    if (p->IsContainedInParamsClause()) {
      Register(p->get_ParameterName(), p);
    } else if (p->IsA(TParamStatic::ClassInfo)) {
      core::Contract(IsExactly(p, TParamStatic::ClassInfo),
                     std::string(p->ClassName()) + ": " + p->get_ParameterName());
      // Registered for its type and value, then remembered so that Commit can replace the node
      // itself.
      Register(p->get_ParameterName(), p);
      inline_.push_back(static_cast<TParamStatic*>(p));
    }
  }

  void Register(const std::string& name, const TParameter* param) {
    const std::string key = Key(name);
    auto it = descrs_.find(key);
    if (it == descrs_.end()) {
      TParamValueDescr& d = descrs_[key];
      // Kept as first written, for the message in BuildList; the key holds the upper-cased form.
      d.Name = name;
      // A clone, so that merging later values into the entry does not touch the node in the tree.
      if (param) d.Param = CloneParam(param);
    } else if (param) {
      Merge(it->second, param);
    }
    // The set holds the same keys as the map, but ordered by core::TextLess, and this order
    // becomes the order of the final list.
    keys_.insert(key);
  }

  // Only declared query parameters can be merged.
  static const TQueryParam* Mergeable(const TParameter* param) {
    if (!param->IsA(TQueryParam::ClassInfo))
      throw EStmtree(core::Format("В процедуре формирования раздела параметров не поддержаны параметры \"%s:%s\"",
                                  {param->ClassName(), param->get_ParameterName()}));
    return static_cast<const TQueryParam*>(param);
  }

  static std::unique_ptr<TQueryParam> CloneParam(const TParameter* param) {
    return Mergeable(param)->CloneAs<TQueryParam>();
  }

  static void Merge(TParamValueDescr& descr, const TParameter* param) {
    if (param->IsA(TParamRef::ClassInfo)) return;
    // The name was so far only used in a text, so the first real parameter becomes the base for
    // later merges.
    if (!descr.Param) {
      descr.Param = CloneParam(param);
      return;
    }
    const TQueryParam* p = Mergeable(param);
    std::string error;
    // With 5 in the entry and 7 in p the exception ends the build before Commit; with 5 in the
    // entry and no value in p the entry keeps 5.
    if (!QueryParam_IsCompatibleWith(descr.Param.get(), p, error))
      throw EStmtree("Ошибка при формировании раздела параметров: " + error);
    QueryParam_ReplaceValueIfNeedWith(descr.Param.get(), p);
  }

  void NameTechParams() {
    const std::string prefix = GetTechParamPrefix("");
    int counter = 0;
    // The counter is not advanced after a name is taken: the next round finds that name in keys_
    // and moves on. If 0 and 1 are free, the first parameter gets 0, and the second tries 0 and
    // then takes 1.
    for (TParamStatic* tech : tech_) {
      std::string name = prefix + std::to_string(counter);
      while (keys_.count(Key(name))) name = prefix + std::to_string(++counter);
      // The name goes to a clone; the node in the tree stays unnamed until Commit replaces it.
      auto named = tech->CloneAs<TParamStatic>();
      named->set_ParameterName(name);
      Register(name, named.get());
      // Stays in step with tech_: Commit pairs the two vectors by index.
      techNames_.push_back(name);
    }
  }

  std::unique_ptr<TQueryParams> BuildList() {
    auto list = std::make_unique<TQueryParams>();
    for (const std::string& key : keys_) {
      TParamValueDescr& d = descrs_[key];
      // Happens when a name occurs in expression texts but no declaration or constant supplied a
      // parameter for it.
      if (d.Param == nullptr) core::Contract(false, core::Format("Параметр %s не объявлен", {d.Name}));
      // The parameter is moved out of its entry, so the list can be built only once per builder.
      list->InsertItem(std::move(d.Param));
    }
    return list;
  }

  void Commit(std::unique_ptr<TQueryParams> list) {
    // CreateParam is evaluated as an argument, so it runs while p is still in its place in the
    // tree.
    for (TParamStatic* p : inline_) p->get_Parent()->do_Replace(p, p->CreateParam());
    for (size_t i = 0; i < tech_.size(); ++i)
      tech_[i]->get_Parent()->do_Replace(tech_[i], std::make_unique<TParamRef>(techNames_[i]));
    // These include the lists of nested statements. They are removed before SetParams, so the new
    // list is not among those taken out.
    for (TQueryParams* old : oldLists_) old->get_Parent()->RemoveItem(old);
    query_->SetParams(std::move(list));
  }

  TSqlQuery* query_;
  std::map<std::string, TParamValueDescr> descrs_;
  std::set<std::string, core::TextLess> keys_;
  // This vector and the two further pointer vectors below refer to nodes in the tree and own
  // nothing, so the nodes must stay alive until Commit has used them.
  std::vector<TParamStatic*> tech_;
  std::vector<std::string> techNames_;
  std::vector<TParamStatic*> inline_;
  std::vector<TQueryParams*> oldLists_;
};

// With skipDeclared, a parameter list is left out wherever it occurs under node, nested statements
// included. Names used in expressions and references outside such lists are still collected.
void CollectNames(const TSqlObject* node, bool skipDeclared, std::set<std::string, core::TextLess>& names) {
  if (skipDeclared && node->IsA(TQueryParams::ClassInfo)) return;
  if (auto* p = SqlCast<TParameter>(node)) {
    CheckNamed(p);
    if (!IsTechParam(p) && !p->get_ParameterName().empty()) names.insert(p->get_ParameterName());
  } else if (auto* expr = SqlCast<TExpression>(node)) {
    for (const std::string& name : ParamTokens(expr)) names.insert(name);
  }
  for (TSqlObject* child : node->get_SubItems()) CollectNames(child, skipDeclared, names);
}

TParamStatic* StaticTarget(TQueryParam* param) {
  auto* s = SqlCast<TParamStatic>(param);
  SqlContract(s != nullptr, param->ClassName());
  return s;
}

// Sets a companion's value, giving an untyped companion the type of the value.
void SetCompanion(TParamStatic* target, const std::string& type, const core::Variant& value) {
  if (core::SameText(target->get_ValueType(), "UNKNOWN")) target->set_ValueType(type);
  target->set_Value(value);
}

// A target parameter of the same name takes the whole recid. Otherwise the recid's parts go, in
// list order, to the parameters whose names start with the tech prefix made from this name.
void SetupRecId(const TParamStatic* p, TQueryParams* target) {
  TQueryParam* same = nullptr;
  if (target->TryFindParam(p->get_ParameterName(), same)) {
    StaticTarget(same)->SetRecId(p->GetRecId());
    return;
  }
  const std::string prefix = GetTechParamPrefix(p->get_ParameterName());
  std::vector<TParamStatic*> parts;
  for (TQueryParam* t : target->GetEnumerator()) {
    const std::string& name = t->get_ParameterName();
    if (name.size() >= prefix.size() && core::SameText(name.substr(0, prefix.size()), prefix))
      parts.push_back(StaticTarget(t));
  }
  const core::Variant value = p->get_Value();
  const auto recId = dataschema::TRecIdValueWrapper::FromSerialized(p->GetRecId());
  // A recid with a value must have exactly as many parts as there are targets. With a Null value
  // the counts may differ, and targets beyond Count get Null: three targets and one part give the
  // part, Null, Null.
  if (!value.IsNull()) core::Contract(static_cast<int>(parts.size()) == recId.Count(), p->get_ParameterName());
  for (size_t i = 0; i < parts.size(); ++i) {
    parts[i]->set_ParamType(ptInput);
    parts[i]->set_Value(static_cast<int>(i) < recId.Count() ? recId.Value(static_cast<int>(i)) : core::Variant::Null());
  }
}

// False when the target has none of the code companions.
bool SetupCodeCompanions(const TParamWithValue* p, TQueryParams* target) {
  const std::string& name = p->get_ParameterName();
  // The suffixes, values and types below share one index, so a new companion needs an entry at the
  // same position in each array and a larger count in the loops.
  static const char* const kSuffixes[] = {"_$_ROOT", "_$_LO", "_$_HI", "_$_LEVEL", "_$_CSB1", "_$_CSB2"};
  TQueryParam* found[6] = {};
  bool any = false;
  // TryFindParam stands to the left of || so that it runs for all six names; the other way round,
  // the search would stop at the first hit and leave the later slots null.
  for (int i = 0; i < 6; ++i) any = target->TryFindParam(name + kSuffixes[i], found[i]) || any;
  if (!any) return false;
  dataschema::TCodeValue code;
  p->GetCodeValue(code);
  const core::Variant values[6] = {p->get_Value(),
                                   CodeComparison_RangeLo(code).AsVariant(),
                                   CodeComparison_RangeHi(code).AsVariant(),
                                   CodeComparison_Level(code),
                                   CodeComparison_CSB1(code) & 0xFF,
                                   static_cast<int>(CodeComparison_CSB2(code))};
  const char* const types[6] = {"CODE", "CODE", "CODE", "INTEGER", "BYTE", "BYTE"};
  for (int i = 0; i < 6; ++i)
    if (found[i]) SetCompanion(StaticTarget(found[i]), types[i], values[i]);
  return true;
}

}  // namespace

std::string GetTechParamPrefix(const std::string& baseName) {
  // A base name without a trailing underscore gets one, so "ID" and "ID_" lead to the same prefix.
  // Since an empty base is replaced by "TP_", back() has a character to read.
  std::string prefix = baseName.empty() ? std::string("TP_") : baseName;
  if (prefix.back() != '_') prefix += '_';
  return prefix + kTechParamMark;
}

void BuildQueryParamsClause(TSqlQuery* query) {
  if (!query) return;
  TParamsClauseBuilder(query).Run();
}

std::vector<std::string> ExtractParamNames(const TSqlObject* node, bool skipDeclared) {
  // The set drops repeated names and returns them in core::TextLess order, not in the order of the
  // tree. A null node gives an empty result.
  std::set<std::string, core::TextLess> names;
  if (node) CollectNames(node, skipDeclared, names);
  return std::vector<std::string>(names.begin(), names.end());
}

std::vector<std::string> ExtractParamNamesArr(const TSqlObject* node, bool skipDeclared) {
  return ExtractParamNames(node, skipDeclared);
}

void SetupParameters(const TQueryParams* source, TQueryParams* target) {
  SqlContract(source != nullptr && target != nullptr, "SetupParameters: список параметров не задан");
  for (TQueryParam* p : source->GetEnumerator()) {
    auto* s = SqlCast<TParamStatic>(p);
    // This test comes first because a recid is a TParamStatic as well and would otherwise be
    // copied as a plain value.
    if (s && s->IsRecId()) {
      SetupRecId(s, target);
      continue;
    }
    auto* withValue = SqlCast<TParamWithValue>(p);
    // A CODE parameter for which the target has no companions falls through and is copied like a
    // plain constant.
    if (withValue && core::SameText(withValue->get_ValueType(), "CODE") && SetupCodeCompanions(withValue, target))
      continue;
    SqlContract(s != nullptr, p->ClassName());
    auto* t = SqlCast<TParamWithValue>(target->FindParam(s->get_ParameterName()));
    core::Contract(t != nullptr, s->get_ParameterName());
    // A plain target takes the source's type in every case, while a companion keeps a type it
    // already knows.
    t->set_ValueType(s->get_ValueType());
    t->set_Value(s->get_Value());
  }
}

void GetParamValue(const TSqlObject* param, dataschema::TFieldValue& value) {
  // Reset before the checks, so the caller does not keep an old value when one of them fails.
  value = dataschema::TFieldValue();
  SqlContract(param != nullptr, "GetParamValue: параметр не задан");
  if (auto* p = SqlCast<TParamWithValue>(param)) {
    p->get_FieldValue(value);
    return;
  }
  auto* ref = SqlCast<TParamRef>(param);
  SqlContract(ref != nullptr, param->ClassName());
  TQueryParams* list = nullptr;
  // A reference is resolved by name in the list of the root query, not of the nearest statement,
  // which is where BuildQueryParamsClause puts the list when it is run on the root.
  TSqlQuery* root = GetRootQuery(ref);
  if (!root->TryGetParams(list))
    throw core::EWException(core::Format("Параметр %s не найден", {ref->get_ParameterName()}));
  TQueryParam* declared = list->FindParam(ref->get_ParameterName());
  auto* withValue = SqlCast<TParamWithValue>(declared);
  SqlContract(withValue != nullptr, declared->ClassName());
  withValue->get_FieldValue(value);
}

bool IsTechParam(const TSqlObject* node) {
  SqlContract(node != nullptr, "IsTechParam: узел не задан");
  auto* p = SqlCast<TParamWithValue>(node);
  return p && IsBlankParamName(p->get_ParameterName());
}

std::string GetNextTechParamName(const TSqlObject* node, const std::string& baseName) {
  int count = 0;
  TSqlQuery* root = nullptr;
  TQueryParams* list = nullptr;
  // The number is the item count of the root's list, or 0 if there is no node, root query or list.
  // Nothing is reserved: two calls with no insertion between them return the same name.
  if (node && TryGetRootQuery(node, root) && root->TryGetParams(list)) count = list->get_ItemCount();
  return GetTechParamPrefix(baseName) + std::to_string(count);
}

}  // namespace stmtree
