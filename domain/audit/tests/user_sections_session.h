// A session for the user-section tests: the log lines kept, USER_SECTIONS rows seeded, the
// sections a card lists.
#pragma once

#include <string>
#include <vector>

#include "core/log.h"
#include "qel/audit/usersections.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/tablebrowser.h"

namespace qel_test {

// Captures log output for the length of a test and gives derived fixtures a way to store section
// rows and read back the sections a card ends up with. Signing in is left to the test body, and
// the sink is installed before the base set-up, so log_ holds what both of them log.
class UserSectionsSession : public QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SetUp() override {
    previousSink_ = core::SetLogSink([this](const std::string& line) { log_.push_back(line); });
    QelSession::SetUp();
  }
  // The base is torn down first, while the sink that captures this object is still valid.
  void TearDown() override {
    QelSession::TearDown();
    core::SetLogSink(previousSink_);
  }
  // title is quoted here, but layout goes into the statement as it is: pass SqlBlob(...) or the
  // word NULL.
  void Section(int id, int base, const std::string& title, const std::string& layout) {
    Exec(InsertSql("USER_SECTIONS", {{"ID_Раздела", SqlInt(id)},
                                     {"BASE_TABLE", SqlInt(base)},
                                     {"TITLE", SqlText(title)},
                                     {"LAYOUT", layout}}));
  }
  static std::vector<ui::TSection_Browser*> SectionsOf(ui::tCommonViewEditForm& card) {
    std::vector<ui::TSection_Browser*> sections;
    auto* list = card.FindComponentAs<ui::TCaptionedPanel>(qel::kUserSectionList);
    if (!list) return sections;
    for (ui::TComponent* child : list->Children())
      if (auto* section = dynamic_cast<ui::TSection_Browser*>(child)) sections.push_back(section);
    return sections;
  }
  std::vector<std::string> log_;
  core::LogSink previousSink_;
};

}  // namespace qel_test
