/*
 * Translates a stored request into a cursor query with the schema of the given connection; a
 * connection that has no schema description fails the contract before any translation begins.
 */
#include "browsers/requestcursor.h"

#include "core/exceptions.h"
#include "reqkit/storedrequest.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"

namespace qel {

std::unique_ptr<stmtree::TCursorSpecification> TranslateReqToCursor(ui::TDravoConnection& connection,
                                                                    const reqkit::TStoredRequest& request) {
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  core::Contract(schema != nullptr, "Соединение без описания базы данных");
  return reqkit::TranslateStoredRequest(request, *schema, request.MainTable);
}

}  // namespace qel
