/*
 * Pins the exact text and the refusals of the Oracle writer. Tests build small statement trees by
 * hand or from shared fixtures, turn them into text and compare the result character by character;
 * no database is opened. Literal, sequence and full-text rules are checked directly on the support
 * hooks, whose output also ends up inside such trees. Except in the registration test, the writer
 * is reached through its own accessor, so those tests don't depend on what the registry holds.
 */
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/writer_registry.h"
#include "support/writer_fixtures.h"

using namespace writer_test;

namespace {
// The false asks for the text to be executed; true gives the debug text, which is more lenient
// about names. The node is only borrowed, so callers keep ownership.
std::string Ora(TSqlObject* node) { return OraConvertorClass()->Convert(node, false); }
}  // namespace

TEST(DialectOra, FixtureTrees) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TSqlObject>()> make;
    const char* expected;
  };
  const Case cases[] = {
      {"case-insensitive match", [] { return CyrillicMatchTree(OraDBSupportClass()->Upper("??")); },
       "SELECT p.NAME FROM PERSON p WHERE UPPER(p.NAME)=UPPER(:n)"},
      {"literal with a quote", [] { return QuoteLiteralTree(); },
       "SELECT p.NAME FROM PERSON p WHERE p.NAME='O''Brien'"},
      {"MINUS", [] { return MinusTree(); }, "SELECT p.ID FROM PERSON p MINUS SELECT q.ID FROM PERSON q WHERE q.ID=2"},
      {"nested union", [] { return NestedUnionTree(); },
       "SELECT a.ID FROM PERSON a WHERE a.ID=1 UNION ALL (SELECT b.ID FROM PERSON b UNION ALL SELECT c.ID FROM PERSON "
       "c)"},
      {"INSERT ... SELECT", [] { return InsertSelectTree(); },
       "INSERT INTO PERSON_COPY(ID,NAME) (SELECT p.ID,p.NAME FROM PERSON p)"},
  };
  for (const Case& c : cases) {
    auto node = c.make();
    EXPECT_EQ(Ora(node.get()), c.expected) << c.name;
  }
}

TEST(DialectOra, SelectForms) {
  // Oracle before 23 demands a FROM clause, so a select with no source gets DUAL.
  auto dual = std::make_unique<TSelect>();
  AddColumn(dual.get(), Sql("1"));
  EXPECT_EQ(Ora(dual.get()), "SELECT 1 FROM DUAL");

  auto s = SelectFrom("PERSON", "p");
  s->set_Hint("INDEX(p PERSON_PK)");
  AddColumn(s.get(), Fld("p", "NAME"));
  // The cursor takes over the select, leaving s empty; ordering and the row limit are set on the
  // cursor and follow the whole select.
  auto c = Cursor(std::move(s));
  c->NewOrderBy()->AddOrder(Fld("p", "NAME"), odDesc, noNullsLast, false);
  c->set_FetchFirst(10);
  EXPECT_EQ(
      Ora(c.get()),
      "SELECT /*+ INDEX(p PERSON_PK) */ p.NAME FROM PERSON p ORDER BY p.NAME desc nulls last FETCH FIRST 10 ROWS ONLY");

  auto bad = SelectFrom("PERSON", "p");
  bad->set_Hint("x */ DELETE");
  EXPECT_THROW(Ora(bad.get()), EStmtree);

  // Each option adds a letter to the match argument: case-insensitive gives i, multi-line gives m.
  // With no columns added, the select list becomes *.
  auto re = std::make_unique<TPredicate_RegExpMatch>();
  re->set_CaseSensitive(false);
  re->set_MultiLine(true);
  re->set_Left(Fld("p", "NAME"));
  re->set_Right(Par("r"));
  auto r = SelectFrom("PERSON", "p");
  Where(r.get(), std::move(re));
  EXPECT_EQ(Ora(r.get()), "SELECT * FROM PERSON p WHERE REGEXP_LIKE(p.NAME,:r,'im')");
}

TEST(DialectOra, Literals) {
  struct Case {
    core::Variant value;
    const char* type;
    const char* expected;
  };
  const core::TDateTime moment = core::EncodeDateTime({2024, 2, 29, 13, 5, 0});
  // The type name decides the form. From one moment DATE drops the time, TIME keeps 13:05 on the
  // base day 1872-01-01, and DATETIME keeps both. An empty Variant is not Null: it becomes the
  // type's default, while Null becomes NULL. The STRING default is one space because Oracle reads
  // '' as NULL. CODE loses its trailing zero byte, so 0A B0 00 gives 0AB0, yet an empty one still
  // gives 00.
  const Case cases[] = {
      {core::Variant::FromDateTime(moment), "DATE", "TO_DATE('2024-02-29 00:00:00','YYYY-MM-DD HH24:MI:SS')"},
      {core::Variant::FromDateTime(moment), "TIME", "TO_DATE('1872-01-01 13:05:00','YYYY-MM-DD HH24:MI:SS')"},
      {core::Variant::FromDateTime(moment), "DATETIME", "TO_DATE('2024-02-29 13:05:00','YYYY-MM-DD HH24:MI:SS')"},
      {core::Variant(), "DATE", "TO_DATE('1872-01-01 00:00:00','YYYY-MM-DD HH24:MI:SS')"},
      {core::Variant(core::Bytes{0x0A, 0xB0, 0x00}), "CODE", "HEXTORAW('0AB0')"},
      {core::Variant(), "CODE", "HEXTORAW('00')"},
      {core::Variant(true), "BOOLEAN", "HEXTORAW('01')"},
      {core::Variant(false), "BOOLEAN", "HEXTORAW('00')"},
      {core::Variant(200), "BYTE", "HEXTORAW('C8')"},
      {core::Variant(2.5), "FLOAT", "2.5"},
      {core::Variant(-7), "INTEGER", "-7"},
      {core::Variant("it's"), "STRING", "'it''s'"},
      {core::Variant(), "STRING", "' '"},
      {core::Variant::Null(), "DATE", "NULL"},
  };
  for (const Case& c : cases) {
    auto v = Const(c.value, c.type);
    EXPECT_EQ(OraDBSupportClass()->ExpressionStrForValue(v.get()), c.expected) << c.type;
  }
  // The explicit length 3 keeps the zero byte; built from the bare literal, the string would stop
  // at "a" and the case would test nothing.
  auto nul = Const(core::Variant(std::string("a\0b", 3)), "STRING");
  EXPECT_THROW(OraDBSupportClass()->ExpressionStrForValue(nul.get()), EStmtree);
}

TEST(DialectOra, StatementsTransactionsAndCalls) {
  auto call = std::make_unique<TCallStoredProcedure>("EXT_UTILS.CREATEEXTTABLE");
  call->AddSPArgument(Par("name"));
  call->AddSPArgument(Const(core::Variant(3), "INTEGER"));
  EXPECT_EQ(Ora(call.get()), "BEGIN EXT_UTILS.CREATEEXTTABLE(:name,3); END;");
  // The procedure name goes into the block unquoted, so it must be a plain name; this is checked
  // on conversion, not in the constructor.
  auto badCall = std::make_unique<TCallStoredProcedure>("P(1); DROP TABLE T; --");
  EXPECT_THROW(Ora(badCall.get()), EStmtree);

  struct Case {
    TTransactionCommand command;
    const char* statement;
    const char* expected;
  };
  // An empty mode means READ WRITE, and a given mode is written in upper case.
  const Case cases[] = {{tcSetTransaction, "", "SET TRANSACTION READ WRITE"},
                        {tcSetTransaction, "read only", "SET TRANSACTION READ ONLY"},
                        {tcCommit, "", "COMMIT"},
                        {tcRollBack, "", "ROLLBACK"},
                        {tcSetSavePoint, "SP_1", "SAVEPOINT SP_1"},
                        {tcRollBackTo, "SP_1", "ROLLBACK TO SAVEPOINT SP_1"}};
  for (const Case& c : cases) {
    auto cmd = CreateTransactionCommand(c.command, c.statement);
    EXPECT_EQ(Ora(cmd.get()), c.expected);
  }
  // Oracle has no statement for releasing a savepoint, so the command is refused rather than
  // skipped.
  auto release = CreateTransactionCommand(tcRemoveSavePoint, "SP_1");
  EXPECT_THROW(Ora(release.get()), EStmtree);
  auto mode = CreateTransactionCommand(tcSetTransaction, "READ ONLY; DROP TABLE T");
  EXPECT_THROW(Ora(mode.get()), EStmtree);

  auto del = std::make_unique<TSqlQueryDelete>();
  del->set_Table("PERSON");
  del->set_Hint("PARALLEL(4)");
  auto w = std::make_unique<TConditions>(boAnd);
  w->AddCondition(Cmp(Fld("", "ID"), coEqual, Par("id")));
  del->SetWhere(std::move(w));
  EXPECT_EQ(Ora(del.get()), "DELETE /*+ PARALLEL(4) */ FROM PERSON WHERE ID=:id");

  // A table name that is no plain identifier is quoted; Oracle's quoted names cannot
  // hold a double quote, so such a name is refused (the debug text still shows it).
  auto spaced = SelectFrom("Мои дела", "d");
  EXPECT_EQ(Ora(spaced.get()), "SELECT * FROM \"Мои дела\" d");
  auto update = std::make_unique<TSqlQueryUpdate>();
  update->set_Table("Мои \"дела\"");
  update->Set(Fld("", "N"), Const(core::Variant(1), "INTEGER"));
  EXPECT_THROW(Ora(update.get()), EStmtree);
  EXPECT_EQ(OraConvertorClass()->Convert(update.get(), true), "UPDATE \"Мои \"\"дела\"\"\" SET N=1");
}

TEST(DialectOra, HooksAndFullText) {
  const TStmtreeDBSupport& hooks = *OraDBSupportClass();
  EXPECT_EQ(hooks.SequenceNameForTable("PERSON"), "SEQ_PERSON");
  EXPECT_THROW(hooks.SequenceNameForTable("PERSON x"), EStmtree);
  EXPECT_EQ(hooks.DBYearFromDate("p.BORN"), "EXTRACT(YEAR FROM p.BORN)");
  auto blob = SelectFrom("PERSON", "p");
  // COALESCE turns the length of a NULL BLOB into 0, so one comparison finds both NULL and
  // zero-length values.
  Where(blob.get(), hooks.NullComparison_Translate({"p", "PHOTO"}, "BLOB", false));
  EXPECT_EQ(Ora(blob.get()), "SELECT * FROM PERSON p WHERE COALESCE(DBMS_LOB.GETLENGTH(p.PHOTO),0)=0");

  auto s = SelectFrom("DOC", "d");
  auto fts = std::make_unique<TPredicateFullTextSearch>();
  fts->set_SortByResult(true);
  fts->set_Left(Fld("d", "TEXT"));
  fts->set_Right(Par("q"));
  TConditions* where = s->NewWhere();
  // The conditions own the predicate now; the raw pointer is kept because do_Replace needs it to
  // find the node to swap.
  auto* raw = where->InsertItem(std::move(fts));
  EXPECT_THROW(hooks.CreateFTSExpression(dataschema::TFullTextEngine::None, raw, nullptr), core::EError);
  auto replaced = hooks.CreateFTSExpression(dataschema::TFullTextEngine::OracleText, raw, nullptr);
  where->do_Replace(raw, std::move(replaced));
  // The marker is found through the select only once the replacement is in its tree. ASSERT ends
  // the test here if there is none, before Markers()[0] is read.
  ASSERT_EQ(s->TechInfo().Markers().size(), 1u);
  EXPECT_TRUE(s->TechInfo().Markers()[0]->get_SortByScore());
  // The marker is numbered when the request is cleaned; here it stands in as a label 1.
  TOraFTSMarker* marker = s->TechInfo().Markers()[0];
  marker->get_Parent()->do_Replace(marker, TExpression::CreateInt(1));
  EXPECT_EQ(Ora(s.get()), "SELECT * FROM DOC d WHERE CONTAINS(d.TEXT,:q,1)>0");
  // The number is the label that ties SCORE to the CONTAINS carrying the same one.
  EXPECT_EQ(hooks.CreateFTSRangeExpression(dataschema::TFullTextEngine::OracleText, 2)->get_Expr(), "SCORE(2)");
}

// Installations are counted: each false undoes one true, and the lookup fails only when none is
// left. The last check therefore needs "ora" to be uninstalled when the test starts.
TEST(DialectOra, Registration) {
  SetupOraDialect(true);
  SetupOraDialect(true);
  EXPECT_EQ(GetConvertor("ora"), OraConvertorClass());
  SetupOraDialect(false);
  EXPECT_EQ(GetConvertor("ora"), OraConvertorClass());  // installed twice, removed once
  SetupOraDialect(false);
  EXPECT_THROW(GetConvertor("ora"), EStmtree);
}
