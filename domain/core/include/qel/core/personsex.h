// The sex of a person guessed from the patronymic: when the person leaves the patronymic
// and the sex is still empty, a patronymic ending in "ИЧ", "ЕВ" or "ИН" gives 1 and one
// ending in "НА" gives 2 (blanks and letter case do not matter); any other leaves it empty.
//
//   new qel::TFHSexByPatronymic(*card.FindEditFrame("Отчество"), *card.FindEditFrame("КодПола"));
#pragma once

#include <string>

#include "core/events.h"
#include "core/wbase.h"

namespace ui {
class TDBEditFrame;
}

namespace qel {

// The sex a patronymic gives: 1, 2, or 0 when it tells none.
int SexByPatronymic(const std::string& patronymic);

// Freed with either frame.
class TFHSexByPatronymic : public core::TWBaseClass {
 public:
  TFHSexByPatronymic(ui::TDBEditFrame& patronymicFrame, ui::TDBEditFrame& sexFrame);
  ~TFHSexByPatronymic() override;
  const char* ClassName() const override { return "TFHSexByPatronymic"; }

 private:
  void OnPatronymicExit(core::TComEvent& event);

  ui::TDBEditFrame* patronymicFrame_;
  ui::TDBEditFrame* sexFrame_;
};

}  // namespace qel
