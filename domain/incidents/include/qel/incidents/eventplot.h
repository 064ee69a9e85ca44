// The plot (Фабула) of an event card: a virtual field read from OB_D_FAB and handed to the
// event trigger on save through the dataset attribute "K216W4G6N"; "GO1KL3SA7" tells the
// trigger that the save ends the input of a provisionally saved event, so that FAB1_SB
// takes the text too. A plot may not hold "|".
//
//   ui::TDataSet& plot = qel::PreparePlotVirtualFields(form);
//   form.AddHandler(std::make_unique<qel::TVFH_Plot>(form, plot))->SetVirtualFields();
#pragma once

#include "core/saferef.h"
#include "ui/card.h"
#include "ui/fieldvalidator.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
}

namespace qel {

inline constexpr const char* kPlotLink = "VFLink";
inline constexpr const char* kPlotDataSource = "DataSource_PlotVirtualField";
inline constexpr const char* kPlotFrame = "DBEditFrame_Plot";
inline constexpr const char* kPlotField = "Фабула";
// The dataset attributes the event trigger reads.
inline constexpr const char* kAttrEventPlotText = "K216W4G6N";
inline constexpr const char* kAttrEventPlotInputEnds = "GO1KL3SA7";
extern const char* const SPlotRequired;        // "Необходимо заполнить фабулу события."
extern const char* const SPlotHoldsSeparator;  // the "|" refusal

// Watches copies of events (true) so that a copy's card shows its source's plot, or stops (false).
void InstallEventCopyWatch(bool install);

// The card's virtual record of the plot (the "VFLink" dataset), made and opened on first use.
ui::TDataSet& PreparePlotVirtualFields(ui::tCommonViewEditForm& form);

class TVFH_Plot : public ui::TVirtualFieldsHandler {
 public:
  TVFH_Plot(ui::tCommonViewEditForm& form, ui::TDataSet& plot);
  ~TVFH_Plot() override;
  const char* ClassName() const override { return "TVFH_Plot"; }
  void SetVirtualFields() override;
  void SetFromVirtualFields() override;

 private:
  void OnBeforePost(core::TComEvent& event);
  void OnAfterPost(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> plot_;
  core::Variant loadedText_;  // the plot the record was loaded with
};

class TFVEventPlot : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVEventPlot"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

}  // namespace qel
