// Base exceptions, contracts and exception flags of the framework.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace core {

class Variant;

// Base of every exception of the system.
class EWException : public std::runtime_error {
 public:
  explicit EWException(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const { return "EWException"; }
  void SetExceptionFlag(int flag, bool on = true);
  bool GetExceptionFlag(int flag) const;

 private:
  std::uint64_t flags_ = 0;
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

extern const char* const kDefaultContractMessage;

// Raises EContractFailed when condition is false (empty message: default text).
void Contract(bool condition, const std::string& message = {});

// Raises EContractFailed with Format(fmt, args) when condition is false.
void ContractFmt(bool condition, const std::string& fmt, std::initializer_list<Variant> args);

// Raises EAbstractError naming the class and method.
[[noreturn]] void AbstractMethodError(const std::string& className, const std::string& method);

}  // namespace core
