// The archive translators: names of the main audit group's tables and of the audit text
// functions in requests sent with an archive context.
#include "qel/audit/auditarchive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"
#include "dataschema/schemabuilder.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"

namespace {

using namespace stmtree;

// The two tables differ in the group attribute: AUDIT_EV carries it and O_LICO does not, so one
// query can show both a renamed and an untouched table.
dataschema::IDBSchemaSpecPtr ArchSchema() {
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("AUDIT_EV")
      .TableAttribute(qel::kMainAuditGroupAttr, "1")
      .Field("КодСобАуд", "LARGEINT")
      .RecordId()
      .Table("O_LICO")
      .Field("КодЛица", "LARGEINT")
      .RecordId()
      .Build();
}

// Installs the translators around each test and removes them afterwards, so one test's
// registration does not leak into the next.
class AuditArchiveNames : public ::testing::Test {
 protected:
  void SetUp() override { qel::InstallAuditArchiveTranslators(true); }
  void TearDown() override { qel::InstallAuditArchiveTranslators(false); }
};

// Collects table names depth first, a node before its children. The tests compare whole lists, so
// this order matters: the FROM table comes before the joined one.
std::vector<std::string> ArchTables(TSqlObject& node) {
  std::vector<std::string> names;
  if (auto* source = SqlCast<TSource_Table>(&node)) names.push_back(source->get_Table());
  for (TSqlObject* child : node.get_SubItems())
    for (const std::string& name : ArchTables(*child)) names.push_back(name);
  return names;
}

// The expression becomes the only selected column, which lets a test place function calls there
// while the tables stay the same.
std::unique_ptr<TSqlObject> ArchQuery(const std::string& expression = "1") {
  ISelectPtr select = QuerySelect()->Column(Expression(expression))->From("AUDIT_EV", "a");
  select->InnerJoin("O_LICO", "l")->On(Compare(QRName("a", "КодСобАуд"), coEqual, QRName("l", "КодЛица")));
  return Cursor()->SetSelect(select)->Build();
}

TEST_F(AuditArchiveNames, TheGroupsTablesTakeTheArchiveNameAndOthersStay) {
  // The archive number is padded to three digits, so 7 gives 007, while the longer 1234 is kept
  // whole.
  EXPECT_EQ(qel::AuditArchiveTableName(7, "AUDIT_EV"), "AUDIT$007AUDIT_EV");
  EXPECT_EQ(qel::AuditArchiveTableName(1234, "AUDIT_EV"), "AUDIT$1234AUDIT_EV");
  dataschema::IDBSchemaSpecPtr schema = ArchSchema();
  std::unique_ptr<TSqlObject> query = ArchQuery();
  EXPECT_TRUE(ui::ApplySqlQueryTableNameTranslators(*query, {{qel::kAuditArchiveContext, "7"}}, schema.get()));
  EXPECT_EQ(ArchTables(*query), (std::vector<std::string>{"AUDIT$007AUDIT_EV", "O_LICO"}));
  std::unique_ptr<TSqlObject> plain = ArchQuery();
  EXPECT_FALSE(ui::ApplySqlQueryTableNameTranslators(*plain, {}, schema.get())) << "no context, no change";
}

TEST_F(AuditArchiveNames, TheTextFunctionsTakeTheArchivesOwn) {
  dataschema::IDBSchemaSpecPtr schema = ArchSchema();
  // The names are spelled in mixed case on purpose: both must be found, and both come out in one
  // fixed spelling with 12 padded to 012.
  std::unique_ptr<TSqlObject> query = ArchQuery("getTextFromBinDataAudit$func(a.\"X\") || GetTextFromBinDataAudit$PROC");
  // The translator is called directly, so this test does not depend on the context being matched.
  qel::TAuditBindataFunctionNameTranslator translator;
  EXPECT_TRUE(translator.Translate(*query, "12", schema.get()));
  std::string text;
  std::vector<TSqlObject*> nodes{query.get()};
  // The vector grows while it is walked, hence the index. The text of all expressions is joined
  // and searched as one string.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (auto* e = SqlCast<TExpression>(nodes[i])) text += e->get_Expr();
    for (TSqlObject* child : nodes[i]->get_SubItems()) nodes.push_back(child);
  }
  EXPECT_NE(text.find("GetTxtFromBinAud$FUNC012(a.\"X\") || GetTxtFromBinAud$PROC012"), std::string::npos) << text;
  EXPECT_FALSE(translator.Translate(*query, "12", schema.get())) << "nothing left to change";
}

TEST_F(AuditArchiveNames, AnArchiveNumberThatIsNotOneIsRefused) {
  dataschema::IDBSchemaSpecPtr schema = ArchSchema();
  // The number ends up inside a table name, so anything but a plain positive number is refused:
  // empty, zero, negative, with trailing text or a trailing space, seven digits long, or a letter.
  for (const char* bad : {"", "0", "-1", "7;DROP", "7 ", "1234567", "x"}) {
    // A fresh query for each value keeps a failed translation from affecting the next one.
    std::unique_ptr<TSqlObject> query = ArchQuery();
    EXPECT_THROW(ui::ApplySqlQueryTableNameTranslators(*query, {{qel::kAuditArchiveContext, bad}}, schema.get()),
                 core::EError)
        << "\"" << bad << "\"";
  }
}

}  // namespace

namespace {

class AuditArchiveDesktop : public qel_test::QelSession {
 protected:
  void SetUp() override {
    QelSession::SetUp();
    // Installed after the base session is up and removed before it goes down.
    qel::InstallAuditArchiveContext(true);
  }
  void TearDown() override {
    qel::InstallAuditArchiveContext(false);
    QelSession::TearDown();
  }
  // Reads the archive number back from the dataset's context text; "-" stands for no archive
  // entry.
  static std::string ArchiveOf(ui::TTableBrowserForm& form) {
    for (const auto& [id, value] : ui::ParseDataSetContextText(ui::GetDataSetContextText(*form.Browser()->DataSet())))
      if (id == qel::kAuditArchiveContext) return value;
    return "-";
  }
};

TEST_F(AuditArchiveDesktop, TheDesktopsArchiveMarksOnlyItsAuditDataSets) {
  // Declared before the forms, so it is destroyed after them and they can still leave it.
  qel::TDesktop desktop;
  std::unique_ptr<ui::TTableBrowserForm> events = ui::CreateTableBrowserForm(Connection(), "AUDIT_EV", ui::kViewMode);
  std::unique_ptr<ui::TTableBrowserForm> persons = ui::CreateTableBrowserForm(Connection(), "O_LICO", ui::kViewMode);
  std::unique_ptr<ui::TTableBrowserForm> elsewhere =
      ui::CreateTableBrowserForm(Connection(), "AUDIT_EV", ui::kViewMode);
  desktop.AddForm(*events);
  desktop.AddForm(*persons);
  EXPECT_EQ(ArchiveOf(*events), "-") << "the working tables";

  // The forms are already on the desktop when the attribute is set, so this shows that the context
  // follows the attribute without adding or reopening them.
  desktop.set_Attr(qel::kAuditArchiveDesktopAttr, core::Variant(7));
  EXPECT_EQ(ArchiveOf(*events), "7");
  EXPECT_EQ(ArchiveOf(*persons), "-") << "a table outside the group";
  EXPECT_EQ(ArchiveOf(*elsewhere), "-") << "a browser on no desktop";

  desktop.DeleteAttr(qel::kAuditArchiveDesktopAttr);
  EXPECT_EQ(ArchiveOf(*events), "-") << "back to the working tables";
  // A form gone leaves the desktop.
  events.reset();
  // Just the O_LICO form remains, because the third browser was not added.
  EXPECT_EQ(desktop.Forms().size(), 1u);
}

}  // namespace
