// The handlers of the two audit cards whose row names an object by code: the AURPTOBJ card
// points its object choice at the table of the row's КодТаблицы, the AU_SIGN card opens the
// signed object's choice in the object's own accounting table.
#pragma once

namespace ui {
class tCommonViewEditForm;
}

namespace qel::auditforms {

void AttachObjectCodeVisualiser(ui::tCommonViewEditForm& form);
void AttachExitInAccObjectTable(ui::tCommonViewEditForm& form);

}  // namespace qel::auditforms
