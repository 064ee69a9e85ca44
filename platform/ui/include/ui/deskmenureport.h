// Printing from a stored report template of the desk menu: card code hands the template's
// storage code (DSKSTRG "КодХран"), the dataset the report runs on and the folder text the
// report is filed under to the runner the report runtime registers at its start-up.
// Until a report runtime registers one, ExecReportByTemplateFromDeskMenuStorage raises
// core::EError SReportRuntimeNotBuilt, so a print command never looks done when nothing
// was printed.
//
//   ui::SetDeskMenuReportRunner([](const core::Variant& code, ui::TDataSet& data, const std::string& folder) {...});
//   ui::ExecReportByTemplateFromDeskMenuStorage(code, *card.DataSet(), folder);
#pragma once

#include <functional>
#include <string>

#include "core/variant.h"

namespace ui {

class TDataSet;

extern const char* const SReportRuntimeNotBuilt;

using TDeskMenuReportRunner =
    std::function<void(const core::Variant& storageCode, TDataSet& dataSet, const std::string& folder)>;

// Sets the runner (an empty one removes it); answers the one it replaces.
TDeskMenuReportRunner SetDeskMenuReportRunner(TDeskMenuReportRunner runner);
bool HasDeskMenuReportRunner();
void ExecReportByTemplateFromDeskMenuStorage(const core::Variant& storageCode, TDataSet& dataSet,
                                             const std::string& folder);

}  // namespace ui
