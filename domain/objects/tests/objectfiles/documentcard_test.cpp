// The document card: the state warning over Frame_DOC on every scroll to a document whose
// state forbids editing (and only once the card is on screen), none for other states; the
// issuing subdivision enabled only for document types of group 46.
#include "qel/objects/documentcard.h"

#include <gtest/gtest.h>

#include "core/events.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

class DocumentCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    Exec(InsertSql("SPR031", {{"КодСостоян", SqlInt(5)}, {"НазвСост.", SqlText("Утрачен")}}));
    Exec(InsertSql("SPR031", {{"КодСостоян", SqlInt(1)}, {"НазвСост.", SqlText("Действителен")}}));
    for (int state : {5, 6}) Exec(InsertSql("GRDOCSTS", {{"ГруппаЗап", SqlInt(155)}, {"КодСостоян", SqlInt(state)}}));
    Exec(InsertSql("GRDOCSTS", {{"ГруппаЗап", SqlInt(154)}, {"КодСостоян", SqlInt(1)}}));
    Exec(InsertSql("GR_DOC", {{"ТипДокум", SqlInt(21)}, {"КодГрупДок", SqlInt(46)}}));
    Exec(InsertSql("GR_DOC", {{"ТипДокум", SqlInt(22)}, {"КодГрупДок", SqlInt(45)}}));
    // Documents 1..3: a lost one, a valid one, one of a locked state without a name.
    const int states[] = {5, 1, 6};
    // The document card stands on the accounting object of each document.
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(5)}, {"Таблица", SqlText("O_DOC")}, {"НазвОбъект", SqlText("Документ")}}));
    for (int i = 1; i <= 3; ++i) Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(i)}, {"КатгОбъект", SqlInt(5)}}));
    for (int i = 0; i < 3; ++i)
      Exec(InsertSql("O_DOC", {{"КодДокум", SqlInt(i + 1)}, {"КодОбъекта", SqlInt(i + 1)},
                               {"ТипДокум", SqlInt(21)}, {"КодСостоян", SqlInt(states[i])}}));
  }
  std::unique_ptr<ui::tCommonViewEditForm> Card(ui::TRowCommand command = ui::rcView) {
    data_ = ui::CreateDataSet(Connection(), "O_DOC");
    data_->Open();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", command);
    EXPECT_NE(card, nullptr);
    card->Root().Add(std::make_unique<ui::TCaptionedPanel>("Frame_DOC"));
    return card;
  }
  std::vector<std::string> Hints() {
    std::vector<std::string> texts;
    for (const ui::TShownItem& item : port_->Shown(ui::TPromptKind::Hint)) texts.push_back(item.Text);
    return texts;
  }
  bool IssuingOfficeEnabled() { return ui::GetRecordController(data_.get())->IsFieldEnabled("КодПодрПВС"); }

  std::unique_ptr<ui::TDataSet> data_;
};

TEST_F(DocumentCard, ALockedStateIsHintedOnEveryScrollToItOnceTheCardIsShown) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card();
  qel::InstallFormHandlers_Document(*card);
  EXPECT_TRUE(Hints().empty());  // the card is not on screen yet
  core::SendEvent(card.get(), ui::evFormShow, nullptr);
  const std::string lost = "Состояние данного документа \"Утрачен\"!\r\nЗапрещена операция редактирования такого документа!";
  EXPECT_EQ(Hints(), std::vector<std::string>{lost});
  data_->Next();  // valid: no hint
  EXPECT_EQ(Hints().size(), 1u);
  data_->Next();  // locked state without a name
  data_->First();
  EXPECT_EQ(Hints(), (std::vector<std::string>{
                         lost, "Состояние данного документа \"\"!\r\nЗапрещена операция редактирования такого документа!",
                         lost}));
}

TEST_F(DocumentCard, TheIssuingSubdivisionFollowsTheDocumentTypesGroup) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card(ui::rcModify);
  qel::InstallFormHandlers_Document(*card);
  EXPECT_TRUE(IssuingOfficeEnabled());
  data_->Edit();
  data_->FieldByName("ТипДокум").set_Value(core::Variant(22));
  EXPECT_FALSE(IssuingOfficeEnabled());
  data_->FieldByName("ТипДокум").Clear();
  EXPECT_FALSE(IssuingOfficeEnabled());
  data_->FieldByName("ТипДокум").set_Value(core::Variant(21));
  EXPECT_TRUE(IssuingOfficeEnabled());
  data_->Cancel();
}

TEST_F(DocumentCard, ACardWithoutFrameDocIsRefused) {
  data_ = ui::CreateDataSet(Connection(), "O_DOC");
  data_->Open();
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcView);
  EXPECT_THROW(qel::InstallFormHandlers_Document(*card), core::EError);
}

TEST_F(DocumentCard, TheDocumentCardOpensOnItsStoredFrameWithItsRules) {
  data_ = ui::CreateDataSet(Connection(), "OBJECT_DOCUMENT");
  data_->Open();
  ASSERT_FALSE(data_->IsEmpty());
  {
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcView);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->FindComponent("Frame_DOC"), nullptr);
    core::SendEvent(card.get(), ui::evFormShow, nullptr);
    EXPECT_EQ(Hints().size(), 1u);
    EXPECT_TRUE(IssuingOfficeEnabled());  // type 21 is of group 46
  }
  // Closed, the card hints nothing more while its dataset scrolls on.
  data_->Next();
  data_->Next();
  data_->First();
  EXPECT_EQ(Hints().size(), 1u);
}

}  // namespace
