/*
 * Keeps the login info of a session as an attribute of its connection and answers questions about
 * the program and identification from it. Create attaches the object, TryGetLoginInfo finds it and
 * Free removes it, so pointers to it must not be kept past Free. The lookups report missing info
 * by returning false and a Null value instead of throwing.
 */
#include "qel/audit/logininfo.h"

#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/transaction.h"

namespace qel {

const char* const kLoginInfoAttr = "GIJRCK77H";

namespace {
const char* const kProgramsTable = "S_PROGR";
const char* const SProgramNotAllowed =
    "Программа %s не имеет права работать с текущей версией базы \"Nax\". Обратитесь к региональному администратору.";
}  // namespace

// The caller gets a reference but no ownership: the object lives as long as its attribute.
TLoginInfo& TLoginInfo::Create(ui::TDravoConnection& connection) {
  auto* info = new TLoginInfo(connection);
  connection.set_Attr(kLoginInfoAttr, info, true);
  return *info;
}

// Does nothing when no info is attached, so error paths may call it freely.
void TLoginInfo::Free(ui::TDravoConnection& connection) {
  if (connection.get_AttrObject(kLoginInfoAttr)) connection.DeleteAttr(kLoginInfoAttr);
}

bool TLoginInfo::TryGetLoginInfo(ui::TDravoConnection& connection, TLoginInfo*& info) {
  info = dynamic_cast<TLoginInfo*>(connection.get_AttrObject(kLoginInfoAttr));
  return info != nullptr;
}

core::TStream& TLoginInfo::AttachmentStream() {
  if (!Attachment) Attachment = core::CreateTempFileStream();
  return *Attachment;
}

// Reads the whole stream from the start and then restores the position, so later writes continue
// where they left off.
core::Bytes TLoginInfo::AttachmentBytes() const {
  if (!Attachment) return {};
  const std::int64_t position = Attachment->Position();
  Attachment->SetPosition(0);
  core::Bytes bytes = Attachment->ReadToEnd();
  Attachment->SetPosition(position);
  return bytes;
}

bool TryGetIdentificationCode(ui::TDravoConnection& connection, core::Variant& value) {
  TLoginInfo* info = nullptr;
  if (!TLoginInfo::TryGetLoginInfo(connection, info)) {
    value = core::Variant::Null();
    return false;
  }
  value = info->IdentificationCode;
  return true;
}

bool TryGetProgramCode(ui::TDravoConnection& connection, core::Variant& value) {
  TLoginInfo* info = nullptr;
  if (!TLoginInfo::TryGetLoginInfo(connection, info)) {
    value = core::Variant::Null();
    return false;
  }
  value = info->ProgramCode;
  return true;
}

// Queries the program table by the project's name instead of using the login info, so it works
// before that is filled. An unlisted program gets an exception, which stops its login.
core::Variant GetProgramCode(ui::TDravoConnection& connection) {
  const std::string program = core::ProjectName();
  const dataschema::TFieldValue code =
      detail::SelectFirstValue(connection, kProgramsTable, "КодПрограм", "ВнутренИмя", core::Variant(program));
  if (!code.HasData()) throw core::EWException(core::Format(SProgramNotAllowed, {program}));
  return code.AsVariant();
}

void SilentDataSetPost(ui::TDataSet* dataSet) {
  if (dataSet) dataSet->Post();
}

void SilentCommit(ui::TTransaction* transaction) {
  if (transaction) transaction->Commit();
}

}  // namespace qel
