// The text form of an object's named value attributes, so that they can travel with a
// request and come back with its answer (a dataset's attributes go with its changes to
// the server, where triggers read and set them).
//
// The text is a JSON object, one member per attribute id:
//   null, true/false, an integer, a number, a string, [ ...values ],
//   {"DateTime": days} for a date-time, {"Bytes": "hex digits"} for bytes.
// Object attributes are in-process references and are not written.
#pragma once

#include <string>

#include "core/wbase.h"

namespace core {

// "" when the object has no value attributes.
std::string WriteAttributesText(const TWBaseClass& object);
// Sets every attribute of the text on the object (others stay); "" sets none. A text that
// is not of the form above raises EError "Некорректный текст атрибутов".
void ReadAttributesText(const std::string& text, TWBaseClass& object);
// The value attributes of `to` become those of `from`: ones `from` lacks are deleted.
// Object attributes of `to` stay.
void CopyValueAttributes(const TWBaseClass& from, TWBaseClass& to);

}  // namespace core
