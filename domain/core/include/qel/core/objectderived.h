// An object made from another (a derived object, "JL26W518S") takes over the source's
// identity attributes that it does not carry yet: "750U3JEGR", "I4V86MJNF", "C80L012N0",
// "13PD2EVRG", "VERDYQFY", "DJQG8KDMK". A value the new object already has stays.
//
//   qel::TObjectDerivedData data{&source, &derived};
//   core::SendEvent(nullptr, qel::evObjectDerived, &data);
#pragma once

namespace core {
struct TComEvent;
class TWBaseClass;
}  // namespace core

namespace qel {

extern const char* const evObjectDerived;  // "JL26W518S"

// Payload of "JL26W518S".
struct TObjectDerivedData {
  core::TWBaseClass* Source = nullptr;
  core::TWBaseClass* Object = nullptr;
};

// Neither answers nor passes the event on.
void OnCopyObjectAttributes(core::TComEvent& event);

}  // namespace qel
