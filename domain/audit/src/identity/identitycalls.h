// What both unification modes share: the database procedures under the retry rule, the
// stored requests of the library, the keys of the listed records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"

namespace reqkit {
struct TStoredRequest;
}
namespace ui {
class TDataSet;
class TDravoConnection;
struct TRecordListRow;
}  // namespace ui

namespace qel::detail {

// One execution: the procedure's answer, 0 done or kIdentityProcedureBusy; any other answer
// is refused with its code.
int CallIdentityProcedure(ui::TDravoConnection& connection, const std::string& procedure,
                          const std::vector<std::int64_t>& inputs);
// The retry rule: up to ten executions while the answer is busy, then the question; Yes
// starts another ten. True once done, false when the user gave up.
bool CallIdentityProcedureWithRetry(ui::TDravoConnection& connection, const std::string& procedure,
                                    const std::vector<std::int64_t>& inputs, const std::string& question);

// A stored request's text read; a text that does not parse raises EBadStoredRequest naming
// the request.
reqkit::TStoredRequest ReadIdentityRequest(const std::string& name, const std::string& xml);
// The stored request of that name with its parameters set by position, opened on the
// connection.
std::unique_ptr<ui::TDataSet> OpenIdentityRequest(ui::TDravoConnection& connection, const std::string& name,
                                                  const std::vector<std::int64_t>& params);

// The rows of table whose record id is one of the listed records' (in the list's order),
// with the fields asked for; a record deleted meanwhile is not among them.
struct TListedRecord {
  std::vector<core::Variant> Values;
};
std::vector<TListedRecord> ReadListedRecords(ui::TDravoConnection& connection, const std::string& table,
                                             const std::string& listKeyField,
                                             const std::vector<ui::TRecordListRow>& list,
                                             const std::vector<std::string>& fields);

}  // namespace qel::detail
