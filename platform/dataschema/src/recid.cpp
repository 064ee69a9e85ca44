/*
 * Holds a record identifier as a list of values and converts it to and from one serialized text,
 * where an identifier without values is the empty text.
 */
#include "dataschema/recid.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/variant_serializer.h"

namespace dataschema {

TRecIdValueWrapper TRecIdValueWrapper::FromSerialized(std::string_view text) {
  TRecIdValueWrapper out;
  out.SetSerialized(text);
  return out;
}

const core::Variant& TRecIdValueWrapper::Value(int index) const {
  if (index < 0 || index >= Count())
    throw core::EContractFailed(core::Format("Индекс %d вне идентификатора записи из %d значений", {index, Count()}));
  return values_[index];
}

std::string TRecIdValueWrapper::Serialized() const {
  if (values_.empty()) return "";
  return TVariantSerializer::Serialize(core::Variant(values_));
}

// The text is parsed and checked before values_ is assigned, so a refused text leaves the old
// identifier in place. A serialized empty array is refused too.
void TRecIdValueWrapper::SetSerialized(std::string_view text) {
  if (text.empty()) {
    values_.clear();
    return;
  }
  core::Variant v = TVariantSerializer::Deserialize(text);
  if (v.Type() != core::VarType::Array || v.AsArray().empty())
    throw EVariantSerializer(core::Format("Текст \"%s\" не является идентификатором записи", {std::string(text)}));
  values_ = v.AsArray();
}

}  // namespace dataschema
