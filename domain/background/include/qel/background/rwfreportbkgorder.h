// Ordering a report run in the background executor: the report tickets (at most five alive
// in the program), the three entry points, and the process made from a report container.
//
//   qel::BkgRWFReportExecution(connection, &dataSet, storageCode, "Квитанция\\Отчеты");
//
// A run is ordered with the job parameters of a report job (executable "Nax_Bkg", flags
// 0x0E), the parameters filled in the ordering program (their JSON travels; the executor
// asks nothing), and a show handler on the customer: a click on the success message shows
// the result's show file through the opener (os/opener.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/variant.h"
#include "qel/background/bkgcomponents.h"
#include "qel/background/rwfreportbkgelements.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

extern const char* const SRWFReportLimit;          // "Количество одновременно выполняемых отчётов ограничено ..."
extern const char* const SRWFUnsupportedKind;      // "Тип ресурса \"%d\" не поддерживается."
extern const char* const SRWFStoredReportMissing;  // "Не удалось получить отчет с кодом хранения \"%d\""
inline constexpr int kRWFReportTicketLimit = 5;
inline constexpr const char* kBkgExecutorExeName = "Nax_Bkg";

// A report ticket; one program-wide counter counts the live ones.
class TRWFReportBkgTicket : public TABkgProcessTicket {
 public:
  TRWFReportBkgTicket();
  ~TRWFReportBkgTicket() override;
  void GameOver() override;

 private:
  bool over_ = false;
};
// A ticket, or null when five are alive.
std::shared_ptr<TRWFReportBkgTicket> TryGetRWFReportBkgTicket();
int LiveRWFReportTickets();

// Kinds 3, 4, 7 and 8 run in the background; 4 and 8 are template reports.
bool IsBkgRWFReportKind(int kind);
bool IsRWFTemplateKind(int kind);

// The report stored in DSKSTRG under storageCode ("КодХран"), run on dataSet (may be null).
// Raises EBkgCustomerException for another kind or a missing report.
void BkgRWFReportExecution(ui::TDravoConnection& connection, ui::TDataSet* dataSet, const core::Variant& storageCode,
                           const std::string& caption);
// The report of a container's bytes; the template flag is found in the container.
void BkgRWFReportExecution(ui::TDravoConnection& connection, ui::TDataSet* dataSet, const std::string& container,
                           const std::string& caption, bool check);

// The process of a container: the work folder with the copy, the parameters filled for the
// ordering program (no dialog: a parameter left without a value stops silently, ui::EAbort),
// the data select of dataSet in transmittable form. The check failing raises as CheckOpenedRwf.
std::unique_ptr<TBkgRWFReportProcess> CreateBkgRWFReportProcess(ui::TDravoConnection& connection,
                                                                ui::TDataSet* dataSet, const std::string& container,
                                                                bool byTemplate, const std::string& caption,
                                                                bool check);

}  // namespace qel
