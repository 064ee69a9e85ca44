// Handlers of a card's sections (ui/section.h): a callback on every dataset a section
// shows, the caption of the relation sections, and the query a section adds to its
// dataset. Each frees itself with the section or card it serves.
//
//   new qel::TFHPrepareSectionDataSet(section, [](ui::TDataSet& d) { ... });
#pragma once

#include <functional>
#include <string>

#include "core/saferef.h"
#include "core/wbase.h"
#include "sqlmodel/fluent.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TDataSourceComponent;
class TSection_Browser;
class TTableBrowser;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

// The card's list of relation sections.
inline constexpr const char* kRelationSectionList = "SectionListLinks";
inline constexpr const char* kRelationCaptionFormat = "Связи с %s";
// The attribute of a relation section holding the accounting-object category of the
// objects it lists.
inline constexpr const char* kSectionCategoryAttr = "RelatedCategory";

using TSectionDataSetCallback = std::function<void(ui::TDataSet& dataSet)>;

// Calls back with every dataset the section's form shows: a browser's dataset and the
// datasets it prepares for row commands; a card's main (and different second) data
// source's dataset, again whenever the source gets another one.
class TFHPrepareSectionDataSet : public core::TWBaseClass {
 public:
  TFHPrepareSectionDataSet(ui::TSection_Browser& section, TSectionDataSetCallback callback);
  ~TFHPrepareSectionDataSet() override;
  const char* ClassName() const override { return "TFHPrepareSectionDataSet"; }
  ui::TTableBrowser* Browser() const { return browser_.Get(); }

 private:
  void OnPrepareForm(core::TComEvent& event);
  void OnRowCommandDataSet(core::TComEvent& event);
  void WatchSource(ui::TDataSourceComponent* source);
  void Call(ui::TDataSet* dataSet);
  TSectionDataSetCallback callback_;
  core::TSafeRef<ui::TTableBrowser> browser_;
};

// Captions the browser forms of the card's relation sections "Связи с %s" with the
// instrumental case of the accounting object their browser's "LayoutKind" names.
class TFHRelateBrowserCaptionSetter : public core::TWBaseClass {
 public:
  explicit TFHRelateBrowserCaptionSetter(ui::tCommonViewEditForm& card);
  ~TFHRelateBrowserCaptionSetter() override;
  const char* ClassName() const override { return "TFHRelateBrowserCaptionSetter"; }

 private:
  void OnPrepareForm(core::TComEvent& event);
};

// Adds the query of GetRequest to the section's dataset each time the section prepares it
// ("HWTWOAVZX"), as an extra request.
class TSectHAddRequest : public core::TWBaseClass {
 public:
  TSectHAddRequest(ui::TSection_Browser& section, ui::TDataSourceComponent* dataSource);
  ~TSectHAddRequest() override;
  const char* ClassName() const override { return "TSectHAddRequest"; }
  virtual stmtree::ICursorSpecificationPtr GetRequest() = 0;

 protected:
  ui::TDataSourceComponent* DataSource() const { return dataSource_; }

 private:
  void OnPrepareDataSet(core::TComEvent& event);
  ui::TDataSourceComponent* dataSource_;
  std::string requestName_;
};

}  // namespace qel
