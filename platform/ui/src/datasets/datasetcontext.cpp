/*
 * Turns a dataset's contexts into one string and back. Ids and values alternate, separated by zero
 * characters.
 */
#include "ui/datasetcontext.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "ui/dataset.h"

namespace ui {

const char* const evGetClientDataSetContext = "CYJZLO0TC";

std::string GetDataSetContextText(TDataSet& dataSet) {
  // Subscribers can add or refresh contexts now, before the list is read.
  core::SendEvent(nullptr, evGetClientDataSetContext, &dataSet);
  std::string text;
  for (const auto& context : dataSet.Contexts()) {
    // Two contexts give id, value, id, value with three separators, so neither part may contain a
    // zero character.
    if (!text.empty()) text.push_back('\0');
    text += context->Id();
    text.push_back('\0');
    text += context->Value();
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> ParseDataSetContextText(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> result;
  if (text.empty()) return result;
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    auto end = text.find('\0', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // An odd count means an id has no value.
  if (parts.size() % 2 != 0) throw core::EError("Некорректный контекст набора данных");
  for (size_t i = 0; i < parts.size(); i += 2) result.emplace_back(parts[i], parts[i + 1]);
  return result;
}

}  // namespace ui
