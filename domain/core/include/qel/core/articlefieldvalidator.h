// The article of a criminal or criminal-procedure code on a card: the article itself (a
// repealed one is refused, or only warned about when the person leaves the field), its
// part (within the number of parts S_STAT gives the article) and its points, which are
// checked, sorted, freed of repeats and written back:
//
//   ui::CreateValidator<qel::TArticleFieldValidator>(controller, "КодСтатьи", "Часть", "Пункты", qel::ctUK);
//
// Under ctUK points are single Cyrillic letters ("б, а, а" becomes "А,Б"), under ctUPK
// numbers of one or two digits ("5, 10, 7" becomes "5,7,10"). Refusals raise
// ui::EAbortValidation; an article S_STAT does not hold, when its part is checked, raises
// core::EWException ("Не удалось найти запись статьи. Код статьи: %s.").
#pragma once

#include <cstdint>
#include <string>

#include "ui/fieldvalidator.h"

namespace qel {

enum TCodeType : std::uint8_t { ctUK, ctUPK };

// The Russian word "часть" agreeing with count: "часть", "части", "частей".
std::string PartsWord(std::int64_t count);

// The points text normalised for the code type: items checked, sorted (a one-digit number
// before two-digit ones), without repeats, joined by commas. Raises ui::EAbortValidation
// for a character or an item the code type does not allow. Empty items are dropped.
std::string NormalizeArticlePoints(const std::string& text, TCodeType codeType);

class TArticleFieldValidator : public ui::TFieldValidator {
 public:
  // pointsFieldName may be empty: the card has no points.
  TArticleFieldValidator(ui::TDataSetRecordController& controller, std::string articleFieldName,
                         std::string partFieldName, std::string pointsFieldName, TCodeType codeType);
  const char* ClassName() const override { return "TArticleFieldValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  void CheckArticle(const ui::TField& article, bool onLeave) const;
  void CheckPart(const ui::TField& part) const;
  void CheckPoints(ui::TField& points) const;

  std::string articleFieldName_;
  std::string partFieldName_;
  std::string pointsFieldName_;
  TCodeType codeType_;
};

}  // namespace qel
