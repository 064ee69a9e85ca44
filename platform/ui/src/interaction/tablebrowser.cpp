/*
 * Implements the table browser component, which owns a data set and a grid, and describes its
 * published properties by name. Each StaticClass builds its description once, on the first call,
 * and links it to the parent's, so TSection_Browser adds just Section to what TTableBrowser
 * already has.
 */
#include "ui/tablebrowser.h"

#include "core/events.h"
#include "ui/dataset.h"
#include "ui/interaction.h"

namespace ui {

const char* const evTableBrowserCreated = "GFQK08AMF";

void TBrowserGrid::ShowHint(const std::string& text, int kind, bool flag, std::uint32_t milliseconds) {
  HintMessage(name_, text, kind, flag, milliseconds);
}

// A browser made by name starts without a data set or grid; SetDataSet can supply the data set
// later.
TTableBrowser::TTableBrowser(std::string name) : TComponent(std::move(name)) {}

TTableBrowser::TTableBrowser(std::unique_ptr<TDataSet> dataSet, std::unique_ptr<TBrowserGrid> grid)
    : dataSet_(std::move(dataSet)), grid_(std::move(grid)) {}

// Takes ownership and lets go of the data set held before, so pointers to the old one must not be
// kept.
void TTableBrowser::SetDataSet(std::unique_ptr<TDataSet> dataSet) { dataSet_ = std::move(dataSet); }

const dataschema::TComponentClass& TTableBrowser::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TTableBrowser", &TComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<TTableBrowser>);
    c.AddString("TableName", &TTableBrowser::TableName);
    c.AddString("Caption", &TTableBrowser::Caption);
    c.AddBoolean("ReadOnly", &TTableBrowser::ReadOnly);
    c.AddStringList("ColumnWidths", &TTableBrowser::ColumnWidths);
    return c;
  }();
  return cls;
}

const dataschema::TComponentClass& TSection_Browser::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TSection_Browser", &TTableBrowser::StaticClass(),
                                  &dataschema::TComponentClass::Make<TSection_Browser>);
    c.AddString("Section", &TSection_Browser::Section);
    return c;
  }();
  return cls;
}

TTableBrowser::~TTableBrowser() {
  // Objects hung on the browser see it whole while it announces its end.
  NotifyDestroying();
}

// Separate from the constructors so that the creator can first set properties and store the
// browser, as TShellSurface::OpenBrowser does. The event has no sender; the browser travels as its
// data.
void TTableBrowser::Announce() { core::SendEvent(nullptr, evTableBrowserCreated, this); }

}  // namespace ui
