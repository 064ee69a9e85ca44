/*
 * Keeps the ordered records of a memory table and the list of changes that can be taken back.
 * Insert, Modify and Remove alter Records first and then go through Record, which numbers the
 * change and adds it to the delta while Versioning is on. Undo and Rollback both reverse changes
 * through Revert, the first for a single change and the second for the whole delta. Discard
 * touches Records alone.
 */
#include "memtabledata.h"

#include <algorithm>

#include "core/exceptions.h"

namespace memtable {

int TMemTableData::IndexOf(std::int64_t recordId, int hint) const {
  // A wrong or outdated hint costs only the full scan below; the default -1 fails the range check
  // and goes straight to it.
  if (hint >= 0 && hint < static_cast<int>(Records.size()) && Records[hint].RecordID == recordId) return hint;
  for (size_t i = 0; i < Records.size(); ++i)
    if (Records[i].RecordID == recordId) return static_cast<int>(i);
  return -1;
}

TMemChange TMemTableData::Record(TChangeKind kind, int position, std::int64_t recordId, core::VariantArray oldValues,
                                 core::VariantArray newValues) {
  TMemChange change;
  change.Entry.Kind = kind;
  change.Entry.RecordID = recordId;
  change.Entry.OldValues = std::move(oldValues);
  change.Entry.NewValues = std::move(newValues);
  change.Position = position;
  change.Serial = ++lastSerial_;
  // Undo reads this flag and not Versioning, so switching versioning later does not alter how this
  // change is undone.
  change.Versioned = Versioning;
  if (Versioning) delta_.push_back(change);
  return change;
}

TMemChange TMemTableData::Insert(int position, TMemRecord record) {
  core::Contract(position >= 0 && position <= static_cast<int>(Records.size()), "Место записи вне таблицы в памяти");
  // The id and values are taken out first because the record is moved into Records below.
  const std::int64_t id = record.RecordID;
  core::VariantArray values = record.Values;
  Records.insert(Records.begin() + position, std::move(record));
  return Record(TChangeKind::Inserted, position, id, {}, std::move(values));
}

TMemChange TMemTableData::Modify(int position, core::VariantArray values) {
  TMemRecord& record = Records.at(position);
  core::VariantArray old = std::move(record.Values);
  record.Values = values;
  return Record(TChangeKind::Modified, position, record.RecordID, std::move(old), std::move(values));
}

TMemChange TMemTableData::Remove(int position) {
  TMemRecord record = std::move(Records.at(position));
  Records.erase(Records.begin() + position);
  return Record(TChangeKind::Deleted, position, record.RecordID, std::move(record.Values), {});
}

void TMemTableData::Revert(const TMemChange& change) {
  const int index = IndexOf(change.Entry.RecordID, change.Position);
  switch (change.Entry.Kind) {
    case TChangeKind::Inserted:
      if (index >= 0) Records.erase(Records.begin() + index);
      break;
    case TChangeKind::Modified:
      if (index >= 0) {
        Records[index].Values = change.Entry.OldValues;
        Records[index].Lent = false;
      }
      break;
    case TChangeKind::Deleted: {
      if (index >= 0) break;  // already back
      // Discard may have shortened the list since the delete, so the position is clamped: 5 with
      // three records left becomes 3, the end.
      const int position = std::clamp(change.Position, 0, static_cast<int>(Records.size()));
      Records.insert(Records.begin() + position, TMemRecord{change.Entry.RecordID, change.Entry.OldValues});
      break;
    }
  }
}

void TMemTableData::Undo(const TMemChange& change) {
  Revert(change);
  if (!change.Versioned) return;
  auto it = std::find_if(delta_.begin(), delta_.end(), [&](const TMemChange& c) { return c.Serial == change.Serial; });
  if (it != delta_.end()) delta_.erase(it);
}

void TMemTableData::Discard(int position, int count) {
  core::Contract(position >= 0 && count >= 0 && position + count <= static_cast<int>(Records.size()),
                 "Записи вне таблицы в памяти");
  Records.erase(Records.begin() + position, Records.begin() + position + count);
}

void TMemTableData::Rollback() {
  // Newest first, since later entries build on earlier ones: for record 4 inserted as d and edited
  // to D, the name goes back to d before the record is removed.
  for (auto it = delta_.rbegin(); it != delta_.rend(); ++it) Revert(*it);
  delta_.clear();
}

void TMemTableData::Clear() {
  Records.clear();
  delta_.clear();
}

}  // namespace memtable
