/*
 * Gives the table data sources and table browsers of a component tree their datasets on a
 * connection. BindTableDataSources first binds the data sources, each master ahead of its details,
 * because a detail links to a dataset that must already exist. It then makes rows for the
 * browsers, adding joins, the link to the card record and a record controller before opening them.
 * Errors from building or linking a dataset are raised again as EFormError with the name of the
 * source or browser.
 */
#include "cards/tabledatasource.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/card.h"
#include "ui/layout.h"
#include "ui/masterdetail.h"
#include "ui/recordcontroller.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"
#include "cards/browserlink.h"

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

// Walks the tree depth first, so a component comes before its children in the result. The pointers
// are borrowed from the tree and are good only while it lives.
template <class C>
void CollectOfKind(TComponent& component, std::vector<C*>& out) {
  if (auto* found = dynamic_cast<C*>(&component)) out.push_back(found);
  for (TComponent* child : component.Children()) CollectOfKind(*child, out);
}

constexpr const char* kBrowserRefused = "Просмотрщик \"%s\": %s";

// The browser's joins go into its rows' layout, and each of its columns on a joined table
// becomes a field of the rows.
void JoinBrowserColumns(const TTableBrowser& browser, TDataSet& rows) {
  if (browser.Joins.empty()) return;
  TCustomDataSetLayout* layout = DataSetLayout(rows);
  if (!layout) throw EFormError("соединения заданы для набора данных без раскладки");
  for (const std::string& line : browser.Joins) {
    // The line splits at its first "=" and the target at its first dot: "A = T.B" gives field "A",
    // target "T.B" and table "T". A line with an empty field, table or target field, such as
    // "A=.B" or "A=T.", is refused.
    const std::size_t eq = line.find('=');
    const std::string target = eq == std::string::npos ? std::string() : core::Trim(line.substr(eq + 1));
    const std::size_t dot = target.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 == target.size() ||
        core::Trim(line.substr(0, eq)).empty())
      throw EFormError(core::Format("соединение \"%s\" не вида ПОЛЕ=ТАБЛИЦА.ПОЛЕ", {line}));
    layout->SetJoin({core::Trim(line.substr(0, eq)), target, target.substr(0, dot)});
  }
  // Added after the loop, when the layout already knows each join the columns may refer to.
  layout->AddJoinedColumns(browser.Columns);
}

}  // namespace

// The link is cleared before the owned dataset is freed, so it does not point at a destroyed
// object.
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
    // A missing master source and one that has no dataset yet end in the same error, which is why
    // masters have to be bound first.
    if (!master)
      throw EFormError(core::Format("У источника данных \"%s\" нет набора данных главного источника \"%s\"",
                                    {Name(), MasterSource}));
  }
  // The new dataset is built and linked in a local, so a failure here leaves the source with the
  // dataset it had before.
  std::unique_ptr<TDataSet> dataSet;
  try {
    dataSet = CreateDataSet(connection, TableName);
    if (master) AttachMasterDetail(*dataSet, *master, FieldList(MasterFields), FieldList(DetailFields));
  } catch (const core::EError& e) {
    throw EFormError(core::Format("Источник данных \"%s\": %s", {Name(), e.what()}));
  }
  // The old dataset is unlinked first, because the assignment to own_ destroys it.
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
  // Binds a source after its masters, calling itself for each source whose name equals
  // MasterSource exactly. Sources already in bound are skipped, so a master shared by several
  // details is bound once.
  std::function<void(TTableDataSource&, int)> bind = [&](TTableDataSource& source, int depth) {
    for (TTableDataSource* done : bound)
      if (done == &source) return;
    // A chain without a loop over n sources goes no deeper than n - 1, so a greater depth than n
    // means a circle. Two sources naming each other reach depth 3 with n = 2 and raise.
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
    std::unique_ptr<TDataSet> rows = CreateDataSet(connection, browser->TableName);
    try {
      JoinBrowserColumns(*browser, *rows);
      // The link needs the dataset of the card, so data sources are bound before any browser gets
      // here.
      if (browser->IsRequestLimited()) {
        tCommonViewEditForm* card = FindCardOf(browser);
        TDataSet* master = card ? card->DataSet() : nullptr;
        if (!master) throw EFormError("просмотрщик связан с записью карточки вне карточки");
        LinkBrowserRowsToCard(*browser, *rows, *master);
      }
    } catch (const core::EError& e) {
      throw EFormError(core::Format(kBrowserRefused, {browser->Name(), e.what()}));
    } catch (const core::EContractFailed& e) {  // link field lists the frame gives wrong
      throw EFormError(core::Format(kBrowserRefused, {browser->Name(), e.what()}));
    }
    // Its new rows take the card record's linked values from their record controller.
    if (browser->IsRequestLimited()) CreateRecordController(*rows);
    // The reference is taken before the move, since rows is null afterwards. Opening comes last,
    // when joins, link and controller are in place.
    TDataSet& opened = *rows;
    browser->SetDataSet(std::move(rows));
    opened.Open();
  }
}

}  // namespace ui
