// Syntax errors, malformed parse results and a bounded fuzz of the text entry.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "support.h"

namespace parser_test {
namespace {

using namespace stmtree;

class Errors : public ParserTest {};

// Asks GrammarError for the expected text, with the same query and the matching grammar function,
// and demands that EParseTextError carries exactly that. No wording is fixed here, so the test
// still holds when the grammar phrases its errors differently.
TEST_F(Errors, SyntaxErrorCarriesTheGrammarsMessageUnchanged) {
  struct Case {
    bool root;
    const char* text;
  } cases[] = {
      {true, "SELECT FROM T"},
      {true, "SELECT a FROM T WHERE"},
      {true, "SELECT a\nFROM T WHERE a = 'open"},
      {false, "a +"},
      {false, "   "},
      {true, "SELECT CASE END FROM T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string expected = GrammarError(c.root ? "ParseRootRequest" : "ParseExpression", c.text);
    // A case with no message to expect would prove nothing. ASSERT leaves the test at once, so
    // later cases are not tried.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(MessageOf<stmtreeparser::EParseTextError>([&] { c.root ? Parse(c.text) : ParseExpr(c.text); }), expected);
  }
}

// Hands Python literals to CompilePy instead of query text, so the compilers meet shapes chosen
// here and not by the grammar. Each case has to end in an EWException with a text of its own, and
// the count of live SQL objects must return to its start, which shows that trees half built at the
// failure are freed.
TEST_F(Errors, MalformedParseResultsGiveClearErrorsAndLeakNothing) {
  // Two building blocks: a is a bare name, select a query whose one column is that name. They also
  // serve as nodes of the wrong kind, as in the exists case that gets a name instead of a query.
  const std::string a = "{'kind': 'qname', 'cnt': 'a'}";
  const std::string select = "[{'kind': 'select'}, [{'kind': 'columns'}, [{'kind': 'column'}, " + a + "]]]";
  // Each entry spoils a node in its own way: the first is a column head with nothing after it, the
  // fifth puts two operands side by side with no op_compare between them, and the sixth has that
  // operator but with the text =~.
  const std::string cases[] = {
      "[{'kind': 'column'}]",
      "[{'kind': 'column'}, " + a + ", {'kind': 'identifier', 'cnt': 'x'}]",
      "{'kind': 'column'}",
      "{'kind': 'qname'}",
      "[{'kind': 'comparison'}, [" + a + ", " + a + "]]",
      "[{'kind': 'comparison'}, [" + a + ", {'kind': 'op_compare', 'cnt': '=~'}, " + a + "]]",
      "[{'kind': 'comparison'}, " + a + "]",
      "[{'kind': 'united_selects'}, [" + select + ", {'kind': 'op_union', 'cnt': 'merge'}, " + select + "]]",
      "[{'kind': 'united_selects'}, [" + select + ", {'kind': 'op_union', 'cnt': 'union'}]]",
      "[{'kind': 'united_selects'}, [" + select + "], " + a + "]",
      "[{'kind': 'is null'}, " + select + "]",
      "[{'kind': 'between'}, " + a + "]",
      "[{'kind': 'scalar'}, " + a + "]",
      "[{'kind': 'in tuple'}, " + a + ", " + a + "]",
      "[{'kind': 'in_select'}, " + select + ", " + select + "]",
      "[{'kind': 'exists'}, " + a + "]",
      "[{'kind': 'like'}, [" + a + "]]",
      "[{'kind': 'arithmetic_expr'}, []]",
      "[{'kind': 'arithmetic_expr'}, [" + a + ", " + a + "]]",
      "[{'kind': 'func_with_args'}, {'kind': 'identifier', 'cnt': 'f'}, " + a + "]",
      "[{'kind': 'expr_extract'}, " + a + ", " + a + "]",
      "[{'kind': 'case_simple'}, " + a + "]",
      "[{'kind': 'case_search'}, " + select + "]",
      "[{'kind': 'when_then_search'}, " + a + ", " + a + "]",
      "[{'kind': 'cte_request'}, [[{'kind': 'cte_header'}, [{'kind': 'alias', 'cnt': 'r'}, "
      "[{'kind': 'cte_columns'}]]], " +
          a + "]]",
      "[{'kind': 'cte_header'}, [{'kind': 'alias', 'cnt': 'r'}]]",
      "[{'kind': 'with_cycle'}, [" + a + "]]",
      "[{'kind': 'order by'}, " + a + "]",
      "[{'kind': 'select'}, " + a + "]",
      "[{'kind': 'table_expr'}, " + a + "]",
      "{'kind': 'source_table'}",
      "[{'kind': 'code_leaf'}, {'kind': 'value', 'type': 'number', 'cnt': '1'}, " + a + "]",
      "{'kind': 'param', 'cnt': 'P'}",
      "[{'kind': 'where'}, " + a + "]",
      "[{'kind': 'func_rows_count'}, [{'kind': 'over'}, " + a + "]]",
      "[{'cnt': 'x'}]",
      "[{'kind': 'tuple'}, [{'kind': 'tuple'}, []]]",
  };
  const long before = LiveSqlObjectCount();
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    try {
      CompilePy(c);
      ADD_FAILURE() << "compiled";
    } catch (const core::EWException& e) {
      EXPECT_STRNE(e.what(), "");
      // The default text says nothing about the parse result, so a failed check has to bring its
      // own message to pass here.
      EXPECT_STRNE(e.what(), core::kDefaultContractMessage);
    }
  }
  // Compared once after the loop, so a leak in any case shows here, but without that case's trace.
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

// Random requests that the grammar accepts, built from its main forms.
class RandomRequests {
 public:
  // Keeps a reference to the caller's engine, which must outlive this object. The test draws from
  // the same engine, so both share one sequence of numbers.
  explicit RandomRequests(std::mt19937& random) : random_(random) {}

  // With depth 3 the first SELECT gets 3, while the second arm of a set operation and the CTE body
  // get 2. WITH comes last because it goes in front of the finished text; the main query does not
  // read from w, since Select names only T and U.
  std::string Request(int depth) {
    std::string text = Select(depth);
    if (Chance(4)) text += One({" UNION ALL ", " UNION ", " EXCEPT ", " INTERSECT "}) + Select(depth - 1);
    if (Chance(3)) text += " ORDER BY " + Expr(1) + One({"", " DESC", " ASC"});
    if (Chance(8)) text = "WITH w (k) AS (" + Select(depth - 1) + ") " + text;
    return text;
  }

 private:
  // True about once in n draws: for n = 4 on the draws 0, 4, 8 and so on. n must not be 0.
  bool Chance(unsigned n) { return random_() % n == 0; }
  std::string One(std::initializer_list<const char*> items) { return *(items.begin() + random_() % items.size()); }
  std::string Select(int depth) {
    std::string text = std::string("SELECT ") + One({"", "DISTINCT ", "ALL ", "УНИКАЛЬНЫЙ "}) + Expr(depth);
    if (Chance(2)) text += " AS c, " + Expr(depth);
    text += " FROM T a";
    if (Chance(3)) text += One({" LEFT JOIN U b ON ", " JOIN U b ON ", " FULL JOIN U b ON "}) + Cond(1);
    if (Chance(2)) text += " WHERE " + Cond(depth);
    if (Chance(4)) text += " GROUP BY " + Expr(1) + (Chance(2) ? " HAVING " + Cond(1) : "");
    return text;
  }
  // At depth 0 a leaf is certain, above that it comes about once in three; otherwise one of seven
  // composite forms is built from parts one level shallower.
  std::string Expr(int depth) {
    if (depth <= 0 || Chance(3))
      return One({"a.x", "b.y", "1", "-2", "4.5", "'s'", "''", ":P", "NULL", "TRUE", "DATE '1872-01-01'",
                  "TIME '10:30'", "CODE '0A'", "`a.N`", "\"Q\".z", "COUNT(*)"});
    switch (random_() % 7) {
      // The operands get no parentheses: b.y times a right side of a.x + 1 reads b.y * a.x + 1,
      // and the grammar's precedence decides the tree.
      case 0: return Expr(depth - 1) + One({" + ", " - ", " * ", " / ", " || "}) + Expr(depth - 1);
      case 1: return "(" + Expr(depth - 1) + ")";
      case 2: return One({"SUM(", "MAX(DISTINCT ", "NVL(", "f("}) + Expr(depth - 1) + ")";
      case 3: return "CASE WHEN " + Cond(depth - 1) + " THEN " + Expr(depth - 1) + " ELSE " + Expr(depth - 1) + " END";
      case 4: return "CASE " + Expr(depth - 1) + " WHEN 1 THEN " + Expr(depth - 1) + " END";
      case 5: return "КОЛИЧЕСТВО(*) OVER (PARTITION BY " + Expr(depth - 1) + " ORDER BY " + Expr(depth - 1) + " DESC)";
      default: return "(" + Select(depth - 1) + ")";
    }
  }
  // Depth alone does not end this recursion: Cond(0) may pick EXISTS with Select(0), which may ask
  // for Cond(1) in a join. It ends because each such step is only one of several chances, so take
  // care when making the nested forms more likely.
  std::string Cond(int depth) {
    if (depth <= 0 || Chance(3)) {
      switch (random_() % 8) {
        case 0: return Expr(1) + One({" = ", " <> ", " < ", " >= "}) + Expr(1);
        case 1: return Expr(1) + " IS" + One({" ", " NOT "}) + "NULL";
        case 2: return Expr(1) + One({" ", " NOT "}) + "BETWEEN " + Expr(0) + " AND " + Expr(0);
        case 3: return Expr(1) + One({" ", " НЕ "}) + "IN (1, " + Expr(0) + ")";
        case 4: return Expr(0) + " LIKE 'a%'";
        case 5: return One({"", "NOT "}) + "EXISTS (" + Select(0) + ")";
        case 6: return "a.k " + One({"ЛИСТ", "ПОДЧИНЕНО", "ROOT_ALL"}) + " CODE '0A'";
        default: return Expr(0) + " IN (" + Select(0) + ")";
      }
    }
    switch (random_() % 3) {
      case 0: return Cond(depth - 1) + One({" AND ", " OR ", " И ", " ИЛИ "}) + Cond(depth - 1);
      case 1: return One({"NOT ", "НЕ ", "NOT NOT "}) + Cond(depth - 1);
      default: return "(" + Cond(depth - 1) + ")";
    }
  }

  std::mt19937& random_;
};

// Random token soup and mutations of valid requests: every text gives a tree or one of
// the system's exceptions, and no node outlives its failure.
TEST_F(Errors, FuzzedTextsNeverCrash) {
  // Some pieces cannot stand alone: unpaired quote marks of three kinds, and the byte D0, a UTF-8
  // lead byte with nothing after it. 1e999 lies beyond the range of a double. Both parentheses are
  // listed twice and so come up twice as often as a token listed once.
  const std::vector<std::string> tokens = {"SELECT",
                                           "FROM",
                                           "WHERE",
                                           "GROUP",
                                           "BY",
                                           "ORDER",
                                           "HAVING",
                                           "UNION",
                                           "ALL",
                                           "DISTINCT",
                                           "AS",
                                           "a",
                                           "b.c",
                                           "\"Q\"",
                                           "`n.F`",
                                           "T",
                                           "(",
                                           ")",
                                           "(",
                                           ")",
                                           ",",
                                           ".",
                                           "*",
                                           "+",
                                           "-",
                                           "/",
                                           "||",
                                           "=",
                                           "<>",
                                           "<",
                                           ">=",
                                           "AND",
                                           "OR",
                                           "NOT",
                                           "И",
                                           "ИЛИ",
                                           "НЕ",
                                           "IN",
                                           "LIKE",
                                           "ESCAPE",
                                           "'!'",
                                           "BETWEEN",
                                           "IS",
                                           "NULL",
                                           "EXISTS",
                                           "CASE",
                                           "WHEN",
                                           "THEN",
                                           "ELSE",
                                           "END",
                                           "1",
                                           "4.5",
                                           "-7",
                                           "'x'",
                                           "''",
                                           ":P",
                                           "COUNT(*)",
                                           "КОЛИЧЕСТВО(*)",
                                           "УНИКАЛЬНЫЙ",
                                           "ВСЕ",
                                           "OVER",
                                           "PARTITION",
                                           "DESC",
                                           "ASC",
                                           "EXTRACT",
                                           "YEAR",
                                           "DATE '2020-01-02'",
                                           "TIME '10:30'",
                                           "CODE '0A'",
                                           "ЛИСТ",
                                           "ПОДЧИНЕНО",
                                           "WITH",
                                           "CYCLE",
                                           "SET",
                                           "TO",
                                           "DEFAULT",
                                           "JOIN",
                                           "LEFT",
                                           "ON",
                                           "REGEXP_LIKE",
                                           "f",
                                           ";",
                                           "/*c*/",
                                           "-- c\n",
                                           "\"",
                                           "'",
                                           "`",
                                           "\xD0",
                                           "[",
                                           "?",
                                           "::",
                                           "1e999",
                                           "TRUE"};
  // Starting points for the mutating rounds. They are cut at spaces, so "SUM(a.y)," with its comma
  // is one word that is dropped or swapped whole.
  const std::vector<std::string> seeds = {
      "SELECT DISTINCT a.x, SUM(a.y), COUNT(*) FROM T a LEFT JOIN U b ON a.id = b.tid WHERE (a.z = :P OR "
      "b.v = :P) AND (a.w > 1 OR a.w IS NULL) GROUP BY a.x ORDER BY a.x DESC",
      "WITH r (n) AS (SELECT t.n FROM T t) CYCLE n SET c TO 'Y' DEFAULT 'N' SELECT r.n FROM r UNION ALL "
      "SELECT 1 FROM U ORDER BY 1",
      "SELECT CASE WHEN a.x IN (SELECT b FROM U) THEN EXTRACT(YEAR FROM a.d) ELSE -(a.y+2)*3 END x FROM T a",
      "SELECT КОЛИЧЕСТВО(*) OVER (PARTITION BY a.x ORDER BY a.y) FROM T a WHERE НЕ a.k ЛИСТ CODE '0A'"};
  // NAX_FUZZ_ROUNDS and NAX_FUZZ_SEED run a longer or another fuzz by hand; NAX_FUZZ_SHOW
  // prints the texts refused for another reason than a syntax error.
  const char* roundsText = std::getenv("NAX_FUZZ_ROUNDS");
  const char* seedText = std::getenv("NAX_FUZZ_SEED");
  // atoi gives 0 for a text that is no number; no round would run then, and the two EXPECT_GT
  // checks at the end would fail.
  const int rounds = roundsText ? std::atoi(roundsText) : 600;
  // Without a seed the fixed default repeats the same draws from run to run. mt19937 with a plain
  // % gives the same numbers with every standard library, but the operands of + in RandomRequests
  // may be evaluated in either order, so another compiler can build other texts from the same
  // seed.
  std::mt19937 random(seedText ? static_cast<unsigned>(std::atol(seedText)) : 20261216u);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  // Cuts at spaces and drops empty words, so runs of spaces collapse when the words are joined
  // again. Quotes are not heeded: DATE '1872-01-01' becomes two words.
  auto split = [](const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char ch : text) {
      if (ch == ' ') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += ch;
      }
    }
    if (!word.empty()) words.push_back(word);
    return words;
  };
  RandomRequests generator(random);
  const long before = LiveSqlObjectCount();
  int trees = 0, refusals = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> words;
    // The remainder picks the source: 2 a generated request, 0 a mutated seed, 1 random tokens.
    // The default 600 rounds give 200 of each.
    if (round % 3 == 2) {
      words = split(generator.Request(3));
    } else if (round % 3 == 0) {
      words = split(seeds[pick(seeds.size())]);
      for (int m = 1 + static_cast<int>(pick(2)); m > 0; --m) {
        const size_t at = pick(words.size());
        switch (pick(3)) {
          case 0: words.erase(words.begin() + static_cast<long>(at)); break;
          case 1: words.insert(words.begin() + static_cast<long>(at), tokens[pick(tokens.size())]); break;
          // The second place may equal the first, which leaves the words as they were.
          default: std::swap(words[at], words[pick(words.size())]); break;
        }
        // Keeps at least one word, since the next pick(words.size()) would otherwise take a
        // remainder by zero.
        if (words.empty()) words.push_back("a");
      }
    } else {
      for (size_t n = 1 + pick(14); n > 0; --n) words.push_back(tokens[pick(tokens.size())]);
    }
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    // The same text goes through both entries, so a round adds two to trees and refusals together:
    // 1200 for 600 rounds.
    for (bool root : {true, false}) {
      try {
        auto tree = root ? Parse(text, round % 3 ? stmtreeparser::cmForFinishing : stmtreeparser::cmForDesigner)
                         : ParseExpr(text);
        ASSERT_NE(tree, nullptr) << text;
        ++trees;
      } catch (const stmtreeparser::EParseTextError& e) {
        // Syntax errors stop at this handler, so the one below sees only other refusals, and those
        // are what NAX_FUZZ_SHOW prints. An exception of any further type passes both and fails
        // the test.
        EXPECT_STRNE(e.what(), "") << text;
        ++refusals;
      } catch (const core::EWException& e) {
        EXPECT_STRNE(e.what(), "") << text;
        if (std::getenv("NAX_FUZZ_SHOW")) std::printf("%s | %s | %s\n", root ? "R" : "E", text.c_str(), e.what());
        ++refusals;
      }
    }
  }
  if (std::getenv("NAX_FUZZ_SHOW")) std::printf("trees %d, refusals %d\n", trees, refusals);
  // Only trees or only refusals would mean that one side was not tried at all, so both must occur.
  EXPECT_GT(trees, 0);
  EXPECT_GT(refusals, 0);
  // Every tree went out of scope with its try block, so a higher count here means a node that
  // outlived its parse.
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

// Covers requests that are long but not deep. 3000 operands joined by + and 3000 comparisons
// joined by OR must each come out as one node with 3000 items, where a chain of two-operand nodes
// would nest thousands deep.
TEST_F(Errors, LongFlatRequestsCompile) {
  std::string sum = "a0", condition = "a0 = 0";
  // Starts at 1 because a0 already stands in both texts: 2999 rounds make 3000 operands.
  for (int i = 1; i < 3000; ++i) {
    sum += " + a" + std::to_string(i);
    condition += " OR a" + std::to_string(i) + " = " + std::to_string(i);
  }
  auto tree = Parse("SELECT " + sum + " FROM T WHERE " + condition);
  auto* select = As<stmtree::TSelect>(tree);
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(select->GetColumns()->get_Columns(0)->get_ColExpr()->get_ItemCount(), 3000);
  EXPECT_EQ(select->GetWhere()->get_ItemCount(), 3000);
}

}  // namespace
}  // namespace parser_test
