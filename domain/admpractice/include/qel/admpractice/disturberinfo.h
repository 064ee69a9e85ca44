// The offender's data on the cards of bringing-in (SU_DOST) and of the protocol (SU_ADM):
// when the person or organisation field of the card changes, its name fields are copied
// from the object's row, and an address of the object (found through its relations) can
// be written as one line of text.
//
//   class TMyDisturberInfo : public qel::TFHAdmProtocolBring_DisturberInfo { ... };
//   qel::TFHAdmProtocolBring_DisturberInfo::Create<TMyDisturberInfo>(card, command);
//
// A subclass answers which field holds the object code, which field takes the surname
// (or the organisation's name) and which table (O_LICO or O_ORGANZ) the code belongs to.
#pragma once

#include <optional>
#include <string>

#include "core/variant.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TDravoConnection;
class TField;
}  // namespace ui

namespace qel {

extern const char* const SDisturberAddressMissing;  // the address row of a relation is missing

// The address of O_ADRESS "КодАдреса" as one line: region, district, locality, city part,
// street, house with its letter, building, flat with its letter. Raises core::EError with
// SDisturberAddressMissing when there is no such row.
std::string DisturberAddressText(ui::TDravoConnection& connection, const core::Variant& addressCode);

class TFHAdmProtocolBring_DisturberInfo : public ui::TCommonViewEditFormHandler {
 public:
  const char* ClassName() const override { return "TFHAdmProtocolBring_DisturberInfo"; }

  // Makes the handler on the card (the card owns it), runs Setup and, for a command below 2
  // (copy, insert), fills the data of the object already in the card once.
  template <class H>
  static H* Create(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
    H* handler = form.AddHandler(std::make_unique<H>(form));
    handler->Start(command);
    return handler;
  }

  virtual std::string GetDisturberFieldName() const = 0;
  virtual std::string GetDisturberNameFieldName() const = 0;
  // O_LICO or O_ORGANZ; "" when the card names no table yet (nothing is copied then).
  virtual std::string GetDisturberTableName() const = 0;
  // Copies the object's name fields into the card; an empty field copies nothing.
  virtual void SetDisturberInfo(ui::TField& field);
  // The notifier on the object field and the copy on each new record.
  virtual void Setup();

  void SetDisturberInfo();
  // The address of the object: the relation of the smaller type of the table's two address
  // types whose address row exists; nullopt for an empty code or none found.
  std::optional<core::Variant> FindDisturberAddress(const core::Variant& objectCode) const;
  // "Адр.СоСлов" := the address text, cleared for an empty code.
  void SetAddressInfo(const core::Variant& addressCode);

 protected:
  explicit TFHAdmProtocolBring_DisturberInfo(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {}
  ui::TDravoConnection& Connection() const;

 private:
  void Start(ui::TRowCommand command);
  void OnPrepareRecord(core::TComEvent& event);
};

}  // namespace qel
