// Copying a record (row command 0): the copy, a new record in insert state, takes the
// source record's values. Before it does, "G2LP038KB" goes out (payload TRecordDoubleEvent)
// so that handlers name the fields the copy must not take; its default procedure then
// copies every field of the source that the copy has (by name, without regard to case),
// except the excluded ones, the copy's record-id fields and its table's service fields
// (servicefields.h: fields the program keeps, such as the object code of an accounting
// object or the department a record belongs to). A handler that passes the event on
// finds the copy filled when the call returns and may clear fields of it; the source
// is never changed.
//
//   ui::DoubleRecord(source, copy);   // copy may be source itself
//
// The new record gets the presets of a copy (recordcontroller.h: the OnCopy presets,
// applied once the copy is filled), not those of a new object.
#pragma once

#include <string>
#include <vector>

namespace ui {

class TDataSet;

extern const char* const evRecordDoubleExcludedFields;  // "G2LP038KB"

// Payload of "G2LP038KB": the current record of Source is being copied into the record
// DataSet inserts; handlers append to ExcludedFields.
struct TRecordDoubleEvent {
  TDataSet* Source = nullptr;
  TDataSet* DataSet = nullptr;
  std::vector<std::string> ExcludedFields;
};

// Inserts a new record into copy and fills it from source's current record as described
// above (source may be copy itself: the event's Source is then a read-only dataset of the
// record as it was). A handler that marks the event handled takes the copy over (the
// default copies nothing). When the event raises, the new record is cancelled.
void DoubleRecord(TDataSet& source, TDataSet& copy);

// The dataset attribute that marks the insert of a copy while the new record is made.
inline constexpr const char* kRecordDoublingAttr = "G2LP038KB_inserting";
bool IsRecordBeingDoubled(const TDataSet& dataSet);

}  // namespace ui
