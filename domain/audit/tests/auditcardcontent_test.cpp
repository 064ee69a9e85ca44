// What the audit cards compute and open beyond their stored fields: the duration of a report
// run (a calculated field of the run's dataset, however the card's dataset was made), the
// Binary of an audit event (its content type, its two actions and the card's external-editor
// action), and the Down arrow in the edits of an AU_CARD card.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audit_test_session.h"
#include "core/events.h"
#include "os/opener.h"
#include "qel/audit/auditforms.h"
#include "qel/core/datasetrequests.h"
#include "sqlmodel/fluent.h"
#include "ui/actions.h"
#include "ui/blobinput.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectchoice.h"
#include "ui/objectderived.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlBlob;
using qel_test::SqlInt;
using qel_test::SqlText;

class AuditCardContent : public audit_test::AuditTestSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Report runs of 0 s, 59 s, 3725 s and a day.
    const std::vector<std::pair<int, const char*>> runs = {{60, "0"}, {61, "59"}, {62, "3725"}, {63, "86400"}};
    for (const auto& [key, seconds] : runs)
      Exec(InsertSql("AU_RPT", {{"КодПротОтч", SqlInt(key)}, {"Событие", SqlInt(30)}, {"ДлитОтчет", seconds}}));
    // Events with content: a copied report (kind 2, code page 866) without its copy protocol, a
    // text, and content without a kind.
    Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(31)}, {"ВидСобАуд", SqlInt(5)}, {"КодСодБинД", SqlInt(2)},
                                {"Binary", SqlBlob("\x8f\xe0\xa8\xa2\xa5\xe2")}}));
    Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(32)}, {"ВидСобАуд", SqlInt(5)}, {"КодСодБинД", SqlInt(5)},
                                {"Binary", SqlBlob("text")}}));
    Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(33)}, {"ВидСобАуд", SqlInt(5)}, {"Binary", SqlBlob("?")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(50)}, {"Таблица", SqlText("AU_CARD")}}));
    Exec(InsertSql("AU_CARD", {{"Событие", SqlInt(5)}, {"КодТаблицы", SqlInt(50)}, {"ЗначКлюча", SqlText("5")}}));
  }
  void SetUp() override {
    audit_test::AuditTestSession::SetUp();
    previousOpener_ = os::SetFileOpener([this](const std::string& path) { opened_.push_back(path); });
  }
  void TearDown() override {
    os::SetFileOpener(previousOpener_);
    ui::SetBlobViewer({});
    for (const std::string& path : opened_) std::remove(path.c_str());
    audit_test::AuditTestSession::TearDown();
  }
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table, const std::string& keyField, const std::vector<int>& keys) {
    using namespace stmtree;
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), table);
    TColumnExpressionArray values;
    for (int key : keys) values.push_back(Value(core::Variant(key)));
    qel::AddDataSetCondition(*rows, "AuditCardContentRows", QRName("t", keyField)->In(values));
    rows->Open();
    return rows;
  }
  // Stands the rows on the one whose field holds key.
  static void GoTo(ui::TDataSet& rows, const std::string& field, int key) {
    for (rows.First(); !rows.Eof(); rows.Next())
      if (rows.FieldByName(field).AsInteger() == key) return;
    ADD_FAILURE() << "no row " << key;
  }
  // What the edit of the card shows.
  static std::string ShownIn(ui::tCommonViewEditForm& card, const std::string& edit) {
    auto* frame = card.FindComponentAs<ui::TDBEditFrame>(edit);
    if (!frame) return "no edit " + edit;
    ui::TDataSet* data = card.DataSetOf(*frame);
    ui::TField* field = data ? data->FindField(frame->FieldName) : nullptr;
    return field ? field->AsString() : "no field " + frame->FieldName;
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<std::string> opened_;
  os::TFileOpener previousOpener_;
};

// The report run's card shows its duration, following the record; the field is the dataset's,
// computed for every row and gone with the dataset.
TEST_F(AuditCardContent, AReportRunsCardShowsItsDurationForEveryRow) {
  std::unique_ptr<ui::TDataSet> runs = Rows("AU_RPT", "КодПротОтч", {60, 61, 62, 63});
  std::vector<std::string> shown;
  port_->Expect(ui::TPromptKind::ModalForm, "Протокол выполнения отчётов",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                  auto* edit = card.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Duration");
                  ASSERT_NE(edit, nullptr);
                  EXPECT_EQ(edit->Caption, "Длительность");
                  EXPECT_TRUE(edit->ReadOnly);
                  for (runs->First(); !runs->Eof(); runs->Next())
                    shown.push_back(runs->FieldByName("КодПротОтч").AsString() + "=" +
                                    ShownIn(card, "DBEditFrame_Duration"));
                  std::sort(shown.begin(), shown.end());
                }));
  EXPECT_EQ(ui::PerformRowCommand(*runs, ui::rcView), ui::mrCancel);
  EXPECT_EQ(shown, (std::vector<std::string>{"60=0 сек.", "61=59 сек.", "62=1 час. 2 мин. 5 сек.",
                                             "63=24 час. 0 мин. 0 сек."}));
  // The card is gone; the dataset keeps its field and computes it on.
  ui::TField* duration = runs->FindField(qel::kAuditDurationField);
  ASSERT_NE(duration, nullptr);
  EXPECT_TRUE(duration->Calculated());
  EXPECT_EQ(duration->Info().Size, 24);
  GoTo(*runs, "КодПротОтч", 61);
  EXPECT_EQ(duration->AsString(), "59 сек.");
  for (int i = 0; i < runs->FieldCount(); ++i)
    EXPECT_NE(runs->Fields(i).FieldName(), qel::kAuditDurationField) << "nothing added to the stored fields";
  // A new run has no duration yet: nothing is shown.
  runs->Insert();
  EXPECT_TRUE(duration->get_Value().IsNull());
  runs->FieldByName("ДлитОтчет").set_Value(61);
  EXPECT_EQ(duration->AsString(), "1 мин. 1 сек.");
  runs->Cancel();
  runs->Requery();
  ASSERT_NE(runs->FindField(qel::kAuditDurationField), nullptr) << "made again with the fields";
  GoTo(*runs, "КодПротОтч", 63);
  EXPECT_EQ(runs->FindField(qel::kAuditDurationField)->AsString(), "24 час. 0 мин. 0 сек.");
  runs.reset();
}

// A dataset the framework makes for a command from an AU_RPT dataset gets the field as well.
TEST_F(AuditCardContent, ADatasetDerivedFromReportRunsHasTheDuration) {
  std::unique_ptr<ui::TDataSet> runs = Rows("AU_RPT", "КодПротОтч", {62, 63});
  GoTo(*runs, "КодПротОтч", 63);
  ui::TDataSet* made = nullptr;
  auto makeDerived = core::TEventHandler([&](core::TComEvent& event) {
    auto* ask = event.DataAs<ui::TPrepareObjectSearchSectionEvent>();
    if (ask->Source != runs.get()) return core::PassEvent(event);
    ask->DataSet = ui::CreateDataSet(Connection(), "AU_RPT");
    made = ask->DataSet.get();
  });
  core::InstallAppEventHandler(ui::evPrepareObjectSearchSection, makeDerived);
  std::string shown;
  port_->Expect(ui::TPromptKind::ModalForm, "Протокол выполнения отчётов",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                  EXPECT_EQ(card.DataSet(), made);
                  shown = ShownIn(card, "DBEditFrame_Duration");
                }));
  EXPECT_EQ(ui::PerformRowCommand(*runs, ui::rcView), ui::mrCancel);
  core::RemoveAppEventHandler(ui::evPrepareObjectSearchSection, makeDerived);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(shown, "24 час. 0 мин. 0 сек.");
  // A dataset derived from another table gets nothing.
  std::unique_ptr<ui::TDataSet> events = Rows("AUDIT_EV", "КодСобАуд", {32});
  std::unique_ptr<ui::TDataSet> other = ui::CreateDataSet(Connection(), "AU_RPT");
  other->Open();
  ui::AnnounceDerivedObject(*events, *other);
  EXPECT_EQ(other->FindField(qel::kAuditDurationField), nullptr);
  ui::AnnounceDerivedObject(*runs, *other);
  ASSERT_NE(other->FindField(qel::kAuditDurationField), nullptr) << "an open dataset gets it at once";
  ui::AnnounceDerivedObject(*runs, *other);
  EXPECT_EQ(other->CalculatedFieldCount(), 1) << "once";
}

// The Binary of an event: its content type by its kind, its actions off without a kind, a copied
// report shown through its template, other content viewed or opened in the external editor.
TEST_F(AuditCardContent, TheContentOfAnEventIsShownByItsKindAndOpensInTheExternalEditor) {
  std::unique_ptr<ui::TDataSet> events = Rows("AUDIT_EV", "КодСобАуд", {31, 32, 33});
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*events, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  ui::TDBEditFrame* binary = card->FindEditFrame("Binary");
  ASSERT_NE(binary, nullptr);
  ui::TBlobInput* input = ui::FindBlobInput(*binary);
  ASSERT_NE(input, nullptr);
  ui::TActionComponent* external = ui::FindAction(card->Root(), "OpenContentExternal");
  ASSERT_NE(external, nullptr);
  EXPECT_EQ(external->Caption, "Открыть содержимое во внешнем редакторе");
  std::vector<std::string> viewed;
  ui::SetBlobViewer([&](const core::Bytes& content, const ui::TContentType& type) {
    viewed.push_back(type.Id + ":" + std::string(content.begin(), content.end()));
  });
  const std::string noCopy =
      "Не найдена связанная запись в \"Протоколе копирования данных\".\r\nПоказ содержимого невозможен.";
  auto refusal = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const core::EError& e) {
      return std::string(e.what());
    }
    return std::string("nothing raised");
  };

  GoTo(*events, "КодСобАуд", 31);
  // Event 31: a copied report (kind 2) goes to its template, whose copy protocol is missing.
  EXPECT_EQ(input->ContentType().Id, "97XMCBBBH");
  EXPECT_EQ(input->ContentType().Params.at("encoding"), "cp866");
  EXPECT_TRUE(ui::UpdateAction(input->ViewAction()));
  EXPECT_EQ(refusal([&] { ui::ExecuteAction(input->ViewAction()); }), noCopy);
  EXPECT_EQ(refusal([&] { ui::ExecuteAction(*external); }), noCopy);
  EXPECT_TRUE(viewed.empty());
  EXPECT_TRUE(opened_.empty());

  // Event 32: a text, viewed as such and opened in the external editor through the card's action.
  GoTo(*events, "КодСобАуд", 32);
  EXPECT_EQ(input->ContentType().Id, "97XMCBBBH");
  EXPECT_TRUE(input->ContentType().Params.empty());
  EXPECT_TRUE(ui::ExecuteAction(input->ViewAction()));
  EXPECT_EQ(viewed, (std::vector<std::string>{"97XMCBBBH:text"}));
  EXPECT_TRUE(ui::ExecuteAction(*external));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(FileText(opened_[0]), "text");

  // Event 33: content without a kind: every action is off.
  GoTo(*events, "КодСобАуд", 33);
  EXPECT_EQ(input->ContentType().Id, "");
  EXPECT_FALSE(ui::UpdateAction(input->ViewAction()));
  EXPECT_FALSE(ui::UpdateAction(input->OpenExternalAction()));
  EXPECT_FALSE(ui::UpdateAction(*external));
  EXPECT_FALSE(ui::ExecuteAction(*external));
  EXPECT_EQ(viewed.size(), 1u);
  EXPECT_EQ(opened_.size(), 1u);

  // The card goes, its input and helper with it; the dataset moves on without them.
  card.reset();
  events->First();
  EXPECT_EQ(events->FieldByName("КодСобАуд").AsString(), "31");
}

// The Down arrow without a modifier in the key or description edit opens the audited record as
// the action does; other keys and a row whose record cannot be opened do nothing.
TEST_F(AuditCardContent, TheDownArrowInTheEditsOfACardOpenedRowOpensTheRecord) {
  std::unique_ptr<ui::TDataSet> rows = Rows("AU_CARD", "Событие", {5});
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  auto* key = card->FindComponentAs<ui::TDBEditFrame>("EditKey");
  auto* description = card->FindComponentAs<ui::TDBEditFrame>("EditDescription");
  ASSERT_NE(key, nullptr);
  ASSERT_NE(description, nullptr);
  key->KeyDown(ui::kKeyDownArrow, 1);  // with Shift
  description->KeyDown(ui::kKeyDelete);
  int opened = 0;
  for (ui::TDBEditFrame* edit : {key, description}) {
    port_->Expect(ui::TPromptKind::ModalForm, "Просмотры карточек",
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    auto& shown = dynamic_cast<ui::tCommonViewEditForm&>(form);
                    EXPECT_EQ(shown.DataSet()->FieldByName("Событие").AsString(), "5");
                    ++opened;
                  }));
    edit->KeyDown(ui::kKeyDownArrow);
  }
  EXPECT_EQ(opened, 2);
  // The card goes; its edits with it.
  card.reset();
  core::SendEvent(ui::GetRecordController(rows.get()), ui::evPrepareRecord, nullptr);
}

}  // namespace
