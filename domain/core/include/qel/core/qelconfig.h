// The project parameters of the domain library: what an installation reads by name
// (names and chiefs for printed forms, the start of the duty day, input widths, switches
// of administrative practice, the bindings of the workstation), declared with their
// captions, defaults and dialog flags, and the dialog "Параметры программы" that edits
// them.
//
// InstallKastoraPrjConfig(true) installs three application-event handlers (false removes
// them; installing twice installs once):
//   "909W0JUOX" (payload dataschema::TProjParamsStorage*): passes the event on, then
//     DeclareQelPrjParams on the storage's tuner, with the regional ministry's defaults of
//     the setting kSettingRegionalMinistry when the storage's settings source is a
//     connection's SETTINGS.
//   "L1RCKW6TC" (payload mwclient::TProgramParametersEventData): shows the dialog built
//     from the frame kQelPrjParamsFrame through ui::EnterValuesForConfigParameters with a
//     TQelPrjConfigRecord, its choice of "Субъект" restricted first (RestrictSubjectChoice);
//     Result := whether it was confirmed; handled.
//   "8JK4IL074" (payload TPrjParamsRecordEventData): when the dialog has an edit of
//     "СотрНачРОВД", a TEnterQelConfigRecordHandler hangs on it.
#pragma once

#include <string>

namespace dataschema {
class TProjParamsTuner;
}
namespace ui {
class TDataSet;
class TForm;
}  // namespace ui

namespace qel {

extern const char* const evShowPrjParamsForm;        // "L1RCKW6TC"
extern const char* const evPrjParamsRecordHandler;   // "8JK4IL074"
extern const char* const kQelPrjParamsFrame;         // "{D39F2A12-FB0E-4C13-8EB9-C847CFC98234}"
extern const char* const SProgramParametersCaption;  // "Параметры программы"
extern const char* const kProjParamXMPPPassword;     // "XMPPPass02"

// Payload of "8JK4IL074": the dialog and the dataset of its parameter record.
struct TPrjParamsRecordEventData {
  ui::TForm* Dialog = nullptr;
  ui::TDataSet* DataSet = nullptr;
};

// The defaults of the regional ministry's parameters ("Назв.ГУВД", "Адрес ГУВД",
// "Нач. ГУВД", "ЗвНачГУВД", "ДолНачГУВД") are the installation's own: the setting
// kSettingRegionalMinistry holds them as one JSON object of texts
//   {"name": ..., "address": ..., "head_name": ..., "head_rank": ..., "head_position": ...}
// (every member may be left out). Without the setting the defaults are empty.
extern const char* const kSettingRegionalMinistry;  // "nax.regional_ministry"
struct TRegionalMinistryDefaults {
  std::string Name;
  std::string Address;
  std::string HeadName;
  std::string HeadRank;
  std::string HeadPosition;
};
// Reads the setting's text; raises dataschema::EProjParamError naming the setting when it is
// no JSON object, has a member not listed above or a member that is no text.
TRegionalMinistryDefaults ParseRegionalMinistryDefaults(const std::string& text);

// Finds "СтрочБуквы" (source location "STATION", default true), declares the library's
// parameters in their order with their defaults and flags (the XMPP password as a
// TSecretProjParameter) and inserts the region's territorial-department parameter last.
void DeclareQelPrjParams(dataschema::TProjParamsTuner& tuner, const TRegionalMinistryDefaults& ministry = {});

// The dialog's choice of "Субъект" (an ADDROBJ record) offers only the actual subjects of
// the federation: "КодУровИер" = 1 and "КодАктОбкт" = 1 (bound values). Other edits of the
// form are left alone.
void RestrictSubjectChoice(ui::TForm& form);

void InstallKastoraPrjConfig(bool install);

}  // namespace qel
