// What the audit record cards show: the duration text, the content types of an event's
// Binary, the description of an identification, the AURPTOBJ object's table, the AU_CARD
// row's audited record, and a copied report shown through its template with every refusal.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "qel/audit/auditforms.h"
#include "audit_test_session.h"
#include "ui/application.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dbobject.h"
#include "ui/recordcontroller.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/objectdescription.h"
#include "ui/reportbytemplateviewer.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlBlob;
using qel_test::SqlInt;
using qel_test::SqlText;

// The leading unit is the largest one that is not zero, and every smaller unit is then written
// even when it is zero. Hours are the largest unit.
TEST(AuditDuration, SecondsMinutesAndHoursWithoutDays) {
  struct Case {
    std::int64_t Seconds;
    const char* Text;
  };
  // 3725 is 1 × 3600 + 2 × 60 + 5, and a full day of 86400 stays 24 hours. A negative duration
  // carries one sign, on its leading unit: -61 gives "-1 мин. 1 сек.".
  for (const Case& c : {Case{0, "0 сек."}, Case{59, "59 сек."}, Case{60, "1 мин. 0 сек."},
                        Case{3725, "1 час. 2 мин. 5 сек."}, Case{86400, "24 час. 0 мин. 0 сек."},
                        Case{-61, "-1 мин. 1 сек."}, Case{-5, "-5 сек."}})
    EXPECT_EQ(qel::AuditDurationText(c.Seconds), c.Text) << c.Seconds;
}

TEST(AuditContentType, ByTheContentKindOfTheEvent) {
  struct Case {
    core::Variant Kind;
    const char* Id;
    bool Cp866;
  };
  // Kinds 2, 4 and 5 share one content type and differ only in the encoding parameter, which 5
  // lacks. An unlisted kind such as 7 and a null kind both give an empty type instead of an error.
  for (const Case& c : {Case{core::Variant(1), "K7NF1NR4D", false}, Case{core::Variant(2), "97XMCBBBH", true},
                        Case{core::Variant(4), "97XMCBBBH", true}, Case{core::Variant(5), "97XMCBBBH", false},
                        Case{core::Variant(6), "HQ72GNHU5", false}, Case{core::Variant(7), "", false},
                        Case{core::Variant::Null(), "", false}}) {
    const qel::TAuditContentType type = qel::AuditBinaryContentType(c.Kind);
    EXPECT_EQ(type.Id, c.Id) << c.Kind.AsString();
    // The count is checked first because at() throws for a missing key; an absent encoding is
    // compared as an empty string.
    EXPECT_EQ(type.Params.count("encoding") ? type.Params.at("encoding") : "", c.Cp866 ? "cp866" : "");
  }
}

// The shown report's files, read while the viewer has them.
struct AuditFormsShown {
  std::string Data;
  std::string Template;
  std::string TemplateExtension;
  int Mode = 0;
};

// Puts a recording viewer in place of the real one for the length of a test, so a report that
// would be shown leaves its files' contents and mode in shown_.
class AuditForms : public audit_test::AuditTestSession {
 protected:
  void SetUp() override {
    AuditTestSession::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be checked
    // here before going on.
    if (HasFatalFailure()) return;
    // The replaced viewer is kept so that TearDown can put it back. The new one captures this and
    // must not outlive the fixture.
    previousViewer_ = ui::SetReportByTemplateViewer([this](const std::string& data, const std::string& templ, int mode) {
      shown_.Data = ReadFile(data);
      shown_.Template = ReadFile(templ);
      // The extension keeps its dot, as in ".rtf". A path with no dot at all would make substr
      // throw, since rfind then returns npos.
      shown_.TemplateExtension = templ.substr(templ.rfind('.'));
      shown_.Mode = mode;
    });
  }
  void TearDown() override {
    ui::SetReportByTemplateViewer(previousViewer_);
    AuditTestSession::TearDown();
  }
  // Reads in binary mode so that line ends and the UTF-8 text arrive byte for byte. A file that
  // cannot be opened gives an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(50)}, {"Таблица", SqlText("AU_CARD")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(51)}, {"Таблица", SqlText("TAB_PRT")}}));
    // Event 5 records a view of record 701 in table 1, which the tests resolve to O_LICO. The row
    // is itself a record of AU_CARD, so it can also be opened as an audited record of table 50.
    Exec(InsertSql("AU_CARD", {{"Событие", SqlInt(5)}, {"КодТаблицы", SqlInt(1)}, {"ЗначКлюча", SqlText("701")}}));
    Exec(InsertSql("STAT_REG", {{"КодРегСтан", SqlInt(8)}, {"Доп_адрес", SqlText("02:00:00:00:00:0b")}}));
    // The MAC address is reached through station 8, while the IP address is on this row. User 999
    // yields an empty name in the expected description.
    Exec(InsertSql("IDENTIF", {{"КодИдентиф", SqlInt(900)}, {"КодРегСтан", SqlInt(8)}, {"IP_адрес", SqlText("192.0.2.11")},
                               {"Пользоват", SqlInt(999)}}));
    Exec(InsertSql("S_AU_SRC", {{"КодИстЭксп", SqlInt(5)}, {"Наименован", SqlText("Изображение карточки")}}));
    Exec(InsertSql("S_STRGTP", {{"КодТипРес", SqlInt(2)}, {"Наименован", SqlText("Папка")}}));
    // Report run 100 of stored report 55 (template container), 101 its export, 102 a card's
    // image, 103 an export whose report is not stored, 104 one of a folder, 105 of no archive.
    const std::string container = archives::WriteZipArchive(
        {{"report.json", "{}"}, {"TEMPLATE.rtf", "{\\rtf1 шаблон}"}, {"REPORT", "{\"open_mode\": 0}"}});
    struct Stored {
      int Code;
      int Kind;
      std::string Data;
    };
    // 56 holds the same good container as 55, so only its kind 2 can cause the refusal. 57 gets
    // past the kind check and fails because its data is no archive; 58 is a real archive with no
    // template entry.
    for (const Stored& s : {Stored{55, 4, container}, Stored{56, 2, container}, Stored{57, 8, "not an archive"},
                            Stored{58, 4, archives::WriteZipArchive({{"report.json", "{}"}})}})
      Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(s.Code)}, {"КодТипРес", SqlInt(s.Kind)},
                                 {"Описание", SqlText("Отчёт " + std::to_string(s.Code))}, {"BinData", SqlBlob(s.Data)}}));
    struct Run {
      int Report;
      int Export;
      int Storage;
      int Source;
    };
    // Numbers the AU_RPT rows from 1, apart from the event codes.
    int protocol = 1;
    // Each run breaks at most one link: 110 points to resource 77, which is not seeded, and 150
    // has a good resource but copy source 5. Only run 100 is complete.
    for (const Run& r : {Run{100, 101, 55, 4}, Run{110, 111, 77, 4}, Run{120, 121, 56, 4}, Run{130, 131, 57, 4},
                         Run{140, 141, 58, 4}, Run{150, 151, 55, 5}}) {
      Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(r.Report)}, {"ВидСобАуд", SqlInt(3)},
                                  {"ОписСобАуд", SqlText("Гл. меню: Сводка")}}));
      Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(r.Export)}, {"ВидСобАуд", SqlInt(5)}}));
      // With the next insert this forms the chain the viewer code follows. For export 101,
      // AU_EXPRT names report event 100, AU_RPT leads from 100 to resource 55, and DSKSTRG holds
      // the container of 55.
      Exec(InsertSql("AU_RPT", {{"КодПротОтч", SqlInt(protocol++)}, {"Событие", SqlInt(r.Report)},
                                {"КодХран", SqlInt(r.Storage)}}));
      Exec(InsertSql("AU_EXPRT", {{"Событие", SqlInt(r.Export)}, {"ПредшСобыт", SqlInt(r.Report)},
                                  {"ОткудКопир", SqlInt(r.Source)}}));
    }
  }
  // Returns the refusal's text, or an empty string when the content was shown. Only core::EError
  // is caught, so an exception of another kind escapes and fails the test.
  std::string ShowFailure(int event) {
    try {
      // The four bytes stand for the copied report itself; on success the recording viewer reads
      // them back as "data".
      qel::ShowAuditContentByTemplate(Connection(), core::Variant(event), core::Bytes{'d', 'a', 't', 'a'});
    } catch (const core::EError& e) {
      return e.what();
    }
    return "";
  }
  AuditFormsShown shown_;
  // Holds the viewer that was installed before the test, for TearDown to restore.
  ui::TReportByTemplateViewer previousViewer_;
};

TEST_F(AuditForms, ACopiedReportIsShownThroughTheTemplateOfItsStoredContainer) {
  // This call has to come first, because it fills shown_ for the checks below.
  EXPECT_EQ(ShowFailure(101), "");
  EXPECT_EQ(shown_.Data, "data");
  // The text comes from the container's TEMPLATE.rtf entry, and the extension checked next matches
  // that entry's name, so the viewer can tell the template's format.
  EXPECT_EQ(shown_.Template, "{\\rtf1 шаблон}");
  EXPECT_EQ(shown_.TemplateExtension, ".rtf");
  EXPECT_EQ(shown_.Mode, 0) << "the open mode of the container's report form";
}

// The cases follow the chain from its start: no export record for 999, an unsupported copy source,
// a missing resource, an unsupported resource kind, then a resource with no usable template. The
// last two give the same message apart from the resource's description.
TEST_F(AuditForms, EachMissingLinkOfTheChainIsNamed) {
  struct Case {
    int Event;
    std::string Message;
  };
  for (const Case& c : std::vector<Case>{
           {999, "Не найдена связанная запись в \"Протоколе копирования данных\".\r\nПоказ содержимого невозможен."},
           {151, "Показ содержимого для Источника данных \"Изображение карточки\" не реализован. Обратитесь к "
                 "разработчику."},
           {111, "Не найдена связанная запись о выполняемом отчёте в хранилище.\r\nПоказ содержимого невозможен."},
           {121, "Показ содержимого для отчёта из Хранилища типа \"Папка\" не реализован\r\nОбратитесь к разработчику"},
           {131, "В ресурсе 'Отчёт 57' хранилища должен содержаться архив 7z отчёта с шаблоном. Содержится не архив или "
                 "поврежденный архив."},
           {141, "В ресурсе 'Отчёт 58' хранилища должен содержаться архив 7z отчёта с шаблоном. Содержится не архив или "
                 "поврежденный архив."},
       })
    EXPECT_EQ(ShowFailure(c.Event), c.Message) << c.Event;
  // Checked once after all six cases: shown_ is still in its initial state, so each refusal came
  // before the viewer was called.
  EXPECT_EQ(shown_.Data, "") << "nothing shown";
}

// The text joins fields of IDENTIF with the address of the station it refers to. The user part
// stays in place even when the name is empty, which leaves the space before the comma.
TEST_F(AuditForms, AnIdentificationIsDescribedByItsUserAndAddresses) {
  std::string description;
  ASSERT_TRUE(ui::TryGetObjectDescription(Connection(), "IDENTIF", "КодИдентиф", core::Variant(900), description));
  EXPECT_EQ(description, "Пользователь , IP-адрес 192.0.2.11, MAC-адрес 02:00:00:00:00:0b");
}

TEST_F(AuditForms, TheObjectCodesTableIsCaptionedByItsName) {
  std::string table;
  std::string caption;
  ASSERT_TRUE(qel::TryGetAuditObjectTable(Connection(), core::Variant(50), table, caption));
  EXPECT_EQ(table + "/" + caption, "AU_CARD/Просмотры карточек");
  ASSERT_TRUE(qel::TryGetAuditObjectTable(Connection(), core::Variant(51), table, caption));
  EXPECT_EQ(table, "TAB_PRT");
  // Code 52 has no S_TABLES row in this fixture, so the lookup reports false instead of throwing.
  EXPECT_FALSE(qel::TryGetAuditObjectTable(Connection(), core::Variant(52), table, caption));
}

// Two conditions are tested in turn: the table must have one key field, and a record with the
// given key must exist.
TEST_F(AuditForms, TheAuditedRecordOpensOnlyForATableWithASingleKey) {
  std::string table;
  std::string key;
  EXPECT_TRUE(qel::TryGetAuditedRecordTable(Connection(), core::Variant(1), table, key));
  EXPECT_EQ(table + "/" + key, "O_LICO/КодЛица");
  // TAB_PRT's key has two fields: no record to open.
  EXPECT_FALSE(qel::TryGetAuditedRecordTable(Connection(), core::Variant(51), table, key));
  // Both strings still held "O_LICO" and "КодЛица" from the successful call above, so this shows
  // that a refusal clears them.
  EXPECT_EQ(table + key, "");
  EXPECT_FALSE(qel::OpenAuditedRecord(Connection(), core::Variant(51), "1"));
  EXPECT_FALSE(qel::OpenAuditedRecord(Connection(), core::Variant(50), "6")) << "the record is gone";
  // Pasted into a condition, this text would match row 5 and open a card; as a key value it
  // matches no record.
  EXPECT_FALSE(qel::OpenAuditedRecord(Connection(), core::Variant(50), "5 OR 1=1")) << "no key text spliced";
  std::string opened;
  // The answer must be queued before the call that opens the modal form. The callback reads the
  // field while the form is still alive.
  port_->Expect(ui::TPromptKind::ModalForm, "Просмотры карточек",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&opened](ui::TForm& form) {
                  // If the form were of another class, opened would stay empty and the comparison
                  // below would fail.
                  if (auto* card = dynamic_cast<ui::tCommonViewEditForm*>(&form))
                    opened = card->DataSet()->FieldByName("ЗначКлюча").AsString();
                }));
  // The result tells that the card was opened, not how it was closed: the scripted answer is a
  // cancel.
  EXPECT_TRUE(qel::OpenAuditedRecord(Connection(), core::Variant(50), "5"));
  EXPECT_EQ(opened, "701") << "the audited record's own card";
}

}  // namespace

namespace {

// Unlike AuditForms, where row 5 names a person, this fixture has three AU_CARD rows that cover
// one outcome each, and the test walks them in the order 5, 6, 7.
class AuditCardRows : public audit_test::AuditTestSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(qel_test::InsertSql("S_TABLES", {{"КодТаблицы", qel_test::SqlInt(50)}, {"Таблица", qel_test::SqlText("AU_CARD")}}));
    Exec(qel_test::InsertSql("S_TABLES", {{"КодТаблицы", qel_test::SqlInt(51)}, {"Таблица", qel_test::SqlText("TAB_PRT")}}));
    // Row 5 names itself (a single key); row 6 a record of TAB_PRT (a composite key).
    Exec(qel_test::InsertSql("AU_CARD", {{"Событие", qel_test::SqlInt(5)}, {"КодТаблицы", qel_test::SqlInt(50)},
                                         {"ЗначКлюча", qel_test::SqlText("5")}}));
    Exec(qel_test::InsertSql("AU_CARD", {{"Событие", qel_test::SqlInt(6)}, {"КодТаблицы", qel_test::SqlInt(51)},
                                         {"ЗначКлюча", qel_test::SqlText("1")}}));
    // Row 7 names an identification, which has a description.
    Exec(qel_test::InsertSql("S_TABLES", {{"КодТаблицы", qel_test::SqlInt(52)}, {"Таблица", qel_test::SqlText("IDENTIF")}}));
    Exec(qel_test::InsertSql("STAT_REG", {{"КодРегСтан", qel_test::SqlInt(8)}, {"Доп_адрес", qel_test::SqlText("02:00:00:00:00:0b")}}));
    Exec(qel_test::InsertSql("IDENTIF", {{"КодИдентиф", qel_test::SqlInt(900)}, {"КодРегСтан", qel_test::SqlInt(8)},
                                         {"IP_адрес", qel_test::SqlText("192.0.2.11")}}));
    Exec(qel_test::InsertSql("AU_CARD", {{"Событие", qel_test::SqlInt(7)}, {"КодТаблицы", qel_test::SqlInt(52)},
                                         {"ЗначКлюча", qel_test::SqlText("900")}}));
  }
  // What an edit of the card's frame shows.
  static std::string Shown(ui::tCommonViewEditForm& card, const std::string& edit) {
    auto* frame = card.FindComponentAs<ui::TDBEditFrame>(edit);
    if (!frame) return "no edit " + edit;
    ui::TDataSet* data = card.DataSetOfSource(frame->DataSourceName);
    return data ? data->FieldByName(frame->FieldName).AsString() : "no data";
  }
  // The caller owns the dataset, which is open on its first row. It has to stay alive while a card
  // works on it.
  std::unique_ptr<ui::TDataSet> Rows() {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "AU_CARD");
    rows->Open();
    return rows;
  }
};

TEST_F(AuditCardRows, TheOpenRecordActionFollowsTheRowAndOpensTheAuditedRecordsCard) {
  std::unique_ptr<ui::TDataSet> rows = Rows();
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  ui::TActionComponent* open = ui::FindAction(card->Root(), "OpenRecord");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->Caption, "Открыть запись");
  EXPECT_TRUE(ui::UpdateAction(*open));
  EXPECT_EQ(Shown(*card, "EditKey"), "5");
  // Row 5 names a record of AU_CARD, for which no description is shown; the edit is there but
  // empty.
  EXPECT_EQ(Shown(*card, "EditDescription"), "");
  ASSERT_NE(card->FindComponentAs<ui::TLabel>("LabelKey"), nullptr);
  EXPECT_EQ(card->FindComponentAs<ui::TLabel>("LabelKey")->Caption, "Запись");
  std::string opened;
  port_->Expect(ui::TPromptKind::ModalForm, "Просмотры карточек",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&opened](ui::TForm& form) {
                  if (auto* shown = dynamic_cast<ui::tCommonViewEditForm*>(&form))
                    opened = shown->DataSet()->FieldByName("Событие").AsString();
                }));
  // Row 5 names table 50, AU_CARD, and key 5, so the card that opens shows that same row and
  // opened becomes "5".
  EXPECT_TRUE(ui::ExecuteAction(*open));
  EXPECT_EQ(opened, "5");
  // The next row names a table with a composite key: nothing to open.
  rows->Next();
  // The test sends this event itself after each move, so that the card and its action take up the
  // new current row.
  core::SendEvent(ui::GetRecordController(rows.get()), ui::evPrepareRecord, nullptr);
  EXPECT_FALSE(ui::UpdateAction(*open));
  // Execution is refused as well, not just the enabled state, and no form is expected on the port
  // at this point.
  EXPECT_FALSE(ui::ExecuteAction(*open));
  EXPECT_EQ(Shown(*card, "EditKey"), "1");
  EXPECT_EQ(Shown(*card, "EditDescription"), "");
  // An identification is described.
  rows->Next();
  core::SendEvent(ui::GetRecordController(rows.get()), ui::evPrepareRecord, nullptr);
  EXPECT_TRUE(ui::UpdateAction(*open));
  EXPECT_EQ(Shown(*card, "EditKey"), "900");
  EXPECT_EQ(Shown(*card, "EditDescription"), "Пользователь , IP-адрес 192.0.2.11, MAC-адрес 02:00:00:00:00:0b");
  // The card goes; its dataset's controller is driven on without it.
  card.reset();
  rows->First();
  // There is no value to compare here. The step passes if the controller no longer reaches into
  // the destroyed card.
  core::SendEvent(ui::GetRecordController(rows.get()), ui::evPrepareRecord, nullptr);
}

}  // namespace
