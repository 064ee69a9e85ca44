// nax_appserver under 50 concurrent writers on SQLite for 30 seconds, on 127.0.0.1: no
// writer is refused as busy while it only waits for its turn, and every row whose commit was
// acknowledged is in the database afterwards. Found by `ctest -R WritersLoad`.
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <set>
#include <thread>

#include "dataschema/fieldtypes.h"
#include "program_fixture.h"

namespace program_test {
namespace {

using namespace apsbridge;
using TClock = std::chrono::steady_clock;

constexpr int kWriters = 50;
// Ten writers an account stay below the server's bound of concurrent statements an account.
constexpr int kAccounts = 5;
constexpr auto kRunTime = std::chrono::seconds(30);
// Stands in the serialised statement where the key goes; each writer replaces it in its own copy.
constexpr const char* kKeyMark = "KEY-MARK";
constexpr const char* kWriterPassword = "пароль-писателя";

class WritersLoad : public ProgramTest {};

// Builds one INSERT, distils it for "sqlite" and returns it as JSON text. The writers then only
// edit text, so building the tree costs nothing inside the timed loop.
std::string InsertTree() {
  using namespace stmtree;
  std::unique_ptr<TSqlObject> built = QueryInsertInto("SETTINGS")
                                          ->FieldR("КлючНастр")
                                          ->Value(Value(kKeyMark, dataschema::kFieldTypeString))
                                          ->FieldR("ЗначТекст")
                                          ->Value(Value("записано", dataschema::kFieldTypeString))
                                          ->Build();
  auto* query = dynamic_cast<TSqlQuery*>(built.get());
  return SerializeToJson(DistilateQuery(query, dataschema::BuiltinProgramDictionary().Schema, "sqlite", false).get());
}

TEST_F(WritersLoad, FiftyWritersForThirtySecondsAreNeverBusyAndLoseNoAcknowledgedRow) {
  // The accounts are 0910 to 0914, added before the server starts; the password goes to the tool
  // through its standard input.
  for (int a = 0; a < kAccounts; ++a) {
    int code = 0;
    Shell(std::string(NAX_DBINIT_PATH) + " --add-account 09" + std::to_string(10 + a) + " --level 1 " + Quoted(db_) +
              " >/dev/null",
          &code, std::string(kWriterPassword) + "\n");
    ASSERT_EQ(code, 0);
  }
  auto server = Start();
  const std::string tree = InsertTree();
  // The writers' replace() stands outside their try block: without the mark find() would give
  // npos, and the exception would leave the thread and end the test program.
  ASSERT_NE(tree.find(kKeyMark), std::string::npos);
  std::vector<std::unique_ptr<TWebSocketContainer>> clients;
  std::vector<std::string> sessions;
  // Logins run one after another before the clock starts. Writer 7 takes account 7 % 5 = 2,
  // "0912".
  for (int w = 0; w < kWriters; ++w) {
    clients.push_back(Container(false, 60000));
    sessions.push_back(
        ConnectToAppServer(*clients.back(), "09" + std::to_string(10 + w % kAccounts), kWriterPassword, "NAX"));
  }
  // Sized before the threads start; thread w touches only element w, so no lock is needed.
  std::vector<std::vector<std::string>> acknowledged(kWriters);
  std::vector<std::vector<std::string>> errors(kWriters);
  const auto until = TClock::now() + kRunTime;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      // The deadline is looked at only between rounds, so an insert already begun still gets its
      // commit.
      for (int n = 0; TClock::now() < until; ++n) {
        // Writer 3's fifth key is "load-3-4". n also grows after an error, so no key is tried
        // twice.
        const std::string key = "load-" + std::to_string(w) + "-" + std::to_string(n);
        std::string insert = tree;
        insert.replace(insert.find(kKeyMark), std::strlen(kKeyMark), key);
        try {
          std::int64_t affected = 0;
          wsExecuteCommand(*clients[w], sessions[w], insert, "", core::Variant::Null(), affected);
          wsExecuteCommand(*clients[w], sessions[w], "commit", "", core::Variant::Null(), affected);
          // Reached only when the commit returned without an exception.
          acknowledged[w].push_back(key);
        } catch (const std::exception& e) {
          errors[w].push_back(e.what());
        }
      }
    });
  for (std::thread& t : threads) t.join();
  clients.clear();

  std::size_t commits = 0;
  std::set<std::string> stored;
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    // The pattern leaves out rows the writers did not insert.
    sqlite3_prepare_v2(db, "SELECT KLYUCHNASTR FROM SETTINGS WHERE KLYUCHNASTR LIKE 'load-%'", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) stored.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
  std::size_t missing = 0;
  for (int w = 0; w < kWriters; ++w) {
    commits += acknowledged[w].size();
    // Adds 1 for each acknowledged key that is not stored.
    for (const std::string& key : acknowledged[w]) missing += stored.count(key) == 0;
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors[w].empty()) << "writer " << w << ": " << errors[w].size() << " errors, the first: "
                                   << errors[w].front();
  }
  EXPECT_EQ(missing, 0u);
  // Without this a run that wrote nothing would pass, having nothing to miss.
  EXPECT_GT(commits, 0u);
  std::cout << "50 writers, 30 s: " << commits << " acknowledged commits, " << stored.size() << " rows stored"
            << std::endl;
}

}  // namespace
}  // namespace program_test
