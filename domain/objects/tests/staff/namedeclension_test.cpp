// Names declined through the embedded interpreter's declension package (petrovich.zip
// beside the test program).
#include <gtest/gtest.h>

#include "qel/objects/namedeclension.h"

namespace {

TEST(NameDeclension, TheGenderComesFromThePatronymicAndEmptyPartsStayEmpty) {
  struct Case {
    const char *surname, *name, *patronymic;
    int nameCase;
    qel::TDeclinedName declined;
  };
  const Case cases[] = {
      {"Петрова", "Мария", "Ивановна", qel::kDativeCase, {"Петровой", "Марии", "Ивановне"}},
      // "ев" is male, though the rules decline no such patronymic.
      {"Сергеев", "Олег", "Андреев", qel::kGenitiveCase, {"Сергеева", "Олега", "Андреев"}},
      // No gender: the surname keeps the form a man's would change.
      {"Сергеев", "", "Оглы", qel::kGenitiveCase, {"Сергеев", "", "Оглы"}},
      {"", "Пётр", "Ильич", qel::kGenitiveCase, {"", "Петра", "Ильича"}},
      {"", "", "", qel::kDativeCase, {"", "", ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qel::DeclineName(c.surname, c.name, c.patronymic, c.nameCase), c.declined)
        << c.surname << " " << c.name << " " << c.patronymic;
}

}  // namespace
