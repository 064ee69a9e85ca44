// A DOCX made from a template by python-docx in the process's one interpreter: every
// "{{NAME}}" in the template's paragraphs and table cells becomes the value of NAME (a field
// met twice takes its first value); the runs of a paragraph that holds a field are joined
// into its first run, so a field split across runs is still found.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace report {

// Raises pyengine::EPythonError with Python's text when the template is no DOCX.
void FillDocxTemplate(const std::string& templateFile, const std::string& resultFile,
                      const std::vector<std::pair<std::string, std::string>>& fields);

// The scripts' archive of the program folder ("rwf_scripts.zip") joins the interpreter's
// search path once it is ready ("IKK5DZV3N"); a missing archive is left out.
void InstallRWFLibPython(bool install);

}  // namespace report
