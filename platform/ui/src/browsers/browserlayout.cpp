/*
 * Turns JSON layout resources into the column names and widths of a table browser. A layout is
 * looked up by table and name among the layout resources; when none fits, the default resource
 * supplies one width that is given to each non-binary field of the table. Applying a layout by
 * name goes out as an event whose callback finds the layout, writes it into the browser and then
 * creates the select form. Malformed descriptions raise EFormError, so no half-parsed layout
 * reaches a browser.
 */
#include "ui/browserlayout.h"

#include <nlohmann/json.hpp>

#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "ui/browseralgfield.h"
#include "dataschema/resourcestore.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/layoutevent.h"
#include "ui/selectform.h"
#include "ui/tablebrowser.h"

namespace ui {

namespace {

using dataschema::TResourceKind;

// Binary fields have nothing a grid can show.
bool IsBinary(const dataschema::IFieldSpec& field) { return field.TypeId() == "BLOB"; }

// The pointer leads into doc and is valid only as long as doc is. It is null when "layouts" is
// missing or is not an object.
const nlohmann::json* Layouts(const nlohmann::json& doc) {
  const auto layouts = doc.find("layouts");
  return layouts != doc.end() && layouts->is_object() ? &*layouts : nullptr;
}

nlohmann::json ParseResource(std::string_view text, const std::string& id) {
  // With exceptions off, broken JSON comes back as a discarded value, so a syntax error, a root
  // that is not an object and missing layouts all end in the same EFormError.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object() || !Layouts(doc))
    throw EFormError(core::Format("Ресурс \"%s\": нет описания раскладок", {id}));
  return doc;
}

TBrowserColumn ParseColumn(const nlohmann::json& line, const std::string& id) {
  const std::string text = line.is_string() ? line.get<std::string>() : std::string();
  // The split is at the last '=', so a field name may itself contain one: "A=B=120" gives field
  // "A=B" and width 120. A line that starts with its only '=' has no field name and is rejected.
  const std::size_t eq = text.rfind('=');
  TBrowserColumn column;
  if (eq != std::string::npos && eq > 0) {
    column.FieldName = text.substr(0, eq);
    const std::string width = text.substr(eq + 1);
    // Five digits at most keep std::stoi within int, and the digit test keeps out signs and
    // spaces. "NAME=0" passes here but fails the check for a positive width below.
    if (!width.empty() && width.size() <= 5 && width.find_first_not_of("0123456789") == std::string::npos)
      column.Width = std::stoi(width);
  }
  if (column.Width <= 0)
    throw EFormError(core::Format("Ресурс \"%s\": неверное описание колонки \"%s\"", {id, line.dump()}));
  return column;
}

}  // namespace

std::vector<TBrowserLayout> ParseBrowserLayouts(std::string_view text, const std::string& id) {
  const nlohmann::json doc = ParseResource(text, id);
  std::vector<TBrowserLayout> out;
  // Layouts cannot return null here, because ParseResource has already thrown in that case.
  for (const auto& [name, layout] : Layouts(doc)->items()) {
    // For a layout that is not an object the end iterator is only a filler: the test below checks
    // is_object first and never dereferences it.
    const auto columns = layout.is_object() ? layout.find("Columns") : layout.end();
    if (!layout.is_object() || columns == layout.end() || !columns->is_array() || columns->empty())
      throw EFormError(core::Format("Ресурс \"%s\": раскладка \"%s\" без колонок", {id, name}));
    TBrowserLayout parsed{name, {}};
    for (const auto& line : *columns) parsed.Columns.push_back(ParseColumn(line, id));
    out.push_back(std::move(parsed));
  }
  return out;
}

// The first match in resource order wins. Table names are compared with SameText, layout names
// exactly. A resource of the right table that lacks the layout does not end the search; later
// resources are still tried before the defaults.
TBrowserLayout BrowserLayoutFor(const dataschema::ITableSpec& table, const std::string& name) {
  for (const std::string& id : dataschema::ResourceIds(TResourceKind::Layout)) {
    const nlohmann::json doc = ParseResource(dataschema::LoadResource(TResourceKind::Layout, id), id);
    const auto owner = doc.find("table");
    if (owner == doc.end() || !owner->is_string() || !core::SameText(owner->get<std::string>(), table.Name())) continue;
    for (TBrowserLayout& layout : ParseBrowserLayouts(dataschema::LoadResource(TResourceKind::Layout, id), id)) {
      if (layout.Name != name) continue;
      // Column names are checked only for the layout that is about to be returned, so an unknown
      // field in another layout of the resource raises nothing here.
      for (const TBrowserColumn& column : layout.Columns)
        if (!table.FindField(column.FieldName))
          throw EFormError(
              core::Format("Ресурс \"%s\": в таблице \"%s\" нет поля \"%s\"", {id, table.Name(), column.FieldName}));
      return layout;
    }
  }
  // The default resource holds a width per layout name instead of columns. With a
  // DefaultColumnWidth of 100, a table with fields ID, NAME and a BLOB gets ID and NAME at 100
  // each.
  const nlohmann::json defaults =
      ParseResource(dataschema::LoadResource(TResourceKind::Layout, kDefaultBrowserLayouts), kDefaultBrowserLayouts);
  const nlohmann::json& modes = *Layouts(defaults);
  const auto layout = modes.find(name);
  // Stays 0 when the name is missing, its entry is not an object or the width is not an integer,
  // so the single check below covers all these cases.
  int width = 0;
  if (layout != modes.end() && layout->is_object()) {
    const auto found = layout->find("DefaultColumnWidth");
    if (found != layout->end() && found->is_number_integer()) width = found->get<int>();
  }
  if (width <= 0) throw EFormError(core::Format("Нет раскладки просмотрщика \"%s\"", {name}));
  TBrowserLayout result{name, {}};
  for (const dataschema::IFieldSpecPtr& field : table.Fields())
    if (!IsBinary(*field)) result.Columns.push_back({field->Name(), width});
  return result;
}

// Columns and ColumnWidths are rebuilt together and in the same order. The browser's Width becomes
// the sum: columns of 80 and 120 plus a computed column of 50 give 250.
void ApplyLayout(TTableBrowser& browser, const TBrowserLayout& layout) {
  browser.Columns.clear();
  browser.ColumnWidths.clear();
  int width = 0;
  for (const TBrowserColumn& column : layout.Columns) {
    browser.Columns.push_back(column.FieldName);
    browser.ColumnWidths.push_back(column.FieldName + "=" + std::to_string(column.Width));
    width += column.Width;
  }
  // The browser's computed columns follow the layout's.
  for (const auto& field : browser.AlgFields()) {
    browser.Columns.push_back(field->Field().Name);
    browser.ColumnWidths.push_back(field->Field().Name + "=" + std::to_string(field->ColumnWidth()));
    width += field->ColumnWidth();
  }
  browser.Width = width;
  browser.LayoutName = layout.Name;
}

const char* const evTableBrowserApplyLayout = "CSB2QSPS7";

void ApplyLayout(TTableBrowser& browser, const std::string& name) {
  // The payload is on this stack and the callback holds browser and name by reference, so the send
  // has to finish before this function returns.
  TApplyLayoutEvent apply{&browser, name};
  core::SendEventEx(nullptr, evTableBrowserApplyLayout, &apply, [&browser, &name](core::TComEvent&) {
    const dataschema::ITableSpecPtr spec = browser.DataSet() ? browser.DataSet()->GetTableSpec() : nullptr;
    if (!spec) throw EFormError(core::Format("У просмотрщика \"%s\" нет описания таблицы", {browser.Name()}));
    ApplyLayout(browser, BrowserLayoutFor(*spec, name));
    // Comes last, so whoever builds the select form finds the new columns already on the browser.
    CreateSelectForm(browser);
  });
}

}  // namespace ui
