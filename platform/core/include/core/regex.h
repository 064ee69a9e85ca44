// Regular expressions (ICU syntax). A bad pattern raises EError naming the problem.
// Every match runs under ICU's time limit, so a pattern that backtracks without end
// (for example "(a+)+$" against many a's and a b) raises EError instead of hanging.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace core {

// ICU's time limit of one match, in its units of 10000 engine steps (some 0.1 ms each on
// current hardware): about half a second, far beyond what an ordinary pattern needs on
// a long text, and short enough that a pattern from outside cannot stall a statement.
// The count is of steps, not of clock time, so a match either ends or fails the same way
// on every run.
constexpr std::int32_t kRegexTimeLimit = 5000;

enum RegexFlags : unsigned {
  rfNone = 0,
  rfCaseInsensitive = 1,
  rfMultiLine = 2,  // ^ and $ at line ends
  rfDotAll = 4,     // . matches line ends
};

class TRegex {
 public:
  explicit TRegex(const std::string& pattern, unsigned flags = rfNone);
  ~TRegex();
  TRegex(TRegex&&) noexcept;
  TRegex& operator=(TRegex&&) noexcept;

  bool Match(const std::string& text) const;   // the whole text matches
  bool Search(const std::string& text) const;  // a match anywhere
  // Replaces every match (or the first); $1.. in replacement name groups.
  std::string Replace(const std::string& text, const std::string& replacement, bool all = true) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

bool RegexMatch(const std::string& pattern, const std::string& text, unsigned flags = rfNone);
bool RegexSearch(const std::string& pattern, const std::string& text, unsigned flags = rfNone);
std::string RegexReplace(const std::string& pattern, const std::string& text, const std::string& replacement,
                         unsigned flags = rfNone, bool all = true);

}  // namespace core
