#include "dataschema/phonetickey.h"

#include <gtest/gtest.h>

#include <string>

#include "dataschema/schemabuilder.h"

namespace dataschema {
namespace {

struct TKeyCase {
  const char* Name;
  const char* Key;
};

// Names that sound alike share a key; the pairs the comparison of persons relies on.
TEST(PhoneticKey, NamesSoundingAlikeShareTheirKey) {
  const TKeyCase cases[] = {
      {"Иванов", "ИВАНАФ"},
      {"Иваноф", "ИВАНАФ"},
      {"Алёшин", "АЛИШИН"},
      {"Алешин", "АЛИШИН"},
      {"Соловьёв", "САЛАВИФ"},
      {"Салавьев", "САЛАВИФ"},
      {"Гаррипов", "ГАРИПАФ"},
      {"Гарипов", "ГАРИПАФ"},
      {"Зубков", "ЗУПКАФ"},
      {"Зупков", "ЗУПКАФ"},
      {"Петров-Водкин", "ПИТРАВАТКИН"},
      {"Ivanov", "ИВАНАФ"},
      {"", ""},
      {" - ", ""},
  };
  for (const TKeyCase& c : cases) EXPECT_EQ(PhoneticKey(c.Name), c.Key) << c.Name;
}

// Each rule on its own, so that a change of one shows which.
TEST(PhoneticKey, EachRuleInItsOrder) {
  const TKeyCase cases[] = {
      {"иВАНОВ", "ИВАНАФ"},          // case does not count
      {"Ивanов", "ИВАНАФ"},          // Latin letters inside a Cyrillic name
      {"ЁЛКИН", "ИЛКИН"},            // Ё is Е
      {"SHCHERBAKOV", "ШЧИРБАКАФ"},  // the digraphs are read before single letters
      {"Zhukov Khan", "ЖУКАФХАН"},   // ZH and KH; the blank is dropped, В devoiced before Х
      {"Maxim", "МАКСИМ"},           // X gives two letters
      {"O'Brien", "АБРИН"},          // the apostrophe is dropped; Е and И fall into one class
      {"Подъячев", "ПАДАЧИФ"},       // Ъ is dropped before the vowel classes
      {"Юрьев", "УРИФ"},             // Ь is dropped; Ю is in the class of У
      {"Гвоздь", "ГВАСТ"},           // the final run of voiced consonants is devoiced whole
      {"Абвгк", "АПФК"},             // so is a run before a voiceless one; then КК is one К
      {"Абдулов2", "АБДУЛАВ2"},      // a digit is kept and is no end of the key
      {"11 Ааа", "11А"},             // digits stay as they are; a run of one letter becomes one
      {"Дюма\tΔ.", "ДУМА"},          // control characters, letters of other alphabets, points
  };
  for (const TKeyCase& c : cases) EXPECT_EQ(PhoneticKey(c.Name), c.Key) << c.Name;
}

TEST(PhoneticKey, TextThatIsNotUtf8IsRefused) {
  for (const char* text : {"\xD0", "Иван\xC3\x28", "\xFF\xFE"})
    EXPECT_THROW(PhoneticKey(text), EPhoneticKeyText) << text;
}

class PhoneticCompanion : public ::testing::Test {
 protected:
  IDBSchemaSpecPtr schema_ = SchemaBuilder("NAX", "1.0.0")
                                 .Table("ЛИЦА")
                                 .Field("Код", "LARGEINT")
                                 .RecordId()
                                 .Field("Фамилия", "STRING", 40)
                                 .Phonetic("ОСК")
                                 .Field("Имя", "STRING", 40)
                                 .Field("ОСК", "STRING", 4)
                                 .Build();
  ITableSpecPtr table_ = GetTableSpecByName(*schema_, "ЛИЦА");
};

TEST_F(PhoneticCompanion, FoundForTheFieldThatDeclaresIt) {
  IFieldSpecPtr osk = FindOSKField(*table_, *table_->FieldByName("Фамилия"));
  ASSERT_NE(osk, nullptr);
  EXPECT_EQ(osk->Name(), "ОСК");
  EXPECT_EQ(FindOSKField(*table_, *table_->FieldByName("Имя")), nullptr);
  EXPECT_EQ(FindOSKField(*table_, *osk), nullptr);
  const std::vector<TPhoneticPair> pairs = PhoneticPairs(*table_);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].Field->Name(), "Фамилия");
  EXPECT_EQ(pairs[0].Companion, osk);
}

TEST_F(PhoneticCompanion, ValueIsTheKeyCutToTheSizeOrTheEmptyValue) {
  const IFieldSpec& osk = *table_->FieldByName("ОСК");
  EXPECT_EQ(PhoneticCompanionValue(osk, "Петров-Водкин"), "ПИТР") << "four characters, not four bytes";
  EXPECT_EQ(PhoneticCompanionValue(osk, "Юрьев"), "УРИФ");
  EXPECT_EQ(PhoneticCompanionValue(osk, " - "), " ");
  EXPECT_EQ(PhoneticCompanionValue(osk, ""), " ");
  EXPECT_THROW(PhoneticCompanionValue(osk, std::string("Ив") + std::string(1, '\0') + "анов"), EPhoneticKeyText);
  EXPECT_THROW(PhoneticCompanionValue(osk, "\xD0"), EPhoneticKeyText);
}

}  // namespace
}  // namespace dataschema
