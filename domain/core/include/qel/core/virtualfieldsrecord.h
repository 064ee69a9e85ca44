// The one record of a card's virtual fields: the dataset of the card's TDataSetComponent of
// that name, made as a memory dataset of the fields when the frame left it empty, bound to
// the card's connection, open and standing on its record; the component is enabled.
//
//   ui::TDataSet& plot = qel::PrepareVirtualFieldsRecord(card, "VFLink", {plotField});
#pragma once

#include <string>

#include "ui/field.h"

namespace ui {
class TDataSet;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

// A card without the component fails the core framework's contract naming it.
ui::TDataSet& PrepareVirtualFieldsRecord(ui::tCommonViewEditForm& form, const std::string& componentName,
                                         const ui::TFieldInfoList& fields);

}  // namespace qel
