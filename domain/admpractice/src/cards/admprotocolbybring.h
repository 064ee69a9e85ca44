// A bringing-in (SU_DOST) and the protocols drawn up on it (SU_ADM, linked by DOST_ADM rows)
// carry their data into a new record of the other side: the offender, the employee, the
// person's data, the decision and the plot text. The DOST_ADM card restricts its two
// choices by each other and fills a record created in either choice list from the one
// chosen on the other side.
//
//   qel::PrepareAdmProtocolDataSetForBring(*newProtocols, bringing);  // then the insert
//   qel::SetFormHandlersInstaller(qel::snDOST_ADM, [](auto& form, auto) {
//     qel::InstallFormHandlers_AdmProtocolByBring(form);
//   });
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TDataSetRecordController;
class TDataSourceComponent;
}  // namespace ui

namespace qel {

// The named request each choice of the DOST_ADM card is restricted by.
inline constexpr const char* kBringChoiceRequest = "ATZTFOIDP";
// Attributes of a new bringing-in made from a protocol: made from a protocol, and the
// protocol's offender (read by the SU_DOST row-command checker).
inline constexpr const char* kAttrBringMadeFromProtocol = "FRR2MM4RH";
inline constexpr const char* kAttrBringProtocolOffender = "G4IGSSN19";
// The plot data sources of the protocol card and of the bringing-in card.
inline constexpr const char* kProtocolPlotSource = "TableDataSource_ADM_TXT";
inline constexpr const char* kBringPlotSource = "DOST_TXT";

// Presets of the new protocol's record controller from the bringing-in's current record
// (the offender, employee, person's data and the decision) and the plot copier on the
// protocol dataset.
void PrepareAdmProtocolDataSetForBring(ui::TDataSet& protocol, const ui::TDataSet& bringing);
// The same the other way: presets of a new bringing-in from the protocol's record (the
// first of its decisions allowed for a bringing-in, ground 2), the plot copier and the two
// attributes the SU_DOST checker reads.
void PrepareBringDataSetForAdmProtocol(ui::TDataSet& bringing, const ui::TDataSet& protocol);

// Copies the plot text ("Фабула" of the source table's row of the key) into the plot data
// source of the card opened for a new record of its dataset; lives as long as the dataset
// and puts a copy of itself on the datasets of row commands made from it.
class THPlotPreset : public core::TWBaseClass {
 public:
  THPlotPreset(ui::TDataSet& dataSet, std::string sourceTable, std::string keyField, core::Variant keyValue,
               std::string dataSourceName);
  ~THPlotPreset() override;
  const char* ClassName() const override { return "THPlotPreset"; }

 private:
  void OnPrepareForm(core::TComEvent& event);
  void OnPrepareRecord(core::TComEvent& event);
  void OnPrepareRowCommand(core::TComEvent& event);
  void CopyWhenOpen();
  void Copy(ui::TDataSet& target);

  core::TSafeRef<ui::TDataSet> dataSet_;
  core::TSafeRef<ui::tCommonViewEditForm> form_;
  core::TSafeRef<ui::TDataSourceComponent> dataSource_;
  std::string sourceTable_;
  std::string keyField_;
  core::Variant keyValue_;
  std::string dataSourceName_;
  core::TSafeRef<ui::TDataSetRecordController> controller_;
};

// The DOST_ADM card: the two choices' presets and their restrictions of each other.
void InstallFormHandlers_AdmProtocolByBring(ui::tCommonViewEditForm& form);

}  // namespace qel
