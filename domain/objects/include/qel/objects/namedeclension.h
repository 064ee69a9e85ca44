// Declension of a person's name (surname, name, patronymic) through the embedded
// interpreter's name-declension package ("petrovich.zip" beside the program). The gender
// comes from the patronymic's ending: "ич", "ев", "ин" male, "на" female, otherwise none.
// Empty parts come back empty.
//
//   auto [surname, name, patronymic] = qel::DeclineName("Иванов", "Пётр", "Ильич", qel::kGenitiveCase);
#pragma once

#include <array>
#include <functional>
#include <string>

namespace qel {

inline constexpr int kGenitiveCase = 0;
inline constexpr int kDativeCase = 1;

using TDeclinedName = std::array<std::string, 3>;

// Raises pyengine::EPythonError when the interpreter, the package or the script fails.
TDeclinedName DeclineName(const std::string& surname, const std::string& name, const std::string& patronymic,
                          int nameCase);

// What the staff cards call to decline (DeclineName unless replaced; empty restores it).
using TNameDecliner = std::function<TDeclinedName(const std::string&, const std::string&, const std::string&, int)>;
void SetNameDecliner(TNameDecliner decliner);
TDeclinedName DeclineNameThroughSlot(const std::string& surname, const std::string& name,
                                     const std::string& patronymic, int nameCase);

}  // namespace qel
