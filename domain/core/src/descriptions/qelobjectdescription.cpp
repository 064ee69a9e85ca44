/*
 * Describes records whose description needs more than a field rule. An abstract object is first
 * resolved to its concrete table by category and then described there under the same key; an
 * address is passed to a reader function supplied from outside. Leaving Handled unset passes the
 * request on.
 */
#include "qel/core/qelobjectdescription.h"

#include <memory>
#include <mutex>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/objectdescription.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const fObjectCode = "КодОбъекта";
const char* const fAddressCode = "КодАдреса";
const char* const fCategory = "КатгОбъект";

// Guards g_addressReader, which is set and read through separate calls.
std::mutex g_readerMutex;
TAddressDescriptionReader g_addressReader;

void DescribeAbstractObject(ui::TEvent_GetObjectDescription& data, core::TComEvent& event) {
  data.Found = false;
  data.Description.clear();
  // A Null key names no object (the selector would look for empty keys instead).
  if (data.KeyValue.IsEmptyOrNull()) {
    event.Handled = true;
    return;
  }
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(*data.Connection, std::string(snA_OBJEKT), {fCategory},
                                                                {{data.KeyFieldName, data.KeyValue}});
  data.Found = !row->IsEmpty();
  if (!data.Found) {
    event.Handled = true;
    return;
  }
  const std::string concrete = AccObjectTableNameByObjectRec(*row);
  // No concrete table is known for this category: the event is left unhandled for others to
  // answer.
  if (concrete.empty()) return;
  if (ui::TryGetObjectDescription(*data.Connection, concrete, fObjectCode, data.KeyValue, data.Description))
    event.Handled = true;
}

void DescribeAddress(ui::TEvent_GetObjectDescription& data, core::TComEvent& event) {
  // The reader is copied under the lock and called after it is released, so its work does not hold
  // up other threads, and it can itself call SetAddressDescriptionReader without deadlock.
  TAddressDescriptionReader reader;
  {
    std::lock_guard lock(g_readerMutex);
    reader = g_addressReader;
  }
  if (!reader) return;
  data.Description.clear();
  data.Found = reader(*data.Connection, data.KeyValue, data.Description);
  event.Handled = true;
}

}  // namespace

void SetAddressDescriptionReader(TAddressDescriptionReader reader) {
  std::lock_guard lock(g_readerMutex);
  g_addressReader = std::move(reader);
}

// Table names are compared without regard to case, key field names exactly. An address is accepted
// under either of two key fields, but the reader receives only the key value.
void OnGetObjectDescription(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TEvent_GetObjectDescription>();
  if (!data || !data->Connection) return;
  if (core::SameText(data->TableName, snA_OBJEKT)) {
    DescribeAbstractObject(*data, event);
  } else if (core::SameText(data->TableName, snO_ADRESS) &&
             (data->KeyFieldName == fAddressCode || data->KeyFieldName == fObjectCode)) {
    DescribeAddress(*data, event);
  }
}

}  // namespace qel
