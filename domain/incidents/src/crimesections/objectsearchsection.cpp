/*
 * Sets up the wanted-list section of an object card. When the section's dataset is prepared, it is
 * marked with the form it belongs to; when a browser over that table applies its layout, columns
 * are chosen by object kind and the kind is stored on the dataset. The two static methods read
 * these marks back, so other code can find the kind and the form from the dataset alone.
 */
#include "qel/incidents/objectsearchsection.h"

#include "core/casefold.h"
#include "core/format.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/sectionhandlers.h"
#include "ui/browserlayout.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/layoutevent.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

// The stored layouts of the wanted-list section, by the layout kind they are for.
ui::TBrowserLayout SearchSectionLayout(const std::string& kind) {
  // Only an exact "O_LICO" gets the person's columns; any other kind falls through to the default
  // layout. The numbers are given per column, in display order.
  if (kind == "O_LICO")
    return {"OB_P_ROZ: O_LICO",
            {{"[LC_P_ROZ].ДатаИсчезн", 114}, {"[SPR036].НазвПрич", 401}, {"[SO_OPER].ФИО опера", 322}, {"ДатаПрекр.", 225}}};
  return {"OB_P_ROZ: DEFAULT",
          {{"N докум", 112},
           {"ДатаРегист", 79},
           {"ДатаПрекр.", 81},
           {"ДатаХищен.", 82},
           {"[SPR065].Название", 156},
           {"[SPR033].Название", 116},
           {"[SPR074].Название", 134},
           {"Примечание", 195}}};
}

}  // namespace

tfhObjectSearchSection::tfhObjectSearchSection(ui::tCommonViewEditForm& form)
    : form_(form), layoutHandler_(core::EventMethod(this, &tfhObjectSearchSection::OnApplyLayout)) {
  core::CloseSelf(this, &form);
  // The event is application-wide, so the handler must be taken off again in the destructor. It is
  // kept in layoutHandler_ so that both calls use the same one.
  core::InstallAppEventHandler(ui::evTableBrowserApplyLayout, layoutHandler_);
  // A card without the section still gets the layout handler, but no form is recorded on any
  // dataset.
  if (auto* section = form.FindComponentAs<ui::TSection_Browser>(kSearchSection))
    new TFHPrepareSectionDataSet(*section, [this](ui::TDataSet& dataSet) { PrepareSectionDataSet(dataSet); });
}

tfhObjectSearchSection::~tfhObjectSearchSection() {
  core::RemoveAppEventHandler(ui::evTableBrowserApplyLayout, layoutHandler_);
}

void tfhObjectSearchSection::PrepareSectionDataSet(ui::TDataSet& dataSet) {
  // A weak handle: a dataset that outlives its card reads as having none.
  dataSet.set_Attr(kSearchFormAttr, core::Variant::FromObject(&form_));
}

void tfhObjectSearchSection::OnApplyLayout(core::TComEvent& event) {
  auto* apply = event.DataAs<ui::TApplyLayoutEvent>();
  ui::TTableBrowser* browser = apply ? apply->Browser : nullptr;
  // Layout events arrive for every browser in the application; the table name singles out the ones
  // meant here.
  if (!browser || !browser->DataSet() || !core::SameText(ui::GetTableName(*browser->DataSet()), snOB_P_ROZ)) return;
  const std::string kind = browser->LayoutKind();
  ui::TDravoConnection* connection = browser->GetConnection();
  std::uint8_t category = 0;
  // The kind must name a known accounting object category. Only the success of the lookup matters,
  // and the category itself is not used. On failure the event stays unhandled, so another handler
  // can still supply a layout.
  if (kind.empty() || !connection || !TryGetAccObjectCategory(*connection, kind, category)) return;
  ui::ApplyLayout(*browser, SearchSectionLayout(kind));
  // Recorded only after the layout was applied, so GetSearchContext gives an empty string for a
  // dataset that has not come this far.
  browser->DataSet()->set_Attr(kSearchContextAttr, core::Variant(kind));
  event.Handled = true;
}

std::string tfhObjectSearchSection::GetSearchContext(const ui::TDataSet& dataSet) {
  // A mark that was never set is turned into an empty string and does not raise an error.
  const core::Variant value = dataSet.get_Attr(kSearchContextAttr);
  return value.IsEmptyOrNull() ? std::string() : value.AsString();
}

bool tfhObjectSearchSection::TryGetObjectForm(const ui::TDataSet& dataSet, ui::tCommonViewEditForm*& form) {
  // A missing mark, a destroyed form or an object of another type all give null, so form is
  // overwritten even when the result is false.
  form = dynamic_cast<ui::tCommonViewEditForm*>(dataSet.get_Attr(kSearchFormAttr).AsObject());
  return form != nullptr;
}

}  // namespace qel
