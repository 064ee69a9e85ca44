// Start-up and shut-down of the application-server bridge (counted: nested calls pair
// up). Initialize starts the libraries the bridge stands on, installs the server
// connections' application-event handlers (serverevents.h), registers the embedded-server
// factory (embeddedserver.h) and puts the bridge's
// statement-context step in front of the exception-logging hook: a logged
// EServerDBException that carries a statement text gets the context line
// "Исключение произошло при выполнении:" with the statement wrapped to 74 characters.
// Finalize restores the previous hook and clears GLOBAL_ServiceJarFileName.
#pragma once

#include <string>

namespace apsbridge {

void Initialize();
void Finalize();

// The statement text broken into lines of at most width characters, at blanks where a
// line has one (existing line breaks kept); lines joined by "\r\n".
std::string WrapStatementText(const std::string& text, std::size_t width = 74);

}  // namespace apsbridge
