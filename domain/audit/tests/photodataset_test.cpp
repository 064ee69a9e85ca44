/*
 * Checks the paged photo set of the identification window, from its query up to the window that
 * shows it. The set fetches photo codes in chunks, hands each chunk to a callback and serves the
 * cells of the current page; the chunk ahead comes at an idle moment, or at once when paging needs
 * it. The callback records the chunks or writes them to the audit, and a chunk whose audit fails
 * is not shown. The page size is shared by the whole process, so the fixture sets it back to 2 by
 * 3 before and after each test.
 */
#include "qel/audit/photodataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit_test_session.h"
#include "core/exceptions.h"
#include "core/idle.h"
#include "qel/audit/identimageform.h"
#include "qel/audit/identrequest.h"
#include "qel_fixture.h"
#include "sqlmodel/fluent.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlBlob;
using qel_test::SqlInt;
using qel_test::SqlText;

// The object that owns the seven seeded photos; it must differ from 501, the owner of photo 99.
constexpr int kPhotoSetEvent = 500;

class PhotoDataSetSession : public audit_test::AuditTestSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The photo audit needs this table entry: a test below deletes it to make the audit of a chunk
    // fail.
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(40)}, {"Таблица", SqlText("OB_PHOTO")}}));
    // Seven photos behind one event; photo 4 holds bytes no decoder reads, photo 7 none.
    for (int code = 1; code <= 7; ++code) {
      // Photos 1 and 2 are of kind 3 and the other five of kind 1, so a condition on kind 3 leaves
      // exactly two.
      qel_test::TFixtureValues values{{"Код фото", SqlInt(code)}, {"КодОбъекта", SqlInt(kPhotoSetEvent)},
                                      {"Вид фото", SqlInt(code <= 2 ? 3 : 1)}};
      // Photo 7 has a row but no bytes, which is not the same as an empty cell: its stream opens
      // with size 0.
      if (code != 7) values.push_back({"Binary", SqlBlob("photo-" + std::to_string(code))});
      Exec(InsertSql("OB_PHOTO", values));
    }
    // Another object's photo, which the run never takes.
    Exec(InsertSql("OB_PHOTO", {{"Код фото", SqlInt(99)}, {"КодОбъекта", SqlInt(501)}}));
  }
  void SetUp() override {
    AuditTestSession::SetUp();
    bool grew = false;
    qel::SetIdentFormPageSetup(2, 3, grew);  // the process-wide defaults, whatever a test left
  }
  void TearDown() override {
    bool grew = false;
    // Put back after the test too, since the setting outlives the fixture and other tests of the
    // process would see it.
    qel::SetIdentFormPageSetup(2, 3, grew);
    AuditTestSession::TearDown();
  }
  // Returns a function because the alias is known only when the data set builds its query. The
  // kinds are captured by value, as the function outlives this call.
  static qel::TPhotoCondition OfTheEvent(std::vector<std::int64_t> kinds = {}) {
    return [kinds](const std::string& alias) -> stmtree::IPredicatePtr {
      using namespace stmtree;
      IPredicatePtr owner = Compare(QRName(alias, "КодОбъекта"), coEqual, Value(core::Variant(kPhotoSetEvent), "LARGEINT"));
      if (kinds.empty()) return owner;
      return And({owner, qel::PhotoKindsCondition(kinds, alias)});
    };
  }
  // One sign per cell, row by row, with "." for a cell without a photo. A position stands for a
  // cell only while the codes have one digit: on two rows of three, index 3 is row 2, column 1.
  static std::string Page(qel::THPhotoDataSet& photos) {
    std::string out;
    for (int row = 1; row <= qel::GetIdentFormRowsCount(); ++row)
      for (int col = 1; col <= qel::GetIdentFormColsCount(); ++col) {
        const core::Variant code = photos.GetPhotoCode(row, col);
        out += code.IsEmptyOrNull() ? "." : code.AsString();
      }
    return out;
  }
  static std::string Read(core::TStream& stream) {
    std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
    // Cut to the bytes really read, so a short read shows as a shorter string and not as trailing
    // zeros.
    bytes.resize(stream.Read(bytes.data(), bytes.size()));
    return bytes;
  }
  std::vector<qel::TPhotoCodesArray> chunks_;
  // One entry per fetched chunk, so the size of chunks_ tells how often the set has fetched.
  qel::TOnPhotoPageFetched Recorder() {
    return [this](const qel::TPhotoCodesArray& codes) { chunks_.push_back(codes); };
  }
};

TEST_F(PhotoDataSetSession, SevenPhotosOnATwoByThreePageShowSixThenTheSeventhAlone) {
  // The constructor fetches the first chunk itself, one page of 2 x 3 = 6 codes.
  qel::THPhotoDataSet photos(Connection(), OfTheEvent(), Recorder());
  ASSERT_EQ(chunks_.size(), 1u);
  EXPECT_EQ(chunks_[0].size(), 6u);
  // A total of -1 means not counted yet, and the label then shows the fetched count with a plus.
  EXPECT_EQ(qel::PhotoNaviInfoText(photos.FirstIndex(), qel::GetPhotoPageSize(), photos.FetchedCount(), -1),
            "Фото 1-6 из 6+");
  // The count takes in photo 7 before its code is fetched; the label goes from "6+" to "7 " while
  // its range stays 1-6.
  EXPECT_EQ(photos.GetTotalCount(), 7);
  EXPECT_EQ(qel::PhotoNaviInfoText(photos.FirstIndex(), qel::GetPhotoPageSize(), photos.FetchedCount(), 7),
            "Фото 1-6 из 7 ");
  EXPECT_TRUE(photos.CurrPageFirst());
  EXPECT_FALSE(photos.CurrPageLast());
  // The next chunk comes at the first idle moment, once.
  ASSERT_NE(photos.IdleClient(), nullptr);
  core::IdlePump();
  EXPECT_EQ(photos.FetchedCount(), 7);
  EXPECT_TRUE(photos.AllFetched());
  ASSERT_EQ(chunks_.size(), 2u);
  EXPECT_EQ(chunks_[1].size(), 1u);
  photos.NextPage();
  EXPECT_EQ(qel::PhotoNaviInfoText(photos.FirstIndex(), qel::GetPhotoPageSize(), photos.FetchedCount(), 7),
            "Фото 7-7 из 7 ");
  EXPECT_TRUE(photos.CurrPageLast());
  // The second page was already fetched at idle time, so turning to it must not fetch or report a
  // chunk again.
  EXPECT_EQ(chunks_.size(), 2u);
  std::unique_ptr<core::TStream> image;
  // A cell without a photo answers false, while photo 7 in the first cell answers true with an
  // empty stream.
  EXPECT_FALSE(photos.GetPhotoStream(1, 2, image));
  ASSERT_TRUE(photos.GetPhotoStream(1, 1, image));
  EXPECT_EQ(image->Size(), 0);  // photo 7 has no bytes
  photos.NextPage();            // the last page stays
  EXPECT_EQ(photos.FirstIndex(), 7);
  photos.PrevPage();
  EXPECT_TRUE(photos.CurrPageFirst());
  ASSERT_TRUE(photos.GetPhotoStream(2, 1, image));
  const std::string fourth = Read(*image);
  ASSERT_TRUE(photos.GetPhotoStream(1, 1, image));
  // The bytes are compared with the code shown in the cell, not with a fixed number. Photo 4 is no
  // readable picture, but its bytes still come through unchanged.
  EXPECT_EQ(Read(*image), "photo-" + Page(photos).substr(0, 1));
  EXPECT_EQ(fourth, "photo-" + Page(photos).substr(3, 1));
}

TEST_F(PhotoDataSetSession, WithoutIdleTimeTheNextPageFetchesAtOnce) {
  qel::THPhotoDataSet photos(Connection(), OfTheEvent(), Recorder());
  // No idle moment has passed, so NextPage has to fetch the second chunk itself before it can
  // move.
  photos.NextPage();
  EXPECT_EQ(photos.FetchedCount(), 7);
  // The first sign is the seventh photo; the other five cells of the page are empty.
  EXPECT_EQ(Page(photos).substr(1), ".....");
  EXPECT_EQ(chunks_.size(), 2u);
  core::IdlePump();  // nothing left to fetch
  EXPECT_EQ(chunks_.size(), 2u);
}

TEST_F(PhotoDataSetSession, APageOfTwentyByTwentyFetchesAChunkOfFourHundred) {
  // Adds 500 photos, codes 1000 to 1499, which makes 507 with the seeded ones: enough to fill a
  // chunk of 400 after the first six.
  Exec("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 1499) INSERT INTO \"" +
       qel_test::NativeTable("OB_PHOTO") + "\" (\"" + qel_test::NativeField("OB_PHOTO", "Код фото") + "\", \"" +
       qel_test::NativeField("OB_PHOTO", "КодОбъекта") + "\") SELECT i, " + std::to_string(kPhotoSetEvent) + " FROM n");
  // Created while the page is still 2 by 3, so its first chunk holds six codes and only the next
  // one follows the new size.
  qel::THPhotoDataSet photos(Connection(), OfTheEvent(), Recorder());
  bool grew = false;
  // Setting the size already in force returns false; only a real change returns true.
  EXPECT_FALSE(qel::SetIdentFormPageSetup(2, 3, grew));
  ASSERT_TRUE(qel::SetIdentFormPageSetup(20, 20, grew));
  EXPECT_TRUE(grew);
  EXPECT_EQ(qel::GetPhotoCachePageSize(), 400);
  photos.FetchNextChunk();
  ASSERT_EQ(chunks_.size(), 2u);
  EXPECT_EQ(chunks_[1].size(), 400u);
  // 6 from the first chunk and 400 from the second; 101 photos are still left.
  EXPECT_EQ(photos.FetchedCount(), 406);
  // 20 was accepted above and 21 is refused; the 0 below breaks the lower bound.
  EXPECT_THROW(qel::SetIdentFormPageSetup(21, 3, grew), core::EError);
  EXPECT_THROW(qel::SetIdentFormPageSetup(2, 0, grew), core::EError);
}

TEST_F(PhotoDataSetSession, APhotoKindConditionReachesOnlyThePhotoQuery) {
  qel::THPhotoDataSet photos(Connection(), OfTheEvent({3}), Recorder());
  EXPECT_EQ(photos.GetTotalCount(), 2);
  EXPECT_EQ(Page(photos), "12....");
  EXPECT_TRUE(photos.AllFetched());
  // The first chunk brought two codes where six were asked for, so the set knows it is complete
  // and keeps no idle client.
  EXPECT_EQ(photos.IdleClient(), nullptr);
}

TEST_F(PhotoDataSetSession, EveryFetchedPhotoIsAuditedAndAFailedChunkAuditShowsNoneOfIt) {
  // Declared before the photos because their callback refers to it: it has to live longer than the
  // data set.
  qel::TIdentificationAuditHandler audit(Connection(), "O_SOBIT");
  qel::THPhotoDataSet photos(Connection(), OfTheEvent(),
                             [&](const qel::TPhotoCodesArray& codes) { audit.OnPageFetched(codes); });
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "1|2|3|4|5|6");
  // From here on the audit cannot find the photo table, so the next chunk's callback throws inside
  // NextPage.
  Exec("DELETE FROM \"" + qel_test::NativeTable("S_TABLES") + "\"");
  EXPECT_THROW(photos.NextPage(), core::EError);
  // The seventh code was read but not audited, so it is not counted and the page does not move.
  EXPECT_EQ(photos.FetchedCount(), 6);
  EXPECT_EQ(photos.FirstIndex(), 1);
  EXPECT_TRUE(photos.CurrPageLast());  // paging stops
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "1|2|3|4|5|6");
  // One protocol row serves the handler's whole run; the failed chunk did not open another.
  EXPECT_EQ(Column("AU_RPT", "КодПротОтч"), std::to_string(audit.ProtocolCode()));
}

TEST_F(PhotoDataSetSession, TheWindowLaysOutItsGridLabelsItsPagesAndSelectsOnlyPhotoCells) {
  // The window takes ownership of the data set, so the test reaches the photos only through the
  // form.
  qel::THIdentImageForm form(std::make_unique<qel::THPhotoDataSet>(Connection(), OfTheEvent(), Recorder()));
  form.Resize(604, 402);
  EXPECT_EQ(form.Geometry().Rows, 2);
  EXPECT_EQ(form.Geometry().Cols, 3);
  // 601 / 3 leaves a remainder of 1, which the whole-number width drops.
  EXPECT_EQ(form.Geometry().ColWidth, 200);  // (604 - 1 x 3) / 3
  EXPECT_EQ(form.Geometry().RowHeight, 200);
  EXPECT_EQ(form.Selected(), (qel::TIdentCell{1, 1}));
  EXPECT_EQ(form.NaviInfo(), "Фото 1-6 из 6+");
  EXPECT_FALSE(form.PrevPageEnabled());
  EXPECT_TRUE(form.NextPageEnabled());
  core::IdlePump();  // the chunk ahead and the total count
  EXPECT_EQ(form.NaviInfo(), "Фото 1-6 из 7 ");
  // Once the total is known its idle client is switched off, so the count is not repeated at later
  // idle moments.
  EXPECT_FALSE(form.TotalCountClient().Enabled());
  EXPECT_TRUE(form.SelectCell(2, 3));
  form.NextPage();
  // The cell kept holds no photo: the first one with a photo is selected.
  EXPECT_EQ(form.Selected(), (qel::TIdentCell{1, 1}));
  EXPECT_EQ(form.NaviInfo(), "Фото 7-7 из 7 ");
  EXPECT_FALSE(form.NextPageEnabled());
  EXPECT_TRUE(form.PrevPageEnabled());
  // Refused because the cell is empty on this page; the next one because the grid has no third
  // row.
  EXPECT_FALSE(form.SelectCell(1, 2));
  EXPECT_FALSE(form.SelectCell(3, 1));
  EXPECT_TRUE(form.ViewEnabled());
  form.PrevPage();
  EXPECT_EQ(form.NaviInfo(), "Фото 1-6 из 7 ");
  // A larger page: one more chunk (nothing is left) and a new layout.
  bool grew = false;
  // 4 x 4 = 16 cells hold all seven photos, so the pages become one and there is no next page.
  ASSERT_TRUE(qel::SetIdentFormPageSetup(4, 4, grew));
  form.PageSetupChanged();
  EXPECT_EQ(form.Geometry().ColWidth, 150);  // (604 - 4) / 4
  EXPECT_EQ(form.NaviInfo(), "Фото 1-7 из 7 ");
  EXPECT_FALSE(form.NextPageEnabled());
  // The larger page asked for more, but with nothing left to fetch the callback is not called a
  // third time.
  EXPECT_EQ(chunks_.size(), 2u);
}

}  // namespace
