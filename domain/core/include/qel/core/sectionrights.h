// Card-section rights: whether the signed-in user may see a section (a related table shown
// inside a card of a main table). Users whose access level is below the setting
// "nax.level_user_for_access_card_section" (default 10) see every section; the others need
// a USER_TABSECTION grant, given to them personally or to a user group above their code in
// the users' code hierarchy. Answers are kept per connection session, so a grant or a
// revocation takes effect at the next session.
//
//   if (!qel::UserHasRightToSection(connection, "O_LICO", "OB_P_ROZ")) ...
#pragma once

#include <map>
#include <string>

#include "core/casefold.h"
#include "core/wbase.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

// The connection attribute that holds the TDbcHSectionRights.
extern const char* const kSectionRightsAttr;      // "2K15HR6S8"
extern const char* const kSectionRightsLevelKey;  // "nax.level_user_for_access_card_section"
inline constexpr int kDefaultSectionRightsLevel = 10;

class TDbcHSectionRights : public core::TWBaseClass {
 public:
  // Reads the setting once (a value that is no whole number gives the default).
  explicit TDbcHSectionRights(ui::TDravoConnection& connection);
  const char* ClassName() const override { return "TDbcHSectionRights"; }
  int MinLevel() const { return minLevel_; }
  bool HasRight(const std::string& mainTable, const std::string& sectionTable);

 private:
  bool AskDatabase(const std::string& mainTable, const std::string& sectionTable);

  ui::TDravoConnection& connection_;
  int minLevel_;
  std::map<std::string, std::map<std::string, bool, core::TextLess>, core::TextLess> cache_;
};

// A logged-in connection without its TDbcHSectionRights gets one here; a connection that
// is not logged in holds no right.
bool UserHasRightToSection(ui::TDravoConnection& connection, const std::string& mainTable,
                           const std::string& sectionTable);

// Adds (true) or removes (false) the handlers that make the connection's rights object
// after login ("DYAKC87Y2") and free it at logout ("6UTI54NQY") (row 34 of the start-up).
void InstallSectionRights(bool install);

}  // namespace qel
