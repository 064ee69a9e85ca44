// Factories of column expressions, values, parameters and CASE, and the abstract bases.
#include "core/exceptions.h"
#include "dataschema/variant_serializer.h"
#include "sqlmodel/cases.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/params.h"
#include "store/store_factories.h"
#include "sqlmodel/values.h"
#include "store/store_internal.h"

namespace stmtree {

using dataschema::TComponentClass;
using dataschema::TPersistentComponent;
using store::NodeAs;

namespace {

// Checked downcast that takes no ownership. The factory must not be null: its ClassName is
// evaluated as an argument even when the check passes.
TValueFactory* AsValueFactory(TSqlObjectFactory* factory) {
  auto* value = dynamic_cast<TValueFactory*>(factory);
  core::Contract(value != nullptr, factory->ClassName());
  return value;
}

}  // namespace

// ---- abstract bases -----------------------------------------------------------------------

STORE_DEFINE_ABSTRACT(TColumnExpressionFactory, TSqlObjectFactory)
STORE_DEFINE_ABSTRACT(TValueFactory, TColumnExpressionFactory)
STORE_DEFINE_ABSTRACT(TCaseFactory, TColumnExpressionFactory)
STORE_DEFINE_ABSTRACT(TCase_WhenThenFactory, TSqlObjectFactory)
STORE_DEFINE_ABSTRACT(TSqlQueryFactory, TSqlObjectFactory)
STORE_DEFINE_ABSTRACT(TSourceFactory, TSqlObjectFactory)
STORE_DEFINE_ABSTRACT(TPredicateComparison_CommonFactory, TPredicateFactory)
STORE_DEFINE_ABSTRACT(TPredicateTextSearchFactory, TPredicateComparison_CommonFactory)
STORE_DEFINE_ABSTRACT(TPredicateInFactory, TPredicateFactory)

const TComponentClass& TParameterFactory::StaticClass() {
  // Built once, on the first call. Calling the parent's StaticClass inside makes sure the parent's
  // metadata exists first, whatever the initialisation order of the source files.
  static const TComponentClass cls = [] {
    TComponentClass c("TParameterFactory", &TColumnExpressionFactory::StaticClass(), nullptr);
    // The quoted text is the published property name, so changing it affects trees that are
    // already stored, while renaming the C++ field does not.
    c.AddString("ParameterName", &TParameterFactory::ParameterName);
    return c;
  }();
  return cls;
}

void TParameterFactory::DoBuildFactory(const TSqlObject& node) {
  // The base goes first here and in the other overrides, so each level fills only its own fields.
  TColumnExpressionFactory::DoBuildFactory(node);
  ParameterName = NodeAs<TParameter>(node).get_ParameterName();
}

void TParameterFactory::DoBuildInstance(TSqlObject& node) const {
  TColumnExpressionFactory::DoBuildInstance(node);
  NodeAs<TParameter>(node).set_ParameterName(ParameterName);
}

const TComponentClass& TParamWithValueFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TParamWithValueFactory", &TParameterFactory::StaticClass(), nullptr);
    c.AddEnum("ParamType", &TParamWithValueFactory::ParamType, store::kParamTypeIds);
    // A reference to the owned value factory: written as its (empty) name, resolved by
    // Loaded after a read.
    dataschema::TPropertyInfo value;
    // Assembled by hand because the reference needs its own accessors, where the plain fields get
    // by with AddString, AddEnum and AddBoolean.
    value.Name = "Value";
    value.Kind = dataschema::TPropertyKind::ComponentRef;
    // A parameter without a value writes no reference at all.
    value.IsStored = [](const TPersistentComponent& o) {
      return static_cast<const TParamWithValueFactory&>(o).Value != nullptr;
    };
    value.GetString = [](const TPersistentComponent& o) {
      const TValueFactory* v = static_cast<const TParamWithValueFactory&>(o).Value;
      return v ? v->Name() : std::string();
    };
    // Ignores the text that was read. The pointer cannot be set from it here; Loaded finds the
    // value by its class once the components exist.
    value.SetString = [](TPersistentComponent&, const std::string&) {};
    c.AddProperty(std::move(value));
    return c;
  }();
  return cls;
}

// Compares addresses, not classes, so only the one factory that Value points to is held back from
// the child nodes.
bool TParamWithValueFactory::IsNeedInsertAsChild(const TPersistentComponent& component) const {
  return &component != Value;
}

void TParamWithValueFactory::Loaded() {
  TParameterFactory::Loaded();
  // Reset so that a second call starts afresh; otherwise the pointer from the first call would
  // trip the contract below.
  Value = nullptr;
  for (std::size_t i = 0; i < ComponentCount(); ++i) {
    TPersistentComponent* c = Components(i);
    // Skips other components and makes the static_cast below valid. If none matches, Value stays
    // null and the parameter is built without a value object.
    if (!c->InheritsFrom(TValueFactory::StaticClass())) continue;
    core::ContractFmt(Value == nullptr, "%s: у параметра больше одного значения", {ClassName()});
    Value = static_cast<TValueFactory*>(c);
  }
}

// Builds a temporary constant from the parameter's value and type and makes a factory of it. The
// temporary may die on return because TValueConstFactory keeps its own strings.
TValueFactory* TParamWithValueFactory::CreateValueFactory(const TSqlObject& node) {
  const auto& param = NodeAs<TParamWithValue>(node);
  const core::Variant v = param.get_Value();
  const std::string type = param.get_ValueType();
  // Null and Empty go through their own creators to stay distinct; the plain constructor is left
  // for real values.
  std::unique_ptr<TValueConst> value = v.IsNull()    ? TValueConst::CreateNull(type)
                                       : v.IsEmpty() ? TValueConst::CreateEmpty(type)
                                                     : std::make_unique<TValueConst>(v, type);
  return AsValueFactory(CreateSqlObjectFactory(*this, value.get()));
}

void TParamWithValueFactory::DoBuildFactory(const TSqlObject& node) {
  TParameterFactory::DoBuildFactory(node);
  ParamType = NodeAs<TParamWithValue>(node).get_ParamType();
  // A virtual call: TParamStaticFactory wraps the value object that is already there, other
  // classes get a new constant.
  Value = CreateValueFactory(node);
}

void TParamWithValueFactory::DoBuildInstance(TSqlObject& node) const {
  TParameterFactory::DoBuildInstance(node);
  // Narrower than the cast in DoBuildFactory: reading needs only a TParamWithValue, but
  // SetValueObj is called on a TParamStatic. A factory for another kind of parameter would have to
  // override this method.
  auto& param = NodeAs<TParamStatic>(node);
  param.set_ParamType(ParamType);
  // Without a value factory the node keeps the value it was created with; name and parameter type
  // are already set.
  if (!Value) return;
  std::unique_ptr<TSqlObject> value = Value->CreateInstance();
  // Checked before the static_cast, which would not notice a wrong class. Ownership then passes to
  // the parameter.
  core::Contract(value->IsA(TValue::ClassInfo), value->ClassName());
  param.SetValueObj(std::unique_ptr<TValue>(static_cast<TValue*>(value.release())));
}

// ---- CASE -------------------------------------------------------------------------------

STORE_DEFINE_SIMPLE(TCaseSearchFactory, TCaseFactory, TCaseSearch)
STORE_DEFINE_SIMPLE(TCaseSearch_WhenThenFactory, TCase_WhenThenFactory, TCaseSearch::TCaseSearchWhenThen)
STORE_DEFINE_SIMPLE(TCaseSimpleFactory, TCaseFactory, TCaseSimple)
STORE_DEFINE_SIMPLE(TCaseSimple_WhenThenFactory, TCase_WhenThenFactory, TCaseSimple::TCaseSimpleWhenThen)

// ---- expressions --------------------------------------------------------------------------

const TComponentClass& TExpressionFactory::StaticClass() {
  static const TComponentClass cls = [] {
    // ConcreteClass is used for factories that stand for a real node class; the abstract bases
    // above construct TComponentClass directly.
    TComponentClass c =
        store::ConcreteClass<TExpressionFactory>("TExpressionFactory", TColumnExpressionFactory::StaticClass());
    c.AddString("Expr", &TExpressionFactory::Expr);
    c.AddBoolean("IsPureSql", &TExpressionFactory::IsPureSql);
    return c;
  }();
  return cls;
}
// Ties the factory to the node class that GetInstanceClass returns.
STORE_DEFINE_INSTANCE_CLASS(TExpressionFactory, TExpression)

void TExpressionFactory::DoBuildFactory(const TSqlObject& node) {
  TColumnExpressionFactory::DoBuildFactory(node);
  const auto& e = NodeAs<TExpression>(node);
  Expr = e.get_Expr();
  IsPureSql = e.get_IsPureSql();
}

void TExpressionFactory::DoBuildInstance(TSqlObject& node) const {
  TColumnExpressionFactory::DoBuildInstance(node);
  auto& e = NodeAs<TExpression>(node);
  e.set_Expr(Expr);  // derives the pure-SQL flag from the text: the stored flag comes after
  // With the two calls swapped, a stored false would be overwritten whenever the text itself
  // counts as pure SQL.
  e.set_IsPureSql(IsPureSql);
}

// Has no build methods of its own, so Expr and IsPureSql travel through those of
// TExpressionFactory.
STORE_DEFINE_SIMPLE(TOraFTSRangeFactory, TExpressionFactory, TOraFTSRange)

const TComponentClass& TQualifiedFieldFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        store::ConcreteClass<TQualifiedFieldFactory>("TQualifiedFieldFactory", TColumnExpressionFactory::StaticClass());
    c.AddString("Alias", &TQualifiedFieldFactory::Alias);
    c.AddString("FieldName", &TQualifiedFieldFactory::FieldName);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TQualifiedFieldFactory, TQualifiedField)

void TQualifiedFieldFactory::DoBuildFactory(const TSqlObject& node) {
  TColumnExpressionFactory::DoBuildFactory(node);
  const auto& f = NodeAs<TQualifiedField>(node);
  Alias = f.get_Alias();
  FieldName = f.get_FieldName();
}

void TQualifiedFieldFactory::DoBuildInstance(TSqlObject& node) const {
  TColumnExpressionFactory::DoBuildInstance(node);
  auto& f = NodeAs<TQualifiedField>(node);
  // Written back exactly as read, so a field without an alias stays without one.
  f.set_Alias(Alias);
  f.set_FieldName(FieldName);
}

// The inherited build methods cast to TQualifiedField, so TQualifiedRField has to remain derived
// from it.
STORE_DEFINE_SIMPLE(TQualifiedRFieldFactory, TQualifiedFieldFactory, TQualifiedRField)
STORE_DEFINE_SIMPLE(TScalarFactory, TColumnExpressionFactory, TScalar)
STORE_DEFINE_SIMPLE(TTupleExpressionsFactory, TSqlObjectFactory, TTupleExpressions)

const TComponentClass& TOraFTSMarkerFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c =
        store::ConcreteClass<TOraFTSMarkerFactory>("TOraFTSMarkerFactory", TColumnExpressionFactory::StaticClass());
    c.AddBoolean("SortByScore", &TOraFTSMarkerFactory::SortByScore);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TOraFTSMarkerFactory, TOraFTSMarker)

void TOraFTSMarkerFactory::DoBuildFactory(const TSqlObject& node) {
  TColumnExpressionFactory::DoBuildFactory(node);
  // The flag is the only state stored for a marker.
  SortByScore = NodeAs<TOraFTSMarker>(node).get_SortByScore();
}

void TOraFTSMarkerFactory::DoBuildInstance(TSqlObject& node) const {
  TColumnExpressionFactory::DoBuildInstance(node);
  NodeAs<TOraFTSMarker>(node).set_SortByScore(SortByScore);
}

// ---- values -------------------------------------------------------------------------------

const TComponentClass& TValueConstFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = store::ConcreteClass<TValueConstFactory>("TValueConstFactory", TValueFactory::StaticClass());
    c.AddString("Value", &TValueConstFactory::Value);
    c.AddString("ValueType", &TValueConstFactory::ValueType);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TValueConstFactory, TValueConst)

void TValueConstFactory::DoBuildFactory(const TSqlObject& node) {
  TValueFactory::DoBuildFactory(node);
  const auto& v = NodeAs<TValueConst>(node);
  ValueType = v.get_ValueType();
  // Goes through the variant serialiser, whose Deserialize in NewInstance is the reverse step; the
  // two must stay a pair.
  Value = dataschema::TVariantSerializer::Serialize(v.get_Value());
}

// The value is set after its type. Null and Empty are kept as they are: the value setter
// would turn a Null of type "UNKNOWN" into Empty.
std::unique_ptr<TSqlObject> TValueConstFactory::NewInstance() const {
  // Empty text skips the deserialiser and yields a default variant, which then passes through the
  // same tests as any other.
  const core::Variant v = Value.empty() ? core::Variant() : dataschema::TVariantSerializer::Deserialize(Value);
  // Comparing addresses asks for exactly TValueConst. A derived factory with another node class
  // goes on to the general path below, because these creators would give it the wrong type of
  // node.
  if (&GetInstanceClass() == &TValueConst::ClassInfo) {
    // A Null keeps its type: with ValueType "UNKNOWN" it stays Null, where the setter would make
    // it Empty.
    if (v.IsNull()) return TValueConst::CreateNull(ValueType);
    if (v.IsEmpty()) return TValueConst::CreateEmpty(ValueType);
    return std::make_unique<TValueConst>(v, ValueType);
  }
  std::unique_ptr<TSqlObject> node = TValueFactory::NewInstance();
  auto& value = NodeAs<TValue>(*node);
  // Type before value, so that the value setter already sees the right type.
  value.set_ValueType(ValueType);
  value.set_Value(v);
  return node;
}

// Adds nothing for the constant on purpose of order: NewInstance has set type and value, and
// setting them again here would go through the setter that NewInstance avoids.
void TValueConstFactory::DoBuildInstance(TSqlObject& node) const { TValueFactory::DoBuildInstance(node); }

const TComponentClass& TValueRecIdFactory::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c = store::ConcreteClass<TValueRecIdFactory>("TValueRecIdFactory", TValueFactory::StaticClass());
    c.AddString("RecId", &TValueRecIdFactory::RecId);
    return c;
  }();
  return cls;
}
STORE_DEFINE_INSTANCE_CLASS(TValueRecIdFactory, TValueRecId)

void TValueRecIdFactory::DoBuildFactory(const TSqlObject& node) {
  TValueFactory::DoBuildFactory(node);
  // Takes the identifier's serialised text, which is also what the value setter receives on the
  // way back.
  RecId = NodeAs<TValueRecId>(node).get_Serialized();
}

void TValueRecIdFactory::DoBuildInstance(TSqlObject& node) const {
  TValueFactory::DoBuildInstance(node);
  // Empty text leaves the node as it was created, instead of giving it an empty string for an
  // identifier.
  if (!RecId.empty()) NodeAs<TValueRecId>(node).set_Value(core::Variant(RecId));
}

// ---- parameters ---------------------------------------------------------------------------

STORE_DEFINE_SIMPLE(TParamRefFactory, TParameterFactory, TParamRef)
STORE_DEFINE_SIMPLE(TParamStaticFactory, TParamWithValueFactory, TParamStatic)
STORE_DEFINE_SIMPLE(TQueryParamsFactory, TSqlObjectFactory, TQueryParams)

TValueFactory* TParamStaticFactory::CreateValueFactory(const TSqlObject& node) {
  // Reads the value object itself and not get_Value with get_ValueType, which would lose its
  // class.
  const TValue* value = NodeAs<TParamStatic>(node).GetValueObj();
  // The factory's class follows the class of the value, and AsValueFactory fails a contract if the
  // result is not a value factory.
  return AsValueFactory(CreateSqlObjectFactory(*this, value));
}

}  // namespace stmtree
