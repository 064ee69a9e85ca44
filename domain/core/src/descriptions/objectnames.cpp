/*
 * Shortens personal names to a surname with initials and keeps the model name at the front of an
 * object's name in step with its model code. The personal-name functions work on a text or on a
 * dataset's current row. The model functions read names from a dictionary by code and then swap,
 * add or drop the leading model name by comparing strings.
 */
#include "qel/core/objectnames.h"

#include <memory>
#include <vector>

#include "core/strutils.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kModelNameField = "Название";

// The words of text between blanks and dots; runs of separators give no empty words.
std::vector<std::string> NameWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '.') {
      // A moved-from string has an unspecified value, so the clear below is what makes word empty
      // again.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Takes the first character rather than the first byte, because a Cyrillic letter is two bytes in
// UTF-8.
std::string Initial(const std::string& word) { return " " + core::Utf8Substr(word, 0, 1) + "."; }

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A null code, a code with no row and a null name all come back as an empty string.
std::string ModelName(ui::TDravoConnection& connection, const core::Variant& code, const std::string& codeField,
                      const std::string& dictTable) {
  if (code.IsEmptyOrNull()) return {};
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, dictTable, {kModelNameField}, {{codeField, code}});
  return row->IsEmpty() || row->Fields(0).IsNull() ? std::string() : row->Fields(0).AsString();
}

}  // namespace

// "Иванов Иван Иванович" becomes "Иванов И. И."; words after the third are dropped.
std::string AbbreviateFIO(const std::string& text) {
  const std::vector<std::string> words = NameWords(text);
  // A one-letter first word suggests that the initials come first, as in "И. И. Иванов", so such a
  // text is returned unchanged.
  if (words.empty() || core::Utf8Length(words[0]) <= 1) return text;
  std::string result = words[0];
  for (std::size_t i = 1; i < words.size() && i < 3; ++i) result += Initial(words[i]);
  return result;
}

std::string GetPersonFullName(const ui::TDataSet& dataSet) {
  std::string result = core::Trim(dataSet.FieldByName("Фамилия").AsString());
  for (const char* part : {"Имя", "Отчество"}) {
    const std::string value = core::Trim(dataSet.FieldByName(part).AsString());
    // Stops at the first empty part, so a patronymic without a first name is not shown as if it
    // were the first initial.
    if (value.empty()) break;
    result += Initial(value);
  }
  return result;
}

// With old name "Альфа" and new name "Бета", "Альфа синяя" becomes "Бета синяя", "синяя" becomes
// "Бета синяя", and "Альфа" or an empty name becomes "Бета".
std::string ComposeNameWithModel(const std::string& name, const std::string& oldName, const std::string& newName) {
  const std::string trimmed = core::Trim(name);
  if (trimmed == newName || StartsWith(name, newName + " ")) return name;
  if (trimmed.empty() || trimmed == oldName) return newName;
  // The blank is part of the comparison, so an old name that is merely the beginning of a longer
  // word is not cut off.
  const std::string rest = StartsWith(name, oldName + " ") ? name.substr(oldName.size() + 1) : name;
  return core::Trim(newName + " " + rest);
}

// An empty or unknown new code gives an empty new name, and then the old model is just removed:
// "Альфа синяя" becomes "синяя".
std::string GetNameWithModel(ui::TDravoConnection& connection, const std::string& name, const core::Variant& oldCode,
                             const core::Variant& newCode, const std::string& codeField, const std::string& dictTable) {
  const std::string newName = ModelName(connection, newCode, codeField, dictTable);
  // The old name is read only when the new one does not decide.
  const std::string trimmed = core::Trim(name);
  if (trimmed == newName || StartsWith(name, newName + " ")) return name;
  return ComposeNameWithModel(name, ModelName(connection, oldCode, codeField, dictTable), newName);
}

}  // namespace qel
