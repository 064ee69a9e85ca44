// A data source that holds a dataset of its own over one table, as the detail data of a
// card: a frame names the table and, for a detail, the data source of its master with the
// linked fields (";" between names). When the card is built (BindTableDataSources) the
// source gets a table dataset on the card's connection with the master-detail handler
// (ui/masterdetail.h), and opens it when Active.
//
//   {"class": "TTableDataSource", "name": "DataSource_LINKS",
//    "properties": {"TableName": "LINKS", "MasterSource": "DataSource_Main",
//                   "MasterFields": "КодЛица", "DetailFields": "КодЛица", "Active": true}}
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/form.h"

namespace ui {

class TDravoConnection;

// The field names of a link ("a;b"), trimmed, empty ones left out.
std::vector<std::string> FieldList(const std::string& text);

class TTableDataSource : public TDataSourceComponent {
 public:
  using TDataSourceComponent::TDataSourceComponent;
  ~TTableDataSource() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  std::string TableName;
  std::string MasterSource;  // a data source of the same tree; "" for a dataset of its own
  std::string MasterFields;
  std::string DetailFields;
  bool Active = false;

  // Makes the source's table dataset on the connection (a second call makes it again),
  // links the master when one is named and opens it when Active. A table the connection
  // does not know, a master source the tree lacks or one without a dataset raise
  // EFormError naming the source; so do field lists the link refuses.
  TDataSet* Bind(TDravoConnection& connection);
  // The dataset Bind made; nullptr before.
  TDataSet* OwnDataSet() const { return own_.get(); }

 private:
  std::unique_ptr<TDataSet> own_;
};

// Binds every table data source of the tree on the connection, masters before their
// details; then every table browser of the tree that names a table (TableName) and has no
// dataset yet gets an opened dataset on the connection (a handler may put another in its
// place later): its table's rows, with the browser's joins, linked to the record of the card
// the browser is on when it is request-limited (cards/browserlink.h); sections are left to
// their own preparation. A join line or link the browser cannot take, or a request-limited
// browser outside a card with a dataset, raises EFormError naming the browser.
void BindTableDataSources(TComponent& root, TDravoConnection& connection);

}  // namespace ui
