// nax_adm as a child process on a database of its own: the start-up refusals, the sign-in
// rule, the command shell's exit codes and the password's ways in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adm_process.h"

namespace {

using adm_test::RunScript;
using adm_test::TAdmHome;
using adm_test::TAdmProcess;

// Several tests search the child's whole output for these texts to prove a password is not echoed,
// so neither may occur in what the program prints for other reasons.
const char* const kAdminPassword = "Adm1n-Secret";
const char* const kUserPassword = "Us3r-Secret";

// The tests share one home, so what one test stores or leaves behind is there for the next: the
// card test deletes the row it posts, and the socket tests count on earlier processes having
// ended.
class NaxAdmProgram : public ::testing::Test {
 protected:
  // Runs once, before the first test. The number given to AddAccount is the account's level: 0101
  // has 0 and may sign in, 0102 has 1 and is refused.
  static void SetUpTestSuite() {
    home_ = new TAdmHome;
    home_->AddAccount("0101", 0, kAdminPassword);
    home_->AddAccount("0102", 1, kUserPassword);
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  static TAdmHome* home_;
};
TAdmHome* NaxAdmProgram::home_ = nullptr;

TEST_F(NaxAdmProgram, WithoutASchemaTheCaptionIsSetThenTheWarningEndsTheProgram) {
  const auto [code, out] = RunScript(*home_, {}, "");
  EXPECT_EQ(code, 1);
  const std::size_t caption = out.find("Заголовок: nax_adm v ");
  const std::size_t warning = out.find("Не указана база данных Oracle");
  // Both positions must be found before they are compared: npos is the largest size_t, so a
  // missing warning would pass the EXPECT_LT below.
  ASSERT_NE(caption, std::string::npos) << out;
  ASSERT_NE(warning, std::string::npos) << out;
  EXPECT_LT(caption, warning);
  EXPECT_EQ(out.find("Логин"), std::string::npos) << "no sign-in after the warning";
}

TEST_F(NaxAdmProgram, ABadCommandLineEndsWithExitTwoNamingTheFault) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each row carries a single fault, so the message can be tied to it. The two --password-fd rows
  // differ: "x" is no number at all, while "-1" is a number that cannot be a descriptor.
  const Case cases[] = {
      {{"--unknown", "S"}, "Неизвестный ключ --unknown"},
      {{"--script", "a", "--script", "b", "S"}, "Ключ --script задан дважды"},
      {{"--password-fd", "x", "S"}, "Ключ --password-fd требует номера дескриптора"},
      {{"--password-fd", "-1", "S"}, "Ключ --password-fd требует номера дескриптора"},
      {{"S", "T"}, "Лишний аргумент T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const auto [code, out] = RunScript(*home_, c.args, "");
    EXPECT_EQ(code, 2);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    // The caption is the first sign of a start, as the test without a schema shows; its absence
    // means the arguments are refused before that, hence exit code 2 and not 1.
    EXPECT_EQ(out.find("Заголовок"), std::string::npos) << "nothing starts";
  }
  const auto [code, out] = RunScript(*home_, {"--help"}, "");
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("--password-fd N"), std::string::npos) << out;
}

TEST_F(NaxAdmProgram, OnlyLevelZeroSignsIn) {
  {
    // Standard input is read in order: the login, the password, then the shell's commands. Here
    // the sign-in is refused, so status is sent but the program ends with 1.
    const auto [code, out] = RunScript(*home_, {"NAX"}, std::string("0102\n") + kUserPassword + "\nstatus\n");
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("У Вас недостаточно привилегий"), std::string::npos) << out;
    EXPECT_EQ(out.find("Вход выполнен"), std::string::npos) << out;
    EXPECT_EQ(out.find(kUserPassword), std::string::npos);
  }
  {
    const auto [code, out] = RunScript(*home_, {"NAX"}, std::string("0101\n") + kAdminPassword + "\nstatus\nquit\n");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Вход выполнен"), std::string::npos) << out;
    EXPECT_NE(out.find("> status"), std::string::npos) << "script commands are echoed";
    EXPECT_NE(out.find("Пользователь: 0101"), std::string::npos) << out;
    EXPECT_NE(out.find("Отдел: "), std::string::npos) << out;
    EXPECT_EQ(out.find(kAdminPassword), std::string::npos) << "the password is never echoed";
  }
}

TEST_F(NaxAdmProgram, AWrongPasswordRefusesTheStartUp) {
  const auto [code, out] = RunScript(*home_, {"NAX"}, "0101\nwrong\nstatus\n");
  EXPECT_EQ(code, 1) << out;
  EXPECT_EQ(out.find("Вход выполнен"), std::string::npos) << out;
}

struct TScriptErrorCase {
  const char* Script;
  const char* Message;
};

TEST_F(NaxAdmProgram, AScriptErrorStopsWithExitTwoAndRunsNothingAfter) {
  // In each row the first command fails and status follows it as a probe. ExportDBLogs is a known
  // action, listed by menu, that fails when run here; the others fail on an unknown name, an
  // unclosed quote or a missing table or card.
  const TScriptErrorCase cases[] = {
      {"frobnicate\nstatus\n", "Неизвестная команда: frobnicate"},
      {"run NoSuchAction\nstatus\n", "Неизвестное действие: NoSuchAction"},
      {"open \"ITEMS\nstatus\n", "Незакрытая кавычка"},
      {"do insert\nstatus\n", "Нет открытой таблицы"},
      {"set A=1\nstatus\n", "Нет открытой карточки"},
      {"open NO_SUCH_TABLE\nstatus\n", "NO_SUCH_TABLE"},
      {"run ExportDBLogs\nstatus\n", "Выгрузка технической информации"},
  };
  // An error ends the program, so each case needs a process and a sign-in of its own.
  for (const TScriptErrorCase& c : cases) {
    const auto [code, out] = RunScript(*home_, {"NAX"}, std::string("0101\n") + kAdminPassword + "\n" + c.Script);
    EXPECT_EQ(code, 2) << c.Script << out;
    EXPECT_NE(out.find(c.Message), std::string::npos) << c.Script << out;
    // This label is what status prints after a sign-in, so finding it would mean the shell went on
    // past the failed command.
    EXPECT_EQ(out.find("Пользователь:"), std::string::npos) << "status after the error ran: " << c.Script;
  }
}

TEST_F(NaxAdmProgram, MenuListsTheModulesAndTheLockActionOnceSignedIn) {
  // There is no quit at the end: running out of input after the last good command also ends with
  // 0.
  const auto [code, out] = RunScript(*home_, {"NAX"}, std::string("0101\n") + kAdminPassword + "\nmenu\nabout\n");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("ChangePassword  Сменить пароль"), std::string::npos) << out;
  EXPECT_NE(out.find("ExportDBLogs  Выгрузка тех. информации"), std::string::npos) << out;
  const std::size_t lock = out.find("LockSession  Блокировка сеанса");
  ASSERT_NE(lock, std::string::npos) << out;
  // Looks only at the rest of the lock action's own line, since other actions may be marked
  // unavailable. If no line break follows, the length is huge and substr stops at the end of the
  // text.
  EXPECT_EQ(out.substr(lock, out.find('\n', lock) - lock).find("недоступно"), std::string::npos) << out;
  EXPECT_NE(out.find("[О программе]"), std::string::npos) << out;
  EXPECT_NE(out.find("Label_Version"), std::string::npos) << out;
  EXPECT_EQ(out.find("Контакты"), std::string::npos) << "no maker's contacts";
}

TEST_F(NaxAdmProgram, OpensABrowserAndRefusesDeletingFromADirectoryTable) {
  const auto [code, out] =
      RunScript(*home_, {"NAX"}, std::string("0101\n") + kAdminPassword + "\nopen S_OVD\nactions\ndo delete\n");
  EXPECT_EQ(code, 2) << out;
  EXPECT_NE(out.find("Таблица S_OVD: записей"), std::string::npos) << out;
  EXPECT_NE(out.find("Действие недоступно: delete"), std::string::npos) << out;
}

TEST_F(NaxAdmProgram, ThePasswordMayComeFromADescriptorAndNeverFromTheScriptFile) {
  int pw[2];
  ASSERT_EQ(pipe(pw), 0);
  const std::string password = std::string(kAdminPassword) + "\n";
  // Written before the child exists, with no reader yet: the 13 bytes (12 characters and the line
  // break) fit in the pipe's buffer, so the write does not block.
  ASSERT_EQ(write(pw[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
  // With the write end closed, the reader gets the end of the data after the password line instead
  // of waiting for more.
  close(pw[1]);
  const std::string script = home_->Root() + "/commands.txt";
  {
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("status\nquit\n", f);
    fclose(f);
  }
  // The read end is passed together with the number 5, which must match the value after
  // --password-fd.
  TAdmProcess process(*home_, {"NAX", "--script", script, "--password-fd", "5"}, pw[0], 5);
  // Must come after the process is made, which needs the descriptor; the test itself does not read
  // from it.
  close(pw[0]);
  process.Write("0101\n");  // only the login on standard input
  process.CloseInput();
  EXPECT_EQ(process.Wait(), 0) << process.Output();
  EXPECT_NE(process.Output().find("Пользователь: 0101"), std::string::npos) << process.Output();
  EXPECT_EQ(process.Output().find(kAdminPassword), std::string::npos);
}

TEST_F(NaxAdmProgram, LockAndUnlockTheSession) {
  // After unlock the next two lines are the login and password again, not commands. The two status
  // calls show the state before and after.
  const auto [code, out] = RunScript(
      *home_, {"NAX"},
      std::string("0101\n") + kAdminPassword + "\nlock\nstatus\nunlock\n0101\n" + kAdminPassword + "\nstatus\nquit\n");
  EXPECT_EQ(code, 0) << out;
  const std::size_t locked = out.find("Сеанс: заблокирован");
  ASSERT_NE(locked, std::string::npos) << out;
  // The search starts at the locked state, so an open state counts only if it is reported later.
  EXPECT_NE(out.find("Сеанс: открыт", locked), std::string::npos) << out;
  EXPECT_EQ(out.find(kAdminPassword), std::string::npos);
}

}  // namespace

namespace {

TEST_F(NaxAdmProgram, ACardFilledAndPostedStoresTheRowThatAViewShowsAndADeleteRemoves) {
  // insert opens a card, set fills its fields and post stores it. The table is then opened afresh
  // and filtered to code 7, so view and delete work on the stored row; answer 1 confirms the
  // delete's question.
  const auto [code, out] = RunScript(*home_, {"NAX"},
                                     std::string("0101\n") + kAdminPassword +
                                         "\nopen S_ZVAN\ndo insert\nset DBEditFrame_КодЗвания=7\n"
                                         "set \"DBEditFrame_Название=Майор юстиции\"\npost\n"
                                         "open S_ZVAN\nfilter КодЗвания=7\ndo view\nclose\n"
                                         "do delete\nanswer 1\nopen S_ZVAN\nquit\n");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Результат: ОК"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Название\" = Майор юстиции [visible,read-only]"), std::string::npos) << out;
  // The delete's question is answered by the script; the row is gone.
  const std::size_t question = out.find("answer N");
  ASSERT_NE(question, std::string::npos) << out;
  // Searched from the question on, because an earlier opening of the table may have reported zero
  // records too.
  EXPECT_NE(out.find("Таблица S_ZVAN: записей 0", question), std::string::npos) << out;
}

TEST_F(NaxAdmProgram, RegServerPublishesNothingAndEnds) {
  // The credentials are supplied but must stay unread: no login prompt appears and the program
  // still ends with 0.
  const auto [code, out] = RunScript(*home_, {"/regserver"}, std::string("0101\n") + kAdminPassword + "\n");
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("Логин"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(home_->SocketPath()));
}

TEST_F(NaxAdmProgram, ASecondUtilityPublishesNothingAndSaysSo) {
  TAdmProcess first(*home_, {"NAX"});
  first.Write(std::string("0101\n") + kAdminPassword + "\n");
  // The socket is checked straight after this text, so the program must publish it before
  // reporting the sign-in. The first process's input stays open, which keeps it running while the
  // second one comes and goes.
  ASSERT_TRUE(first.WaitFor("Вход выполнен")) << first.Output();
  ASSERT_TRUE(std::filesystem::exists(home_->SocketPath()));
  const auto [code, out] = RunScript(*home_, {"NAX"}, std::string("0101\n") + kAdminPassword + "\nquit\n");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Интерфейс автоматизации не опубликован"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(home_->SocketPath())) << "the first one's socket stays";
  first.Write("quit\n");
  // The socket's removal can be checked only once the process has ended.
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(home_->SocketPath())) << "removed at the end";
}

TEST_F(NaxAdmProgram, CredentialsInTheScriptFileAreCommandsNotASignIn) {
  const std::string script = home_->Root() + "/credentials.txt";
  {
    FILE* f = fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "0101\n%s\nstatus\n", kAdminPassword);
    fclose(f);
  }
  // Standard input is empty, so the sign-in gets no login although the script file holds a valid
  // pair. Exit code 1 marks a refused start-up; a failed script command would give 2.
  const auto [code, out] = RunScript(*home_, {"NAX", "--script", script}, "");
  EXPECT_EQ(code, 1) << out;
  EXPECT_EQ(out.find("Вход выполнен"), std::string::npos) << out;
}

}  // namespace
