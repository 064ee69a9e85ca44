// Titles of fields for validator messages, by exact field name.
//
//   qel::TFieldTitles titles;
//   titles.AddTitle("ДатаРегист", "регистрации");
//   titles.GetTitle("ДатаРегист");  // "регистрации"; "" for a name never added
#pragma once

#include <map>
#include <string>

namespace qel {

class TFieldTitles {
 public:
  void AddTitle(const std::string& fieldName, const std::string& title) { titles_[fieldName] = title; }
  std::string GetTitle(const std::string& fieldName) const {
    const auto it = titles_.find(fieldName);
    return it == titles_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string> titles_;
};

}  // namespace qel
