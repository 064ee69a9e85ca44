// The description rules of the accounting objects and the tables shown beside them: how
// lists of related objects, relation cards and messages show one record as one line (a
// person as "Иванов Иван Иванович, 01.02.1990г.рожд., русский").
//
//   qel::InstallGetQelObjDescrRuleHandler(true);   // answers "485PGU80"
//   ui::TryGetObjectDescription(connection, "O_LICO", "КодЛица", 7, text);
#pragma once

namespace qel {

// true installs, false removes the handler of the framework's rule request ("485PGU80").
// It answers for O_ADRESS, O_DOC, O_LICO, O_SOBIT, O_ORUJ, SU_ADM, O_AVTO, O_ORGANZ,
// O_TEL, O_VESCH, O_TRUBKA, SU_DOST, SU_CRIME, ACT, SU_IVS, ADM_REG, O_IP, O_URL and
// O_EMAIL (names without regard to case) with a rule built anew; for any other table it
// leaves the request unanswered, so other rule providers are asked.
void InstallGetQelObjDescrRuleHandler(bool install);

}  // namespace qel
