/*
 * Serves resources embedded in the program from a static table, looked up by kind and id with a
 * linear scan. The kind is first turned into its text name, which is what the table stores. String
 * resources are JSON documents, from which ResourceString picks a single entry.
 */
#include "dataschema/resourcestore.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/variant.h"
#include "resourcestore_table.h"

namespace dataschema {

namespace {

const detail::TEmbeddedResource* Find(TResourceKind kind, std::string_view id) {
  const std::string_view name = ResourceKindName(kind);
  // The table has no separate length: an entry with a null Kind ends it. Ids are compared exactly,
  // including letter case.
  for (const detail::TEmbeddedResource* r = detail::kEmbeddedResources; r->Kind; ++r)
    if (name == r->Kind && id == r->Id) return r;
  return nullptr;
}

}  // namespace

const char* ResourceKindName(TResourceKind kind) {
  switch (kind) {
    case TResourceKind::Frame: return "frame";
    case TResourceKind::DataModule: return "datamodule";
    case TResourceKind::Layout: return "layout";
    case TResourceKind::Strings: return "strings";
    case TResourceKind::DBObject: return "dbobject";
  }
  core::Contract(false, "ResourceKindName: unknown kind");
  return "";
}

// Returns a view of the table's text without copying it, and throws where HasResource would return
// false.
std::string_view LoadResource(TResourceKind kind, std::string_view id) {
  if (const detail::TEmbeddedResource* r = Find(kind, id)) return r->Text;
  throw EResourceError(
      core::Format("Ресурс \"%s\" (%s) не найден", {std::string(id), std::string(ResourceKindName(kind))}));
}

bool HasResource(TResourceKind kind, std::string_view id) { return Find(kind, id) != nullptr; }

std::vector<std::string> ResourceIds(TResourceKind kind) {
  const std::string_view name = ResourceKindName(kind);
  std::vector<std::string> ids;
  for (const detail::TEmbeddedResource* r = detail::kEmbeddedResources; r->Kind; ++r)
    if (name == r->Kind) ids.emplace_back(r->Id);
  return ids;
}

std::string ResourceString(std::string_view id, std::string_view key) {
  const nlohmann::json doc = nlohmann::json::parse(LoadResource(TResourceKind::Strings, id));
  const auto strings = doc.find("strings");
  // A missing "strings" object, a missing key and an entry that isn't a string all end in the same
  // error.
  if (strings != doc.end() && strings->is_object()) {
    const auto it = strings->find(std::string(key));
    if (it != strings->end() && it->is_string()) return it->get<std::string>();
  }
  throw EResourceError(core::Format("Ресурс \"%s\": нет строки \"%s\"", {std::string(id), std::string(key)}));
}

}  // namespace dataschema
