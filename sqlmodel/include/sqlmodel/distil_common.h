// The per-call state of distillation, the distiler base class with the operations the
// per-node distilers share, and the error protocol.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "sqlmodel/distil_dbcrec.h"
#include "sqlmodel/sqlobject.h"

namespace stmtree {

class TNamesResolver;
class TSqlQuery;
class TColumnExpression;
class TQualifiedField;
class TExpression;
class TSelectedColumn;
class TParameter;
class TParamRef;

// A list of nodes that does not own them. Each entry watches its node's liveness, so a
// node freed after it was listed (replaced by an enclosing distiler) drops out.
class TDistilNodeList {
 public:
  // Appends unless the node is listed already.
  void Add(TSqlObject* node);
  bool Contains(const TSqlObject* node) const;
  // The live nodes in order.
  std::vector<TSqlObject*> Items() const;
  bool IsEmpty() const { return Items().empty(); }
  size_t Count() const { return entries_.size(); }
  // The node of entry index, nullptr when it has been freed since.
  TSqlObject* LiveAt(size_t index) const;
  void Clear() { entries_.clear(); }

 private:
  std::vector<std::pair<TSqlObject*, std::weak_ptr<void>>> entries_;
};

// Declared parameters that distillation made obsolete. They stay in the tree while
// distillation runs; Release takes them out and frees them (success of the entry
// point); when the entry point fails the tree frees them with itself.
class TQParamsForDestroy {
 public:
  void Add(TParameter* param);
  bool Contains(const TParameter* param) const;
  void Release();

 private:
  TDistilNodeList list_;
};

// A contract with a fixed message, built only when it fails.
inline void DistilContract(bool condition, const char* message) {
  if (!condition) core::Contract(false, message);
}

// The node as T when it is of class T or a descendant (a class-table test, cheaper than
// dynamic_cast across library boundaries); nullptr otherwise.
template <class T>
inline T* DistilCast(const TSqlObject* node) {
  return node && node->IsA(T::ClassInfo) ? static_cast<T*>(const_cast<TSqlObject*>(node)) : nullptr;
}

// What the caller expects of the node being distilled.
struct TDistilationParamsIn {
  std::string ValueType = "UNKNOWN";  // the type a literal or parameter here must take
  bool TopLevel = false;              // the outermost statement of a distillation
  // The field whose type ValueType is ("alias.name"), named when a value cannot take it.
  std::string ForField;
};

struct TDistilerState {
  const TDbcRec* Dbc = nullptr;
  TNamesResolver* Resolver = nullptr;  // not owned
  TSqlObject* Obj = nullptr;
  TSqlQuery* RootQuery = nullptr;  // the root statement of Obj, fixed at construction
  // The caller's expectations, not a copy of them: a state lives only within the call
  // that made it, and every node distilled makes one.
  const TDistilationParamsIn& ParamsIn = NoExpectations();
  TDistilNodeList* NotDistilated = nullptr;
  TDistilNodeList* ParamRefs = nullptr;
  TQParamsForDestroy* QParamsForDestroy = nullptr;

  TDistilerState() = default;
  TDistilerState(TSqlObject* obj, const TDbcRec* dbc, TNamesResolver* resolver, const TDistilationParamsIn& in,
                 TDistilNodeList* notDistilated, TDistilNodeList* paramRefs, TQParamsForDestroy* qparams);
  TDistilerState(TSqlObject* obj, const TDbcRec* dbc);
  TDistilerState(TSqlObject* obj, const TDistilerState& state);
  TDistilerState(TSqlObject* obj, const TDistilationParamsIn& in, const TDistilerState& state);

  const TStmtreeDBSupport& DBSupport() const { return *Dbc->DBSupport; }
  // The expectations of a state made without any (the defaults of TDistilationParamsIn).
  static const TDistilationParamsIn& NoExpectations();
  // Contracts: the parameter sits in a parameter list and the list exists.
  void MarkQParamForDestroy(TParameter* param) const;
};

// Base of every distiler. Distilers hold no data: one instance of each lives in the
// registry and everything a call needs travels in the state.
class TCommonDistiler {
 public:
  virtual ~TCommonDistiler() = default;
  virtual const char* ClassName() const = 0;

  // Contract: State.Obj is assigned; then do_Distilate.
  TSqlObject* Distilate(const TDistilerState& state) const;
  // Distils State.Obj; returns the node now in its place (or nullptr).
  virtual TSqlObject* do_Distilate(const TDistilerState& state) const;
  virtual bool IsMy(const TSqlObject* obj) const;
  // The class outside which IsMy answers false without looking further, so that the
  // dispatch asks only the distilers that may take a node of a given class; nullptr
  // when IsMy must be asked of every node.
  virtual const TSqlClassInfo* NodeClass() const { return nullptr; }

  static void AddNotDistilatedObject(TSqlObject* obj, const TDistilerState& state);
  // new takes old's position and role id; old is freed.
  static TSqlObject* DoReplace(TSqlObject* old, std::unique_ptr<TSqlObject> node);
  // Raises "В выражении %s использование RecordId недопустимо" for a record-id field.
  static TColumnExpression* check_NotRecordId(TColumnExpression* expr, const TDistilerState& state);
  static std::string FieldAliasPart(const TQualifiedField* field);
  static std::string FieldAliasPart(const TSqlObject* expr, const std::string& alias);
  // Alias of the main table of the statement holding expr, else its table name.
  static std::string GetMainTableNameOrAlias(const TSqlObject* expr);
  // The nearest TSelectedColumn above expr, nullptr when a statement comes first.
  static TSelectedColumn* GetColumnThatContainsThisExpr(const TSqlObject* expr);
  // Wraps expr in the dialect's upper-case function unless caseSensitive or wrapped.
  static TColumnExpression* WrapWithUpper(TColumnExpression* expr, bool caseSensitive, const TDistilerState& state);

 protected:
  // Distils a node below the own one: inherited ParamsIn / expecting a type; no skip list.
  static TSqlObject* DistilChild(TSqlObject* child, const TDistilerState& state,
                                 std::initializer_list<const TSqlClassInfo*> allowed);
  static TSqlObject* DistilChildExpecting(TSqlObject* child, const std::string& valueType, const TDistilerState& state,
                                          std::initializer_list<const TSqlClassInfo*> allowed);
};

// The statement holding obj (a TCursorSpecification stands for its SELECT); nullptr
// when that would be obj itself or obj is nullptr.
TSqlQuery* GetParentQueryEx(const TSqlObject* obj);
// A field by name (not "*", not a record id) of exactly TQualifiedField/TQualifiedRField.
bool IsQField(const TSqlObject* obj);
// A comparison of a record-id field with a parameter holding a record-id value.
bool IsByRecIdComparison(const TSqlObject* obj);
bool IsSimpleComparison(const TSqlObject* obj);
// A literal or a parameter (TValue or TParameter).
bool IsValueOrParameter(const TSqlObject* obj);
// Two value-type names that are equal without regard to case, or one is "UNKNOWN".
bool IsCompatibleTypes(const std::string& a, const std::string& b);
// What a literal or parameter compared with (or assigned to) the resolved column must
// take: the column's type, and for a field its name ("alias.name") for refusals.
TDistilationParamsIn ExpectingTypeOf(TColumnExpression* column);

// Builds the error text (fields left unresolved) and writes the protocol with the SQL
// text of query to the application log.
void DoProtocol(TSqlObject* query, const std::vector<TSqlObject*>& list, std::string& text);

}  // namespace stmtree
