// Employee fields of cards: the subdivision follows the chosen employee, record choices of
// employees offer only those not dismissed where a record gets its first employee, and a
// card may require the chosen employee to have a post.
//
//   new qel::TFHSubdivByEmployee(card, "КодСотрудн", "КодПодразд");
//   new qel::TFHNotDischargedEmployee(*choiceController);
//   card.AddHandler(std::make_unique<qel::TFHEnsureOperPostSet>(card, "DBEditFrame_Employee"));
#pragma once

#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"

namespace ui {
class TDBObjectChoiceController;
class TDataSourceComponent;
class TDravoConnection;
class TField;
}  // namespace ui

namespace qel {

// The stored request of employees not dismissed: SO_OPER rows whose "ДатаУвольн" is empty
// or later than today (the clock's date, a bound parameter "Сегодня").
inline constexpr const char* kNotDischargedEmployeesRequest = "{B7E7BAAD-A2AA-43E3-BDB1-0C5A117D90C0}";
// The name of its restriction in a record choice's request list.
inline constexpr const char* kNotDischargedRequestName = "GT0LGP32J";
inline constexpr const char* kEmployeeWithoutPost = "У сотрудника должно быть установлено поле \"Должность\"";

// Registers (true) or removes (false) the stored request above.
void RegisterNotDischargedEmployeesRequest(bool install);
// The select of the stored request's employee codes, today taken from the clock.
stmtree::ISelectPtr NotDischargedEmployeesSelect();

// Writes the employee's subdivision ("КодПодразд" of SO_OPER) into the subdivision field
// when the employee field is edited: always while the record is being entered, and on an
// existing record only when its subdivision is still empty. Freed with the form.
class TFHSubdivByEmployee : public core::TWBaseClass {
 public:
  TFHSubdivByEmployee(ui::TForm& form, ui::TDataSourceComponent& dataSource, const std::string& employeeFieldName,
                      const std::string& subdivisionFieldName);
  TFHSubdivByEmployee(ui::tCommonViewEditForm& form, const std::string& employeeFieldName,
                      const std::string& subdivisionFieldName);
  const char* ClassName() const override { return "TFHSubdivByEmployee"; }

 private:
  void Apply(ui::TField& employee);

  ui::TForm* form_;
  ui::TDataSourceComponent* dataSource_;
  std::string subdivisionFieldName_;
};

// Restricts a record choice of employees to those not dismissed while the record has no
// employee yet (a new record, or one whose employee field held nothing before the current
// edit); a record that already names an employee is offered all. Freed with the controller.
class TFHNotDischargedEmployee : public core::TWBaseClass {
 public:
  explicit TFHNotDischargedEmployee(ui::TDBObjectChoiceController& controller);
  const char* ClassName() const override { return "TFHNotDischargedEmployee"; }
  bool Restricted() const { return restricted_; }

 private:
  void OnFrameReset(core::TComEvent& event);
  void OnPrepareRecord(core::TComEvent& event);
  void Check(bool forced);

  bool restricted_ = false;
  bool checked_ = false;
  ui::TDBObjectChoiceController* controller_;
  core::TSafeRef<core::TWBaseClass> recordController_;
};

// Refuses an employee without a post ("КодДолжн.") chosen in the named record choice of
// the card: EAbortValidation kEmployeeWithoutPost, the choice keeps its old value.
class TFHEnsureOperPostSet : public ui::TCommonViewEditFormHandler {
 public:
  TFHEnsureOperPostSet(ui::tCommonViewEditForm& form, const std::string& editFrameName);
  ~TFHEnsureOperPostSet() override;
  const char* ClassName() const override { return "TFHEnsureOperPostSet"; }

 private:
  void OnValidateChoice(core::TComEvent& event);
  core::TSafeRef<ui::TDBEditFrame> frame_;
};

}  // namespace qel
