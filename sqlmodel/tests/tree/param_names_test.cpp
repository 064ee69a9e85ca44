// Parameter names reach SQL text as ":" + name, so every place where a name enters a tree
// (the fluent functions, the parameter list, the node setter, both stored forms) refuses a
// name that is not a Latin letter followed by Latin letters, digits, "$" or "_".
#include <cstring>
#include <functional>

#include "dataschema/schemaddl.h"
#include "dataschema/sqlitedb.h"
#include "support/distil_fixture.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/init.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/store_sqlobjecttostring.h"
#include "support/test_helpers.h"

using namespace distil_test;
using stmtree_test::MessageOf;

namespace {

const char* const kBadNames[] = {"P OR 1=1", "P; DROP TABLE DELA", "P--", "P)", "P'", "P\n", "1P", "_P", "$P", "Пар",
                                 "P Q"};

std::string Refusal(const std::string& name) {
  return "Недопустимое имя параметра запроса \"" + name +
         "\": ожидается латинская буква, затем латинские буквы, цифры, $ или _";
}

TEST(ParamNames, FluentFunctionsRefuseBadNames) {
  struct Entry {
    const char* name;
    std::function<void(const std::string&)> call;
    bool trims;  // a parameter in the body: blanks and control characters around the name go
  };
  const Entry entries[] = {
      {"Parameter", [](const std::string& n) { Parameter(n); }, true},
      {"Parameter with a value", [](const std::string& n) { Parameter(n, Value(1), ptInput); }, true},
      {"set_ParameterName", [](const std::string& n) { Parameter("P")->set_ParameterName(n); }, true},
      {"ParamIn", [](const std::string& n) { ParamIn(n, core::Variant(1)); }, false},
      {"ParamIn of a list", [](const std::string& n) { ParamIn("A", core::Variant(1))->ParamIn(n, core::Variant(2)); },
       false},
      {"ParamStatic", [](const std::string& n) { ParamStatic(n, Value(1), ptInput); }, false},
      {"Param", [](const std::string& n) { Param(n, core::Variant(1), "INTEGER", ptInput); }, false},
      {"ParamOut", [](const std::string& n) { ParamOut(n, "INTEGER"); }, false},
  };
  for (const Entry& entry : entries)
    for (const std::string name : kBadNames) {
      const bool trimmedToGood = entry.trims && name == "P\n";
      EXPECT_EQ(MessageOf<EStmtree>([&] { entry.call(name); }), trimmedToGood ? "<no exception>" : Refusal(name))
          << entry.name << " / " << name;
    }

  // Good names pass; a name padded with blanks is trimmed at Build.
  for (const char* name : {"P", "p1", "P$X_2", "A_$_ROOT", "TP_29JUTPR8W_0"}) {
    auto param = Built<TParamRef>(Parameter(name));
    ASSERT_NE(param, nullptr) << name;
    EXPECT_EQ(param->get_ParameterName(), name);
    EXPECT_NO_THROW(ParamIn(name, core::Variant(1))) << name;
  }
  EXPECT_EQ(Built<TParamRef>(Parameter(" P "))->get_ParameterName(), "P");
  EXPECT_EQ(MessageOf<EStmtree>([] { ParamIn(" P", core::Variant(1)); }), Refusal(" P"));

  // A value without a name is a technical parameter; a reference needs a name.
  std::unique_ptr<TSqlObject> technical = Parameter("", Value(1), ptInput)->Build();
  EXPECT_TRUE(IsTechParam(technical.get()));
  EXPECT_EQ(MessageOf<core::EWException>([] { Parameter(" ")->Build(); }),
            "Ссылка на параметр (TParamRef) в теле запроса должна иметь имя");
}

TEST(ParamNames, NodesAndParameterListsRefuseBadNames) {
  const long live = LiveSqlObjectCount();
  {
    TQueryParams params;
    TParamRef ref;
    TParamStatic declared;
    for (const char* name : kBadNames) {
      SCOPED_TRACE(name);
      EXPECT_EQ(MessageOf<EStmtree>([&] { ref.set_ParameterName(name); }), Refusal(name));
      EXPECT_EQ(MessageOf<EStmtree>([&] { declared.set_ParameterName(name); }), Refusal(name));
      EXPECT_EQ(MessageOf<EStmtree>([&] { params.AddQueryParam(name, ptInput); }), Refusal(name));
      EXPECT_EQ(MessageOf<EStmtree>([&] { params.AddQueryParam(name, "INTEGER", ptInput); }), Refusal(name));
      EXPECT_EQ(MessageOf<EStmtree>([&] { params.AddQueryParam(name, core::Variant(1), "INTEGER", ptInput); }),
                Refusal(name));
      EXPECT_EQ(MessageOf<EStmtree>([&] { params.AddQueryParam(std::make_unique<TParamStatic>(name)); }),
                Refusal(name));
      // The line form cannot carry ";" or "/" in a name at all.
      if (!std::strpbrk(name, ";/")) {
        EXPECT_EQ(MessageOf<EStmtree>([&] { StringToParams(std::string(name) + ";INTEGER;ptInput;I1"); }),
                  Refusal(name));
      }
    }
    EXPECT_EQ(params.get_ItemCount(), 0);
    EXPECT_TRUE(ref.get_ParameterName().empty());

    // Blank names: a technical parameter when the node carries a value, never a reference
    // or a declaration added to a list.
    EXPECT_NO_THROW(declared.set_ParameterName(" "));
    EXPECT_TRUE(IsTechParam(&declared));
    EXPECT_EQ(MessageOf<EStmtree>([&] { ref.set_ParameterName(""); }), Refusal(""));
    EXPECT_EQ(MessageOf<EStmtree>([&] { ref.set_ParameterName(" "); }), Refusal(" "));
    EXPECT_EQ(MessageOf<EStmtree>([&] { params.AddQueryParam(" ", ptInput); }), Refusal(" "));
    EXPECT_NO_THROW(ref.set_ParameterName("P$1_x"));
  }
  EXPECT_EQ(LiveSqlObjectCount(), live);
}

// DELETE FROM DELA WHERE GOD = :P, P = 2023. A stored form whose reference or declaration
// names the parameter otherwise is refused by both readers; the database keeps its rows.
class ParamNamesStored : public DistilFixture {
 protected:
  void SetUp() override {
    stmtree::Initialize();  // the stored forms' factories
    DistilFixture::SetUp();
    db_ = dataschema::OpenDatabase(":memory:");
    dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
    dataschema::ExecSql(db_.get(),
                        "INSERT INTO DELA(GOD, NOMER, SUMMA) VALUES (2023, 1, 10), (2023, 2, 20), (2024, 1, 30)");
  }

  void TearDown() override {
    db_.reset();
    DistilFixture::TearDown();
    stmtree::Finalize();
  }

  static std::unique_ptr<TSqlQuery> DeleteOf2023() {
    return Built(QueryDeleteFrom("DELA")
                     ->Where(Compare(QRName("", "Год."), coEqual, Parameter("P")))
                     ->Params(ParamIn("P", core::Variant(2023))));
  }

  // The tree with the reference or the declaration of P renamed, made with the node
  // constructors, which take a name unchecked as a hand-made stored form would hold it.
  static std::unique_ptr<TSqlQuery> Renamed(const std::string& name, bool reference) {
    auto tree = DeleteOf2023();
    if (reference) {
      auto* ref = tree->FindFirst<TConditions>()->FindFirst<TPredicateComparison>()->FindFirst<TParamRef>();
      ref->get_Parent()->do_Replace(ref, std::make_unique<TParamRef>(name));
    } else {
      auto* declared = static_cast<TParamStatic*>(tree->GetParams()->FindParam("P"));
      auto renamed = std::make_unique<TParamStatic>(name);
      renamed->AssignFrom(declared->GetValueObj());
      tree->GetParams()->do_Replace(declared, std::move(renamed));
    }
    return tree;
  }

  long long Rows() {
    auto count = Distil(Built(QuerySelect()->Column(Expression("COUNT(*)"))->From("DELA", "a")).get());
    return TSqliteTreeRunner(db_.get()).Run(count.get()).Rows.at(0).at(0).AsInt64();
  }

  dataschema::SqliteDb db_;
};

TEST_F(ParamNamesStored, ReadersRefuseBadNamesAndTheDatabaseKeepsItsRows) {
  struct Codec {
    const char* name;
    std::function<std::string(const TSqlObject*)> write;
    std::function<std::unique_ptr<TSqlObject>(const std::string&)> read;
  };
  const Codec codecs[] = {
      {"JSON", [](const TSqlObject* n) { return SerializeToJson(n); },
       [](const std::string& t) { return DeserializeSqlObjectFromJson(t); }},
      {"TPF0", [](const TSqlObject* n) { return SqlObjectToString(n); },
       [](const std::string& t) { return StringToSqlObject(t); }},
  };
  const long live = LiveSqlObjectCount();
  for (const Codec& codec : codecs) {
    for (const char* name : kBadNames) {
      for (bool reference : {true, false}) {
        SCOPED_TRACE(std::string(codec.name) + " / " + name + (reference ? " / reference" : " / declaration"));
        const std::string stored = codec.write(Renamed(name, reference).get());
        std::unique_ptr<TSqlObject> read;
        EXPECT_EQ(MessageOf<EStmtree>([&] { read = codec.read(stored); }), Refusal(name));
        EXPECT_EQ(read, nullptr);
        EXPECT_EQ(LiveSqlObjectCount(), live);
      }
    }
    // A reference without a name is refused too.
    EXPECT_EQ(MessageOf<EStmtree>([&] { codec.read(codec.write(Renamed("", true).get())); }), Refusal(""))
        << codec.name;
  }
  EXPECT_EQ(Rows(), 3);

  // The same tree with its own name reads back and runs: the 2023 rows go.
  auto read =
      StringToSqlObject(SqlObjectToString(DeserializeSqlObjectFromJson(SerializeToJson(DeleteOf2023().get())).get()));
  auto distilled = Distil(static_cast<TSqlQuery*>(read.get()));
  TSqliteTreeRunner(db_.get()).Run(distilled.get());
  EXPECT_EQ(Rows(), 1);
}

}  // namespace
