// Regular-expression matches through nax_appserver on both engines: SQLite runs them with
// ICU, PostgreSQL with its own advanced expressions under "C.utf8". The patterns the
// system's requests use (letter ranges and character classes, Cyrillic letters with and
// without regard to case, the line flags) give the same rows on both; where the two
// engines' expressions differ, the table pins each engine's answer.
#include "program_fixture.h"

namespace program_test {
namespace {

// The rows matched against, by key (a range no other test reads).
const std::vector<std::pair<const char*, const char*>> kSubjects = {
    {"a.rx.cyr", "Петров"},          {"a.rx.dig", "12345"}, {"a.rx.lat", "Petrov"}, {"a.rx.mix", "Пeтров"},
    {"a.rx.nl", "строка1\nстрока2"}, {"a.rx.sp", "a b"},    {"a.rx.ylow", "ёлка"},  {"a.rx.yup", "ЁЛКА"},
};

class ProgramRegexp : public ProgramOnEngine {
 protected:
  void SetUp() override {
    ProgramOnEngine::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    for (const auto& [key, value] : kSubjects) {
      const std::string values = std::string("('") + key + "', '" + value + "')";
      if (OnPg())
        EngineScalar("INSERT INTO \"SETTINGS\"(\"KLYUCHNASTR\", \"ZNACHTEKST\") VALUES " + values);
      else
        Sql("INSERT OR IGNORE INTO SETTINGS(KLYUCHNASTR, ZNACHTEKST) VALUES " + values);
    }
  }

  // The short keys of the rows the pattern matches, in key order, separated by blanks.
  std::string Matches(apsbridge::TWebSocketContainer& c, const std::string& session, const std::string& pattern,
                      const std::string& flags) {
    const std::string text =
        "SELECT s.КлючНастр FROM SETTINGS s WHERE s.КлючНастр >= 'a.rx.' AND s.КлючНастр < 'a.rx/' AND "
        "REGEXP_LIKE(s.ЗначТекст, '" +
        pattern + "'" + (flags.empty() ? "" : ", '" + flags + "'") + ") ORDER BY s.КлючНастр";
    core::Variant rows;
    mwhost::TJavaDBCursorDescription description;
    apsbridge::wsOpenJavaDBQuery(c, session, Tree(text), "", 100, core::Variant(core::VariantArray{}), rows,
                                 description);
    std::string keys;
    if (rows.IsNull()) return keys;  // no rows
    for (const core::Variant& row : rows.AsArray())
      keys += (keys.empty() ? "" : " ") + row.AsArray().at(0).AsString().substr(5);
    return keys;
  }
};

TEST_P(ProgramRegexp, PatternsGiveTheSameRowsOnBothEnginesAndTheDifferencesArePinned) {
  auto server = StartOnEngine();
  auto c = Container();
  const std::string session = ConnectToAppServer(*c, kUserLogin, kUserPassword, "NAX");
  struct TCase {
    const char* pattern;
    const char* flags;  // the request's: i, s (a point matches a line break), m
    const char* both;   // the keys matched
    const char* pg;     // where PostgreSQL differs: its keys; nullptr when the same
  };
  const TCase cases[] = {
      // The mixed-letters condition: any Russian letter, any Latin letter, without regard to case.
      {"[АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ]", "i", "cyr mix nl ylow yup", nullptr},
      {"[A-Z]", "i", "lat mix sp", nullptr},
      {"[АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ]", "", "cyr mix yup", nullptr},
      {"[A-Z]", "", "lat", nullptr},
      {"^[а-я]+$", "i", "cyr", nullptr},  // ё lies outside а-я
      {"^ёлка$", "i", "ylow yup", nullptr},
      // Character classes know Cyrillic letters on both.
      {"^[[:alpha:]]+$", "", "cyr lat mix ylow yup", nullptr},
      {"^[[:upper:]]+$", "", "yup", nullptr},
      {"[[:lower:]]", "", "cyr lat mix nl sp ylow", nullptr},
      {"^\\w+$", "", "cyr dig lat mix ylow yup", nullptr},
      {"^\\d+$", "", "dig", nullptr},
      {"\\s", "", "nl sp", nullptr},
      // Line breaks: a point matches one only with s, ^ and $ match at one only with m.
      {"1.строка", "", "", nullptr},
      {"1.строка", "s", "nl", nullptr},
      {"^строка2", "", "", nullptr},
      {"^строка2", "m", "nl", nullptr},
      // Differences: PostgreSQL reads \b as a backspace (its word boundary is \y), and a
      // bracket expression with ^ matches no line break unless s is given.
      {"\\bPetrov\\b", "", "lat", ""},
      {"^[^z]+$", "", "cyr dig lat mix nl sp ylow yup", "cyr dig lat mix sp ylow yup"},
  };
  for (const TCase& k : cases) {
    const std::string expected = OnPg() && k.pg ? k.pg : k.both;
    EXPECT_EQ(Matches(*c, session, k.pattern, k.flags), expected) << k.pattern << " '" << k.flags << "'";
  }
}

NAX_ON_BOTH_ENGINES(ProgramRegexp);

}  // namespace
}  // namespace program_test
