/*
 * Reads the command line and tells the caller whether to go on: -1 means start working, while any
 * path that returns earlier has already written help or a refusal, and its value is the exit code.
 */
#include "bkgexecutor/bkgcommandline.h"

#include "core/commandline.h"

namespace bkgexec {

namespace {

const char* const kUsage = "usage: Nax_Bkg [--help]\n";
const char* const kNotes =
    "Фоновый исполнитель: выполняет одно фоновое задание для основного приложения, которое его\n"
    "запускает (канал связи - дескриптор 3), и завершается.\n"
    "Коды завершения: 0 - задание выполнено или справка; 1 - ошибка исполнителя; 2 - запуск не\n"
    "основным приложением или неверная командная строка.";

}  // namespace

int ReadBkgCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  core::TCommandLine line(kUsage, kNotes);
  try {
    if (line.Parse(args)) {
      out << line.Help();
      return 0;
    }
    // Thrown inside the try, so a stray argument is refused by the same catch as a parsing error.
    if (!line.Positionals().empty()) throw core::ECommandLine("Лишний аргумент: " + line.Positionals()[0]);
  } catch (const core::ECommandLine& e) {
    return core::RefuseCommandLine(err, "Nax_Bkg", e.what(), kUsage, kBkgExitNotByCustomer);
  }
  return -1;
}

}  // namespace bkgexec
