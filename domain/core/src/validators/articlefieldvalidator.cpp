/*
 * Validates three linked card fields: a law article, its part number and its list of points.
 * DoValidateField picks the check by field name; the article and part checks read the article's
 * row from the database, while the points check works on the text alone and writes the normalized
 * list back to the field. A bad value is refused by throwing EAbortValidation. The part and points
 * checks also read the article field, since neither makes sense without an article.
 */
#include "qel/core/articlefieldvalidator.h"

#include <algorithm>
#include <vector>

#include "cardfields/cardfieldkit.h"
#include "core/casefold.h"
#include "core/format.h"
#include "core/plural.h"
#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"

namespace qel {

namespace {

const char* const kArticleKey = "КодСтатьи";
const char* const kNewCode = "НовКодекс";
const char* const kPartsCount = "Часть";

const char* const kRepealed = "Указанная Вами Статья УК/УПК утратила силу.";
const char* const kNoArticleRow = "Не удалось найти запись статьи. Код статьи: %s.";
// The last placeholder takes argument 0 again, so two arguments fill three places: the count, the
// word for "parts" and the count once more.
const char* const kPartOutOfRange =
    "Указанная Вами статья содержит %d %s. Значение поля часть должно быть от 1 до %0:d.";
const char* const kNoParts = "Указанная Вами статья не содержит частей. Значение поля часть должно быть пустым.";
const char* const kPartWithoutArticle = "Вы не указали статью. Часть не имеет смысла без статьи.";
const char* const kPointsWithoutArticle = "Вы не указали статью. Пункты не имеют смысла без статьи.";
const char* const kBadChar = "Недопустимый символ \"%s\" в списке пунктов. %s";
const char* const kBadItem = "Пункт задан неверно \"%s\". %s";
const char* const kUKExplanation =
    "Пункт статьи УК может быть задан только русской буквой. Разделитель пунктов в списке - запятая.";
const char* const kUPKExplanation =
    "Пункт статьи УПК может быть задан только последовательностью из одной или двух цифр. Разделитель пунктов в "
    "списке - запятая.";

// The item's place in the Russian alphabet without regard to case: Ё right after Е.
std::string OrderKey(const std::string& item) {
  std::string key = core::FoldCase(item);
  // In UTF-8 ё sorts after я. Replacing it with е followed by the byte 7F puts it behind a plain
  // е, being longer, and before ж, whose second byte is greater than that of е. The points Ж,Ё,Е
  // therefore sort as Е,Ё,Ж.
  const std::string yo = "ё";
  for (std::size_t pos = key.find(yo); pos != std::string::npos; pos = key.find(yo, pos))
    key.replace(pos, yo.size(), "е\x7f");
  return key;
}

// Ё has a code outside the А to Я range and needs its own test.
bool IsCyrillicCapital(char32_t c) { return (c >= U'А' && c <= U'Я') || c == U'Ё'; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

ui::TDravoConnection& ArticleValidatorConnectionOf(const ui::TField& field) {
  ui::TDravoConnection* connection = field.DataSet().GetDBConnection();
  if (!connection) throw core::EError("Набор данных не связан с соединением");
  return *connection;
}

}  // namespace

std::string PartsWord(std::int64_t count) { return core::RussianPlural(count, "часть", "части", "частей"); }

// Splits the list at commas, checks the items, drops repeats and sorts what is left. For ctUPK
// "10, 5,5" becomes "5,10"; for ctUK "б,а,Б" becomes "А,Б". The first bad item throws, so a partly
// cleaned list is never returned.
std::string NormalizeArticlePoints(const std::string& text, TCodeType codeType) {
  const char* explanation = codeType == ctUK ? kUKExplanation : kUPKExplanation;
  const std::size_t longest = codeType == ctUK ? 1 : 2;
  std::vector<std::string> items;
  for (const std::string& raw : core::Split(core::UpperCase(core::Trim(text)), ",")) {
    std::string item = core::Trim(raw);
    // Empty pieces are skipped without an error, so "а,,б" is accepted and a lone comma gives an
    // empty result.
    if (item.empty()) continue;
    for (std::size_t pos = 0; pos < item.size();) {
      // NextUtf8 moves pos past a whole character, so the start is kept to quote that character in
      // the message and not just one byte of it.
      const std::size_t start = pos;
      const char32_t c = core::NextUtf8(item, pos);
      if (codeType == ctUK ? !IsCyrillicCapital(c) : !IsDigit(c))
        throw ui::EAbortValidation(core::Format(kBadChar, {item.substr(start, pos - start), explanation}));
    }
    // Length is counted in characters, since a Cyrillic letter takes two bytes. This and the
    // character check come before the padding below, whose blank would not pass as a digit.
    if (core::Utf8Length(item) > longest) throw ui::EAbortValidation(core::Format(kBadItem, {item, explanation}));
    // A blank before a single digit sorts 5 before 10.
    if (codeType == ctUPK && item.size() == 1) item = " " + item;
    // Kept items and the new one are compared in padded form, so a second 5 is recognised as a
    // repeat.
    const bool repeated =
        std::any_of(items.begin(), items.end(), [&](const std::string& kept) { return core::SameText(kept, item); });
    if (!repeated) items.push_back(item);
  }
  std::sort(items.begin(), items.end(),
            [](const std::string& a, const std::string& b) { return OrderKey(a) < OrderKey(b); });
  // Takes off the blank that was added for sorting.
  for (std::string& item : items) item = core::Trim(item);
  return core::Join(items, ",");
}

TArticleFieldValidator::TArticleFieldValidator(ui::TDataSetRecordController& controller, std::string articleFieldName,
                                               std::string partFieldName, std::string pointsFieldName,
                                               TCodeType codeType)
    : TFieldValidator(controller),
      articleFieldName_(std::move(articleFieldName)),
      partFieldName_(std::move(partFieldName)),
      pointsFieldName_(std::move(pointsFieldName)),
      codeType_(codeType) {}

// The field's own check runs first, so when it throws the base class check is not reached. An
// empty pointsFieldName_ switches the points check off, and other fields get the base check alone.
void TArticleFieldValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == articleFieldName_) {
    CheckArticle(field, onLeave);
  } else if (name == partFieldName_) {
    CheckPart(field);
  } else if (!pointsFieldName_.empty() && name == pointsFieldName_) {
    CheckPoints(field);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TArticleFieldValidator::CheckArticle(const ui::TField& article, bool onLeave) const {
  if (!detail::FieldHasData(article)) return;
  bool found = false;
  const std::vector<dataschema::TFieldValue> row = detail::SelectFirstRow(
      ArticleValidatorConnectionOf(article), snS_STAT, {kNewCode}, kArticleKey, article.get_Value(), &found);
  // An article with no row passes here; CheckPart is the one that reports the missing row.
  if (!found) return;
  const core::Variant newCode = row[0].AsVariant();
  // An empty or false flag marks the article as repealed. On leaving the field that brings just a
  // warning and validation goes on; otherwise the value is refused.
  if (!newCode.IsEmptyOrNull() && newCode.AsBool()) return;
  if (!onLeave) throw ui::EAbortValidation(kRepealed);
  ui::MessageDlg(ui::mtWarning, kRepealed, {ui::mrOk}, ui::mrOk);
}

// The rule depends on the article's part count. With a count of 3 the values 1 to 3 pass, while an
// empty part, 0 or 4 is refused; with a count of zero or null the part must be empty.
void TArticleFieldValidator::CheckPart(const ui::TField& part) const {
  const ui::TField& article = part.DataSet().FieldByName(articleFieldName_);
  const bool partFilled = detail::FieldHasData(part);
  if (!detail::FieldHasData(article)) {
    if (partFilled) throw ui::EAbortValidation(kPartWithoutArticle);
    return;
  }
  bool found = false;
  const std::vector<dataschema::TFieldValue> row = detail::SelectFirstRow(
      ArticleValidatorConnectionOf(part), snS_STAT, {kPartsCount}, kArticleKey, article.get_Value(), &found);
  if (!found) throw core::EWException(core::Format(kNoArticleRow, {article.AsString()}));
  const core::Variant countValue = row[0].AsVariant();
  const std::int64_t count = countValue.IsEmptyOrNull() ? 0 : countValue.AsInt64();
  if (count == 0) {
    if (partFilled) throw ui::EAbortValidation(kNoParts);
    return;
  }
  // An empty part becomes 0, which fails the range test below, so an article that has parts cannot
  // be left without one.
  const std::int64_t value = partFilled ? part.AsInteger() : 0;
  if (value < 1 || value > count) throw ui::EAbortValidation(core::Format(kPartOutOfRange, {count, PartsWord(count)}));
}

void TArticleFieldValidator::CheckPoints(ui::TField& points) const {
  // Blank text passes before the article is looked at, so an empty points field is fine without an
  // article.
  const std::string text = core::Trim(core::UpperCase(points.IsNull() ? std::string() : points.AsString()));
  if (text.empty()) return;
  ui::TDataSet& dataSet = points.DataSet();
  if (!detail::FieldHasData(dataSet.FieldByName(articleFieldName_))) throw ui::EAbortValidation(kPointsWithoutArticle);
  const std::string normalized = NormalizeArticlePoints(text, codeType_);
  // The comparison is with the stored value and not with the trimmed upper-case text, so a
  // difference in case or spacing alone is still written back. When nothing differs, the record is
  // left untouched.
  if (normalized == points.AsString()) return;
  detail::EnsureEditing(dataSet);
  points.set_Value(normalized);
}

}  // namespace qel
