// The start-up of the common SQL services (qel/background/commonsqlutils.h): installs the
// answers of the domain core's questions "4A1NY3FDN", "2HQ1RR8NF", "9PJKPE0SC" and
// "IZ467SB31" in this order, switches the SQL audit on (qel::InstallSQLAudit) and installs a
// handler of "RGAQGC66" that registers the common triggers
// (qel/background/commonsqltriggers.h) on every connection whose application-trigger
// feature ("DWDLZQQHQ") is created and that offers the trigger registry (the server-side
// connection). The removal takes them away in the order "RGAQGC66", then the four
// answers, and switches the audit off. Installing twice installs once.
#pragma once

namespace qel {

void InstallCommonSQL(bool install);

}  // namespace qel
