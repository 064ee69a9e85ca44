#include "cards/tabledatasource.h"

#include <functional>
#include <vector>

#include "core/format.h"
#include "core/strutils.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/masterdetail.h"
#include "ui/tablebrowser.h"

namespace ui {

std::vector<std::string> FieldList(const std::string& text) {
  std::vector<std::string> out;
  for (std::string& name : core::Split(text, ";")) {
    std::string trimmed = core::Trim(name);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

namespace {

template <class C>
void CollectOfKind(TComponent& component, std::vector<C*>& out) {
  if (auto* found = dynamic_cast<C*>(&component)) out.push_back(found);
  for (TComponent* child : component.Children()) CollectOfKind(*child, out);
}

}  // namespace

TTableDataSource::~TTableDataSource() {
  LinkedDataSet = nullptr;
  own_.reset();
}

const dataschema::TComponentClass& TTableDataSource::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TTableDataSource", &TDataSourceComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<TTableDataSource>);
    c.AddString("TableName", &TTableDataSource::TableName);
    c.AddString("MasterSource", &TTableDataSource::MasterSource, dataschema::TPropertyKind::ComponentRef);
    c.AddString("MasterFields", &TTableDataSource::MasterFields);
    c.AddString("DetailFields", &TTableDataSource::DetailFields);
    c.AddBoolean("Active", &TTableDataSource::Active);
    return c;
  }();
  return cls;
}

TDataSet* TTableDataSource::Bind(TDravoConnection& connection) {
  TDataSet* master = nullptr;
  if (!MasterSource.empty()) {
    TDataSourceComponent* source = FindDataSource(*this, MasterSource);
    master = source ? source->DataSet() : nullptr;
    if (!master)
      throw EFormError(core::Format("У источника данных \"%s\" нет набора данных главного источника \"%s\"",
                                    {Name(), MasterSource}));
  }
  std::unique_ptr<TDataSet> dataSet;
  try {
    dataSet = CreateDataSet(connection, TableName);
    if (master) AttachMasterDetail(*dataSet, *master, FieldList(MasterFields), FieldList(DetailFields));
  } catch (const core::EError& e) {
    throw EFormError(core::Format("Источник данных \"%s\": %s", {Name(), e.what()}));
  }
  SetLinkedDataSet(nullptr);
  own_ = std::move(dataSet);
  SetLinkedDataSet(own_.get());
  if (Active) own_->Open();
  return own_.get();
}

void BindTableDataSources(TComponent& root, TDravoConnection& connection) {
  std::vector<TTableDataSource*> sources;
  CollectOfKind(root, sources);
  std::vector<TTableDataSource*> bound;
  std::function<void(TTableDataSource&, int)> bind = [&](TTableDataSource& source, int depth) {
    for (TTableDataSource* done : bound)
      if (done == &source) return;
    if (depth > static_cast<int>(sources.size()))
      throw EFormError(core::Format("Источники данных связаны по кругу: \"%s\"", {source.Name()}));
    // A master that is itself a table data source gets its dataset first.
    for (TTableDataSource* other : sources)
      if (other != &source && !source.MasterSource.empty() && other->Name() == source.MasterSource)
        bind(*other, depth + 1);
    source.Bind(connection);
    bound.push_back(&source);
  };
  for (TTableDataSource* source : sources) bind(*source, 0);
  std::vector<TTableBrowser*> browsers;
  CollectOfKind(root, browsers);
  for (TTableBrowser* browser : browsers) {
    // A section's rows come from the section's own preparation.
    if (browser->DataSet() || browser->TableName.empty() || dynamic_cast<TSection_Browser*>(browser)) continue;
    browser->SetDataSet(CreateDataSet(connection, browser->TableName));
    browser->DataSet()->Open();
  }
}

}  // namespace ui
