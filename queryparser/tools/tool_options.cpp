#include "tool_options.h"

#include <charconv>

#include "core/casefold.h"
#include "dataschema/fieldtypes.h"

namespace stmtreequery {

const char* const kToolUsage =
    "usage: stmtree-query [--dict DIR] [--db FILE] [--dialect ora|sqlite] [--param NAME[:TYPE]=VALUE]...\n"
    "                     [--run] [--timeout SECONDS] [--json] TEXT\n";

namespace {

const std::string& ValueOf(const std::vector<std::string>& args, size_t& i) {
  if (i + 1 >= args.size()) throw EToolUsage("Не задано значение ключа " + args[i]);
  return args[++i];
}

void SetOnce(std::string& target, const std::string& option, const std::string& value) {
  if (!target.empty()) throw EToolUsage("Ключ " + option + " задан дважды");
  if (value.empty()) throw EToolUsage("Пустое значение ключа " + option);
  target = value;
}

// Whole seconds above zero, small enough to count in milliseconds.
std::uint64_t TimeoutSeconds(const std::string& value) {
  std::uint64_t seconds = 0;
  const char* end = value.data() + value.size();
  auto [stop, error] = std::from_chars(value.data(), end, seconds);
  if (error != std::errc() || stop != end || seconds == 0 || seconds > UINT32_MAX)
    throw EToolUsage("Ключ --timeout задаётся целым числом секунд больше нуля: " + value);
  return seconds;
}

// NAME=VALUE or NAME:TYPE=VALUE; the value is everything after the first "=".
TToolParam ParamOf(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    throw EToolUsage("Параметр задаётся как ИМЯ=ЗНАЧЕНИЕ или ИМЯ:ТИП=ЗНАЧЕНИЕ: " + text);
  TToolParam param{text.substr(0, eq), "", text.substr(eq + 1)};
  const size_t colon = param.Name.find(':');
  if (colon != std::string::npos) {
    param.Type = core::UpperCaseLatin(param.Name.substr(colon + 1));
    param.Name.resize(colon);
    if (param.Name.empty()) throw EToolUsage("Параметр задаётся как ИМЯ=ЗНАЧЕНИЕ или ИМЯ:ТИП=ЗНАЧЕНИЕ: " + text);
    if (!dataschema::IsKnownFieldType(param.Type))
      throw EToolUsage("Неизвестный тип параметра " + param.Name + ": " + text.substr(colon + 1, eq - colon - 1));
  }
  return param;
}

}  // namespace

TToolOptions ParseToolOptions(const std::vector<std::string>& args) {
  TToolOptions options;
  std::string dialect;
  bool haveText = false, optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      if (haveText) throw EToolUsage("Текст запроса задан дважды");
      options.Text = arg;
      haveText = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--dict") {
      SetOnce(options.DictionaryDir, arg, ValueOf(args, i));
    } else if (arg == "--db") {
      SetOnce(options.DatabaseFile, arg, ValueOf(args, i));
    } else if (arg == "--dialect") {
      SetOnce(dialect, arg, ValueOf(args, i));
    } else if (arg == "--param") {
      TToolParam param = ParamOf(ValueOf(args, i));
      for (const TToolParam& given : options.Params)
        if (core::SameText(given.Name, param.Name)) throw EToolUsage("Параметр " + param.Name + " задан дважды");
      options.Params.push_back(std::move(param));
    } else if (arg == "--run") {
      options.Run = true;
    } else if (arg == "--json") {
      options.Json = true;
    } else if (arg == "--timeout") {
      if (options.TimeoutSeconds != 0) throw EToolUsage("Ключ --timeout задан дважды");
      options.TimeoutSeconds = TimeoutSeconds(ValueOf(args, i));
    } else {
      throw EToolUsage("Неизвестный ключ " + arg);
    }
  }
  if (!dialect.empty()) {
    if (dialect != "ora" && dialect != "sqlite")
      throw EToolUsage("Неизвестный диалект " + dialect + " (ora или sqlite)");
    options.Dialect = dialect;
  }
  if (!haveText || options.Text.empty()) throw EToolUsage("Не задан текст запроса");
  if (options.Run && options.DatabaseFile.empty()) throw EToolUsage("Ключ --run требует --db");
  if (options.Run && options.Dialect != "sqlite") throw EToolUsage("Ключ --run выполняет запрос только на SQLite");
  if (options.Run && options.Json) throw EToolUsage("Ключ --json печатает дерево запроса и не сочетается с --run");
  if (options.TimeoutSeconds != 0 && !options.Run) throw EToolUsage("Ключ --timeout действует только вместе с --run");
  return options;
}

}  // namespace stmtreequery
