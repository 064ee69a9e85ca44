// The resource store: frames, data modules, layouts, strings and database-object descriptions compiled into the
// library from the files under resources/ (one JSON object per file, named by its "id";
// an id used twice fails the build). LoadResource answers a resource's JSON text by kind
// and id; what a kind's text means is its reader's business (frames and data modules are
// component JSON under "component", built by nax_ui).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"

namespace dataschema {

// DBObject: the stored database-object descriptions (component JSON under "component", read by
// nax_ui).
enum class TResourceKind { Frame, DataModule, Layout, Strings, DBObject };

// "frame", "datamodule", "layout", "strings", "dbobject".
const char* ResourceKindName(TResourceKind kind);

// A resource the store does not hold, or one whose text cannot be used.
class EResourceError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EResourceError"; }
};

// The resource's JSON text; EResourceError naming the id when the store has none.
std::string_view LoadResource(TResourceKind kind, std::string_view id);
bool HasResource(TResourceKind kind, std::string_view id);
// Every id of the kind, in the order of their files' names.
std::vector<std::string> ResourceIds(TResourceKind kind);

// One text of a strings resource; EResourceError naming the resource and the key when
// either is missing.
std::string ResourceString(std::string_view id, std::string_view key);

}  // namespace dataschema
