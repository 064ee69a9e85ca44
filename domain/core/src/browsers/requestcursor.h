// A stored request as a cursor query of a connection: the record-choice dialog
// and the browsers pass the result to SetSqlRequest.
#pragma once

#include <memory>

namespace reqkit {
struct TStoredRequest;
}
namespace stmtree {
class TCursorSpecification;
}
namespace ui {
class TDravoConnection;
}

namespace qel {

// The request translated against the connection's dictionary, its main table under its own
// name as alias; raises reqkit::EBadStoredRequest for a request the dictionary refuses.
std::unique_ptr<stmtree::TCursorSpecification> TranslateReqToCursor(ui::TDravoConnection& connection,
                                                                    const reqkit::TStoredRequest& request);

}  // namespace qel
