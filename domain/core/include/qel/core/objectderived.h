// An object made from another (a derived object, "JL26W518S") takes over the source's
// identity attributes that it does not carry yet: "750U3JEGR", "I4V86MJNF", "C80L012N0",
// "13PD2EVRG", "VERDYQFY", "DJQG8KDMK". A value the new object already has stays.
//
//   ui::AnnounceDerivedObject(source, derived);
#pragma once

#include "ui/objectderived.h"

namespace core {
struct TComEvent;
}  // namespace core

namespace qel {

// The event is the framework's (ui/objectderived.h): the dataset of a row command made
// from a browser's dataset.
using ui::evObjectDerived;  // "JL26W518S"
using ui::TObjectDerivedData;

// Neither answers nor passes the event on.
void OnCopyObjectAttributes(core::TComEvent& event);

}  // namespace qel
