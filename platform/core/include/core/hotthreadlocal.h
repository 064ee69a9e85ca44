// Per-thread variables on the hot paths of the shared libraries. With the initial-exec TLS
// model such a variable is read at a fixed offset from the thread pointer, instead of through
// a call to __tls_get_addr on every access (a request tree's node allocations, folded names
// and distiler look-ups touch them hundreds of times per request). The model holds for
// libraries the programs link at start-up, which is how these libraries are used; a library
// loaded later with dlopen would take the variables from glibc's small static TLS reserve.
//
//   NAX_HOT_THREAD_LOCAL TFreeLists t_lists{};
#pragma once

#define NAX_HOT_THREAD_LOCAL [[gnu::tls_model("initial-exec")]] thread_local
