// Outside text as a LIKE pattern: escaped so that it matches itself only, run on SQLite
// against a plain comparison of the same texts, and written alike by both dialects.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

#include "core/casefold.h"
#include "dataschema/sqlitedb.h"
#include "support/fluent_test_support.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/likepattern.h"

using namespace stmtree;
using fluent_test::BuildNode;

namespace {

// Each backslash, percent sign and underscore gets a backslash in front, so the three characters
// of the sixth case become six. A backslash added for a wildcard must not be doubled in its turn.
TEST(LikeLiteralPattern, EscapesWildcardsAndTheEscapeCharacterOnly) {
  struct Case {
    const char* text;
    const char* pattern;
  };
  const Case cases[] = {
      {"", ""},
      {"Иванов", "Иванов"},
      {"50%", "50\\%"},
      {"a_b", "a\\_b"},
      {"C:\\dir", "C:\\\\dir"},
      {"\\%_", "\\\\\\%\\_"},
      {"O'Brien \"x\"", "O'Brien \"x\""},  // quotes are the literal writer's business
      {"Ёж_%ёж", "Ёж\\_\\%ёж"},
  };
  for (const Case& c : cases) EXPECT_EQ(LikeLiteralPattern(c.text), c.pattern) << c.text;
}

// Texts holding the wildcards, the escape character and quotes, and texts the same
// searches would find if those were not escaped.
const char* const kNames[] = {"50%",     "500",   "50% скидка", "a_b",     "axb",       "a_b_c",
                              "C:\\dir", "C:dir", "C:\\\\dir",  "O'Brien", "O'Brien_x", "OXBrien",
                              "\\%",     "\\x",   "%",          "_",       "o'brien",   "Ёж_%"};

class LikeLiteralOnSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dataschema::OpenDatabase(":memory:");
    // SQLite keeps added functions per connection, so every fresh database needs this again.
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), "CREATE TABLE NAMES(NAME TEXT NOT NULL)");
    sqlite3_stmt* insert = nullptr;
    // The names go in as bound values, so the table contents do not depend on the quoting and
    // escaping under test.
    ASSERT_EQ(sqlite3_prepare_v2(db_.get(), "INSERT INTO NAMES VALUES (?1)", -1, &insert, nullptr), SQLITE_OK);
    for (const char* name : kNames) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying, which works because the names
      // are string literals.
      sqlite3_bind_text(insert, 1, name, -1, SQLITE_STATIC);
      EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
      // A stepped statement has to be reset before the next name can be bound.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  }

  // The queries have no ORDER BY, so rows are compared as a set; the names in the table are all
  // different and none is lost by that.
  std::set<std::string> Names(TSelect* tree) {
    std::set<std::string> out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(tree).Rows) out.insert(row.at(0).AsString());
    return out;
  }

  dataschema::SqliteDb db_;
};

// UPPER(e) as a pure-SQL node, the form a case-insensitive LIKE gets from distillation.
std::unique_ptr<TColumnExpression> Upper(std::unique_ptr<TColumnExpression> e) {
  // The backslash between the question marks prevents the trigraph that two of them and a closing
  // parenthesis would form. The text still holds two plain question marks.
  auto upper = std::make_unique<TExpression>("UPPER(?\?)", true);
  upper->InsertItem(std::move(e));
  return upper;
}

TEST_F(LikeLiteralOnSqlite, FindsTheTextItselfWhateverItHolds) {
  for (const char* searched : {"50%", "a_b", "C:\\dir", "O'Brien", "\\%", "%", "_", "Ёж_%"}) {
    const std::string text = searched;
    // The expected sets come from plain string comparison, without SQL. For 50% the prefix set is
    // 50% and 50% скидка; an unescaped percent sign would also find 500.
    std::set<std::string> equal, starting, startingAnyCase;
    for (const char* name : kNames) {
      std::string n = name;
      if (n == text) equal.insert(n);
      // For a name shorter than the text, compare uses what is there and returns non-zero, so no
      // length check is needed.
      if (n.compare(0, text.size(), text) == 0) starting.insert(n);
      if (core::UpperCase(n).compare(0, text.size(), core::UpperCase(text)) == 0) startingAnyCase.insert(n);
    }
    struct Form {
      const char* name;
      std::string pattern;
      bool anyCase;
      const std::set<std::string>* expected;
    };
    // The closing percent sign is added after escaping, so it stays a wildcard while those inside
    // the text do not.
    const Form forms[] = {
        {"exact", LikeLiteralPattern(text), false, &equal},
        {"prefix", LikeLiteralPattern(text) + "%", false, &starting},
        {"prefix without regard to case", LikeLiteralPattern(text) + "%", true, &startingAnyCase},
    };
    for (const Form& form : forms) {
      // As a bound parameter and as a literal the dialect writes.
      for (bool asParameter : {true, false}) {
        std::unique_ptr<TColumnExpression> field = std::make_unique<TQualifiedField>("n", "NAME");
        std::unique_ptr<TColumnExpression> pattern;
        if (asParameter)
          pattern = std::make_unique<TParamRef>("P");
        else
          pattern = std::make_unique<TValueConst>(core::Variant(form.pattern), "STRING");
        if (form.anyCase) {
          // Both sides are folded, otherwise an upper-case pattern would meet mixed-case names.
          // Folding leaves the wildcards and the backslash as they are.
          field = Upper(std::move(field));
          pattern = Upper(std::move(pattern));
        }
        // SQLite has no default escape character, so without the ESCAPE clause the backslashes
        // would be matched as ordinary text.
        auto like = std::make_unique<TPredicateLike>(kLikeEscape);
        like->set_Left(std::move(field));
        like->set_Right(std::move(pattern));
        auto tree = std::make_unique<TSelect>();
        tree->NewColumns()->AddColumn(std::make_unique<TQualifiedField>("n", "NAME"), "");
        tree->NewFrom()->AddTable("NAMES", "n", nullptr);
        tree->NewWhere()->AddCondition(std::move(like));
        if (asParameter) tree->NewParams()->AddQueryParam("P", core::Variant(form.pattern), "STRING", ptInput);
        // SQLite's LIKE ignores ASCII case by default, but the first two forms expect it to count:
        // a search for O'Brien must not return o'brien.
        EXPECT_EQ(Names(tree.get()), *form.expected)
            << text << ", " << form.name << (asParameter ? ", parameter: " : ", literal: ")
            << SqliteConvertorClass()->Convert(tree.get(), false);
      }
    }
  }
}

// The fluent form, written by both dialects.
TEST(LikeLiteralPattern, BothDialectsWriteTheEscape) {
  auto tree = BuildNode<TSelect>(
      QuerySelect()
          ->Column(QName("n", "NAME"))
          ->From("NAMES", "n")
          ->Where(Like(QName("n", "NAME"), Value(core::Variant(LikeLiteralPattern("50%_'")), "STRING"), kLikeEscape)));
  ASSERT_NE(tree, nullptr);
  // Two steps show in the literal: the pattern function put backslashes before the percent sign
  // and the underscore, and the dialect then doubled the quote.
  const std::string expected = "SELECT n.NAME FROM NAMES n WHERE n.NAME LIKE '50\\%\\_''' ESCAPE '\\'";
  EXPECT_EQ(OraConvertorClass()->Convert(tree.get(), false), expected);
  EXPECT_EQ(SqliteConvertorClass()->Convert(tree.get(), false), expected);
}

}  // namespace
