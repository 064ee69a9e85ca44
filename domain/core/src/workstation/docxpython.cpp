#include "qel/core/docxpython.h"

#include "core/events.h"
#include "python/engine.h"

namespace qel {

namespace {

void OnPythonEngineReady(void*, core::TComEvent& event) {
  core::PassEvent(event);
  pyengine::pyAddSearchPath(DocxPythonSearchPath(pyengine::ExecutableFolder()));
}

}  // namespace

std::string DocxPythonSearchPath(const std::string& programFolder) {
  return programFolder + "s_python_docx.zip;" + programFolder + "lxml.whl;" + programFolder;
}

void InstallDocxPythonPackage(bool install) {
  core::SetupAppEventHandler(pyengine::evPythonEngineReady, core::ProcToEventHandler(OnPythonEngineReady), install);
}

}  // namespace qel
