// TkbmMWClientIdentity: the two identity texts a middleware client carries with every
// request (a user name and a password or token of the management functions). They
// are secrets: no message or log line of the platform shows them.
#pragma once

#include <string>

namespace mw {

struct TkbmMWClientIdentity {
  std::string Username;
  std::string Password;
};

}  // namespace mw
