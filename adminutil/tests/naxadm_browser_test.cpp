// The utility's browser window through its own shell: the browser lies on a desktop, so the
// audit archive period can be chosen; actions run by name, the request command (which has
// no menu item) included; a window with a list is answered by "select"/"filter" and "ok".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "adm_process.h"

namespace {

using adm_test::RunScript;
using adm_test::TAdmHome;

const char* const kBrwPassword = "Adm1n-Secret";

// The working AUDIT_EV holds what the sign-in writes; archive 1 two events up to 30.06.2025.
class NaxAdmBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TAdmHome;
    home_->AddAccount("0101", 0, kBrwPassword);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(home_->DatabasePath().c_str(), &db), SQLITE_OK);
    // WHERE 0 copies the columns of AUDIT_EV and no rows, so the archive holds just the two events
    // inserted next. ARCH_AUD gets only the end date; the start expected later, 01.02.2025, is the
    // date of the earlier event. Key 77 for S_ZVAN is what the section tuner test enters as base
    // table.
    const char* const rows =
        "CREATE TABLE \"AUDIT$001AUDIT_EV\" AS SELECT * FROM AUDIT_EV WHERE 0;"
        "INSERT INTO \"AUDIT$001AUDIT_EV\"(KODSOBAUD, DATASOBAUD, OPISSOBAUD) VALUES "
        "(11, '2025-02-01 00:00:00', 'старое 11'), (12, '2025-03-01 00:00:00', 'старое 12');"
        "INSERT INTO ARCH_AUD(ID_ARKHAUD, DATA_PO) VALUES (1, '2025-06-30 00:00:00');"
        "INSERT INTO S_TABLES(KODTABLITSY, TABLITSA) VALUES (77, 'S_ZVAN');";
    ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  // Each call runs a fresh nax_adm to its end over the shared database, with the sign-in lines put
  // before the script. What a script posts stays there for later runs.
  static std::pair<int, std::string> Run(const std::string& script) {
    return RunScript(*home_, {"NAX"}, std::string("0101\n") + kBrwPassword + "\n" + script);
  }
  static TAdmHome* home_;
};
TAdmHome* NaxAdmBrowser::home_ = nullptr;

// The text from the first occurrence of from on, to the end.
std::string BrwAfter(const std::string& out, const std::string& from) {
  // A missing marker gives an empty string instead of an out_of_range exception from substr, so
  // the test goes on to its own checks and messages.
  const std::size_t at = out.find(from);
  return at == std::string::npos ? std::string() : out.substr(at);
}

TEST_F(NaxAdmBrowser, TheAuditPeriodIsChosenOnTheBrowsersDesktopAndTheLastPeriodRestoresTheWorkingRows) {
  // Three rounds: a cancel, the archive picked by position, and the working tables picked by ID=0,
  // the value in the second row of the list. The last round uses the menu item's name rather than
  // the action's.
  const auto [code, out] = Run(
      "open AUDIT_EV\nactions\n"
      "do Action_SelectAuditPeriod\ncancel\n"
      "do Action_SelectAuditPeriod\nselect 1\nok\n"
      "do MenuItem_Action_SelectAuditPeriod\nfilter ID=0\nok\nquit\n");
  EXPECT_EQ(code, 0) << out;
  const std::string listed = BrwAfter(out, "> actions");
  const std::size_t item = listed.find("MenuItem_Action_SelectAuditPeriod  Выбрать период аудита");
  ASSERT_NE(item, std::string::npos) << out;
  // The search is cut to the item's own line, since the word may stand beside other actions in the
  // list.
  EXPECT_EQ(listed.substr(item, listed.find('\n', item) - item).find("недоступно"), std::string::npos)
      << "enabled: the browser lies on a desktop";
  // The choice lists the archive and the working tables; a cancel changes nothing.
  EXPECT_NE(out.find("[Выберите период архива аудита]"), std::string::npos) << out;
  EXPECT_NE(out.find("1) 1 | 01.02.2025 | 30.06.2025"), std::string::npos) << out;
  EXPECT_NE(out.find("2) 0 | 01.07.2025 | сегодня"), std::string::npos) << out;
  const std::string cancelled = BrwAfter(out, "> cancel");
  // Both searches must hit the same place: the first window line after the cancel has the caption
  // without a period. The quote right after the name rules out a caption with brackets.
  EXPECT_EQ(cancelled.find("Окно \"События аудита\": записей"), cancelled.find("Окно")) << out;
  // The archive: its two rows under the period's caption; the last period: the working rows again.
  const std::string archive = BrwAfter(out, "> select 1");
  EXPECT_NE(archive.find("Окно \"События аудита [01.02.2025 - 30.06.2025]\": записей 2"), std::string::npos) << out;
  const std::string openedLine = "Таблица AUDIT_EV: записей ";
  const std::string opened = BrwAfter(out, openedLine);
  ASSERT_FALSE(opened.empty()) << out;
  // The row count is taken from the first opening because signing in writes audit rows, so a fixed
  // number would not hold. The newline added below keeps a count of 5 from matching 50.
  const std::string count = opened.substr(openedLine.size(), opened.find('\n') - openedLine.size());
  EXPECT_NE(BrwAfter(out, "> filter ID=0").find("Окно \"События аудита\": записей " + count + "\n"), std::string::npos)
      << out;
}

TEST_F(NaxAdmBrowser, ActionsRunByNameAndUnknownOrMissingOnesAreRefused) {
  {
    const auto [code, out] = Run("open S_ZVAN\nactions\ndo Action_BrowserRequest\nquit\n");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Action_BrowserRequest  Запрос... (Shift+F9)"), std::string::npos) << out;
    EXPECT_NE(BrwAfter(out, "> do Action_BrowserRequest").find("Окно \"Звания\": записей 0"), std::string::npos)
        << "unanswered, the command does nothing: " << out;
  }
  struct TBrwErrorCase {
    const char* Script;
    const char* Message;
  };
  // Action_SelectAuditPeriod runs on AUDIT_EV but is unknown to a browser of S_ZVAN.
  const TBrwErrorCase cases[] = {
      {"open S_ZVAN\ndo Action_NoSuch\nstatus\n", "Неизвестное действие: Action_NoSuch"},
      {"open S_ZVAN\ndo Action_SelectAuditPeriod\nstatus\n", "Неизвестное действие: Action_SelectAuditPeriod"},
  };
  for (const TBrwErrorCase& c : cases) {
    const auto [code, out] = Run(c.Script);
    EXPECT_EQ(code, 2) << c.Script << out;
    EXPECT_NE(out.find(c.Message), std::string::npos) << c.Script << out;
    // The status command prints the user, so its absence, together with exit code 2, shows that
    // the script ended at the unknown action.
    EXPECT_EQ(out.find("Пользователь:"), std::string::npos) << c.Script;
  }
}

TEST_F(NaxAdmBrowser, TheSectionTunerRunsFromTheCardAndItsBrowsersRequestCommandOpensTheDesigner) {
  // The card is filled, the tuner is opened and given its table, and the request command runs
  // inside it. Then cancel closes the designer, ok the tuner, and post saves the card.
  const auto [code, out] = Run(
      "open USER_SECTIONS\ndo insert\nset DBEditFrame_BaseTable=77\nset DBEditFrame_Title=Звания\n"
      "click Button_TuneSection\nfilter Таблица=S_ZVAN\nok\n"
      "actions\ndo Action_BrowserRequest\ncancel\nok\npost\nopen USER_SECTIONS\nquit\n");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("[Выберите таблицу раздела]"), std::string::npos) << out;
  const std::string dialog = BrwAfter(out, "[Настройка раздела карточки]");
  ASSERT_FALSE(dialog.empty()) << out;
  EXPECT_NE(dialog.find("Action_BrowserRequest  Запрос... (Shift+F9)"), std::string::npos) << out;
  // Searching inside dialog rather than out makes the order count: the designer must appear after
  // the tuner.
  const std::string designer = BrwAfter(dialog, "[Запросы набора данных]");
  ASSERT_FALSE(designer.empty()) << "the request command opened the designer: " << out;
  EXPECT_NE(designer.find("EXTERNAL.UserSectionDataSource_8B9M6Z7J4 | Название"), std::string::npos) << out;
  // No other script here posts to USER_SECTIONS, so the one record is the section posted above.
  EXPECT_NE(out.find("Таблица USER_SECTIONS: записей 1"), std::string::npos) << "the tuned section was posted";
}

}  // namespace
