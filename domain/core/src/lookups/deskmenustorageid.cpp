/*
 * Reads a storage id by element name and keeps the object holding it as a session attribute under
 * its class name, where FindHolder can find it again.
 */
#include "qel/core/deskmenustorageid.h"

#include <vector>

#include "qel/core/qeldbc_extra.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/selector.h"

namespace qel {

TAbstractDeskMenuStorageIdHolder::~TAbstractDeskMenuStorageIdHolder() = default;

// Null both without a session and when the attribute under className is not such a holder.
TAbstractDeskMenuStorageIdHolder* TAbstractDeskMenuStorageIdHolder::FindHolder(ui::TDravoConnection& connection,
                                                                               const char* className) {
  ui::TDBSession* session = connection.DBSession();
  return session ? dynamic_cast<TAbstractDeskMenuStorageIdHolder*>(session->get_AttrObject(className)) : nullptr;
}

core::Variant TAbstractDeskMenuStorageIdHolder::Keep(ui::TDravoConnection& connection, const char* className,
                                                     std::unique_ptr<TAbstractDeskMenuStorageIdHolder> holder) {
  holder->Read();
  // Copied before the holder leaves this function's hands: release gives up ownership to the
  // session, and without a session the holder is destroyed on return.
  const core::Variant id = holder->storageId_;
  if (ui::TDBSession* session = connection.DBSession()) session->set_Attr(className, holder.release(), true);
  return id;
}

void TAbstractDeskMenuStorageIdHolder::Read() {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(connection_, std::string(snDM_ALIAS), {"КодХран"},
                                                                 {{"ИмяЭлемент", core::Variant(GetElementName())}});
  storageId_ = rows->IsEmpty() ? core::Variant::Null() : rows->Fields(0).get_Value();
}

}  // namespace qel
