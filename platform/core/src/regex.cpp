/*
 * Offers ICU regular expressions on UTF-8 strings. A TRegex compiles its pattern once; each
 * operation then converts its text to UTF-16 and builds a fresh matcher with a time limit. ICU
 * reports errors through a status code, which RegexError turns into an EError naming the pattern.
 * The free functions compile the pattern on every call, so a TRegex suits repeated use better.
 */
#include "core/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/exceptions.h"

namespace core {

namespace {

// Ill-formed UTF-8 does not fail here: ICU puts U+FFFD in its place.
icu::UnicodeString U(const std::string& s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

[[noreturn]] void RegexError(const std::string& pattern, UErrorCode status, int offset = -1) {
  if (status == U_REGEX_TIME_OUT)
    throw EError("Регулярное выражение \"" + pattern +
                 "\" выполняется слишком долго: сопоставление прервано по пределу времени");
  std::string message = "Ошибка регулярного выражения \"" + pattern + "\": " + u_errorName(status);
  // ICU counts from 0 and the message from 1, so offset 4 is shown as 5; a negative offset means
  // there is no position to show.
  if (offset >= 0) message += " (позиция " + std::to_string(offset + 1) + ")";
  throw EError(message);
}

}  // namespace

// Keeps the UTF-8 source beside the compiled pattern because errors during matching quote it.
struct TRegex::Impl {
  std::string source;
  std::unique_ptr<icu::RegexPattern> pattern;

  // The matcher refers to text without copying it, so the string must outlive the matcher. Callers
  // therefore keep the converted text in a named local.
  std::unique_ptr<icu::RegexMatcher> Matcher(const icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
    if (U_FAILURE(status)) RegexError(source, status);
    // Bounds patterns that backtrack heavily; when the limit is hit, the match call fails with
    // U_REGEX_TIME_OUT.
    m->setTimeLimit(kRegexTimeLimit, status);
    if (U_FAILURE(status)) RegexError(source, status);
    return m;
  }
};

TRegex::TRegex(const std::string& pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
  impl_->source = pattern;
  uint32_t icuFlags = 0;
  if (flags & rfCaseInsensitive) icuFlags |= UREGEX_CASE_INSENSITIVE;
  if (flags & rfMultiLine) icuFlags |= UREGEX_MULTILINE;
  if (flags & rfDotAll) icuFlags |= UREGEX_DOTALL;
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  impl_->pattern.reset(icu::RegexPattern::compile(U(pattern), icuFlags, parseError, status));
  if (U_FAILURE(status)) RegexError(pattern, status, parseError.offset);
}

// Defaulted here, where Impl is a complete type, as unique_ptr needs for deletion. A moved-from
// TRegex has no impl_ and can't match until it is assigned again.
TRegex::~TRegex() = default;
TRegex::TRegex(TRegex&&) noexcept = default;
TRegex& TRegex::operator=(TRegex&&) noexcept = default;

bool TRegex::Match(const std::string& text) const {
  const icu::UnicodeString u = U(text);
  auto m = impl_->Matcher(u);
  UErrorCode status = U_ZERO_ERROR;
  // The whole text has to match: pattern "b" fails on "abc" here but is found by Search.
  const bool result = m->matches(status);
  if (U_FAILURE(status)) RegexError(impl_->source, status);
  return result;
}

bool TRegex::Search(const std::string& text) const {
  const icu::UnicodeString u = U(text);
  auto m = impl_->Matcher(u);
  UErrorCode status = U_ZERO_ERROR;
  const bool result = m->find(0, status);
  if (U_FAILURE(status)) RegexError(impl_->source, status);
  return result;
}

std::string TRegex::Replace(const std::string& text, const std::string& replacement, bool all) const {
  const icu::UnicodeString u = U(text);
  const icu::UnicodeString with = U(replacement);
  auto m = impl_->Matcher(u);
  // ICU's replaceAll/replaceFirst end quietly when a match fails, time limit included:
  // the loop is written out so that a failed match raises.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString result;
  while (m->find(status)) {
    // Adds the text since the previous match, then the replacement with group references such as
    // $1 expanded. Replacing "\d" by "#" in "a1b2" builds "a#" and then "a#b#"; with all false the
    // loop stops after "a#" and the tail makes it "a#b2".
    m->appendReplacement(result, with, status);
    if (U_FAILURE(status) || !all) break;
  }
  if (U_FAILURE(status)) RegexError(impl_->source, status);
  // Copies what follows the last match; with no match that is the entire text.
  m->appendTail(result);
  std::string out;
  result.toUTF8String(out);
  return out;
}

bool RegexMatch(const std::string& pattern, const std::string& text, unsigned flags) {
  return TRegex(pattern, flags).Match(text);
}

bool RegexSearch(const std::string& pattern, const std::string& text, unsigned flags) {
  return TRegex(pattern, flags).Search(text);
}

std::string RegexReplace(const std::string& pattern, const std::string& text, const std::string& replacement,
                         unsigned flags, bool all) {
  return TRegex(pattern, flags).Replace(text, replacement, all);
}

}  // namespace core
