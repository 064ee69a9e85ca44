/*
 * Extends the Python search path with the library archive and the program folder as soon as the
 * engine reports that it is ready.
 */
#include "qel/incidents/rwflibpython.h"

#include "core/events.h"
#include "python/engine.h"

namespace qel {

namespace {

void OnPythonEngineReadyForRWFLib(void*, core::TComEvent& event) {
  core::PassEvent(event);
  pyengine::pyAddSearchPath(RWFLibSearchPath(pyengine::ExecutableFolder()));
}

}  // namespace

std::string RWFLibSearchPath(const std::string& programFolder) {
  // The folder must end with a path separator, because the archive name is appended directly.
  return programFolder + kRWFLibArchive + ";" + programFolder;
}

void InstallRWFLibPython() {
  core::SetupAppEventHandler(pyengine::evPythonEngineReady, core::ProcToEventHandler(OnPythonEngineReadyForRWFLib),
                             true);
}

}  // namespace qel
