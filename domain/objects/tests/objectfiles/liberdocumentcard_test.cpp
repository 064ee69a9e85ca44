// The release-data card: linking a document copies its series and number and locks both
// certificate fields; a document without a series clears the certificate's series;
// unlinking clears and frees both; a card opened on a linked record is locked at once. The
// card is opened as the program opens it.
#include "qel/objects/liberdocumentcard.h"

#include <gtest/gtest.h>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

class LiberDocumentCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    Exec(InsertSql("O_DOC", {{"КодДокум", SqlInt(1)}, {"КодОбъекта", SqlInt(1)}, {"Серия", SqlText("АБ")},
                             {"N докум", SqlText("123456")}}));
    Exec(InsertSql("O_DOC", {{"КодДокум", SqlInt(2)}, {"КодОбъекта", SqlInt(2)}, {"N докум", SqlText("777")}}));
    Exec(InsertSql("LC_P_OSV", {{"КодОсвоб", SqlInt(10)}, {"КодДокум", SqlInt(1)}, {"СерияСправ", SqlText("АБ")},
                                {"N справки", SqlText("123456")}}));
  }
  std::unique_ptr<ui::tCommonViewEditForm> Card(bool insert) {
    data_ = ui::CreateDataSet(Connection(), "LC_P_OSV");
    data_->Open();
    if (insert) data_->Insert();
    std::unique_ptr<ui::tCommonViewEditForm> card =
        ui::CreateFormByCommand(*data_, nullptr, "", insert ? ui::rcInsert : ui::rcModify);
    EXPECT_NE(card, nullptr);  // the card's installer ran while it was prepared
    return card;
  }
  bool Free(const char* field) { return ui::GetRecordController(data_.get())->IsFieldEnabled(field); }
  std::string Text(const char* field) {
    return data_->FieldByName(field).IsNull() ? std::string() : data_->FieldByName(field).AsString();
  }

  std::unique_ptr<ui::TDataSet> data_;
};

TEST_F(LiberDocumentCard, LinkingCopiesAndLocksUnlinkingClearsAndFrees) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(true);
  EXPECT_TRUE(Free("СерияСправ"));
  data_->FieldByName("СерияСправ").set_Value(core::Variant("ЯЯ"));
  data_->FieldByName("КодДокум").set_Value(core::Variant(std::int64_t{1}));
  EXPECT_EQ(Text("СерияСправ"), "АБ");
  EXPECT_EQ(Text("N справки"), "123456");
  EXPECT_FALSE(Free("СерияСправ"));
  EXPECT_FALSE(Free("N справки"));

  data_->FieldByName("КодДокум").set_Value(core::Variant(std::int64_t{2}));  // no series
  EXPECT_EQ(Text("СерияСправ"), "");
  EXPECT_EQ(Text("N справки"), "777");

  data_->FieldByName("КодДокум").Clear();
  EXPECT_EQ(Text("СерияСправ"), "");
  EXPECT_EQ(Text("N справки"), "");
  EXPECT_TRUE(Free("СерияСправ"));
  EXPECT_TRUE(Free("N справки"));
  data_->Cancel();
}

TEST_F(LiberDocumentCard, AStoredLinkedRecordIsLockedWhenTheCardOpens) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(false);
  EXPECT_EQ(Text("СерияСправ"), "АБ");
  EXPECT_FALSE(Free("СерияСправ"));
  EXPECT_FALSE(Free("N справки"));
}

TEST_F(LiberDocumentCard, TheReleaseRecordOutlivesItsClosedCard) {
  Card(false).reset();
  data_->Edit();
  data_->FieldByName("КодДокум").Clear();
  EXPECT_EQ(Text("СерияСправ"), "АБ");  // nothing of the card copies or clears now
  data_->Cancel();
  ui::GetRecordController(data_.get())->PrepareRecord();
}

}  // namespace
