// TTableBinDataCache: the binary values of one column of a table, by the text of a key
// column, read from the database once per DB link and kept with the link.
//
//   ui::TTableBinDataCache& forms = ui::GetTableBinDataCache(*ui::GetDBLink(connection),
//       "USER_FORMS", "USER_FORMS", "ИмяТаблицы", "Карточка");
//   core::Bytes card;
//   if (forms.TryGetData(tableName, card)) ...
//
// The first question reads every row of the table (key and data) through a dataset of the
// link's connection; each row's data goes through the cache's object event "HQG0MJI1D"
// (payload TTableBinDataLoadedData), whose handlers may replace the data in place (after
// passing the event on, to see what the others made of it); what they leave is kept. Later
// questions read nothing. Keys compare without regard to case; a row with an empty value
// holds empty data. A read that fails (or a handler that raises) keeps nothing and is tried
// again at the next question. The table and both fields must be in the connection's data
// dictionary: otherwise the cache is not made and the error names what is missing.
#pragma once

#include <map>
#include <string>

#include "core/variant.h"
#include "core/wbase.h"

namespace ui {

class TDBLink;
class TTableBinDataCache;

// Object event of the cache: one row's data was read; payload TTableBinDataLoadedData*.
extern const char* const evTableBinDataLoaded;  // "HQG0MJI1D"

struct TTableBinDataLoadedData {
  TTableBinDataCache* Cache = nullptr;
  std::string Key;
  core::Bytes Data;  // a handler may change it in place
};

class TTableBinDataCache : public core::TWBaseClass {
 public:
  // Refuses (core::EError) a table or field the dictionary does not hold.
  TTableBinDataCache(TDBLink& link, std::string tableName, std::string keyField, std::string dataField);
  ~TTableBinDataCache() override;
  const char* ClassName() const override { return "TTableBinDataCache"; }
  const std::string& TableName() const { return table_; }
  bool Loaded() const { return loaded_; }

  // The data of the row whose key is key; false when the table has none.
  bool TryGetData(const std::string& key, core::Bytes& data);

 private:
  void Load();

  TDBLink& link_;
  std::string table_, keyField_, dataField_;
  bool loaded_ = false;
  std::map<std::string, core::Bytes> data_;  // by folded key
};

// The link's cache of that name (an owned attribute of the link), made on first use.
TTableBinDataCache& GetTableBinDataCache(TDBLink& link, const std::string& name, const std::string& tableName,
                                         const std::string& keyField, const std::string& dataField);

}  // namespace ui
