// nax_dbinit [--help] [--] [database-file]: creates or checks the main database (see
// dataschema/dbinit.h for what it does and its exit codes).
#include <iostream>
#include <string>

#include "dataschema/dbinit.h"

namespace {

// The exit codes listed here are typed by hand, so a change to the constants in dbinit.h needs the
// same change in this text.
const char* const kUsage =
    "usage: nax_dbinit [--help] [--] [database-file]\n"
    "Создаёт основную базу данных по описанию, встроенному в программу, проверяет существующую\n"
    "и обновляет базу данных старой версии описания.\n"
    "Файл по умолчанию: $XDG_DATA_HOME/nax/nax.db (~/.local/share/nax/nax.db).\n"
    "Коды завершения: 0 - база данных создана, обновлена или актуальна; 1 - ошибка, символическая\n"
    "ссылка, чужая или повреждённая база данных, та же версия с другим описанием; 2 - база данных\n"
    "новее программы; 3 - база данных старше программы и шага обновления нет; 64 - неверная\n"
    "командная строка.\n";

// Writes to stderr and hands back the exit code, so main can end with a single return; requested
// help goes to stdout instead.
int Usage(const std::string& problem) {
  std::cerr << "nax_dbinit: " << problem << "\n" << kUsage;
  return dataschema::kDbInitUsage;
}

}  // namespace

// Arguments are handled left to right and the first decisive one ends the run, so an unknown
// option before --help wins over it. After "--" a leading dash is ordinary: "-- -x.db" opens the
// file "-x.db".
int main(int argc, char** argv) {
  std::string path;
  bool havePath = false, optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage;
      return dataschema::kDbInitOk;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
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
  try {
    // The default path is looked up only when no file was named, so a failure of that lookup
    // cannot stop a run with an explicit path.
    if (!havePath) path = dataschema::DefaultDatabasePath();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return dataschema::kDbInitFailed;
  }
  return dataschema::InitializeDatabase(path, std::cout, std::cerr);
}
