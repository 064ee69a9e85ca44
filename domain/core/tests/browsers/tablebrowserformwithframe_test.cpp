// The photo table's browser window around its frame, made for the modes "WithFrame" and
// "WithFrameSorted" (newest photo first) only.
#include "qel/core/tablebrowserformwithframe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/screen.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;

// The three photos belong to one object, and their dates run in a different order from their
// codes: newest first gives 2, 3, 1. A list in code order, either way, therefore cannot pass for a
// sorted one.
class PhotoBrowserForm : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    const std::pair<int, const char*> photos[] = {{1, "2020-05-01"}, {2, "2024-01-15"}, {3, "2022-07-30"}};
    for (const auto& [code, date] : photos)
      Exec(InsertSql("OB_PHOTO",
                     {{"Код фото", SqlInt(code)}, {"КодОбъекта", SqlInt(100)}, {"ДатаФото", SqlDate(date)}}));
  }
  void TearDown() override {
    // A test may hand the screen a form that lives on its own stack, so the screen must not keep
    // it for the next test.
    ui::Screen().Reset();
    QelSession::TearDown();
  }
  // Keeps the rows in the order of the dataset, which the sorted mode is checked by.
  static std::vector<std::int64_t> Codes(ui::TTableBrowser& browser) {
    std::vector<std::int64_t> codes;
    ui::TDataSet& data = *browser.DataSet();
    for (data.First(); !data.Eof(); data.Next()) codes.push_back(data.FieldByName("Код фото").AsInteger());
    return codes;
  }
};

// The table name matches in either case, but the mode must match exactly: "withframe" gets the
// ordinary form. The right mode on another table does too.
TEST_F(PhotoBrowserForm, FrameFormOnlyForThePhotoTableInItsModes) {
  struct Case {
    const char* Table;
    const char* Mode;
    bool WithFrame;
  };
  const Case cases[] = {
      {"OB_PHOTO", "WithFrame", true}, {"ob_photo", "WithFrame", true}, {"OB_PHOTO", "withframe", false},
      {"OB_PHOTO", "View", false},     {"SO_OPER", "WithFrame", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), c.Table, c.Mode);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(std::string(form->ClassName()) == "TTableBrowserFormWithFrame", c.WithFrame) << c.Table << " " << c.Mode;
  }
}

TEST_F(PhotoBrowserForm, WindowTakesTheFrameAndSortedShowsTheNewestFirst) {
  ui::TForm main("Main");
  // The centre of this form is (600, 500). A window of 640 by 478 around it spans 280 to 920
  // across and 261 to 739 down, the bounds expected below.
  ui::SetFormBounds(main, {100, 100, 1100, 900});
  // Must be set before the browser window is made, since the window takes its position from the
  // main form.
  ui::Screen().SetMainForm(&main);
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), "OB_PHOTO", "WithFrame");
  ui::TTableBrowser* browser = form->Browser();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->Name(), qel::kPhotoBrowserName);
  EXPECT_TRUE(browser->Grid()->Visible);
  EXPECT_EQ(Codes(*browser).size(), 3u);
  // The frame's content (18 + 300 + 160 rows) centred on the main form.
  EXPECT_EQ(ui::FormBounds(*form), (ui::TRect{280, 261, 920, 739}));
  EXPECT_EQ(browser->CalcHeight(), 478);  // its own 300 and the room of the label and the panel
  std::unique_ptr<ui::TTableBrowserForm> sorted =
      ui::CreateTableBrowserForm(Connection(), "OB_PHOTO", "WithFrameSorted");
  EXPECT_EQ(Codes(*sorted->Browser()), (std::vector<std::int64_t>{2, 3, 1}));
}

}  // namespace
