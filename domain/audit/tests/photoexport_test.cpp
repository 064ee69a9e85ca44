// The photo export: the Word document of one picture (read back with python-docx: one
// picture fitted with its proportions, then the description paragraph, empty or not, under
// the local "OUT" folder, shown through the opener; a document that cannot be shown is an
// error with the system's prefix), and the last-photo export of the person browser: 50000
// persons go, 50001 are refused with the warning; a missing report and one of another kind
// are refused; the dialog's choices reach the report's parameters; the size is held to
// 10..50; a cancelled dialog runs nothing.
#include "qel/audit/photoexport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/events.h"
#include "core/files.h"
#include "os/opener.h"
#include "python/context.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "report/reportcontainer.h"
#include "report/rwfexecutor.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/store_json.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/radiobutton.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowser.h"
#include "validation_refusal.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// The picture is one flat grey: three bytes per pixel, each 128, so 40 by 20 gives a buffer of
// 2400 bytes. The product is taken in int before the cast, which suits the small sizes used here.
image::TRasterImage PhotoExportPicture(int width, int height) {
  image::TRasterImage picture;
  picture.Width = width;
  picture.Height = height;
  picture.Rgb.assign(static_cast<std::size_t>(width * height * 3), 128);
  return picture;
}

// The opener records what it is asked to show.
class PhotoExportOpener {
 public:
  // The lambda holds this, so the object must stay where it was built for as long as it is
  // installed. The list of shown paths is declared before the saved opener and is therefore
  // constructed first, ready before the new opener can be called.
  explicit PhotoExportOpener(bool works = true)
      : previous_(os::SetFileOpener([this, works](const std::string& path) {
          // The path is recorded before the throw, so a test of the failing opener can still find
          // the document on disk and delete it.
          shown.push_back(path);
          if (!works) throw core::EError("xdg-open: нет приложения");
        })) {}
  // Putting the earlier opener back here, before the members are destroyed, keeps the process from
  // holding a lambda that points to a dead object.
  ~PhotoExportOpener() { os::SetFileOpener(previous_); }
  std::vector<std::string> shown;

 private:
  os::TFileOpener previous_;
};

// What python-docx reads back from a document: pictures, the cell's paragraphs, the
// picture's size in EMU.
struct TPhotoDocument {
  int Pictures = 0;
  // Empty paragraphs are kept as empty strings, because the tests tell an empty description from a
  // missing paragraph.
  std::vector<std::string> CellParagraphs;
  std::int64_t Width = 0, Height = 0, CellWidth = 0;
};

// Lets python-docx read the file in the embedded interpreter and copies the script's variables
// back. The script takes the first table's first cell and the first inline picture by index, so a
// document without either fails inside Python instead of returning zeros.
TPhotoDocument ReadPhotoDocument(const std::string& path) {
  pyengine::TPEContext context;
  // The path goes in as a variable and not as script text, so no character in it needs escaping.
  context.SetVariable("path", core::Variant(path));
  context.Run(
      "import docx\n"
      "d = docx.Document(path)\n"
      "pictures = len(d.inline_shapes)\n"
      "cell = d.tables[0].rows[0].cells[0]\n"
      "texts = '\\n'.join(p.text for p in cell.paragraphs)\n"
      "count = len(cell.paragraphs)\n"
      "width = int(d.inline_shapes[0].width)\n"
      "height = int(d.inline_shapes[0].height)\n"
      "cell_width = int(cell.width)\n");
  TPhotoDocument read;
  read.Pictures = static_cast<int>(context.GetVariable("pictures").AsInt64());
  const std::string texts = context.GetVariable("texts").AsString();
  // The count travels beside the joined text because the text alone is ambiguous: no paragraph and
  // one empty paragraph both join to an empty string.
  const int count = static_cast<int>(context.GetVariable("count").AsInt64());
  std::size_t from = 0;
  // Splits the text back into exactly count paragraphs. For a line break followed by "x" and a
  // count of 2, the first pass finds the break at 0 and stores "", then the second starts at 1,
  // finds no break and stores "x".
  for (int i = 0; i < count; ++i) {
    const std::size_t end = texts.find('\n', from);
    read.CellParagraphs.push_back(texts.substr(from, end == std::string::npos ? std::string::npos : end - from));
    // After the last break the position may equal the text's size, which substr still accepts and
    // answers with an empty string. That is how an empty description comes out as a paragraph of
    // its own.
    from = end == std::string::npos ? texts.size() : end + 1;
  }
  read.Width = context.GetVariable("width").AsInt64();
  read.Height = context.GetVariable("height").AsInt64();
  read.CellWidth = context.GetVariable("cell_width").AsInt64();
  return read;
}

TEST(PhotoExportDocument, OnePictureFittedWithItsDescriptionUnderTheLocalOutFolder) {
  // The second round has an empty description, which must still produce its paragraph, so both
  // rounds expect two entries in the cell.
  for (const std::string& description : {std::string("Фото на паспорт, 2024"), std::string()}) {
    SCOPED_TRACE(description);
    PhotoExportOpener opener;
    const std::string document = qel::ExportImageToExternalEditor(PhotoExportPicture(40, 20), description);
    // Comparing whole vectors checks two things at once: the opener was called exactly once, and
    // with the same path the export returned.
    EXPECT_EQ(opener.shown, std::vector<std::string>{document});
    EXPECT_EQ(std::filesystem::path(document).parent_path(), std::filesystem::path(core::GetLocalDirName("OUT")));
    EXPECT_EQ(std::filesystem::path(document).extension(), ".docx");
    const TPhotoDocument read = ReadPhotoDocument(document);
    EXPECT_EQ(read.Pictures, 1);
    // The first entry is the picture's own paragraph, which carries no text.
    EXPECT_EQ(read.CellParagraphs, (std::vector<std::string>{"", description}));
    // A box as wide as the cell less 8 mm; the wide picture fills its width, half as high.
    const std::int64_t box = (read.CellWidth / 36000 - 8) * 36000;
    // 36000 EMU make one millimetre, and the integer division drops part of a millimetre. A cell
    // of 6120000 EMU is 170 mm, which leaves a box of 162 mm or 5832000 EMU. The tolerance is one
    // millimetre for such rounding.
    EXPECT_NEAR(static_cast<double>(read.Width), static_cast<double>(box), 36000.0);
    // The source is 40 by 20, so a kept proportion gives 2.0.
    EXPECT_NEAR(static_cast<double>(read.Width) / static_cast<double>(read.Height), 2.0, 0.01);
    std::filesystem::remove(document);
  }
  // The temporary picture is gone.
  for (const auto& entry : std::filesystem::directory_iterator(core::GetPrivateTempDir()))
    EXPECT_EQ(entry.path().filename().string().rfind("PHOTO", 0), std::string::npos) << entry.path();
}

TEST(PhotoExportDocument, ADocumentThatCannotBeShownIsAnErrorWithThePrefix) {
  // With false the opener throws after recording the path, standing for a system that has no
  // application for the document.
  PhotoExportOpener opener(false);
  try {
    qel::ExportImageToExternalEditor(PhotoExportPicture(8, 8), "x");
    ADD_FAILURE() << "no error";
  } catch (const core::EError& e) {
    const std::string text = e.what();
    // A find result of 0 means the text begins with the prefix. The next check wants the opener's
    // own words too, so the cause is not lost when the error is rewrapped.
    EXPECT_EQ(text.rfind(qel::SOpenExportedDocumentFailed, 0), 0u) << text;
    EXPECT_NE(text.find("xdg-open: нет приложения"), std::string::npos) << text;
  }
  // This has to be an ASSERT, since the lines after it index the first entry.
  ASSERT_EQ(opener.shown.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(opener.shown[0]));  // the document stays
  std::filesystem::remove(opener.shown[0]);
}

// ---- the last-photo export

constexpr std::int64_t kPhotoExportStorage = 77;

// A session that listens for executed reports. A test stores a report, scripts the dialog, runs
// the export on Browser() and then compares params_, which the listener has filled in the
// meantime.
class LastPhotoExport : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (int i = 1; i <= 3; ++i)
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(i)}, {"КодОбъекта", SqlInt(i)}, {"Фамилия", SqlText("Лицо")}}));
    // The places run against the keys: kind 1 has place 2 and kind 2 has place 1. The dialog's
    // label can then show that the place decides the order. Kind 3 has no place, and the label
    // expected later leaves it out.
    Exec(InsertSql("S_LCPHTP", {{"Вид фото", SqlInt(1)}, {"Название", SqlText("Анфас")}, {"Порядок", SqlInt(2)}}));
    Exec(InsertSql("S_LCPHTP", {{"Вид фото", SqlInt(2)}, {"Название", SqlText("Профиль")}, {"Порядок", SqlInt(1)}}));
    Exec(InsertSql("S_LCPHTP", {{"Вид фото", SqlInt(3)}, {"Название", SqlText("Прочее")}}));
  }
  void SetUp() override {
    QelSession::SetUp();
    // The values are copied as "name=value" text, so the tests need nothing from the event once it
    // is over. Clearing first means a second export in one test replaces the first one's values.
    // An empty or null value leaves nothing after the equals sign.
    executed_ = core::TEventHandler([this](core::TComEvent& event) {
      auto* record = event.DataAs<report::TRWFExecutorResultParams>();
      if (record && record->ParamsStorage) {
        params_.clear();
        for (const auto& p : record->ParamsStorage->Params())
          params_.push_back(p.Decl.Name + "=" + (p.Value.IsEmptyOrNull() ? "" : p.Value.AsString()));
      }
      // The event is passed on whether or not it carried parameters, so listening does not swallow
      // it.
      core::PassEvent(event);
    });
    core::InstallAppEventHandler(report::evRWFExecuted, executed_);
  }
  void TearDown() override {
    // The handler captures the fixture and must be taken out before the fixture is destroyed. The
    // check that follows makes the prompts of each test in this fixture count, without the tests
    // asking for it themselves.
    core::RemoveAppEventHandler(report::evRWFExecuted, executed_);
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  // The stored report under the export's element: a CSV of the persons that declares the
  // five parameters.
  void StoreReport(const core::Variant& kind) {
    using namespace stmtree;
    std::unique_ptr<TSqlObject> query =
        Cursor()
            ->SetSelect(QuerySelect()->Column(QRName("p", "КодЛица"))->From("O_LICO", "p"))
            ->Build();
    // Each parameter is declared with null, so a value seen after a run was put there by the
    // export. The order of this list is also the order in which the tests index params_, from 0 to
    // 4.
    const std::string container = report::MakeReportContainer(
        "csv", "Последние фото", SerializeToJson(query.get()),
        {{"ОдинВид", "boolean", "", "null"}, {"ВидФото", "integer", "", "null"}, {"КаталогЭкс", "string", "", "null"},
         {"JpgЭкспорт", "boolean", "", "null"}, {"МаксРазДок", "integer", "", "null"}});
    std::string hex;
    static const char* digits = "0123456789ABCDEF";
    // Each byte becomes two digits, 0x4A giving "4A". The loop variable is unsigned because a
    // negative char would index before the start of the digit table.
    for (unsigned char c : container) {
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    // The container is written as a hexadecimal blob literal, which must reach the statement as it
    // stands and so does not go through SqlText.
    Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(kPhotoExportStorage)},
                               {"КодТипРес", SqlInt(kind.AsInt64())},
                               {"BinData", "X'" + hex + "'"}}));
    // This row ties the export's element name to storage 77; the test that expects the
    // missing-report error does not call this method.
    Exec(InsertSql("DM_ALIAS", {{"ИмяЭлемент", SqlText(qel::kExportLastPhotoElement)},
                                {"КодХран", SqlInt(kPhotoExportStorage)}}));
  }
  // Each call builds a new browser and destroys the one before, so a reference from an earlier
  // call must not be used again. The newly opened data set also sees rows inserted since then.
  ui::TTableBrowser& Browser() {
    browser_ = std::make_unique<ui::TTableBrowser>("TableBrowser_Persons");
    browser_->SetDataSet(ui::CreateDataSet(Connection(), "O_LICO"));
    browser_->DataSet()->Open();
    return *browser_;
  }
  // The dialog answered: step runs on it, then it closes with result.
  void AnswerDialog(int result, std::function<void(ui::tCommonViewEditForm&)> step) {
    // Must be called before the export, whose dialog is answered from this script. The step is
    // captured by value because it runs after this method has returned, and the cast throws if the
    // form shown is of another class.
    port_->Expect(ui::TPromptKind::ModalForm, qel::SExportLastPhotoParmsCaption,
                  ui::TScriptedAnswer::Form(result, [step](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
  }
  static void Click(ui::tCommonViewEditForm& dialog, const char* radio) {
    // The click is sent as an event, so the dialog reacts as it would to a user.
    core::SendEvent(dialog.FindComponentAs<ui::TRadioButton>(radio), ui::evControlClick, nullptr);
  }

  core::TEventHandler executed_;
  // Parameters of the last executed report in declaration order; empty as long as no report with
  // parameters has run.
  std::vector<std::string> params_;
  std::unique_ptr<ui::TTableBrowser> browser_;
};

TEST_F(LastPhotoExport, FiftyThousandPersonsGoAndOneMoreIsRefused) {
  // Persons 4..50000 join the three: exactly the limit.
  Exec("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) INSERT INTO \"" +
       qel_test::NativeTable("O_LICO") + "\" (\"" + qel_test::NativeField("O_LICO", "КодЛица") + "\") SELECT i FROM n");
  ui::TTableBrowser& browser = Browser();
  // The limit passes on to the report, which is not stored here.
  try {
    // With 50000 rows the export gets past the limit and stops at the next obstacle, the missing
    // report. That error is the proof that the limit itself let it through.
    qel::ExportLastPhotos(browser);
    ADD_FAILURE() << "no error";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SExportLastPhotoNoReport);
  }
  Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(50001)}}));
  ui::TTableBrowser& more = Browser();
  // The text is compared word for word, line breaks included, so a change in the wording or in the
  // number 50000 shows up here.
  port_->Expect(ui::TPromptKind::MessageBox,
                "Количество записей в выборке превосходит количество, доступное для выгрузки (50000 записей).\r\n"
                "Рекомендуем уменьшить количество записей в выборке до 50000 записей или меньше.\r\n"
                "Это можно сделать, например, при помощи инкрементного поиска или дополнительных запросов.\r\n"
                "После этого повторите выгрузку.",
                ui::TScriptedAnswer::Button(ui::mrOk));
  // Being over the limit is told in a message box and not thrown, so this call is expected to
  // return normally.
  qel::ExportLastPhotos(more);
}

// The dictionary stores no report without a kind (КодТипРес is required): a report of
// another kind stands for it.
TEST_F(LastPhotoExport, AReportOfAnotherKindIsRefusedWithTheInvalidTypeMessage) {
  // The accepted reports in the other tests are stored with kind 7; 3 stands for a wrong one.
  StoreReport(core::Variant(3));
  port_->Expect(ui::TPromptKind::MessageBox, qel::SExportLastPhotoBadReport, ui::TScriptedAnswer::Button(ui::mrOk));
  qel::ExportLastPhotos(Browser());
  EXPECT_TRUE(params_.empty());
}

TEST_F(LastPhotoExport, TheDialogsChoicesBecomeTheReportsParameters) {
  StoreReport(core::Variant(7));
  PhotoExportOpener opener;
  // A list of kinds into Word documents of 20 MB.
  AnswerDialog(ui::mrOk, [](ui::tCommonViewEditForm& dialog) {
    EXPECT_EQ(dialog.FindComponentAs<ui::TLabel>("ListPhotoKind_Label")->Caption, "Профиль (1), Анфас (2)");
    // The frame's own memory dataset is the dialog's, holding its one new row.
    auto* holder = dialog.FindComponentAs<ui::TDataSetComponent>("ExportLastPhotoParmsDataSet");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->DataSet(), dialog.DataSet());
    EXPECT_EQ(dialog.DataSet()->State(), ui::dsInsert);
    ui::TDataSetRecordController& controller = *ui::GetRecordController(dialog.DataSet());
    // The dialog starts with a single kind and JPEG files, so the kind field is open and the size
    // field closed. The two clicks below turn both around.
    EXPECT_TRUE(controller.IsFieldEnabled("Вид фото"));
    EXPECT_FALSE(controller.IsFieldEnabled("РазмерДокФайла"));
    Click(dialog, "ListPhotoKind_RdBt");
    Click(dialog, "Docx_ExportFormat_RdBt");
    EXPECT_FALSE(controller.IsFieldEnabled("Вид фото"));
    EXPECT_TRUE(controller.IsFieldEnabled("РазмерДокФайла"));
    dialog.DataSet()->FieldByName("РазмерДокФайла").set_Value(core::Variant(20));
  });
  qel::ExportLastPhotos(Browser());
  ASSERT_EQ(params_.size(), 5u);
  EXPECT_EQ(params_[0], "ОдинВид=False");
  // With a list of kinds the parameter is set to 0 and is not left null, so the report can rely on
  // a number.
  EXPECT_EQ(params_[1], "ВидФото=0");
  // Only the start of the folder name is compared; what follows these digits is left open.
  EXPECT_EQ(params_[2].rfind("КаталогЭкс=" + core::GetLocalDirName("OUT") + "/photo_2026031", 0), 0u) << params_[2];
  EXPECT_EQ(params_[3], "JpgЭкспорт=False");
  EXPECT_EQ(params_[4], "МаксРазДок=20");

  // The defaults: a single kind into JPEG files, no document size.
  AnswerDialog(ui::mrOk, [](ui::tCommonViewEditForm&) {});
  // No button is touched, so these values are the dialog's defaults. The size field stays closed
  // and is handed over as 0.
  qel::ExportLastPhotos(Browser());
  ASSERT_EQ(params_.size(), 5u);
  EXPECT_EQ(params_[0], "ОдинВид=True");
  EXPECT_EQ(params_[1], "ВидФото=1");
  EXPECT_EQ(params_[3], "JpgЭкспорт=True");
  EXPECT_EQ(params_[4], "МаксРазДок=0");
}

TEST_F(LastPhotoExport, TheDocumentSizeIsHeldBetweenTenAndFiftyAndACancelRunsNothing) {
  StoreReport(core::Variant(7));
  AnswerDialog(ui::mrCancel, [](ui::tCommonViewEditForm& dialog) {
    ui::TDataSet& parms = *dialog.DataSet();
    ui::TDataSetRecordController& controller = *ui::GetRecordController(&parms);
    // The cases sit on both sides of each bound: 9 and 51 are refused, 10 and 50 are accepted. The
    // field is validated directly while the dialog is open, so nothing has to be posted.
    for (const auto& [size, refused] : {std::pair{9, true}, std::pair{10, false}, std::pair{50, false},
                                        std::pair{51, true}}) {
      SCOPED_TRACE(size);
      parms.FieldByName("РазмерДокФайла").set_Value(core::Variant(size));
      const std::string refusal =
          qel_test::Refusal([&] { controller.ValidateField(parms.FieldByName("РазмерДокФайла")); });
      EXPECT_EQ(refusal, refused ? "Размер файла экспорта должен быть от 10 до 50 Мб." : "");
    }
  });
  // A cancelled dialog surfaces as the silent abort exception, and the empty params_ afterwards
  // shows that no report ran.
  EXPECT_THROW(qel::ExportLastPhotos(Browser()), ui::EAbort);
  EXPECT_TRUE(params_.empty());
}

TEST_F(LastPhotoExport, APersonBrowserOffersTheExportWhileItHasRows) {
  ui::TShellSurface shell;
  ui::TTableBrowser& browser = shell.OpenBrowser(Connection(), "O_LICO");
  // Three answers keep the cases apart: 1 for an enabled item, 0 for a disabled one and -1 when
  // the menu has no such item. The menu is listed anew on each call.
  auto offered = [&] {
    for (const ui::TMenuItemView& item : shell.ListBrowserMenu(browser))
      if (item.Caption == qel::SExportLastPhotoMenu) return item.Enabled ? 1 : 0;
    return -1;
  };
  EXPECT_EQ(offered(), 1);
  Exec("DELETE FROM \"" + qel_test::NativeTable("O_LICO") + "\"");
  // The rows were deleted behind the data set's back, so it is reopened to notice that the table
  // is empty.
  browser.DataSet()->Close();
  browser.DataSet()->Open();
  EXPECT_EQ(offered(), 0);
  shell.CloseBrowser(browser);
}

}  // namespace
