// Texts of the framework's errors that more than one unit raises.
#pragma once

namespace ui {

inline constexpr const char* kNotConnected = "Нет соединения с базой данных";
inline constexpr const char* kUnknownDictionaryTable = "Таблица \"%s\" не описана в словаре данных";
inline constexpr const char* kFrameResourceNotFound = "Ресурс \"%s\" (frame) не найден";

}  // namespace ui
