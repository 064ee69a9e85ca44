// Entering configuration values in a form: EnterValuesForConfigParameters builds a form
// from a frame resource, hands it to a configuration record made for the connection
// (TEnterConfigRecord, which a connection kind derives from to fill the form's datasets
// and to save them when the form closes), shows the form modally and answers whether it
// was closed with OK.
//
// The program-parameters frame (kProgramParametersFrame) is registered by Initialize:
// "Frame1" (576 x 430) holding the loader of kSQLSettingsControls, the panel
// "kbmmwCfgPanel" with the edit of "ВрОжОтвСрв", the data source "kbmmwSetDS" and the
// memory dataset "kbmMWParamDS" (made by the memory-dataset maker, form.h). A form's
// dataset the maker made without a connection is bound to the form's connection and
// opened before the record is made.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/wbase.h"

namespace ui {

class TDravoConnection;
class TForm;

extern const char* const kProgramParametersFrame;  // "{48E02AD6-3FD8-4A55-87D6-FF77B763023D}"
extern const char* const kSQLSettingsControls;     // "{BC427CC9-951C-45FF-97CE-E908BB1EB4FC}"

class TEnterConfigRecord : public core::TWBaseClass {
 public:
  TEnterConfigRecord(TDravoConnection& connection, TForm& form) : connection_(connection), form_(form) {}
  const char* ClassName() const override { return "TEnterConfigRecord"; }
  TDravoConnection& Connection() const { return connection_; }
  TForm& Form() const { return form_; }

 private:
  TDravoConnection& connection_;
  TForm& form_;
};

using TConfigRecordMaker = std::function<std::unique_ptr<TEnterConfigRecord>(TDravoConnection&, TForm&)>;

// Raises EFormError when the frame is not registered; what the record raises reaches
// the caller.
bool EnterValuesForConfigParameters(TDravoConnection& connection, const std::string& caption,
                                    const std::string& frameGuid, const TConfigRecordMaker& makeRecord);

// Registers the frames above (Initialize calls it).
void RegisterConfigFrames();

}  // namespace ui
