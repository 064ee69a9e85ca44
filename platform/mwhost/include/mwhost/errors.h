// Server exceptions of the middleware host: `EServerDBException`, the coded middleware
// exception of a failed database or application-server request, which carries the
// text of the statement that failed besides its message (the statement goes to the
// log, never into the message), and its subclasses for a session the server closed
// and a cancelled request.
//
// Every class overrides `Clone` and `Raise`, so a translation that returns an
// exception by its base class still raises it with its own class.
#pragma once

#include <memory>
#include <string>

#include "middleware/exceptions.h"

namespace mwhost {

// The message of a cancelled request.
extern const char* const SCancelRequestMessage;  // "Выполнение запроса было отменено."

class EServerDBException : public mw::EkbmMWException {
 public:
  EServerDBException(int errorCode, const std::string& message, std::string statementText = {})
      : mw::EkbmMWException(errorCode, message), statementText_(std::move(statementText)) {}
  const char* ClassName() const override { return "EServerDBException"; }
  const std::string& StatementText() const { return statementText_; }
  void SetStatementText(std::string text) { statementText_ = std::move(text); }

  std::unique_ptr<mw::EkbmMWException> Clone() const override { return std::make_unique<EServerDBException>(*this); }
  [[noreturn]] void Raise() const override { throw *this; }

 private:
  std::string statementText_;
};

class EServerConnectionIsClosed : public EServerDBException {
 public:
  using EServerDBException::EServerDBException;
  const char* ClassName() const override { return "EServerConnectionIsClosed"; }
  std::unique_ptr<mw::EkbmMWException> Clone() const override {
    return std::make_unique<EServerConnectionIsClosed>(*this);
  }
  [[noreturn]] void Raise() const override { throw *this; }
};

class EServerCancelRequestException : public EServerDBException {
 public:
  using EServerDBException::EServerDBException;
  const char* ClassName() const override { return "EServerCancelRequestException"; }
  std::unique_ptr<mw::EkbmMWException> Clone() const override {
    return std::make_unique<EServerCancelRequestException>(*this);
  }
  [[noreturn]] void Raise() const override { throw *this; }
};

}  // namespace mwhost
