/*
 * Turns the argument list into checked TToolOptions. ParseToolOptions binds the options to a
 * TToolCommandLine and lets the parser fill them, then converts what was kept as text (parameters,
 * timeout, dialect) and checks combinations of options last. Parser errors are rethrown as
 * EToolUsage, so a caller handles one error type for a bad command line. ToolHelp builds the same
 * option table over throwaway options, which keeps the help and the parser on one declaration.
 */
#include "tool_options.h"

#include <charconv>

#include "core/casefold.h"
#include "core/commandline.h"
#include "dataschema/fieldtypes.h"

namespace stmtreequery {

const char* const kToolUsage =
    "usage: stmtree-query [--dict DIR] [--db FILE] [--dialect ora|sqlite] [--param NAME[:TYPE]=VALUE]...\n"
    "                     [--run] [--timeout SECONDS] [--json] TEXT\n";

namespace {

// Whole seconds above zero, small enough to count in milliseconds.
std::uint64_t TimeoutSeconds(const std::string& value) {
  std::uint64_t seconds = 0;
  const char* end = value.data() + value.size();
  auto [stop, error] = std::from_chars(value.data(), end, seconds);
  // The stop test refuses trailing text: "30s" converts to 30 but stops at "s". An empty value or
  // "-5" already fails in from_chars. The upper limit leaves room for multiplying by 1000 in 64
  // bits.
  if (error != std::errc() || stop != end || seconds == 0 || seconds > UINT32_MAX)
    throw EToolUsage("Ключ --timeout задаётся целым числом секунд больше нуля: " + value);
  return seconds;
}

// NAME=VALUE or NAME:TYPE=VALUE; the value is everything after the first "=".
TToolParam ParamOf(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw EToolUsage("Параметр задаётся как ИМЯ=ЗНАЧЕНИЕ или ИМЯ:ТИП=ЗНАЧЕНИЕ: " + text);
  // The name still carries its type here: "N:T=a=b" gives Name "N:T" and Value "a=b". The colon is
  // then looked for in Name alone, so colons in the value are left untouched.
  TToolParam param{text.substr(0, eq), "", text.substr(eq + 1)};
  const size_t colon = param.Name.find(':');
  if (colon != std::string::npos) {
    // The type must be copied out before resize cuts it off the name.
    param.Type = core::UpperCaseLatin(param.Name.substr(colon + 1));
    param.Name.resize(colon);
    if (param.Name.empty()) throw EToolUsage("Параметр задаётся как ИМЯ=ЗНАЧЕНИЕ или ИМЯ:ТИП=ЗНАЧЕНИЕ: " + text);
    if (!dataschema::IsKnownFieldType(param.Type))
      throw EToolUsage("Неизвестный тип параметра " + param.Name + ": " + text.substr(colon + 1, eq - colon - 1));
  }
  return param;
}

const char* const kToolFooter =
    "TEXT - текст запроса; \"--\" перед ним, если он начинается с \"-\".\n"
    "Коды завершения: 0 - напечатано; 1 - ошибка (в stderr).";

// The options with their targets; Parse writes them.
struct TToolCommandLine {
  core::TCommandLine Line{kToolUsage, kToolFooter};
  std::string Dialect, Timeout;
  std::vector<std::string> Params;
  // The options are bound to fields of the caller's object and of this one, so both must stay
  // alive and in place until Parse has run.
  explicit TToolCommandLine(TToolOptions& options) {
    Line.Option("--dict", options.DictionaryDir, "папка описания базы данных вместо встроенного", "DIR");
    Line.Option("--db", options.DatabaseFile, "файл SQLite; без --dict описание берётся из него", "FILE");
    Line.Option("--dialect", Dialect, "диалект SQL: ora или sqlite (по умолчанию)", "ora|sqlite");
    Line.Repeated("--param", Params, "значение параметра запроса; ТИП - имя типа значения описания",
                  "NAME[:TYPE]=VALUE");
    Line.Flag("--run", options.Run, "выполнить запрос на файле --db и напечатать строки");
    Line.Option("--timeout", Timeout, "предел времени запроса с --run, целых секунд больше нуля", "SECONDS");
    Line.Flag("--json", options.Json, "напечатать дерево запроса в JSON вместо SQL");
  }
};

}  // namespace

std::string ToolHelp() {
  TToolOptions options;
  return TToolCommandLine(options).Line.Help();
}

TToolOptions ParseToolOptions(const std::vector<std::string>& args) {
  TToolOptions options;
  TToolCommandLine line(options);
  try {
    // Help returns before the checks below, so asking for it without TEXT is no error.
    if (line.Line.Parse(args)) {
      options.Help = true;
      return options;
    }
  } catch (const core::ECommandLine& e) {
    throw EToolUsage(e.what());
  }
  for (const std::string& text : line.Params) {
    TToolParam param = ParamOf(text);
    for (const TToolParam& given : options.Params)
      if (core::SameText(given.Name, param.Name)) throw EToolUsage("Параметр " + param.Name + " задан дважды");
    options.Params.push_back(std::move(param));
  }
  // Testing Given instead of an empty string sends an explicitly empty value to TimeoutSeconds,
  // which refuses it.
  if (line.Line.Given("--timeout")) options.TimeoutSeconds = TimeoutSeconds(line.Timeout);
  const std::vector<std::string>& texts = line.Line.Positionals();
  if (texts.size() > 1) throw EToolUsage("Текст запроса задан дважды");
  if (!texts.empty()) options.Text = texts[0];
  const std::string& dialect = line.Dialect;
  bool haveText = !texts.empty();
  // Without the option the default "sqlite" stays. The comparison is exact, so "ORA" is refused.
  if (!dialect.empty()) {
    if (dialect != "ora" && dialect != "sqlite")
      throw EToolUsage("Неизвестный диалект " + dialect + " (ora или sqlite)");
    options.Dialect = dialect;
  }
  if (!haveText || options.Text.empty()) throw EToolUsage("Не задан текст запроса");
  if (options.Run && options.DatabaseFile.empty()) throw EToolUsage("Ключ --run требует --db");
  if (options.Run && options.Dialect != "sqlite") throw EToolUsage("Ключ --run выполняет запрос только на SQLite");
  if (options.Run && options.Json) throw EToolUsage("Ключ --json печатает дерево запроса и не сочетается с --run");
  // Zero can stand for "not given" because TimeoutSeconds refuses a given zero.
  if (options.TimeoutSeconds != 0 && !options.Run) throw EToolUsage("Ключ --timeout действует только вместе с --run");
  return options;
}

}  // namespace stmtreequery
