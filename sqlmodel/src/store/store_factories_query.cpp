// Factories of statements, clauses and sources.
#include "sqlmodel/clauses.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "store/store_factories.h"
#include "store/store_internal.h"

namespace stmtree {

using dataschema::TComponentClass;
using store::ConcreteClass;
using store::NodeAs;

// ---- statements ---------------------------------------------------------------------------

const TComponentClass& TCallStoredProcedureFactory::StaticClass() {
  // Built once, on the first call. The nested call to TSqlQueryFactory::StaticClass() makes sure
  // that the parent descriptor exists before this one refers to it.
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TCallStoredProcedureFactory>("TCallStoredProcedureFactory", TSqlQueryFactory::StaticClass());
    c.AddString("SPName", &TCallStoredProcedureFactory::SPName);
    return c;
  }();
  return cls;
}
// The node class named here decides what CreateInstance makes, and so what the NodeAs casts below
// may assume.
STORE_DEFINE_INSTANCE_CLASS(TCallStoredProcedureFactory, TCallStoredProcedure)

void TCallStoredProcedureFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlQueryFactory::DoBuildFactory(node);
  // SPName is the one property added at this level. Whatever the node holds as sub-items is picked
  // up by BuildFrom after this method returns.
  SPName = NodeAs<TCallStoredProcedure>(node).get_SPName();
}

void TCallStoredProcedureFactory::DoBuildInstance(TSqlObject& node) const {
  // The parent part goes first, so Id and the query-level state are in place before the name is
  // set.
  TSqlQueryFactory::DoBuildInstance(node);
  NodeAs<TCallStoredProcedure>(node).set_SPName(SPName);
}

const TComponentClass& TCursorSpecificationFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TCursorSpecificationFactory>("TCursorSpecificationFactory", TSqlQueryFactory::StaticClass());
    // The flag declares zero as the default of FetchFirst. If the default on the node changes,
    // this has to change with it.
    c.AddInteger("FetchFirst", &TCursorSpecificationFactory::FetchFirst, /*defaultZero=*/true);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TCursorSpecificationFactory, TCursorSpecification)

void TCursorSpecificationFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlQueryFactory::DoBuildFactory(node);
  FetchFirst = NodeAs<TCursorSpecification>(node).get_FetchFirst();
}

void TCursorSpecificationFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlQueryFactory::DoBuildInstance(node);
  // There is no range check on the way: 10 comes back as 10 and 0 as 0, and any limit on the value
  // is left to the setter.
  NodeAs<TCursorSpecification>(node).set_FetchFirst(FetchFirst);
}

// The flags and the hint of a SELECT are stored here. Its columns, sources, grouping and unions
// are nodes with factories of their own further down, so they do not appear as properties.
const TComponentClass& TSelectFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TSelectFactory>("TSelectFactory", TSqlQueryFactory::StaticClass());
    c.AddBoolean("Distinct", &TSelectFactory::Distinct);
    c.AddBoolean("IsRawTableAliases", &TSelectFactory::IsRawTableAliases);
    // Hint is declared at this level and again in TDataChangeSqlQueryFactory. The two classes are
    // siblings, so the names do not clash; moving the property up to TSqlQueryFactory would mean
    // removing both.
    c.AddString("Hint", &TSelectFactory::Hint);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TSelectFactory, TSelect)

void TSelectFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlQueryFactory::DoBuildFactory(node);
  const auto& s = NodeAs<TSelect>(node);
  Distinct = s.get_Distinct();
  IsRawTableAliases = s.get_IsRawTableAliases();
  Hint = s.get_Hint();
}

void TSelectFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlQueryFactory::DoBuildInstance(node);
  // CreateInstance inserts the stored sub-items after this method returns. The setters therefore
  // run before any stored child is present and must not rely on one.
  auto& s = NodeAs<TSelect>(node);
  s.set_Distinct(Distinct);
  s.set_IsRawTableAliases(IsRawTableAliases);
  s.set_Hint(Hint);
}

// Common level of DELETE, INSERT and UPDATE. Like TPredicateFactory it is built with a null third
// argument and has no instance class, so it is a parent and not something to register:
// RegisterSqlObjectFactory refuses abstract classes.
const TComponentClass& TDataChangeSqlQueryFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TDataChangeSqlQueryFactory", &TSqlQueryFactory::StaticClass(), nullptr);
    c.AddString("Schema", &TDataChangeSqlQueryFactory::Schema);
    c.AddString("Table", &TDataChangeSqlQueryFactory::Table);
    c.AddStringList("IntoVariables", &TDataChangeSqlQueryFactory::IntoVariables);
    c.AddString("Hint", &TDataChangeSqlQueryFactory::Hint);
    return c;
  }();
  return cls;
}

void TDataChangeSqlQueryFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlQueryFactory::DoBuildFactory(node);
  const auto& q = NodeAs<TDataChangeSqlQuery>(node);
  Schema = q.get_Schema();
  Table = q.get_Table();
  // The list is taken whole through an accessor named apart from the get_ methods, and
  // SetIntoVariablesList puts it back whole. Two variables a and b stay two items in that order;
  // nothing here sorts, joins or merges them.
  IntoVariables = q.IntoVariablesList();
  Hint = q.get_Hint();
}

void TDataChangeSqlQueryFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlQueryFactory::DoBuildInstance(node);
  // Nodes of the three statement kinds pass through here, so code at this level must not assume a
  // particular one of them.
  auto& q = NodeAs<TDataChangeSqlQuery>(node);
  q.set_Schema(Schema);
  q.set_Table(Table);
  q.SetIntoVariablesList(IntoVariables);
  q.set_Hint(Hint);
}

// The three statements share the properties of their parent and differ in the node class they
// create. A property for just one of them, say INSERT, means replacing its line with a written-out
// factory in the manner of TSelectFactory.
STORE_DEFINE_SIMPLE(TSqlQueryDeleteFactory, TDataChangeSqlQueryFactory, TSqlQueryDelete)
STORE_DEFINE_SIMPLE(TSqlQueryInsertFactory, TDataChangeSqlQueryFactory, TSqlQueryInsert)
STORE_DEFINE_SIMPLE(TSqlQueryUpdateFactory, TDataChangeSqlQueryFactory, TSqlQueryUpdate)

const TComponentClass& TSqlTransactionCommandFactory::StaticClass() {
  static const TComponentClass cls = [] {
    // The parent is TSqlObjectFactory and not TSqlQueryFactory, so a transaction command carries
    // Id, Command and Statement and none of the query-level properties.
    TComponentClass c =
        ConcreteClass<TSqlTransactionCommandFactory>("TSqlTransactionCommandFactory", TSqlObjectFactory::StaticClass());
    // A new command needs an entry in kTransactionCommandIds as well as in the enum.
    c.AddEnum("Command", &TSqlTransactionCommandFactory::Command, store::kTransactionCommandIds);
    c.AddString("Statement", &TSqlTransactionCommandFactory::Statement);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TSqlTransactionCommandFactory, TSqlTransactionCommand)

void TSqlTransactionCommandFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  const auto& t = NodeAs<TSqlTransactionCommand>(node);
  Command = t.get_Command();
  Statement = t.get_Statement();
}

void TSqlTransactionCommandFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  // Command and Statement are restored one by one; whether the text fits the command is not
  // checked here.
  auto& t = NodeAs<TSqlTransactionCommand>(node);
  t.set_Command(Command);
  t.set_Statement(Statement);
}

// ---- WITH ---------------------------------------------------------------------------------

const TComponentClass& TCommonTableExpressionFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TCommonTableExpressionFactory>("TCommonTableExpressionFactory", TSqlObjectFactory::StaticClass());
    c.AddString("Alias", &TCommonTableExpressionFactory::Alias);
    c.AddStringList("Columns", &TCommonTableExpressionFactory::Columns);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TCommonTableExpressionFactory, TCommonTableExpression)

void TCommonTableExpressionFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  // A CTE written as t(a, b) gives Alias = t and Columns = a, b in that order. A CTE without a
  // column list gives an empty list, which is written back as empty.
  const auto& cte = NodeAs<TCommonTableExpression>(node);
  Alias = cte.get_Alias();
  Columns = cte.get_Columns();
}

void TCommonTableExpressionFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  auto& cte = NodeAs<TCommonTableExpression>(node);
  cte.set_Alias(Alias);
  cte.set_Columns(Columns);
}

// The clause is stored in parts, not as SQL text, so nothing has to be parsed on the way back. For
// example CYCLE id SET looped TO 1 DEFAULT 0 USING way gives Columns = id, MarkerCycleColumn =
// looped, MarkerCycleValue = 1, MarkerCycleValueDefault = 0 and ColumnPath = way.
const TComponentClass& TCTECycleClauseFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TCTECycleClauseFactory>("TCTECycleClauseFactory", TSqlObjectFactory::StaticClass());
    c.AddStringList("Columns", &TCTECycleClauseFactory::Columns);
    c.AddString("MarkerCycleColumn", &TCTECycleClauseFactory::MarkerCycleColumn);
    c.AddString("MarkerCycleValue", &TCTECycleClauseFactory::MarkerCycleValue);
    c.AddString("MarkerCycleValueDefault", &TCTECycleClauseFactory::MarkerCycleValueDefault);
    c.AddString("ColumnPath", &TCTECycleClauseFactory::ColumnPath);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TCTECycleClauseFactory, TCTECycleClause)

void TCTECycleClauseFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  const auto& cycle = NodeAs<TCTECycleClause>(node);
  Columns = cycle.get_Columns();
  MarkerCycleColumn = cycle.get_MarkerCycleColumn();
  MarkerCycleValue = cycle.get_MarkerCycleValue();
  MarkerCycleValueDefault = cycle.get_MarkerCycleValueDefault();
  ColumnPath = cycle.get_ColumnPath();
}

// The chaining setters store the texts as they were (the plain setters trim).
void TCTECycleClauseFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  // Each call works on the object returned by the one before, so they run in the written order.
  // Swapping one for its plain setter would lose outer blanks: a marker value of Y followed by a
  // blank would come back as a bare Y, and the rebuilt clause would differ from the stored one.
  NodeAs<TCTECycleClause>(node)
      .SetColumns(Columns)
      ->Set(MarkerCycleColumn)
      ->To(MarkerCycleValue)
      ->Default(MarkerCycleValueDefault)
      ->Using(ColumnPath);
}

// The container has no property beyond Id; its content is in its sub-items, whose order BuildFrom
// and CreateInstance keep. The one-line definitions that follow work the same way.
STORE_DEFINE_SIMPLE(TCTEsContainerFactory, TSqlObjectFactory, TCTEsContainer)

// ---- clauses ------------------------------------------------------------------------------

STORE_DEFINE_SIMPLE(TDMLFieldAssignmentFactory, TSqlObjectFactory, TDMLFieldAssignment)
STORE_DEFINE_SIMPLE(TDMLFieldsAssignmentsFactory, TSqlObjectFactory, TDMLFieldsAssignments)
STORE_DEFINE_SIMPLE(TGroupByFactory, TSqlObjectFactory, TGroupBy)
STORE_DEFINE_SIMPLE(TOrderByFactory, TSqlObjectFactory, TOrderBy)
STORE_DEFINE_SIMPLE(TSelectedColumnsContainerFactory, TSqlObjectFactory, TSelectedColumnsContainer)
STORE_DEFINE_SIMPLE(TUnionsContainerFactory, TSqlObjectFactory, TUnionsContainer)

const TComponentClass& TOrderByItemFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TOrderByItemFactory>("TOrderByItemFactory", TSqlObjectFactory::StaticClass());
    // A new direction needs an entry in kOrderDirectionIds as well as in the enum.
    c.AddEnum("Direction", &TOrderByItemFactory::Direction, store::kOrderDirectionIds);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TOrderByItemFactory, TOrderByItem)

void TOrderByItemFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  // Just the direction is copied. The rank of the item within ORDER BY is not a property: it
  // follows from the position of this factory among the components of its owner.
  Direction = NodeAs<TOrderByItem>(node).get_Direction();
}

void TOrderByItemFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  NodeAs<TOrderByItem>(node).set_Direction(Direction);
}

const TComponentClass& TSelectedColumnFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TSelectedColumnFactory>("TSelectedColumnFactory", TSqlObjectFactory::StaticClass());
    c.AddString("Alias", &TSelectedColumnFactory::Alias);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TSelectedColumnFactory, TSelectedColumn)

void TSelectedColumnFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  Alias = NodeAs<TSelectedColumn>(node).get_Alias();
}

void TSelectedColumnFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  // A column stored without an alias still gets this call, with an empty text.
  NodeAs<TSelectedColumn>(node).set_Alias(Alias);
}

const TComponentClass& TUnionItemFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TUnionItemFactory>("TUnionItemFactory", TSqlObjectFactory::StaticClass());
    // The type sits on the item and not on the container, so one chain can mix kinds: a UNION item
    // followed by a UNION ALL item come back with their own types.
    c.AddEnum("UnionType", &TUnionItemFactory::UnionType, store::kUnionTypeIds);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TUnionItemFactory, TUnionItem)

void TUnionItemFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  UnionType = NodeAs<TUnionItem>(node).get_UnionType();
}

void TUnionItemFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  NodeAs<TUnionItem>(node).set_UnionType(UnionType);
}

// ---- FROM ---------------------------------------------------------------------------------

const TComponentClass& TFromClauseItemFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TFromClauseItemFactory>("TFromClauseItemFactory", TSqlObjectFactory::StaticClass());
    c.AddBoolean("IsRaw", &TFromClauseItemFactory::IsRaw);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TFromClauseItemFactory, TFromClauseItem)

void TFromClauseItemFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  // Reads get_OwnIsRaw, where other factories use the getter named after the property. The stored
  // value is thus the flag of the item itself, which set_IsRaw writes back in DoBuildInstance.
  IsRaw = NodeAs<TFromClauseItem>(node).get_OwnIsRaw();
}

void TFromClauseItemFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  NodeAs<TFromClauseItem>(node).set_IsRaw(IsRaw);
}

// The order of the FROM items is the order of the child factories, so it needs no property.
STORE_DEFINE_SIMPLE(TFromContainerFactory, TSqlObjectFactory, TFromContainer)

const TComponentClass& TJoinFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TJoinFactory>("TJoinFactory", TSqlObjectFactory::StaticClass());
    // Joins are told apart by JoinType and not by factory class. A further kind of join needs an
    // enum value and an entry in kJoinTypeIds, but no new factory.
    c.AddEnum("JoinType", &TJoinFactory::JoinType, store::kJoinTypeIds);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TJoinFactory, TJoin)

void TJoinFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  JoinType = NodeAs<TJoin>(node).get_JoinType();
}

void TJoinFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  NodeAs<TJoin>(node).set_JoinType(JoinType);
}

// Adds no property to TSourceFactory; a query held as a sub-item of the source comes back as a
// child node.
STORE_DEFINE_SIMPLE(TSource_QueryFactory, TSourceFactory, TSource_Query)

const TComponentClass& TSource_TableFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = ConcreteClass<TSource_TableFactory>("TSource_TableFactory", TSourceFactory::StaticClass());
    // Schema and Table are kept as two texts, so a qualified name is neither joined on saving nor
    // split on loading.
    c.AddString("Schema", &TSource_TableFactory::Schema);
    c.AddString("Table", &TSource_TableFactory::Table);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TSource_TableFactory, TSource_Table)

void TSource_TableFactory::DoBuildFactory(const TSqlObject& node) {
  TSourceFactory::DoBuildFactory(node);
  const auto& s = NodeAs<TSource_Table>(node);
  Schema = s.get_Schema();
  Table = s.get_Table();
}

// The table goes through its setter; a source stored without a table stays without one
// (the setter refuses an empty name).
void TSource_TableFactory::DoBuildInstance(TSqlObject& node) const {
  TSourceFactory::DoBuildInstance(node);
  auto& s = NodeAs<TSource_Table>(node);
  s.set_Schema(Schema);
  // With Schema = sales and an empty Table the source comes back with its schema and no table.
  // Without the test the refusal of the setter would stop the rebuilding of the whole tree.
  if (!Table.empty()) s.set_Table(Table);
}

const TComponentClass& TTableExpressionFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        ConcreteClass<TTableExpressionFactory>("TTableExpressionFactory", TSqlObjectFactory::StaticClass());
    // The alias belongs to the table expression, while TSource_TableFactory stores none. A table
    // orders aliased as o is thus spread over two factories: o here and orders there.
    c.AddString("Alias", &TTableExpressionFactory::Alias);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TTableExpressionFactory, TTableExpression)

void TTableExpressionFactory::DoBuildFactory(const TSqlObject& node) {
  TSqlObjectFactory::DoBuildFactory(node);
  Alias = NodeAs<TTableExpression>(node).get_Alias();
}

void TTableExpressionFactory::DoBuildInstance(TSqlObject& node) const {
  TSqlObjectFactory::DoBuildInstance(node);
  // Called for an empty alias too, as in TSelectedColumnFactory.
  NodeAs<TTableExpression>(node).set_Alias(Alias);
}

}  // namespace stmtree
