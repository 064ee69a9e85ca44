// Application triggers on the server-mode test connection: one chain around the write,
// passing on, standing aside, raising before and after the write; the client mode runs
// none; a feature hook that looks for a middleware connection reaches the registry.
#include <gtest/gtest.h>

#include "core/events.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/transaction.h"
#include "ui/treeorigin.h"

using namespace ui;
using namespace ui_test;

namespace {

using Strings = std::vector<std::string>;

class Triggers : public ::testing::Test {
 protected:
  void SetUp() override { c_.Connect(); }
  ITriggerRegistry& Registry() { return *Supports<ITriggerRegistry>(&c_); }
  std::string Persons() { return c_.Scalar("SELECT COUNT(*) FROM PERSONS"); }
  // A trigger that logs before and after passing on, and what it saw.
  core::TEventHandler Logging(const std::string& name, bool passOn = true) {
    return core::TEventHandler([this, name, passOn](core::TComEvent& e) {
      auto* data = e.DataAs<TTriggerEventData>();
      log_.push_back(name + " before op=" + std::to_string(data->Operation) + " rows=" + Persons() +
                     " table=" + data->DataSet->GetTableName());
      if (!passOn) return;
      core::PassEvent(e);
      log_.push_back(name + " after rows=" + Persons());
    });
  }

  TTestConnection c_{TMode::Server};
  Strings log_;
};

TEST_F(Triggers, TableAndAllTablesTriggersRunAroundTheWriteAsOneChain) {
  Registry().RegisterAllTablesTrigger(Logging("all"));
  Registry().RegisterTableTrigger("persons", Logging("persons"));
  Registry().RegisterTableTrigger("JOURNAL", Logging("audit"));
  AddPerson(c_, 1, "Иванов", 180);
  EXPECT_EQ(log_, (Strings{"persons before op=0 rows=0 table=PERSONS", "all before op=0 rows=0 table=PERSONS",
                           "all after rows=1", "persons after rows=1"}));
  log_.clear();
  auto ds = OpenTable(c_, "PERSONS");
  ds->Edit();
  ds->FieldByName("Рост").set_Value(181);
  ds->Post();
  ds->Delete();
  EXPECT_EQ(log_, (Strings{"persons before op=1 rows=1 table=PERSONS", "all before op=1 rows=1 table=PERSONS",
                           "all after rows=1", "persons after rows=1", "persons before op=2 rows=1 table=PERSONS",
                           "all before op=2 rows=1 table=PERSONS", "all after rows=0", "persons after rows=0"}));
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM PERSONS"), "0");
}

TEST_F(Triggers, TheTriggerSeesTheNewValuesInEditState) {
  Strings seen;
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
                                    TDataSet* ds = e.DataAs<TTriggerEventData>()->DataSet;
                                    seen.push_back(std::to_string(ds->State()) + " " +
                                                   ds->FieldByName("Фамилия").AsString() +
                                                   " old=" + ds->FieldByName("Фамилия").OldValue().AsString());
                                    // Field changes before the write are part of the same post.
                                    ds->FieldByName("Рост").set_Value(170);
                                  }));
  AddPerson(c_, 1, "Иванов", 180);
  auto ds = OpenTable(c_, "PERSONS");
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value("Петров");
  ds->Post();
  EXPECT_EQ(seen, (Strings{std::to_string(dsInsert) + " Иванов old=", std::to_string(dsEdit) + " Петров old=Иванов"}));
  EXPECT_EQ(ds->FieldByName("Рост").AsInteger(), 170);
  ds->Requery();
  EXPECT_EQ(ds->FieldByName("Рост").AsInteger(), 170);
}

TEST_F(Triggers, ATriggerThatReturnsWithoutPassingOnDoesNotCancelTheWrite) {
  Registry().RegisterAllTablesTrigger(Logging("all"));
  Registry().RegisterTableTrigger("PERSONS", Logging("aside", false));
  AddPerson(c_, 1, "Иванов", 180);
  EXPECT_EQ(log_, (Strings{"aside before op=0 rows=0 table=PERSONS", "all before op=0 rows=0 table=PERSONS",
                           "all after rows=1"}));
  EXPECT_EQ(Persons(), "1");
}

TEST_F(Triggers, ATriggerThatSetsHandledDoesNotSkipTheWrite) {
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([](core::TComEvent& e) { e.Handled = true; }));
  Registry().RegisterTableTrigger("PERSONS", Logging("first"));
  AddPerson(c_, 1, "Иванов", 180);
  // The chain ended at the answering trigger; the write ran after it all the same.
  EXPECT_EQ(log_, (Strings{"first before op=0 rows=0 table=PERSONS", "first after rows=0"}));
  EXPECT_EQ(Persons(), "1");
}

TEST_F(Triggers, ATriggerThatRaisesStopsTheWriteAndTheCallerGetsItsException) {
  class ERefused : public core::EError {
   public:
    using core::EError::EError;
  };
  Registry().RegisterAllTablesTrigger(Logging("all"));
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([](core::TComEvent&) { throw ERefused("Отказ"); }));
  auto ds = OpenTable(c_, "PERSONS");
  ds->Append();
  ds->FieldByName("ID").set_Value(1);
  ds->FieldByName("Фамилия").set_Value("Иванов");
  EXPECT_EQ(MessageOf<ERefused>([&] { ds->Post(); }), "Отказ");
  EXPECT_EQ(Persons(), "0");
  EXPECT_TRUE(log_.empty());  // the rest of the chain never ran
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_EQ(ds->FieldByName("Фамилия").AsString(), "Иванов");
  EXPECT_FALSE(c_.InTransaction());
  ds->Cancel();
  EXPECT_EQ(ds->RecordCount(), 0);
}

TEST_F(Triggers, AWriteFailureATriggerCatchesIsTriedAgainWithTheMendedRecord) {
  AddPerson(c_, 1, "Иванов", 180);
  // The trigger catches the failure of the write (a taken key) and mends the record.
  int failures = 0;
  bool mend = true;
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
                                    try {
                                      core::PassEvent(e);
                                    } catch (const std::exception&) {
                                      ++failures;
                                      if (mend) e.DataAs<TTriggerEventData>()->DataSet->FieldByName("ID").set_Value(2);
                                    }
                                  }));
  auto ds = OpenTable(c_, "PERSONS");
  ds->Append();
  ds->FieldByName("ID").set_Value(1);
  ds->FieldByName("Фамилия").set_Value("Петров");
  ds->Post();
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(c_.Scalar("SELECT FAMILIYA FROM PERSONS WHERE ID = 2"), "Петров");

  // Swallowed without a mend: the second try fails and the caller gets the error.
  mend = false;
  failures = 0;
  ds->Append();
  ds->FieldByName("ID").set_Value(1);
  ds->FieldByName("Фамилия").set_Value("Сидоров");
  EXPECT_ANY_THROW(ds->Post());
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(Persons(), "2");
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
}

// A retrying handler: each pass after a caught failure runs the handlers after it and the
// write once more; a pass after the success writes nothing.
TEST_F(Triggers, EachPassAfterACaughtFailureRunsTheRestOfTheChainAndTheWriteOnce) {
  AddPerson(c_, 1, "Иванов", 180);
  AddPerson(c_, 2, "Петров", 170);
  int inner = 0;
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
                                    ++inner;
                                    core::PassEvent(e);
                                  }));
  Strings tried;
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
                                    TDataSet& ds = *e.DataAs<TTriggerEventData>()->DataSet;
                                    for (int id = 1;; ++id) {
                                      ds.FieldByName("ID").set_Value(id);
                                      tried.push_back(std::to_string(id));
                                      try {
                                        core::PassEvent(e);
                                        break;
                                      } catch (const std::exception&) {
                                        if (id == 5) throw;
                                      }
                                    }
                                    core::PassEvent(e);  // after the success: nothing more
                                  }));
  AddPerson(c_, 0, "Сидоров", 160);
  EXPECT_EQ(tried, (Strings{"1", "2", "3"}));
  EXPECT_EQ(inner, 3);
  EXPECT_EQ(Persons(), "3");
  EXPECT_EQ(c_.Scalar("SELECT FAMILIYA FROM PERSONS WHERE ID = 3"), "Сидоров");

  // Every number taken: the handler's own failure reaches the caller, with no write at the
  // chain's end.
  for (int id : {4, 5}) AddPerson(c_, id, "Занят", 150);
  tried.clear();
  inner = 0;
  auto ds = OpenTable(c_, "PERSONS");
  ds->Append();
  ds->FieldByName("Фамилия").set_Value("Кузнецов");
  EXPECT_ANY_THROW(ds->Post());
  EXPECT_EQ(tried, (Strings{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(inner, 5);
  EXPECT_EQ(Persons(), "5");
  ds->Cancel();
}

// A later handler that fails after the write: the retry reruns it, not the write.
TEST_F(Triggers, ARetryAfterAFailureBehindTheWriteDoesNotWriteTwice) {
  int inner = 0;
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
                                    core::PassEvent(e);
                                    if (++inner == 1) throw core::EError("после записи");
                                  }));
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
                                    try {
                                      core::PassEvent(e);
                                    } catch (const core::EError&) {
                                      core::PassEvent(e);
                                    }
                                  }));
  AddPerson(c_, 1, "Иванов", 180);
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(Persons(), "1");
}

TEST_F(Triggers, AFailureAfterTheWriteUndoesTheWriteAndTheTriggersOwnWrites) {
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([this](core::TComEvent& e) {
                                    auto* data = e.DataAs<TTriggerEventData>();
                                    TTransaction transaction(c_);
                                    core::PassEvent(e);
                                    // After-write work: an audit row through a dataset of the same connection.
                                    auto audit = OpenTable(c_, "JOURNAL");
                                    audit->Append();
                                    audit->FieldByName("ID").set_Value(data->DataSet->FieldByName("ID").AsInteger());
                                    audit->FieldByName("Таблица").set_Value(data->DataSet->GetTableName());
                                    audit->FieldByName("Операция").set_Value(data->Operation);
                                    audit->Post();
                                    if (data->DataSet->FieldByName("Фамилия").AsString() == "Ошибка")
                                      throw core::EError("Нет протокола");
                                    transaction.Commit();
                                  }));
  int auditTriggers = 0;
  Registry().RegisterTableTrigger("JOURNAL", core::TEventHandler([&](core::TComEvent&) { ++auditTriggers; }));
  AddPerson(c_, 1, "Иванов", 180);
  EXPECT_EQ(Persons(), "1");
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM JOURNAL"), "1");
  EXPECT_EQ(auditTriggers, 1);  // a trigger's write runs the triggers of its table
  EXPECT_EQ(MessageOf<core::EError>([&] { AddPerson(c_, 2, "Ошибка", 170); }), "Нет протокола");
  EXPECT_EQ(Persons(), "1");
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM JOURNAL"), "1");
  EXPECT_EQ(c_.Log().back(), "ROLLBACK");
  EXPECT_FALSE(c_.InTransaction());
}

// The application server narrows a client's data changes but not the rules' own: the
// handlers run as the server's rules, the write with the origin of whoever asked for it.
TEST_F(Triggers, TheHandlersRunAsTheServersRulesAndEachWriteWithItsWritersOrigin) {
  auto name = [] { return CurrentTreeOrigin() == TTreeOrigin::Client ? std::string("client") : std::string("rules"); };
  auto journal = OpenTable(c_, "JOURNAL");
  bool refuse = false;
  Registry().RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
                                    log_.push_back("before " + name());
                                    // The trigger's own write is the rules'.
                                    Registry().ExecuteWithTriggers(*journal, toInsert,
                                                                   [&] { log_.push_back("own write " + name()); });
                                    core::PassEvent(e);
                                    log_.push_back("after " + name());
                                    if (refuse) throw core::EError("отказ");
                                  }));
  auto persons = OpenTable(c_, "PERSONS");
  Registry().ExecuteWithTriggers(*persons, toInsert, [&] { log_.push_back("write " + name()); });
  EXPECT_EQ(log_, (Strings{"before rules", "own write rules", "write client", "after rules"}));
  EXPECT_EQ(CurrentTreeOrigin(), TTreeOrigin::Client);
  {
    // A write the rules ask for stays theirs through the triggers of its table.
    TTreeOriginScope rules(TTreeOrigin::ServerRules);
    log_.clear();
    Registry().ExecuteWithTriggers(*persons, toInsert, [&] { log_.push_back("write " + name()); });
    EXPECT_EQ(log_, (Strings{"before rules", "own write rules", "write rules", "after rules"}));
  }
  // A handler that raises leaves the caller's origin as it was.
  refuse = true;
  EXPECT_THROW(Registry().ExecuteWithTriggers(*persons, toInsert, [] {}), core::EError);
  EXPECT_EQ(CurrentTreeOrigin(), TTreeOrigin::Client);
}

TEST(TriggersClient, TheClientConnectionRunsNoTriggers) {
  TTestConnection client(TMode::Client);
  client.Connect();
  EXPECT_EQ(Supports<ITriggerRegistry>(&client), nullptr);
  AddPerson(client, 1, "Иванов", 180);
  EXPECT_EQ(client.Scalar("SELECT COUNT(*) FROM PERSONS"), "1");
}

TEST(TriggersHook, AFeatureHookThatLooksForAMiddlewareConnectionReachesTheRegistry) {
  int runs = 0;
  core::TEventHandler hook([&](core::TComEvent& e) {
    auto* feature = e.DataAs<TDBFeature>();
    if (feature->Code() != "DWDLZQQHQ") return;
    if (!Supports<IMiddlewareConnection>(&feature->Connection())) return;
    if (auto* registry = Supports<ITriggerRegistry>(&feature->Connection()))
      registry->RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent&) { ++runs; }));
  });
  core::InstallAppEventHandler(evDBFeatureCreate, hook);
  TTestConnection server(TMode::Server), client(TMode::Client);
  for (TTestConnection* c : {&server, &client}) {
    c->set_Param(kParamDBFeatures, "DWDLZQQHQ");
    c->Connect();
  }
  core::RemoveAppEventHandler(evDBFeatureCreate, hook);
  AddPerson(server, 1, "Иванов", 180);
  AddPerson(server, 2, "Петров", 170);  // the registration outlives the first dataset
  AddPerson(client, 1, "Иванов", 180);
  EXPECT_EQ(runs, 2);
}

}  // namespace
