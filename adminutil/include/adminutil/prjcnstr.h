// The handlers the administrator utility adds to the shared libraries, installed in one
// fixed order before the main window exists and removed in the order the utility's end
// gives (InstallAdminHandlers(false)). Steps whose subsystem is not built yet are empty
// slots: AdminHandlerSteps() names every step and says which are live.
//
//   adminutil::InstallAdminHandlers(true);    // once, however often called
//   ...
//   adminutil::InstallAdminHandlers(false);
#pragma once

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "ui/rowcommand.h"

namespace dataschema {
class ITableSpec;
}

namespace adminutil {

extern const char* const SAccessDenied;  // "У Вас недостаточно привилегий"
// The table attribute of tables whose rows are never deleted.
extern const char* const kTableAttrNoDelete;  // "{BF7B75A3-BB17-4592-95C4-D2229590C132}"

// The sign-in refusal of a user whose access level is not 0.
class EAccessDenied : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EAccessDenied"; }
};

struct TAdminHandlerStep {
  std::string Name;
  bool Live = false;  // false: a slot left for a later subsystem
};
// The fifteen steps in installation order.
const std::vector<TAdminHandlerStep>& AdminHandlerSteps();
// The names of the live steps in the order InstallAdminHandlers(false) removes them.
std::vector<std::string> AdminHandlerRemovalOrder();

void InstallAdminHandlers(bool install);
// How many handlers of the live removable steps are installed now (0 after the end).
int InstalledAdminHandlerCount();

// The decision of "5VCE982OB" for a table: answers whether it decides (handled) and, when
// it does, allowed. tableSpec may be null (no dictionary entry).
bool DecideTableEditRights(const dataschema::ITableSpec* tableSpec, const std::string& tableName,
                           ui::TRowCommand command, bool& allowed);

// The service fields "BV4S6FA70" adds for a table (none for most).
std::vector<std::string> ServiceKeyFields(const std::string& tableName);

}  // namespace adminutil
