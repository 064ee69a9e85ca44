// Compilers of statements and clauses: SELECT, set operations, select list, FROM,
// WHERE, GROUP BY, HAVING, ORDER BY, tuples and the WITH clause with CYCLE.
#include "compilers/compilers.h"

#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/qualifiedname.h"

namespace stmtreeparser {

using namespace stmtree;

// ---- shape helpers ----------------------------------------------------------------------

const TParseResult_List& AsList(const TParseResult& result, std::string_view kind) {
  // The pointer form of dynamic_cast yields null on a mismatch, which lets the error name the node
  // kind and show the content received. The returned reference points into the parse result and is
  // valid only as long as that lives. The dereference below relies on ContractFmt(false, ...) not
  // returning.
  auto* list = dynamic_cast<const TParseResult_List*>(&result);
  if (!list)
    core::ContractFmt(false, "Узел \"%s\": ожидался список, получено %s", {std::string(kind), result.AsString()});
  return *list;
}

// Returns null for anything but a dictionary, so callers test it or first establish the class with
// IsDictOfKind. The pointer is only lent; the parse result keeps ownership.
const TParseResult_Dict* AsDict(const TParseResult& result) { return dynamic_cast<const TParseResult_Dict*>(&result); }

// Finds the dictionary of a leaf: the result itself or, with acceptList, the first element of a
// non-empty list. It looks one level down only, so a list whose first element is another list
// fails, as does every list when acceptList is false.
const TParseResult_Dict& LeafDict(const TParseResult& result, bool acceptList) {
  if (auto* dict = AsDict(result)) return *dict;
  auto* list = dynamic_cast<const TParseResult_List*>(&result);
  if (acceptList && list && list->Count() > 0)
    if (auto* head = AsDict(list->Items(0))) return *head;
  throw core::EContractFailed(result.ClassName());
}

// A test that does not fail: a list, or a dictionary without a "kind" entry, simply gives false.
// Compilers use it to pick out leaf items before handing the remaining children to CompileChild.
bool IsDictOfKind(const TParseResult& result, std::string_view kind) {
  auto* dict = AsDict(result);
  if (!dict) return false;
  std::string text;
  return dict->TryGetItem("kind", text) && core::SameTextLatin(text, kind);
}

// The strict counterpart of IsDictOfKind, for places where the grammar allows one kind only. The
// final dereference is sound because a positive test already implies a non-null dictionary.
const TParseResult_Dict& DictOfKind(const TParseResult& result, std::string_view kind) {
  if (!IsDictOfKind(result, kind))
    core::ContractFmt(false, "Ожидался словарь вида \"%s\", получено %s", {std::string(kind), result.AsString()});
  return *AsDict(result);
}

// Both bounds are inclusive and count every element. For a node list that includes element 0,
// which the compilers skip, so 2, 2 means exactly one payload element; for the inner item lists
// the count is just that of the items.
void CheckCount(const TParseResult_List& list, int min, int max, std::string_view kind) {
  if (list.Count() < min || list.Count() > max)
    core::ContractFmt(false, "Узел \"%s\": неверное число элементов (%d) в %s",
                      {std::string(kind), list.Count(), list.AsString()});
}

// Accepts null, reported as "nil", so a caller can pass on a compile result that matched none of
// its class tests without checking it first.
void FailNodeClass(const TSqlObject* node) { throw core::EContractFailed(node ? node->ClassName() : "nil"); }

// Adds the node kind and the expected class to the message, for callers that know both; the
// one-argument form reports only the class received.
void FailNodeClass(const TSqlObject* node, std::string_view kind, std::string_view expected) {
  throw core::EContractFailed(
      core::Format("Узел \"%s\": ожидался %s, получен %s",
                   {std::string(kind), std::string(expected), node ? node->ClassName() : "nil"}));
}

// Adds a condition and keeps groups flat. A non-negated inner group with the same operation gives
// up its children: AND(a) plus AND(b, c) becomes AND(a, b, c), and the emptied inner group dies
// with node on return. A different operation must stay nested to keep the meaning, and so must a
// negated group, as its NOT covers all its children together. Only one level is opened; deeper
// groups move along as they are.
void AddToConditions(TConditions* group, std::unique_ptr<TSqlObject> node, std::string_view kind) {
  auto* inner = dynamic_cast<TConditions*>(node.get());
  if (inner && !inner->get_Not() && inner->get_BooleanOp() == group->get_BooleanOp()) {
    for (TSqlObject* child : inner->get_SubItems()) group->MoveItem(child);
    return;
  }
  // Everything that is not merged goes in as one item and has to be a predicate; another class is
  // reported under the caller's kind.
  group->InsertItem(Expect<TPredicate>(std::move(node), kind, "условие"));
}

namespace {

// "minus" and "except" are two spellings of one operation and share utMinus. Unknown text is
// refused by ContractFmt; the return after it only satisfies the compiler.
TUnionType DecodeUnion(const std::string& text) {
  if (core::SameText(text, "union")) return utUnion;
  if (core::SameText(text, "union all")) return utUnionAll;
  if (core::SameText(text, "intersect")) return utIntersect;
  if (core::SameText(text, "minus") || core::SameText(text, "except")) return utMinus;
  core::ContractFmt(false, "Неизвестная операция над запросами \"%s\"", {text});
  return utUnion;
}

}  // namespace

// ---- SELECT -------------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedSelectCompiler::Finish(std::unique_ptr<TSelect> select,
                                                          std::unique_ptr<TOrderBy> orderBy) {
  // Shared last step of the plain and the united SELECT. Without ORDER BY the select itself is
  // returned; with it, the select is consumed and a TCursorSpecification carrying the order takes
  // its place. Callers must therefore be ready for either class.
  if (!orderBy) return select;
  std::unique_ptr<TCursorSpecification> cursor = ToCursorSpecification(std::move(select));
  cursor->SetOrderBy(std::move(orderBy));
  return cursor;
}

std::unique_ptr<TSqlObject> TParsedSelectCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "select");
  auto select = std::make_unique<TSelect>();
  // A null query means this SELECT is the outermost one, so it becomes the owner passed to its
  // children. A nested SELECT passes on the query it was given, which keeps one owner for the
  // whole request.
  TSqlQuery* owner = query ? query : select.get();
  std::unique_ptr<TOrderBy> orderBy;
  // Children are told apart by kind or class, not by position. The leaf kinds must be handled
  // before CompileChild, since they only set properties of the select and produce no node of their
  // own.
  for (int i = 1; i < list.Count(); ++i) {
    const TParseResult& child = list.Items(i);
    if (IsDictOfKind(child, "specifier_distinct")) {
      select->set_Distinct(true);
      continue;
    }
    if (IsDictOfKind(child, "specifier_all")) {
      select->set_Distinct(false);
      continue;
    }
    // A comment of either form that arrives as a direct child of the select node is kept as its
    // hint, taken from the text in "cnt".
    if (IsDictOfKind(child, "comment_line") || IsDictOfKind(child, "comment_block")) {
      select->set_Hint(AsDict(child)->GetItem("cnt"));
      continue;
    }
    std::unique_ptr<TSqlObject> node = CompileChild(owner, child);
    // ORDER BY is held back rather than inserted, because Finish attaches it to the cursor
    // specification and not to the select. A second one is refused instead of silently replacing
    // the first.
    if (dynamic_cast<TOrderBy*>(node.get())) {
      core::Contract(!orderBy, "Узел \"select\": второе предложение ORDER BY");
      orderBy = Take<TOrderBy>(node);
      continue;
    }
    select->InsertItem(std::move(node));
  }
  return Finish(std::move(select), std::move(orderBy));
}

std::unique_ptr<TSqlObject> TParsedUnitedSelectsCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "united_selects");
  // The form is [_, [select, op, select, ...]] followed by up to two optional elements, an ORDER
  // BY and a WITH, both of which apply to the united query as a whole.
  CheckCount(list, 2, 4, "united_selects");
  const TParseResult_List& items = AsList(list.Items(1), "united_selects");
  // Selects and operators alternate, so n selects give 2n - 1 items: three selects make five. An
  // odd count also ensures that the list is not empty and that items.Items(i + 1) exists for every
  // operator in the loop below.
  if (items.Count() % 2 != 1)
    core::ContractFmt(false, "Узел \"united_selects\": чётное число элементов в %s", {items.AsString()});

  // The first SELECT gets the original query, possibly null, because it has to exist before it can
  // serve as owner for the other members.
  auto first = Expect<TSelect>(CompileChild(query, items.Items(0)), "united_selects", "TSelect");
  // Parameters of the whole request are declared on the outermost SELECT.
  TSqlQuery* owner = query ? query : first.get();
  // i stands on the operator and i + 1 on its right-hand select. With five items the pairs are (1,
  // 2) and (3, 4). All members are attached to the first select in text order, each with the
  // operation before it; no precedence between operations is applied here.
  for (int i = 1; i < items.Count(); i += 2) {
    const TUnionType type = DecodeUnion(DictOfKind(items.Items(i), "op_union").GetItem("cnt"));
    auto member = Expect<TSelect>(CompileChild(owner, items.Items(i + 1)), "united_selects", "TSelect");
    first->NewUnions()->Add(std::move(member), type);
  }

  std::unique_ptr<TOrderBy> orderBy;
  std::unique_ptr<TCTEsContainer> with;
  // The two optional elements may come in either order. A repeated ORDER BY or WITH fails both
  // conditions and ends in FailNodeClass, like any other unexpected class.
  for (int i = 2; i < list.Count(); ++i) {
    std::unique_ptr<TSqlObject> node = CompileChild(owner, list.Items(i));
    if (dynamic_cast<TOrderBy*>(node.get()) && !orderBy)
      orderBy = Take<TOrderBy>(node);
    else if (dynamic_cast<TCTEsContainer*>(node.get()) && !with)
      with = Take<TCTEsContainer>(node);
    else
      FailNodeClass(node.get());
  }
  // WITH has to be attached before Finish, which takes the first select away and may wrap it.
  if (with) first->SetWith(std::move(with));
  return Finish(std::move(first), std::move(orderBy));
}

// ---- containers: every compiled child inserted in order ----------------------------------

std::unique_ptr<TSqlObject> TParsedColumnsCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  // The container compilers share this loop: element 0 is skipped and a node with nothing after it
  // gives an empty container. No Expect is applied to the children here, so their class is left to
  // InsertItem.
  const TParseResult_List& list = AsList(result, "columns");
  auto node = std::make_unique<TSelectedColumnsContainer>();
  for (int i = 1; i < list.Count(); ++i) node->InsertItem(CompileChild(query, list.Items(i)));
  return node;
}

std::unique_ptr<TSqlObject> TParsedFromCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "from");
  auto node = std::make_unique<TFromContainer>();
  for (int i = 1; i < list.Count(); ++i) node->InsertItem(CompileChild(query, list.Items(i)));
  return node;
}

std::unique_ptr<TSqlObject> TParsedGroupByCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "group by");
  auto node = std::make_unique<TGroupBy>();
  for (int i = 1; i < list.Count(); ++i) node->InsertItem(CompileChild(query, list.Items(i)));
  // The grammar places a HAVING written without GROUP BY in an empty GROUP BY, which no
  // writer prints: refused as the builder refuses it.
  TConditions* having = nullptr;
  // This test must follow the loop, since it looks at the finished node. The having variable is
  // only an output argument for TryGetHaving; its value is not used. An absent tuple and an empty
  // one count the same: HAVING alone is refused, while HAVING beside a tuple with at least one
  // expression passes.
  auto* items = node->FindFirst<TTupleExpressions>();
  if (node->TryGetHaving(having) && (!items || items->get_ItemCount() == 0))
    throw ECompileTextError("Условие HAVING задано без выражений GROUP BY");
  return node;
}

std::unique_ptr<TSqlObject> TParsedTupleCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "tuple");
  auto node = std::make_unique<TTupleExpressions>();
  for (int i = 1; i < list.Count(); ++i) node->InsertItem(CompileChild(query, list.Items(i)));
  return node;
}

std::unique_ptr<TSqlObject> TParsedWithCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  // Each child is one named subquery. Insertion in source order keeps the order in which the WITH
  // clause was written.
  const TParseResult_List& list = AsList(result, "with");
  auto node = std::make_unique<TCTEsContainer>();
  for (int i = 1; i < list.Count(); ++i) node->InsertItem(CompileChild(query, list.Items(i)));
  return node;
}

// ---- select list --------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedColumnCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "column");
  // The form is [_, expression] or [_, expression, alias]. The alias text passes through
  // DoubleDequoteIdentifier before it is stored, and without a third element no alias is set.
  CheckCount(list, 2, 3, "column");
  auto column = std::make_unique<TSelectedColumn>();
  column->set_ColExpr(Expect<TColumnExpression>(CompileChild(query, list.Items(1)), "column", "TColumnExpression"));
  if (list.Count() > 2)
    column->set_Alias(dataschema::DoubleDequoteIdentifier(DictOfKind(list.Items(2), "alias").GetItem("cnt")));
  return column;
}

// ---- FROM ------------------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedTableExprCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "table_expr");
  auto tableExpr = std::make_unique<TTableExpression>();
  auto item = std::make_unique<TFromClauseItem>();
  // Created only when a join type or a condition turns up, so an item without either, such as the
  // first table in FROM, gets no join part. Both branches create it on demand because neither
  // relies on the other coming first.
  std::unique_ptr<TJoin> join;
  for (int i = 1; i < list.Count(); ++i) {
    const TParseResult& child = list.Items(i);
    if (IsDictOfKind(child, "alias")) {
      tableExpr->set_Alias(AsDict(child)->GetItem("cnt"));
      continue;
    }
    if (IsDictOfKind(child, "join_type")) {
      if (!join) join = std::make_unique<TJoin>();
      join->set_JoinType(DecodeJoinTypeStr(AsDict(child)->GetItem("cnt")));
      continue;
    }
    // Compiled children are sorted by class: a source or a subquery fills the table expression,
    // and a predicate can only be the ON condition. Anything else is inserted into the item
    // straight away and so stands ahead of the table expression.
    std::unique_ptr<TSqlObject> node = CompileChild(query, child);
    if (dynamic_cast<TSource*>(node.get())) {
      tableExpr->set_Source(Take<TSource>(node));
    } else if (dynamic_cast<TSelect*>(node.get())) {
      tableExpr->set_Select(Take<TSelect>(node));
    } else if (dynamic_cast<TPredicate*>(node.get())) {
      if (!join) join = std::make_unique<TJoin>();
      join->set_JoinOn(Take<TPredicate>(node));
    } else {
      item->InsertItem(std::move(node));
    }
  }
  // The table expression and the join go in only after the loop, since alias, source, join type
  // and condition may be spread over the list. This also fixes their order inside the item: table
  // expression first, then join.
  item->InsertItem(std::move(tableExpr));
  if (join) item->InsertItem(std::move(join));
  return item;
}

std::unique_ptr<TSqlObject> TParsedTableSourceCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  // Takes the table name from a bare dictionary; with acceptList false, a list is refused even if
  // its first element is a suitable dictionary.
  return std::make_unique<TSource_Table>(LeafDict(result, false).GetItem("cnt"));
}

// ---- WHERE and HAVING ------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedConditionsCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, Kind());
  auto conditions = std::make_unique<TConditions>();
  // Children go through AddToConditions, so a group with the same operation as the new one
  // dissolves into it. A negated group is not merged: as the only child it becomes the single item
  // and is then taken out and returned itself with its NOT, which avoids a group around a group. A
  // single plain predicate stays inside the new group, so the result is a TConditions in every
  // case.
  for (int i = 1; i < list.Count(); ++i) AddToConditions(conditions.get(), CompileChild(query, list.Items(i)), Kind());
  // A single group stands for itself.
  if (conditions->get_ItemCount() == 1)
    if (auto* only = dynamic_cast<TConditions*>(conditions->get_FirstSubItem())) return TakeOut(only);
  return conditions;
}

// ---- ORDER BY ---------------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedOrderByCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, Kind());
  auto orderBy = std::make_unique<TOrderBy>();
  // Each element must compile to a TOrderByItem; a bare expression is refused here, so the
  // direction always has an object to live on.
  for (int i = 1; i < list.Count(); ++i)
    orderBy->InsertItem(Expect<TOrderByItem>(CompileChild(query, list.Items(i)), Kind(), "TOrderByItem"));
  return orderBy;
}

std::unique_ptr<TSqlObject> TParsedOrderByItemCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "order_item");
  CheckCount(list, 2, 3, "order_item");
  // Ascending with noNone is the starting state, which a node without a third element keeps.
  auto item = std::make_unique<TOrderByItem>(odAsc, noNone);
  item->set_Expr(Expect<TColumnExpression>(CompileChild(query, list.Items(1)), "order_item", "TColumnExpression"));
  if (list.Count() > 2) {
    std::string direction;
    // The result of TryGetItem is ignored on purpose: an order_dir leaf without "cnt" leaves
    // direction empty, and empty text means ascending just like "ASC". Text that is neither empty,
    // ASC nor DESC is refused rather than treated as ascending.
    DictOfKind(list.Items(2), "order_dir").TryGetItem("cnt", direction);
    if (core::SameTextLatin(direction, "DESC"))
      item->set_Direction(odDesc);
    else if (direction.empty() || core::SameTextLatin(direction, "ASC"))
      item->set_Direction(odAsc);
    else
      core::ContractFmt(false, "Неизвестное направление сортировки \"%s\"", {direction});
  }
  return item;
}

// ---- WITH -------------------------------------------------------------------------------------

std::unique_ptr<TSqlObject> TParsedCTEColumnCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, Kind());
  CheckCount(list, 2, 2, Kind());
  return std::make_unique<TCTEColumn>(DictOfKind(list.Items(1), "identifier").GetItem("cnt"));
}

std::unique_ptr<TSqlObject> TParsedCTEColumnsCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, Kind());
  auto columns = std::make_unique<TCTEColumns>();
  // Each column is compiled into a temporary TCTEColumn of which only the name is passed on. The
  // temporary lives until the end of the statement, so the name is still valid while AddColumn
  // runs.
  for (int i = 1; i < list.Count(); ++i)
    columns->AddColumn(Expect<TCTEColumn>(CompileChild(query, list.Items(i)), Kind(), "TCTEColumn")->get_Name());
  return columns;
}

std::unique_ptr<TSqlObject> TParsedCTEHeaderCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "cte_header");
  CheckCount(list, 2, 2, "cte_header");
  const TParseResult_List& items = AsList(list.Items(1), "cte_header");
  CheckCount(items, 2, 2, "cte_header");
  auto header = std::make_unique<TCTEHeader>();
  header->set_Alias(DictOfKind(items.Items(0), "alias").GetItem("cnt"));
  auto columns = Expect<TCTEColumns>(CompileChild(query, items.Items(1)), "cte_header", "TCTEColumns");
  // Both the column names and the child nodes pass to the header, because the TCTEColumns object
  // they come from is destroyed when this method returns.
  header->set_Columns(columns->get_Columns());
  for (TSqlObject* child : columns->get_SubItems()) header->MoveItem(child);
  return header;
}

std::unique_ptr<TSqlObject> TParsedWithCycleCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "with_cycle");
  CheckCount(list, 2, 2, "with_cycle");
  const TParseResult_List& items = AsList(list.Items(1), "with_cycle");
  // The order is fixed: the column list, the marker column name, the marker value and its default.
  // All four are required.
  CheckCount(items, 4, 4, "with_cycle");
  auto cycle = std::make_unique<TCTECycleClause>();
  auto columns = Expect<TCTEColumns>(CompileChild(query, items.Items(0)), "with_cycle", "TCTEColumns");
  cycle->set_Columns(columns->get_Columns());
  // The marker kinds are compared with Cyrillic case folding too.
  auto marker = [&](int index, const char* kind) {
    const TParseResult_Dict* dict = AsDict(items.Items(index));
    std::string found;
    if (!dict || !dict->TryGetItem("kind", found) || !core::SameText(found, kind))
      core::ContractFmt(false, "Ожидался словарь вида \"%s\", получено %s", {kind, items.Items(index).AsString()});
    return dict->GetItem("cnt");
  };
  cycle->set_MarkerCycleColumn(marker(1, "cycle_marker_name"));
  cycle->set_MarkerCycleValue(marker(2, "cycle_marker"));
  cycle->set_MarkerCycleValueDefault(marker(3, "cycle_marker_default"));
  return cycle;
}

std::unique_ptr<TSqlObject> TParsedCTERequestCompiler::Compile(TSqlQuery* query, const TParseResult& result) {
  const TParseResult_List& list = AsList(result, "cte_request");
  CheckCount(list, 2, 2, "cte_request");
  const TParseResult_List& items = AsList(list.Items(1), "cte_request");
  CheckCount(items, 2, 3, "cte_request");
  auto cte = std::make_unique<TCommonTableExpression>();
  {
    // The header serves only as a carrier: its alias and columns are handed to the expression and
    // it is destroyed at the end of this block. An empty column list raises ECompileTextError,
    // naming the subquery, rather than a contract failure.
    auto header = Expect<TCTEHeader>(CompileChild(query, items.Items(0)), "cte_request", "TCTEHeader");
    // Its columns are known to the rest of the request only by the names listed.
    if (header->get_Columns().empty())
      throw ECompileTextError(
          core::Format("Для подзапроса WITH \"%s\" не задан список колонок", {header->get_Alias()}));
    cte->SetAlias(header->get_Alias());
    cte->SetColumns(header->get_Columns());
  }
  // The remaining one or two items are recognized by class, so the subquery and the CYCLE clause
  // are not tied to a position. Another class is refused.
  for (int i = 1; i < items.Count(); ++i) {
    std::unique_ptr<TSqlObject> node = CompileChild(query, items.Items(i));
    if (dynamic_cast<TSelect*>(node.get()))
      cte->set_Select(Take<TSelect>(node));
    else if (dynamic_cast<TCTECycleClause*>(node.get()))
      cte->set_Cycle(Take<TCTECycleClause>(node));
    else
      FailNodeClass(node.get());
  }
  return cte;
}

// The strings are the node kinds and must match them exactly, including the space in "group by"
// and "order by" against the underscore in "sort_tuple" or "order_item". The literals passed to
// AsList and Expect in the methods serve checks and messages only, so renaming a kind means
// changing both places.
DEFINE_PARSED_COMPILER(TParsedSelectCompiler, "select")
DEFINE_PARSED_COMPILER(TParsedUnitedSelectsCompiler, "united_selects")
DEFINE_PARSED_COMPILER(TParsedColumnsCompiler, "columns")
DEFINE_PARSED_COMPILER(TParsedColumnCompiler, "column")
DEFINE_PARSED_COMPILER(TParsedFromCompiler, "from")
DEFINE_PARSED_COMPILER(TParsedTableExprCompiler, "table_expr")
DEFINE_PARSED_COMPILER(TParsedTableSourceCompiler, "source_table")
DEFINE_PARSED_COMPILER(TParsedWhereCompiler, "where")
DEFINE_PARSED_COMPILER(TParsedHavingCompiler, "having")
DEFINE_PARSED_COMPILER(TParsedGroupByCompiler, "group by")
DEFINE_PARSED_COMPILER(TParsedOrderByCompiler, "order by")
DEFINE_PARSED_COMPILER(TParsedSortTupleCompiler, "sort_tuple")
DEFINE_PARSED_COMPILER(TParsedOrderByItemCompiler, "order_item")
DEFINE_PARSED_COMPILER(TParsedTupleCompiler, "tuple")
DEFINE_PARSED_COMPILER(TParsedWithCompiler, "with")
DEFINE_PARSED_COMPILER(TParsedCTERequestCompiler, "cte_request")
DEFINE_PARSED_COMPILER(TParsedCTEHeaderCompiler, "cte_header")
DEFINE_PARSED_COMPILER(TParsedCTEColumnsCompiler, "cte_columns")
DEFINE_PARSED_COMPILER(TParsedCycleColumnsCompiler, "cycle_columns")
DEFINE_PARSED_COMPILER(TParsedCTEColumnCompiler, "cte_column")
DEFINE_PARSED_COMPILER(TParsedCycleColumnCompiler, "cycle_column")
DEFINE_PARSED_COMPILER(TParsedWithCycleCompiler, "with_cycle")

}  // namespace stmtreeparser
