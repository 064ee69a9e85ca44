// The storage id of a named desk-menu element (a stored report or document template):
// "КодХран" of the DM_ALIAS row whose "ИмяЭлемент" is the element's name, Null when there
// is none. Read once per database session and holder class: the holder stays on the
// session (as its owned attribute named by the class) until the session ends.
//
//   class TQuittanceHolder : public qel::TAbstractDeskMenuStorageIdHolder {
//    public:
//     static constexpr const char* kClassName = "TQuittanceHolder";
//     using TAbstractDeskMenuStorageIdHolder::TAbstractDeskMenuStorageIdHolder;
//     const char* ClassName() const override { return kClassName; }
//     std::string GetElementName() const override { return "27E59096-..."; }
//   };
//   core::Variant id = qel::TAbstractDeskMenuStorageIdHolder::GetStorageId<TQuittanceHolder>(connection);
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

class TAbstractDeskMenuStorageIdHolder : public core::TWBaseClass {
 public:
  explicit TAbstractDeskMenuStorageIdHolder(ui::TDravoConnection& connection) : connection_(connection) {}
  ~TAbstractDeskMenuStorageIdHolder() override;
  virtual std::string GetElementName() const = 0;
  const core::Variant& StorageId() const { return storageId_; }

  // The id for the holder class H on the connection's session.
  template <class H>
  static core::Variant GetStorageId(ui::TDravoConnection& connection) {
    if (TAbstractDeskMenuStorageIdHolder* held = FindHolder(connection, H::kClassName)) return held->storageId_;
    return Keep(connection, H::kClassName, std::make_unique<H>(connection));
  }

 private:
  static TAbstractDeskMenuStorageIdHolder* FindHolder(ui::TDravoConnection& connection, const char* className);
  // Reads the id and stores the holder on the session (a connection without a session keeps
  // nothing and reads each time); answers the id.
  static core::Variant Keep(ui::TDravoConnection& connection, const char* className,
                            std::unique_ptr<TAbstractDeskMenuStorageIdHolder> holder);
  void Read();
  ui::TDravoConnection& connection_;
  core::Variant storageId_ = core::Variant::Null();
};

}  // namespace qel
