// The Word-document packages of the embedded Python engine: once the engine is ready
// ("IKK5DZV3N", pyengine::evPythonEngineReady, no payload), the program folder's "s_python_docx.zip" and "lxml.whl" and
// the program folder itself join the engine's search path, in that order, after what the
// other handlers of the event add.
//
//   qel::InstallDocxPythonPackage(true);
#pragma once

#include <string>

namespace qel {

// The search-path text for a program folder (given with its trailing "/"): the zip, the
// wheel and the folder, separated by ";".
std::string DocxPythonSearchPath(const std::string& programFolder);

// Installs (true) or removes (false) the handler of "IKK5DZV3N", which adds
// DocxPythonSearchPath of the running program's folder (entries missing on disk are
// left out by the engine).
void InstallDocxPythonPackage(bool install);

}  // namespace qel
