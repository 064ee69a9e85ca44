// The table browser, as far as session services need it: its dataset, its grid
// (visible or not, hints shown over it, the field of its code-view handler when it has
// one) and the announcement of a new browser, the application event "GFQK08AMF" with
// the browser as payload (TTableBrowser*), which handlers use to hang their objects on
// it. A browser is also a component of frames: the table it shows, its label
// (Caption), read-only state and column widths ("FIELD=width" lines) are published
// properties. A section browser shows the rows of one section of a card.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/wbase.h"
#include "ui/form.h"

namespace ui {

class TDataSet;

extern const char* const evTableBrowserCreated;  // "GFQK08AMF"

class TBrowserGrid : public core::TWBaseClass {
 public:
  explicit TBrowserGrid(std::string name) : name_(std::move(name)) {}
  const char* ClassName() const override { return "TBrowserGrid"; }
  const std::string& Name() const { return name_; }
  bool Visible = true;
  // The field of the grid's code-view handler; "" when the grid has none.
  std::string CodeViewField;
  // A hint over the grid, through the interaction port.
  void ShowHint(const std::string& text, int kind, bool flag, std::uint32_t milliseconds);

 private:
  std::string name_;
};

class TTableBrowser : public TComponent {
 public:
  explicit TTableBrowser(std::string name = {});
  // Takes the dataset; a browser without a grid has grid == nullptr.
  TTableBrowser(std::unique_ptr<TDataSet> dataSet, std::unique_ptr<TBrowserGrid> grid);
  ~TTableBrowser() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  std::string TableName;
  std::string Caption;
  bool ReadOnly = false;
  std::vector<std::string> ColumnWidths;

  TDataSet* DataSet() const { return dataSet_.get(); }
  TDataSet* GetDataSet() const { return dataSet_.get(); }
  void SetDataSet(std::unique_ptr<TDataSet> dataSet);
  TBrowserGrid* Grid() const { return grid_.get(); }
  // Sends "GFQK08AMF" (once the browser is whole; the creator calls it).
  void Announce();

 private:
  std::unique_ptr<TDataSet> dataSet_;
  std::unique_ptr<TBrowserGrid> grid_;
};

// A browser of one section of a card (Section names it).
class TSection_Browser : public TTableBrowser {
 public:
  using TTableBrowser::TTableBrowser;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Section;
};

}  // namespace ui
