// The table names of the domain library's dictionary, handed to the framework once at
// start-up as one ordered block (the framework keeps a copy; the domain library clears it
// when it unloads). The framework only keeps the list: who reads it decides what it means.
//
//   ui::SetTableNameBlock({"A_OBJEKT", "A_RELAT", ...});
//   for (const std::string& name : ui::TableNameBlock()) ...
//   ui::ClearTableNameBlock();
//
// Safe to use from any thread.
#pragma once

#include <string>
#include <vector>

namespace ui {

// Replaces the block with names, in their order (duplicates kept as given).
void SetTableNameBlock(std::vector<std::string> names);
// A copy of the block; empty when none was handed over.
std::vector<std::string> TableNameBlock();
void ClearTableNameBlock();

}  // namespace ui
