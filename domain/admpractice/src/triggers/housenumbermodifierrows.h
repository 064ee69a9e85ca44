// The house-number modifier rows of a record (MDF_ADDR of an address, MDF_CUTT of a
// cutting row) kept equal to the list a card hands over in the dataset attribute
// "H7ORHYIIK". Shared by the address and cutting triggers.
#pragma once

#include <string_view>

#include "qel/core/housenumbermodifierlist.h"

namespace ui {
class TDataSet;
}

namespace qel {

// True with the attribute's list when the dataset carries "H7ORHYIIK"; false with an
// empty list otherwise. A value that is no list raises EHouseNumberModifierListError.
bool ParseHouseNumberModifierAttr(const ui::TDataSet& dataSet, THouseNumberModifiers& modifiers);

// Makes the rows of the modifier table whose keyField is the dataset's keyField value equal
// to the list, in order ("Порядок" from 1): rows that already match stay (their text
// updated), from the first one that does not every row is deleted from the end and the
// rest of the list appended. Writes through datasets of the dataset's connection, so the
// table's own triggers run.
void ChangeHouseNumberModifiers(ui::TDataSet& dataSet, std::string_view table, const char* keyField,
                                const THouseNumberModifiers& modifiers);

// An address outside the home state loses every MDF_ADDR row; one inside it with a list
// gets its rows made equal to the list; otherwise nothing changes.
void ChangeAddressHouseNumberModifiers(ui::TDataSet& address, bool homeState, bool hasList,
                                       const THouseNumberModifiers& modifiers);

}  // namespace qel
