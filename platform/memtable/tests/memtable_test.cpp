// The memory table's records: fields of every value type, loading rows in batches and
// fetching them, record numbers and ids through inserts and deletes, and rows it refuses
// without changing anything.
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "memtable_fixture.h"
#include "ui/field.h"

using namespace memtable;
using namespace memtable_test;

namespace {

class MemTable : public ::testing::Test {
 protected:
  // A table of TwoFields holding ids 1..count named "n1".."ncount".
  std::unique_ptr<TkbmMemTable> Filled(int count) {
    auto table = std::make_unique<TkbmMemTable>(&c_);
    table->SetFieldDefs(TwoFields());
    core::VariantArray rows;
    for (int i = 1; i <= count; ++i) rows.push_back(Pair(i, "n" + std::to_string(i)));
    bool given = false;
    table->LoadAll([&] {
      if (given) return core::VariantArray();
      given = true;
      return rows;
    });
    table->Open();
    return table;
  }

  TMemConnection c_;
};

// A source of the given batches, then an empty one.
TRowSource Batches(std::vector<core::VariantArray> batches, int* calls = nullptr) {
  auto next = std::make_shared<size_t>(0);
  auto held = std::make_shared<std::vector<core::VariantArray>>(std::move(batches));
  return [next, held, calls] {
    if (calls) ++*calls;
    return *next < held->size() ? (*held)[(*next)++] : core::VariantArray();
  };
}

core::VariantArray PairRows(int from, int count, const std::string& prefix = "n") {
  core::VariantArray rows;
  for (int i = from; i < from + count; ++i) rows.push_back(Pair(i, prefix + std::to_string(i)));
  return rows;
}

TEST_F(MemTable, HoldsValuesOfEveryFieldTypeAsItsFieldsConvertThem) {
  TkbmMemTable table(&c_);
  table.SetFieldsInfo([] {
    dataschema::IFieldSpecArray specs;
    for (const auto& info : ItemFields()) specs.push_back(info.Spec);
    return specs;
  }());
  const core::TDateTime when = core::EncodeDateTime({2024, 3, 9, 14, 30, 5, 0});
  core::VariantArray row{
      "7", "Иванов", "AbC", 72.5, 1234.56, core::Variant::FromDateTime(when), "0A1B", core::Bytes{0, 1, 2, 255}, true};
  EXPECT_EQ(table.LoadAll(Batches({{row, Item(8, "Петров")}})), 2);
  table.Open();
  ASSERT_EQ(table.FieldCount(), 9);
  EXPECT_EQ(table.FieldByName("ID").get_Value(), core::Variant(7));  // text "7" became the integer
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "Иванов");
  EXPECT_EQ(table.FieldByName("Код").AsString(), "AbC");  // case-insensitive text keeps its letters
  EXPECT_DOUBLE_EQ(table.FieldByName("Вес").AsFloat(), 72.5);
  EXPECT_DOUBLE_EQ(table.FieldByName("Сумма").AsFloat(), 1234.56);
  EXPECT_EQ(table.FieldByName("Дата").AsDateTime(), when);
  EXPECT_STREQ(table.FieldByName("Знак").ClassName(), "TDravoDB_BytesField");
  EXPECT_EQ(static_cast<ui::TDravoDB_BytesField&>(table.FieldByName("Знак")).AsHex(), "0A1B");
  EXPECT_EQ(table.FieldByName("Данные").AsBytes(), (core::Bytes{0, 1, 2, 255}));
  EXPECT_TRUE(table.FieldByName("Активен").AsBoolean());
  table.Next();
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "Петров");
  for (const char* name : {"Код", "Вес", "Дата", "Знак", "Данные", "Активен"})
    EXPECT_TRUE(table.FieldByName(name).get_Value().IsNull()) << name;
  // The fields came from the descriptions: the store keeps them as its definitions.
  EXPECT_EQ(table.FieldDefs().size(), 9u);
  EXPECT_TRUE(table.FieldDefs()[4].Spec->IsMoney());
}

TEST_F(MemTable, LoadAllAppendsEveryBatchAndTheTableFetchesItsOwnBatches) {
  TkbmMemTable table(&c_);
  table.SetFieldDefs(TwoFields());
  int calls = 0;
  EXPECT_EQ(table.LoadAll(Batches({PairRows(1, 100), PairRows(101, 100), PairRows(201, 50)}, &calls)), 250);
  EXPECT_EQ(calls, 4);  // three batches and the empty one that ends the load
  EXPECT_EQ(table.StoredRecordCount(), 250);
  EXPECT_FALSE(table.Active());  // a closed table keeps what was loaded

  table.Open();
  EXPECT_EQ(table.RecordCount(), ui::TDataSet::kFetchBatch);
  EXPECT_EQ(table.RecordID(), 1);
  table.Last();
  EXPECT_EQ(table.RecordCount(), 250);
  EXPECT_EQ(table.RecNo(), 250);
  EXPECT_EQ(table.RecordID(), 250);
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "n250");

  // Loading into an open table shows the new rows at once, staying on the record.
  table.First();
  table.Next();
  EXPECT_EQ(table.LoadAll(Batches({PairRows(251, 5)})), 5);
  EXPECT_EQ(table.RecordCount(), 255);
  EXPECT_EQ(table.RecordID(), 2);

  table.Close();
  table.SetFetchMaxRecords(120);
  table.Open();
  table.Last();
  EXPECT_EQ(table.RecordCount(), 120);
  EXPECT_EQ(table.StoredRecordCount(), 255);

  table.Close();
  table.SetFetchMaxRecords(ui::TDataSet::kUnlimitedRecords);
  table.Open();
  table.EmptyTable();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.StoredRecordCount(), 0);
  EXPECT_EQ(table.LoadAll(Batches({PairRows(1, 2)})), 2);
  EXPECT_EQ(Dump(table), "256:1=n1 257:2=n2");  // ids are never given twice
}

TEST_F(MemTable, RecordNumbersFollowPositionsAndIdsStayThroughDeletesAndInserts) {
  auto table = Filled(5);
  table->Next();
  EXPECT_EQ(table->RecNo(), 2);
  table->Delete();
  EXPECT_EQ(table->RecNo(), 2);  // the former third record
  EXPECT_EQ(table->RecordID(), 3);
  EXPECT_EQ(table->RecordCount(), 4);
  EXPECT_EQ(Dump(*table), "1:1=n1 3:3=n3 4:4=n4 5:5=n5");

  table->Last();
  table->Delete();
  EXPECT_EQ(table->RecNo(), 3);
  EXPECT_EQ(table->RecordID(), 4);

  // An append gets a new id, never a freed one; an insert goes before the current record.
  table->Append();
  EXPECT_EQ(table->RecordID(), 0);
  table->FieldByName("ID").set_Value(6);
  table->FieldByName("Имя").set_Value("n6");
  table->Post();
  EXPECT_EQ(table->RecordID(), 6);
  EXPECT_EQ(table->RecNo(), 4);
  table->First();
  table->Next();
  table->Insert();
  table->FieldByName("ID").set_Value(7);
  table->Post();
  EXPECT_EQ(table->RecNo(), 2);
  EXPECT_EQ(table->RecordID(), 7);
  EXPECT_EQ(Dump(*table), "1:1=n1 7:7= 3:3=n3 4:4=n4 6:6=n6");

  // The store keeps that order: a closed and opened table reads it back the same.
  table->Close();
  table->Open();
  EXPECT_EQ(Dump(*table), "1:1=n1 7:7= 3:3=n3 4:4=n4 6:6=n6");

  // ExcludeRow drops the record from the store without a change to resolve.
  table->SetEnableVersioning(true);
  table->Next();
  table->ExcludeRow();
  EXPECT_EQ(table->StoredRecordCount(), 4);
  EXPECT_TRUE(table->Delta().empty());
  EXPECT_EQ(Dump(*table), "1:1=n1 3:3=n3 4:4=n4 6:6=n6");
}

TEST_F(MemTable, UniDirectionalTableDropsThePassedRecordsFromItsStore) {
  auto table = Filled(250);
  table->Close();
  table->SetUniDirectional(true);
  table->Open();
  for (int i = 0; i < 150; ++i) table->Next();
  EXPECT_EQ(table->RecNo(), 151);
  EXPECT_EQ(table->RecordID(), 151);
  EXPECT_LE(table->RecordCount(), ui::TDataSet::kFetchBatch);
  EXPECT_EQ(table->StoredRecordCount(), 100);  // the 150 passed are gone, the 50 held and 50 unread stay
  table->Last();
  EXPECT_EQ(table->RecordID(), 250);
  EXPECT_EQ(table->StoredRecordCount(), 1);
}

// A dataset that answers its records whole takes them out: they leave the table and its
// store, as the fields stored them; editing refuses it.
TEST_F(MemTable, TheRecordsHeldAreTakenOutWholeAndLeaveTheStore) {
  auto table = Filled(3);
  table->Edit();
  EXPECT_THROW(table->TakeHeldRows(), core::EContractFailed);
  table->Cancel();
  const core::VariantArray rows = table->TakeHeldRows();
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rows[i], core::Variant(core::VariantArray{i + 1, "n" + std::to_string(i + 1)})) << i;
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->StoredRecordCount(), 0);
  EXPECT_EQ(table->RecordID(), 0);
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->TakeHeldRows().empty());
}

// The names of the records held, "n1 n2 ...", read through the fields.
std::string Names(TkbmMemTable& table) {
  std::string text;
  for (table.First(); !table.Eof(); table.Next())
    text += (text.empty() ? "" : " ") + table.FieldByName("Имя").AsString();
  return text;
}

TEST_F(MemTable, TheValuesOfFetchedRecordsStayWholeThroughCloseSharingAndWrites) {
  auto table = Filled(250);
  table->Last();  // three batches fetched
  std::string all = Names(*table);
  ASSERT_EQ(all.substr(0, 9), "n1 n2 n3 ");

  // An insert among the records held, then a close and a new open: every value is there.
  table->First();
  table->Next();
  table->Insert();
  table->FieldByName("ID").set_Value(999);
  table->FieldByName("Имя").set_Value("x");
  table->Post();
  all = "n1 x" + all.substr(2);
  table->Close();
  EXPECT_EQ(table->StoredRecordCount(), 251);
  table->Open();
  table->Last();
  EXPECT_EQ(Names(*table), all);

  // A record edited, and one deleted: the delta has what they held.
  table->SetEnableVersioning(true);
  table->Last();
  table->Edit();
  table->FieldByName("Имя").set_Value("last");
  table->Post();
  table->First();
  table->Delete();
  const TDelta delta = table->Delta();
  ASSERT_EQ(delta.size(), 2u);
  EXPECT_EQ(delta[0].OldValues, (core::VariantArray{250, "n250"}));
  EXPECT_EQ(delta[1].OldValues, (core::VariantArray{1, "n1"}));
  table->Rollback();
  EXPECT_EQ(Names(*table), all);
  table->SetEnableVersioning(false);

  // A table attached while this one holds its records reads them from the store.
  table->Close();
  table->Open();
  table->Last();
  TkbmMemTable other(&c_);
  other.AttachTo(*table);
  other.Open();
  other.Last();
  EXPECT_EQ(Names(other), all);
  EXPECT_EQ(Names(*table), all);
}

TEST_F(MemTable, WithoutFieldsTheTableDoesNotOpen) {
  TkbmMemTable table(&c_);
  EXPECT_EQ(MessageOf<EMemTableError>([&] { table.Open(); }), "Для таблицы в памяти не заданы поля");
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(MessageOf<EMemTableError>([&] { table.LoadAll(Batches({PairRows(1, 1)})); }),
            "Для таблицы в памяти не заданы поля");
}

struct TBadRowCase {
  const char* name;
  core::VariantArray rows;  // appended after the three good rows of the fixture
  const char* message;
};

TEST_F(MemTable, RefusesABadRowWithAClearErrorAndChangesNothing) {
  const core::Variant goodBlob = core::Bytes{1};
  const std::vector<TBadRowCase> cases = {
      {"too few values",
       {Item(4, "x"), core::VariantArray{5}},
       "Строка 3: число значений 1 не равно числу полей таблицы в памяти 9"},
      {"too many values",
       {core::VariantArray(10, core::Variant(1))},
       "Строка 2: число значений 10 не равно числу полей таблицы в памяти 9"},
      {"not an array", {Item(4, "x"), core::Variant("4;x")}, "Строка 3: ожидается массив значений полей"},
      {"integer from text",
       {core::VariantArray{"сорок", "x", 1, 2, 3, 4, "00", goodBlob, true}},
       "Поле \"ID\" типа INTEGER: недопустимое значение 'сорок'"},
      {"blob from text after the first values were set",
       {core::VariantArray{4, "x", "k", 1.5, 2, core::Variant::Null(), "0A", "текст", false}},
       "Поле \"Данные\" типа BLOB: недопустимое значение 'текст'"},
      {"code from text that is not hex",
       {core::VariantArray{4, "x", "k", 1.5, 2, core::Variant::Null(), "ZZ", goodBlob, false}},
       "Поле \"Знак\" типа CODE: недопустимое значение 'ZZ'"},
  };
  for (const TBadRowCase& test : cases) {
    SCOPED_TRACE(test.name);
    TkbmMemTable table(&c_);
    table.SetFieldDefs(ItemFields());
    table.LoadAll(Batches({{Item(1, "a"), Item(2, "b"), Item(3, "c")}}));
    table.Open();
    table.Next();
    const std::string before = Dump(table);
    table.Next();

    // One bad row in the second batch of a load: the first batch goes too.
    EXPECT_EQ(MessageOf<core::EError>([&] { table.LoadAll(Batches({{Item(9, "z")}, test.rows})); }), test.message);
    EXPECT_EQ(table.StoredRecordCount(), 3);
    EXPECT_EQ(table.State(), ui::dsBrowse);
    EXPECT_EQ(table.RecordID(), 2);  // still where it stood
    EXPECT_EQ(Dump(table), before);
    EXPECT_TRUE(table.FieldByName("Имя").get_Value() == core::Variant("a"));
    // The table is usable afterwards; the ids go on.
    EXPECT_EQ(table.LoadAll(Batches({{Item(4, "d")}})), 1);
    table.Last();
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 4);
    EXPECT_GT(table.RecordID(), 4);
  }
}

// A table whose records are read again one by one from their source.
class TRereadTable : public TkbmMemTable {
 public:
  using TkbmMemTable::ReplaceRow;
  using TkbmMemTable::TkbmMemTable;
};

TEST_F(MemTable, ARecordReadAgainReplacesItsValuesInPlaceWithoutAChange) {
  TRereadTable table(&c_);
  table.SetFieldDefs(TwoFields());
  table.LoadAll(Batches({PairRows(1, 3)}));
  table.Open();
  table.SetEnableVersioning(true);
  table.Next();
  const std::int64_t id = table.RecordID();
  table.ReplaceRow(2, Pair(3, "заново"));
  EXPECT_EQ(table.RecordID(), id) << "the table stays where it stood";
  EXPECT_TRUE(table.Delta().empty()) << "a re-read is no change to write";
  table.Last();
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "заново");
  EXPECT_EQ(table.StoredRecordCount(), 3);

  struct {
    const char* name;
    core::Variant row;
  } bad[] = {{"too few values", core::VariantArray{3}}, {"a value the field refuses", core::VariantArray{"три", "x"}}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_THROW(table.ReplaceRow(2, b.row), core::EError);
    EXPECT_EQ(table.FieldByName("Имя").AsString(), "заново");
    EXPECT_EQ(table.FieldByName("ID").AsInteger(), 3);
    EXPECT_EQ(table.State(), ui::dsBrowse);
  }
}

// A table filled from a cursor, as the server datasets are: each fetch appends the
// cursor's next rows to the store, then lets the memory table hand them out.
class TCursorTable : public TkbmMemTable {
 public:
  TCursorTable(ui::TDravoConnection* connection, std::vector<core::VariantArray> batches)
      : TkbmMemTable(connection), batches_(std::move(batches)) {
    SetFieldDefs(TwoFields());
  }
  ~TCursorTable() override { Close(); }

 protected:
  int InternalFetch(int count) override {
    if (next_ < batches_.size()) AppendRows(batches_[next_++]);
    return TkbmMemTable::InternalFetch(count);
  }
  // Names arrive in lower case from this cursor and are kept in upper case.
  core::Variant RowValue(const ui::TField& field, core::Variant&& value) override {
    if (field.Index() == 1) {
      std::string text = value.AsString();
      for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return field.ValueForWrite(text);
    }
    return TkbmMemTable::RowValue(field, std::move(value));
  }

 private:
  std::vector<core::VariantArray> batches_;
  size_t next_ = 0;
};

TEST_F(MemTable, ATableFilledFromACursorAppendsBatchByBatchAndStopsAtABadRow) {
  core::VariantArray bad = PairRows(201, 100);
  bad[50] = core::VariantArray{"x", "bad"};
  TCursorTable table(&c_, {PairRows(1, 100), PairRows(101, 100), bad});
  table.Open();
  EXPECT_EQ(table.StoredRecordCount(), 100);
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "N1");
  for (int i = 0; i < 150; ++i) table.Next();
  EXPECT_EQ(table.StoredRecordCount(), 200);
  EXPECT_EQ(table.RecordID(), 151);

  EXPECT_EQ(MessageOf<ui::EFieldError>([&] { table.Last(); }), "Поле \"ID\" типа INTEGER: недопустимое значение 'x'");
  EXPECT_EQ(table.StoredRecordCount(), 200);  // none of the bad batch
  EXPECT_EQ(table.State(), ui::dsBrowse);
  table.Last();  // the cursor has nothing more
  EXPECT_EQ(table.RecordCount(), 200);
  EXPECT_EQ(table.RecordID(), 200);
}

}  // namespace

namespace {

// A table whose records are answered whole takes each record out of the store as it is
// fetched: the values it holds and hands over are those its fields stored, nothing is left
// behind, and what needs the store's copy is refused.
TEST_F(MemTable, ATableTakingItsFetchedRecordsLeavesNoneInTheStoreAndHandsThemOverWhole) {
  TCursorTable table(&c_, {PairRows(1, 100), PairRows(101, 100), PairRows(201, 50)});
  table.SetTakesFetchedRecords(true);
  table.Open();
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "N1");
  EXPECT_EQ(table.StoredRecordCount() + table.RecordCount(), 100);
  for (int i = 0; i < 150; ++i) table.Next();
  EXPECT_EQ(table.RecordID(), 151);
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "N151");
  EXPECT_EQ(table.StoredRecordCount() + table.RecordCount(), 200);
  table.Last();
  EXPECT_EQ(table.RecordCount(), 250);
  EXPECT_EQ(table.StoredRecordCount(), 0);
  EXPECT_EQ(table.RecordID(), 250);
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "N250");
  for (int i = 0; i < 100; ++i) table.Prior();
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "N150");

  EXPECT_THROW(table.Resync(), core::EContractFailed);
  EXPECT_THROW(table.Rollback(), core::EContractFailed);
  EXPECT_THROW(table.SetTakesFetchedRecords(false), core::EContractFailed);
  table.Edit();
  table.FieldByName("Имя").set_Value("changed");
  EXPECT_THROW(table.Post(), core::EContractFailed);
  table.Cancel();
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "N150");

  const core::VariantArray rows = table.TakeHeldRows();
  ASSERT_EQ(rows.size(), 250u);
  for (int i : {0, 99, 100, 249})
    EXPECT_EQ(rows[i], core::Variant(core::VariantArray{i + 1, "N" + std::to_string(i + 1)})) << i;
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(table.StoredRecordCount(), 0);
  table.Close();
  table.SetTakesFetchedRecords(false);
  EXPECT_FALSE(table.TakesFetchedRecords());
}

// Passed records of a one-way table that takes its records are dropped without a search
// of the store for them; the records not yet fetched stay there.
TEST_F(MemTable, AOneWayTableTakingItsRecordsDropsThePassedOnesAndKeepsTheUnfetched) {
  TCursorTable table(&c_, {PairRows(1, 250)});
  table.SetUniDirectional(true);
  table.SetTakesFetchedRecords(true);
  table.Open();
  EXPECT_EQ(table.StoredRecordCount(), 250 - table.RecordCount());
  for (int i = 0; i < 150; ++i) table.Next();
  EXPECT_EQ(table.RecordID(), 151);
  EXPECT_EQ(table.FieldByName("Имя").AsString(), "N151");
  EXPECT_LE(table.RecordCount(), ui::TDataSet::kFetchBatch);
  EXPECT_EQ(table.StoredRecordCount(), 250 - 150 - table.RecordCount());
  table.Last();
  EXPECT_EQ(table.RecordID(), 250);
  EXPECT_EQ(table.StoredRecordCount(), 0);
}

}  // namespace

namespace {

// A table loading rows given up whose RowValue is the fields' own conversion for the kinds
// of value it is told; it counts the values that went through RowValue.
class TCountingLoadTable : public TkbmMemTable {
 public:
  TCountingLoadTable(ui::TDravoConnection* connection, std::uint32_t plain, std::uint32_t kept = 0)
      : TkbmMemTable(connection), plain_(plain), kept_(kept) {}
  using TkbmMemTable::AppendRows;
  int converted = 0;

 protected:
  core::Variant RowValue(const ui::TField& field, core::Variant&& value) override {
    ++converted;
    return TkbmMemTable::RowValue(field, std::move(value));
  }
  std::uint32_t RowValueFieldConversionKinds(const ui::TField&) const override { return plain_; }
  std::uint32_t RowValueKeptKinds(const ui::TField&) const override { return kept_; }

 private:
  std::uint32_t plain_;
  std::uint32_t kept_;
};

// Values already of the kind their field stores are kept as they are without a conversion
// call; every other value (another kind, a code, a flag, a time of day) is still converted
// by its field, and the records are the same either way. A value a field refuses still
// stops the load and leaves the store as it was.
TEST_F(MemTable, RowsGivenUpKeepTheValuesTheirFieldsTakeAndConvertTheRest) {
  const core::TDateTime when = core::EncodeDateTime({2024, 3, 9, 14, 30, 5, 0});
  ui::TFieldInfoList fields = ItemFields();
  ui::TFieldInfo time;
  time.Name = "Время";
  time.TypeId = "TIME";
  fields.push_back(time);
  auto rows = [&] {
    return core::VariantArray{
        core::VariantArray{7, "Иванов", core::Variant(), 72, 1234.56, core::Variant::FromDateTime(when), "0A1B",
                           core::Bytes{0, 1, 255}, true, core::Variant::FromDateTime(when)},
        core::VariantArray{8, "Петров", "x", 1.5, core::Variant::Null(), core::Variant::Null(), core::Bytes{1, 2},
                           core::Variant::Null(), false, core::Variant::Null()}};
  };
  struct {
    const char* name;
    std::uint32_t plain;
    int converted;  // values that went through RowValue
  } cases[] = {{"the fields' own conversion", TkbmMemTable::kEveryKind, 6},
               {"a conversion of its own", 0, 15},
               {"its own for integers", TkbmMemTable::kEveryKind & ~TkbmMemTable::KindBit(core::VarType::Int), 8}};
  std::vector<std::vector<core::Variant>> stored;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TCountingLoadTable table(&c_, k.plain);
    table.SetFieldDefs(fields);
    table.Open();
    EXPECT_EQ(table.AppendRows(rows()), 2);
    EXPECT_EQ(table.converted, k.converted);
    table.Resync();
    ASSERT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.FieldByName("ID").get_Value(), core::Variant(7));
    EXPECT_EQ(table.FieldByName("Имя").AsString(), "Иванов");
    EXPECT_TRUE(table.FieldByName("Код").get_Value().IsNull()) << "Empty is stored as Null";
    EXPECT_EQ(table.FieldByName("Вес").get_Value().Type(), core::VarType::Double) << "an integer became a number";
    EXPECT_EQ(table.FieldByName("Дата").AsDateTime(), when);
    EXPECT_EQ(table.FieldByName("Знак").AsBytes(), (core::Bytes{0x0A, 0x1B})) << "hex text became the code";
    EXPECT_EQ(table.FieldByName("Активен").get_Value(), core::Variant(true));
    EXPECT_EQ(table.FieldByName("Время").AsDateTime(),
              core::CombineDateTime(core::SDateNulInTime, core::TimeOf(when)))
        << "a time of day is put on the empty date";
    std::vector<core::Variant> values;
    for (table.First(); !table.Eof(); table.Next())
      for (int i = 0; i < table.FieldCount(); ++i) values.push_back(table.Fields(i).get_Value());
    stored.push_back(values);

    core::VariantArray bad = rows();
    bad[1].AsArray()[0] = "восемь";
    EXPECT_THROW(table.AppendRows(std::move(bad)), ui::EFieldError);
    EXPECT_EQ(table.StoredRecordCount(), 2);
  }
  EXPECT_EQ(stored[0], stored[1]);
  EXPECT_EQ(stored[0], stored[2]);
}

// The kinds a plain field keeps whatever the value: every value of such a kind is kept by
// the field and comes out of its conversion unchanged; fields of other classes and kinds
// whose keeping depends on the value (an integer's range) are not among them.
TEST_F(MemTable, PlainFieldsKeepTheirTextsRealsAndDateTimesWhateverTheValue) {
  TkbmMemTable table(&c_);
  table.SetFieldDefs(ItemFields());
  table.Open();
  const std::pair<core::VarType, std::vector<core::Variant>> samples[] = {
      {core::VarType::String, {core::Variant(std::string()), "abc", std::string(300, 'x'), "Строка"}},
      {core::VarType::Double, {0.0, -1e300, 1234.567, 0.005}},
      {core::VarType::DateTime,
       {core::Variant::FromDateTime(0), core::Variant::FromDateTime(45000.5), core::Variant::FromDateTime(-1.25)}}};
  for (int i = 0; i < table.FieldCount(); ++i) {
    const ui::TField& field = table.Fields(i);
    SCOPED_TRACE(field.FieldName());
    const std::uint32_t kept = TkbmMemTable::PlainFieldKeptKinds(field);
    for (const auto& [kind, values] : samples) {
      if ((kept & TkbmMemTable::KindBit(kind)) == 0) continue;
      for (const core::Variant& v : values) {
        EXPECT_TRUE(field.KeepsForWrite(v)) << v.DebugString();
        EXPECT_EQ(field.ValueForWrite(core::Variant(v)), v);
      }
    }
  }
  EXPECT_EQ(TkbmMemTable::PlainFieldKeptKinds(table.FieldByName("Имя")), TkbmMemTable::KindBit(core::VarType::String));
  EXPECT_EQ(TkbmMemTable::PlainFieldKeptKinds(table.FieldByName("Вес")), TkbmMemTable::KindBit(core::VarType::Double));
  EXPECT_EQ(TkbmMemTable::PlainFieldKeptKinds(table.FieldByName("Дата")),
            TkbmMemTable::KindBit(core::VarType::DateTime));
  EXPECT_EQ(TkbmMemTable::PlainFieldKeptKinds(table.FieldByName("ID")), 0u) << "an integer's range is checked";
  EXPECT_EQ(TkbmMemTable::PlainFieldKeptKinds(table.FieldByName("Знак")), 0u) << "a code field has a class of its own";
}

// A kind the table's RowValue keeps as it is stays in the record without a call, even
// where the field would convert it; other kinds still go through RowValue, and rows that
// are only lent (copied) are converted whole.
TEST_F(MemTable, RowsGivenUpKeepTheKindsRowValueKeeps) {
  const auto rows = [] {
    return core::VariantArray{core::VariantArray{7.0, "Иванов", core::Variant(), 72, 1234.56, core::Variant::Null(),
                                                 core::Variant::Null(), core::Variant::Null(), true}};
  };
  TCountingLoadTable table(&c_, 0, TkbmMemTable::KindBit(core::VarType::Double));
  table.SetFieldDefs(ItemFields());
  table.Open();
  EXPECT_EQ(table.AppendRows(rows()), 1);
  EXPECT_EQ(table.converted, 3) << "the text, the integer and the flag";
  table.Resync();
  ASSERT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.FieldByName("ID").get_Value().Type(), core::VarType::Double) << "kept as it came";
  EXPECT_EQ(table.FieldByName("Вес").get_Value().Type(), core::VarType::Double) << "the integer converted";
  EXPECT_EQ(table.FieldByName("Сумма").get_Value(), core::Variant(1234.56));

  const core::VariantArray lent = rows();
  table.converted = 0;
  EXPECT_EQ(table.AppendRows(lent), 1);
  EXPECT_EQ(table.converted, 5) << "copied rows are converted value by value";
  table.Resync();
  table.Last();
  EXPECT_EQ(table.FieldByName("ID").get_Value().Type(), core::VarType::Int);
}

}  // namespace
