/*
 * Feeds chunks of photo codes to the identification audit and reads back what it wrote. The first
 * chunk creates an event of kind 12 and one report row, and each chunk adds one object row per
 * photo, tied to the code that S_TABLES gives for OB_PHOTO. The tests then take that code away,
 * between two chunks or before the first, to show which rows survive a failure.
 */
#include "qel/audit/identaudit.h"

#include <gtest/gtest.h>

#include <string>

#include "audit_test_session.h"
#include "core/exceptions.h"
#include "qel_fixture.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

class IdentAuditSession : public audit_test::AuditTestSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(40)}, {"Таблица", SqlText("OB_PHOTO")}}));
  }
  static qel::TPhotoCodesArray Codes(std::initializer_list<int> codes) {
    qel::TPhotoCodesArray out;
    for (int c : codes) out.push_back(core::Variant(static_cast<std::int64_t>(c)));
    return out;
  }
  // An empty result means that no event of kind 12 exists, and a single value without a separator
  // that there is exactly one.
  std::string KindTwelve(const std::string& field) {
    return Column("AUDIT_EV", field, "\"" + qel_test::NativeField("AUDIT_EV", "ВидСобАуд") + "\" = 12");
  }
};

TEST_F(IdentAuditSession, ARunWritesOneEventOneReportRowAndOneObjectRowPerFetchedPhoto) {
  qel::TIdentificationAuditHandler audit(Connection(), "O_LICO");
  EXPECT_FALSE(audit.HasProtocol());
  EXPECT_EQ(KindTwelve("КодСобАуд"), "");  // nothing before the first chunk
  // Six photos and then one give seven object rows but still one event and one report row: the
  // second chunk continues the run the first one opened.
  audit.OnPageFetched(Codes({1, 2, 3, 4, 5, 6}));
  audit.OnPageFetched(Codes({7}));  // the chunk fetched ahead at idle time
  ASSERT_TRUE(audit.HasProtocol());
  EXPECT_EQ(KindTwelve("ОписСобАуд"), "Лица");
  EXPECT_EQ(KindTwelve("КодСодБинД"), "6");
  EXPECT_EQ(KindTwelve("КодПрограм"), std::to_string(qel_test::kQelProgramCode));
  EXPECT_EQ(KindTwelve("ДатаСобАуд"), "2026-03-10 00:00:00");
  EXPECT_NE(KindTwelve("КодИдентиф"), "null");
  EXPECT_EQ(Column("AU_RPT", "Событие"), KindTwelve("КодСобАуд"));
  EXPECT_EQ(Column("AU_RPT", "КодВыполн"), "1");
  EXPECT_EQ(Column("AU_RPT", "ДлитОтчет"), "0");  // the fixed clock stands still
  EXPECT_EQ(Column("AU_RPT", "КодПротОтч"), std::to_string(audit.ProtocolCode()));
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "1|2|3|4|5|6|7");
  EXPECT_EQ(Column("AURPTOBJ", "КодТаблицы"), "40|40|40|40|40|40|40");
}

TEST_F(IdentAuditSession, AFailedChunkAuditRaisesAndLeavesTheEarlierRowsAlone) {
  qel::TIdentificationAuditHandler audit(Connection(), "UNKNOWN_TABLE");
  audit.OnPageFetched(Codes({1, 2}));
  EXPECT_EQ(KindTwelve("ОписСобАуд"), "UNKNOWN_TABLE");  // no title: the name itself
  // The first chunk has already succeeded, so the failure of the next one shows that the table
  // code is looked up again for each chunk and not remembered.
  Exec("DELETE FROM \"" + qel_test::NativeTable("S_TABLES") + "\"");
  try {
    audit.OnPageFetched(Codes({3}));
    ADD_FAILURE() << "no error";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Не удаётся определить код таблицы \"OB_PHOTO\"");
  }
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "1|2");
  EXPECT_EQ(Column("AU_RPT", "КодПротОтч"), std::to_string(audit.ProtocolCode()));
}

TEST_F(IdentAuditSession, WithoutThePhotoTableCodeTheFirstChunkFailsAfterTheEventIsCommitted) {
  Exec("DELETE FROM \"" + qel_test::NativeTable("S_TABLES") + "\"");
  qel::TIdentificationAuditHandler audit(Connection(), "O_SOBIT");
  EXPECT_THROW(audit.OnPageFetched(Codes({1})), core::EError);
  // The event is committed before the table code is needed, so it stays although the chunk failed
  // and no object row was written.
  EXPECT_NE(KindTwelve("КодСобАуд"), "");
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "");
}

}  // namespace
