// The embedded table of the resource store, written at build time from the files under
// resources/ (cmake/EmbedResources.cmake): one row per file, ended by a row of nulls.
#pragma once

namespace dataschema::detail {

struct TEmbeddedResource {
  const char* Kind;  // "frame", "datamodule", "layout", "strings"
  const char* Id;
  const char* Text;  // the file's JSON text
};

extern const TEmbeddedResource kEmbeddedResources[];

}  // namespace dataschema::detail
