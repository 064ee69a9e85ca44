// The login identity of one database connection (TLoginInfo), which every audit row of the
// session is stamped with, and the helpers every audit writer uses.
//
// TLoginInfo is made by the login check when the connection's user is authenticated and is
// kept by the connection as its owned object attribute "GIJRCK77H": freeing it (the refused
// login, the logout) is deleting the attribute, and it goes with the connection.
//
//   core::Variant code;
//   if (qel::TryGetIdentificationCode(connection, code)) row.FieldByName("КодИдентиф").set_Value(code);
//   qel::SilentDataSetPost(&row);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "core/streams.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDataSet;
class TDravoConnection;
class TTransaction;
}  // namespace ui

namespace qel {

extern const char* const kLoginInfoAttr;  // "GIJRCK77H"

class TLoginInfo : public core::TWBaseClass {
 public:
  // Made for the connection and kept by it (a second one replaces the first).
  static TLoginInfo& Create(ui::TDravoConnection& connection);
  // Frees the connection's login info, when it has one.
  static void Free(ui::TDravoConnection& connection);
  static bool TryGetLoginInfo(ui::TDravoConnection& connection, TLoginInfo*& info);

  const char* ClassName() const override { return "TLoginInfo"; }
  void SetIdentificationCode(const core::Variant& value) { IdentificationCode = value; }
  // The attachment, made on first use (a temporary file).
  core::TStream& AttachmentStream();
  bool HasAttachment() const { return Attachment && Attachment->Size() > 0; }
  core::Bytes AttachmentBytes() const;

  ui::TDravoConnection& Connection;
  core::Variant IdentificationCode = core::Variant::Null();
  std::unique_ptr<core::TStream> Attachment;
  std::string IP;
  std::string MAC;
  core::Variant ProgramCode = core::Variant::Null();
  core::Variant StationCode = core::Variant::Null();
  std::int64_t UserCode = 0;
  core::TDateTime LoginDate = 0;
  core::TDateTime LoginTime = 0;
  bool LoginWritten = false;

 private:
  explicit TLoginInfo(ui::TDravoConnection& connection) : Connection(connection) {}
};

// The identification code (КодИдентиф) of the connection's session; Null and false without
// login info.
bool TryGetIdentificationCode(ui::TDravoConnection& connection, core::Variant& value);
// The program code (КодПрограм) found at login; Null and false without login info.
bool TryGetProgramCode(ui::TDravoConnection& connection, core::Variant& value);
// КодПрограм of the S_PROGR row whose ВнутренИмя is the running program's internal name
// (core::ProjectName); raises core::EWException naming the program when there is none.
core::Variant GetProgramCode(ui::TDravoConnection& connection);

// Posts the dataset (nullptr: nothing). Audit rows are posted this way: the framework has
// no intelligent refresh of other datasets to hold back, so it is a plain post.
void SilentDataSetPost(ui::TDataSet* dataSet);
// Commits the transaction (nullptr: nothing).
void SilentCommit(ui::TTransaction* transaction);

}  // namespace qel
