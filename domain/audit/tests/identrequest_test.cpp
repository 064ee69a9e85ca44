/*
 * Checks how search parameters turn into a query over persons and whom that query lists in a
 * seeded database. Most cases fill a TIdentRequestParams, let Matching build and run the request,
 * and compare the sorted person codes as text, such as "1,3,4,6". They usually start from
 * WithoutPhoto, because the photo condition is on by default and would hide persons 6 and 7. Ages
 * are counted from 2026-03-10, so the expected lists hold for that date only. The narrowing and
 * question cases also queue answers for the message boxes they expect.
 */
#include "qel/audit/identrequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit_test_session.h"
#include "core/datetime.h"
#include "qel_fixture.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/scriptedinteraction.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// The session's clock reads 2026-03-10: "30 years" ends on 1996-12-31.
class IdentRequestSession : public audit_test::AuditTestSession {
 protected:
  // The rows are chosen so that each condition splits the persons differently. The expected lists
  // are worked out from this data by hand, so a changed row can affect several tests.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Persons 1..7 (object codes 101..107); empty birth dates stay the dictionary's empty date.
    Person(1, "1990-05-01", 1);
    // Born one day after the limit for "30 years", while person 6 below is born exactly on it.
    // Together they pin down the boundary.
    Person(2, "1997-01-01", 2);
    Person(3, "", 1);
    Person(4, "", 1);
    Person(5, "", 1);
    Person(6, "1996-12-31", 1);
    // Person 7 has no birth date, description, photo or sign, so the sex and the unrestricted
    // listing are all that can reach this person.
    Person(7, "", 1);
    // Appearance descriptions: one per person, code 10 × person.
    Description(1, "", "2020-01-01", 0);
    Description(2, "", "2020-01-01", 0);
    Description(3, "25-30", "2016-03-10", 0);  // ten years ago: 35 to 40 today
    // "Around" allows three years either way, and no whole year has passed since the description,
    // so this note stands for 27 to 33.
    Description(4, "около 30", "2026-01-01", 0);
    // This wording is not among the notes that can be read as an age, so person 5, who has no
    // birth date either, matches no age search.
    Description(5, "30 лет", "2026-01-01", 0);
    Description(6, "", "2020-01-01", qel::kLooksOlderType);
    // Photos 1..5 of persons 1..5: kinds 3, none, 1, 2, 1.
    Photo(1, 1, "3");
    Photo(2, 2, "");
    Photo(3, 3, "1");
    Photo(4, 4, "2");
    Photo(5, 5, "1");
    // Peculiarities 11, 12, 13: person 1 shows all three, person 2 two, person 3 one.
    for (int p : {11, 12, 13}) Peculiarity(1, p);
    for (int p : {11, 12}) Peculiarity(2, p);
    Peculiarity(3, 11);
    // Special signs: notes of scars (persons 1..3), a sign 7 (person 4), notes with wildcards.
    Sign(1, 1, 0, 0, "Шрам на щеке");
    Sign(2, 2, 0, 0, "ШРАМ");
    Sign(3, 3, 0, 0, "старый шрам");
    Sign(4, 4, 2, 7, "");
    Sign(5, 5, 0, 0, "ожог 50% кожи");
    Sign(6, 6, 0, 0, "ожог 5012 и a1b");
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    AuditTestSession::TearDown();
  }
  void Person(int code, const std::string& born, int sex) {
    qel_test::TFixtureValues values{{"КодЛица", SqlInt(code)}, {"КодОбъекта", SqlInt(100 + code)}, {"КодПола", SqlInt(sex)}};
    if (!born.empty()) values.push_back({"ДатаРожден", SqlDate(born)});
    Exec(InsertSql("O_LICO", values));
  }
  void Description(int person, const std::string& note, const std::string& on, int looksLike) {
    qel_test::TFixtureValues values{{"КодВнешн", SqlInt(10 * person)}, {"КодОбъекта", SqlInt(100 + person)},
                                    {"ДатаОписан", SqlDate(on)}, {"Похож на", SqlInt(looksLike)}};
    if (!note.empty()) values.push_back({"ПримВозр", SqlText(note)});
    Exec(InsertSql("OB_P_VN", values));
  }
  // No picture bytes are stored, since the requests here look at whether a photo exists and at its
  // kind.
  void Photo(int code, int person, const std::string& kind) {
    qel_test::TFixtureValues values{{"Код фото", SqlInt(code)}, {"КодОбъекта", SqlInt(100 + person)}};
    if (!kind.empty()) values.push_back({"Вид фото", kind});
    Exec(InsertSql("OB_PHOTO", values));
  }
  void Peculiarity(int person, int peculiarity) {
    Exec(InsertSql("VN_OSOB", {{"КодВнешн", SqlInt(10 * person)}, {"Особен-сть", SqlInt(peculiarity)}}));
  }
  // An empty note is stored as a single space, and 0 fills the location or sign when there is
  // none.
  void Sign(int code, int person, int location, int sign, const std::string& note) {
    Exec(InsertSql("VN_PRIM", {{"id_VN_PRIM", SqlInt(code)}, {"КодВнешн", SqlInt(10 * person)},
                               {"Распол.", SqlInt(location)}, {"Примета", SqlInt(sign)},
                               {"Примечание", SqlText(note.empty() ? " " : note)}}));
  }

  // The persons (КодЛица) a dataset lists, ","-joined in code order.
  static std::string Listed(ui::TDataSet& data, const char* field = "КодЛица") {
    // Codes are sorted so that the order of the query does not matter. Duplicates are kept, so a
    // person listed twice by a faulty join would show up as "1,1".
    std::vector<std::int64_t> codes;
    for (data.First(); !data.Eof(); data.Next()) codes.push_back(data.FieldByName(field).get_Value().AsInt64());
    std::sort(codes.begin(), codes.end());
    std::string out;
    for (std::int64_t c : codes) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
  }
  std::string Matching(const qel::TIdentRequestParams& params, const qel::TIdentThresholds& thresholds = {}) {
    stmtree::ICursorSpecificationPtr request =
        qel::CreateLicoIdentRequest(params, core::EncodeDate(2026, 3, 10), thresholds);
    // A missing request gets a text of its own, because an empty string already means that a query
    // ran and found nobody.
    if (!request) return "no request";
    std::unique_ptr<ui::TDataSet> data = Connection().CreateDataSet();
    data->SetRequest(request);
    data->Open();
    return Listed(*data);
  }
  static qel::TIdentRequestParams WithoutPhoto() {
    qel::TIdentRequestParams params;
    params.OnlyWithPhoto = false;
    return params;
  }
};

TEST(IdentApproximateAge, TheThreeDocumentedNotesAgeWithTheYearsAndOthersNeverMatch) {
  const double today = core::EncodeDate(2026, 3, 10);
  const double tenYearsAgo = core::EncodeDate(2016, 3, 10);
  // The calendar year changes before 2026-03-10 but no whole year has passed, so notes written on
  // this day keep the age they state.
  const double lastYearsEnd = core::EncodeDate(2025, 12, 31);
  struct Case {
    const char* note;
    double on;
    std::optional<int> from, to;
    int expected;
  };
  // The note gives a range, shifted by the whole years since the description, and it matches when
  // it overlaps the bounds. "25-30" after ten years is 35 to 40: from 35 passes because 40 reaches
  // it, to 34 fails because the range starts at 35, and from 41 fails because it ends at 40. A
  // reversed range or a four-digit number matches nothing, even with both bounds open.
  const Case cases[] = {
      {"30", lastYearsEnd, 30, std::nullopt, 1},
      {"30", lastYearsEnd, 31, std::nullopt, 0},
      {" 30 ", lastYearsEnd, std::nullopt, 30, 1},
      {"25-30", tenYearsAgo, 35, std::nullopt, 1},  // 35..40 today
      {"25-30", tenYearsAgo, std::nullopt, 34, 0},
      {"25-30", tenYearsAgo, 41, std::nullopt, 0},
      {"25-30", core::EncodeDate(2016, 3, 11), 40, std::nullopt, 0},  // nine whole years only
      {"около 30", lastYearsEnd, 33, std::nullopt, 1},
      {"около 30", lastYearsEnd, 34, std::nullopt, 0},
      {"Около 30", lastYearsEnd, std::nullopt, 27, 1},
      {"около 30", lastYearsEnd, std::nullopt, 26, 0},
      {"около 30", lastYearsEnd, std::nullopt, std::nullopt, 1},
      {"30 лет", lastYearsEnd, std::nullopt, std::nullopt, 0},
      {"30-25", lastYearsEnd, std::nullopt, std::nullopt, 0},
      {"около", lastYearsEnd, std::nullopt, std::nullopt, 0},
      {"", lastYearsEnd, std::nullopt, std::nullopt, 0},
      {"1234", lastYearsEnd, std::nullopt, std::nullopt, 0},
      {"30", core::SDateNulInDate, std::nullopt, std::nullopt, 0},  // no description date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.note) + " from " + (c.from ? std::to_string(*c.from) : "-") + " to " +
                 (c.to ? std::to_string(*c.to) : "-"));
    EXPECT_EQ(qel::ApproximateAgeBetween(c.note, c.on, c.from, c.to, today), c.expected);
  }
}

TEST(IdentAgeBounds, CrossedBoundsAreRefusedAndOpenOnesPass) {
  EXPECT_EQ(qel::CheckIdentAgeBounds(40, 30), qel::SIdentAgeBoundsCrossed);
  // Equal bounds are not crossed: they ask for exactly one age.
  EXPECT_EQ(qel::CheckIdentAgeBounds(30, 30), "");
  EXPECT_EQ(qel::CheckIdentAgeBounds(30, std::nullopt), "");
  EXPECT_EQ(qel::CheckIdentAgeBounds(std::nullopt, 10), "");
}

TEST_F(IdentRequestSession, AgeMatchesByBirthYearOrByTheApproximateAgeNote) {
  // Birth dates count by year alone: from 30 gives 2026 - 30 = 1996, and to 34 gives 1992. With 33
  // on both sides only 1993 would do, so the births of 1990 and 1996 both drop out and person 4
  // remains through the note, 27 to 33.
  struct Case {
    std::optional<int> from, to;
    const char* expected;
  } const cases[] = {
      // Born on or before 1996-12-31 (1, 6), or a note that reaches 30 (3: 35..40, 4: 27..33).
      {30, std::nullopt, "1,3,4,6"},
      {35, std::nullopt, "1,3"},
      // Born in 1992 or later (2, 6), or a note that starts at 34 or below (4).
      {std::nullopt, 34, "2,4,6"},
      {33, 33, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    qel::TIdentRequestParams params = WithoutPhoto();
    params.AgeFrom = c.from;
    params.AgeTo = c.to;
    EXPECT_EQ(Matching(params), c.expected);
  }
}

// The engine function and its package name reach the server over the websocket as well.
class IdentRequestOverWebSocket : public IdentRequestSession {
 protected:
  qel_test::TRoute Route() const override { return qel_test::TRoute::WebSocket; }
};

TEST_F(IdentRequestOverWebSocket, TheApproximateAgeNoteMatchesOnTheServer) {
  // Person 1 matches by birth date but person 3 only by the note, so the expected "1,3" needs the
  // note to be evaluated on this route too.
  qel::TIdentRequestParams params = WithoutPhoto();
  params.AgeFrom = 35;
  EXPECT_EQ(Matching(params), "1,3");
}

TEST_F(IdentRequestSession, EachParameterNarrowsAndNoParameterBuildsNoQuery) {
  EXPECT_EQ(Matching(WithoutPhoto()), "no request");
  // Default parameters are not empty: the photo condition is set, so a query is built, and persons
  // 6 and 7 have no photo.
  EXPECT_EQ(Matching(qel::TIdentRequestParams{}), "1,2,3,4,5");  // only persons with photos
  qel::TIdentRequestParams sex = WithoutPhoto();
  sex.Sex = 2;
  EXPECT_EQ(Matching(sex), "2");
  qel::TIdentRequestParams looks;
  looks.LooksLike = qel::kLooksOlderType;
  EXPECT_EQ(Matching(looks), "");  // person 6 has no photo
  looks.OnlyWithPhoto = false;
  EXPECT_EQ(Matching(looks), "6");
}

TEST_F(IdentRequestSession, SignRowsAreAlternativesAndNotesMatchAnywhereLiterallyWithoutCase) {
  // Conditions inside one row must all hold, while the rows are alternatives. Location 2 with sign
  // 7 finds person 4 and location 3 with sign 7 nobody, but "шрам" in one row and sign 7 in
  // another give 1, 2, 3 and 4.
  struct Case {
    std::vector<qel::TIdentSignRow> rows;
    const char* expected;
  } const cases[] = {
      {{{std::nullopt, std::nullopt, "шрам"}}, "1,2,3"},
      {{{std::nullopt, std::nullopt, "ШРАМ НА"}}, "1"},
      {{{std::nullopt, std::nullopt, "шрам"}, {std::nullopt, 7, ""}}, "1,2,3,4"},
      {{{2, 7, ""}}, "4"},
      {{{3, 7, ""}}, ""},
      {{{std::nullopt, std::nullopt, "50%"}}, "5"},   // "%" is no wildcard: not person 6's "5012"
      {{{std::nullopt, std::nullopt, "a_b"}}, ""},    // nor "_": not "a1b"
      {{{std::nullopt, std::nullopt, ""}}, "no request"},  // a row without a condition is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    qel::TIdentRequestParams params = WithoutPhoto();
    params.Signs = c.rows;
    EXPECT_EQ(Matching(params), c.expected);
  }
}

TEST_F(IdentRequestSession, ThresholdsCountMatchingPeculiarities) {
  qel::TIdentRequestParams params = WithoutPhoto();
  params.Peculiarities = {11, 12, 13};
  // The first threshold is the number of listed peculiarities a person must show, the second is
  // for signs. Persons 1, 2 and 3 show three, two and one, so each step up drops the last of them.
  EXPECT_EQ(Matching(params, {1, 1}), "1,2,3");
  EXPECT_EQ(Matching(params, {2, 1}), "1,2");
  EXPECT_EQ(Matching(params, {3, 1}), "1");
}

TEST_F(IdentRequestSession, NarrowingRaisesThePeculiarityThresholdWhileTheSignOneStaysAtItsRows) {
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "O_LICO");
  qel::TIdentRequestParams params = WithoutPhoto();
  params.Peculiarities = {11, 12, 13};
  params.Signs = {{std::nullopt, std::nullopt, "шрам"}};
  // A MaxCount of 0 sets no limit. Otherwise the peculiarity threshold goes up until the list
  // fits: for 2, a threshold of 1 lists three persons, which is too many, and a threshold of 2
  // lists two. The sign threshold stays at 1, the number of sign rows.
  struct Case {
    int maxCount;
    int peculiarities, signs;
    const char* listed;
  } const cases[] = {
      {0, 1, 1, "1,2,3"},  // no narrowing, no warning
      {3, 1, 1, "1,2,3"},
      {2, 2, 1, "1,2"},
      {1, 3, 1, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxCount);
    params.MaxCount = c.maxCount;
    // Each call replaces the request of the one before. If it narrowed the earlier list further,
    // the call after the loop could not find three persons again once the last case had left one.
    const qel::TIdentThresholds left = qel::ApplyIdentRequest(*persons, params);
    EXPECT_EQ(left.Peculiarities, c.peculiarities);
    EXPECT_EQ(left.Signs, c.signs);
    EXPECT_EQ(Listed(*persons), c.listed);
  }
  // Nothing more to raise: the warning tells the total, and the request stays.
  params.Peculiarities = {11};
  // With a single peculiarity the threshold cannot go above 1, so three persons remain against a
  // limit of 2. The message must give that 3.
  params.MaxCount = 2;
  port_->Expect(ui::TPromptKind::MessageBox,
                "Указанным параметрам внешности соответствует 3 лиц из исходной выборки.\rРекомендуем уточнить "
                "выборку лиц запросом по криминальной окраске\r(команда локального меню \"Выборки по лицам->Запрос "
                "по криминальной окраске\")",
                ui::TScriptedAnswer::Button(ui::mrOk));
  qel::ApplyIdentRequest(*persons, params);
  EXPECT_EQ(Listed(*persons), "1,2,3");
  // No condition: the request is removed and every person is listed again.
  qel::ApplyIdentRequest(*persons, WithoutPhoto());
  EXPECT_EQ(Listed(*persons), "1,2,3,4,5,6,7");
}

TEST_F(IdentRequestSession, LooksOlderLowersTheLowerBoundByUpToFiveYearsOnYes) {
  const std::string question =
      "Обычно лица кавказской национальности выглядят старше своего возраста. \nУменьшить нижнюю границу возраста "
      "на 5 лет?";
  // The bound drops by 5 but never below 1, so 3 becomes 1 and 10 becomes 5. A bound of 1 cannot
  // go lower, so no question comes, and answering no keeps the 10.
  struct Case {
    int from;
    bool asked;
    ui::TModalResult answer;
    int after;
  } const cases[] = {
      {3, true, ui::mrYes, 1}, {10, true, ui::mrYes, 5}, {10, true, ui::mrNo, 10}, {1, false, ui::mrYes, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    qel::TIdentRequestParams params;
    params.LooksLike = qel::kLooksOlderType;
    params.AgeFrom = c.from;
    if (c.asked) port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(c.answer));
    qel::ApplyLooksOlderRule(params);
    EXPECT_EQ(params.AgeFrom, c.after);
    // A queued answer that is still waiting would mean that the question was never asked.
    EXPECT_EQ(port_->PendingCount(), 0u);
  }
  // Another type: nothing asked.
  qel::TIdentRequestParams other;
  other.LooksLike = 4;
  other.AgeFrom = 10;
  qel::ApplyLooksOlderRule(other);
  EXPECT_EQ(other.AgeFrom, 10);
}

TEST_F(IdentRequestSession, KindThreeAlsoTakesPhotosWithoutAKindAndNoKindGivesNoCondition) {
  // No kinds chosen gives a null condition, which callers take as no restriction by kind rather
  // than as no photos.
  EXPECT_EQ(qel::PhotoKindsCondition({}), nullptr);
  struct Case {
    std::vector<std::int64_t> kinds;
    const char* photos;
  } const cases[] = {{{3}, "1,2"}, {{1}, "3,5"}, {{1, 2}, "3,4,5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photos);
    std::unique_ptr<ui::TDataSet> data = Connection().CreateDataSet();
    // The alias given to PhotoKindsCondition has to be the one used in From, or the condition
    // would name a table the query does not know.
    data->SetRequest(stmtree::Cursor()->SetSelect(stmtree::QuerySelect()
                                                      ->Column(stmtree::QRName("p", "Код фото"), "КодФото")
                                                      ->From("OB_PHOTO", "p")
                                                      ->Where(qel::PhotoKindsCondition(c.kinds, "p"))));
    data->Open();
    // The code column carries its own alias in this query, so Listed is told to read that instead
    // of the person code.
    EXPECT_EQ(Listed(*data, "КодФото"), c.photos);
  }
}

}  // namespace
