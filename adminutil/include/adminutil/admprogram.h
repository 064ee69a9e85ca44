// The program nax_adm: `nax_adm SCHEMA [--script FILE] [--password-fd N]`.
//
// Start-up in order: the linked libraries' initialisations, then the utility's units (the
// automation registration unless the first argument is "/regserver", the about box, the
// admin handlers), the main window with the sign-in, the command shell; at the end the units
// are finalised in reverse order. The login and the password are asked through the
// interaction port: at a terminal the password is read without echo; otherwise they are
// the first two lines of standard input, or the password comes from descriptor N. Never
// from an argument or the script file.
//
// Exit codes: 0 normal end, 1 start-up refused (no schema, sign-in cancelled or refused),
// 2 script error or a wrong command line.
#pragma once

#include <functional>

namespace adminutil {

int RunNaxAdm(int argc, char** argv);

// Where the background-job customer attaches to the utility (its broker and message service):
// installed with the utility's units (true) and removed with them (false). Empty until that
// subsystem sets it; the utility then orders no background jobs.
void SetExecutorCustomerHook(std::function<void(bool install)> hook);

}  // namespace adminutil
