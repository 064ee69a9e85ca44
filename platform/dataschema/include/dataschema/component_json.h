// The JSON form of the component model: the same classes, properties and children as the
// binary stream, in another encoding.
//
//   {"class": "TFoo", "name": "n" (only when not empty),
//    "properties": {"Id": "x", "Kind": "fkTwo", "Flags": ["a", "c"], "On": true,
//                   "Lines": ["l1", "l2"], "Data": "0A1B" (bytes as hex),
//                   "Value": {"type": "CODE", "value": "0A1B"}, "Sub": {...}},
//    "children": [ ... ]}
//
// Integers are exact 64-bit JSON numbers; enumerations and sets are identifiers;
// Double properties are numbers ("NaN", "Infinity", "-Infinity" as texts). A Variant
// carries its type: the property's value-type name ("LARGEINT", "CODE", "DATE" ...) where
// it names the value's kind, otherwise the kind ("BOOLEAN", "INTEGER", "FLOAT", "STRING",
// "DATETIME", "BLOB"); "NULL", "EMPTY" and "ARRAY" (a list of typed values). Integers are
// exact numbers, dates and times ISO texts, bytes hex texts. The reader takes every
// value-type name of the dictionary.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dataschema/component.h"
#include "dataschema/component_stream.h"

namespace dataschema {

// Raises EComponentWriteError for a value with no JSON form (an object handle).
std::string SerializeToJson(const TPersistentComponent& root);

// Reads what SerializeToJson writes, with the binary reader's rules: classes only from the
// registry, nesting limited by options.MaxDepth, the root class checked, Loaded() on every
// component children first. Bad JSON, unknown keys, properties or identifiers and values
// of the wrong kind raise EComponentReadError (EClassNotFound for an unregistered class);
// nothing is returned and nothing leaks.
std::unique_ptr<TPersistentComponent> DeserializeFromJson(std::string_view json,
                                                          const TComponentReadOptions& options = {});

}  // namespace dataschema
