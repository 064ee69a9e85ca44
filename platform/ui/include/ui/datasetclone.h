// A dataset's clone: another dataset of the same connection over the same table and
// request, which code makes to work on the source's rows apart from it (a choice list on
// a card's embedded browser, a row command's own dataset). CloneDataSet announces the
// clone with the application event "SGYBXYD4" before it returns it:
//   payload TDataSetClonedEvent: the source, the clone and the permission flag the caller
//   gives (true: the source's owner asked for the clone). A handler may refuse the clone by
//   raising (a silent ui::EAbort for one that must not be made); the clone is then freed
//   and the exception reaches the caller. Handlers that follow a dataset put themselves on
//   the clone here.
#pragma once

#include <memory>

namespace ui {

class TDataSet;

extern const char* const evDataSetCloned;  // "SGYBXYD4" (application; TDataSetClonedEvent)

struct TDataSetClonedEvent {
  TDataSet* Source = nullptr;
  TDataSet* Clone = nullptr;
  bool Permitted = false;
};

// The clone, closed; the source's table, a copy of its request and its value attributes.
std::unique_ptr<TDataSet> CloneDataSet(TDataSet& source, bool permitted);

}  // namespace ui
