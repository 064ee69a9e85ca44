// Lists of operational records that belong to criminal cases: the browser's row commands
// open, create and delete the criminal case (SU_CRIME) behind a row instead of the row.
// Deleting an operation of the case-opening template deletes the case; other operations
// are deleted as rows, with their own question.
//
//   new qel::TTBHCrimOper_EditCrimCase(browser);   // freed with the browser
#pragma once

#include <string>

#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TTableBrowser;
}  // namespace ui

namespace qel {

inline constexpr const char* kCrimCaseNotFound = "Не удалось найти уголовное дело. Код дела: %s.";
inline constexpr const char* kDeleteCaseQuestion = "Дело будет удалено. Продолжить?";
inline constexpr const char* kDeleteOperationQuestion = "Операция будет удалена. Продолжить?";

class TTBHCrimOper_EditCrimCase : public core::TWBaseClass {
 public:
  explicit TTBHCrimOper_EditCrimCase(ui::TTableBrowser& browser);
  ~TTBHCrimOper_EditCrimCase() override;
  const char* ClassName() const override { return "TTBHCrimOper_EditCrimCase"; }

 private:
  void OnRowCommand(core::TComEvent& event);
  ui::TTableBrowser& browser_;
};

// Words the delete question of a dataset ("AZQEACVIZ"); freed with the dataset, or when
// the owner of the returned pointer deletes it.
class TDSHDeletionQuestionText : public core::TWBaseClass {
 public:
  TDSHDeletionQuestionText(ui::TDataSet& dataSet, std::string text);
  ~TDSHDeletionQuestionText() override;
  const char* ClassName() const override { return "TDSHDeletionQuestionText"; }

 private:
  void OnQuestion(core::TComEvent& event);
  std::string text_;
};

}  // namespace qel
