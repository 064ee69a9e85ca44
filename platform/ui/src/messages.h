// Texts of the framework's errors that more than one unit raises.
#pragma once

namespace ui {

inline constexpr const char* kNotConnected = "Нет соединения с базой данных";

}  // namespace ui
