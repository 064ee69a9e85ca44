// TDravoDBkbmMW_Table: the table dataset of the middleware client connection, the one its
// CreateDataSet makes. It builds its own request from the table name and its layout
// (ui/layout.h) each time it opens, unless a request was forced on it, and keeps with it
// the one-record fetch-record query of the same columns (one parameter, the record id).
//
//   auto table = std::make_unique<TDravoDBkbmMW_Table>(&connection);
//   table->SetTableName("ITEMS");
//   table->Layout().SetFieldNames({"NAME"});
//   table->Open();                         // SELECT t.NAME, t.ID FROM ITEMS t ...
//   table->AddRecByRecId(recId, true);     // one more record, read on its own
//   table->SafeRefresh();                  // the current record read again
//
// Row limit of the built request: 1 while opening empty, none for a UniDirectional table or
// an unlimited FetchMaxRecords, else FetchMaxRecords. Each build sends "KMYLGMPQY" on the
// table.
//
// Records read on their own (AddRecByRecId, SafeRefresh, the re-read after a post) go through a dataset of the
// fetch-record query on the same connection, with the table's contexts; they change only
// the records held, never the database. ExcludeRow (the dataset's) drops the current record
// from the records held and from memory without a server delete.
//
// Total record count: 0 while unknown; CalcTotalRecordCount asks the server (COUNT of the
// layout's rows); once the server's cursor has ended with fewer records than FetchMaxRecords,
// the records held are the total; the table's own inserts and deletes follow a known total.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mwclient/dataset.h"
#include "ui/layout.h"
#include "ui/table.h"

namespace mwclient {

class TDravoDBkbmMW_Table : public TDravoDBkbmMW_DataSet,
                            public ui::IDBTable,
                            public ui::ILayoutDataSet,
                            public ui::IRecordPositioning {
 public:
  explicit TDravoDBkbmMW_Table(ui::TDravoConnection* connection = nullptr);
  ~TDravoDBkbmMW_Table() override;
  const char* ClassName() const override { return "TDravoDBkbmMW_Table"; }

  ui::TCustomDataSetLayout& Layout() override { return layout_; }
  void* GetInterface(std::string_view iid) override;
  ui::THintFirstRowsImpl& HintFirstRows() { return hint_; }
  // The one-record query of the last request built (nullptr before the first build).
  stmtree::TCursorSpecification* GetFetchRecordQuery() const { return fetchRecordQuery_.get(); }

  // Adds the record of the record id after the records held (the table must be open) and
  // answers its number (RecNo); 0 when the server has no such record. With moveTo the
  // table stands on the record, else it stays on the record it stood on.
  int AddRecByRecId(const std::string& recId, bool moveTo) override;
  // Reads the current record again from the server; nothing without a current record. A
  // record the server no longer has leaves the records held as they are and raises
  // ERecordModifiedOrDeletedByOtherUser.
  void SafeRefresh() override;

  // ---- ui::IDBTable
  void CalcTotalRecordCount() override;
  std::uint32_t GetTotalRecordCount() override;
  bool IsRecordCountKnown() override;
  bool IsFullTable() const override { return !layout_.HasRequests(); }
  bool GetEmptyTable() const override { return false; }

 protected:
  void DoBeforeOpen() override;
  void AfterWrite(ui::TTriggerOperation operation) override;
  // Through the fetch-record query of the layout's fields (none while a request is forced).
  void RefreshCurrentRecord(bool raiseWhenGone) override;
  void PrepareSQL();
  // A dataset of the fetch-record query for recId on the table's connection (not open).
  std::unique_ptr<TDravoDBkbmMW_DataSet> BuildFetchRecordQuery(const std::string& recId);

 private:
  // The one record of recId as a row of the table's fields; Null when the server has none.
  core::Variant FetchRecordRow(const std::string& recId);
  // The index among the records held of the record of recId; -1 when none.
  int HeldIndexOf(const std::string& recId);

  ui::TCustomDataSetLayout layout_;
  ui::THintFirstRowsImpl hint_;
  std::unique_ptr<stmtree::TCursorSpecification> fetchRecordQuery_;
  std::uint32_t total_ = 0;
};

}  // namespace mwclient
