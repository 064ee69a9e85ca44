// Reads (and the system's writes) the domain's server rules and procedures make on the application server's own session connection:
// a request built with the fluent API over schema-level names, distilled by the engine's
// dictionary and translated as a client's tree, without restrictions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appserver/engine.h"
#include "core/variant.h"
#include "dataschema/codevalue.h"
#include "sqlmodel/fluent.h"

namespace stmtree {
class TPredicate;
}

namespace qel::detail {

// The engine's dictionary as a shared pointer that does not own it (it outlives the call).
dataschema::IDBSchemaSpecPtr UnownedDictionary(const appserver::IEngine& engine);

// Every row of the request, each a Variant array in the client's form (codes as bytes).
std::vector<core::VariantArray> ReadEngineRows(appserver::IEngine& engine, appserver::IEngineSession& db,
                                               const stmtree::ICursorSpecificationPtr& request);

// Runs a data change tree built the same way on the session's connection, past the session's
// write rules: the system's own writes of the engine procedures. The rows it changed.
long long ExecuteEngineChange(appserver::IEngine& engine, appserver::IEngineSession& db,
                              const stmtree::ISqlQueryPtr& change);

// The WHERE of the request in its distilled form, taken out of it.
std::unique_ptr<stmtree::TPredicate> DistilledWhere(appserver::IEngine& engine,
                                                    const stmtree::ICursorSpecificationPtr& request);

// Who the session's account is in the domain: its USERS row's personal code and department,
// and the territorial organ ("Терр.орган" of S_OVD) of that department. Empty members when
// the login is no user code or the rows are missing.
struct TEngineSessionUser {
  std::optional<std::int64_t> Personal;
  dataschema::TCodeValue Depart;
  dataschema::TCodeValue Territorial;
};
TEngineSessionUser ReadEngineSessionUser(const std::string& login, appserver::IEngine& engine,
                                         appserver::IEngineSession& db);

}  // namespace qel::detail
