// A stored request: what a user composed in the request editor and the database keeps as
// XML (a BLOB). It names one main table, its conditions and the parameters it declares.
//
//   <request table="NADZORLC">
//     <param name="LVL" type="INTEGER">5</param>
//     <where op="and">
//       <compare field="Уровень" op="&lt;=" param="LVL"/>
//       <compare field="Фамилия" op="=" type="STRING" value="О'Нил"/>
//       <group op="or" not="true"> ... </group>
//       <isnull field="ДатаСмерти"/>
//     </where>
//   </request>
//
// The reader parses without DTDs, external entities or network access; a document larger
// than kMaxStoredRequestBytes, or conditions nested deeper than kMaxConditionDepth, is
// refused. Every refusal raises EBadStoredRequest with its reason; nothing is half-read.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "sqlmodel/fluent.h"

namespace dataschema {
class IDBSchemaSpec;
}
namespace stmtree {
class TCursorSpecification;
}

namespace reqkit {

inline constexpr size_t kMaxStoredRequestBytes = 1 << 20;
inline constexpr int kMaxConditionDepth = 32;

class EBadStoredRequest : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EBadStoredRequest"; }
};

// A declared parameter; Value is Null when the declaration has no text.
struct TStoredParam {
  std::string Name;
  std::string ValueType;  // a value-type name of dataschema/fieldtypes.h
  std::string ValueText;
  bool HasValue = false;
};

enum class TStoredCondKind { Group, Compare, IsNull };

// One node of the conditions. A group joins its items with AND or OR; a comparison sets a
// field of the main table against a constant (ValueText of ValueType, or the field's type
// when none is given) or a declared parameter.
struct TStoredCondition {
  TStoredCondKind Kind = TStoredCondKind::Group;
  bool Negated = false;
  bool OrGroup = false;                 // Group
  std::vector<TStoredCondition> Items;  // Group
  std::string Field;                    // Compare, IsNull
  std::string Operation;                // Compare: = <> < <= > >=
  std::string ParamName;                // Compare: a declared parameter, or empty
  std::string ValueType;                // Compare with a constant
  std::string ValueText;
};

struct TStoredRequest {
  std::string MainTable;
  std::vector<TStoredParam> Params;
  TStoredCondition Where;  // a group; no items: the request has no conditions
};

// Reads the XML of a stored request (UTF-8).
TStoredRequest ReadStoredRequest(const std::string& xml);

// The request as a cursor query that selects every field of the main table under
// the given alias, with the request's conditions as its WHERE (absent when there are none)
// and its parameters declared. The table, its fields and the value types are checked
// against the dictionary; a reference to an undeclared parameter and a constant that is
// not of its type are refused (EBadStoredRequest). Constants become value nodes, never
// SQL text.
std::unique_ptr<stmtree::TCursorSpecification> TranslateStoredRequest(const TStoredRequest& request,
                                                                      const dataschema::IDBSchemaSpec& schema,
                                                                      const std::string& alias);

// Values given to declared parameters by name (compared without regard to Latin case).
using TBoundParamValues = std::vector<std::pair<std::string, core::Variant>>;

// The request's conditions alone, over the main table under the given alias, with every
// parameter carried inline as a value node: the bound value when `bound` names the
// parameter, else its declared one. Checked as TranslateStoredRequest checks; nullptr
// when the request has no conditions.
stmtree::IPredicatePtr TranslateStoredCondition(const TStoredRequest& request, const dataschema::IDBSchemaSpec& schema,
                                                const std::string& alias, const TBoundParamValues& bound = {});

}  // namespace reqkit
