// The one command-line convention: value forms, repeats, positionals and "--", and each
// refusal naming what it refuses.
#include "core/commandline.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Run and Help start as false, so a case that doesn't mention the flag still compares against a
// known value, as do the empty Db and Params.
struct TParsed {
  std::string Db;
  std::vector<std::string> Params;
  bool Run = false;
  std::vector<std::string> Positionals;
  bool Help = false;
};

// Declares the options first, since Parse fills the fields of p through them, then copies the
// positionals back from the line object. Each call builds a new TCommandLine, so the check for a
// repeated key can't carry over from one case to the next. An ECommandLine from Parse is let
// through to the caller; the refusal test depends on that.
TParsed ParseLine(const std::vector<std::string>& args) {
  TParsed p;
  core::TCommandLine line("usage: tool [--db FILE] [--param X]... [--run] TEXT", "Коды завершения: 0, 1.");
  line.Option("--db", p.Db, "файл базы данных", "FILE");
  line.Repeated("--param", p.Params, "параметр запроса", "X");
  line.Flag("--run", p.Run, "выполнить");
  p.Help = line.Parse(args);
  p.Positionals = line.Positionals();
  return p;
}

using Words = std::vector<std::string>;

// Only the first "=" splits a key from its value: "--db=x=y" gives Db the text "x=y", and
// "--param=A=" gives "A=". Positionals may stand before, between or after the options.
TEST(CommandLine, ValueFormsRepeatsAndPositionals) {
  struct Case {
    Words args;
    std::string db;
    Words params;
    bool run;
    Words positionals;
  } cases[] = {
      {{"--db", "a.db", "T"}, "a.db", {}, false, {"T"}},
      {{"--db=a.db", "T"}, "a.db", {}, false, {"T"}},
      {{"--db=x=y"}, "x=y", {}, false, {}},
      {{"T", "--run", "--db", "a.db"}, "a.db", {}, true, {"T"}},
      {{"--param", "A=1", "--param=B=2", "T"}, "", {"A=1", "B=2"}, false, {"T"}},
      {{"--param", "A=1", "T", "U"}, "", {"A=1"}, false, {"T", "U"}},
      {{"--param=A=", "--param", "--B="}, "", {"A=", "--B="}, false, {}},
      // A value is the next word whatever it looks like; after "--" every word is a positional.
      {{"--db", "--run"}, "--run", {}, false, {}},
      {{"--", "--run", "-", "--db"}, "", {}, false, {"--run", "-", "--db"}},
      {{"T", "--", "--", "U"}, "", {}, false, {"T", "--", "U"}},
      {{}, "", {}, false, {}},
  };
  for (const Case& c : cases) {
    // Failures from different cases point at the same lines below, so the trace adds the words of
    // the case.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TParsed p = ParseLine(c.args);
    EXPECT_FALSE(p.Help);
    EXPECT_EQ(p.Db, c.db);
    EXPECT_EQ(p.Params, c.params);
    EXPECT_EQ(p.Run, c.run);
    EXPECT_EQ(p.Positionals, c.positionals);
  }
}

// The message names the key without its value: "--verbose=1" is reported as "--verbose". An empty
// value is refused in both forms, "--db=" and "--db" followed by an empty word, and the word after
// "--db=" isn't taken instead. A second "--db" is refused even when it repeats the same value.
TEST(CommandLine, RefusalsNameWhatTheyRefuse) {
  const struct {
    Words args;
    const char* message;
  } cases[] = {
      {{"--verbose"}, "Неизвестный ключ --verbose"},
      {{"T", "--verbose=1"}, "Неизвестный ключ --verbose"},
      {{"--verbose", "T"}, "Неизвестный ключ --verbose"},
      {{"-x"}, "Неизвестный ключ -x"},
      {{"-"}, "Неизвестный ключ -"},
      {{"--db"}, "Ключ --db требует значения"},
      {{"--db="}, "Ключ --db требует значения"},
      {{"--db=", "T"}, "Ключ --db требует значения"},
      {{"--param=", "A=1"}, "Ключ --param требует значения"},
      {{"--verbose=", "T"}, "Неизвестный ключ --verbose"},
      {{"--db", ""}, "Ключ --db требует значения"},
      {{"T", "--param"}, "Ключ --param требует значения"},
      {{"--param", ""}, "Ключ --param требует значения"},
      {{"--db", "a", "--db", "b"}, "Ключ --db задан дважды"},
      {{"--db=a", "--db", "a"}, "Ключ --db задан дважды"},
      {{"--run", "--run"}, "Ключ --run задан дважды"},
      {{"--run=1"}, "Ключ --run не принимает значения"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    try {
      ParseLine(c.args);
      // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the test.
      ADD_FAILURE() << "accepted";
    } catch (const core::ECommandLine& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CommandLine, HelpListsEveryOptionAfterTheUsageAndWinsOverOtherWords) {
  for (const Words& args : {Words{"--help"}, Words{"-h"}, Words{"T", "--db", "a", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_TRUE(ParseLine(args).Help);
  }
  std::string db;
  std::vector<std::string> params;
  bool run = false;
  // Parse isn't called here: the help text is built from the declarations alone.
  core::TCommandLine line("usage: tool [--db FILE] TEXT", "Коды завершения: 0, 1.");
  line.Option("--db", db, "файл базы данных", "FILE");
  line.Repeated("--param", params, "параметр запроса", "X");
  line.Flag("--run", run, "выполнить");
  const std::string help = line.Help();
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // usage line comes first.
  EXPECT_EQ(help.rfind("usage: tool [--db FILE] TEXT\n", 0), 0u) << help;
  for (const char* part : {"--db FILE", "файл базы данных", "--param X", "параметр запроса", "--run", "выполнить",
                           "-h,--help", "Коды завершения: 0, 1."})
    EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
}

// The code passed in comes back as the result, so a program can refuse and return its exit code in
// one statement.
TEST(CommandLine, ARefusalGoesOutWithTheUsageAndTheProgramsCode) {
  std::ostringstream err;
  EXPECT_EQ(core::RefuseCommandLine(err, "tool", "Неизвестный ключ --x", "usage: tool TEXT", 64), 64);
  EXPECT_EQ(err.str(), "tool: Неизвестный ключ --x\nusage: tool TEXT\n");
}

}  // namespace
