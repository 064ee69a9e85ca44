// What a record choice offers: its browser is opened through the scripted port and the key
// of each row it lists is read, sorted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/components.h"
#include "ui/form.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace qel_test {

inline std::vector<std::int64_t> OfferedKeys(ui::TScriptedInteraction& port, ui::TDBObjectChoice& choice) {
  std::vector<std::int64_t> keys;
  port.Expect(ui::TPromptKind::ModalForm, choice.Caption,
              ui::TScriptedAnswer::Form(ui::mrCancel, [&keys, &choice](ui::TForm& form) {
                auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                if (!browser || !browser->DataSet()) return;
                ui::TDataSet& rows = *browser->DataSet();
                for (rows.First(); !rows.Eof(); rows.Next()) keys.push_back(rows.FieldByName(choice.KeyField).AsInteger());
              }));
  choice.EllipsisClick();
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace qel_test
