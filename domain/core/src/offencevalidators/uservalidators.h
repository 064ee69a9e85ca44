// The validators of system users ("USERS") and staff ("SO_OPER"): a user's department
// lies at or below the department of the employee the account belongs to, and at most one
// unblocked user holds a login. Refusals raise ui::EAbortValidation.
//
// The login rule is also kept by the database: USERS has a unique index on the login of
// unblocked users, so two saves at once cannot both keep an unblocked login; the trigger
// InstallUsersLoginTrigger registers turns that index's violation into the validator's
// message.
#pragma once

#include <string>

#include "ui/fieldvalidator.h"

namespace qel {

// The stored request of the users of an employee ("КодСотрудн") whose department is not
// at or below the employee's ("КодОМ").
extern const char* const kUsersOutsideEmployeeDepartRequest;  // "{20604526-106F-4B3B-B39E-D49A0AA668BA}"
// The unique index of unblocked users' logins.
extern const char* const kUsersUnblockedLoginIndex;  // "USERS_UNBLOCKED_LOGIN"

// "Изменения записи не будут сохранены, ... с указанным значением поля "%s"." for the
// login field's display label.
std::string UnblockedLoginTakenText(const std::string& loginFieldLabel);

class TUsersFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TUsersFieldsValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

class TSoOperFieldsValidator : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TSoOperFieldsValidator"; }
  void DoValidateRecord(ui::TDataSet& dataSet) override;
};

// Registers (true) or removes (false) the stored request above.
void RegisterUsersOutsideEmployeeDepartRequest(bool install);
// Installs (true) or removes (false) the handler that gives every connection offering
// application triggers ("DWDLZQQHQ") the USERS trigger turning a violation of the login
// index into UnblockedLoginTakenText.
void InstallUsersLoginTrigger(bool install);

}  // namespace qel
