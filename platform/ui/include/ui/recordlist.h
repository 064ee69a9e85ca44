// The record-list menu of a browser: the user collects rows of the browser into a list
// ("add to the list") and then links the records of the list; "close the list" drops it.
// The handler loads a menu frame into the browser (its actions named by the caller) and
// sends its own object events:
//   "DJVD146F1"  before the current row joins the list (TAddToRecordListEvent); a
//                handler refuses by raising;
//   "DWMR7AOOT"  link the records of the list (TLinkRecordsEvent); the handler that
//                links answers Result and marks the event handled.
// A row already in the list (same record id) is not added twice. The list window that
// shows the list is a browser marked IsRecordList (ui/tablebrowser.h).
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"
#include "core/wbase.h"

namespace ui {

class TTableBrowser;

extern const char* const evAddToRecordList;  // "DJVD146F1"
extern const char* const evLinkRecords;      // "DWMR7AOOT"

// One listed row: the browser dataset's field names and values when it was added.
struct TRecordListRow {
  std::string RecId;
  std::vector<std::string> Fields;
  std::vector<core::Variant> Values;
  // Null when the row has no such field.
  core::Variant Value(const std::string& field) const;
};

class TBrwH_LinkRecordsMenuHandler;

struct TAddToRecordListEvent {
  TBrwH_LinkRecordsMenuHandler* Handler = nullptr;
  TTableBrowser* Browser = nullptr;
};

struct TLinkRecordsEvent {
  TBrwH_LinkRecordsMenuHandler* Handler = nullptr;
  TTableBrowser* Browser = nullptr;
  const std::vector<TRecordListRow>* List = nullptr;
  bool Result = false;
};

class TBrwH_LinkRecordsMenuHandler : public core::TWBaseClass {
 public:
  // Loads menuFrame into the browser and binds its actions closeAction and addAction.
  TBrwH_LinkRecordsMenuHandler(TTableBrowser& browser, const std::string& closeAction, const std::string& addAction,
                               const std::string& menuFrame);
  ~TBrwH_LinkRecordsMenuHandler() override;
  const char* ClassName() const override { return "TBrwH_LinkRecordsMenuHandler"; }

  TTableBrowser& Browser() const { return browser_; }
  const std::vector<TRecordListRow>& List() const { return list_; }
  // Adds the browser's current row (after "DJVD146F1"); false when there is none or it
  // is listed already.
  bool AddCurrentRow();
  void CloseList() { list_.clear(); }
  // Sends "DWMR7AOOT" with the list (two rows at least); a true answer closes the list.
  bool LinkRecords();

 private:
  TTableBrowser& browser_;
  std::vector<TRecordListRow> list_;
};

}  // namespace ui
