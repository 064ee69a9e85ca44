// The declarer of an event card ("Сведения о заявителе"): the panels of the declarer
// category's algorithm (4 a private person, 5 an organisation with its representative, 6
// an employee, anything else the employee panel with the employee locked), the name and
// place of work filled from the linked person, organisation or employee, the category
// preset from the registration cause, the cause list by the form of receipt, the
// anonymous causes that clear and lock the declarer, the message after a representative's
// relation was made, and the relation sections that see the declarer stored first.
//
//   form.AddHandler(std::make_unique<qel::TFHEventDeclarerHandler>(form));
#pragma once

#include <string>

#include "core/variant.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TComponent;
class TField;
}  // namespace ui

namespace qel {

inline constexpr const char* kDeclarerEmployeeLockKey = "926UIEVR0";
inline constexpr const char* kDeclarerNameLockKey = "H54SKN5H8";
inline constexpr const char* kAnonymousDeclarerLockKey = "8PFD3JMMK";
inline constexpr const char* kFillCauseRequestName = "JAC2UAXX8";
// Set by the event trigger when the save made the representative's relation.
inline constexpr const char* kAttrRepresentativeRelationMade = "FDL72RJTP";
extern const char* const SRepresentativeRelationMade;  // "Лицу %s установлена связь ..."

class TFHEventDeclarerHandler : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEventDeclarerHandler(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHEventDeclarerHandler"; }
  int CategoryAlg() const { return categoryAlg_; }

 private:
  void OnCategoryChanged(bool edited);
  void ClearDeclarer();
  void ApplyEnabling();
  void FillFromPerson();
  void FillFromOrganization();
  void FillFromEmployee();

  int categoryAlg_ = 0;
  ui::TComponent* personPanel_ = nullptr;
  ui::TComponent* organizationPanel_ = nullptr;
  ui::TComponent* employeePanel_ = nullptr;
};

class TFHEvent_FillCauseCodeRequest : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_FillCauseCodeRequest(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHEvent_FillCauseCodeRequest"; }
  void Apply();
};

class TFHEvent_DeclarerCategoryCodePreset : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_DeclarerCategoryCodePreset(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHEvent_DeclarerCategoryCodePreset"; }
};

class TFHEvent_AnonymousDeclarer : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_AnonymousDeclarer(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHEvent_AnonymousDeclarer"; }
  void Apply();
};

class TFHShowMessageIfRelationCreated : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHShowMessageIfRelationCreated(ui::tCommonViewEditForm& form);
  ~TFHShowMessageIfRelationCreated() override;
  const char* ClassName() const override { return "TFHShowMessageIfRelationCreated"; }

 private:
  void OnAfterPost(core::TComEvent& event);
};

class TFHDeclarerSectionUpdate : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDeclarerSectionUpdate(ui::tCommonViewEditForm& form);
  ~TFHDeclarerSectionUpdate() override;
  const char* ClassName() const override { return "TFHDeclarerSectionUpdate"; }

 private:
  void OnSectionShowing(core::TComEvent& event);
  ui::TComponent* persons_ = nullptr;
  ui::TComponent* organizations_ = nullptr;
};

}  // namespace qel
