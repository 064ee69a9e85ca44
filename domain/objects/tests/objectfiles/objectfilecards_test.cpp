// The photo and file cards of accounting objects, driven through the file field's own load:
// a JPEG is stored unchanged, another single-page picture as JPEG, a multi-page picture, a
// text file or a damaged picture is refused with its warning and the field keeps its
// content; the control's own load is stored as it comes; a new picture clears the earlier
// compression data; a loaded file names the file record. The cards are opened as the
// program opens them, over their stored frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "image/qelimageutils.h"
#include "image/raster.h"
#include "core/events.h"
#include "qel/core/photocategories.h"
#include "qel/objects/objectfilecards.h"
#include "qel/objects/sectionvnphoto.h"
#include "relation_session.h"
#include "sampleimages.h"
#include "ui/components.h"
#include "ui/filefield.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::kRelationPersonA;
using qel_test::kRelationPersonB;
using qel_test::SqlInt;

// Key of the one seeded photo row. A test that opens a stored record asserts it first, so it knows
// which row the card stands on.
constexpr std::int64_t kObjectFilesPhoto = 71;

// Card fills data_, file_ and sections_ together; the tests load files through file_ and read the
// outcome from data_. file_ and sections_ point into the card that Card returns, so they are
// usable only while the test holds that card. data_ belongs to the fixture and stays open after
// the card closes.
class ObjectFileCards : public qel_test::RelationSession {
 protected:
  void SeedMore() override {
    // The compression fields start filled, so clearing can be told from never having been set: 60
    // in Качество has to turn null after a new picture in edit state, and has to stay 60 once the
    // card is closed.
    Exec(InsertSql("OB_PHOTO", {{"Код фото", SqlInt(kObjectFilesPhoto)}, {"КодОбъекта", SqlInt(kRelationPersonA)},
                                {"КатгОбъект", SqlInt(1)}, {"Качество", SqlInt(60)}, {"ОграничРаз", SqlInt(500)},
                                {"id_damag", SqlInt(3)}}));
    // The process id keeps test processes that run side by side out of each other's directory,
    // which matters because TearDown deletes the whole tree.
    dir_ = (std::filesystem::temp_directory_path() / ("nax_objfiles_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    qel_test::RelationSession::TearDown();
  }
  // Returns the full path, and the name in it counts: the file card derives the record's name from
  // it. Binary mode keeps the bytes unchanged for the exact comparisons. The stream is a
  // temporary, so it is flushed and closed at the end of its statement, before any loader opens
  // the path.
  std::string WriteFile(const std::string& name, const core::Bytes& data) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                 static_cast<std::streamsize>(data.size()));
    return path;
  }
  // The card of the table's first row (a new record when insert), as the program opens it:
  // its stored frame holds the category pair and the file frame named frameName, and the
  // card's installers have run.
  std::unique_ptr<ui::tCommonViewEditForm> Card(const std::string& table, bool insert, const std::string& frameName) {
    data_ = OpenTable(table);
    // The new record is begun before the card is created, because the card's installers run during
    // creation and have to find the record already in insert state.
    if (insert) data_->Insert();
    std::unique_ptr<ui::tCommonViewEditForm> card =
        ui::CreateFormByCommand(*data_, nullptr, "", insert ? ui::rcInsert : ui::rcModify);
    // The ASSERT macros need a void function, so this helper can only record the failure and go
    // on; the lines below therefore guard against a null card themselves.
    EXPECT_NE(card, nullptr);
    file_ = card ? card->FindComponentAs<ui::TDBEditFrame>(frameName) : nullptr;
    EXPECT_NE(file_, nullptr) << frameName;
    // No expectation here: the lookup may give null, and the one test that needs the section
    // asserts it itself.
    sections_ = card ? card->FindComponent("SectionList_279FRG6O1") : nullptr;
    return card;
  }
  // A null field, or one holding something other than bytes, reads as an empty array instead of
  // failing, so a comparison with the expected bytes reports the difference.
  core::Bytes Stored(const std::string& field = "Binary") {
    const core::Variant v = data_->FieldByName(field).get_Value();
    return v.Type() == core::VarType::Bytes ? v.AsBytes() : core::Bytes{};
  }

  std::string dir_;
  std::unique_ptr<ui::TDataSet> data_;
  ui::TDBEditFrame* file_ = nullptr;
  ui::TComponent* sections_ = nullptr;
};

// The JPEG has to come back byte for byte. The converted pictures are checked by format and
// decoded width instead, since the exact bytes of a fresh encoding are not something the test can
// state beforehand.
TEST_F(ObjectFileCards, PhotoCardStoresJpegAsItIsAndOtherSinglePagePicturesAsJpeg) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OB_PHOTO", true, "DBEditFrame_Photo");
  const core::Bytes jpeg = image_samples::SampleJpeg(16, 12);
  ui::LoadFileIntoField(*file_, WriteFile("photo.jpg", jpeg));
  EXPECT_EQ(Stored(), jpeg);

  for (const auto& [name, data] : {std::pair{"photo.png", image_samples::SamplePng(16, 12)},
                                   std::pair{"photo.tif", image_samples::SampleTiff({{9, 9, 9}}, 16, 12)},
                                   std::pair{"photo.bmp", image_samples::SampleBmp(16, 12)}}) {
    SCOPED_TRACE(name);
    ui::LoadFileIntoField(*file_, WriteFile(name, data));
    core::TMemoryStream stored(Stored());
    EXPECT_TRUE(image::IsImageFormatJPEG(stored));
    EXPECT_EQ(image::DecodePages(stored.Data()).at(0).Width, 16);
  }
  data_->Cancel();
}

// A refusal has two parts: the message box with its warning, then EAbort out of the load. The
// field is given a valid JPEG beforehand, straight through the dataset, so that each case can
// check that exactly these bytes are still there.
TEST_F(ObjectFileCards, PhotoCardRefusesWhatIsNoSinglePagePictureAndKeepsTheField) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OB_PHOTO", true, "DBEditFrame_Photo");
  const core::Bytes before = image_samples::SampleJpeg(8, 8);
  data_->FieldByName("Binary").set_Value(core::Variant(before));
  // Half of a JPEG still begins with the JPEG signature, so a look at the first bytes alone would
  // accept it. It has to be refused because the picture as a whole cannot be decoded.
  core::Bytes truncated = image_samples::SampleJpeg(32, 32);
  truncated.resize(truncated.size() / 2);
  const std::string multiPage =
      "Изображение имеет недопустимый формат для сохранения в \"Фото объектов учёта\" (многостраничный TIFF и т. "
      "п.). Выберите другое изображение.";
  // The two warnings divide the cases: a TIFF with two pages is a picture of an unsuitable format,
  // while a TIFF with no page at all counts as no picture, just like plain text.
  const struct {
    const char* Name;
    core::Bytes Data;
    std::string Warning;
  } cases[] = {
      {"two.tif", image_samples::SampleTiff({{255, 0, 0}, {0, 0, 255}}, 8, 8), multiPage},
      {"note.txt", core::Bytes{'t', 'e', 'x', 't'}, "Файл не является изображением."},
      {"cut.jpg", truncated, "Файл не является изображением."},
      {"empty.tif", image_samples::SampleTiff({}, 8, 8), "Файл не является изображением."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The answer is scripted before the load, because the box comes up, and has to be answered,
    // while the load is still running.
    port_->Expect(ui::TPromptKind::MessageBox, c.Warning, ui::TScriptedAnswer::Button(ui::mrOk));
    EXPECT_THROW(ui::LoadFileIntoField(*file_, WriteFile(c.Name, c.Data)), ui::EAbort);
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(port_->Problems(), "");
  }
  data_->Cancel();
}

// The PNG has to stay a PNG here, although the same kind of file goes in as JPEG through
// LoadFileIntoField. Only the function called makes the difference.
TEST_F(ObjectFileCards, PhotoCardLeavesTheControlsOwnLoadAsItComes) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OB_PHOTO", true, "DBEditFrame_Photo");
  const core::Bytes png = image_samples::SamplePng(8, 8);
  ui::LoadAcquiredFileIntoField(*file_, WriteFile("scan.png", png));
  EXPECT_EQ(Stored(), png);
  // The suspension ends with the control's load: the next file is checked again.
  port_->Expect(ui::TPromptKind::MessageBox, "Файл не является изображением.", ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_THROW(ui::LoadFileIntoField(*file_, WriteFile("note.txt", core::Bytes{'x'})), ui::EAbort);
  data_->Cancel();
}

TEST_F(ObjectFileCards, ANewPictureInAStoredPhotoClearsTheCompressionData) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OB_PHOTO", false, "DBEditFrame_Photo");
  ASSERT_EQ(data_->FieldByName("Код фото").AsInteger(), kObjectFilesPhoto);
  EXPECT_EQ(data_->FieldByName("Качество").AsInteger(), 60);
  // The edit state has to be entered before the load: the clearing depends on it, as the next test
  // shows with a record that is being inserted.
  data_->Edit();
  ui::LoadFileIntoField(*file_, WriteFile("new.jpg", image_samples::SampleJpeg(8, 8)));
  // The seed gave Качество, ОграничРаз and id_damag the values 60, 500 and 3, so for these null
  // means the load cleared them.
  for (const char* field : {"ДатаСжатия", "ВремяСжатия", "Качество", "ОграничРаз", "id_damag"})
    EXPECT_TRUE(data_->FieldByName(field).IsNull()) << field;
  data_->Cancel();
}

// The picture is written straight to the field, past the file frame, so what reacts is the hook on
// the field itself. In a record being inserted the first write leaves 70 in place; after
// SetOption(true) the next one clears it. The pictures differ in size, 4 and then 5 pixels, so the
// second write really changes the value.
TEST_F(ObjectFileCards, OutsideEditStateOnlyTheControllersOptionClearsTheCompressionData) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OB_PHOTO", true, "DBEditFrame_Photo");
  data_->FieldByName("Качество").set_Value(core::Variant(70));
  data_->FieldByName("Binary").set_Value(core::Variant(image_samples::SampleJpeg(4, 4)));
  EXPECT_EQ(data_->FieldByName("Качество").AsInteger(), 70);
  ui::GetRecordController(data_.get())->SetOption(true);
  data_->FieldByName("Binary").set_Value(core::Variant(image_samples::SampleJpeg(5, 5)));
  EXPECT_TRUE(data_->FieldByName("Качество").IsNull());
  data_->Cancel();
}

// The file card takes any content and stores it unchanged. The name stops at the first dot, not
// the last, so scan.2024.v2.pdf gives SCAN, and the description typed earlier is dropped because
// it belonged to the previous content.
TEST_F(ObjectFileCards, FileCardNamesTheRecordAfterTheLoadedFile) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OB_FILE", true, "DBFrame_FileSelect");
  data_->FieldByName("Описание").set_Value(core::Variant("старое описание"));
  const core::Bytes pdf{'%', 'P', 'D', 'F'};
  ui::LoadFileIntoField(*file_, WriteFile("scan.2024.v2.pdf", pdf));
  EXPECT_EQ(data_->FieldByName("ИмяФайла").AsString(), "SCAN");
  EXPECT_TRUE(data_->FieldByName("Описание").IsNull());
  EXPECT_EQ(Stored(), pdf);
  data_->Cancel();

  // Both slash and backslash end the directory part. What follows is cut at its first dot and put
  // in upper case, Cyrillic included: act.v1.pdf gives ACT. A name that begins with a dot
  // therefore gives an empty string, and a name without a dot is taken whole.
  const std::pair<std::string, std::string> names[] = {
      {"/home/user/Протокол.docx", "ПРОТОКОЛ"},
      {"C:\\scans\\act.v1.pdf", "ACT"},
      {"...", ""},
      {"/tmp/.hidden", ""},
      {"plain", "PLAIN"},
  };
  for (const auto& [path, name] : names) EXPECT_EQ(qel::FileRecordName(path), name) << path;
}

TEST_F(ObjectFileCards, TheAppearancePhotoSectionShowsOnlyForCollectedCategories) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OB_PHOTO", false, "DBEditFrame_Photo");
  ASSERT_NE(sections_, nullptr);
  // The category is changed through the card's own source, not in the photo record. Visible is
  // read right after each change with no call in between, so the change alone has to update the
  // section.
  ui::TDataSet& categories = *card->DataSetOfSource("DataSource_Virtual_ObjectCategory");
  EXPECT_EQ(categories.FieldByName("КатгОбъект").AsInteger(), 1);  // a person's photo
  EXPECT_FALSE(sections_->Visible);
  categories.FieldByName("КатгОбъект").set_Value(core::Variant(2));
  EXPECT_TRUE(sections_->Visible);
  categories.FieldByName("КатгОбъект").set_Value(core::Variant(6));
  EXPECT_FALSE(sections_->Visible);

  // An edition that collects category 6 as well.
  const core::TEventHandler addSix([](core::TComEvent& event) {
    event.DataAs<qel::TObjectCategoriesForPhotoEvent>()->Categories.push_back(6);
    // Passing the event on lets the other handlers add their categories too; without it the 2
    // would be missing from the list. As 6 is added before the event goes on, the result is 6 and
    // then 2.
    core::PassEvent(event);
  });
  core::InstallAppEventHandler(qel::evGetObjectCategoriesForPhoto, addSix);
  EXPECT_EQ(qel::ObjectCategoriesForPhoto(), (std::vector<int>{6, 2}));
  // A new handler changes no field, so nothing has recomputed the section yet. The category is
  // still 6 from above, and preparing the record again makes the card ask for the list anew.
  ui::GetRecordController(data_.get())->PrepareRecord();
  EXPECT_TRUE(sections_->Visible);
  // The handler is installed for the whole application, so it has to go before the test ends, or
  // later tests in this process would collect category 6 too.
  core::RemoveAppEventHandler(qel::evGetObjectCategoriesForPhoto, addSix);
  categories.FieldByName("КатгОбъект").Clear();
  EXPECT_FALSE(sections_->Visible);
}

TEST_F(ObjectFileCards, ACardWithoutItsFileFrameIsRefusedWhilePrepared) {
  // The fingerprint card holds the category pair but no picture or file frame.
  data_ = OpenTable("OB_P_DTF");
  data_->Insert();
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcInsert);
  ASSERT_NE(card, nullptr);
  // The card itself opens normally. The installers are called on it by hand, and each has to throw
  // when its frame is absent instead of leaving a card without its rules.
  EXPECT_THROW(qel::InstallFormHandlers_ObPhoto(*card), core::EError);
  EXPECT_THROW(qel::InstallFormHandlers_Ob_File(*card), core::EError);
  data_->Cancel();
}

TEST_F(ObjectFileCards, ThePhotoRecordOutlivesItsClosedCard) {
  {
    // The card dies at the end of this block, and file_ and sections_ point to freed components
    // from then on. Everything after it may use data_ only.
    std::unique_ptr<ui::tCommonViewEditForm> card = Card("OB_PHOTO", false, "DBEditFrame_Photo");
    ASSERT_NE(card, nullptr);
  }
  // What the card hooked on the record (the picture and category notifiers, the record
  // controller) is driven without it.
  data_->Edit();
  data_->FieldByName("Binary").set_Value(core::Variant(image_samples::SampleJpeg(4, 4)));
  data_->FieldByName("КодОбъекта").set_Value(core::Variant(kRelationPersonB));
  EXPECT_EQ(data_->FieldByName("Качество").AsInteger(), 60);  // no card, no clearing
  ui::GetRecordController(data_.get())->PrepareRecord();
  data_->Cancel();
  data_->First();
}

}  // namespace
