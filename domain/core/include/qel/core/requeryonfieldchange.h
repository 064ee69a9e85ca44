// A card requeries a table browser or a table data source of its own when a field of its
// record changes value: the change enables an idle client, and its next run requeries the
// dataset once, however many changes came before it. The idle client waits while the
// connection performs an asynchronous request.
//
//   qel::InstallTableBrowserRequery(card, "TableBrowser_Photos", "КодОбъекта");
#pragma once

#include <memory>
#include <string>

#include "core/saferef.h"
#include "ui/card.h"

namespace core {
class tIdleClient;
}
namespace ui {
class TDataSet;
class TDataSourceComponent;
class TTableBrowser;
}  // namespace ui

namespace qel {

class TFHRequeryDataSourceOnFieldChange : public ui::TCommonViewEditFormHandler {
 public:
  TFHRequeryDataSourceOnFieldChange(ui::tCommonViewEditForm& form, const std::string& fieldName);
  ~TFHRequeryDataSourceOnFieldChange() override;
  const char* ClassName() const override { return "TFHRequeryDataSourceOnFieldChange"; }
  virtual ui::TDataSet* DataSetToRequery() = 0;
  bool RequeryPending() const;

 private:
  void DoIdle();
  std::unique_ptr<core::tIdleClient> idle_;
};

class TFHRequeryTableBrowserOnFieldChange : public TFHRequeryDataSourceOnFieldChange {
 public:
  TFHRequeryTableBrowserOnFieldChange(ui::tCommonViewEditForm& form, ui::TTableBrowser& browser,
                                      const std::string& fieldName);
  const char* ClassName() const override { return "TFHRequeryTableBrowserOnFieldChange"; }
  ui::TDataSet* DataSetToRequery() override;

 private:
  core::TSafeRef<ui::TTableBrowser> browser_;
};

class TFHRequeryTableDataSourceOnFieldChange : public TFHRequeryDataSourceOnFieldChange {
 public:
  TFHRequeryTableDataSourceOnFieldChange(ui::tCommonViewEditForm& form, ui::TDataSourceComponent& source,
                                         const std::string& fieldName);
  const char* ClassName() const override { return "TFHRequeryTableDataSourceOnFieldChange"; }
  ui::TDataSet* DataSetToRequery() override;

 private:
  core::TSafeRef<ui::TDataSourceComponent> source_;
};

// The form's component of that name must exist and be a table browser (resp. a table data
// source): core::EContractFailed otherwise. The handler goes with the form.
TFHRequeryDataSourceOnFieldChange* InstallTableBrowserRequery(ui::tCommonViewEditForm& form,
                                                              const std::string& browserName,
                                                              const std::string& fieldName);
TFHRequeryDataSourceOnFieldChange* InstallTableDataSourceRequery(ui::tCommonViewEditForm& form,
                                                                 const std::string& dataSourceName,
                                                                 const std::string& fieldName);

// The card preparation's form of the two (the SU_PATRL and SNILS cards): a card whose frame
// lacks the component opens without the requery and the skip goes to the log, since a
// user-defined card form may leave the component out; nullptr then.
TFHRequeryDataSourceOnFieldChange* InstallCardTableBrowserRequery(ui::tCommonViewEditForm& form,
                                                                  const std::string& browserName,
                                                                  const std::string& fieldName);
TFHRequeryDataSourceOnFieldChange* InstallCardTableDataSourceRequery(ui::tCommonViewEditForm& form,
                                                                     const std::string& dataSourceName,
                                                                     const std::string& fieldName);

}  // namespace qel
