/*
 * Copies a record into a new one, within one dataset or between two. The new record is inserted
 * first, under a mark that IsRecordBeingDoubled reads; then the values are copied, except record
 * ids, service fields and the names handlers exclude. Copy presets are applied last, over the
 * copied values. A failure after the insert cancels the new record.
 */
#include "ui/recorddouble.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/servicefields.h"

namespace ui {

const char* const evRecordDoubleExcludedFields = "G2LP038KB";

namespace {

// The source record as it stood before the copy began: the source's own cursor stands on
// the new record when the copy is made in the source dataset itself.
class TSourceRecord : public TDataSet {
 public:
  explicit TSourceRecord(const TDataSet& source) : TDataSet(source.GetDBConnection()) {
    for (int i = 0; i < source.FieldCount(); ++i) {
      infos_.push_back(source.Fields(i).Info());
      values_.push_back(source.Fields(i).get_Value());
    }
    SetTableName(source.GetTableName());
    // Opened last, because the overrides below read infos_ and values_, which must be filled by
    // then.
    Open();
  }
  // Closed here because virtual calls made from the base destructor would no longer reach this
  // class.
  ~TSourceRecord() override { Close(); }
  const char* ClassName() const override { return "TSourceRecord"; }

 protected:
  void InternalOpen() override {
    SetupFields(infos_);
    fetched_ = false;
  }
  int InternalFetch(int count) override {
    // The snapshot holds exactly one row, so the second fetch after an opening answers 0.
    if (fetched_ || count <= 0) return 0;
    fetched_ = true;
    AppendFetchedRecord(values_);
    return 1;
  }
  void InternalWrite(TTriggerOperation) override {
    core::Contract(false, "G2LP038KB: the source of a copy is not written");
  }

 private:
  TFieldInfoList infos_;
  std::vector<core::Variant> values_;
  bool fetched_ = false;
};

bool Named(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return core::SameText(n, name); });
}

void CopyValues(const TDataSet& source, TDataSet& copy, const std::vector<std::string>& excluded) {
  const std::vector<std::string> service = CollectServiceFields(copy);
  for (int i = 0; i < source.FieldCount(); ++i) {
    const TField& from = source.Fields(i);
    TField* to = copy.FindField(from.FieldName());
    // Fields the copy lacks are skipped, and the record id is left out so that the new record does
    // not take over the source's identity.
    if (!to || (to->Info().Spec && to->Info().Spec->IsRecordId())) continue;
    if (Named(excluded, from.FieldName()) || Named(service, to->FieldName())) continue;
    to->set_Value(from.get_Value());
  }
}

}  // namespace

bool IsRecordBeingDoubled(const TDataSet& dataSet) { return !dataSet.get_Attr(kRecordDoublingAttr).IsNull(); }

void DoubleRecord(TDataSet& source, TDataSet& copy) {
  std::unique_ptr<TSourceRecord> snapshot;
  if (&source == &copy) snapshot = std::make_unique<TSourceRecord>(source);
  TDataSet& from = snapshot ? static_cast<TDataSet&>(*snapshot) : source;

  // The record is new, but it is no new object: its presets are those of a copy.
  copy.set_Attr(kRecordDoublingAttr, core::Variant(true));
  try {
    copy.Insert();
  } catch (...) {
    // The mark must go on both exits: left behind, it would make a later plain insert look like a
    // copy.
    copy.DeleteAttr(kRecordDoublingAttr);
    throw;
  }
  copy.DeleteAttr(kRecordDoublingAttr);

  try {
    TRecordDoubleEvent doubled{&from, &copy, {}};
    core::SendEventEx(nullptr, evRecordDoubleExcludedFields, &doubled,
                      [&](core::TComEvent&) { CopyValues(from, copy, doubled.ExcludedFields); });
    if (TDataSetRecordController* controller = GetRecordController(&copy)) controller->ApplyPresets(true);
  } catch (...) {
    // Drops the partly filled record before the error travels on.
    copy.Cancel();
    throw;
  }
}

}  // namespace ui
