// TExceptionLogOff: exception logging switched off for the life of the guard (the core
// framework's counted disable/enable pair). Private to the bridge's sources.
#pragma once

#include "core/log.h"

namespace apsbridge {

struct TExceptionLogOff {
  TExceptionLogOff() { core::DisableExceptionLog(); }
  ~TExceptionLogOff() { core::EnableExceptionLog(); }
  TExceptionLogOff(const TExceptionLogOff&) = delete;
  TExceptionLogOff& operator=(const TExceptionLogOff&) = delete;
};

}  // namespace apsbridge
