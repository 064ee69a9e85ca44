/*
 * Keeps one process-wide list of table names behind a mutex; readers get their own copy, so later
 * replacing or clearing leaves it as it was.
 */
#include "ui/tablenames.h"

#include <mutex>

namespace ui {

namespace {
std::mutex g_tableNameBlockMutex;
std::vector<std::string> g_tableNameBlock;
}  // namespace

void SetTableNameBlock(std::vector<std::string> names) {
  std::lock_guard lock(g_tableNameBlockMutex);
  g_tableNameBlock = std::move(names);
}

std::vector<std::string> TableNameBlock() {
  std::lock_guard lock(g_tableNameBlockMutex);
  return g_tableNameBlock;
}

void ClearTableNameBlock() {
  std::lock_guard lock(g_tableNameBlockMutex);
  g_tableNameBlock.clear();
}

}  // namespace ui
