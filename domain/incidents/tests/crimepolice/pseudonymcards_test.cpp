// The pseudonym and cover cards as the program opens them on a criminal-police database:
// the pseudonym card's frame, sections and features, its dismissal reason, the records a
// dismissal asks to correct, the information card's check of its pseudonyms' dismissal,
// the cover card's category pair, and what a closed card leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "qel/core/correctrecords.h"
#include "qel/incidents/pseudonymcards.h"
#include "qel/incidents/pseudonymfeatures.h"
#include "choice_offers.h"
#include "crimepolice_session.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/application.h"
#include "ui/browseralgfield.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// The subject of most card tests. It has no dismissal date, so a test can set one and choose which
// covers and informations conflict with it.
constexpr std::int64_t kPscServing = 1;     // source 1, two covers, two informations
constexpr std::int64_t kPscTrusted = 2;     // source 10
constexpr std::int64_t kPscDismissed = 3;   // dismissed 2026-02-01
// The two informations name kPscServing through different fields, so each belongs to a different
// section of the pseudonym's card.
constexpr std::int64_t kPscInfo = 7500;     // received 2026-02-10 from kPscServing
constexpr std::int64_t kPscThrough = 7502;  // received 2026-02-05 through kPscServing
// Its end, 2026-02-01, is earlier than the dismissals the tests set, so the correction form must
// not ask about it.
constexpr std::int64_t kPscEndedCover = 900;
constexpr std::int64_t kPscOpenCover = 901;
constexpr int kPscPersonCategory = 1;  // the region fixture's persons

core::Variant PscDay(int m, int d) { return core::Variant::FromDateTime(core::EncodeDate(2026, m, d)); }

// Collects a field over the whole dataset and leaves the cursor at the end. Repeated keys merge in
// the set, so it shows which keys are present, not how many rows carry them.
std::set<std::int64_t> PscKeys(ui::TDataSet& rows, const char* field) {
  std::set<std::int64_t> keys;
  for (rows.First(); !rows.Eof(); rows.Next()) keys.insert(rows.FieldByName(field).AsInteger());
  return keys;
}

// The edit frames under a component in tab order (the tree's order): "caption|field".
void PscEditFrames(const ui::TComponent& component, std::vector<std::string>& out) {
  // A frame is written before its own descendants, and the recursion also reaches frames nested in
  // panels. The result is appended to out, so the caller starts with an empty vector; a frame
  // without a caption gives "|КатгОбъект".
  for (ui::TComponent* child : component.Children()) {
    if (auto* edit = dynamic_cast<ui::TEditFrame*>(child)) out.push_back(edit->Caption + "|" + edit->FieldName);
    PscEditFrames(*child, out);
  }
}

// Adds to the session a seeded set of pseudonyms, covers and informations, and helpers that put a
// card on a record, read a section and script the correction form.
class PseudonymCards : public qel_test::CrimePoliceSession {
 protected:
  // The dates are chosen around 2026-02-08, the dismissal the tests try: an ended cover and one
  // receipt lie before it, another receipt lies after it.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Counts 17, 18, 19 along the table list, so O_INFO gets 18, the category given to the
    // information objects further down.
    int category = 17;
    for (const char* table : {"O_OPF", "O_INFO", "O_DELO"})
      Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(category++)}, {"Таблица", SqlText(table)},
                                  {"НазвОбъект", SqlText(table)}, {"Твор.Падеж", SqlText(table)}}));
    Exec(InsertSql("SO_PSEVD", {{"КодПсевд", SqlInt(kPscServing)}, {"НазвПсевд", SqlText("Лис")},
                                {"КодИсточн.", SqlInt(1)}}));
    Exec(InsertSql("SO_PSEVD", {{"КодПсевд", SqlInt(kPscTrusted)}, {"КодИсточн.", SqlInt(10)}}));
    // Dismissed before both receipts, so naming it in either information is a conflict.
    Exec(InsertSql("SO_PSEVD", {{"КодПсевд", SqlInt(kPscDismissed)}, {"ДатаУвольн", SqlDate("2026-02-01")}}));
    // Reason 1 has ДЛ 0, reasons 2 and 3 have ДЛ 1. A pseudonym of source 10 is expected to be
    // offered just 2 and 3, another source the three of them.
    for (const auto& [code, trusted] : {std::pair{1, false}, std::pair{2, true}, std::pair{3, true}})
      Exec(InsertSql("S_ISKLPS", {{"КодИсключ.", SqlInt(code)}, {"Название", SqlText("Основание")},
                                  {"ДЛ", SqlInt(trusted ? 1 : 0)}}));
    // Feature 7 belongs to the other pseudonym and must not appear among the features of
    // kPscServing.
    for (const auto& [pseudonym, feature] : {std::pair{kPscServing, 5}, std::pair{kPscServing, 6}, std::pair{kPscTrusted, 7}})
      Exec(InsertSql("PSVD_OSB", {{"КодПсевдн", SqlInt(pseudonym)}, {"Особеннст.", SqlInt(feature)}}));
    Exec(InsertSql("PSVD_COV", {{"КодПсевдн", SqlInt(kPscServing)}, {"КодОбъекта", SqlInt(kPscEndedCover)},
                                {"ДатаОконч.", SqlDate("2026-02-01")}}));
    // No end date is given: this is the cover that a dismissal must ask about.
    Exec(InsertSql("PSVD_COV", {{"КодПсевдн", SqlInt(kPscServing)}, {"КодОбъекта", SqlInt(kPscOpenCover)}}));
    // Field is the column of O_INFO that names the pseudonym: КодПсевдн for 7500 and ПолучЧерез
    // for 7502. The loop writes kPscServing into that column and leaves the other one out.
    struct {
      std::int64_t Info;
      const char* Field;
      const char* Received;
    } const infos[] = {{kPscInfo, "КодПсевдн", "2026-02-10"}, {kPscThrough, "ПолучЧерез", "2026-02-05"}};
    for (const auto& info : infos) {
      // The information's object is kept under the information's own code.
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(info.Info)}, {"КатгОбъект", SqlInt(18)}}));
      Exec(InsertSql("OB_D_DOP", {{"КодОбъекта", SqlInt(info.Info)}}));
      Exec(InsertSql("O_INFO", {{"КодОпИнф", SqlInt(info.Info)}, {"КодОбъекта", SqlInt(info.Info)},
                                {"Исход. N", SqlText(std::to_string(info.Info))}, {info.Field, SqlInt(kPscServing)},
                                {"ДатаПолуч.", SqlDate(info.Received)}}));
    }
  }

  // The pseudonym's card, for a change of its record.
  ui::tCommonViewEditForm& PseudonymCard(std::int64_t pseudonym) {
    // Opened for viewing and then switched to edit by hand, because the wanted record has to be
    // found before its editing begins.
    ui::tCommonViewEditForm& card = Card("SO_PSEVD", ui::rcView);
    ui::TDataSet& data = *card.DataSet();
    // Stops on the wanted code or at the end; the expectation below tells the two outcomes apart.
    for (data.First(); !data.Eof() && data.FieldByName("КодПсевд").AsInteger() != pseudonym;) data.Next();
    EXPECT_FALSE(data.Eof()) << pseudonym;
    // The record is left in edit state, so a test may set fields at once and has to cancel or post
    // when it is done.
    data.Edit();
    return card;
  }
  // Reports the keys a section lists. An absent section fails the expectation and gives an empty
  // set, so the test goes on instead of reaching through null.
  std::set<std::int64_t> SectionRows(ui::tCommonViewEditForm& card, const char* name, const char* key) {
    auto* section = card.FindComponentAs<ui::TSection_Browser>(name);
    EXPECT_NE(section, nullptr) << name;
    if (!section) return {};
    // The section is opened before its dataset is read, so callers need not open it themselves and
    // may use the dataset afterwards.
    ui::OpenSection(*section);
    return PscKeys(*section->DataSet(), key);
  }
  // The correction form is expected once: its message, the keys of its rows, then what the
  // user does before answering.
  void ExpectCorrection(const char* message, const char* key, std::set<std::int64_t> rows, ui::TModalResult answer,
                        std::function<void()> fix = {}) {
    // The answer is queued before the action that raises the form, and several calls describe the
    // forms in the order they should come.
    port_->Expect(ui::TPromptKind::ModalForm, qel::kCorrectRecordsCaption,
                  ui::TScriptedAnswer::Form(answer, [=, this](ui::TForm& form) {
                    auto* label = form.FindComponentAs<ui::TLabel>("Label_Message");
                    ASSERT_NE(label, nullptr);
                    EXPECT_EQ(label->Caption, message);
                    auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser_Main");
                    ASSERT_NE(browser, nullptr);
                    // Compared before the callback runs, so the rows are those the user was asked
                    // about and not what is left after the correction.
                    EXPECT_EQ(PscKeys(*browser->DataSet(), key), rows);
                    // The callback is optional; an empty std::function tests as false.
                    if (fix) fix();
                  }));
  }
  // Writes straight to the table, standing for the user's edit in the form. The object's code
  // alone finds the row, as the seeded covers have different codes.
  void EndCover(std::int64_t object, const char* end) {
    Exec(qel_test::UpdateSql("PSVD_COV", {{"ДатаОконч.", SqlDate(end)}}, "КодОбъекта", SqlInt(object)));
  }
};

TEST_F(PseudonymCards, TheThreeFramesBindTheirFieldsInTabOrder) {
  // Frames holds the expected "caption|field" pairs. The vectors are compared whole, so a changed
  // caption, a rebound field or a different tab order each fail the case.
  struct {
    const char* Object;
    const char* Group;
    std::vector<std::string> Frames;
  } const cases[] = {
      {"SO_PSEVD", "OsnDataGroupBox",
       {"&Псевдоним|НазвПсевд", "Похож &на|Похож на", "№ де&ла|N дела", "На &связи|На связи", "&Источник|КодИсточн.",
        "Приобр&етён|ДатаПриобр", "Связь приостановл. &до|ПриостанДо", "Перевод из другого ОВД|ИзИногоОВД",
        "Учтен ОП|КодОМ", "Дата|ДатаУвольн", "На осно&вании|КодИсключ.", "Суди&мости|Судимости",
        "Периоди&чность|КодПериод.", "&Финансирование|КодВозмезд"}},
      {"PSVD_COV", "OsnDataGroupBox",
       {"|КатгОбъект", "|КодОбъекта", "Псевдоним|КодПсевдн", "Учтен ОП|КодОМ", "Дата начала|ДатаНачала",
        "Дата окончания|ДатаОконч."}},
      {"PSVD_OSB", "OsnDataGroupBox", {"&Псевдоним|КодПсевдн", "&Особенность|Особеннст.", "Учтён ОП|КодОМ"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Object);
    ui::tCommonViewEditForm& card = Card(c.Object, ui::rcView);
    ui::TComponent* group = card.FindComponent(c.Group);
    ASSERT_NE(group, nullptr);
    // Declared inside the loop because PscEditFrames appends; a shared vector would carry the
    // frames of one card into the next.
    std::vector<std::string> frames;
    PscEditFrames(*group, frames);
    EXPECT_EQ(frames, c.Frames);
  }
  auto* reason = Card("SO_PSEVD", ui::rcView).FindComponentAs<ui::TDBObjectChoice>(qel::kDismissReasonFrame);
  ASSERT_NE(reason, nullptr);
  // The reason and the feature are choices from directories, so the table each one offers is
  // checked besides its field.
  EXPECT_EQ(reason->TableName, "S_ISKLPS");
  auto* feature = Card("PSVD_OSB", ui::rcView).FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Feature");
  ASSERT_NE(feature, nullptr);
  EXPECT_EQ(feature->TableName, "S_TP_AG");
}

// The feature card's choice asks for the concept, then lists the concept's features in the
// features' own choice layout.
TEST_F(PseudonymCards, TheFeatureChoiceListsTheConceptsFeaturesInItsOwnLayout) {
  // One concept with one feature of it, linked by ПонятиеАг, so that the choice has something to
  // pass from its first form to its second.
  Exec(InsertSql("S_PSEVD", {{"ПонятиеАг", "1"}, {"Название", SqlText("Внешность")}}));
  Exec(InsertSql("S_TP_AG", {{"Особеннст.", "5"}, {"ПонятиеАг", "1"}, {"Название", SqlText("Шрам")}}));
  auto* feature = Card("PSVD_OSB", ui::rcModify).FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Feature");
  ASSERT_NE(feature, nullptr);
  EXPECT_EQ(feature->ChoiceLayout, "TP_AG_Choice");
  // The first prompt asks for the concept; it is accepted untouched, with the row the form opens
  // on.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kPseudonymFeatureConceptCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm&) {}));
  // Filled from inside the scripted answer, since the list can be reached just while the form is
  // open. They stay empty if the second form never comes, and the comparisons below then fail.
  std::string layout;
  std::vector<std::string> columns;
  port_->Expect(ui::TPromptKind::ModalForm, feature->Caption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto* list = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                  ASSERT_NE(list, nullptr);
                  layout = list->LayoutName;
                  columns = list->Columns;
                }));
  // False because the second form is cancelled, so no feature is chosen.
  EXPECT_FALSE(feature->EllipsisClick());
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(layout, "TP_AG_Choice");
  EXPECT_EQ(columns, (std::vector<std::string>{"Название", "Особеннст."}));
}

TEST_F(PseudonymCards, TheCardListsItsSectionsFeaturesAndTheInformationThatCameThroughIt) {
  // Feature 5 belongs to concept 1; feature 6 names a concept the directory lacks.
  Exec(InsertSql("S_PSEVD", {{"ПонятиеАг", "1"}, {"Название", SqlText("Внешность")}}));
  Exec(InsertSql("S_TP_AG", {{"Особеннст.", "5"}, {"ПонятиеАг", "1"}, {"Название", SqlText("Шрам")}}));
  // Concept 4 is not inserted into S_PSEVD, so this feature shows its own name with no concept
  // beside it.
  Exec(InsertSql("S_TP_AG", {{"Особеннст.", "6"}, {"ПонятиеАг", "4"}, {"Название", SqlText("Хромота")}}));
  ui::tCommonViewEditForm& card = PseudonymCard(kPscServing);
  auto* list = card.FindComponentAs<ui::TCaptionedPanel>("SectionList1");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Caption, "Р&азделы");
  // Names are taken in the order of the children, so the comparison checks the order of the
  // sections as well as their presence.
  std::vector<std::string> sections;
  for (ui::TComponent* child : list->Children()) sections.push_back(child->Name());
  EXPECT_EQ(sections, (std::vector<std::string>{"Section_Browser1", "Section_Browser2", "Section_Cover",
                                                "Section_LinkedRecord1", "Section_LinkedRecord2", "Section_Browser5"}));
  EXPECT_EQ(card.FindComponentAs<ui::TCaptionedPanel>("SectionListLinks"), nullptr);
  ASSERT_NE(card.FindEditFrame("НазвПсевд"), nullptr);
  EXPECT_EQ(card.FindEditFrame("НазвПсевд")->Caption, "&Псевдоним");

  // The two sections read the same table by different fields: 7500 names the pseudonym in
  // КодПсевдн, 7502 in ПолучЧерез. Neither may show the other's row.
  EXPECT_EQ(SectionRows(card, "Section_Browser1", "КодОпИнф"), (std::set<std::int64_t>{kPscInfo}));
  EXPECT_EQ(SectionRows(card, "Section_Browser2", "КодОпИнф"), (std::set<std::int64_t>{kPscThrough}));
  // The section does not filter by the end date: the ended cover is listed beside the open one.
  EXPECT_EQ(SectionRows(card, "Section_Cover", "КодОбъекта"), (std::set<std::int64_t>{kPscEndedCover, kPscOpenCover}));
  auto* covers = card.FindComponentAs<ui::TSection_Browser>("Section_Cover");
  // Asserted before front() is used, which needs a list that is not empty.
  ASSERT_EQ(covers->AlgFields().size(), 1u);
  EXPECT_EQ(covers->AlgFields().front()->Field().Caption, "Прикрываемый объект");
  EXPECT_EQ(covers->AlgFields().front()->Field().Size, 255);

  auto* features = card.FindComponentAs<ui::TTableBrowser>(qel::kFeaturesBrowser);
  ASSERT_NE(features, nullptr);
  ASSERT_NE(features->DataSet(), nullptr);
  EXPECT_EQ(PscKeys(*features->DataSet(), "Особеннст."), (std::set<std::int64_t>{5, 6}));
  // Each feature shows its concept (through the feature) and its own name.
  EXPECT_EQ(features->Columns, (std::vector<std::string>{"S_PSEVD.Название", "S_TP_AG.Название"}));
  EXPECT_EQ(features->ColumnCaptions, std::vector<std::string>{"S_TP_AG.Название=Особенность"});
  // Holds "concept|feature" pairs, so the result does not depend on the order of the rows.
  std::set<std::string> named;
  ui::TDataSet& rows = *features->DataSet();
  for (rows.First(); !rows.Eof(); rows.Next()) {
    // The concept is two steps away, from the link row to the feature and from there to its
    // concept. When the second step finds nothing the value is null and is written as "-", giving
    // "-|Хромота" for feature 6.
    const core::Variant notion = features->ColumnValue("S_PSEVD.Название");
    named.insert((notion.IsNull() ? std::string("-") : notion.AsString()) + "|" +
                 features->ColumnValue("S_TP_AG.Название").AsString());
  }
  EXPECT_EQ(named, (std::set<std::string>{"Внешность|Шрам", "-|Хромота"}));
  card.DataSet()->Cancel();
}

TEST_F(PseudonymCards, TheDismissalReasonWaitsForTheDateAndFollowsTheSource) {
  ui::tCommonViewEditForm& card = PseudonymCard(kPscServing);
  ui::TDataSet& data = *card.DataSet();
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
  // With no dismissal date there is nothing to give a reason for, so the field is closed; setting
  // the date opens it at once, without a post.
  EXPECT_FALSE(controller.IsFieldEnabled("КодИсключ."));
  data.FieldByName("ДатаУвольн").set_Value(PscDay(3, 1));
  EXPECT_TRUE(controller.IsFieldEnabled("КодИсключ."));

  // Source 10 comes twice: first it narrows the reasons to 2 and 3, then source 4 lifts the limit,
  // then 10 must bring it back.
  struct {
    int Source;
    std::set<std::int64_t> Offered;
  } const cases[] = {{10, {2, 3}}, {4, {1, 2, 3}}, {10, {2, 3}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    data.FieldByName("КодИсточн.").set_Value(core::Variant(c.Source));
    EXPECT_EQ(qel_test::OfferedKeys(Connection(), card, qel::kDismissReasonFrame), c.Offered);
  }
  data.Cancel();
}

TEST_F(PseudonymCards, ALoadedPseudonymOfSourceTenOffersOnlyItsReasons) {
  ui::tCommonViewEditForm& card = PseudonymCard(kPscTrusted);
  // No field is assigned here, unlike in the previous test: the limit must come from the source
  // loaded with the record, not from a change of it.
  EXPECT_EQ(qel_test::OfferedKeys(Connection(), card, qel::kDismissReasonFrame), (std::set<std::int64_t>{2, 3}));
  card.DataSet()->Cancel();
}

TEST_F(PseudonymCards, ADismissalAsksToEndTheCoversThenToCorrectTheLaterInformation) {
  ui::tCommonViewEditForm& card = PseudonymCard(kPscServing);
  ui::TDataSet& data = *card.DataSet();
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
  // February 8 lies after the end of cover 900 (the 1st) and the receipt of 7502 (the 5th), but
  // before the receipt of 7500 (the 10th). So one cover and one information are left to correct.
  data.FieldByName("ДатаУвольн").set_Value(PscDay(2, 8));
  // The open cover is ended in the form; the information received on the 10th is left,
  // and the user gives up.
  ExpectCorrection(qel::SPseudonymUnfinishedCovers, "КодОбъекта", {kPscOpenCover}, ui::mrOk,
                   [this] { EndCover(kPscOpenCover, "2026-02-08"); });
  // Comes second: the informations are asked about after the covers are settled. 7502 is not among
  // the expected rows.
  ExpectCorrection(qel::SPseudonymDismissedBeforeOperInfo, "КодОпИнф", {kPscInfo}, ui::mrCancel);
  // A cancelled correction aborts the whole post, and the record stays in edit with its values,
  // ready for another attempt.
  EXPECT_THROW(controller.Post(), ui::EAbort);
  EXPECT_EQ(data.State(), ui::dsEdit);
  EXPECT_EQ(port_->Problems(), "");

  // A dismissal after every cover ended and every information came saves without a form.
  data.FieldByName("ДатаУвольн").set_Value(PscDay(3, 1));
  // March 1 is later than both cover ends, February 1 and 8, and both receipts. The end of cover
  // 901 was written to the database during the aborted post and still holds. No form is queued, so
  // the post must ask nothing.
  EXPECT_TRUE(controller.Post());
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(data.State(), ui::dsBrowse);
}

TEST_F(PseudonymCards, AnInformationReceivedAfterItsPseudonymsDismissalAsksToCorrectThePseudonym) {
  ui::tCommonViewEditForm& card = Card("OBJECT_OPERINFO", ui::rcView);
  ui::TDataSet& data = *card.DataSet();
  // The card is not moved to a record by hand, so the test first makes sure it opened on 7500,
  // whose receipt is 2026-02-10.
  ASSERT_EQ(data.FieldByName("КодОпИнф").AsInteger(), kPscInfo);
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
  data.Edit();
  // Pseudonym 3 was dismissed on February 1, nine days before the receipt. КодПсевдн still names
  // the serving pseudonym, which has no dismissal date, so the form should list 3 alone.
  data.FieldByName("ПолучЧерез").set_Value(core::Variant(kPscDismissed));
  ExpectCorrection(qel::SOperInfoAfterPseudonymDismissal, "КодПсевд", {kPscDismissed}, ui::mrCancel);
  EXPECT_THROW(controller.Post(), ui::EAbort);
  EXPECT_EQ(port_->Problems(), "");

  // Corrected in the form: the pseudonym is dismissed after the receipt.
  ExpectCorrection(qel::SOperInfoAfterPseudonymDismissal, "КодПсевд", {kPscDismissed}, ui::mrOk, [this] {
    // Moves the dismissal from February 1 to the 10th, the very day of the receipt, and the post
    // goes through on that.
    Exec(qel_test::UpdateSql("SO_PSEVD", {{"ДатаУвольн", SqlDate("2026-02-10")}}, "КодПсевд", SqlInt(kPscDismissed)));
  });
  // The aborted attempt left the edit open, so this posts the same ПолучЧерез value without
  // setting it again.
  EXPECT_TRUE(controller.Post());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(PseudonymCards, TheCoverCardPairsTheObjectWithItsCategory) {
  ui::tCommonViewEditForm& card = Card("PSVD_COV", ui::rcInsert);
  ui::TDataSet& data = *card.DataSet();
  auto* object = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Object");
  ASSERT_NE(object, nullptr);
  // The category belongs to a separate virtual dataset of the card and is set there, not in the
  // cover's own record.
  ui::TDataSet* categories = card.DataSetOfSource("DataSource_Virtual_ObjectCategory");
  ASSERT_NE(categories, nullptr);
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
  // The object cannot be chosen before its category, because the category decides which table the
  // choice reads.
  EXPECT_FALSE(controller.IsFieldEnabled("КодОбъекта"));
  // One assignment does both: it opens the object's field and points its choice at O_LICO, the
  // table of category 1.
  categories->FieldByName("КатгОбъект").set_Value(core::Variant(kPscPersonCategory));
  EXPECT_TRUE(controller.IsFieldEnabled("КодОбъекта"));
  EXPECT_EQ(object->TableName, "O_LICO");
  data.Cancel();
}

// The pseudonym's remarks change only inside the pseudonym's own card.
TEST_F(PseudonymCards, RemarksChangeOnlyInThePseudonymsOwnCard) {
  Exec(InsertSql("PSVD_TXT", {{"КодПсевдн", SqlInt(kPscServing)}, {"Замечания", SqlText("Проверить")}}));
  ui::tCommonViewEditForm& card = PseudonymCard(kPscServing);
  // Also opens the section, which gives it the dataset used on the next step.
  ASSERT_EQ(SectionRows(card, "Section_LinkedRecord2", "КодПсевдн"), (std::set<std::int64_t>{kPscServing}));
  ui::TDataSet& inCard = *card.FindComponentAs<ui::TSection_Browser>("Section_LinkedRecord2")->DataSet();
  // The same table and the same command are refused below; the difference is that this dataset
  // belongs to a section of the pseudonym's card.
  EXPECT_TRUE(ui::CheckRowCommandAccess(inCard, ui::rcModify));
  std::unique_ptr<ui::TDataSet> outside = ui::CreateDataSet(Connection(), "PSVD_TXT");
  outside->Open();
  // Viewing is allowed outside the card, so the refusal that follows concerns changing and not
  // access to the table as a whole.
  EXPECT_TRUE(ui::CheckRowCommandAccess(*outside, ui::rcView));
  EXPECT_FALSE(ui::CheckRowCommandAccess(*outside, ui::rcModify));
  card.DataSet()->Cancel();
}

// A closed card's handlers are gone with it: its dataset and controller go on working and
// ask nothing.
TEST_F(PseudonymCards, AClosedCardLeavesItsRecordControllerWorkingWithoutItsChecks) {
  ui::tCommonViewEditForm& card = PseudonymCard(kPscServing);
  // Taken before the cards are destroyed: the dataset and its controller outlive the form, while
  // the card reference must not be used after the clear.
  ui::TDataSet& data = *card.DataSet();
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
  cards_.clear();
  data.FieldByName("КодИсточн.").set_Value(core::Variant(10));
  // With the card open, this date would raise the forms for cover 901 and information 7500. No
  // answer is queued, so the post succeeds just if neither is asked.
  data.FieldByName("ДатаУвольн").set_Value(PscDay(2, 8));
  EXPECT_TRUE(controller.Post());
  // The features' browser followed this dataset; moving it reaches nothing of the card.
  data.Last();
  data.First();
  EXPECT_EQ(data.FieldByName("КодИсточн.").AsInteger(), 10);

  // The same is repeated for the information card, whose own check of the pseudonym's dismissal
  // must also go with it.
  ui::tCommonViewEditForm& info = Card("OBJECT_OPERINFO", ui::rcView);
  ui::TDataSet& infoData = *info.DataSet();
  cards_.clear();
  infoData.Edit();
  // The conflict that makes an open card ask to correct pseudonym 3; here the record must save
  // without a form.
  infoData.FieldByName("ПолучЧерез").set_Value(core::Variant(kPscDismissed));
  EXPECT_TRUE(ui::GetRecordController(&infoData)->Post());
  // Covers both halves of the test, since the scripted port is shared by the two posts.
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
