// A detail dataset following its master: the rows of the master's current record, the
// change mode deciding which master changes read the detail again, the refused links,
// and a card's table data source that gets its detail dataset when the card is built.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "dataschema/schemabuilder.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "ui/layout.h"
#include "ui/masterdetail.h"
#include "ui/table.h"
#include "cards/tabledatasource.h"
#include "memorydataset.h"
#include "test_main_env.h"
#include "testconnection.h"

using namespace ui;
using namespace ui_test;

namespace {

// Links two datasets, OWNERS as master and ITEMS as detail, over a test connection and reads the
// detail's rows back as one string. LinkSchema supplies both tables; the MasterDetail fixture
// fills them and creates the datasets, so a test attaches the link and picks the order of opening
// itself. The link matches OWNERS.Связь with ITEMS.Владелец; OWNERS.ID takes no part in it. Two
// further fixtures derive from MasterDetail and reach the link through a registered frame
// resource, from which a card builds its data source or browser.
dataschema::IDBSchemaSpecPtr LinkSchema() {
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("OWNERS")
      .Field("ID", "INTEGER")
      .RecordId()
      .Field("Связь", "INTEGER")
      .Field("Имя", "STRING", 40)
      .Table("ITEMS")
      .Field("ID", "INTEGER")
      .RecordId()
      .Field("Владелец", "INTEGER")
      .Field("Текст", "STRING", 40)
      .Build();
}

class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_.Connect();
    // Owners 1 and 2 link to 10 and 20; owner 3 to nothing. Items: two of 10, one of 20.
    connection_.Exec(
        "INSERT INTO OWNERS VALUES (1, 10, 'Первый'), (2, 20, 'Второй'), (3, 0, 'Третий');"
        "INSERT INTO ITEMS VALUES (1, 10, 'а'), (2, 10, 'б'), (3, 20, 'в');");
    // Both datasets are sorted by ID, so the master starts on owner 1 and the string from Shown
    // has a fixed order.
    master_ = CreateDataSet(connection_, "OWNERS");
    DataSetLayout(*master_)->AddSort("ID");
    detail_ = CreateDataSet(connection_, "ITEMS");
    DataSetLayout(*detail_)->AddSort("ID");
  }
  // The texts of the detail's rows; "closed" when it is not open.
  std::string Shown() {
    // The marker keeps a closed detail apart from an open one without rows, which gives an empty
    // string.
    if (!detail_->Active()) return "closed";
    std::string out;
    for (detail_->First(); !detail_->Eof(); detail_->Next()) out += detail_->FieldByName("Текст").AsString();
    return out;
  }
  // Members are destroyed in reverse order, so the detail goes first, then the master, and the
  // connection both were created on goes last; keep this order of declaration.
  TTestConnection connection_{TMode::Server, LinkSchema()};
  std::unique_ptr<TDataSet> master_;
  std::unique_ptr<TDataSet> detail_;
};

}  // namespace

TEST_F(MasterDetail, TheDetailShowsTheRowsOfTheMastersCurrentRecord) {
  // The link is attached while both datasets are closed, and it is found from the detail only, not
  // from the master.
  TMasterDetailDataChangeHandler& link = AttachMasterDetail(*detail_, *master_, {"Связь"}, {"Владелец"});
  EXPECT_EQ(GetMasterDetailHandler(detail_.get()), &link);
  EXPECT_EQ(GetMasterDetailHandler(master_.get()), nullptr);
  EXPECT_EQ(link.ChangeMode(), kMasterDetailAllChanges);
  // Before the master opens there is no record: the detail opens empty.
  detail_->Open();
  EXPECT_EQ(Shown(), "");
  master_->Open();
  // Opening the master puts it on owner 1 with link value 10, so items 1 and 2 match and the open
  // detail is read again without a call of its own.
  EXPECT_EQ(Shown(), "аб");
  master_->Next();
  EXPECT_EQ(Shown(), "в");
  master_->Next();
  EXPECT_EQ(Shown(), "") << "an owner without items";
  master_->First();
  EXPECT_EQ(Shown(), "аб");
  // An item written meanwhile shows once the detail is refreshed.
  connection_.Exec("INSERT INTO ITEMS VALUES (4, 10, 'г')");
  // The master has not changed since the insert, so nothing but this call makes the detail read
  // item 4.
  link.Refresh();
  EXPECT_EQ(Shown(), "абг");
}

TEST_F(MasterDetail, TheChangeModeDecidesWhichMasterChangesReadTheDetailAgain) {
  struct Case {
    const char* name;
    std::uint8_t bit;
    std::function<void(TDataSet&)> change;
    const char* followed;  // what the detail shows when the bit is set
    const char* ignored;   // and when it is cleared (with any-field, which a write also meets)
  };
  const std::vector<Case> cases = {
      {"scroll", mdcScroll, [](TDataSet& m) { m.Next(); }, "в", "аб"},
      {"linked field edited", mdcLinkFieldEdited,
       [](TDataSet& m) {
         // The value 20 is never posted: writing it into the master's edit is enough to bring up
         // item 3.
         m.Edit();
         m.FieldByName("Связь").set_Value(20);
       },
       "в", "аб"},
      {"new record", mdcNewRecord, [](TDataSet& m) { m.Insert(); }, "", "аб"},
      {"edit cancelled", mdcCancel,
       [](TDataSet& m) {
         // With the cancel bit cleared, the write of 20 is still followed through the link field
         // bit, so the detail goes to "в" and stays there. With it set, Cancel brings back 10 and
         // "аб".
         m.Edit();
         m.FieldByName("Связь").set_Value(20);
         m.Cancel();
       },
       "аб", "в"},
      {"master closed", mdcClose, [](TDataSet& m) { m.Close(); }, "closed", "аб"},
  };
  for (const Case& c : cases) {
    for (const bool set : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (set ? " followed" : " ignored"));
      // Replacing the detail drops the handler of the previous pass, so one link at a time follows
      // the master; closing and opening the master then returns it to owner 1.
      detail_ = CreateDataSet(connection_, "ITEMS");
      DataSetLayout(*detail_)->AddSort("ID");
      master_->Close();
      master_->Open();
      TMasterDetailDataChangeHandler& link = AttachMasterDetail(*detail_, *master_, {"Связь"}, {"Владелец"});
      // A write to Связь counts as a link field edit and as an any-field edit, so both bits must
      // go for it to be ignored. The operator ~ yields an int, hence the cast back to the mask's
      // type.
      link.SetChangeMode(set ? kMasterDetailAllChanges : static_cast<std::uint8_t>(~(c.bit | mdcAnyFieldEdited)));
      EXPECT_EQ(link.Follows(static_cast<TMasterDetailChange>(c.bit)), set);
      detail_->Open();
      ASSERT_EQ(Shown(), "аб");
      c.change(*master_);
      EXPECT_EQ(Shown(), set ? c.followed : c.ignored);
      // Ends the edit or insert a case left open, so the next pass starts from a browsing master.
      // The Active check keeps Cancel away from the master that the last case closed.
      if (master_->State() != dsBrowse && master_->Active()) master_->Cancel();
    }
  }
}

// The link value stays 10 in all three cases, so the detail's condition never changes; a repeated
// read shows only in RefreshCount and in a row deleted behind the dataset's back.
TEST_F(MasterDetail, PostsEditsAndAnyFieldWrittenReadTheDetailAgainEvenForTheSameLink) {
  struct Case {
    const char* name;
    std::uint8_t bit;
    std::function<void(TDataSet&)> change;
  };
  const std::vector<Case> cases = {
      {"post", mdcPost, [](TDataSet& m) { m.Post(); }},
      {"edit", mdcEdit, [](TDataSet& m) { m.Edit(); }},
      {"any field", mdcAnyFieldEdited, [](TDataSet& m) { m.FieldByName("Имя").set_Value("Другой"); }},
  };
  for (const Case& c : cases) {
    for (const bool set : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (set ? " followed" : " ignored"));
      detail_ = CreateDataSet(connection_, "ITEMS");
      master_->Close();
      master_->Open();
      TMasterDetailDataChangeHandler& link = AttachMasterDetail(*detail_, *master_, {"Связь"}, {"Владелец"});
      // One bit is enough here, because no case writes Связь or sets off a second kind of change
      // after the count is taken.
      link.SetChangeMode(set ? kMasterDetailAllChanges : static_cast<std::uint8_t>(~c.bit));
      detail_->Open();
      // The post and the field write need an edit under way; the edit itself is the
      // change of the edit case.
      if (c.bit != mdcEdit) master_->Edit();
      // This write comes before the count is taken, so the any-field refresh it causes is not
      // mistaken for one caused by the post.
      if (c.bit == mdcPost) master_->FieldByName("Имя").set_Value("Другой");
      const int before = link.RefreshCount();
      // A row written meanwhile shows only when the detail is read again.
      connection_.Exec("DELETE FROM ITEMS WHERE ID = 2");
      c.change(*master_);
      EXPECT_EQ(link.RefreshCount() - before, set ? 1 : 0);
      // Item 2 is gone from the table: a detail read again shows "а", while one left alone still
      // holds both rows.
      EXPECT_EQ(Shown(), set ? "а" : "аб");
      if (master_->State() != dsBrowse) master_->Cancel();
      // Puts item 2 back, since the next pass again expects two rows for link value 10.
      connection_.Exec("INSERT INTO ITEMS VALUES (2, 10, 'б')");
    }
  }
}

TEST_F(MasterDetail, AnEditOfTheDetailIsWrittenBeforeTheMasterMovesOn) {
  AttachMasterDetail(*detail_, *master_, {"Связь"}, {"Владелец"});
  master_->Open();
  detail_->Open();
  detail_->Edit();
  detail_->FieldByName("Текст").set_Value("я");
  // The move must post the pending edit of item 1 before the rows for link value 20 replace it, or
  // the text "я" would be lost.
  master_->Next();
  EXPECT_EQ(Shown(), "в");
  const dataschema::ITableSpecPtr items = detail_->GetTableSpec();
  // The queries below use the native names from the table's spec, in double quotes, instead of
  // assuming they equal the schema's names.
  const std::string text = "\"" + items->FieldByName("Текст")->NativeName() + "\"";
  const std::string table = "\"" + items->NativeName() + "\"";
  const std::string id = "\"" + items->FieldByName("ID")->NativeName() + "\"";
  // Reads the table directly, past the detail dataset, which proves the edit was stored and not
  // merely kept in memory.
  EXPECT_EQ(connection_.Scalar("SELECT " + text + " FROM " + table + " WHERE " + id + " = 1"), "я");
  // A new detail row too.
  detail_->Insert();
  detail_->FieldByName("ID").set_Value(5);
  detail_->FieldByName("Владелец").set_Value(20);
  detail_->FieldByName("Текст").set_Value("д");
  // Going back to owner 1 posts the new row. It belongs to link value 20, so the detail does not
  // show it and the count query has to prove that it was written.
  master_->Prior();
  EXPECT_EQ(Shown(), "яб");
  EXPECT_EQ(connection_.Scalar("SELECT count(*) FROM " + table + " WHERE " + id + " = 5"), "1");
}

TEST_F(MasterDetail, AClosedMasterClosesTheDetailWhichOpensAgainWithIt) {
  AttachMasterDetail(*detail_, *master_, {"Связь"}, {"Владелец"});
  master_->Open();
  detail_->Open();
  master_->Close();
  EXPECT_EQ(Shown(), "closed");
  // Only the master is opened here; the detail was closed by the link and not by its user, so it
  // opens along with it.
  master_->Open();
  EXPECT_EQ(Shown(), "аб");
  // A detail closed by its own user stays closed, but its condition follows the master.
  detail_->Close();
  // The move to owner 2 must not open the detail, yet it must renew the condition: the later Open
  // shows the item of 20, not those of 10.
  master_->Next();
  EXPECT_EQ(Shown(), "closed");
  detail_->Open();
  EXPECT_EQ(Shown(), "в");
}

TEST_F(MasterDetail, LinksThatCannotWorkAreRefused) {
  // A dataset without a table behind it, on the same connection; the cases reach it through a base
  // class pointer, as AttachMasterDetail takes any TDataSet.
  TMemoryTestDataSet memoryRows(&connection_, {});
  TDataSet* memory = &memoryRows;
  struct Case {
    const char* name;
    std::function<void()> attach;
    // A fragment the refusal's message must contain, so the rest of the wording may change freely.
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"no fields", [&] { AttachMasterDetail(*detail_, *master_, {}, {}); }, "списки полей"},
      {"lists of other lengths", [&] { AttachMasterDetail(*detail_, *master_, {"Связь", "ID"}, {"Владелец"}); },
       "списки полей"},
      {"itself", [&] { AttachMasterDetail(*master_, *master_, {"ID"}, {"ID"}); }, "самому себе"},
      {"a detail field the table lacks", [&] { AttachMasterDetail(*detail_, *master_, {"Связь"}, {"Нет"}); },
       "Нет"},
      {"not a table dataset", [&] { AttachMasterDetail(*memory, *master_, {"Связь"}, {"Владелец"}); },
       "не табличный"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = MessageOf<core::EContractFailed>(c.attach);
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
  }
  // The same detail went through several refused calls; a refusal must leave no handler attached.
  EXPECT_EQ(GetMasterDetailHandler(detail_.get()), nullptr);
  EXPECT_EQ(GetMasterDetailHandler(memory), nullptr);
}

TEST_F(MasterDetail, TheHandlerGoesWithItsDetailAndOutlivesItsMaster) {
  AttachMasterDetail(*detail_, *master_, {"Связь"}, {"Владелец"});
  master_->Open();
  detail_->Open();
  detail_.reset();
  // The master's changes find no handler left behind.
  master_->Next();
  detail_ = CreateDataSet(connection_, "ITEMS");
  TMasterDetailDataChangeHandler& link = AttachMasterDetail(*detail_, *master_, {"Связь"}, {"Владелец"});
  // The reverse order: the handler lives with the detail, so the reference stays valid and its
  // Master turns null.
  master_.reset();
  EXPECT_EQ(link.Master(), nullptr);
  EXPECT_NO_THROW(link.Refresh());
  // Without a master the condition matches nothing; it does not fall away, which would show all
  // three items.
  detail_->Open();
  EXPECT_EQ(Shown(), "") << "without a master the detail shows nothing";
}

// ---- a card's table data source

const char* const kOwnerFrame = "{7A0C2B51-1D6E-4F0A-9C33-5B7E2A8D4C10}";

// Only the master source's name varies. The spaces around the name in DetailFields are deliberate:
// the card test expects the link to hold the trimmed "Владелец".
std::string OwnerFrameText(const std::string& master) {
  return R"({"id": "{7A0C2B51-1D6E-4F0A-9C33-5B7E2A8D4C10}", "component": {"class": "TFrame", "name": "OwnerFrame",
    "children": [
      {"class": "TTableDataSource", "name": "DataSource_ITEMS",
       "properties": {"TableName": "ITEMS", "MasterSource": ")" +
         master + R"(", "MasterFields": "Связь", "DetailFields": " Владелец ", "Active": true}},
      {"class": "TDBEditFrame", "name": "DBEditFrame_Text",
       "properties": {"Caption": "Текст", "DataSource": "DataSource_ITEMS", "FieldName": "Текст"}}]}})";
}

class TableDataSourceCard : public MasterDetail {
 protected:
  void UseFrame(const std::string& master) {
    const std::string text = OwnerFrameText(master);
    // The function runs later, when a card is built, so it holds its own copy of the text. The
    // built frame passes into the parent's ownership.
    RegisterFrameResource(kOwnerFrame, [text](TComponent& parent) {
      std::unique_ptr<TComponent> frame = BuildComponentResource(text, kOwnerFrame, TFrame::StaticClass());
      parent.Add(std::move(frame));
    });
  }
  // The registration is kept outside the fixture, so it has to be taken back or the frame would
  // stay for later tests.
  void TearDown() override { UnRegisterFrameResource(kOwnerFrame); }
};

TEST_F(TableDataSourceCard, TheCardsDetailSourceGetsAnOpenTableDatasetThatFollowsTheCard) {
  UseFrame("DataSource_Main");
  master_->Open();
  std::unique_ptr<tCommonViewEditForm> card = CreateFormByCommand(*master_, nullptr, kOwnerFrame, rcView);
  ASSERT_NE(card, nullptr);
  auto* source = card->FindComponentAs<TTableDataSource>("DataSource_ITEMS");
  ASSERT_NE(source, nullptr);
  TDataSet* items = source->DataSet();
  ASSERT_NE(items, nullptr);
  // The dataset in use is the one the source made for itself, not one linked from elsewhere.
  EXPECT_EQ(items, source->OwnDataSet());
  EXPECT_TRUE(items->Active());
  EXPECT_EQ(items->GetTableName(), "ITEMS");
  TMasterDetailDataChangeHandler* link = GetMasterDetailHandler(items);
  ASSERT_NE(link, nullptr);
  // The name DataSource_Main leads to the dataset the card was created on, so moving master_ moves
  // the card's detail too.
  EXPECT_EQ(link->Master(), master_.get());
  EXPECT_EQ(link->DetailFields(), std::vector<std::string>{"Владелец"});
  // The edit frame bound to the source edits the detail's rows.
  auto* edit = card->FindComponentAs<TDBEditFrame>("DBEditFrame_Text");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(card->DataSetOf(*edit), items);
  EXPECT_EQ(items->RecordCount(), 2);
  master_->Next();
  EXPECT_EQ(items->RecordCount(), 1);
  EXPECT_EQ(items->FieldByName("Текст").AsString(), "в");
}

TEST_F(TableDataSourceCard, AMasterSourceTheCardLacksRefusesTheCard) {
  UseFrame("DataSource_Missing");
  master_->Open();
  const std::string message =
      MessageOf<EFormError>([&] { CreateFormByCommand(*master_, nullptr, kOwnerFrame, rcView); });
  EXPECT_NE(message.find("DataSource_ITEMS"), std::string::npos) << message;
  EXPECT_NE(message.find("DataSource_Missing"), std::string::npos) << message;
}

// Works without a card: the components are put under a root by hand and Bind is called directly,
// so each refusal can be tried on the same source.
TEST(TableDataSource, AnUnknownTableOrAMasterWithoutDatasetIsRefusedNamingTheSource) {
  TTestConnection connection{TMode::Server, LinkSchema()};
  connection.Connect();
  connection.Exec("INSERT INTO OWNERS VALUES (1, 10, 'Первый'), (2, 20, 'Второй'), (3, 0, 'Третий')");
  TComponent root("Root");
  auto* master = root.Add(std::make_unique<TDataSourceComponent>("DataSource_Master"));
  auto* items = root.Add(std::make_unique<TTableDataSource>("DataSource_ITEMS"));
  items->TableName = "ITEMS";
  items->MasterSource = "DataSource_Master";
  items->MasterFields = "Связь";
  items->DetailFields = "Владелец";
  // The master source exists but has no dataset yet; the message has to name that source, and the
  // failed Bind leaves no dataset behind.
  EXPECT_NE(MessageOf<EFormError>([&] { items->Bind(connection); }).find("DataSource_Master"), std::string::npos);
  EXPECT_EQ(items->DataSet(), nullptr);
  auto owners = CreateDataSet(connection, "OWNERS");
  master->SetLinkedDataSet(owners.get());
  items->TableName = "NO_SUCH_TABLE";
  EXPECT_NE(MessageOf<EFormError>([&] { items->Bind(connection); }).find("DataSource_ITEMS"), std::string::npos);
  EXPECT_EQ(items->DataSet(), nullptr);
  // Bound without Active, the dataset stays closed until its user opens it.
  items->TableName = "ITEMS";
  // The two refused calls do not spoil the source: once its properties are right, the same object
  // binds.
  ASSERT_NE(items->Bind(connection), nullptr);
  EXPECT_FALSE(items->DataSet()->Active());
  EXPECT_NE(GetMasterDetailHandler(items->DataSet()), nullptr);
  // A source of its own needs no master.
  auto* alone = root.Add(std::make_unique<TTableDataSource>("DataSource_Alone"));
  alone->TableName = "OWNERS";
  alone->Active = true;
  BindTableDataSources(root, connection);
  EXPECT_EQ(alone->DataSet()->RecordCount(), 3);
  EXPECT_EQ(GetMasterDetailHandler(alone->DataSet()), nullptr);
}

// ---- a card's table browser linked to the card's record, with a joined column

namespace {

const char* const kBrowserFrame = "{3E5D7A12-6C0B-4B8E-A1F4-2D9C8E7B6A05}";

class LinkedBrowserCard : public MasterDetail {
 protected:
  // The frame's browser of ITEMS with the given link fields and join lines.
  void UseBrowser(const std::string& masterFields, const std::string& joins) {
    // The link fields get their quotes from this text, but the joins are pasted between the
    // brackets as they are, so a caller must pass them already quoted as JSON strings.
    const std::string text =
        R"({"id": "{3E5D7A12-6C0B-4B8E-A1F4-2D9C8E7B6A05}", "component": {"class": "TFrame", "name": "BrowserFrame",
      "children": [{"class": "TTableBrowser", "name": "TableBrowser_ITEMS",
        "properties": {"TableName": "ITEMS", "MasterFields": ")" +
        masterFields + R"(", "DetailFields": "Владелец", "Joins": [)" + joins +
        R"(], "Columns": ["Текст", "OWNERS.Имя"], "ColumnCaptions": ["OWNERS.Имя=Владелец"]}}]}})";
    RegisterFrameResource(kBrowserFrame, [text](TComponent& parent) {
      parent.Add(BuildComponentResource(text, kBrowserFrame, TFrame::StaticClass()));
    });
  }
  void TearDown() override { UnRegisterFrameResource(kBrowserFrame); }
  // "text/owner" of each row the browser shows.
  static std::string LbRows(TTableBrowser& browser) {
    std::string out;
    // Moves the browser's own dataset, because ColumnValue reads the current row; the dataset must
    // not be null. Every row adds a trailing space, as in "а/Первый б/Первый ".
    TDataSet& rows = *browser.DataSet();
    for (rows.First(); !rows.Eof(); rows.Next())
      out += browser.ColumnValue("Текст").AsString() + "/" + browser.ColumnValue("OWNERS.Имя").AsString() + " ";
    return out;
  }
};

}  // namespace

TEST_F(LinkedBrowserCard, TheBrowserListsTheCardRecordsRowsWithTheJoinedColumn) {
  // The join finds the owner whose Связь equals the item's Владелец: item 3 holds 20 and so gets
  // "Второй".
  UseBrowser("Связь", R"("Владелец=OWNERS.Связь")");
  master_->Open();
  std::unique_ptr<tCommonViewEditForm> card = CreateFormByCommand(*master_, nullptr, kBrowserFrame, rcView);
  ASSERT_NE(card, nullptr);
  auto* browser = card->FindComponentAs<TTableBrowser>("TableBrowser_ITEMS");
  ASSERT_NE(browser, nullptr);
  ASSERT_NE(browser->DataSet(), nullptr);
  EXPECT_EQ(browser->ColumnCaptions, std::vector<std::string>{"OWNERS.Имя=Владелец"});
  EXPECT_EQ(LbRows(*browser), "а/Первый б/Первый ");
  master_->Next();
  EXPECT_EQ(LbRows(*browser), "в/Второй ");
  master_->Next();
  EXPECT_EQ(LbRows(*browser), "") << "an owner without items";
  // A new row of the browser belongs to the card's record.
  master_->First();
  browser->DataSet()->Append();
  // The test never writes this field: the new row takes 10 from the Связь of owner 1, the card's
  // record.
  EXPECT_EQ(browser->DataSet()->FieldByName("Владелец").AsInteger(), 10);
  browser->DataSet()->Cancel();
  // The card goes first: its record's dataset moves on without it.
  card.reset();
  master_->Next();
  EXPECT_EQ(master_->FieldByName("Связь").AsInteger(), 20);
}

TEST_F(LinkedBrowserCard, AJoinOrLinkTheBrowserCannotTakeRefusesTheCardNamingTheBrowser) {
  // The first three cases spoil the join line and keep a good link; the last has a good join but
  // gives two master fields against the frame's single detail field.
  struct {
    const char* Name;
    const char* MasterFields;
    const char* Joins;
  } const cases[] = {
      {"no equals sign", "Связь", R"("Владелец")"},
      {"target without field", "Связь", R"("Владелец=OWNERS")"},
      {"empty source", "Связь", R"("=OWNERS.Связь")"},
      {"link field lists of different lengths", "Связь;Имя", R"("Владелец=OWNERS.Связь")"},
  };
  master_->Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    UseBrowser(c.MasterFields, c.Joins);
    const std::string message =
        MessageOf<EFormError>([&] { CreateFormByCommand(*master_, nullptr, kBrowserFrame, rcView); });
    EXPECT_NE(message.find("TableBrowser_ITEMS"), std::string::npos) << message;
    // Each case registers its frame under the same id, so the previous one goes first. TearDown
    // repeats the call after the last case, when the id is already gone.
    UnRegisterFrameResource(kBrowserFrame);
  }
}
