// Compound keys refuse a duplicate before anything is written, leave the dataset as it
// was, compare year-only fields by their year, and let handlers skip the check or
// replace the checksum and the condition.
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "core/events.h"
#include "core/format.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/compoundkeys.h"
#include "ui/dblink.h"
#include "ui/requeststring.h"
#include "ui/transaction.h"

using namespace ui;
using namespace ui_test;

namespace {

core::Variant Date(int y, int m, int d) { return core::Variant::FromDateTime(core::EncodeDate(y, m, d)); }

class CompoundKeys : public ::testing::Test {
 protected:
  void SetUp() override { c_.Connect(); }

  TCompoundKey& AddKey(const std::string& rule, std::vector<TCompoundKeyFieldSpec> fields,
                       const std::string& message = "Такое лицо уже есть") {
    auto key = std::make_unique<TCompoundKey>("PERSONS", std::move(fields));
    key->set_Message(message);
    TCompoundKey& result = *key;
    GetDictionaryCache(c_).AddStaticRule(rule, std::move(key));
    return result;
  }

  // Appends a person and posts; the dataset stays open for the caller to inspect.
  std::unique_ptr<TTestDataSet> Append(int id, const std::string& name, int height,
                                       const core::Variant& born = core::Variant::Null()) {
    auto ds = OpenTable(c_, "PERSONS");
    ds->Append();
    ds->FieldByName("ID").set_Value(id);
    ds->FieldByName("Фамилия").set_Value(name);
    ds->FieldByName("Рост").set_Value(height);
    ds->FieldByName("ДатаРожд").set_Value(born);
    ds->Post();
    return ds;
  }

  // The message of the compound-key error a post raises, or "accepted".
  std::string Post(int id, const std::string& name, int height, const core::Variant& born = core::Variant::Null()) {
    try {
      Append(id, name, height, born);
    } catch (const ECompoundError& e) {
      return e.what();
    }
    return "accepted";
  }

  int Count() { return std::stoi(c_.Scalar("SELECT COUNT(*) FROM PERSONS")); }

  TTestConnection c_;
};

TEST_F(CompoundKeys, ADuplicateIsRefusedAndNothingIsWritten) {
  AddKey("persons", {{"Фамилия"}, {"Рост"}});
  Append(1, "О'Брайен", 180);
  auto ds = OpenTable(c_, "PERSONS");
  ds->Append();
  ds->FieldByName("ID").set_Value(2);
  ds->FieldByName("Фамилия").set_Value("О'Брайен");
  ds->FieldByName("Рост").set_Value(180);
  c_.Log().clear();
  try {
    ds->Post();
    FAIL() << "a duplicate was posted";
  } catch (const ECompoundError& e) {
    EXPECT_STREQ(e.what(), "Такое лицо уже есть");
    EXPECT_EQ(e.TableName(), "PERSONS");
    EXPECT_EQ(e.DataSet(), ds.get());
    // The conflict request finds the other record.
    EXPECT_TRUE(CheckByReqStr(c_, "PERSONS", e.ConflictRequest()));
  }
  // Refused before the post's transaction opens.
  EXPECT_EQ(c_.Log(), std::vector<std::string>{});
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 2);
  ds->FieldByName("Рост").set_Value(181);
  ds->Post();
  EXPECT_EQ(Count(), 2);
}

// Code that drops a duplicate inside its own transaction (a trigger writing a row that may
// exist) can still commit what it wrote.
TEST_F(CompoundKeys, ARefusalInsideATransactionLeavesItUsable) {
  AddKey("PERSONS", {{"Фамилия"}, {"Рост"}});
  Append(1, "Иванов", 180);
  TTransaction transaction(c_);
  EXPECT_EQ(Post(2, "Иванов", 180), "Такое лицо уже есть");
  EXPECT_EQ(Post(3, "Петров", 180), "accepted");
  EXPECT_NO_THROW(transaction.Commit());
  EXPECT_EQ(Count(), 2);
}

TEST_F(CompoundKeys, KeysApplyToTheirRuleNameAndEmptyValuesMatch) {
  AddKey("PERSONS", {{"Фамилия"}, {"Рост"}}, "");
  AddKey("OTHER_RULE", {{"Фамилия"}}, "чужое правило");
  EXPECT_EQ(Post(1, "Иванов", 0), "accepted");
  EXPECT_EQ(Post(2, "Иванов", 170), "accepted");
  // Height 0 is the empty value: it matches the empty height of the first record.
  EXPECT_EQ(Post(3, "Иванов", 0),
            "Запись с такими значениями полей Фамилия, Рост уже существует в таблице \"PERSONS\"!");
  EXPECT_EQ(Count(), 2);
  // The rules are the connection's opening: they go when it closes.
  c_.Disconnect();
  EXPECT_EQ(TryGetDictionaryCache(c_), nullptr);
  c_.Connect();
  EXPECT_EQ(Post(3, "Иванов", 0), "accepted");
}

// Keys registered as each link opens (the way a library registers its catalogue) hold for
// every opening, and each opening gets its own set.
TEST(CompoundKeysOnTheLink, KeysRegisteredWhenTheLinkIsMadeHoldForEachOpening) {
  int registrations = 0;
  core::TEventHandler onLink([&](core::TComEvent& e) {
    auto* link = e.DataAs<TDBLink>();
    ASSERT_NE(link, nullptr);
    auto key = std::make_unique<TCompoundKey>("PERSONS", std::vector<TCompoundKeyFieldSpec>{{"Фамилия"}});
    key->set_Message("Фамилия занята");
    GetDictionaryCache(*link).AddStaticRule("PERSONS", std::move(key));
    ++registrations;
  });
  core::InstallEventHandler(nullptr, evDBLinkCreated, onLink);
  TTestConnection c;
  auto post = [&](int id) {
    auto ds = OpenTable(c, "PERSONS");
    ds->Append();
    ds->FieldByName("ID").set_Value(id);
    ds->FieldByName("Фамилия").set_Value("Сидоров");
    try {
      ds->Post();
    } catch (const ECompoundError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  c.Connect();
  EXPECT_EQ(post(1), "accepted");
  EXPECT_EQ(post(2), "Фамилия занята");
  c.Disconnect();
  c.Connect();
  ASSERT_NE(TryGetDictionaryCache(c), nullptr);
  EXPECT_EQ(TryGetDictionaryCache(c)->Rules("persons").size(), 1u);
  EXPECT_EQ(post(3), "Фамилия занята");
  c.Disconnect();
  core::RemoveAppEventHandler(evDBLinkCreated, onLink);
  EXPECT_EQ(registrations, 2);
}

TEST_F(CompoundKeys, AYearOnlyFieldComparesTheYear) {
  AddKey("PERSONS", {{"Фамилия"}, {"ДатаРожд", true}});
  EXPECT_EQ(Post(1, "Петров", 170, Date(1990, 5, 1)), "accepted");
  EXPECT_EQ(Post(2, "Петров", 170, Date(1991, 5, 1)), "accepted");
  EXPECT_EQ(Post(3, "Петров", 175, Date(1990, 12, 31)), "Такое лицо уже есть");
  EXPECT_EQ(Post(4, "Петров", 175, Date(1989, 12, 31)), "accepted");
  EXPECT_EQ(Post(5, "Сидоров", 175, Date(1990, 1, 1)), "accepted");
  EXPECT_EQ(Count(), 4);
  // Another day of the same year: the key matches only the record itself, which is left out.
  auto ds = OpenTable(c_, "PERSONS");
  ASSERT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  ds->Edit();
  ds->FieldByName("ДатаРожд").set_Value(Date(1990, 6, 1));
  ds->Post();
  ds->Edit();
  ds->FieldByName("ДатаРожд").set_Value(Date(1991, 6, 1));
  EXPECT_THROW(ds->Post(), ECompoundError);
}

TEST_F(CompoundKeys, AnEditIsNotItsOwnDuplicate) {
  AddKey("PERSONS", {{"Фамилия"}});
  Append(1, "Иванов", 170);
  Append(2, "Петров", 170);
  auto ds = OpenTable(c_, "PERSONS");
  ASSERT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  ds->Edit();
  ds->FieldByName("Рост").set_Value(171);
  ds->Post();
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value("Иванова");
  ds->Post();
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value("Петров");
  EXPECT_THROW(ds->Post(), ECompoundError);
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(c_.Scalar("SELECT FAMILIYA FROM PERSONS WHERE ID = 1"), "Иванова");
}

TEST_F(CompoundKeys, ACheckHandlerSettingHandledSkipsTheKey) {
  TCompoundKey& key = AddKey("PERSONS", {{"Рост"}});
  // As a key of an optional number: a record without it is never a duplicate.
  core::InstallEventHandler(&key, evCompoundKeyCheck, core::TEventHandler([](core::TComEvent& event) {
    auto* data = event.DataAs<TCompoundKeyCheckData>();
    if (data->DataSet->FieldByName("Рост").IsNull()) event.Handled = true;
  }));
  EXPECT_EQ(Post(1, "А", 0), "accepted");
  EXPECT_EQ(Post(2, "Б", 0), "accepted");
  EXPECT_EQ(Post(3, "В", 170), "accepted");
  EXPECT_EQ(Post(4, "Г", 170), "Такое лицо уже есть");

  // A handler that runs the default check itself and explains the refusal.
  TCompoundKey& named = AddKey("PERSONS", {{"Фамилия"}}, "Лицо \"%s\" уже есть");
  core::InstallEventHandler(&named, evCompoundKeyCheck, core::TEventHandler([](core::TComEvent& event) {
    auto* data = event.DataAs<TCompoundKeyCheckData>();
    event.Handled = true;
    try {
      data->Key->DefaultCheck(*data->DataSet);
    } catch (ECompoundError& e) {
      e.SetMessage(core::Format(e.what(), {data->DataSet->FieldByName("Фамилия").AsString()}));
      throw;
    }
  }));
  try {
    Append(5, "В", 180);
    FAIL() << "a duplicate was posted";
  } catch (const ECompoundError& e) {
    EXPECT_STREQ(e.what(), "Лицо \"В\" уже есть");
    EXPECT_EQ(e.TableName(), "PERSONS");
  }
  EXPECT_EQ(Count(), 3);
}

TEST_F(CompoundKeys, HandlersReplaceTheDefaultConditionAndChecksum) {
  TCompoundKey& key = AddKey("PERSONS", {{"Фамилия"}});
  Append(1, "Иванов", 170);
  EXPECT_EQ(Post(2, "Петров", 170), "accepted");
  // A condition of its own: the last two letters of the name, as a regular expression.
  core::TEventHandler condition([](core::TComEvent& event) {
    auto* data = event.DataAs<TCompoundKeyConditionData>();
    const std::string name = data->DataSet->FieldByName("Фамилия").AsString();
    *data->Condition += GetSelectStr("Фамилия", rqtRegExp, "/^.*" + name.substr(name.size() - 4) + "\\s*$/");
    event.Handled = true;
  });
  core::InstallEventHandler(&key, evCompoundKeyCondition, condition);
  EXPECT_EQ(Post(3, "Сидоров", 170), "Такое лицо уже есть");
  EXPECT_EQ(Post(3, "Сидорова", 170), "accepted");
  core::RemoveEventHandler(&key, evCompoundKeyCondition, condition);

  // A checksum that ignores the name: an edit of the name is then not searched.
  auto ds = OpenTable(c_, "PERSONS");
  ASSERT_EQ(ds->FieldByName("ID").AsInteger(), 1);
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value("Петров");
  EXPECT_THROW(ds->Post(), ECompoundError);
  core::InstallEventHandler(&key, evCompoundKeyChecksum, core::TEventHandler([](core::TComEvent& event) {
    auto* data = event.DataAs<TCompoundKeyChecksumData>();
    data->Checksum->AddField(data->DataSet->FieldByName("Рост"));
    event.Handled = true;
  }));
  ds->Post();
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM PERSONS WHERE FAMILIYA = 'Петров'"), "2");
}

// A unique-constraint error of the server that names a key's constraint is that key's
// duplicate, on a client connection and on a server-side one alike; an error naming
// another constraint, or another error, passes unchanged.
TEST(CompoundKeysOfConstraints, AServerUniqueErrorNamingTheKeysConstraintIsItsDuplicate) {
  for (TMode mode : {TMode::Server, TMode::Client}) {
    SCOPED_TRACE(mode == TMode::Server ? "server-side connection" : "client connection");
    TTestConnection c(mode);
    c.Connect();
    auto key = std::make_unique<TCompoundKey>("PERSONS", std::vector<TCompoundKeyFieldSpec>{{"Фамилия"}});
    key->set_Message("Номер уже занят");
    key->set_Attr(kAttrCompoundKeyConstraint, core::Variant("ADSH9K371"));
    GetDictionaryCache(c).AddStaticRule("PERSONS", std::move(key));
    // The server's refusals as the application server words them, chosen by the height.
    c.Exec("CREATE TRIGGER refuse BEFORE INSERT ON PERSONS BEGIN SELECT CASE NEW.ROST"
           " WHEN 1 THEN RAISE(ABORT, 'java.sql.SQLException: ORA-00001: unique constraint (NAX.ADSH9K371) violated')"
           " WHEN 2 THEN RAISE(ABORT, 'ORA-00001: unique constraint (NAX.FSIOL800V) violated')"
           " WHEN 3 THEN RAISE(ABORT, 'ORA-00001: unique constraint (NAX.XADSH9K371) violated')"
           " WHEN 4 THEN RAISE(ABORT, 'ORA-02290: check constraint (NAX.ADSH9K371) violated') END; END");
    struct Case {
      int Height;
      bool Compound;
      const char* Message;
    };
    const Case cases[] = {
        {1, true, "Номер уже занят"},
        {2, false, "ORA-00001: unique constraint (NAX.FSIOL800V) violated"},
        {3, false, "ORA-00001: unique constraint (NAX.XADSH9K371) violated"},
        {4, false, "ORA-02290: check constraint (NAX.ADSH9K371) violated"},
    };
    for (const Case& k : cases) {
      auto ds = OpenTable(c, "PERSONS");
      ds->Append();
      ds->FieldByName("ID").set_Value(k.Height);
      ds->FieldByName("Фамилия").set_Value("Петров" + std::to_string(k.Height));
      ds->FieldByName("Рост").set_Value(k.Height);
      try {
        ds->Post();
        ADD_FAILURE() << "posted height " << k.Height;
      } catch (const ECompoundError& e) {
        EXPECT_TRUE(k.Compound) << e.what();
        EXPECT_STREQ(e.what(), k.Message);
        EXPECT_EQ(e.TableName(), "PERSONS");
        EXPECT_EQ(e.DataSet(), ds.get());
      } catch (const core::EWException& e) {
        EXPECT_FALSE(k.Compound) << e.what();
        EXPECT_NE(std::string(e.what()).find(k.Message), std::string::npos) << e.what();
      }
      // Nothing written, and the record stays in the edit buffer for a correction.
      EXPECT_EQ(ds->State(), dsInsert);
      EXPECT_EQ(ds->FieldByName("Рост").AsInteger(), k.Height);
    }
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM PERSONS"), "0");
  }
}

}  // namespace
