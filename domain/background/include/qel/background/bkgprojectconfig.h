// The copy of a parameter storage as JSON, carried from the customer to the executor: an
// array with one object per parameter in storage order, {"ParamName", "ParamType",
// "ParamValue"}, the value in the parameter's text form (dataschema::ProjParamValueToText),
// written compactly.
#pragma once

#include <string>

namespace dataschema {
class TProjParamsStorage;
}

namespace qel {

// "" for a null storage; "[]" for an empty one.
std::string ConvertParamsStorageToJsonStr(const dataschema::TProjParamsStorage* storage);
// Reads the copy back: each value becomes the parameter's session value. With createMissing
// an unknown name is declared (empty caption, the JSON's type); without it an unknown name
// fails the storage's lookup. A parameter whose type differs from the JSON's fails a
// contract. The text is checked whole first (EError for one that is not such an array), so
// a bad copy changes nothing. An empty text changes nothing.
void RestoreParamsInStorage(const std::string& jsonText, dataschema::TProjParamsStorage& storage, bool createMissing);

}  // namespace qel
