// The versioning delta of a memory table: every insert, edit and delete made since the
// last commit or rollback, in the order made, each with the record's values before and
// after it and the record id it concerns. A resolver walks it to write the same changes
// to a database; applied in order, the entries lead from the committed records to the
// present ones (an insert then an edit of the same record gives two entries).
#pragma once

#include <cstdint>
#include <vector>

#include "core/variant.h"

namespace memtable {

enum class TChangeKind : std::uint8_t { Inserted, Modified, Deleted };

struct TDeltaEntry {
  TChangeKind Kind = TChangeKind::Inserted;
  std::int64_t RecordID = 0;     // the memory table's id of the record
  core::VariantArray OldValues;  // field values before the change; empty for an insert
  core::VariantArray NewValues;  // field values after the change; empty for a delete
};

using TDelta = std::vector<TDeltaEntry>;

}  // namespace memtable
