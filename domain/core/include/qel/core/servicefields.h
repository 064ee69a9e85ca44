// The service fields of a table: fields the program keeps (the department code, the object
// code of an accounting object, a state the program sets), which the framework treats
// apart from what the person enters ("BV4S6FA70").
//
//   std::vector<std::string> fields;
//   qel::TCollectServiceFieldsData data{&dataSet, &fields};
//   core::SendEvent(nullptr, qel::evCollectServiceFields, &data);
#pragma once

#include <string>
#include <vector>

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
}

namespace qel {

extern const char* const evCollectServiceFields;  // "BV4S6FA70"

// Payload of "BV4S6FA70": handlers append the service field names of DataSet's table.
struct TCollectServiceFieldsData {
  ui::TDataSet* DataSet = nullptr;
  std::vector<std::string>* Fields = nullptr;
};

// Appends, in order: "КодОМ" when the table has it; "КодОбъекта" for an accounting-object
// table or A_OBJEKT; then the state field of the table, when it has one. Neither answers
// nor passes the event on.
void OnCollectServiceFields(core::TComEvent& event);

}  // namespace qel
