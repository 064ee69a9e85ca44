// The export and copy protocol through the framework's blob export: a card's photo goes to the
// protocol as a JPEG within its limit, a copied audit attachment continues its own chain, and
// an event row the server refuses is replaced by an error record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/events.h"
#include "core/files.h"
#include "qel/audit/exportprotocol.h"
#include "audit_test_session.h"
#include "sampleimages.h"
#include "ui/dataset.h"
#include "ui/exportprotocol.h"
#include "ui/field.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlBlob;
using qel_test::SqlInt;
using qel_test::SqlText;

// A bare object that stands in for the card or form an export starts from; the protocol context is
// looked up by it.
class ExportProtocolOwner : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "ExportProtocolOwner"; }
};

// Runs real exports and reads the protocol tables back by SQL. The helpers skip the seeded events
// 100 and 101, so a test sees only the rows its own export wrote.
class ExportProtocol : public audit_test::AuditTestSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The photo is stored as a PNG, so a JPEG in the protocol proves that the picture was
    // converted and not copied byte for byte.
    const core::Bytes png = image_samples::SamplePng(640, 480);
    Exec(InsertSql("OB_PHOTO", {{"Код фото", SqlInt(31)},
                                {"КодОбъекта", SqlInt(701)},
                                {"Binary", SqlBlob(std::string(png.begin(), png.end()))}}));
    // 101 is the export of report run 100; its attachment is copied below.
    Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(100)}, {"ВидСобАуд", SqlInt(3)}}));
    Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(101)},
                                {"ВидСобАуд", SqlInt(5)},
                                {"ОписСобАуд", SqlText("Гл. меню: Сводка")},
                                {"КодСодБинД", SqlInt(1)},
                                {"Binary", SqlBlob("a,b")}}));
    Exec(InsertSql("AU_EXPRT", {{"Событие", SqlInt(101)}, {"ПредшСобыт", SqlInt(100)}, {"ОткудКопир", SqlInt(4)}}));
  }
  // The rows of this test's exports: events after the seeded ones.
  std::string NewEvents(const std::string& field) {
    return Column("AUDIT_EV", field, NewExportEvents());
  }
  // Kind 5 is the kind of the seeded export event too, so the ids must be excluded as well.
  // Without a new event the columns read as an empty text, which the test of a field without
  // protocol relies on.
  std::string NewExportEvents() {
    return "\"" + NativeField("AUDIT_EV", "КодСобАуд") + "\" NOT IN (100, 101) AND \"" +
           NativeField("AUDIT_EV", "ВидСобАуд") + "\" = 5";
  }
  std::string NewExports(const std::string& field) {
    return Column("AU_EXPRT", field, "\"" + NativeField("AU_EXPRT", "Событие") + "\" <> 101");
  }
  // Read as hex, so that binary content can be compared as text; two digits stand for one byte.
  std::string NewBinary() {
    return Scalar("SELECT hex(\"" + NativeField("AUDIT_EV", "Binary") + "\") FROM \"" + NativeTable("AUDIT_EV") +
                  "\" WHERE " + NewExportEvents());
  }
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table) {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), table);
    rows->Open();
    return rows;
  }
};

TEST_F(ExportProtocol, ASavedPngPhotoIsProtocolledAsAJpegWithinTheLimit) {
  std::unique_ptr<ui::TDataSet> photos = Rows("OB_PHOTO");
  ExportProtocolOwner card;
  ui::tFileExport file(core::GetTempFileName("photo", ".png"));
  ui::ExportBlobField(&card, photos->FieldByName("Binary"), ui::kJpegImageKindId, file);
  // The exported file is not looked at. It is removed before the checks, so a failing one leaves
  // nothing in the temporary folder.
  std::remove(file.FileName.c_str());
  const std::string jpeg = NewBinary();
  // Four hex digits are the first two bytes, and FF D8 opens every JPEG. The next line halves the
  // length of the text to get bytes before comparing it with the limit.
  EXPECT_EQ(jpeg.substr(0, 4), "FFD8") << "a JPEG";
  EXPECT_LE(jpeg.size() / 2, qel::kProtocolJpegLimit);
  EXPECT_EQ(NewEvents("КодСодБинД"), "6");
  EXPECT_EQ(NewEvents("ВидСобАуд"), "5");
  // The second number is the destination: 1 here for a file, 2 in the clipboard test below.
  EXPECT_EQ(NewExports("ОткудКопир") + "/" + NewExports("КудаКопир"), "5/1");
  EXPECT_EQ(ui::FindProtocolContext(card), nullptr) << "the context of one blob export goes with it";
}

TEST_F(ExportProtocol, ACopiedAuditAttachmentRepeatsItsSourceAndPointsAtTheCopiedRecord) {
  std::unique_ptr<ui::TDataSet> events = Rows("AUDIT_EV");
  events->SyncByKeyValue("КодСобАуд", core::Variant(101));
  // Makes sure the dataset really moved to event 101; on event 100, which was seeded without an
  // attachment, the checks below would say nothing about copying.
  ASSERT_EQ(events->FieldByName("КодСобАуд").AsString(), "101");
  ExportProtocolOwner card;
  ui::tWinClipExport clipboard;
  ui::ExportBlobField(&card, events->FieldByName("Binary"), "", clipboard);
  EXPECT_EQ(clipboard.Kept, (core::Bytes{'a', ',', 'b'}));
  EXPECT_EQ(NewBinary(), "612C62");
  EXPECT_EQ(NewEvents("ОписСобАуд") + "/" + NewEvents("КодСодБинД"), "Гл. меню: Сводка/1");
  // The new row takes over the origin 4 of the copied export and names 101 as its predecessor, not
  // 100, so the chain grows by one link: 100, 101, then the new event.
  EXPECT_EQ(NewExports("ОткудКопир") + "/" + NewExports("ПредшСобыт") + "/" + NewExports("КудаКопир"), "4/101/2");
}

// The photo field is the one used above, but the export is given an empty kind. The copy still has
// to reach the clipboard; only the protocol is left out.
TEST_F(ExportProtocol, AFieldOfAnotherKindGetsNoProtocol) {
  std::unique_ptr<ui::TDataSet> photos = Rows("OB_PHOTO");
  ExportProtocolOwner card;
  ui::tWinClipExport clipboard;
  ui::ExportBlobField(&card, photos->FieldByName("Binary"), "", clipboard);
  EXPECT_FALSE(clipboard.Kept.empty());
  EXPECT_EQ(NewEvents("КодСобАуд"), "");
}

TEST_F(ExportProtocol, ARefusedEventRowIsReplacedByAnErrorRecordAndTheExportFailsWithItsText) {
  ExportProtocolOwner owner;
  qel::tQelProtocolContext& context = qel::tQelProtocolContext::Create(Connection(), owner);
  qel::thndProtocolContextExportedDataSrc::Create(context, 1, "Сводка");
  // The server refuses the event: its key is taken.
  auto refuse = core::TEventHandler([](core::TComEvent& event) {
    auto* fill = event.DataAs<qel::TFillProtocolEventData>();
    // Gives the event the id 100, which is already stored, so the server refuses the row. The
    // error record is left alone; with the same id it would be refused as well and nothing would
    // be written.
    if (!fill->ErrorRecord) fill->Event->FieldByName("КодСобАуд").set_Value(core::Variant(100));
    core::PassEvent(event);
  });
  core::InstallEventHandler(&context, qel::evFillProtocolEvent, refuse);
  ui::tWinClipExport clipboard;
  try {
    ui::RunExport(&owner, clipboard, core::Bytes{'1', '2', '3'});
    ADD_FAILURE() << "the export went on";
  } catch (const core::EWException& e) {
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text and leaves the server's own words after it open. The size is 3 because
    // three bytes were exported.
    EXPECT_EQ(std::string(e.what()).rfind("Ошибка при попытке сохранить запись в таблицу \"События аудита\", размер "
                                          "данных: 3 б. Ошибка:\r\n",
                                          0),
              0u)
        << e.what();
  }
  // The rows left behind are those of the error record: its event keeps the description "Сводка",
  // and its export row says that the protocol failed.
  EXPECT_EQ(NewEvents("КодСодБинД"), "5");
  EXPECT_EQ(NewEvents("ОписСобАуд"), "Сводка");
  EXPECT_EQ(NewExports("Название"), "Протоколирование не успешно, причина указана в записи События аудита");
}

}  // namespace
