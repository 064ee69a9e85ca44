// The statuses of a person card's link sections: by the categories the types of the
// person's relations join; none on a new record; computed anew after the card moves.
#include <gtest/gtest.h>

#include <map>

#include "qel/core/sectionhandlers.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/sectionlist.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

constexpr const char* kStatusPersonCardFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";

class LinkSectionStatus : public qel_test::QelSession {
 protected:
  void SetUp() override {
    ui::RegisterFrameResource(kStatusPersonCardFrame, [](ui::TComponent&) {});
    QelSession::SetUp();
  }
  void TearDown() override {
    data_.reset();
    QelSession::TearDown();
    ui::UnRegisterFrameResource(kStatusPersonCardFrame);
  }
  // Persons 1 (related to person 2 only), 2 and 3 (no relations); type 10 joins persons.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    for (int code : {1, 2, 3}) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(code)}, {"КатгОбъект", SqlInt(1)}}));
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(code)}, {"КодОбъекта", SqlInt(code)}}));
    }
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(10)}, {"Откуда", SqlInt(1)}, {"Куда", SqlInt(1)}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(12)}, {"Откуда", SqlInt(1)}, {"Куда", SqlInt(2)}}));
    Exec(InsertSql("A_RELAT",
                   {{"id_RELAT", SqlInt(1)}, {"ТипСвязи", SqlInt(10)}, {"Связь от", SqlInt(1)}, {"Связь к", SqlInt(2)}}));
  }
  std::unique_ptr<ui::tCommonViewEditForm> Card(std::int64_t code, ui::TRowCommand command = ui::rcModify) {
    data_ = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
    data_->Open();
    if (command == ui::rcInsert) {
      data_->Insert();
    } else {
      for (data_->First(); !data_->Eof(); data_->Next())
        if (data_->FieldByName("КодОбъекта").AsInteger() == code) break;
    }
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", command);
    EXPECT_NE(card, nullptr);
    return card;
  }
  // Section -> status after a refresh of the card's list.
  static std::map<std::string, int> Refresh(ui::tCommonViewEditForm& card) {
    std::map<std::string, int> out;
    ui::TComponent* list = card.FindComponent(qel::kRelationSectionList);
    if (!list) return out;
    ui::RefreshSectionStatuses(*list);
    for (ui::TComponent* child : list->Children())
      if (auto* section = dynamic_cast<ui::TSection_Browser*>(child)) out[section->Section] = ui::SectionStatus(*section);
    return out;
  }
  std::unique_ptr<ui::TDataSet> data_;
};

TEST_F(LinkSectionStatus, OnlyThePersonsSectionOfAPersonWithPersonRelationsHasData) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(1);
  const std::map<std::string, int> expected{{"O_LICO", 2}, {"O_SOBIT", 1}, {"O_ORGANZ", 1}};
  EXPECT_EQ(Refresh(*card), expected);
  // The mirror side: person 2 is in "Связь к" of the same person-to-person type.
  card = Card(2);
  EXPECT_EQ(Refresh(*card), expected);
}

TEST_F(LinkSectionStatus, ANewRecordHasNoStatusAndAMoveComputesThemAnew) {
  std::unique_ptr<ui::tCommonViewEditForm> fresh = Card(0, ui::rcInsert);
  const std::map<std::string, int> none{{"O_LICO", 0}, {"O_SOBIT", 0}, {"O_ORGANZ", 0}};
  EXPECT_EQ(Refresh(*fresh), none);
  data_->Cancel();
  fresh.reset();

  std::unique_ptr<ui::tCommonViewEditForm> card = Card(1);
  EXPECT_EQ(Refresh(*card).at("O_LICO"), 2);
  // Without a move the list is not answered again: the statuses stay as they are.
  Exec(qel_test::UpdateSql("SPR045", {{"Куда", SqlInt(2)}}, "ТипСвязи", "10"));
  EXPECT_EQ(Refresh(*card).at("O_LICO"), 2);
  for (data_->First(); !data_->Eof(); data_->Next())
    if (data_->FieldByName("КодОбъекта").AsInteger() == 3) break;
  const std::map<std::string, int> empty{{"O_LICO", 1}, {"O_SOBIT", 1}, {"O_ORGANZ", 1}};
  EXPECT_EQ(Refresh(*card), empty);
}

}  // namespace
