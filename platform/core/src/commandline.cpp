#include "core/commandline.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace core {

namespace {

// The program's own usage lines instead of CLI11's one-line usage, and the labels in Russian.
class TUsageFormatter : public CLI::Formatter {
 public:
  explicit TUsageFormatter(std::string usage) : usage_(std::move(usage)) {
    if (!usage_.empty() && usage_.back() != '\n') usage_ += '\n';
    label("REQUIRED", "обязательный");
    column_width(32);
  }
  std::string make_usage(const CLI::App*, std::string) const override { return usage_; }

 private:
  std::string usage_;
};

std::string OptionWord(const std::string& word) { return word.substr(0, word.find('=')); }

}  // namespace

struct TCommandLine::TImpl {
  CLI::App App;
  std::vector<CLI::Option*> Once;  // may be given at most once
  std::vector<CLI::Option*> Valued;  // take one value, which may not be empty
};

TCommandLine::TCommandLine(std::string usage, std::string footer) : impl_(std::make_unique<TImpl>()) {
  CLI::App& app = impl_->App;
  app.formatter(std::make_shared<TUsageFormatter>(std::move(usage)));
  app.option_defaults()->group("Ключи");
  app.set_help_flag("-h,--help", "эта справка");
  if (!footer.empty()) app.footer(std::move(footer));
  // Unknown words come back to be named in the refusal and the positionals kept in order.
  app.allow_extras(true);
}

TCommandLine::~TCommandLine() = default;

void TCommandLine::Option(const std::string& name, std::string& target, const std::string& description,
                          const std::string& valueName) {
  CLI::Option* option = impl_->App.add_option(name, target, description)->type_name(valueName);
  // Every value is kept so that a second one is refused after the parse, naming the option.
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  impl_->Once.push_back(option);
  impl_->Valued.push_back(option);
}

void TCommandLine::Repeated(const std::string& name, std::vector<std::string>& target,
                            const std::string& description, const std::string& valueName) {
  CLI::Option* option = impl_->App.add_option(name, target, description)->type_name(valueName);
  // One value each time the option is given; the next word is a positional again.
  option->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  impl_->Valued.push_back(option);
}

void TCommandLine::Flag(const std::string& name, bool& target, const std::string& description) {
  CLI::Option* option = impl_->App.add_flag(name, target, description);
  option->disable_flag_override()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  impl_->Once.push_back(option);
}

bool TCommandLine::Parse(const std::vector<std::string>& args) {
  CLI::App& app = impl_->App;
  positionals_.clear();
  // CLI11 reads "--db=" as "--db" and takes the next word for its value.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (const CLI::Option* option = app.get_option_no_throw(word); option && option->get_expected_min() > 0) {
      ++i;  // its value, whatever it looks like
      continue;
    }
    if (word.size() > 3 && word.rfind("--", 0) == 0 && word.find('=') == word.size() - 1) {
      const std::string name = word.substr(0, word.size() - 1);
      if (!app.get_option_no_throw(name)) throw ECommandLine("Неизвестный ключ " + name);
      throw ECommandLine("Ключ " + name + " требует значения");
    }
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes the words last first
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return true;
  } catch (const CLI::ArgumentMismatch& e) {
    // The mismatches left by the policies above: an option without its value ("--db: 1
    // required ... missing"), a flag with one ("run was given a disallowed flag override").
    const std::string what = e.what();
    for (const CLI::Option* option : app.get_options()) {
      if (what.rfind(option->get_name() + ":", 0) == 0)
        throw ECommandLine("Ключ " + option->get_name() + " требует значения");
      for (const std::string& name : option->get_lnames())
        if (what.rfind(name + " was given", 0) == 0)
          throw ECommandLine("Ключ " + option->get_name() + " не принимает значения");
    }
    throw ECommandLine(std::string("Неверная командная строка: ") + e.what());
  } catch (const CLI::ParseError& e) {
    throw ECommandLine(std::string("Неверная командная строка: ") + e.what());
  }
  bool optionsEnded = false;
  for (const std::string& word : app.remaining()) {
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && !word.empty() && word[0] == '-') {
      throw ECommandLine("Неизвестный ключ " + OptionWord(word));
    } else {
      positionals_.push_back(word);
    }
  }
  for (CLI::Option* option : impl_->Once)
    if (option->count() > 1) throw ECommandLine("Ключ " + option->get_name() + " задан дважды");
  for (CLI::Option* option : impl_->Valued)
    for (const std::string& value : option->results())
      if (value.empty()) throw ECommandLine("Ключ " + option->get_name() + " требует значения");
  return false;
}

bool TCommandLine::Given(const std::string& longName) const {
  const CLI::Option* option = impl_->App.get_option_no_throw(longName);
  return option && option->count() > 0;
}

std::string TCommandLine::Help() const { return impl_->App.help(); }

int RefuseCommandLine(std::ostream& err, const std::string& program, const std::string& message,
                      const std::string& usage, int exitCode) {
  err << program << ": " << message << "\n" << usage;
  if (!usage.empty() && usage.back() != '\n') err << "\n";
  return exitCode;
}

}  // namespace core
