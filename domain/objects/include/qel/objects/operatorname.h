// The full name of an operator (employee of SO_OPER): surname, name and patronymic joined by
// single blanks.
#pragma once

#include <string>

#include "core/variant.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

// Reads "ФИО опера", "Имя" and "Отчество" of the SO_OPER row whose "КодСотрудн" is employee;
// answers false and leaves fullName unchanged when there is no such row (or no code).
bool GetFIOByOper(ui::TDravoConnection& connection, const core::Variant& employee, std::string& fullName);

}  // namespace qel
