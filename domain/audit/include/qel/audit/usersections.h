// Card sections an administrator defines without a new build: rows of USER_SECTIONS name
// the card table (BASE_TABLE, a code of S_TABLES), the section's caption (TITLE) and its
// browser layout (LAYOUT, one TUserSectionTableBrowserLayout in the binary component
// stream). Every card of a table with sections gets a sheet "Доп. разделы" holding the
// section list "Разделы пользователя", one browser section per row in database order.
//
// The rows are read once per database session into TUserSectionsLayoutCache (the session
// attribute "AG7HJ1GDC"; card table names compared without regard to case). A section
// whose LAYOUT is empty or cannot be read shows status 3 and lists nothing; a damaged
// LAYOUT is logged. A user without the section right (qel::UserHasRightToSection for the
// card table and the section table) or without the view right on the section table does
// not see the section. A database without USER_SECTIONS has no sections.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/component.h"
#include "qel/audit/usersectionrequest.h"

namespace ui {
class TDataSet;
class TDataSourceComponent;
class TDravoConnection;
class TTableBrowser;
}  // namespace ui

namespace qel {

extern const char* const kUserSectionsCacheAttr;    // "AG7HJ1GDC"
extern const char* const kUserSectionsSheetCaption; // "Доп. разделы"
extern const char* const kUserSectionListCaption;   // "Разделы пользователя"
extern const char* const kUserSectionsSheet;        // component name of the sheet
extern const char* const kUserSectionList;          // component name of the section list
// The status of a section that has no usable layout.
inline constexpr std::uint8_t kUserSectionNotTunedStatus = 3;
// Deepest nesting a stored layout may have.
inline constexpr int kUserSectionLayoutMaxDepth = 4;

// A browser's layout with the table whose records the section lists and, as its one owned
// component, the factory of the linking request (or none).
class TUserSectionTableBrowserLayout : public dataschema::TPersistentComponent {
 public:
  TUserSectionTableBrowserLayout() = default;
  // Captures the browser's table name and layout and a copy of the linking request's factory.
  explicit TUserSectionTableBrowserLayout(const ui::TTableBrowser& browser,
                                          const TUserSectionRequestFactory* request = nullptr);
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::unique_ptr<TUserSectionTableBrowserLayout> Clone() const;

  // Shows the stored layout in the browser.
  void Apply(ui::TTableBrowser& browser) const;
  // Sets the browser's table, applies the layout and, with a factory, adds the rebuilt
  // request to the browser's dataset under kUserSectionRequestName, its card-field
  // parameters read from cardSource (none: null). A request that cannot be rebuilt is left off.
  void PrepareTunerBrowser(ui::TTableBrowser& browser, ui::TDataSourceComponent* cardSource = nullptr) const;

  const TUserSectionRequestFactory* UserSectionRequestFactory() const;
  void SetUserSectionRequestFactory(const TUserSectionRequestFactory* factory);

  std::string UserSectionTableName;
  std::string LayoutName;
  std::vector<std::string> Columns;
  std::vector<std::string> ColumnWidths;

 protected:
  bool CanOwn(const dataschema::TPersistentComponent& child) const override;

 private:
  std::string factoryName_;
};

// One section: its caption and, when LAYOUT was readable, the layout and its table.
class TUserSectionInfo : public core::TWBaseClass {
 public:
  // layout null or empty: a section not tuned yet. A stream that is no layout is logged
  // and leaves the section without one.
  TUserSectionInfo(ui::TDravoConnection& connection, std::string title, const core::Bytes* layout);
  const char* ClassName() const override { return "TUserSectionInfo"; }
  const std::string& Title() const { return title_; }
  const TUserSectionTableBrowserLayout* Layout() const { return layout_.get(); }
  const std::string& SectionTableName() const { return sectionTable_; }
  // Why the stored layout could not be used ("" when it could, or was empty).
  const std::string& LayoutError() const { return error_; }
  const TUserSectionRequest* Request() const { return request_.get(); }
  // The section's linking request for one card, tied to the card's data source; nullptr
  // when the section has none. A request that does not fit the card raises core::EError.
  std::unique_ptr<TUserSectionCardRequest> GetRequestForDS(ui::TDataSourceComponent& dataSource) const;

 private:
  ui::TDravoConnection& connection_;
  std::string title_;
  std::unique_ptr<TUserSectionTableBrowserLayout> layout_;
  std::string sectionTable_;
  std::string error_;
  std::unique_ptr<TUserSectionRequest> request_;
};

// The sections of one card table, in the order the database returns them.
class TTableUSInfo : public core::TWBaseClass {
 public:
  TTableUSInfo(ui::TDravoConnection& connection, std::string tableName);
  const char* ClassName() const override { return "TTableUSInfo"; }
  const std::string& TableName() const { return tableName_; }
  std::size_t SectionsCount() const { return sections_.size(); }
  const TUserSectionInfo& Section(std::size_t index) const { return *sections_.at(index); }
  const TUserSectionTableBrowserLayout* SectionLayout(std::size_t index) const { return Section(index).Layout(); }

 private:
  ui::TDravoConnection& connection_;
  std::string tableName_;
  std::vector<std::unique_ptr<TUserSectionInfo>> sections_;
};

// The card tables that have sections (read when the cache is made) and, once asked for,
// their sections.
class TUserSectionsLayoutCache : public core::TWBaseClass {
 public:
  explicit TUserSectionsLayoutCache(ui::TDravoConnection& connection);
  const char* ClassName() const override { return "TUserSectionsLayoutCache"; }
  // nullptr when the table has no sections.
  const TTableUSInfo* Find(const std::string& tableName);
  std::size_t TableCount() const { return tables_.size(); }

 private:
  ui::TDravoConnection& connection_;
  std::map<std::string, std::unique_ptr<TTableUSInfo>, core::TextLess> tables_;
};

// The sections of the dataset's table, through its connection's session cache.
bool TryGetTableUSInfo(ui::TDataSet* dataSet, const TTableUSInfo*& info);

// Registers (true) or unregisters the layout class and the card-preparation handler.
void InstallUserSections(bool install);

}  // namespace qel
