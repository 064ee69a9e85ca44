/*
 * Holds EWException's flag bits and context lines, and the helpers that throw when a contract is
 * broken or an abstract method is called. An empty or null contract message is replaced by the
 * default one.
 */
#include "core/exceptions.h"

#include "core/format.h"
#include "core/variant.h"

namespace core {

const char* const kDefaultContractMessage = "Нарушение контракта";

void EWException::SetExceptionFlag(int flag, bool on) {
  // Only bits 0 to 63 exist; shifting a 64-bit value further is undefined, so other numbers are
  // ignored here and read as false in GetExceptionFlag.
  if (flag < 0 || flag > 63) return;
  const std::uint64_t bit = std::uint64_t{1} << flag;
  flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
}

bool EWException::GetExceptionFlag(int flag) const {
  if (flag < 0 || flag > 63) return false;
  return (flags_ >> flag) & 1u;
}

void EWException::AddContext(const std::string& line) {
  if (!context_.empty()) context_ += '\n';
  context_ += line;
}

void ContractFailed(const char* message) {
  throw EContractFailed(message == nullptr || *message == '\0' ? kDefaultContractMessage : message);
}

void ContractFailed(const std::string& message) {
  throw EContractFailed(message.empty() ? kDefaultContractMessage : message);
}

void ContractFmt(bool condition, const std::string& fmt, std::initializer_list<Variant> args) {
  // The text is formatted only on failure.
  if (!condition) Contract(false, Format(fmt, args));
}

void AbstractMethodError(const std::string& className, const std::string& method) {
  throw EAbstractError(Format("Абстрактный метод %s.%s", {className, method}));
}

}  // namespace core
