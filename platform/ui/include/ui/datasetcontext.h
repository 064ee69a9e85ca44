// Dataset contexts: named values attached to a dataset that travel with its requests to
// the server side (for example the archive a browser shows), where the table-name
// translators registered under a context's id rewrite the request (translators.h).
//
// The context text: before a request is sent, the application event "CYJZLO0TC" goes
// out with the dataset as payload (handlers may attach contexts); then every context
// is written as its id, a character of code 0 and its value, with a character of code 0
// between two contexts ("id1\0value1\0id2\0value2").
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ui {

class TDataSet;

extern const char* const evGetClientDataSetContext;  // "CYJZLO0TC"

class TDataSetContext {
 public:
  TDataSetContext(std::string id, std::string value) : id_(std::move(id)), value_(std::move(value)) {}
  const std::string& Id() const { return id_; }
  const std::string& Value() const { return value_; }
  void set_Value(std::string value) { value_ = std::move(value); }

 private:
  std::string id_;
  std::string value_;
};

std::string GetDataSetContextText(TDataSet& dataSet);

// The (id, value) pairs of a context text, in order; "" gives none. A text with an id
// and no value raises core::EError "Некорректный контекст набора данных".
std::vector<std::pair<std::string, std::string>> ParseDataSetContextText(const std::string& text);

}  // namespace ui
