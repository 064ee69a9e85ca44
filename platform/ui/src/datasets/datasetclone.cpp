/*
 * Makes a new, unopened dataset on the source's connection and copies the table name, a forced
 * cursor request and the plain attributes. A broadcast event then lets subscribers add to the
 * clone before the caller receives it.
 */
#include "ui/datasetclone.h"

#include <string>

#include "core/events.h"
#include "core/exceptions.h"
#include "sqlmodel/statements.h"
#include "ui/connection.h"
#include "ui/dataset.h"

namespace ui {

const char* const evDataSetCloned = "SGYBXYD4";

std::unique_ptr<TDataSet> CloneDataSet(TDataSet& source, bool permitted) {
  TDravoConnection* connection = source.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных без соединения нельзя скопировать");
  std::unique_ptr<TDataSet> clone = connection->CreateDataSet();
  if (!source.GetTableName().empty()) clone->SetTableName(source.GetTableName());
  if (stmtree::TSqlQuery* request = source.GetRequest(); request && source.GetForceRequest()) {
    // The request is copied because each dataset owns and frees its query.
    auto copy = request->CloneAs<stmtree::TSqlQuery>();
    if (copy->IsA<stmtree::TCursorSpecification>())
      clone->SetRequest(std::unique_ptr<stmtree::TCursorSpecification>(
          static_cast<stmtree::TCursorSpecification*>(copy.release())));
  }
  for (const std::string& id : source.AttrIds())
    if (!source.get_AttrObject(id)) clone->AddAttr(id, source.get_Attr(id));
  TDataSetClonedEvent payload{&source, clone.get(), permitted};
  // The clone is still owned here, so a throwing handler destroys it.
  core::SendEvent(nullptr, evDataSetCloned, &payload);
  return clone;
}

}  // namespace ui
