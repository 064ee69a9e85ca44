// Stored requests: requests the system keeps by GUID, each built by a C++ function with
// the SQL object model's fluent API, with its named parameters and its main table.
//
//   ui::RegisterStoredRequest("{A59DE54D-...}", "STR_KOAP", {{"ВидНаруш.", "INTEGER", "KIND"}},
//                             [] { return Cursor()->SetSelect(QuerySelect()->...Parameter("KIND")...); });
//   std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(connection, guid);
//   request->SetParam("ВидНаруш.", kind);
//   dataSet->SetRequest(request->TakeQuery());
//
// The registry is one per process; GUIDs are compared without regard to case. A
// parameter has the system's name (what callers set, without regard to case) and the
// name the tree uses for it, which must be a query-parameter identifier (a Latin
// letter, then Latin letters, digits, $ or _; by default the system's name itself). A
// builder refers to its parameters by that name (Parameter("KIND")); loading declares
// every registered parameter the tree does not declare itself, with a Null value of its
// type. Errors are EStoredRequestError naming the GUID or the parameter: a GUID
// registered twice, an unknown GUID, an undeclared parameter, a value that does not fit
// its parameter's type. Nothing is registered or changed then.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "sqlmodel/fluent.h"

namespace stmtree {
class TCursorSpecification;
}

namespace ui {

class TDravoConnection;

class EStoredRequestError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EStoredRequestError"; }
};

struct TStoredRequestParam {
  std::string Name;
  std::string TypeId;   // a value-type name of the dictionary
  std::string SqlName{};  // the tree's name; empty: Name
  const std::string& TreeName() const { return SqlName.empty() ? Name : SqlName; }
};

using TStoredRequestBuilder = std::function<stmtree::ICursorSpecificationPtr()>;

// A loaded request; the caller owns it and its tree.
class TStoredRequest {
 public:
  TStoredRequest(std::string guid, std::string mainTable, std::vector<TStoredRequestParam> params,
                 std::unique_ptr<stmtree::TCursorSpecification> query);
  ~TStoredRequest();

  const std::string& Guid() const { return guid_; }
  const std::string& MainTable() const { return mainTable_; }
  const std::vector<TStoredRequestParam>& Params() const { return params_; }
  // The tree; nullptr once taken.
  stmtree::TCursorSpecification* Query() const { return query_.get(); }
  std::unique_ptr<stmtree::TCursorSpecification> TakeQuery();

  // Sets a registered parameter, converted to its type. Raises EStoredRequestError
  // "Параметр \"%s\" не объявлен в хранимом запросе %s" for another name and "Значение
  // %s не подходит параметру \"%s\" хранимого запроса %s" for a value of another type.
  void SetParam(const std::string& name, const core::Variant& value);
  core::Variant GetParam(const std::string& name) const;

 private:
  const TStoredRequestParam& FindParam(const std::string& name) const;

  std::string guid_;
  std::string mainTable_;
  std::vector<TStoredRequestParam> params_;
  std::unique_ptr<stmtree::TCursorSpecification> query_;
};

// Raises EStoredRequestError "Хранимый запрос %s уже зарегистрирован" for a GUID given
// before, and for an empty GUID or main table, a missing builder, a parameter named
// twice, of an unknown type or whose tree name is no query-parameter identifier.
void RegisterStoredRequest(const std::string& guid, const std::string& mainTable,
                           std::vector<TStoredRequestParam> params, TStoredRequestBuilder builder);
// False when the GUID was not registered.
bool UnregisterStoredRequest(const std::string& guid);
bool IsStoredRequestRegistered(const std::string& guid);

// A new request built for the connection. Raises EStoredRequestError "Хранимый запрос
// %s не найден" for an unknown GUID; the main table must be in the connection's
// dictionary (core::EError naming it otherwise); what the builder raises reaches the
// caller.
std::unique_ptr<TStoredRequest> LoadStoredRequest(TDravoConnection& connection, const std::string& guid);

}  // namespace ui
