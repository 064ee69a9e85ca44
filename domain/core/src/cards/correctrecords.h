// The form and the askers behind qel::AskForCorrectRecords (qel/core/correctrecords.h), and
// the form over a stored request's rows:
//
//   if (!qel::AskForCorrectRecords(guid, dataSet, {"P1"}, {"КодЛица"}, "Исправьте записи", &card)) return;
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/wbase.h"
#include "qel/core/correctrecords.h"
#include "sqlmodel/fluent.h"
#include "ui/form.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class TLabel;
class TStoredRequest;
class TTableBrowser;
}  // namespace ui

namespace qel {

inline constexpr const char* kCorrectRecordsFormId = "{4C17A7BA-9460-42A0-988A-8977973AFBC3}";
// The browser's temporary request (the user's quick filter), dropped when the form comes
// back.
inline constexpr const char* kQuickFilterRequest = "QuickFilter";

class TCorrectRecordsForm : public ui::TForm {
 public:
  TCorrectRecordsForm();
  const char* ClassName() const override { return "TCorrectRecordsForm"; }
  ui::TLabel& Message() const { return *message_; }
  ui::TTableBrowser& Browser() const { return *browser_; }

 private:
  ui::TLabel* message_;
  ui::TTableBrowser* browser_;
};

class TAskForCorrectRecords_Abstract : public core::TWBaseClass {
 public:
  TAskForCorrectRecords_Abstract(core::TWBaseClass* begetter, std::string message)
      : begetter_(begetter), message_(std::move(message)) {}
  const char* ClassName() const override { return "TAskForCorrectRecords_Abstract"; }
  // True when no record is (or is left) to correct.
  bool Execute();

 protected:
  virtual ui::TDravoConnection& Connection() = 0;
  virtual std::string TableName() = 0;
  // The query's rows, opened; the caller owns them.
  virtual std::unique_ptr<ui::TDataSet> OpenRows() = 0;
  // Narrows the form's dataset to the query's rows.
  virtual void AddRequestTo(ui::TDataSet& dataSet) = 0;

 private:
  core::TWBaseClass* begetter_;
  std::string message_;
};

class TAskForCorrectRecords_RequestFromResource : public TAskForCorrectRecords_Abstract {
 public:
  TAskForCorrectRecords_RequestFromResource(ui::TDravoConnection& connection,
                                            std::unique_ptr<ui::TStoredRequest> request, core::TWBaseClass* begetter,
                                            std::string message);
  ~TAskForCorrectRecords_RequestFromResource() override;

 protected:
  ui::TDravoConnection& Connection() override { return connection_; }
  std::string TableName() override;
  std::unique_ptr<ui::TDataSet> OpenRows() override;
  void AddRequestTo(ui::TDataSet& dataSet) override;

 private:
  ui::TDravoConnection& connection_;
  std::unique_ptr<ui::TStoredRequest> request_;
};

class TAskForCorrectRecords_ISelect : public TAskForCorrectRecords_Abstract {
 public:
  TAskForCorrectRecords_ISelect(ui::TDravoConnection& connection, stmtree::ISelectPtr select,
                                core::TWBaseClass* begetter, std::string message)
      : TAskForCorrectRecords_Abstract(begetter, std::move(message)), connection_(connection), select_(select) {}

 protected:
  ui::TDravoConnection& Connection() override { return connection_; }
  std::string TableName() override { return select_->GetTableName(); }
  std::unique_ptr<ui::TDataSet> OpenRows() override;
  void AddRequestTo(ui::TDataSet& dataSet) override;

 private:
  ui::TDravoConnection& connection_;
  stmtree::ISelectPtr select_;
};

// The stored request resourceId on the dataset's connection; its parameter paramNames[i]
// takes the value of the field fieldNames[i] of the dataset's current record (fieldNames
// has at least as many entries: a contract fails otherwise).
bool AskForCorrectRecords(const std::string& resourceId, ui::TDataSet& dataSet,
                          const std::vector<std::string>& paramNames, const std::vector<std::string>& fieldNames,
                          const std::string& message, core::TWBaseClass* begetter);

}  // namespace qel
