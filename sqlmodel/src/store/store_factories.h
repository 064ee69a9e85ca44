// The factory classes of the query-tree nodes: abstract bases and one registered factory
// per storable node class. Public fields are the published properties, in stored order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sqlmodel/enums.h"
#include "sqlmodel/store_factory.h"

// Has to stand in every factory class, or ClassInfo would report the base class. StaticClass
// serves where only the type is known, ClassInfo where an object is at hand. The macro leaves the
// access at public, so a class that adds protected members must switch back itself.
#define STORE_FACTORY_CLASS()                                \
 public:                                                     \
  static const ::dataschema::TComponentClass& StaticClass(); \
  const ::dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

// A registered (concrete) factory: its class metadata and its node class.
#define STORE_CONCRETE_FACTORY() \
  STORE_FACTORY_CLASS()          \
  const TSqlClassInfo& GetInstanceClass() const override;

namespace stmtree {

// --- abstract bases ----------------------------------------------------------------------

class TColumnExpressionFactory : public TSqlObjectFactory {
  // No properties of its own; it gives values, parameters, CASE and fields a common base in the
  // class metadata.
  STORE_FACTORY_CLASS()
};

// The type by which a parameter recognises its value among the components it owns; a factory for a
// new kind of value has to derive from it.
class TValueFactory : public TColumnExpressionFactory {
  STORE_FACTORY_CLASS()
};

// Holds the name shared by parameter references and parameters with a value.
class TParameterFactory : public TColumnExpressionFactory {
  STORE_FACTORY_CLASS()
 public:
  std::string ParameterName;

 protected:
  // The two methods are opposite directions of one copy: DoBuildFactory reads the node into the
  // published fields, DoBuildInstance writes the fields into a node. A field added to one has to
  // be added to the other and to StaticClass, or it is lost on the way.
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// A declared parameter with its value. The value factory is an owned component that is
// not a child node; Value refers to it (found again by Loaded after a read).
class TParamWithValueFactory : public TParameterFactory {
  STORE_FACTORY_CLASS()
 public:
  // Starts as an input parameter until a node or a read sets it.
  TParamType ParamType = ptInput;
  // Null until DoBuildFactory or Loaded sets it. The pointer does not own, so it must not be
  // deleted through this field.
  TValueFactory* Value = nullptr;  // owned among the components

  // False for the value factory alone, which DoBuildInstance attaches through SetValueObj instead.
  // The test compares with Value, so Value must be set before children are inserted.
  bool IsNeedInsertAsChild(const dataschema::TPersistentComponent& component) const override;
  // The one owned TValueFactory becomes Value; a second one fails a contract.
  void Loaded() override;

 protected:
  // The factory of a new constant with the parameter's value and value type, owned here.
  virtual TValueFactory* CreateValueFactory(const TSqlObject& node);
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// Common base of the searched and the simple CASE.
class TCaseFactory : public TColumnExpressionFactory {
  STORE_FACTORY_CLASS()
};

// Branches derive from TSqlObjectFactory and not from the column expressions, as a branch is not
// an expression by itself.
class TCase_WhenThenFactory : public TSqlObjectFactory {
  STORE_FACTORY_CLASS()
};

class TSqlQueryFactory : public TSqlObjectFactory {
  STORE_FACTORY_CLASS()
};

// Keeps what INSERT, UPDATE and DELETE have in common; their own factories add no fields.
class TDataChangeSqlQueryFactory : public TSqlQueryFactory {
  STORE_FACTORY_CLASS()
 public:
  std::string Schema;
  std::string Table;
  // A list of names, so their order is part of the stored state.
  std::vector<std::string> IntoVariables;
  std::string Hint;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TSourceFactory : public TSqlObjectFactory {
  STORE_FACTORY_CLASS()
};

// Base of all predicates, including condition groups. An override of the build methods further
// down has to call this pair, or Not and Hint are dropped.
class TPredicateFactory : public TSqlObjectFactory {
  STORE_FACTORY_CLASS()
 public:
  // Negation is a flag here and not a wrapping node, so a negated predicate keeps its class.
  bool Not = false;
  std::string Hint;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// Adds no property; it groups comparisons, BETWEEN and, one level down, the text searches.
class TPredicateComparison_CommonFactory : public TPredicateFactory {
  STORE_FACTORY_CLASS()
};

// Common base of LIKE, full-text search and regular expression match.
class TPredicateTextSearchFactory : public TPredicateComparison_CommonFactory {
  STORE_FACTORY_CLASS()
};

// Common base of the two IN forms; which form it is shows in the concrete class and not in a
// field.
class TPredicateInFactory : public TPredicateFactory {
  STORE_FACTORY_CLASS()
};

// --- column expressions, values, parameters, CASE ---------------------------------------

class TCaseSearchFactory : public TCaseFactory {
  STORE_CONCRETE_FACTORY()
};

class TCaseSearch_WhenThenFactory : public TCase_WhenThenFactory {
  STORE_CONCRETE_FACTORY()
};

class TCaseSimpleFactory : public TCaseFactory {
  STORE_CONCRETE_FACTORY()
};

class TCaseSimple_WhenThenFactory : public TCase_WhenThenFactory {
  STORE_CONCRETE_FACTORY()
};

// Stores raw expression text along with its pure-SQL flag.
class TExpressionFactory : public TColumnExpressionFactory {
  STORE_CONCRETE_FACTORY()
 public:
  std::string Expr;
  // Stored although the node can derive it from the text, because the flag may have been set to
  // something else.
  bool IsPureSql = false;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// Inherits both fields and the build methods of TExpressionFactory; only the class name and the
// node class differ.
class TOraFTSRangeFactory : public TExpressionFactory {
  STORE_CONCRETE_FACTORY()
};

// Alias and field name are stored as two properties, so neither has to be parsed out of a joined
// text.
class TQualifiedFieldFactory : public TColumnExpressionFactory {
  STORE_CONCRETE_FACTORY()
 public:
  std::string Alias;
  std::string FieldName;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// Same fields as its base; the separate class is what brings back a TQualifiedRField and not a
// TQualifiedField.
class TQualifiedRFieldFactory : public TQualifiedFieldFactory {
  STORE_CONCRETE_FACTORY()
};

class TScalarFactory : public TColumnExpressionFactory {
  STORE_CONCRETE_FACTORY()
};

class TTupleExpressionsFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

class TOraFTSMarkerFactory : public TColumnExpressionFactory {
  STORE_CONCRETE_FACTORY()
 public:
  bool SortByScore = false;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// A constant: its value-type name and its value as the variant serialiser's text.
class TValueConstFactory : public TValueFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // Empty text is not passed to the deserialiser; NewInstance then starts from a default variant.
  std::string Value;
  // Kept beside the value because a Null or Empty constant has a type as well, which its value
  // alone would not show.
  std::string ValueType;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
  // Overridden because value and type go in while the node is being created, which leaves
  // DoBuildInstance nothing to add.
  std::unique_ptr<TSqlObject> NewInstance() const override;
};

// Counterpart of TValueConstFactory for record identifiers, with no separate type field.
class TValueRecIdFactory : public TValueFactory {
  STORE_CONCRETE_FACTORY()
 public:
  std::string RecId;  // the record identifier's serialised text

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// A reference has only the inherited name; the value belongs to the declared parameter.
class TParamRefFactory : public TParameterFactory {
  STORE_CONCRETE_FACTORY()
};

// Its value factory is the factory of the parameter's value object (a TValueConst or a
// TValueRecId).
class TParamStaticFactory : public TParamWithValueFactory {
  STORE_CONCRETE_FACTORY()
 protected:
  // Wraps the parameter's existing value object instead of building a new constant, so a
  // TValueRecId does not turn into a TValueConst.
  TValueFactory* CreateValueFactory(const TSqlObject& node) override;
};

class TQueryParamsFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

// --- predicates ----------------------------------------------------------------------------

class TConditionsFactory : public TPredicateFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // The operator that joins all members of this group; mixed operators need nested groups.
  TBooleanOp BooleanOp = boAnd;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TPredicateBetweenFactory : public TPredicateComparison_CommonFactory {
  STORE_CONCRETE_FACTORY()
};

class TPredicateComparisonFactory : public TPredicateComparison_CommonFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // Shares its name with the field in TPredicateForCodeComparisonFactory, but the enum is a
  // different one.
  TComparisonOperation Comparison = coEqual;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TPredicateExistsFactory : public TPredicateFactory {
  STORE_CONCRETE_FACTORY()
};

class TPredicateForCodeComparisonFactory : public TPredicateComparison_CommonFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // Has an enum of its own, so values cannot be exchanged with
  // TPredicateComparisonFactory::Comparison.
  TComparisonCodeOperation Comparison = ccoCodeVassal;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TPredicateFullTextSearchFactory : public TPredicateTextSearchFactory {
  STORE_CONCRETE_FACTORY()
 public:
  bool SortByResult = false;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// Stores just the inherited Not and Hint, as does the tuple form below.
class TPredicateInQueryFactory : public TPredicateInFactory {
  STORE_CONCRETE_FACTORY()
};

class TPredicateInTupleFactory : public TPredicateInFactory {
  STORE_CONCRETE_FACTORY()
};

class TPredicateIsNullFactory : public TPredicateFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // Belongs to this predicate and is unrelated to the flag of the same name in
  // TFromClauseItemFactory.
  bool IsRaw = false;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TPredicateLikeFactory : public TPredicateTextSearchFactory {
  STORE_CONCRETE_FACTORY()
 public:
  std::string Escape;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// The three switches are independent of each other and all start off.
class TPredicate_RegExpMatchFactory : public TPredicateTextSearchFactory {
  STORE_CONCRETE_FACTORY()
 public:
  bool CaseSensitive = false;
  bool PointAsCRLF = false;
  bool MultiLine = false;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// --- statements, clauses, sources -----------------------------------------------------

class TCallStoredProcedureFactory : public TSqlQueryFactory {
  STORE_CONCRETE_FACTORY()
 public:
  std::string SPName;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TCommonTableExpressionFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  std::string Alias;
  // Column names in order; the query behind them is not a property of this factory.
  std::vector<std::string> Columns;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// All five properties are text, the two marker values included.
class TCTECycleClauseFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  std::vector<std::string> Columns;
  std::string MarkerCycleColumn;
  std::string MarkerCycleValue;
  std::string MarkerCycleValueDefault;
  std::string ColumnPath;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TCTEsContainerFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

class TCursorSpecificationFactory : public TSqlQueryFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // The initialiser matters: a tree stored without this property has to read back as 0, which
  // means no limit.
  std::uint32_t FetchFirst = 0;  // written only when not 0

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TDMLFieldAssignmentFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

class TDMLFieldsAssignmentsFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

class TFromClauseItemFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  bool IsRaw = false;  // the item's own flag (not the one it inherits from its SELECT)

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TFromContainerFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

class TGroupByFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

// Stores only the kind of join.
class TJoinFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // Starts as jtLeft until a node or a read replaces it, so code that fills a factory by hand must
  // set any other kind.
  TJoinType JoinType = jtLeft;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TOrderByFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

// The null ordering of an item is not stored.
class TOrderByItemFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // The only stored property of an item, so an explicit null ordering does not survive storing and
  // reading back.
  TOrderDirection Direction = odAsc;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

// Holds the flags and the hint of the SELECT itself; FROM, GROUP BY, columns and the other clauses
// have factories of their own.
class TSelectFactory : public TSqlQueryFactory {
  STORE_CONCRETE_FACTORY()
 public:
  bool Distinct = false;
  // Kept apart from TFromClauseItemFactory::IsRaw: storing an inherited flag there would turn it
  // into the item's own.
  bool IsRawTableAliases = false;
  std::string Hint;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TSelectedColumnFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // Empty when the column has no alias.
  std::string Alias;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TSelectedColumnsContainerFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

class TSource_QueryFactory : public TSourceFactory {
  STORE_CONCRETE_FACTORY()
};

// Schema and table name are separate properties; the alias is kept in TTableExpressionFactory.
class TSource_TableFactory : public TSourceFactory {
  STORE_CONCRETE_FACTORY()
 public:
  std::string Schema;
  std::string Table;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TSqlQueryDeleteFactory : public TDataChangeSqlQueryFactory {
  STORE_CONCRETE_FACTORY()
};

class TSqlQueryInsertFactory : public TDataChangeSqlQueryFactory {
  STORE_CONCRETE_FACTORY()
};

class TSqlQueryUpdateFactory : public TDataChangeSqlQueryFactory {
  STORE_CONCRETE_FACTORY()
};

// Derives straight from TSqlObjectFactory, so code that looks for TSqlQueryFactory does not find
// it.
class TSqlTransactionCommandFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  TTransactionCommand Command = tcSetTransaction;
  std::string Statement;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TTableExpressionFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // The alias sits here and not on the source, so tables and subqueries are aliased in the same
  // way.
  std::string Alias;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TUnionItemFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
 public:
  // Set per item, so one container can mix kinds of union.
  TUnionType UnionType = utUnionAll;

 protected:
  void DoBuildFactory(const TSqlObject& node) override;
  void DoBuildInstance(TSqlObject& node) const override;
};

class TUnionsContainerFactory : public TSqlObjectFactory {
  STORE_CONCRETE_FACTORY()
};

// The 52 pairs in registration order.
const std::vector<TSqlObjectFactoryPair>& StandardSqlObjectFactories();

}  // namespace stmtree
