// A dataset of the tests whose records are given in memory: fields from a field list,
// rows handed over before Open, writes kept by the dataset itself (through the
// connection's transaction, as every post). A fixture, not the system's memory table.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ui/dataset.h"

namespace ui_test {

class TMemoryTestDataSet : public ui::TDataSet {
 public:
  TMemoryTestDataSet(ui::TDravoConnection* connection, ui::TFieldInfoList fields,
                     std::vector<std::vector<core::Variant>> rows = {})
      : ui::TDataSet(connection), infos_(std::move(fields)), rows_(std::move(rows)) {}
  ~TMemoryTestDataSet() override { Close(); }
  int Writes() const { return writes_; }

 protected:
  void InternalOpen() override {
    SetupFields(infos_);
    next_ = 0;
  }
  int InternalFetch(int count) override {
    int n = 0;
    for (; n < count && next_ < rows_.size(); ++n) AppendFetchedRecord(rows_[next_++]);
    return n;
  }
  void InternalWrite(ui::TTriggerOperation) override { ++writes_; }

 private:
  ui::TFieldInfoList infos_;
  std::vector<std::vector<core::Variant>> rows_;
  std::size_t next_ = 0;
  int writes_ = 0;
};

inline ui::TFieldInfo TextField(const std::string& name, const std::string& type = "STRING") {
  ui::TFieldInfo info;
  info.Name = name;
  info.TypeId = type;
  info.Size = 20;
  return info;
}

}  // namespace ui_test
