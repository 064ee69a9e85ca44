// The audit of a photo identification run: one AUDIT_EV event of kind 12 with its AU_RPT
// report-protocol row when the first chunk of photos is fetched, then one AURPTOBJ row per
// photo of every chunk fetched for display (idle chunks included).
//
//   qel::TIdentificationAuditHandler audit(connection, "O_LICO");   // the run starts now
//   audit.OnPageFetched(photoCodes);   // every chunk, before its photos are shown
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/variant.h"
#include "qel/audit/sqlaudit.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

extern const char* const SIdentUnknownTableCode;  // "Не удаётся определить код таблицы \"%s\""
inline constexpr int kIdentificationAuditKind = 12;

// The photo codes of one fetched chunk.
using TPhotoCodesArray = std::vector<core::Variant>;

// The photo codes of a chunk as objects of OB_PHOTO; the table's code is looked up once
// when made (SIdentUnknownTableCode when S_TABLES lacks it).
class TAuditPhotoObjectCodeProducer : public TAAuditObjectCodeProducer {
 public:
  TAuditPhotoObjectCodeProducer(ui::TDravoConnection& connection, const TPhotoCodesArray& codes);
  const char* ClassName() const override { return "TAuditPhotoObjectCodeProducer"; }
  bool AtEnd() override { return index_ >= codes_.size(); }
  void GetObjectCode(core::Variant& code) override { code = codes_[index_]; }
  void GetTableCode(core::Variant& code) override { code = tableCode_; }
  void Next() override { ++index_; }

 private:
  const TPhotoCodesArray& codes_;
  std::size_t index_ = 0;
  core::Variant tableCode_;
};

// The event and report-protocol rows of a run started at date + time, browsing tableName, in
// one transaction (rolled back and raised on failure); КодПротОтч of the AU_RPT row. The
// login's identification and program codes must be known (a contract fails otherwise).
std::int64_t AuditIdentificationModeEvent(ui::TDravoConnection& connection, const std::string& tableName,
                                          core::TDateTime date, core::TDateTime time);
// One AURPTOBJ row per photo code under the run's protocol.
void AddAuditIdentificationPhotosToProtocol(ui::TDravoConnection& connection, const TPhotoCodesArray& photoCodes,
                                            std::int64_t protocolCode);

// The page callback of a run: the first chunk opens the run's audit rows, every chunk is
// protocolled. An error reaches the caller, which must then not show that chunk.
class TIdentificationAuditHandler {
 public:
  TIdentificationAuditHandler(ui::TDravoConnection& connection, std::string tableName);
  void OnPageFetched(const TPhotoCodesArray& photoCodes);
  bool HasProtocol() const { return protocolCode_ != 0; }
  std::int64_t ProtocolCode() const { return protocolCode_; }

 private:
  ui::TDravoConnection& connection_;
  std::string tableName_;
  core::TDateTime startDate_ = 0;
  core::TDateTime startTime_ = 0;
  std::int64_t protocolCode_ = 0;  // 0 until the first chunk was audited
};

}  // namespace qel
