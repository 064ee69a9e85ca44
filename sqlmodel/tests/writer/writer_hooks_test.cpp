#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/wbase.h"
#include "dataschema/codevalue.h"
#include "sqlmodel/writer_dbsupport.h"
#include "sqlmodel/writer_registry.h"
#include "support/test_helpers.h"
#include "support/writer_fixtures.h"

using namespace writer_test;
using stmtree_test::MessageOf;

namespace {

class TOtherConvertor : public TStmtreeConvertor {
 public:
  const char* ClassName() const override { return "TOtherConvertor"; }
};

class TTestConnection : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TTestConnection"; }
};

const TStmtreeDBSupport& Hooks() { return *StmtreeDBSupportClass(); }

}  // namespace

TEST(WriterRegistry, DriverIdsAndWriters) {
  Register_DriverId_Convertor("writer-test", StmtreeConvertorClass());
  Register_DriverId_Convertor("writer-test", StmtreeConvertorClass());  // same class: accepted
  static const TOtherConvertor other;
  EXPECT_EQ(MessageOf<EStmtree>([] { Register_DriverId_Convertor("writer-test", &other); }),
            "Регистрация конвертора \"writer-test\"-\"TOtherConvertor\" - для драйвера \"writer-test\" уже "
            "зарегистрирован конвертор \"TStmtreeConvertor\".");
  EXPECT_EQ(GetConvertor("writer-test"), StmtreeConvertorClass());
  EXPECT_EQ(GetStmtreeDBSupportClass("writer-test"), StmtreeDBSupportClass());
  EXPECT_EQ(MessageOf<EStmtree>([] { GetConvertor("writer-none"); }),
            "Конвертор sqlobject-запросов для драйвера \"writer-none\" не зарегистрирован");
  // A nil node still needs a writer for the id; with one it writes nothing.
  EXPECT_THROW(Convert(nullptr, std::string("writer-none"), false), EStmtree);
  EXPECT_EQ(Convert(nullptr, std::string("writer-test"), false), "");
  UnRegister_DriverId_Convertor("writer-test");
  UnRegister_DriverId_Convertor("writer-test");  // silently
  EXPECT_THROW(GetConvertor("writer-test"), EStmtree);
}

TEST(WriterRegistry, ConnectionEntryGoesWithTheConnection) {
  Register_DriverId_Convertor("writer-conn", StmtreeConvertorClass());
  auto conn = std::make_unique<TTestConnection>();
  core::TWBaseClass* raw = conn.get();
  Register_Dbc_DriverId(raw, "writer-conn");
  EXPECT_EQ(GetDriverId(raw), "writer-conn");
  auto s = SelectFrom("T", "t");
  EXPECT_EQ(Convert(s.get(), raw, false), "SELECT * FROM T t");
  EXPECT_EQ(DebugConvert(s.get(), raw), "SELECT * FROM T t");
  conn.reset();
  // A new object (possibly at the same address) has no entry until it registers.
  auto again = std::make_unique<TTestConnection>();
  EXPECT_EQ(MessageOf<EStmtree>([&] { GetDriverId(again.get()); }),
            "Не удаётся определить идентификатор драйвера для соединения \"TTestConnection\"");
  Register_Dbc_DriverId(again.get(), "writer-conn");
  UnRegister_Dbc_DriverId(again.get());
  EXPECT_THROW(GetDriverId(again.get()), EStmtree);
  UnRegister_DriverId_Convertor("writer-conn");
}

TEST(WriterHooks, CheckValue) {
  using core::Variant;
  const core::TDateTime moment = core::EncodeDateTime({2024, 3, 15, 13, 45, 10});
  struct Case {
    const char* name;
    Variant value;
    const char* type;
    Variant expected;
  };
  const Case cases[] = {
      {"null stays null", Variant::Null(), "CODE", Variant::Null()},
      {"unassigned number", Variant(), "INTEGER", Variant(0)},
      {"unassigned text", Variant(), "STRING", Variant(" ")},
      {"empty text", Variant(""), "MEMO", Variant(" ")},
      {"unassigned code", Variant(), "CODE", Variant("00")},
      {"code trimmed", Variant(core::Bytes{0x01, 0x0A, 0x00, 0x00}), "CODE", Variant("010A")},
      {"zero code keeps a byte", Variant(core::Bytes{0x00, 0x00}), "CODE", Variant("00")},
      {"date drops the time", Variant::FromDateTime(moment), "DATE",
       Variant::FromDateTime(core::EncodeDate(2024, 3, 15))},
      {"time on the empty date", Variant::FromDateTime(moment), "TIME",
       Variant::FromDateTime(core::CombineDateTime(core::SDateNulInDate, core::EncodeTime(13, 45, 10)))},
      {"unassigned date-time", Variant(), "DATETIME", Variant::FromDateTime(core::SDateNulInDateTime)},
      {"other type unchanged", Variant(true), "BOOLEAN", Variant(true)},
  };
  for (const Case& c : cases) EXPECT_EQ(Hooks().CheckValue(c.value, c.type), c.expected) << c.name;
  EXPECT_EQ(Hooks().CheckValueTypeForParam("CODE"), "STRING");
  EXPECT_EQ(Hooks().CheckValueTypeForParam("code"), "code");
}

TEST(WriterHooks, EmptyValuesAndLiterals) {
  EXPECT_EQ(Hooks().CreateColumnExprForEmptyValue("BOOLEAN")->get_Value(), core::Variant(false));
  EXPECT_EQ(Hooks().CreateColumnExprForEmptyValue("INTEGER")->get_Value(), core::Variant(0));
  EXPECT_THROW(Hooks().CreateColumnExprForEmptyValue("BLOB"), EStmtree);
  EXPECT_EQ(Hooks().CreateColumnExprForValue(core::Variant::Null(), "CODE")->get_ValueType(), "UNKNOWN");
  EXPECT_EQ(Hooks().ExpressionStrForEmptyValue("DATE"), "01.01.1872 00:00:00");
  EXPECT_EQ(Hooks().ExpressionStrForEmptyValue("CODE"), "'00'");
  EXPECT_THROW(Hooks().ExpressionStrForEmptyValue("BLOB"), core::EError);
  auto v = Const(core::Variant(5), "INTEGER");
  EXPECT_THROW(Hooks().ExpressionStrForValue(v.get()), core::EError);
  EXPECT_EQ(Hooks().Upper("??"), "UPPER(??)");
  EXPECT_THROW(Hooks().DBYearFromDate("x"), EStmtree);
  EXPECT_THROW(Hooks().SequenceNameForTable("T"), core::EAbstractError);
  EXPECT_EQ(TStmtreeDBSupport::TemplateComparison_ZeroDateStr(), "00.00.0000");
}

TEST(WriterHooks, NullComparisons) {
  auto p = Hooks().NullComparison_Translate({"a", "X"}, "INTEGER", true);
  EXPECT_TRUE(p->get_Not());
  EXPECT_EQ(StmtreeConvertorClass()->Convert(p.get(), false), "");  // predicates are not statements
  auto s = SelectFrom("T", "a");
  Where(s.get(), Hooks().NullComparison_Translate({"a", "X"}, "STRING", false));
  EXPECT_THROW(StmtreeConvertorClass()->Convert(s.get(), false), core::EError);  // generic literals
  EXPECT_THROW(Hooks().NullComparison_Translate({"a", "X"}, "memo", false), core::EAbstractError);
}

TEST(WriterHooks, FunctionTags) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"#B2EX505KE#expr_round_dravo#ACW4SN50U#??#BRXPHD63Y#", "ROUND(??)"},
      {"#b2ex505ke#expr_count_dravo#acw4sn50u#??#brxphd63y#", "COUNT(??)"},
      {"SUM(??)", "SUM(??)"},
  };
  for (const Case& c : cases) {
    auto e = std::make_unique<TExpression>(c.text, false);
    ReplaceFunctionTagsWithNativeFunctions(nullptr, e.get(), Hooks());
    EXPECT_EQ(e->get_Expr(), c.expected) << c.text;
  }
  auto bad = std::make_unique<TExpression>("#B2EX505KE#expr_round_dravo#ACW4SN50U#??", false);
  EXPECT_THROW(ReplaceFunctionTagsWithNativeFunctions(nullptr, bad.get(), Hooks()), core::EContractFailed);
  // Unknown names go to the relative-date class, which the generic hooks do not have.
  auto other = std::make_unique<TExpression>("#B2EX505KE#EXPR_UPPER_DRAVO#ACW4SN50U#??#BRXPHD63Y#", false);
  EXPECT_THROW(ReplaceFunctionTagsWithNativeFunctions(nullptr, other.get(), Hooks()), core::EAbstractError);
}

TEST(WriterRegistry, ConcurrentRegistrationAndLookup) {
  Register_DriverId_Convertor("writer-threads", StmtreeConvertorClass());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures] {
      for (int i = 0; i < 200; ++i) {
        TTestConnection conn;
        Register_Dbc_DriverId(&conn, "writer-threads");
        if (GetConvertor(&conn) != StmtreeConvertorClass()) ++failures;
        // Each writing has its own debug switch: a debug writing elsewhere changes nothing here.
        auto s = std::make_unique<TSelect>();
        AddColumn(s.get(), Fld("a", ""));
        if (i % 2 == 0) {
          if (Convert(s.get(), &conn, true) != "SELECT r`a.DravoRecordID") ++failures;
        } else {
          try {
            Convert(s.get(), &conn, false);
            ++failures;
          } catch (const EStmtree&) {
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  UnRegister_DriverId_Convertor("writer-threads");
}
