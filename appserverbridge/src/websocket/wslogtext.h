// Texts the websocket link shows of a request in its log lines and in the statement text
// of its errors (session ids go through appserver::SessionIdForLog): parameter lists
// with the values of secret parameters hidden (the list of secret
// names is the engine's, appserver::IsSecretName).
#pragma once

#include <string>

#include "core/variant.h"

namespace apsbridge::websocket {

// True for Null, Empty and an array without elements.
bool ParamsEmpty(const core::Variant& params);

// SQL parameters [name, value, type code]: the value of a secret-named one hidden.
core::Variant ShownSqlParams(const core::Variant& params);
// Procedure parameters [direction, type code, value]: they carry no names, so every
// value is hidden when the procedure's text names a secret.
core::Variant ShownProcedureParams(const std::string& procedureText, const core::Variant& params);

}  // namespace apsbridge::websocket
