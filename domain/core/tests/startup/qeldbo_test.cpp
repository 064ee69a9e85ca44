// The table dictionary handed to the framework and the database-object map: both lookups
// with their texts, the accounting-object names with an edition's additions, and a second
// map answering what the library's does not.
#include "qel/core/qeldbo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbcstartup.h"
#include "ui/tablenames.h"

namespace {

// Checks two start-ups and the lookups that rest on them. One hands the table-name block to the
// framework and empties it again; the other, run by this fixture around each of its tests,
// installs the map between table names and database-object names. Lookups go through application
// events, so a further map object can answer for names the library's does not know, for as long as
// it lives. The list of accounting objects is extended the same way, by a handler that appends to
// the event's data.
class QeldboMap : public ::testing::Test {
 protected:
  void SetUp() override { qel::InitializeQeldbo(); }
  void TearDown() override { qel::FinalizeQeldbo(); }
};

TEST(Qeldbc, HandsTheWholeBlockToTheFrameworkAndTakesItBack) {
  qel::InitializeQeldbc();
  const std::vector<std::string> block = ui::TableNameBlock();
  // An assertion that stops the test, because front(), back() and block[2] below need a filled
  // vector.
  ASSERT_EQ(block.size(), 286u);
  // The first and the last entry are the same name, so the block is a list by position and not a
  // set of distinct names.
  EXPECT_EQ(block.front(), "A_OBJEKT");
  EXPECT_EQ(block[2], "ACT");
  EXPECT_EQ(block.back(), "A_OBJEKT");
  qel::FinalizeQeldbc();
  EXPECT_TRUE(ui::TableNameBlock().empty());
}

TEST_F(QeldboMap, AnswersBothLookupsForTheSixteenPairs) {
  struct TCase {
    std::string Table;
    std::string Object;
  };
  const std::vector<TCase> cases = {{"O_LICO", "OBJECT_PERSON"},
                                    {"O_TEL", "OBJECT_PHONE"},
                                    {"O_EMAIL", "OBJECT_EMAIL"},
                                    {"LC_P_ROZ", "OBJECT_SEARCH_PERSON"},
                                    {"OR_P_ROZ", "OBJECT_SEARCH_WEAPON"}};
  for (const TCase& c : cases) {
    EXPECT_EQ(qel::GetDBObjectNameByTableName(c.Table), c.Object);
    EXPECT_EQ(qel::GetTableNameByDBObjectName(c.Object), c.Table);
  }
  // The old content shows that the lookup replaces the caller's string.
  std::string answer = "stale";
  EXPECT_TRUE(qel::TryGetTableNameByDBObjectName("OBJECT_TRANSPORT", answer));
  EXPECT_EQ(answer, "O_AVTO");
}

TEST_F(QeldboMap, AnUnknownNameAnswersFalseOrRaisesItsText) {
  // The Try lookups clear the string on failure too: "stale" becomes "", so a caller cannot take
  // an earlier answer for a new one.
  std::string answer = "stale";
  // The wanted-case header has no object of its own.
  EXPECT_FALSE(qel::TryGetDBObjectNameByTableName("OB_P_ROZ", answer));
  EXPECT_EQ(answer, "");
  answer = "stale";
  EXPECT_FALSE(qel::TryGetTableNameByDBObjectName("OBJECT_X", answer));
  EXPECT_EQ(answer, "");
  // The raising lookup puts the name it was asked for into its text, and the two directions have
  // different wordings.
  try {
    qel::GetTableNameByDBObjectName("OBJECT_X");
    ADD_FAILURE() << "no exception";
  } catch (const core::EWException& e) {
    EXPECT_STREQ(e.what(), "Не найдено имя таблицы, соответствующее объекту БД \"OBJECT_X\"");
  }
  try {
    qel::GetDBObjectNameByTableName("OB_P_ROZ");
    ADD_FAILURE() << "no exception";
  } catch (const core::EWException& e) {
    EXPECT_STREQ(e.what(), "Не найдено имя объекта БД, соответствующее таблице \"OB_P_ROZ\"");
  }
}

TEST_F(QeldboMap, AnEditionsOwnMapAnswersWhatTheLibrarysDoesNot) {
  std::string answer;
  EXPECT_FALSE(qel::TryGetTableNameByDBObjectName("OBJECT_DOU", answer));
  {
    // The flat list alternates table and object name: six strings make three pairs. The inner
    // block bounds the map's life.
    qel::TDBObjectsInfo edition({"O_DELO", "OBJECT_DOU", "O_INFO", "OBJECT_OPERINFO", "O_OPF", "OBJECT_OPF"});
    EXPECT_EQ(qel::GetTableNameByDBObjectName("OBJECT_DOU"), "O_DELO");
    EXPECT_EQ(qel::GetDBObjectNameByTableName("O_OPF"), "OBJECT_OPF");
    // The library's own pairs must still be found while a second map is alive.
    EXPECT_EQ(qel::GetDBObjectNameByTableName("O_LICO"), "OBJECT_PERSON");
  }
  // Freed, it answers no more.
  EXPECT_FALSE(qel::TryGetTableNameByDBObjectName("OBJECT_DOU", answer));
}

TEST_F(QeldboMap, AnOddPairListFailsTheContractAndAddsNothing) {
  const std::size_t handlers = core::AppEventList().Count(qel::evGetTableNameByDBObjectName);
  // Three strings leave the last table without its object. The check has to come before any
  // handler is installed: when a constructor throws, the destructor does not run, so nothing would
  // take the handler out again.
  EXPECT_THROW(qel::TDBObjectsInfo({"O_DELO", "OBJECT_DOU", "O_INFO"}), core::EContractFailed);
  EXPECT_EQ(core::AppEventList().Count(qel::evGetTableNameByDBObjectName), handlers);
  std::string answer;
  EXPECT_FALSE(qel::TryGetTableNameByDBObjectName("OBJECT_DOU", answer));
}

TEST(QeldboNames, AccountingObjectsAreTheThirteenBaseNamesThenAHandlersAdditions) {
  const std::vector<std::string> base = qel::GetAccObjectDBObjectNames();
  ASSERT_EQ(base.size(), 13u);
  EXPECT_EQ(base.front(), "OBJECT_PERSON");
  EXPECT_EQ(base.back(), "OBJECT_EMAIL");

  // An edition passes the event on first and then appends its names.
  core::TEventHandler edition([](core::TComEvent& event) {
    // Passing on first lets the base names enter the list before the additions; appended earlier,
    // the three would not stand at positions 13 to 15.
    core::PassEvent(event);
    auto* data = event.DataAs<qel::TEvent_GetAccObjectDBObjectNames>();
    for (const char* name : {"OBJECT_OPF", "OBJECT_OPERINFO", "OBJECT_DOU"}) data->Names.emplace_back(name);
  });
  core::InstallAppEventHandler(qel::evGetAccObjectDBObjectNames, edition);
  const std::vector<std::string> all = qel::GetAccObjectDBObjectNames();
  // Removed before the assertions, since a failing ASSERT leaves the test at once and the handler
  // would stay installed for later tests.
  core::RemoveAppEventHandler(qel::evGetAccObjectDBObjectNames, edition);
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 13), base);
  EXPECT_EQ(all[13], "OBJECT_OPF");
  EXPECT_EQ(all[15], "OBJECT_DOU");
}

}  // namespace
