// Computed browser columns: worked out per row, kept behind the layout's columns when a
// layout is applied again, replaced by a column of the same name, and refused for a
// column the browser does not show.
#include <gtest/gtest.h>

#include "testconnection.h"
#include "ui/browseralgfield.h"
#include "ui/browserlayout.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"

using namespace ui;
using namespace ui_test;

namespace {

// The surname with a mark, so a computed value cannot be mistaken for the field's own.
class TAlgTestSurnameColumn : public TAHBrwAlgField {
 public:
  TAlgTestSurnameColumn(std::string mark, int width) : mark_(std::move(mark)), width_(width) {}
  TFieldInfo CreateColumnField() override { return {"Marked", "STRING", 60, false, "Отмеченная фамилия"}; }
  int ColumnWidth() const override { return width_; }
  core::Variant ComputeValue(TDataSet& rows) override {
    const TField& surname = rows.FieldByName("Фамилия");
    return surname.get_Value().IsNull() ? core::Variant::Null() : core::Variant(mark_ + surname.AsString());
  }

 private:
  std::string mark_;
  int width_;
};

TEST(BrowserAlgField, AComputedColumnIsWorkedOutPerRowAndStaysBehindEveryLayout) {
  TTestConnection connection;
  connection.Connect();
  AddPerson(connection, 1, "Иванов", 180);
  AddPerson(connection, 2, "Петров", 170);
  TTableBrowser browser(OpenTable(connection, "PERSONS"), std::make_unique<TBrowserGrid>("Grid"));
  ApplyLayout(browser, TBrowserLayout{"Own", {{"Фамилия", 150}}});

  TAHBrwAlgField& column = browser.AddAlgField(std::make_unique<TAlgTestSurnameColumn>("*", 90));
  EXPECT_EQ(column.Field().Caption, "Отмеченная фамилия");
  EXPECT_EQ(column.Field().Size, 60);
  EXPECT_EQ(browser.Columns, (std::vector<std::string>{"Фамилия", "Marked"}));
  EXPECT_EQ(browser.ColumnWidths, (std::vector<std::string>{"Фамилия=150", "Marked=90"}));
  EXPECT_EQ(browser.Width, 240);

  std::vector<std::string> shown;
  TDataSet& rows = *browser.DataSet();
  for (rows.First(); !rows.Eof(); rows.Next())
    shown.push_back(browser.ColumnValue("Фамилия").AsString() + "|" + browser.ColumnValue("marked").AsString());
  EXPECT_EQ(shown, (std::vector<std::string>{"Иванов|*Иванов", "Петров|*Петров"}));

  // Laid out again, by name or by a layout of its own: the computed column comes last.
  ApplyLayout(browser, "View");
  ASSERT_GT(browser.Columns.size(), 2u);
  EXPECT_EQ(browser.Columns.back(), "Marked");
  EXPECT_EQ(browser.ColumnWidths.back(), "Marked=90");
  ApplyLayout(browser, TBrowserLayout{"Own", {{"Рост", 50}}});
  EXPECT_EQ(browser.Columns, (std::vector<std::string>{"Рост", "Marked"}));
  EXPECT_EQ(browser.Width, 140);

  // A column of the same name replaces the first one where it stands.
  browser.AddAlgField(std::make_unique<TAlgTestSurnameColumn>("#", 30));
  EXPECT_EQ(browser.AlgFields().size(), 1u);
  EXPECT_EQ(browser.ColumnWidths, (std::vector<std::string>{"Рост=50", "Marked=30"}));
  EXPECT_EQ(browser.Width, 80);
  rows.First();
  EXPECT_EQ(browser.ColumnValue("Marked").AsString(), "#Иванов");

  EXPECT_THROW(browser.ColumnValue("НетТакой"), EFormError);
  rows.Close();
  EXPECT_THROW(browser.ColumnValue("Marked"), EFormError);
}

}  // namespace
