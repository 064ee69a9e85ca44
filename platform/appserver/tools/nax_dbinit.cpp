// nax_dbinit [--help] [--dict FILE|DIR] [--add-account LOGIN [--level N]] [--] [database-file]:
// creates or checks the main database (see dataschema/dbinit.h for what it does and its
// exit codes), with the compiled-in dictionary or an authored one, and adds an account of
// the application server whose password it reads from standard input.
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "appserver/engine.h"
#include "appserver/init.h"
#include "appserver/server.h"
#include "dataschema/dbinit.h"
#include "dataschema/programdictionary.h"

namespace {

const char* const kUsage =
    "usage: nax_dbinit [--help] [--] [database-file]\n"
    "       nax_dbinit [--dict FILE|DIR] [--add-account LOGIN [--level N]] [--] [database-file]\n"
    "Создаёт основную базу данных по описанию, встроенному в программу, проверяет существующую\n"
    "и обновляет базу данных старой версии описания.\n"
    "Файл по умолчанию: $XDG_DATA_HOME/nax/nax.db (~/.local/share/nax/nax.db).\n"
    "--dict FILE|DIR: описание базы данных из файла или папки вместо встроенного.\n"
    "--add-account LOGIN: добавляет учётную запись сервера приложений; пароль читается из\n"
    "стандартного ввода (без отображения на терминале). --level N: уровень доступа (по умолчанию 0).\n"
    "Коды завершения: 0 - база данных создана, обновлена или актуальна; 1 - ошибка, символическая\n"
    "ссылка, чужая или повреждённая база данных, та же версия с другим описанием, учётная запись\n"
    "не добавлена; 2 - база данных новее программы; 3 - база данных старше программы и шага\n"
    "обновления нет; 64 - неверная командная строка.\n";

int Usage(const std::string& problem) {
  std::cerr << "nax_dbinit: " << problem << "\n" << kUsage;
  return dataschema::kDbInitUsage;
}

// One line of standard input; on a terminal the typed characters are not shown.
std::string ReadPassword() {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::cerr << "Пароль: " << std::flush;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int AddAccount(const std::string& path, const dataschema::TProgramDictionary& dictionary, const std::string& login,
               int level) {
  const std::string password = ReadPassword();
  if (password.empty()) {
    std::cerr << "nax_dbinit: Пустой пароль: учётная запись не добавлена\n";
    return dataschema::kDbInitFailed;
  }
  try {
    appserver::Initialize();
    struct TFinalize {
      ~TFinalize() { appserver::Finalize(); }
    } finalize;
    appserver::TEngineSettings settings;
    settings.DatabasePath = path;
    settings.ProgramDictionary = dictionary.Schema;
    std::unique_ptr<appserver::IEngine> engine = appserver::CreateEngine("sqlite", settings);
    appserver::AddAccount(*engine, login, password, level);
  } catch (const appserver::EEngineDatabaseRefused& e) {
    std::cerr << e.what() << "\n";
    return e.ExitCode();
  } catch (const std::exception& e) {
    std::cerr << "nax_dbinit: Учётная запись " << login << " не добавлена: " << e.what() << "\n";
    return dataschema::kDbInitFailed;
  }
  std::cout << "Учётная запись " << login << " добавлена (уровень доступа " << level << ")\n";
  return dataschema::kDbInitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, dictPath;
  std::optional<std::string> account;
  std::optional<int> level;
  bool havePath = false, optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage;
      return dataschema::kDbInitOk;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--dict" || arg == "--add-account" || arg == "--level")) {
      if (i + 1 >= argc || std::string(argv[i + 1]).empty()) return Usage("Ключ " + arg + " требует значения");
      const std::string value = argv[++i];
      if (arg == "--dict") {
        dictPath = value;
      } else if (arg == "--add-account") {
        account = value;
      } else {
        try {
          std::size_t end = 0;
          level = std::stoi(value, &end);
          if (end != value.size() || *level < 0) throw std::invalid_argument(value);
        } catch (const std::exception&) {
          return Usage("Неверный уровень доступа " + value);
        }
      }
    } else if (!optionsEnded && !arg.empty() && arg[0] == '-') {
      return Usage("Неизвестный ключ " + arg);
    } else if (havePath) {
      return Usage("Файл базы данных задан дважды");
    } else if (arg.empty()) {
      return Usage("Пустое имя файла базы данных");
    } else {
      path = arg;
      havePath = true;
    }
  }
  if (level && !account) return Usage("Ключ --level задаётся только с --add-account");
  dataschema::TProgramDictionary dictionary;
  try {
    if (!havePath) path = dataschema::DefaultDatabasePath();
    dictionary =
        dictPath.empty() ? dataschema::BuiltinProgramDictionary() : dataschema::LoadProgramDictionary(dictPath);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return dataschema::kDbInitFailed;
  }
  const int rc = dataschema::InitializeDatabase(path, std::cout, std::cerr, dictionary);
  if (rc != dataschema::kDbInitOk || !account) return rc;
  return AddAccount(path, dictionary, *account, level.value_or(0));
}
