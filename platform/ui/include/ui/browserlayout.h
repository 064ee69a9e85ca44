// Browser layouts: which fields a table browser shows, in which order and how wide, per
// layout name ("View" for a list to look at, "Choice" for a list to choose from).
//
// Layouts are resources of the store (kind "layout"). A table's stored layouts name it:
//   {"id": "...", "table": "USERS",
//    "layouts": {"View": {"Columns": ["ИмяПольз.=200", "КодПольз.=80"]}, ...}}
// A table without a stored layout of that name gets the default resource's: every field
// of the table but its binary ones, each DefaultColumnWidth wide.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dataschema/schemaspec.h"

namespace ui {

class TTableBrowser;

inline constexpr const char* kDefaultBrowserLayouts = "{5B0C2E61-3F4A-4C8E-9A1D-7E2F60C1A201}";

struct TBrowserColumn {
  std::string FieldName;
  int Width = 0;
};

struct TBrowserLayout {
  std::string Name;
  std::vector<TBrowserColumn> Columns;
};

// The table's layout of that name: its stored one, else the default. EFormError when the
// default has no layout of that name, or a stored one names a field the table lacks.
TBrowserLayout BrowserLayoutFor(const dataschema::ITableSpec& table, const std::string& name);

// The stored layouts of a resource text (columns as "FIELD=width" lines, a positive
// width); EFormError naming the resource when the text cannot be used.
std::vector<TBrowserLayout> ParseBrowserLayouts(std::string_view text, const std::string& id);

// Shows the layout's columns in the browser: Columns, ColumnWidths ("FIELD=width"),
// LayoutName, and Width as the sum of the widths; the browser's computed columns
// (browseralgfield.h) follow the layout's.
void ApplyLayout(TTableBrowser& browser, const TBrowserLayout& layout);
// The same with the layout of that name for the table of the browser's dataset.
// EFormError when the browser has no dataset with a table description.
void ApplyLayout(TTableBrowser& browser, const std::string& name);

}  // namespace ui
