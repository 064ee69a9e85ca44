// An object made from another: when the framework makes a new dataset from an existing
// one (the dataset of a row command made from a browser's dataset), "JL26W518S" goes out
// so that handlers carry over what the new object is to inherit from its source (dataset
// attributes such as the owner and related tables of a relation).
//
//   ui::AnnounceDerivedObject(browserDataSet, commandDataSet);
#pragma once

namespace core {
class TWBaseClass;
}

namespace ui {

extern const char* const evObjectDerived;  // "JL26W518S"

// Payload of "JL26W518S".
struct TObjectDerivedData {
  core::TWBaseClass* Source = nullptr;
  core::TWBaseClass* Object = nullptr;
};

// Sends "JL26W518S" (application event) with the two objects.
void AnnounceDerivedObject(core::TWBaseClass& source, core::TWBaseClass& object);

}  // namespace ui
