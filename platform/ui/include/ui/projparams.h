// The project parameters of a connection's database: a parameter storage whose
// SETTINGS-located parameters read and write the SETTINGS row under their key
// (dataschema/projparams.h has the storage, its tuner and the other sources).
//
//   auto storage = ui::LoadProjParams(connection);  // declares ("909W0JUOX") and reads
//   dataschema::SetPublicProjParams(storage);        // what configuration defaults read
//   storage->Tuner().StoreValue("ДежСутки", value);  // into SETTINGS
#pragma once

#include <memory>

#include "core/saferef.h"
#include "dataschema/projparams.h"

namespace ui {

class TDravoConnection;

// The SETTINGS rows of a connection, as a parameter source. The value's text form is
// dataschema::ProjParamValueToText. It holds the connection by a safe reference: once
// the connection is gone, reading finds nothing and writing raises.
class TSettingsProjParamSource : public dataschema::IProjParamSource {
 public:
  explicit TSettingsProjParamSource(TDravoConnection& connection);
  bool TryReadValue(const dataschema::TProjParameter& param, core::Variant& value) override;
  void WriteValue(const dataschema::TProjParameter& param, const core::Variant& value) override;
  // The connection whose SETTINGS rows these are; nullptr once it is gone.
  TDravoConnection* Connection() const { return connection_.Get(); }

 private:
  core::TSafeRef<TDravoConnection> connection_;
};

// A new storage (CreateProjParamsStorage: the framework's parameter, then "909W0JUOX")
// with the connection's SETTINGS as its settings source (already while the parameters
// are declared), its values read.
std::shared_ptr<dataschema::TProjParamsStorage> LoadProjParams(TDravoConnection& connection);

}  // namespace ui
