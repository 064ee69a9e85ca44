// Names of persons and of objects with a model, as lists, reports and cards show them.
//
//   AbbreviateFIO("Иванов Иван Иванович") == "Иванов И. И."
//   ComposeNameWithModel("ВАЗ седан", "ВАЗ", "Лада") == "Лада седан"
#pragma once

#include <string>

#include "core/variant.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

// The surname and two initials: text split into words at blanks and dots (runs of them
// count once); when the first word has more than one character, that word followed, for
// the second and third word where they exist, by a blank, the word's first character and a
// dot. Otherwise (no word, or a first word of one character) the text unchanged. A name
// already written with initials and dots gives the same form.
std::string AbbreviateFIO(const std::string& text);

// The trimmed "Фамилия" of the dataset's record, then for "Имя" and then "Отчество" a
// blank, the first character and a dot, stopping at the first of them that is empty (so an
// empty name gives the surname alone, even with a patronymic). A missing field raises the
// dataset's field-not-found error.
std::string GetPersonFullName(const ui::TDataSet& dataSet);

// The name of an object after its model changed from oldName to newName: the name as it
// is when its trimmed form is newName or it begins with newName and a blank; newName when
// the trimmed name is empty or equals oldName; otherwise newName, a blank and the name
// without a leading oldName and blank, trimmed.
std::string ComposeNameWithModel(const std::string& name, const std::string& oldName, const std::string& newName);

// ComposeNameWithModel with the model names read from dictTable: "Название" of the row
// whose codeField equals the code ("" when there is none, or the code is Null).
std::string GetNameWithModel(ui::TDravoConnection& connection, const std::string& name, const core::Variant& oldCode,
                             const core::Variant& newCode, const std::string& codeField, const std::string& dictTable);

}  // namespace qel
