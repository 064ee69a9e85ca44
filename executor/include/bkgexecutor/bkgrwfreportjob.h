// The report job of the executor: the handler of "175CPVI0W" for TBkgRWFReportProcess. It
// reads the container copy the customer wrote, runs the report with the parameters the
// customer filled (the executor asks nothing: "2KNVSVBH" restores them), inside a read-only
// transaction that is committed whatever the data work did ("25ZOES4CT"), keeps the run
// from showing anything here ("F0FS4LARW"), answers the audit information ("JJEKLPTAP"), and
// turns the run record ("D8N3ELRIM") into a TBkgRWFReportResult whose show file is a copy
// of the result file, made exclusively in the customer's private temporary folder
// (BkgTempDir) with the result's extension. A template report's TEMPLATE item is saved
// into the work folder of the copy under its safe base name.
#pragma once

namespace ui {
class TDravoConnection;
class TProgressWindow;
}  // namespace ui
namespace qel {
class TBkgParams;
class TBkgRWFReportProcess;
class TBkgRWFReportResult;
}  // namespace qel

#include <memory>

namespace bkgexec {

// One run; the result (null when the run ended without a run record).
std::unique_ptr<qel::TBkgRWFReportResult> RunBkgRWFReport(ui::TDravoConnection& connection,
                                                         ui::TProgressWindow* progress, qel::TBkgParams& params,
                                                         qel::TBkgRWFReportProcess& process);

// Installs (true) or removes (false) the handler of "175CPVI0W" for report processes.
void InstallBkgRWFReportJob(bool install);

}  // namespace bkgexec
