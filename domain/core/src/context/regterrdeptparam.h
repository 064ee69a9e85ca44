// The project parameter "РегТерОрган": the territorial department of the region, a code of
// six levels of two digits. Its value is not stored: after each login it is computed from
// the database (the department whose network address is the region id).
#pragma once

#include "dataschema/codevalue.h"
#include "dataschema/projparams.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

// Application event sent after the value was computed again; no payload.
extern const char* const evRegionTerrDepartParamChanged;  // "8J1NNBJVZ"
extern const char* const kProjParamRegionTerrDepart;      // "РегТерОрган"

class TRegionTerrDepartParam : public dataschema::TProjParameter {
 public:
  TRegionTerrDepartParam();
  const char* ClassName() const override { return "TRegionTerrDepartParam"; }

  dataschema::TCodeValue get_CodeValue() const;
  void set_CodeValue(const dataschema::TCodeValue& code);

  // Value := Null, then the region's department: the empty code for region 0 (false), the
  // "КодОМ" of the S_OVD row whose network address is the region id (true when there is
  // one). A region id that cannot be read leaves Null (false). Sends "8J1NNBJVZ" last,
  // also when reading the region id raises.
  bool ReGetValueFromDBConnection(ui::TDravoConnection& connection);
};

// The code of six empty levels.
dataschema::TCodeValue EmptyRegionTerrDepartCode();

// ReGetValueFromDBConnection of the public parameter "РегТерОрган" when it is declared
// (the login defaults run it after every login); false when it is not declared.
bool ReGetPublicRegionTerrDepartParam(ui::TDravoConnection& connection);

}  // namespace qel
