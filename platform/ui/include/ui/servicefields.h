// The service fields of a table: fields the program keeps for itself (the department a
// record belongs to, the object code of an accounting object, a state the program sets),
// not values a person enters. Handlers of "BV4S6FA70" name them; the framework leaves
// them out when it copies a record (recorddouble.h).
//
//   for (const std::string& name : ui::CollectServiceFields(dataSet)) ...
#pragma once

#include <string>
#include <vector>

namespace ui {

class TDataSet;

extern const char* const evCollectServiceFields;  // "BV4S6FA70"

// Payload of "BV4S6FA70": handlers append the service field names of DataSet's table.
struct TCollectServiceFieldsData {
  TDataSet* DataSet = nullptr;
  std::vector<std::string>* Fields = nullptr;
};

// The names the handlers give, in their order (a name given twice is kept once).
std::vector<std::string> CollectServiceFields(TDataSet& dataSet);

}  // namespace ui
