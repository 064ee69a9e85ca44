// The data link of a data source: tDataLinkEventWraper follows the dataset of one data
// source (also when the source gets another, "HDJW9DSHM") and turns what the dataset
// reports into object events on the data source:
//   "B4C0J1ZNR"  the dataset scrolled (payload int*: the distance in records, 0 when
//                unknown, as after open),
//   "CXSM5P18N"  its layout changed (it opened with its fields; no payload),
//   "9CEGAEQX3"  the record changed (payload the TField* written, nullptr for the
//                whole record: a scroll),
//   "JXP02B3C8"  its editing state changed (no payload).
// A data source has at most one wrapper (AttachDataLink makes it or answers the one it
// has); the wrapper frees itself when the source closes.
#pragma once

#include "core/saferef.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {

class TDataSet;
class TDataSourceComponent;

extern const char* const evDataLinkScrolled;        // "B4C0J1ZNR"
extern const char* const evDataLinkLayoutChanged;   // "CXSM5P18N"
extern const char* const evDataLinkRecordChanged;   // "9CEGAEQX3"
extern const char* const evDataLinkEditingChanged;  // "JXP02B3C8"

class tDataLinkEventWraper : public core::TWBaseClass {
 public:
  explicit tDataLinkEventWraper(TDataSourceComponent& source);
  ~tDataLinkEventWraper() override;
  const char* ClassName() const override { return "tDataLinkEventWraper"; }
  TDataSourceComponent* DataSource() const { return source_.Get(); }
  TDataSet* DataSet() const { return dataSet_.Get(); }

 private:
  void Follow();
  void Leave();
  void OnDataSetChange(core::TComEvent& event);
  void OnScroll(core::TComEvent& event);
  void OnOpen(core::TComEvent& event);
  void OnFieldChange(core::TComEvent& event);
  void OnStateChange(core::TComEvent& event);

  core::TSafeRef<TDataSourceComponent> source_;
  core::TSafeRef<TDataSet> dataSet_;
  int lastRecNo_ = 0;
};

// The wrapper of the source, made when it has none.
tDataLinkEventWraper& AttachDataLink(TDataSourceComponent& source);

}  // namespace ui
