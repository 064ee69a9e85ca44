/*
 * Looks through a failure text for the first "ORA-" with five digits behind it and builds the
 * user's message from that place to the end of its line. IsOraCodeAt tests a candidate position,
 * and the table supplies the explanation put in front when the code is known.
 */
#include "servercalls/oraerrortranslate.h"

#include <cctype>
#include <cstring>

namespace apsbridge {

namespace {

struct TOraExplanation {
  const char* code;
  const char* text;
};

// The Oracle errors the application server reports for database failures.
constexpr TOraExplanation kExplanations[] = {
    {"ORA-00001", "Нарушено ограничение уникальности: такая запись уже существует."},
    {"ORA-00054", "Ресурс занят другим пользователем. Повторите операцию позже."},
    {"ORA-00942", "Таблица или представление не существует."},
    {"ORA-01031", "Недостаточно прав для выполнения операции."},
    {"ORA-01400", "Не заполнено обязательное поле."},
    {"ORA-02290", "Нарушено ограничение целостности (проверка значения)."},
    {"ORA-02291", "Нарушено ограничение целостности: не найдена родительская запись."},
    {"ORA-02292", "Нарушено ограничение целостности: найдены дочерние записи."},
    {"ORA-12899", "Значение слишком велико для поля."},
};

bool IsOraCodeAt(const std::string& text, std::size_t pos) {
  // compare clips to what is left of the text, so a short tail just fails to match; the length
  // test keeps the digit loop in range: "ORA-123" has 7 characters and is refused.
  if (text.compare(pos, 4, "ORA-") != 0 || pos + 9 > text.size()) return false;
  for (std::size_t i = pos + 4; i < pos + 9; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

}  // namespace

bool TryTranslateOraErrorMessage(const std::string& text, std::string& message) {
  // A refused candidate moves the search on by one character, so in "ORA-x, ORA-00001" the second
  // one is found.
  for (std::size_t pos = text.find("ORA-"); pos != std::string::npos; pos = text.find("ORA-", pos + 1)) {
    if (!IsOraCodeAt(text, pos)) continue;
    std::size_t end = text.find_first_of("\r\n", pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    message = line;
    for (const TOraExplanation& e : kExplanations)
      if (text.compare(pos, 9, e.code) == 0) message = std::string(e.text) + "\r\n" + line;
    return true;
  }
  return false;
}

}  // namespace apsbridge
