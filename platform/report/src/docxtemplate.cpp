/*
 * Fills a DOCX template through python-docx: the paths and two parallel lists of names and values
 * go into a script context, and the embedded script saves the filled document under the result
 * path. Separately, a handler for the engine-ready event adds rwf_scripts.zip from the
 * executable's folder to the Python search path.
 */
#include "report/docxtemplate.h"

#include "core/events.h"
#include "core/variant.h"
#include "python/context.h"
#include "python/engine.h"

namespace report {

namespace {

// setdefault keeps the first value of a repeated name, so the pairs ID=7 and ID=9 fill {{ID}} with
// 7. A placeholder may be split over several runs, so the replacement works on the joined
// paragraph text, which then goes into the first run while the others are emptied.
const char* const kFillScript = R"py(
import docx
values = {}
for name, value in zip(field_names, field_values):
    values.setdefault(str(name), str(value))

def fill(paragraph):
    text = paragraph.text
    if '{{' not in text:
        return
    for name, value in values.items():
        text = text.replace('{{' + name + '}}', value)
    runs = paragraph.runs
    if runs:
        runs[0].text = text
        for run in runs[1:]:
            run.text = ''

document = docx.Document(template_file)
for paragraph in document.paragraphs:
    fill(paragraph)
for table in document.tables:
    for row in table.rows:
        for cell in row.cells:
            for paragraph in cell.paragraphs:
                fill(paragraph)
document.save(result_file)
)py";

// The static handler gives installing and removing the same object to name.
const core::TEventHandler& ScriptsPathHandler() {
  static const core::TEventHandler handler([](core::TComEvent& event) {
    core::PassEvent(event);
    pyengine::pyAddSearchPath(pyengine::ExecutableFolder() + "rwf_scripts.zip");
  });
  return handler;
}

}  // namespace

void FillDocxTemplate(const std::string& templateFile, const std::string& resultFile,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
  // Kept for the life of the process, as the interpreter is (never freed at exit).
  static const pyengine::TPyObject* const script = new pyengine::TPyObject(pyengine::CompileScript(kFillScript));
  std::vector<core::Variant> names, values;
  for (const auto& [name, value] : fields) {
    names.emplace_back(name);
    values.emplace_back(value);
  }
  pyengine::TPEContext context;
  context.SetVariable("template_file", core::Variant(templateFile));
  context.SetVariable("result_file", core::Variant(resultFile));
  context.SetVariable("field_names", core::Variant(std::move(names)));
  context.SetVariable("field_values", core::Variant(std::move(values)));
  context.Run(*script);
}

void InstallRWFLibPython(bool install) {
  core::SetupAppEventHandler(pyengine::evPythonEngineReady, ScriptsPathHandler(), install);
}

}  // namespace report
