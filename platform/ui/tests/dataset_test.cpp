// Datasets and tables: open and navigation, fetching in batches, changes and their
// events and refusals, record ids and record re-reads, the table's request, total and
// empty open, and what the connection's close does to them.
#include <gtest/gtest.h>

#include "core/events.h"
#include "dataschema/recid.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "test_main_env.h"
#include "testconnection.h"

using namespace ui;
using namespace ui_test;
using namespace stmtree;

namespace {

using Strings = std::vector<std::string>;

// Each test gets its own fixture and so a fresh, connected database. Datasets made inside a test
// body are gone before the connection is.
class DataSets : public ::testing::Test {
 protected:
  void SetUp() override { c_.Connect(); }
  // Row i gets the surname "Л" plus i and the height 150 + i % 50, so ID 3 is 153 tall. Heights
  // follow the ids only up to 49; at 50 they start again from 150.
  void AddPersons(int count) {
    auto ds = OpenTable(c_, "PERSONS");
    for (int i = 1; i <= count; ++i) {
      ds->Append();
      ds->FieldByName("ID").set_Value(i);
      ds->FieldByName("Фамилия").set_Value("Л" + std::to_string(i));
      ds->FieldByName("Рост").set_Value(150 + i % 50);
      ds->Post();
    }
  }
  // Returned closed, so that a test can set the layout, fetch limit or direction before it opens
  // the dataset.
  std::unique_ptr<TTestDataSet> Table() {
    auto ds = std::make_unique<TTestDataSet>(&c_);
    ds->SetTableName("PERSONS");
    return ds;
  }
  // Walks the whole dataset from the first record, so it moves the cursor and leaves it at the
  // end. Each id is followed by a blank: a single record 3 gives "3 ".
  std::string Ids(TDataSet& ds) {
    std::string ids;
    for (ds.First(); !ds.Eof(); ds.Next()) ids += ds.FieldByName("ID").AsString() + " ";
    return ids;
  }

  TTestConnection c_;
};

TEST_F(DataSets, OpensWithTheTablesFieldsAndMovesOverItsRecords) {
  AddPersons(3);
  auto ds = Table();
  // The second argument asks for descending order, so with heights 151, 152 and 153 the record
  // with ID 3 comes first.
  ds->Layout().AddSort("Рост", true);
  ds->Open();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldCount(), 8);
  EXPECT_EQ(ds->Fields(1).FieldName(), "Фамилия");
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 3);  // the tallest first
  ds->Next();
  ds->Next();
  // Standing on the last record is not yet the end; Eof is set only by a further Next, which
  // leaves the cursor on that record.
  EXPECT_FALSE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), 3);
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  // From record 3 the first two steps lead to 2 and 1. The third cannot move, and it is the one
  // that sets Bof.
  ds->Prior();
  ds->Prior();
  ds->Prior();
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(MessageOf<core::EError>([&] { ds->FieldByName("Нет"); }), "Поле Нет не найдено");
  ds->Close();
  EXPECT_EQ(ds->State(), dsInactive);
  // The field objects outlive the close; only their values are gone, so reading one gives null and
  // no error.
  EXPECT_TRUE(ds->FieldByName("ID").get_Value().IsNull());
}

TEST_F(DataSets, FetchesInBatchesUpToFetchMaxRecords) {
  AddPersons(250);
  auto ds = Table();
  ds->Open();
  // Opening brings in only the first batch of 100. RecordCount tells how many records are held,
  // not how many the table has.
  EXPECT_EQ(ds->RecordCount(), 100);
  // Going to the last record forces the remaining batches to be fetched, after which the count is
  // final.
  ds->Last();
  EXPECT_EQ(ds->RecordCount(), 250);
  EXPECT_EQ(ds->FieldByName("ID").AsInteger(), 250);
  EXPECT_TRUE(ds->IsRecordCountKnown());
  EXPECT_EQ(ds->GetTotalRecordCount(), 250u);

  auto limited = Table();
  // The limit cuts the second batch short: 100 and then 50 of the 250 rows. With exactly the limit
  // held, the dataset cannot tell whether more rows exist, so the count stays unknown.
  limited->SetFetchMaxRecords(150);
  limited->Open();
  limited->Last();
  EXPECT_EQ(limited->RecordCount(), 150);
  EXPECT_FALSE(limited->IsRecordCountKnown());  // exactly FetchMaxRecords held

  auto none = Table();
  // A limit of zero is a valid setting that gives an open dataset without records; moving in it is
  // harmless.
  none->SetFetchMaxRecords(0);
  none->Open();
  EXPECT_TRUE(none->IsEmpty());
  EXPECT_TRUE(none->Eof());
  none->Next();
  EXPECT_TRUE(none->IsEmpty());
}

TEST_F(DataSets, AUniDirectionalDatasetDropsThePassedRecords) {
  AddPersons(120);
  auto ds = Table();
  ds->SetUniDirectional(true);
  ds->Open();
  int seen = 0;
  for (; !ds->Eof(); ds->Next()) {
    ++seen;
    // Checked on each step, because the point is that memory stays bounded by one batch through
    // the whole walk.
    EXPECT_LE(ds->RecordCount(), 100);
  }
  EXPECT_EQ(seen, 120);
  // RecNo goes on counting from the start of the result, although only one record is still held.
  EXPECT_EQ(ds->RecNo(), 120);
  EXPECT_EQ(ds->RecordCount(), 1);
  // The passed records are no longer there, so a step back raises instead of silently staying put.
  EXPECT_EQ(MessageOf<EDataSetError>([&] { ds->Prior(); }), "Набор данных однонаправленный: переход назад невозможен");
}

TEST_F(DataSets, ChangesSendTheirEventsAndWrite) {
  auto ds = Table();
  ds->Open();
  Strings events;
  // The handler copies the loop's id but refers to the list and the dataset, so both must stay
  // alive as long as events can be sent.
  for (const char* id : {evDataSetNewRecord, evDataSetAfterInsert, evDataSetBeforePost, evDataSetAfterPost})
    core::InstallEventHandler(ds.get(), id, core::TEventHandler([&events, id, &ds](core::TComEvent&) {
                                events.push_back(id);
                                // New-record handlers give defaults; before-post handlers may still set fields.
                                if (std::string(id) == evDataSetNewRecord) ds->FieldByName("Рост").set_Value(100);
                                // The ids are character pointers; wrapping one in std::string
                                // makes this a comparison of text, not of addresses.
                                if (std::string(id) == evDataSetBeforePost)
                                  ds->FieldByName("Фамилия").set_Value("Задано");
                              }));
  ds->Insert();
  // Only the key is set by hand. The surname and height that are checked later come from the two
  // handlers, which proves that their values reach the database.
  ds->FieldByName("ID").set_Value(7);
  ds->Post();
  // The literals pin the text of the event ids along with their order, so a changed id fails here
  // as well.
  EXPECT_EQ(events, (Strings{"E7V0KUIXJ", "CW4PKB1OP", "DU2TRKJT4", "6IB5XT53S"}));
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM PERSONS WHERE ID = 7"), "1");
  // Read through a second dataset, so the values come from the table and not from the buffer of
  // the one that wrote them.
  auto check = OpenTable(c_, "PERSONS");
  EXPECT_EQ(check->FieldByName("Фамилия").AsString(), "Задано");
  EXPECT_EQ(check->FieldByName("Рост").AsInteger(), 100);
  ds->Delete();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM PERSONS"), "0");
  // The insert and the delete each ran in a transaction of their own, hence two BEGIN and COMMIT
  // pairs.
  EXPECT_EQ(c_.Log(), (Strings{"CONNECT", "BEGIN", "COMMIT", "BEGIN", "COMMIT"}));
}

// A new record is announced before it starts; a refusal leaves the dataset browsing.
TEST_F(DataSets, ANewRecordIsAnnouncedBeforeItStartsAndMayBeRefused) {
  AddPersons(2);
  auto ds = Table();
  ds->Open();
  std::vector<TDataSetState> seen;
  bool refuse = false;
  core::InstallEventHandler(ds.get(), evDataSetBeforeInsert, core::TEventHandler([&](core::TComEvent&) {
                              seen.push_back(ds->State());
                              if (refuse) throw core::EError("Сначала сохраните карточку");
                            }));
  // Member pointers run the same check through both ways of starting a record. Each round makes
  // one accepted and one refused call, which gives the four states compared below.
  for (auto start : {&TDataSet::Insert, &TDataSet::Append}) {
    ((*ds).*start)();
    EXPECT_EQ(ds->State(), dsInsert);
    // Needed before the second start, so that the refusal is tested from the browsing state.
    ds->Cancel();
    refuse = true;
    EXPECT_THROW(((*ds).*start)(), core::EError);
    EXPECT_EQ(ds->State(), dsBrowse);
    refuse = false;
  }
  EXPECT_EQ(seen, (std::vector<TDataSetState>{dsBrowse, dsBrowse, dsBrowse, dsBrowse}));
  // Neither the cancelled nor the refused records leave a row behind in the dataset.
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_F(DataSets, RefusedOperationsKeepTheStateAndWriteNothing) {
  AddPersons(1);
  auto ds = Table();
  EXPECT_EQ(MessageOf<EDataSetError>([&] { ds->Edit(); }), "Набор данных закрыт");
  ds->Open();
  EXPECT_EQ(MessageOf<EDataSetError>([&] { ds->Post(); }),
            "Набор данных не находится в режиме вставки или редактирования");
  EXPECT_EQ(ds->State(), dsBrowse);
  // A before-post handler that refuses: still editing, nothing written, no transaction.
  core::TEventHandler refuse([](core::TComEvent&) { throw core::EError("Проверка не пройдена"); });
  // Bound to this dataset only. It must be removed again further down, or the duplicate key would
  // never get as far as the database.
  core::InstallEventHandler(ds.get(), evDataSetBeforePost, refuse);
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value("Новая");
  EXPECT_EQ(MessageOf<core::EError>([&] { ds->Post(); }), "Проверка не пройдена");
  EXPECT_EQ(ds->State(), dsEdit);
  // The typed value is kept after the refusal, so that the user can correct the record and post
  // again.
  EXPECT_EQ(ds->FieldByName("Фамилия").AsString(), "Новая");
  core::RemoveEventHandler(ds.get(), evDataSetBeforePost, refuse);
  // The database refuses a duplicate key: the same.
  ds->Cancel();
  ds->Append();
  // ID 1 already exists from AddPersons, so it is the database that refuses this row.
  ds->FieldByName("ID").set_Value(1);
  EXPECT_THROW(ds->Post(), core::EError);
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_FALSE(c_.InTransaction());
  // Unlike the refusing handler, this failure came after the transaction had begun, so a rollback
  // must close it.
  EXPECT_EQ(c_.Log().back(), "ROLLBACK");
  ds->Cancel();
  EXPECT_EQ(ds->RecordCount(), 1);
  // Removes the only row. Both calls after it then fail for want of a current record, although the
  // dataset is open.
  ds->Delete();
  EXPECT_EQ(MessageOf<EDataSetError>([&] { ds->Delete(); }), "Нет текущей записи");
  EXPECT_EQ(MessageOf<EDataSetError>([&] { ds->Edit(); }), "Нет текущей записи");
}

TEST_F(DataSets, RecordIdsFindTheirRecordsAgain) {
  AddPersons(5);
  auto ds = Table();
  ds->Open();
  ds->Next();
  ds->Next();
  const std::string recId = ds->GetRecId();
  // The id is the serialised list of key values, here the single value 3 after two steps from
  // record 1.
  EXPECT_EQ(recId, dataschema::TRecIdValueWrapper({core::Variant(3)}).Serialized());
  EXPECT_EQ(ds->GetRecIDFieldName(), "ID");
  // Narrows the dataset to the record with that id; it does not just move the cursor. That is why
  // the walk afterwards finds only "3 ".
  ds->SyncByRecID(recId);
  EXPECT_EQ(Ids(*ds), "3 ");
  ds->SyncByKeyValue("Фамилия", "Л5");
  EXPECT_EQ(Ids(*ds), "5 ");
  // An unknown field and an id that cannot be read both raise, instead of giving an empty dataset.
  EXPECT_THROW(ds->SyncByKeyValue("Нет", 1), core::EError);
  EXPECT_THROW(ds->SyncByRecID("мусор"), EDataSetError);
  // The dataset's own request stays: a requery reads the table again.
  ds->Requery();
  EXPECT_EQ(ds->RecordCount(), 5);

  // The table's fetch-record request: one parameter, the serialised record id.
  TCursorSpecification* fetch = ds->GetFetchRecordQuery();
  ASSERT_NE(fetch, nullptr);
  auto one = std::make_unique<TTestDataSet>(&c_);
  // The table keeps its own fetch request, so the second dataset is given a clone that it can own
  // and fill with parameters.
  one->SetRequest(fetch->CloneAs<TCursorSpecification>());
  TQueryParams* params = one->GetParametrs();
  int count = 0;
  for (TQueryParam* p : params->GetEnumerator()) {
    ++count;
    // The cast relies on the parameter being a static one, as those of the fetch request are. The
    // record id is handed over in its serialised form.
    static_cast<TParamStatic*>(p)->SetRecId(recId);
  }
  EXPECT_EQ(count, 1);
  one->Open();
  EXPECT_EQ(Ids(*one), "3 ");
}

TEST_F(DataSets, TheTableBuildsItsRequestFromTheLayout) {
  AddPersons(10);
  auto ds = Table();
  int rebuilt = 0;
  core::InstallEventHandler(ds.get(), evDataSetRebuild, core::TEventHandler([&](core::TComEvent&) { ++rebuilt; }));
  ds->Layout().SetFieldNames({"Фамилия"});
  // Heights are 151 to 160 for the ten rows, so those above 155 are the IDs 6 to 10. With the
  // descending sort the walk gives 10 9 8 7 6.
  ds->Layout().AddRequest("tall", Compare(QRName("t", "Рост"), coGreat, Value(155)));
  ds->Layout().AddSort("Рост", true);
  ds->Open();
  EXPECT_EQ(rebuilt, 1);
  // The record id comes with the layout's fields.
  EXPECT_EQ(ds->FieldCount(), 2);
  // ID was not asked for in the layout. It is added after the chosen field because record ids
  // could not be formed without it.
  EXPECT_EQ(ds->Fields(1).FieldName(), "ID");
  EXPECT_EQ(Ids(*ds), "10 9 8 7 6 ");
  EXPECT_FALSE(ds->IsFullTable());
  // Counts under the same filter as the request: five rows, not the ten of the table.
  ds->CalcTotalRecordCount();
  EXPECT_EQ(ds->GetTotalRecordCount(), 5u);
  ds->Append();
  ds->FieldByName("ID").set_Value(11);
  // The total goes from 5 to 6 without another count, even though the row has no height and would
  // not pass the filter.
  ds->Post();
  EXPECT_EQ(ds->GetTotalRecordCount(), 6u);
  ds->ExcludeRow();  // gone from the dataset only
  EXPECT_EQ(ds->RecordCount(), 5);
  // Ten rows from the start plus the posted one: excluding a row does not delete it.
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM PERSONS"), "11");
  ds->Rebuild();
  EXPECT_EQ(rebuilt, 3);            // built again on open, then announced by Rebuild
  EXPECT_EQ(ds->RecordCount(), 5);  // the new row is short: the filter leaves it out
  ds->Layout().ClearRequests();
  // Only the filter matters for this answer; the sort and the reduced field list are still set.
  EXPECT_TRUE(ds->IsFullTable());
  // Opens with the layout's fields but no records. The checks below show that it leaves neither a
  // fetch limit nor the empty-table mark on the dataset.
  ds->OpenEmpty();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(ds->FieldCount(), 2);
  EXPECT_EQ(ds->GetFetchMaxRecords(), TDataSet::kUnlimitedRecords);
  EXPECT_TRUE(ds->IsRecordCountKnown());
  EXPECT_FALSE(ds->GetEmptyTable());
}

TEST_F(DataSets, RequestsTakenExtractedAndReplaced) {
  AddPersons(3);
  auto ds = std::make_unique<TTestDataSet>(&c_);
  // The parameter comes with the default 1, which would select the IDs 2 and 3. Setting it to 2
  // below leaves only ID 3, so the count of one proves that the new value was used.
  ds->SetRequest(Cursor()->SetSelect(QuerySelect()
                                         ->Column(QRName("p", "Фамилия"))
                                         ->From("PERSONS", "p")
                                         ->Where(Compare(QRName("p", "ID"), coGreat, Parameter("MIN", Value(1))))));
  // Giving a request of one's own turns on the mark that it takes precedence over one built from a
  // table name.
  EXPECT_TRUE(ds->GetForceRequest());
  EXPECT_EQ(ds->GetTableName(), "PERSONS");  // the request's main table
  TQueryParams* params = ds->GetParametrs();
  ASSERT_NE(params, nullptr);
  static_cast<TParamStatic*>(params->FindParam("MIN"))->set_Value(2);
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 1);
  ds->Close();
  // Hands the ownership to the caller. The dataset has no request afterwards, and a second
  // extraction gives null.
  std::unique_ptr<TCursorSpecification> taken = ds->ExtractRequest();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(ds->GetRequest(), nullptr);
  EXPECT_EQ(ds->ExtractRequest(), nullptr);
  // A command runs without a result set.
  auto command = c_.CreateSQLCommand();
  command->SetCommand(QueryDeleteFrom("PERSONS")->Where(Compare(QRName("ID"), coEqual, Value(1)))->Build());
  command->Execute();
  // Three rows less the one with ID 1.
  EXPECT_EQ(c_.Scalar("SELECT COUNT(*) FROM PERSONS"), "2");
}

TEST_F(DataSets, RequeryInsideItsOwnRunFailsAContract) {
  AddPersons(1);
  auto ds = Table();
  ds->Open();
  // Lets the handler requery only once. Without the flag, the plain requery at the end would nest
  // as well and fail in the same way.
  bool inner = false;
  // Installed after the first open, so that open does not trigger it; the next run of the dataset
  // does.
  core::InstallEventHandler(ds.get(), evDataSetAfterOpen, core::TEventHandler([&](core::TComEvent&) {
                              if (inner) return;
                              inner = true;
                              ds->Requery();
                            }));
  EXPECT_THROW(ds->Requery(), core::EContractFailed);
  ds->Requery();  // the mark is cleared after the failure
  EXPECT_TRUE(ds->Active());
  EXPECT_NE(Supports<IRequeryDataSet>(ds.get()), nullptr);
}

TEST_F(DataSets, TheConnectionsCloseAndEndReachItsDatasets) {
  AddPersons(1);
  auto ds = Table();
  ds->Open();
  c_.Disconnect();
  EXPECT_FALSE(ds->Active());
  // Closing the connection also takes away the table spec, since that belongs to the schema of the
  // closed session.
  EXPECT_EQ(ds->GetTableSpec(), nullptr);
  EXPECT_EQ(MessageOf<EDataSetError>([&] { ds->Open(); }), "Нет соединения с базой данных");
  c_.Connect();
  // The name is given again after the reconnect, as the close left the dataset without its table
  // spec.
  ds->SetTableName("PERSONS");
  ds->Open();
  {
    auto other = std::make_unique<TTestConnection>();
    other->Connect();
    auto onOther = std::make_unique<TTestDataSet>(other.get());
    onOther->SetTableName("PERSONS");
    onOther->Open();
    // The dataset outlives its connection here. The connection must detach it on its way out, so
    // that the dataset sees null instead of a dangling pointer and the later open fails with a
    // clear message.
    other.reset();
    EXPECT_FALSE(onOther->Active());
    EXPECT_EQ(onOther->GetDBConnection(), nullptr);
    EXPECT_EQ(MessageOf<EDataSetError>([&] { onOther->Open(); }),
              "Набор данных не связан с соединением с базой данных");
  }
  // The end of one connection touches only its own datasets; this one hangs on another.
  EXPECT_TRUE(ds->Active());
}

}  // namespace
