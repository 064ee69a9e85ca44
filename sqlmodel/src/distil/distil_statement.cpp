// The statement distiler: the pass over one statement with its name registration.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/hotthreadlocal.h"
#include "dataschema/qualifiedname.h"
#include "distil/distil_distilers.h"
#include "distil/namedtable.h"
#include "distil/tablenames.h"
#include "tree/classslots.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "distil/distil_asterisk.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/exprutil_normalize.h"
#include "sqlmodel/exprutil_qnames.h"
#include "sqlmodel/exprutil_tree.h"
#include "sqlmodel/exprutil_withclause.h"
#include "sqlmodel/namesresolver.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"

namespace stmtree {

namespace {

// The attribute of a WITH item that name registration has resolved.
const char* const kCteResolvedAttr = "JWEOYROGE";

TSelect* SelectOf(TSqlQuery* q) {
  if (auto* c = DistilCast<TCursorSpecification>(q)) {
    TSelect* s = nullptr;
    return c->TryGetSelect(s) ? s : nullptr;
  }
  return DistilCast<TSelect>(q);
}

// Distils each live node of the list with a fresh ParamsIn and no class restriction.
void DistilAll(const TDistilNodeList& nodes, const TDistilerState& pass) {
  // One set of defaults for every node, not a new one (and its strings) per node.
  static const TDistilationParamsIn kFresh;
  for (size_t i = 0; i < nodes.Count(); ++i)
    if (TSqlObject* node = nodes.LiveAt(i))
      DistilateSqlObject(node, *pass.Dbc, pass.Resolver, kFresh, {}, {}, pass.NotDistilated, pass.ParamRefs,
                         pass.QParamsForDestroy);
}

// --- collection ------------------------------------------------------------------------------

class TCollector {
 public:
  TCollector(TSqlQuery* q, TDistilNodeList& out)
      : q_(q), out_(out), classes_(DistilableClasses()), kinds_(ThreadKinds(classes_)) {}
  void Visit(TSqlObject* n) {
    const TKind kind = KindOf(n->GetClass());
    if (kind.QueryParams || kind.Skipped) return;
    TSqlObject* parent = n->get_Parent();
    if (parent && kind.Parameter && parent->IsA(TQueryParams::ClassInfo)) return;
    if (kind.FromContainer) {
      for (TFromClauseItem* item : static_cast<TFromContainer*>(n)->GetEnumerator())
        if (TJoin* join = item->get_Join()) Visit(join);
      return;
    }
    bool nestedSelect = n != q_ && kind.Select && !(parent && parent->IsA(TCursorSpecification::ClassInfo));
    if (nestedSelect || (kind.Distilable && !IsResolvedColumn(n))) {
      out_.Add(n);
      return;
    }
    for (TSqlObject* child : *n) Visit(child);
  }

 private:
  // What the walk asks of a node's class, answered once per class and thread: each
  // class test walks the class's ancestry, and every statement of every request asks
  // about the same few classes.
  struct TKind {
    bool QueryParams, Parameter, FromContainer, Skipped, Select, Distilable;
  };
  // Valid for the distilable classes it was filled with: they change only when the
  // library starts or stops.
  struct TKinds {
    std::vector<const TSqlClassInfo*> Classes;
    TClassSlots<TKind> Slots;
  };
  static TKinds& ThreadKinds(const TSqlClassArray& classes) {
    NAX_HOT_THREAD_LOCAL TKinds kinds;
    if (!std::equal(kinds.Classes.begin(), kinds.Classes.end(), classes.begin(), classes.end())) {
      kinds.Classes.assign(classes.begin(), classes.end());
      kinds.Slots.Clear();
    }
    return kinds;
  }
  TKind KindOf(const TSqlClassInfo& cls) {
    auto& slot = kinds_.Slots.SlotOf(cls);
    if (slot.Class == &cls) return slot.Answer;
    TKind kind{cls.InheritsFrom(TQueryParams::ClassInfo),
               cls.InheritsFrom(TParameter::ClassInfo),
               cls.InheritsFrom(TFromContainer::ClassInfo),
               cls.InheritsFrom(TCTEsContainer::ClassInfo) || cls.InheritsFrom(TCommonTableExpression::ClassInfo),
               cls.InheritsFrom(TSelect::ClassInfo),
               false};
    for (const TSqlClassInfo* c : classes_)
      if (c && cls.InheritsFrom(*c)) kind.Distilable = true;
    slot = {&cls, kind};
    return kind;
  }
  static bool IsResolvedColumn(TSqlObject* n) {
    auto* e = DistilCast<TColumnExpression>(n);
    return e && IsTechInfoFilled(e);
  }
  TSqlQuery* q_;
  TDistilNodeList& out_;
  const TSqlClassArray& classes_;
  TKinds& kinds_;
};

// --- name registration -------------------------------------------------------------------------

class TExtractorNamesForResolving {
 public:
  TExtractorNamesForResolving(TSqlQuery* q, TDistilerState& pass) : q_(q), pass_(pass) {
    // Sized for a typical statement at once: the buffer never takes back an outgrown table.
    usedByAlias_.reserve(32);
  }

  void Run(const std::vector<TFromContainer*>& containers) {
    CollectUsedNames(q_);
    if (q_->IsA(TSelect::ClassInfo) || q_->IsA(TCursorSpecification::ClassInfo)) {
      TSelect* top = SelectOf(q_);
      for (TFromContainer* from : containers)
        for (TFromClauseItem* item : from->GetEnumerator()) RegisterItem(item, top);
    } else if (auto* d = DistilCast<TDataChangeSqlQuery>(q_)) {
      pass_.Resolver->CreateNamesSpace(d);
      std::string table = d->get_Schema().empty() ? d->get_Table() : d->get_Schema() + "." + d->get_Table();
      RegisterTable(d, table, nullptr, false, std::string());
    }
  }

 private:
  // Every field of the statement's subtree (sub-queries included), named as its
  // distiler will ask for it.
  // The fields named inside binary-to-text tags are used names too: their expressions
  // resolve them by name like fields.
  void CollectUsedNames(TSqlObject* node) {
    for (TSqlObject* child : *node) {
      // One walk up the class's ancestry answers both class tests (the classes are apart).
      TQualifiedField* f = nullptr;
      TExpression* e = nullptr;
      for (const TSqlClassInfo* c = &child->GetClass(); c; c = c->Parent)
        if (c == &TQualifiedField::ClassInfo) {
          f = static_cast<TQualifiedField*>(child);
          break;
        } else if (c == &TExpression::ClassInfo) {
          e = static_cast<TExpression*>(child);
          break;
        }
      if (f) {
        // A field's own alias is used as it stands, without a copy.
        if (!f->get_Alias().empty())
          AddUsedName(f->get_Alias(), f->get_FieldName());
        else
          AddUsedName(TCommonDistiler::FieldAliasPart(f), f->get_FieldName());
        continue;
      }
      if (e && !e->get_IsPureSql())
        for (const std::string& text : EXPR_ExtractBinToTextFields(e->get_Expr())) {
          dataschema::TQualifiedName qn = dataschema::StringToQualifiedName(text);
          AddUsedName(TCommonDistiler::FieldAliasPart(e, qn.Alias), qn.Name);
        }
      CollectUsedNames(child);
    }
  }

  // A name is kept as its folded alias and field apart: the pair tells names apart as
  // their qualified text would (a part holding a point is quoted there), without
  // building and folding that text for every field of the statement.
  void AddUsedName(const std::string& alias, const std::string& field) {
    const std::string& foldedField = pass_.Resolver->FoldName(field);
    auto& fields = usedByAlias_[&pass_.Resolver->FoldName(alias)];
    if (!Contains(fields, foldedField)) fields.push_back(&foldedField);
  }

  bool IsUsed(const std::string& alias, const std::string& field) const {
    auto used = usedByAlias_.find(&pass_.Resolver->FoldName(alias));
    return used != usedByAlias_.end() && Contains(used->second, pass_.Resolver->FoldName(field));
  }

  // The folded names are the resolver's: names that fold to the same text fold to the
  // same string, so the address settles the comparison.
  template <class List>
  static bool Contains(const List& fields, const std::string& folded) {
    return std::find(fields.begin(), fields.end(), &folded) != fields.end();
  }

  void RegisterItem(TFromClauseItem* item, TSelect* top) {
    TSelect* s = GetParentSelect(item);
    pass_.Resolver->CreateNamesSpace(s);
    TTableExpression* t = item->FindFirst<TTableExpression>();
    TSource* source = t ? t->get_Source() : nullptr;
    DistilContract(source != nullptr, "У элемента раздела FROM нет источника");
    if (auto* table = DistilCast<TSource_Table>(source)) {
      if (TCommonTableExpression* cte = FindCTE(table->get_Table(), top))
        RegisterCte(s, t->get_Alias(), item, cte);
      else
        RegisterTable(s, table->get_FullTableName(), item, true, t->get_Alias());
    } else if (DistilCast<TSource_Query>(source)) {
      RegisterSubQuery(s, t->get_Alias(), item);
    } else {
      core::Contract(false, source->ClassName());
    }
  }

  void RegisterTable(TSqlObject* s, const std::string& tableName, TFromClauseItem* item, bool withAsterisk,
                     const std::string& alias) {
    const dataschema::IDBSchemaSpecPtr& schema = pass_.Dbc->SchemaSpec;
    if (!schema) return;
    TNamedTable named = FindNamedTable(schema, tableName);
    if (!named.Spec) return;
    const dataschema::ITableSpecPtr& ts = named.Spec;
    const TTableNames* names = named.Names;
    const std::string& a = alias.empty() ? *named.Table : alias;
    // The statement's space is looked up once for the table's record id, "*" and names.
    TNamesResolver::TNamesSpace* space = pass_.Resolver->GetNamesSpace(s);
    space->RecordIds().Add(a, ts);
    if (withAsterisk) space->Asterisks().Add(a, ts);
    const std::string& foldedA = pass_.Resolver->FoldName(a);
    // Bare names first, then those qualified by the alias: each gives its own key, so
    // the order between the two groups does not matter.
    for (bool bare : {true, false}) {
      if (!bare && foldedA.empty()) break;
      auto used = usedByAlias_.find(bare ? &pass_.Resolver->FoldName(std::string()) : &foldedA);
      if (used == usedByAlias_.end()) continue;
      for (const std::string* field : used->second) {
        const TTableNames::TField* found = names->FindFolded(*field, *ts);
        if (!found) continue;
        // The field's own name folded is, nearly always, the used name it was found by:
        // one folded text, one string.
        const std::string& foldedName =
            found->FoldsToKey ? *field : pass_.Resolver->FoldName(found->Info->FieldName);
        space->AddResolvingFolded(bare ? foldedName : pass_.Resolver->FoldQualifiedName(foldedA, foldedName),
                                  found->Info, item);
      }
    }
  }

  void RegisterColumns(TSqlObject* s, const std::string& alias, TFromClauseItem* item,
                       const TColumnExprTechInfo_Array& columns) {
    for (const TColumnExprTechInfo& c : columns) {
      std::vector<std::string> kept;
      if (IsUsed(std::string(), c.FieldName)) kept.push_back(c.FieldName);
      if (IsUsed(alias, c.FieldName)) {
        std::string name = dataschema::FormQualifiedNameString(alias, c.FieldName, "");
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(std::move(name));
      }
      std::sort(kept.begin(), kept.end());
      for (const std::string& name : kept) pass_.Resolver->AddResolving(s, name, c, item);
    }
    pass_.Resolver->AddAsterisk(s, alias, columns);
  }

  void RegisterSubQuery(TSqlObject* s, const std::string& alias, TFromClauseItem* item) {
    TSelect* select = item->get_TableExpr()->get_Select();
    DistilContract(select != nullptr, "Подзапрос раздела FROM не задан");
    DistilateQueryEx(select, *pass_.Dbc, false, pass_.NotDistilated, pass_.ParamRefs, pass_.QParamsForDestroy);
    RegisterColumns(s, alias, item, ExtractColumns(pass_.Dbc->SchemaSpec, item));
  }

  void RegisterCte(TSqlObject* s, const std::string& alias, TFromClauseItem* item, TCommonTableExpression* cte) {
    std::string a = alias.empty() ? cte->get_Alias() : alias;
    RegisterColumns(s, a, item, ExtractColumns(pass_.Dbc->SchemaSpec, item));
    cte->set_Attr(kCteResolvedAttr, core::Variant(true));
  }

  TSqlQuery* q_;
  TDistilerState& pass_;
  // A statement names a few dozen fields: the entries live in one buffer of the
  // registration, given back at once when it ends (a larger statement's spill over to
  // the general allocator).
  std::byte arenaBuffer_[4096];
  std::pmr::monotonic_buffer_resource arena_{arenaBuffer_, sizeof(arenaBuffer_)};
  // The used names, each once: the folded field names by folded alias ("" for bare
  // names), in the order first met, both keyed by address. Both are held by the
  // resolver's folded names.
  std::pmr::unordered_map<const std::string*, std::pmr::vector<const std::string*>> usedByAlias_{&arena_};
};

// The FROM containers of a SELECT, then those of its UNION branches, recursively.
void GatherFromContainers(TSelect* select, std::vector<TFromContainer*>& out) {
  if (!select) return;
  TFromContainer* from = nullptr;
  if (select->TryGetFrom(from)) out.push_back(from);
  TUnionsContainer* unions = nullptr;
  if (select->TryGetUnions(unions))
    for (TUnionItem* u : unions->GetEnumerator()) GatherFromContainers(u->get_Select(), out);
}

// --- native table names ----------------------------------------------------------------------

void CollectFromItems(TSqlObject* node, std::vector<TFromClauseItem*>& out) {
  for (TSqlObject* child : *node) {
    if (auto* item = DistilCast<TFromClauseItem>(child)) out.push_back(item);
    CollectFromItems(child, out);
  }
}

// True when one of the select's own FROM items goes by the name (its alias, or its table
// name when it has none): inside it the name means that item.
bool SelectNamesItem(TSelect* select, const std::string& name) {
  TFromContainer* from = nullptr;
  if (!select->TryGetFrom(from)) return false;
  for (TFromClauseItem* item : from->GetEnumerator()) {
    TTableExpression* t = item->FindFirst<TTableExpression>();
    if (!t) continue;
    std::string itemName = t->get_Alias();
    if (itemName.empty() && t->get_Source()) itemName = t->get_Source()->get_Table();
    if (core::SameText(itemName, name)) return true;
  }
  return false;
}

// Fields qualified by the written name of a data-change statement's target name its
// native table instead, except inside sub-selects where the written name is one of their
// own sources. Inside a sub-select with a source going by the native name such a field
// would name that source: the statement is refused.
void RequalifyTargetFields(TSqlObject* node, const std::string& written, const std::string& native, bool nativeTaken) {
  for (TSqlObject* child : *node) {
    bool taken = nativeTaken;
    if (auto* select = DistilCast<TSelect>(child)) {
      if (SelectNamesItem(select, written)) continue;
      taken = taken || SelectNamesItem(select, native);
    }
    if (auto* field = DistilCast<TQualifiedField>(child)) {
      if (!core::SameText(field->get_Alias(), written)) continue;
      if (taken)
        throw core::EError(
            core::Format("Таблица \"%s\" записывается в базе как \"%s\", а во вложенном запросе "
                         "так назван другой источник записей",
                         {written, native}));
      field->set_Alias(native);
      continue;
    }
    RequalifyTargetFields(child, written, native, taken);
  }
}

// The target of INSERT, UPDATE and DELETE is written under its native name too. The
// statement has no alias to keep: the fields its distillation qualified by the written
// name are qualified by the native one.
void WriteNativeTargetName(TDataChangeSqlQuery* d, const dataschema::IDBSchemaSpec& schema) {
  dataschema::TQualifiedTableName qt = dataschema::StringToQualifiedTableName(d->get_Table());
  dataschema::ITableSpecPtr ts;
  if (core::SameText(qt.Table, "DUAL") || !schema.TryGetTableSpec(qt.Table, ts) || ts->NativeName().empty() ||
      ts->NativeName() == qt.Table)
    return;
  RequalifyTargetFields(d, qt.Table, ts->NativeName(), false);
  d->set_Table(dataschema::FormQualifiedNameString(qt.Schema, ts->NativeName()));
}

// Every table the schema knows is written under its native name. The distilled columns
// are qualified by the item's alias, or by the name the table was written with when it
// has none; such an item keeps that name as its alias so the columns still match it.
// WITH items, DUAL and tables the schema does not know stay as written.
void WriteNativeTableNames(TSqlQuery* q, const TDbcRec& dbc) {
  const dataschema::IDBSchemaSpecPtr& schema = dbc.SchemaSpec;
  if (!schema) return;
  std::vector<TFromClauseItem*> items;
  CollectFromItems(q, items);
  struct TRename {
    TTableExpression* Expr;
    TSource_Table* Table;
    std::string Native;
    std::string Written;
  };
  std::vector<TRename> renames;  // decided for every item before any name changes
  for (TFromClauseItem* item : items) {
    TTableExpression* t = item->FindFirst<TTableExpression>();
    auto* table = t ? DistilCast<TSource_Table>(t->get_Source()) : nullptr;
    if (!table) continue;
    dataschema::TQualifiedTableName qt = dataschema::StringToQualifiedTableName(table->get_FullTableName());
    if (core::SameText(qt.Table, "DUAL")) continue;
    dataschema::ITableSpecPtr ts;
    if (!schema->TryGetTableSpec(qt.Table, ts) || ts->NativeName().empty() || ts->NativeName() == qt.Table) continue;
    // The WITH-item search walks the enclosing statements: asked last, of a table that
    // would be renamed (most tables are written under their own names).
    if (FindCTE(item)) continue;
    renames.push_back({t, table, ts->NativeName(), qt.Table});
  }
  for (const TRename& r : renames) {
    if (r.Expr->get_Alias().empty()) r.Expr->set_Alias(r.Written);
    r.Table->set_Table(r.Native);
  }
  if (auto* d = DistilCast<TDataChangeSqlQuery>(q)) WriteNativeTargetName(d, *schema);
}

// --- the pass ------------------------------------------------------------------------------------

void DistilWithItems(TSelect* select, const TDistilerState& pass) {
  TCTEsContainer* with = nullptr;
  if (!select || !select->TryGetWith(with) || with->get_ItemCount() == 0) return;
  TDistilNodeList withLeft;
  for (TCommonTableExpression* item : with->GetEnumerator()) {
    TSelect* body = item->get_Select();
    TFromContainer* from = nullptr;
    if (body->TryGetFrom(from))
      for (TFromClauseItem* fi : from->GetEnumerator()) {
        TTableExpression* t = fi->FindFirst<TTableExpression>();
        auto* table = t ? DistilCast<TSource_Table>(t->get_Source()) : nullptr;
        if (table && core::SameText(table->get_Table(), item->get_Alias()))
          throw core::EError(
              core::Format("Первый запрос (до UNION) в CTE \"%s\" не должен быть рекурсивным", {item->get_Alias()}));
      }
    DistilateQueryEx(body, *pass.Dbc, false, &withLeft, pass.ParamRefs, pass.QParamsForDestroy);
  }
  std::vector<TSqlObject*> left = withLeft.Items();
  if (!left.empty()) {
    std::string text;
    DoProtocol(select, left, text);
    throw core::EError(text.empty() ? std::string("Не удалось дистиллировать подзапрос в разделе WITH. См. протокол")
                                    : text);
  }
}

void StatementPass(TSqlQuery* q, TDistilerState& pass, std::unique_ptr<TNamesResolver>& resolver) {
  TSelect* select = SelectOf(q);
  if (q->IsA(TSelect::ClassInfo) || q->IsA(TCursorSpecification::ClassInfo)) {
    TSelectedColumnsContainer* columns = nullptr;
    DistilContract(
        select && select->TryGetColumns(columns) && columns->get_ItemCount() > 0,
        "В разделе SELECT должны быть перечислены выбранные колонки или указан QName('*')/QName('Алиас', '*')");
  }
  DistilWithItems(select, pass);

  TDistilNodeList collected;
  TCollector(q, collected).Visit(q);

  TDistilNodeList fromLeftovers;
  std::vector<TFromContainer*> containers;
  if (q->IsA(TSelect::ClassInfo))
    GatherFromContainers(static_cast<TSelect*>(q), containers);
  else if (q->IsA(TCursorSpecification::ClassInfo))
    GatherFromContainers(select, containers);
  resolver = std::make_unique<TNamesResolver>(*pass.Dbc);
  pass.Resolver = resolver.get();
  {
    TDistilerState registration = pass;
    registration.NotDistilated = &fromLeftovers;
    TExtractorNamesForResolving(q, registration).Run(containers);
  }

  DistilAll(collected, pass);
  TDistilNodeList retry = *pass.NotDistilated;
  pass.NotDistilated->Clear();
  DistilAll(retry, pass);

  std::vector<TSqlObject*> leftovers = fromLeftovers.Items();
  if (!leftovers.empty()) {
    std::string text;
    DoProtocol(q, leftovers, text);
    throw core::EError(text.empty()
                           ? std::string("В разделе FROM запроса остались необработанные объекты.\r\nВозможно, из "
                                         "подзапросов в разделе FROM есть ссылки на табличные выражения запросов "
                                         "верхних уровней?")
                           : text);
  }
}

// Each parameter reference becomes the dialect's expression for a parameter of its type.
void WrapParameters(TSqlQuery* q, const TDistilerState& pass) {
  if (!pass.ParamRefs) return;
  TQueryParams* params = nullptr;
  q->TryGetParams(params);
  for (size_t i = 0; i < pass.ParamRefs->Count(); ++i) {
    auto* ref = static_cast<TParamRef*>(pass.ParamRefs->LiveAt(i));
    if (!ref || !ref->get_Parent()) continue;
    std::string type = "UNKNOWN";
    if (params) params->TryGetValueType(ref->get_ParameterName(), type);
    std::unique_ptr<TParameter> n = pass.DBSupport().CreateColumnExprForParameter(*ref, type);
    BuildTechInfoForExpr(n.get(), "UNKNOWN");
    TCommonDistiler::DoReplace(ref, std::move(n));
  }
}

}  // namespace

bool TStmtreeDistiler::IsMy(const TSqlObject* obj) const { return obj && obj->IsA(TSqlQuery::ClassInfo); }

TSqlObject* TStmtreeDistiler::do_Distilate(const TDistilerState& state) const {
  auto* q = static_cast<TSqlQuery*>(state.Obj);
  TDistilerState pass = state;
  pass.Resolver = nullptr;
  std::unique_ptr<TNamesResolver> resolver;  // the pass's own, freed in every case
  TDistilNodeList ownNotDistilated;
  if (!pass.NotDistilated) pass.NotDistilated = &ownNotDistilated;
  if (state.ParamsIn.TopLevel) {
    PrepareWithClauses(q);
    BuildTreesForExpressions(q);
    StatementPass(q, pass, resolver);
    WriteNativeTableNames(q, *pass.Dbc);
    Normalize(q);
    WrapParameters(q, pass);
  } else {
    StatementPass(q, pass, resolver);
  }
  return q;
}

}  // namespace stmtree
