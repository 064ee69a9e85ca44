// One command-line convention for every program of the system (over CLI11).
//
//   core::TCommandLine line("usage: tool [--db FILE] TEXT");
//   line.Option("--db", db, "файл базы данных", "FILE");          // "--db X" or "--db=X", once
//   if (line.Parse(args)) { std::cout << line.Help(); return 0; }  // --help or -h
//
// A value follows its option as the next word or after "="; an option given once may not
// come twice, a repeated one (Repeated) keeps its values in order; a flag takes no value.
// Words that are no option are the positionals, in order; after "--" every word is one.
// Refusals raise ECommandLine: "Неизвестный ключ --x", "Ключ --x требует значения" (also
// for an empty value), "Ключ --x задан дважды".
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/exceptions.h"

namespace core {

// A command line that cannot be used; the message says why.
class ECommandLine : public EError {
 public:
  using EError::EError;
  const char* ClassName() const override { return "ECommandLine"; }
};

class TCommandLine {
 public:
  // `usage`: the program's usage lines, first in the help; `footer`: the text after the
  // option list (exit codes, files).
  explicit TCommandLine(std::string usage, std::string footer = "");
  ~TCommandLine();
  TCommandLine(const TCommandLine&) = delete;
  TCommandLine& operator=(const TCommandLine&) = delete;

  // `name` is "--long" or "-s,--long". The targets are written by Parse.
  void Option(const std::string& name, std::string& target, const std::string& description,
              const std::string& valueName = "VALUE");
  void Repeated(const std::string& name, std::vector<std::string>& target, const std::string& description,
                const std::string& valueName = "VALUE");
  void Flag(const std::string& name, bool& target, const std::string& description);

  // False: the options are read; true: help was asked for (nothing else is checked).
  // Raises ECommandLine.
  bool Parse(const std::vector<std::string>& args);
  bool Parse(int argc, char** argv) { return Parse(std::vector<std::string>(argv + 1, argv + argc)); }

  const std::vector<std::string>& Positionals() const { return positionals_; }
  // The option (its long name) was on the command line.
  bool Given(const std::string& longName) const;
  // The usage, every option with its description, and the footer.
  std::string Help() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  std::vector<std::string> positionals_;
};

// The usual end of a refused command line: "<program>: <message>", then the usage, on
// `err`; returns `exitCode`.
int RefuseCommandLine(std::ostream& err, const std::string& program, const std::string& message,
                      const std::string& usage, int exitCode);

}  // namespace core
