// The forced log-out of a session: every window of the program is closed with the text
// (recorded by the application, ui/application.h), the person is logged out through the
// connection's authorization object ("6UTI54NQY" goes out, the connection disconnects),
// and then the follow-up runs (log another person in, or shut the program down). A
// failure of the follow-up propagates to the caller; the log-out has happened by then.
#pragma once

#include <functional>
#include <string>

namespace ui {

class TDravoConnection;

void AppForceLogOut(TDravoConnection& connection, const std::string& text, const std::function<void()>& followUp = {});

}  // namespace ui
