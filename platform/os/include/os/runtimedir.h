// The user's private runtime folder, where named sockets and process-id files live.
//
// It is "$XDG_RUNTIME_DIR/nax/" when XDG_RUNTIME_DIR names a folder owned by this user
// with mode 0700, else "/tmp/nax-<uid>/". The folder is made with mode 0700 when missing;
// one that exists as a link, with another owner or with other rights is refused (EError):
// another user could then read or replace what we put there.
#pragma once

#include <string>

namespace os {

// The folder, with a trailing "/".
std::string GetRuntimeDir();
// The same rule with the environment value and the shared temporary root given (tests).
std::string RuntimeDirFor(const char* xdgRuntimeDir, const std::string& tmpRoot, unsigned uid);

// The longest path a named socket takes (the size of sockaddr_un's sun_path less its
// terminator).
std::size_t MaxSocketPathLength();
// Raises EError naming the path when it is longer than MaxSocketPathLength().
void CheckSocketPath(const std::string& path);

}  // namespace os
