// The record-choice dialog: a modal list of one table's rows, narrowed by a query, from
// which the user looks at ("View") or picks ("Choice") one record. The chosen record comes
// back re-read from its table by record id.
//
//   std::unique_ptr<ui::TDataSet> chosen;
//   if (!qel::CreateDialogRecordSelector(connection, snS_KT_OKR)
//            ->SetCaption("Выберите категорию окраски")
//            .SetRequest(categories)
//            .Choice(chosen))
//     throw ui::EAbort();
//
// The dialog is the frame kSelectRecordFromListFrame (header label, browser panel, footer
// label) in an OK/Cancel dialog; it is built at the first View or Choice and shown again by
// later calls. An empty list cannot be confirmed, and the display rules of choice lists
// (selectshowhandler.h) apply.
#pragma once

#include <memory>
#include <string>

#include "core/wbase.h"
#include "sqlmodel/fluent.h"
#include "ui/form.h"

namespace stmtree {
class TCursorSpecification;
}

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TDravoConnection;
class TTableBrowser;
class TWActionsButton;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

inline constexpr const char* kSelectRecordFromListFrame = "{2E4556AF-5B8C-4359-BB00-807DF797C664}";
// The named request under which the dialog narrows its browser's dataset.
inline constexpr const char* kDialogRequestName = "VX9XY6QM";
// The button captions and the room around a caption.
inline constexpr const char* kDialogOkCaption = "Продолжить";
inline constexpr const char* kDialogCancelCaption = "Отмена";
inline constexpr int kButtonCaptionPadding = 20;
// The mark of the datasets the dialog lists, so that a card opened from the list is known
// to be reached through a record choice.
inline constexpr const char* kRecordChoiceDataSetAttr = "RCHOICEDS";

class IDialogRecordSelector {
 public:
  virtual ~IDialogRecordSelector() = default;
  // obj: a connection, or an object the connection is taken from (a dataset, a browser, a
  // card). Null fails the contract.
  virtual IDialogRecordSelector& SetConnection(core::TWBaseClass* obj) = 0;
  virtual IDialogRecordSelector& SetTableName(const std::string& name) = 0;
  virtual IDialogRecordSelector& SetCaption(const std::string& text) = 0;
  virtual IDialogRecordSelector& SetHeaderText(const std::string& text) = 0;
  virtual IDialogRecordSelector& SetFooterText(const std::string& text) = 0;
  // The query that narrows the list (kept by reference).
  virtual IDialogRecordSelector& SetRequest(const stmtree::ICursorSpecificationPtr& cursor) = 0;
  // The same as a tree; the selector owns it (and frees the one it held).
  virtual IDialogRecordSelector& SetSqlRequest(std::unique_ptr<stmtree::TCursorSpecification> query) = 0;
  // A frame resource holding the browser "TableBrowser_List" to use instead of a plain one.
  virtual IDialogRecordSelector& SetBrowserFrame(const std::string& resourceId) = 0;
  // Shows the list to look at; answers the modal result.
  virtual int View() = 0;
  // Shows the list to choose from; true with result holding the chosen record (an open
  // dataset of all the table's fields) when the user confirmed a row.
  virtual bool Choice(std::unique_ptr<ui::TDataSet>& result) = 0;
};

using IDialogRecordSelectorPtr = std::shared_ptr<IDialogRecordSelector>;

// The dialog form: an OK/Cancel dialog whose close asks the form's "H5N65CRT3"
// (ui::TCloseQueryEvent); a refused close leaves it shown.
class TRecordSelectorDialog : public ui::TForm {
 public:
  TRecordSelectorDialog();
  const char* ClassName() const override { return "TRecordSelectorDialog"; }
  ui::TWActionsButton& OkButton() const { return *ok_; }
  ui::TWActionsButton& CancelButton() const { return *cancel_; }
  ui::TComponent& ClientPanel() const { return *client_; }
  // Shows the dialog through the interaction port until a close is accepted.
  int Execute();

 private:
  ui::TComponent* client_;
  ui::TWActionsButton* ok_;
  ui::TWActionsButton* cancel_;
};

class TDialogRecordSelector : public IDialogRecordSelector {
 public:
  TDialogRecordSelector();
  ~TDialogRecordSelector() override;
  IDialogRecordSelector& SetConnection(core::TWBaseClass* obj) override;
  IDialogRecordSelector& SetTableName(const std::string& name) override;
  IDialogRecordSelector& SetCaption(const std::string& text) override;
  IDialogRecordSelector& SetHeaderText(const std::string& text) override;
  IDialogRecordSelector& SetFooterText(const std::string& text) override;
  IDialogRecordSelector& SetRequest(const stmtree::ICursorSpecificationPtr& cursor) override;
  IDialogRecordSelector& SetSqlRequest(std::unique_ptr<stmtree::TCursorSpecification> query) override;
  IDialogRecordSelector& SetBrowserFrame(const std::string& resourceId) override;
  int View() override;
  bool Choice(std::unique_ptr<ui::TDataSet>& result) override;

  // The dialog once built (nullptr before the first View or Choice).
  TRecordSelectorDialog* Dialog() const { return dialog_.get(); }
  ui::TTableBrowser* Browser() const { return browser_; }
  const std::string& Mode() const { return mode_; }

 private:
  void Build();
  int Show();

  ui::TDravoConnection* connection_ = nullptr;
  std::string tableName_;
  stmtree::ICursorSpecificationPtr request_;
  std::unique_ptr<stmtree::TCursorSpecification> sqlRequest_;
  std::string browserFrame_;
  std::string caption_;
  std::string headerText_;
  std::string footerText_;
  std::string mode_;
  std::unique_ptr<TRecordSelectorDialog> dialog_;
  ui::TTableBrowser* browser_ = nullptr;
};

// The connection of obj: obj itself when it is one, else the one the dataset, browser,
// card or component is bound to; nullptr when none.
ui::TDravoConnection* ExtractConnection(core::TWBaseClass* obj);

// True when the card was opened from the list of a record-choice dialog.
bool IsRecordChoiceCard(ui::tCommonViewEditForm& card);

IDialogRecordSelectorPtr CreateDialogRecordSelector();
IDialogRecordSelectorPtr CreateDialogRecordSelector(core::TWBaseClass* owner);
IDialogRecordSelectorPtr CreateDialogRecordSelector(core::TWBaseClass* owner, const std::string& tableName);

// Enables the dialog's OK button exactly while the browser's dataset has rows, and refuses
// an OK close of an empty list. Freed with the dialog.
class TAllowConfirmOnlyNotEmpty : public core::TWBaseClass {
 public:
  TAllowConfirmOnlyNotEmpty(ui::TForm& form, ui::TTableBrowser& browser, ui::TWActionsButton& confirm);
  ~TAllowConfirmOnlyNotEmpty() override;
  const char* ClassName() const override { return "TAllowConfirmOnlyNotEmpty"; }

 private:
  void Update();
  void OnDataChange(core::TComEvent& event);
  void OnCloseQuery(core::TComEvent& event);
  ui::TForm& form_;
  ui::TTableBrowser& browser_;
  ui::TWActionsButton& confirm_;
};

}  // namespace qel
