// Stored requests: built by registered functions, loaded by GUID for a connection with
// their named parameters, and run through a dataset.
#include "ui/storedrequests.h"

#include <gtest/gtest.h>

#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "test_main_env.h"
#include "testconnection.h"

using namespace ui;
using namespace ui_test;
using namespace stmtree;

namespace {

// Registers one request, persons of at least a given height, under this GUID and runs it with
// different limits. Loading builds a separate query each time; parameters are set on the loaded
// object, and then its query is handed over to a dataset. The error cases compare full messages
// and check that a refused call left the registry or the parameter value as it was.
const char* const kTallPersons = "{6E1F0C2A-4B7D-4F51-9C3E-2A8D5B7E9F10}";

class StoredRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    AddPerson(c_, 1, "Низкий", 160);
    AddPerson(c_, 2, "Средний", 175);
    AddPerson(c_, 3, "Высокий", 190);
    // The optional third element is the parameter's name inside the query. MIN serves as both
    // names, while the Cyrillic name needs a Latin one, NAME. The function builds a new cursor on
    // each call, so loaded requests share no tree.
    RegisterStoredRequest(kTallPersons, "PERSONS", {{"MIN", "INTEGER"}, {"Имя", "STRING", "NAME"}}, [] {
      return Cursor()
          ->SetSelect(QuerySelect()
                          ->Column(QRName("p", "ID"))
                          ->From("PERSONS", "p")
                          ->Where(Compare(QRName("p", "Рост"), coGreatEqual, Parameter("MIN"))))
          ->OrderBy(OrderItem("p.ID", odAsc));
    });
  }
  // Without this the next test's SetUp would fail, because a GUID cannot be registered twice.
  void TearDown() override { UnregisterStoredRequest(kTallPersons); }
  // Moves the query out of the request, so a request can be run through here only once; afterwards
  // its Query() is null. Column 0 is the ID, the only one selected.
  std::vector<int> Ids(TStoredRequest& request) {
    auto ds = c_.CreateDataSet();
    ds->SetRequest(request.TakeQuery());
    ds->Open();
    std::vector<int> ids;
    for (ds->First(); !ds->Eof(); ds->Next()) ids.push_back(ds->Fields(0).AsInteger());
    return ids;
  }
  TTestConnection c_;
};

TEST_F(StoredRequests, ALoadedRequestIsNewEachTimeWithItsParameters) {
  // The lower-case spelling finds the same registration, so GUIDs are matched without regard to
  // case.
  std::unique_ptr<TStoredRequest> first = LoadStoredRequest(c_, "{6e1f0c2a-4b7d-4f51-9c3e-2a8d5b7e9f10}");
  std::unique_ptr<TStoredRequest> second = LoadStoredRequest(c_, kTallPersons);
  EXPECT_NE(first->Query(), second->Query());
  EXPECT_EQ(first->MainTable(), "PERSONS");
  EXPECT_TRUE(first->GetParam("ИМЯ").IsNull());  // declared by the registration, as NAME
  EXPECT_NE(first->Query()->GetParams()->FindParam("NAME"), nullptr);
  first->SetParam("min", "175");  // converted to the parameter's type
  EXPECT_EQ(first->GetParam("MIN"), core::Variant(175));
  second->SetParam("MIN", 190);
  // The limit is inclusive: 175 keeps heights 175 and 190, ids 2 and 3. The 190 set on the second
  // request does not affect this one.
  EXPECT_EQ(Ids(*first), (std::vector<int>{2, 3}));
  EXPECT_EQ(first->Query(), nullptr);
  EXPECT_EQ(Ids(*second), (std::vector<int>{3}));
}

TEST_F(StoredRequests, BadInputIsAClearErrorAndChangesNothing) {
  auto messageOf = [](const std::function<void()>& f) { return MessageOf<EStoredRequestError>(f); };
  EXPECT_EQ(messageOf([&] { LoadStoredRequest(c_, "{00000000-0000-0000-0000-000000000000}"); }),
            "Хранимый запрос {00000000-0000-0000-0000-000000000000} не найден");
  EXPECT_EQ(messageOf([&] { RegisterStoredRequest(kTallPersons, "JOURNAL", {}, [] { return Cursor(); }); }),
            std::string("Хранимый запрос ") + kTallPersons + " уже зарегистрирован");
  EXPECT_EQ(messageOf([&] {
              // Parameter names differing only in case count as the same, and the message quotes
              // the later spelling.
              RegisterStoredRequest("{G}", "PERSONS", {{"A", "INTEGER"}, {"a", "STRING"}}, [] { return Cursor(); });
            }),
            "Хранимый запрос {G}: параметр \"a\" объявлен дважды");
  // A refused registration leaves no entry behind, which is why the following cases can reuse this
  // GUID.
  EXPECT_FALSE(IsStoredRequestRegistered("{G}"));
  EXPECT_EQ(messageOf([&] {
              RegisterStoredRequest("{G}", "PERSONS", {{"A", "NUMBER"}}, [] { return Cursor(); });
            }),
            "Хранимый запрос {G}: неизвестный тип \"NUMBER\" параметра \"A\"");
  EXPECT_EQ(messageOf([&] {
              RegisterStoredRequest("{G}", "PERSONS", {{"Вид", "INTEGER"}}, [] { return Cursor(); });
            }),
            "Хранимый запрос {G}: недопустимое имя \"Вид\" параметра \"Вид\" в запросе");
  EXPECT_EQ(messageOf([&] {
              // The outer names differ here, but K and k collide as names inside the query.
              RegisterStoredRequest("{G}", "PERSONS", {{"Вид", "INTEGER", "K"}, {"Тип", "INTEGER", "k"}},
                                    [] { return Cursor(); });
            }),
            "Хранимый запрос {G}: параметр \"Тип\" объявлен дважды");
  EXPECT_FALSE(IsStoredRequestRegistered("{G}"));

  std::unique_ptr<TStoredRequest> request = LoadStoredRequest(c_, kTallPersons);
  EXPECT_EQ(messageOf([&] { request->SetParam("MAX", 1); }),
            std::string("Параметр \"MAX\" не объявлен в хранимом запросе ") + kTallPersons);
  request->SetParam("MIN", 170);
  EXPECT_EQ(messageOf([&] { request->SetParam("MIN", "высокий"); }),
            std::string("Значение 'высокий' не подходит параметру \"MIN\" хранимого запроса ") + kTallPersons);
  // The failed conversion came after 170 was stored, and that earlier value survives.
  EXPECT_EQ(request->GetParam("MIN"), core::Variant(170));

  // A main table the database does not hold is named at load.
  RegisterStoredRequest("{G}", "STR_KOAP", {}, [] { return Cursor(); });
  // The expected type is the general core::EError here, unlike the cases that go through
  // messageOf.
  EXPECT_EQ(MessageOf<core::EError>([&] { LoadStoredRequest(c_, "{G}"); }),
            "Таблица \"STR_KOAP\" не найдена в описании базы данных");
  // TearDown removes only the fixture's own GUID, so this test has to remove its extra one.
  EXPECT_TRUE(UnregisterStoredRequest("{g}"));
}

}  // namespace
