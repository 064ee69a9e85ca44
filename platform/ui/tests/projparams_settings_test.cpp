// Project parameters on a connection: defaults, values stored in SETTINGS and read back
// by the next connection, a workstation parameter without its source, and the
// configuration defaults of server-side sessions kept apart.
#include <gtest/gtest.h>

#include <functional>

#include "core/events.h"
#include "dataschema/configdefaults.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/dataset.h"
#include "ui/projparams.h"
#include "ui/sessionconfig.h"
#include "ui/triggers.h"

using namespace ui;
using namespace ui_test;

namespace {

// A time of day is held as a fraction of a day: 6:00 becomes 6/24 = 0.25.
core::Variant TimeOfDay(int hour, int minute) { return core::Variant::FromDateTime(core::EncodeTime(hour, minute, 0)); }

// Finds "СтрочБуквы" instead of declaring it, so that parameter must already exist when the event
// arrives. The other three are created here, and their defaults are the values the tests expect
// when nothing is stored.
void DeclareParams(core::TComEvent& event) {
  dataschema::TProjParamsTuner tuner = event.DataAs<dataschema::TProjParamsStorage>()->Tuner();
  tuner.Find("СтрочБуквы").set_SourceLocation("STATION").set_Default(true);
  tuner.Declare("Назв.ОВД", "Название ОВД", "STRING", 45).set_Default("");
  tuner.Declare("ДежСутки", "Начало дежурных суток", "TIME", 8).set_Default(TimeOfDay(6, 0));
  tuner.Declare("ПродлРеш.", "Максимальный срок продления решения", "INTEGER", 5).set_Default(30).set_InGrid(false);
}

class ProjParamsOnConnection : public ::testing::Test {
 protected:
  // The tests read parameters that handler_ declares, so it has to be installed before any of them
  // loads the storage.
  void SetUp() override {
    core::InstallAppEventHandler(dataschema::evRegisterPrjParams, handler_);
    c_.Connect();
  }
  void TearDown() override {
    core::RemoveAppEventHandler(dataschema::evRegisterPrjParams, handler_);
    // The public parameters belong to the process, not to the fixture. Resetting them here also
    // covers a test that stops early at a fatal failure.
    dataschema::SetPublicProjParams(nullptr);
  }
  // Reads the text column directly, past the parameter storage, so the tests see the written form
  // and not a cached value.
  std::string Stored(const std::string& key) {
    return c_.Scalar("SELECT ZNACHTEKST FROM SETTINGS WHERE KLYUCHNASTR = '" + key + "'");
  }
  core::TEventHandler handler_ = core::ProcToEventHandler([](void*, core::TComEvent& e) { DeclareParams(e); });
  TTestConnection c_;
};

TEST_F(ProjParamsOnConnection, AStoredValueIsInSettingsAndReadsBackAfterANewConnection) {
  auto storage = LoadProjParams(c_);
  EXPECT_DOUBLE_EQ(storage->Get("ДежСутки").AsDateTime(), 0.25);
  EXPECT_EQ(storage->Get("ПродлРеш.").AsInteger(), 30);
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM SETTINGS"), "0");  // reading writes nothing

  storage->Tuner().StoreValue("ДежСутки", TimeOfDay(7, 30));
  EXPECT_EQ(Stored("ДежСутки"), "07:30:00");
  storage->Tuner().StoreValue("ДежСутки", TimeOfDay(8, 0));  // the row is updated, not added
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM SETTINGS WHERE KLYUCHNASTR = 'ДежСутки'"), "1");
  EXPECT_EQ(Stored("ДежСутки"), "08:00:00");
  // Holds both double quotes and an apostrophe, which have to survive the SQL write and the read
  // after reconnecting.
  const std::string name = "ОВД \"Северный\" д'Артаньяна";
  storage->Tuner().StoreValue("Назв.ОВД", name);
  EXPECT_EQ(storage->Get("Назв.ОВД").AsString(), name);

  c_.Disconnect();
  c_.Connect();
  auto again = LoadProjParams(c_);
  // The old storage is still held here, so a new one cannot reuse its address and the comparison
  // is meaningful.
  EXPECT_NE(again.get(), storage.get());
  EXPECT_DOUBLE_EQ(again->Get("ДежСутки").AsDateTime(), 8.0 / 24);
  EXPECT_EQ(again->Get("Назв.ОВД").AsString(), name);
  EXPECT_EQ(again->Get("ПродлРеш.").AsInteger(), 30);
  // Tells the default 30 apart from a stored 30: this parameter was never written.
  EXPECT_FALSE(again->Get("ПродлРеш.").HasStoredValue());
}

TEST_F(ProjParamsOnConnection, ACorruptSettingsRowIsAClearErrorNamingTheKey) {
  // Inserted with plain SQL to get a non-number under an INTEGER parameter. The error comes from
  // loading, before any value is asked for.
  c_.Exec("INSERT INTO SETTINGS (KLYUCHNASTR, ZNACHTEKST) VALUES ('ПродлРеш.', 'тридцать')");
  try {
    LoadProjParams(c_);
    FAIL() << "a corrupt value was read";
  } catch (const dataschema::EProjParamError& e) {
    EXPECT_STREQ(e.what(),
                 "Сохранённое значение \"тридцать\" параметра \"ПродлРеш.\" не является значением типа INTEGER");
  }
}

TEST_F(ProjParamsOnConnection, AStationParameterWithoutItsSourceReadsItsDefaultAndRefusesAWrite) {
  auto storage = LoadProjParams(c_);
  EXPECT_TRUE(storage->Get("СтрочБуквы").AsBoolean());
  EXPECT_THROW(storage->Tuner().StoreValue("СтрочБуквы", false), dataschema::EProjParamError);
  // The refused write changes neither the value in memory nor the table.
  EXPECT_TRUE(storage->Get("СтрочБуквы").AsBoolean());
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM SETTINGS"), "0");
}

TEST_F(ProjParamsOnConnection, TwoServerSideSessionsDoNotSeeEachOthersDefaults) {
  // Supplies the fallback for sessions that set no value of their own, here 30 for "ПродлРеш.".
  dataschema::SetPublicProjParams(LoadProjParams(c_));
  TTestConnection other;
  other.Connect();
  // A trigger is code of the server side: it reads its own session's values.
  std::vector<std::string> seen;
  // Notes the two defaults visible while the trigger runs, as "user/term". The first part is -1
  // when the session has no "Пользоват.". Both connections get this same handler, so any
  // difference in the output comes from the session.
  auto record = core::TEventHandler([&](core::TComEvent& e) {
    seen.push_back(std::to_string(dataschema::ReadIntegerDefault("Пользоват.", -1)) + "/" +
                   std::to_string(dataschema::ReadIntegerDefault("ПродлРеш.")));
    core::PassEvent(e);
  });
  for (TTestConnection* c : {&c_, &other}) Supports<ITriggerRegistry>(c)->RegisterAllTablesTrigger(record);
  {
    // Defaults set while the scope lives go to this connection's session, and the closing brace
    // ends that.
    TSessionConfigScope scope(c_);
    dataschema::SetConfigDefault("Пользоват.", 1);
    dataschema::SetConfigDefault("ПродлРеш.", 10);
  }
  {
    TSessionConfigScope scope(other);
    dataschema::SetConfigDefault("Пользоват.", 2);
    // The 10 set for c_ is not visible here, so the public default answers.
    EXPECT_EQ(dataschema::ReadIntegerDefault("ПродлРеш."), 30);
  }
  // No scope is open at this point, yet the trigger sees the values of the connection being
  // written: "1/10" for c_, then "2/30" for other.
  AddPerson(c_, 1, "Первый", 170);
  AddPerson(other, 1, "Второй", 180);
  EXPECT_EQ(seen, (std::vector<std::string>{"1/10", "2/30"}));
  // The process store, the client's, holds neither.
  EXPECT_FALSE(dataschema::ConfigDefaultExists("Пользоват."));
  EXPECT_EQ(dataschema::ReadIntegerDefault("ПродлРеш."), 30);
  // A session's values go with it.
  c_.Disconnect();
  // The trigger registration survives the reconnect but the defaults do not: the handler runs
  // again and notes "-1/30" instead of "1/10".
  c_.Connect();
  AddPerson(c_, 2, "Третий", 175);
  EXPECT_EQ(seen.back(), "-1/30");
}

}  // namespace
