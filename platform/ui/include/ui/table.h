// TDBTable: a dataset over one table of the dictionary that builds its own request from
// its layout (layout.h) each time it opens, unless a request was forced on it
// (SetRequest). It keeps the table's total record count: known once counted
// (CalcTotalRecordCount) or once every row has been fetched, and followed by its own
// inserts and deletes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/dataset.h"
#include "ui/layout.h"

namespace ui {

// The table interface of the framework.
class IDBTable {
 public:
  virtual ~IDBTable() = default;
  virtual void CalcTotalRecordCount() = 0;
  virtual std::uint32_t GetTotalRecordCount() = 0;
  virtual bool IsRecordCountKnown() = 0;
  virtual bool IsFullTable() const = 0;
  virtual bool GetEmptyTable() const = 0;
};

// A dataset whose request a layout builds (interface id {6D2B9A41-3E7C-4F10-8B5A-2C9E71D0F4A3}):
// the table datasets of both connection kinds, so that code adds named requests to either.
class ILayoutDataSet {
 public:
  static constexpr const char* kIID = "{6D2B9A41-3E7C-4F10-8B5A-2C9E71D0F4A3}";
  virtual ~ILayoutDataSet() = default;
  virtual TCustomDataSetLayout& Layout() = 0;
};

// A dataset that takes one more record by its record id and stands on it (interface id
// {0F1140C4-54C8-4CF5-972B-9FCEF3B0C15D}): code that has written a record elsewhere shows
// it in an open list without reading the list again.
class IRecordPositioning {
 public:
  static constexpr const char* kIID = "{0F1140C4-54C8-4CF5-972B-9FCEF3B0C15D}";
  virtual ~IRecordPositioning() = default;
  // Adds the record after the records held and answers its number (RecNo); 0 when the
  // database has no such record. With moveTo the dataset stands on it.
  virtual int AddRecByRecId(const std::string& recId, bool moveTo) = 0;
};

// The layout of a table dataset; nullptr for a dataset that has none.
TCustomDataSetLayout* DataSetLayout(TDataSet& dataSet);

// A table dataset whose layout names the fields it fetches collects them each time it
// builds its request: "HK73JX4PO" goes out on the dataset (payload TCollectFieldsEvent)
// with the layout's names, handlers append the names they need fetched as well (a name
// the table lacks fails the request as the layout's own would), and the request fetches
// the collected list. The layout itself keeps its names. A layout naming no field fetches
// every field and asks nobody.
extern const char* const evDataSetCollectFields;  // "HK73JX4PO"

struct TCollectFieldsEvent {
  TDataSet* DataSet = nullptr;
  std::vector<std::string>* FieldNames = nullptr;
};

// The layout a table dataset builds its request from: its own, with the collected names.
TCustomDataSetLayout CollectLayoutFields(TDataSet& dataSet, const TCustomDataSetLayout& layout);

class TDBTable : public TDataSet, public IDBTable, public ILayoutDataSet {
 public:
  explicit TDBTable(TDravoConnection* connection = nullptr);
  ~TDBTable() override;
  const char* ClassName() const override { return "TDBTable"; }

  TCustomDataSetLayout& Layout() override { return layout_; }
  THintFirstRowsImpl& HintFirstRows() { return hint_; }
  void* GetInterface(std::string_view iid) override;
  // The one-record request of the last request built (nullptr before the first open).
  stmtree::TCursorSpecification* GetFetchRecordQuery() const { return fetchRecordQuery_.get(); }

  // The total from the record counter of the layout's rows.
  void CalcTotalRecordCount() override;
  // The greater of the records held and the counted total.
  std::uint32_t GetTotalRecordCount() override;
  // True with no records; else the total is taken from the records held once the cursor
  // has ended (and fewer than FetchMaxRecords are held), and known while it is above 0.
  bool IsRecordCountKnown() override;
  // True when the layout carries no requests.
  bool IsFullTable() const override { return !layout_.HasRequests(); }
  bool GetEmptyTable() const override { return false; }

 protected:
  void DoBeforeOpen() override;
  void AfterWrite(TTriggerOperation operation) override;
  // Builds the request from the layout (row limit: 1 when opening empty, none when
  // unidirectional or unlimited, else FetchMaxRecords) and sends "KMYLGMPQY".
  void PrepareSQL();

 private:
  TCustomDataSetLayout layout_;
  THintFirstRowsImpl hint_;
  std::unique_ptr<stmtree::TCursorSpecification> fetchRecordQuery_;
  std::uint32_t total_ = 0;
};

}  // namespace ui
