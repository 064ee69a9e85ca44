// The automation socket of a running nax_adm: the calls and their answers, bad call lines,
// two queued cards opening in call order, the missing object, the locked session, the link
// dialog and the modal state while a card is open.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "adm_process.h"
#include "os/automationsocket.h"

namespace {

using adm_test::TAdmHome;
using adm_test::TAdmProcess;

const char* const kPassword = "Adm1n-Secret";

// One database serves the whole suite, while each test starts and ends its own nax_adm over it.
// Rows seeded in SetUpTestSuite are therefore common to the tests, but the output a test searches
// comes from its own process alone.
class NaxAdmAutomation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TAdmHome;
    // Level 0 is the one OnRefuseNonAdministrator lets through. The account also has to come
    // first: nax_dbinit makes the database that the inserts below need.
    home_->AddAccount("0101", 0, kPassword);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(home_->DatabasePath().c_str(), &db), SQLITE_OK);
    // Two organisations (category 4), each with its accounting-object row.
    const char* const rows =
        "INSERT INTO S_KT_OBJ(KATGOBEKT, TABLITSA, NAZVOBEKT, TVOR_PADEZH) VALUES (4, 'O_ORGANZ', 'Организация', "
        "'организацией');"
        "INSERT INTO A_OBJEKT(KODOBEKTA, KATGOBEKT) VALUES (1001, 4), (1002, 4);"
        "INSERT INTO O_ORGANZ(KODORGANIZ, KODOBEKTA) VALUES (1, 1001), (2, 1002);";
    ASSERT_EQ(sqlite3_exec(db, rows, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    process_ = std::make_unique<TAdmProcess>(*home_, std::vector<std::string>{"NAX"});
    // The sign-in takes login and password as two input lines. Waiting for the confirmation keeps
    // a test's calls from running ahead of it.
    process_->Write(std::string("0101\n") + kPassword + "\n");
    ASSERT_TRUE(process_->WaitFor("Вход выполнен")) << process_->Output();
  }
  void TearDown() override {
    // Exit code 0 is part of each test: the process must still obey quit after whatever the test
    // did to it.
    process_->Write("quit\n");
    process_->CloseInput();
    EXPECT_EQ(process_->Wait(), 0) << process_->Output();
  }
  // One call; the answer as JSON.
  nlohmann::json Call(const std::string& line) {
    const std::string answer = os::CallAutomationEndpoint(home_->SocketPath(), line, 20000);
    // With exceptions off, a malformed answer comes back as a discarded value, so the failure
    // message can name the call line.
    nlohmann::json parsed = nlohmann::json::parse(answer, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << line << " -> " << answer;
    return parsed;
  }
  // Several call lines in one write on one connection; the answer lines.
  std::vector<std::string> CallLines(const std::vector<std::string>& lines) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", home_->SocketPath().c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    // The list starts with one empty string and each newline opens another, so for two calls
    // reading stops at size 3. The last string, empty or a line cut short when 20 seconds pass
    // without a byte, is dropped at the end.
    std::vector<std::string> answers(1);
    char c = 0;
    while (answers.size() <= lines.size()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0 || recv(fd, &c, 1, 0) != 1) break;
      if (c == '\n')
        answers.emplace_back();
      else
        answers.back() += c;
    }
    close(fd);
    answers.pop_back();
    return answers;
  }
  static TAdmHome* home_;
  std::unique_ptr<TAdmProcess> process_;
};
TAdmHome* NaxAdmAutomation::home_ = nullptr;

TEST_F(NaxAdmAutomation, AnswersTheQueriesAndRefusesBadLines) {
  // The window handle answered is the process id.
  EXPECT_EQ(Call(R"({"method":"GetApplicationWndHandle"})")["result"].get<int>(), process_->Pid());
  EXPECT_TRUE(Call(R"({"method":"CurrentUser"})")["result"].is_number_integer());
  EXPECT_EQ(Call(R"({"method":"ExistModalWindow"})")["result"], false);
  EXPECT_TRUE(Call(R"({"method":"Activate"})")["result"].is_null());
  const std::pair<const char*, const char*> bad[] = {
      {"not json", "JSON"},
      {R"({"method":"Frobnicate"})", "Неизвестный метод"},
      {R"({"method":"ShowCard","args":["1001"]})", "целым"},
      {R"({"method":"ShowCard","args":[1.5]})", "целым"},
      {R"({"method":"ShowConnectCard","args":[1,2,3]})", "строкой"},
      {R"([1,2])", "JSON"},
  };
  for (const auto& [line, text] : bad) {
    const nlohmann::json answer = Call(line);
    // Has to be fatal: reading a missing key from a const json object is undefined, so the test
    // must stop before the next line.
    ASSERT_TRUE(answer.contains("error")) << line;
    EXPECT_NE(answer["error"].get<std::string>().find(text), std::string::npos) << line << " " << answer.dump();
  }
  // Nothing was opened by the refused calls.
  EXPECT_EQ(process_->Output().find("[Ошибка]"), std::string::npos) << process_->Output();
}

TEST_F(NaxAdmAutomation, TwoCardsOpenInCallOrderAndCountAsModal) {
  // Both calls on one connection in one write: both are queued before the next idle pass.
  const std::vector<std::string> answers =
      CallLines({R"({"method":"ShowCard","args":[1001]})", R"({"method":"ShowCard","args":[1002]})"});
  // A null answer says the call was taken, not that a card is open, hence the waits on the output
  // below.
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"result":null})", R"({"result":null})"}));
  const std::string first = "\"Код объекта\" = 1001", second = "\"Код объекта\" = 1002";
  ASSERT_TRUE(process_->WaitFor(first)) << process_->Output();
  EXPECT_EQ(Call(R"({"method":"ExistModalWindow"})")["result"], true);
  process_->Write("cancel\n");
  ASSERT_TRUE(process_->WaitFor(second)) << process_->Output();
  process_->Write("cancel\n");
  const std::string out = process_->Output();
  EXPECT_LT(out.find(first), out.find(second));
  // Input is read in order, so the reply to status shows that the second cancel has been carried
  // out; asking about the modal state sooner could still find the card open.
  process_->Write("status\n");
  ASSERT_TRUE(process_->WaitFor("Пользователь: 0101")) << process_->Output();
  EXPECT_EQ(Call(R"({"method":"ExistModalWindow"})")["result"], false);
}

TEST_F(NaxAdmAutomation, AMissingObjectAndALockedSessionAreToldAndOpenNothing) {
  // The call itself succeeds with null; the missing object is reported on the program's output.
  EXPECT_TRUE(Call(R"({"method":"ShowCard","args":[777]})")["result"].is_null());
  ASSERT_TRUE(process_->WaitFor("Объект с кодом 777 отсутствует в базе данных.")) << process_->Output();

  process_->Write("lock\n");
  ASSERT_TRUE(process_->WaitFor("> lock")) << process_->Output();
  EXPECT_TRUE(Call(R"({"method":"ShowCard","args":[1001]})")["result"].is_null());
  ASSERT_TRUE(process_->WaitFor("Для открытия карточки объекта необходимо соединение с БД.")) << process_->Output();
  EXPECT_TRUE(Call(R"({"method":"ShowConnectCard","args":[1001,1002,"Родственник"]})")["result"].is_null());
  ASSERT_TRUE(process_->WaitFor("Для открытия карточки связи необходимо соединение с БД.")) << process_->Output();
  // Unlocking asks for login and password again. The status line confirms an open session before
  // the link call that was turned down above is repeated.
  process_->Write(std::string("unlock\n0101\n") + kPassword + "\n");
  process_->Write("status\n");
  ASSERT_TRUE(process_->WaitFor("Сеанс: открыт")) << process_->Output();

  EXPECT_TRUE(Call(R"({"method":"ShowConnectCard","args":[1001,1002,"Родственник"]})")["result"].is_null());
  ASSERT_TRUE(process_->WaitFor("\"Характер связи: Родственник\"")) << process_->Output();
  // No cancel follows, so TearDown sends quit after the link window was opened and still expects
  // exit code 0.
  EXPECT_NE(process_->Output().find("[Просмотр связи между объектами]"), std::string::npos);
}

}  // namespace
