// Exceptions of the middleware client and the codes of the application server it reacts to.
//
// The refusals a user sees (a login refused or delayed, a dataset whose server cursor went
// with an old session) and the data errors a write may end in (a unique key broken, a record
// changed or deleted by another user): a write's error-table rows come back as these.
#pragma once

#include <string>

#include "core/exceptions.h"
#include "core/variant.h"

namespace mwclient {

// Codes of the application server's middleware exceptions (compared by absolute value).
constexpr int kErrAuthRefused = 0x200FFF3;        // login refused
constexpr int kErrConnectionRefused = 0x200FFF6;  // connection refused
constexpr int kErrSessionClosed = 0x200FFFE;      // the session is closed
constexpr int kErrTooManyColumns = 0x200FFFA;     // a result of more columns than allowed
constexpr int kErrMaintenance = 0x200FFFD;        // the service is disabled for maintenance
constexpr int kErrServerGeneral = 0x2031000;      // any other server error

// Login refused or delayed.
class EkbmMWAuthError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EkbmMWAuthError"; }
};

// The service is shut down for maintenance (for callers that report it).
class EkbmMWDBServiceShutdown : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EkbmMWDBServiceShutdown"; }
};

// A fetch of a dataset whose server cursor belonged to a session that has ended.
class EkbmMWDataSetCursorWasClosed : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EkbmMWDataSetCursorWasClosed"; }
};

// A write broke a unique key; Data is the written record's values as the server sent them.
class EUniqueFieldDuplicate : public core::EError {
 public:
  EUniqueFieldDuplicate(const std::string& message, core::Variant data)
      : core::EError(message), data_(std::move(data)) {}
  const char* ClassName() const override { return "EUniqueFieldDuplicate"; }
  const core::Variant& Data() const { return data_; }

 private:
  core::Variant data_;
};

// A write found its record changed or deleted by another user.
class ERecordModifiedOrDeletedByOtherUser : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ERecordModifiedOrDeletedByOtherUser"; }
};

extern const char* const SLoginDenied;         // the login refused without a session
extern const char* const SNewVersionRequired;  // the program is too old for the database
extern const char* const SOracleConnectFailed;
extern const char* const SCursorWasClosed;

}  // namespace mwclient
