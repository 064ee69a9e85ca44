// Help texts of cards on a middleware session: the RTF window (brought forward by a second
// click), PDF files written under safe names in the private temporary folder and opened
// through the opener hook, the help table chosen by "6NB45Q9I", the missing and the
// unsupported help, and the TAB_HELP card that takes only RTF and PDF files.
#include "qel/core/userhelp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "qel/core/frameworkqueries.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/displaycontrols.h"
#include "ui/filefield.h"
#include "ui/screen.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// Drives the help button of table cards and checks what each kind of stored help leads to. The
// fixture links tables to help rows by code, opens cards through OpenCard and records in opened_
// each path the library would hand to a viewer. Click runs the card's own action, while Help
// reaches the handler object attached to the card, whose window or error the tests inspect. Cards
// refer to the data sets in data_, so they are released first.
const char* const kRtfText = "{\\rtf1 Справка}";

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so a
// comparison fails instead of an exception being thrown.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UserHelp : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // TAB_HELP knows a table only by its code, so each table needs its S_TABLES row before help
    // can be found for it.
    auto table = [](int code, const char* name) {
      return InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(code)}, {"Таблица", SqlText(name)}});
    };
    auto help = [](int code, const std::string& data, const char* extension) {
      return InsertSql(
          "TAB_HELP",
          {{"КодТаблицы", SqlInt(code)}, {"Binary", qel_test::SqlBlob(data)}, {"Расширение", SqlText(extension)}});
    };
    // Each table stands for one outcome: SO_OPER has RTF, S_OVD has PDF with the extension in
    // capitals, REKV_OVD has an unsupported DOC, and USERS has no help row.
    for (const std::string& sql :
         {table(901, "SO_OPER"), table(902, "S_OVD"), table(903, "REKV_OVD"), table(904, "USERS"),
          help(901, kRtfText, "rtf"), help(902, "%PDF-1.4", "PDF"), help(903, "doc", "DOC")})
      Exec(sql);
  }
  void SetUp() override {
    QelSession::SetUp();
    ui::Screen().Reset();
    // Records the path instead of starting a viewer. The lambda holds this, so TearDown must
    // remove it before the fixture goes.
    qel::SetHelpFileOpener([this](const std::string& path) { opened_.push_back(path); });
  }
  void TearDown() override {
    // Cards go before the data sets they were created on.
    cards_.clear();
    data_.clear();
    qel::SetHelpFileOpener(nullptr);
    ui::Screen().Reset();
    QelSession::TearDown();
  }

  ui::tCommonViewEditForm& OpenCard(const std::string& table, ui::TRowCommand command = ui::rcView) {
    data_.push_back(ui::CreateDataSet(Connection(), table));
    data_.back()->Open();
    if (command == ui::rcInsert) data_.back()->Insert();
    // The vectors hold owning pointers, so a returned card reference stays valid when further
    // cards are opened.
    cards_.push_back(ui::CreateFormByCommand(*data_.back(), nullptr, "", command));
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(cards_.back(), nullptr);
    return *cards_.back();
  }
  static qel::TFHUserHelp& Help(ui::tCommonViewEditForm& card) {
    auto* help = dynamic_cast<qel::TFHUserHelp*>(card.get_AttrObject("TFHUserHelp"));
    EXPECT_NE(help, nullptr);
    return *help;
  }
  static void Click(ui::tCommonViewEditForm& card) {
    // A failed ASSERT here leaves only Click; the calling test goes on.
    ASSERT_TRUE(ui::ExecuteAction(*ui::FindAction(card.Root(), "UserHelp")));
  }

  std::vector<std::string> opened_;
  std::vector<std::unique_ptr<ui::TDataSet>> data_;
  std::vector<std::unique_ptr<ui::tCommonViewEditForm>> cards_;
};

TEST_F(UserHelp, RtfHelpOpensAWindowAndASecondClickBringsItForward) {
  ui::tCommonViewEditForm& card = OpenCard("SO_OPER");
  auto* button = card.FindComponentAs<ui::TWActionsButton>("Button_UserHelp");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->get_Attr("ImageName").AsString(), qel::kHelpImage);
  Click(card);
  ui::TForm* window = Help(card).HelpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Caption, "Подсказка (Сотрудники)");
  EXPECT_EQ(window->FindComponentAs<ui::TRichView>("RichView_Help")->Text, kRtfText);
  ui::TForm other("Other");
  ui::Screen().AddForm(&other);
  // With another form on top and the help window minimized, the second click has both to raise and
  // to restore it.
  ui::Screen().StateOf(window)->Minimized = true;
  Exec("DELETE FROM " + qel_test::NativeTable("TAB_HELP"));  // not read again
  Click(card);
  EXPECT_EQ(Help(card).HelpWindow(), window);
  EXPECT_EQ(ui::Screen().TopForm(), window);
  EXPECT_FALSE(ui::Screen().StateOf(window)->Minimized);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(UserHelp, PdfHelpOfTwoCardsGoesToTwoFilesOpenedByTheHook) {
  ui::tCommonViewEditForm& first = OpenCard("S_OVD");
  ui::tCommonViewEditForm& second = OpenCard("S_OVD");
  Click(first);
  Click(second);
  const std::string folder = core::GetPrivateTempDir() + "/";
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], folder + "Подсказка (Органы внутренних дел).PDF");
  EXPECT_EQ(opened_[1], folder + "Подсказка (Органы внутренних дел) (1).PDF");
  EXPECT_EQ(ReadFile(opened_[1]), "%PDF-1.4");
  // Exactly read and write for the owner, 0600: the mask drops the bits outside the permission set
  // before comparing.
  EXPECT_EQ(std::filesystem::status(opened_[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A click again opens the file written before.
  Click(first);
  // The third click adds a third entry to opened_ but no third file: the path is the first card's
  // own, not a name ending in "(2)".
  EXPECT_EQ(opened_.back(), opened_[0]);
  cards_.clear();  // the handlers go with their cards, and their files with them
  EXPECT_FALSE(std::filesystem::exists(opened_[0]));
  EXPECT_FALSE(std::filesystem::exists(opened_[1]));
}

TEST_F(UserHelp, MissingUnsupportedAndMappedHelp) {
  // The prompt must be scripted before the click that raises it.
  port_->Expect(ui::TPromptKind::MessageBox, qel::SNoHelpForTable);
  ui::tCommonViewEditForm& users = OpenCard("USERS");  // in S_TABLES, no help row
  Click(users);
  EXPECT_EQ(Help(users).HelpWindow(), nullptr);
  ui::tCommonViewEditForm& requisites = OpenCard("REKV_OVD");
  try {
    // Called directly and not through the action, so the exception arrives here.
    Help(requisites).ShowHelp();
    ADD_FAILURE() << "an unsupported extension was accepted";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Неподдерживаемое расширение файла подсказки: DOC.");
  }
  OnApp(qel::evGetTableNameForFormHelp, [](core::TComEvent& event) {
    auto* data = event.DataAs<qel::TEvent_GetTableNameForFormHelp>();
    if (data->Name == "USERS") {
      // Only the source of the help is redirected; the file name below still carries the caption
      // of USERS.
      data->TableName = "S_OVD";
      event.Handled = true;
    }
  });
  // The same card found no help before, so this click also shows that a miss is not remembered.
  Click(users);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_NE(opened_[0].find("Подсказка (Пользователи).PDF"), std::string::npos) << opened_[0];
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(UserHelp, SafeFileBaseNames) {
  // Separators and the line break become underscores, and a name that is empty or starts with a
  // dot gets one in front. "../../etc/passwd" turns into ".._.._etc_passwd" and then
  // "_.._.._etc_passwd".
  const std::pair<std::string, std::string> cases[] = {
      {"Подсказка (Лица)", "Подсказка (Лица)"},
      {"../../etc/passwd", "_.._.._etc_passwd"},
      {"..", "_.."},
      {"", "_"},
      {"a\\b\nc", "a_b_c"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(qel::SafeFileBaseName(text), name) << text;
}

TEST_F(UserHelp, HelpCardTakesOnlyRtfAndPdfFiles) {
  ui::tCommonViewEditForm& card = OpenCard("TAB_HELP", ui::rcInsert);
  EXPECT_NE(card.get_AttrObject("TFHTabHelp"), nullptr);
  auto* frame = card.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_BinData");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Caption, "Текст подсказки");
  EXPECT_EQ(ui::FileDialogFilter(*frame), "*.RTF;*.PDF|*.RTF;*.PDF|*.RTF|*.RTF|*.PDF|*.PDF");
  // The mixed-case extension must be accepted, so the comparison ignores case.
  const std::string rtf = dir_ + "/help.Rtf";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load.
  std::ofstream(rtf) << kRtfText;
  // A wrong extension, a name without a dot, an RTF extension that is not the last one, and a PDF
  // extension on the folder instead of the file. The test creates none of these files, and the
  // error is still about the format.
  const char* refused[] = {"/tmp/help.docx", "/tmp/rtf", "/tmp/help.rtf.exe", "/tmp/a.pdf/b"};
  for (const char* name : refused) {
    try {
      ui::LoadFileIntoField(*frame, name);
      ADD_FAILURE() << name << " was accepted";
    } catch (const core::EError& e) {
      EXPECT_STREQ(e.what(), "Возможна загрузка только файлов формата RTF или PDF.") << name;
    }
  }
  ui::LoadFileIntoField(*frame, rtf);
  const core::Bytes stored = card.DataSet()->FieldByName("Binary").AsBytes();
  EXPECT_EQ(std::string(stored.begin(), stored.end()), kRtfText);
}

}  // namespace
