// Base exceptions, contracts and exception flags of the framework.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace core {

class Variant;

// Numbered exception flags (0..63).
constexpr int kExceptionFlagNeedLog = 0;  // to be written to the log; set on every new exception
constexpr int kExceptionFlagLogged = 63;  // written to the log already

// Base of every exception of the system.
class EWException : public std::runtime_error {
 public:
  explicit EWException(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const { return "EWException"; }
  // Replaces the text (a handler that explains an error to the person rewrites it).
  void SetMessage(const std::string& message) { std::runtime_error::operator=(std::runtime_error(message)); }
  void SetExceptionFlag(int flag, bool on = true);
  bool GetExceptionFlag(int flag) const;

  // Context lines added while the exception travels (written to the log after it).
  void AddContext(const std::string& line);
  const std::string& Context() const { return context_; }  // lines joined by "\n"

 private:
  std::uint64_t flags_ = std::uint64_t{1} << kExceptionFlagNeedLog;
  std::string context_;
};

// A user-facing refusal of an operation.
class EError : public EWException {
 public:
  using EWException::EWException;
  const char* ClassName() const override { return "EError"; }
};

// A broken programming contract (missing child, wrong class, cycle...).
class EContractFailed : public EWException {
 public:
  using EWException::EWException;
  const char* ClassName() const override { return "EContractFailed"; }
};

// A value could not be converted (variant kinds, dates, numbers).
class EConvertError : public EWException {
 public:
  using EWException::EWException;
  const char* ClassName() const override { return "EConvertError"; }
};

// A method a subclass had to supply was called on a class that does not.
class EAbstractError : public EWException {
 public:
  using EWException::EWException;
  const char* ClassName() const override { return "EAbstractError"; }
};

// A Variant could not be read as the kind asked for ("abc" as a number...).
class EVariantError : public EConvertError {
 public:
  using EConvertError::EConvertError;
  const char* ClassName() const override { return "EVariantError"; }
};

extern const char* const kDefaultContractMessage;

// Raises EContractFailed with message (null or empty: the default text).
[[noreturn]] void ContractFailed(const char* message);
[[noreturn]] void ContractFailed(const std::string& message);

// Raises EContractFailed when condition is false (null or empty message: default text).
// The const char* form is checked inline, so a passing check builds no string.
inline void Contract(bool condition, const char* message = nullptr) {
  if (!condition) ContractFailed(message);
}
inline void Contract(bool condition, const std::string& message) {
  if (!condition) ContractFailed(message);
}

// Raises EContractFailed with Format(fmt, args) when condition is false.
void ContractFmt(bool condition, const std::string& fmt, std::initializer_list<Variant> args);

// Raises EAbstractError naming the class and method.
[[noreturn]] void AbstractMethodError(const std::string& className, const std::string& method);

}  // namespace core
