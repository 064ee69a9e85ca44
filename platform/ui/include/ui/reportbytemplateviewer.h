// The report-by-template viewer: shows a data file through a report template file, opened in
// the given result-open mode (1: shown). The program's shell sets the viewer; without one,
// ShowReportByTemplate raises core::EError SNoReportByTemplateViewer, so nothing looks shown
// that was not.
//
//   ui::SetReportByTemplateViewer([](const std::string& data, const std::string& templ, int mode) {...});
#pragma once

#include <functional>
#include <string>

namespace ui {

extern const char* const SNoReportByTemplateViewer;  // "Просмотр отчёта по шаблону недоступен"

using TReportByTemplateViewer =
    std::function<void(const std::string& dataFile, const std::string& templateFile, int openMode)>;

// Sets the viewer (an empty one removes it); answers the one it replaces.
TReportByTemplateViewer SetReportByTemplateViewer(TReportByTemplateViewer viewer);
void ShowReportByTemplate(const std::string& dataFile, const std::string& templateFile, int openMode);

}  // namespace ui
