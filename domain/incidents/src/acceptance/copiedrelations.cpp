// The relations an event accepted by territoriality takes over from the sent event: every
// relation of the sent event but the acceptance itself (700), those of relation group 222,
// the ones the new event has or points to already, incoming ones of types from category 2,
// and ones a second relation of a unique type would break, at the new event or at the
// other end (the sent event keeps its relation, so a copy would give that end a second one).
#include <string>
#include <vector>

#include "../decisions/decisionrows.h"
#include "acceptance/acceptanceparts.h"
#include "core/casefold.h"
#include "qel/core/qeldbc.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/incidents/acceptkuspbyterritoriality.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/storedrequests.h"

namespace qel::acceptance {

namespace {

using namespace stmtree;

const char* const fFrom = "Связь от";
const char* const fTo = "Связь к";
const char* const fType = "ТипСвязи";
const char* const fRelationId = "id_RELAT";
constexpr int kNotCopiedRelationGroup = 222;

IValueConstPtr True() { return Value(core::Variant(true), "BOOLEAN"); }

ISelectPtr TypeRow(IPredicatePtr where) {
  return QuerySelect()
      ->Column(QRName("s", fType))
      ->From(std::string(snSPR045), "s")
      ->Where(And({Compare(QRName("s", fType), coEqual, QRName("t", fType)), where}));
}

// A relation of the new event of the same type on the given side.
ISelectPtr NewEventRelation(const char* side, IPredicatePtr also) {
  IPredicatePtr where = And({Compare(QRName("n", fType), coEqual, QRName("t", fType)),
                             Compare(QRName("n", side), coEqual, Parameter("NEW"))});
  if (also) where = And({where, also});
  return QuerySelect()->Column(QRName("n", fRelationId))->From(std::string(snA_RELAT), "n")->Where(where);
}

ICursorSpecificationPtr CopiedRelations() {
  IPredicatePtr outgoing = Compare(QRName("t", fFrom), coEqual, Parameter("OLD"));
  IPredicatePtr incoming = Compare(QRName("t", fTo), coEqual, Parameter("OLD"));
  auto outgoingAgain = [] { return Compare(QRName("t", fFrom), coEqual, Parameter("OLD")); };
  auto incomingAgain = [] { return Compare(QRName("t", fTo), coEqual, Parameter("OLD")); };
  return Cursor()->SetSelect(
      QuerySelect()
          ->Column(QRName("t", fRelationId))
          ->From(std::string(snA_RELAT), "t")
          ->Where(And({
              Or({outgoing, incoming}),
              Compare(QRName("t", fType), coNotEqual, Value(core::Variant(std::int64_t{kAcceptedByTerritoryRelationType}), "INTEGER")),
              Not(QRName("t", fType)->In(QuerySelect()
                                             ->Column(QRName("g", fType))
                                             ->From(std::string(snGR_RELAT), "g")
                                             ->Where(Compare(QRName("g", "ГрСвязей"), coEqual,
                                                             Value(core::Variant(std::int64_t{kNotCopiedRelationGroup}), "INTEGER"))))),
              Not(And({outgoingAgain(), Compare(QRName("t", fTo), coEqual, Parameter("NEW"))})),
              // The new event holds the same relation already.
              Not(And({outgoingAgain(), Exists(NewEventRelation(fFrom, Compare(QRName("n", fTo), coEqual, QRName("t", fTo))))})),
              Not(And({incomingAgain(), Exists(NewEventRelation(fTo, Compare(QRName("n", fFrom), coEqual, QRName("t", fFrom))))})),
              Not(And({incomingAgain(), Exists(TypeRow(Compare(QRName("s", "Откуда"), coEqual, Value(core::Variant(std::int64_t{2}), "INTEGER"))))})),
              // Unique types: a second relation from (to) the new event, or to (from) the other end.
              Not(And({outgoingAgain(), Exists(TypeRow(Compare(QRName("s", "ЕдинствОт"), coEqual, True()))),
                       Exists(NewEventRelation(fFrom, nullptr))})),
              Not(And({outgoingAgain(), Exists(TypeRow(Compare(QRName("s", "ЕдинствК"), coEqual, True())))})),
              Not(And({incomingAgain(), Exists(TypeRow(Compare(QRName("s", "ЕдинствК"), coEqual, True()))),
                       Exists(NewEventRelation(fTo, nullptr))})),
              Not(And({incomingAgain(), Exists(TypeRow(Compare(QRName("s", "ЕдинствОт"), coEqual, True())))})),
          })));
}

bool IsNotCopied(const std::string& name) {
  for (const char* field : {fRelationId, fFrom, fTo, "ДатаИзмен.", "ВремяИзмен", "Ответств.", "ДатаПост.", "ВремяПост.",
                            "КтоВвел", "КатгДоступ"})
    if (core::SameText(name, field)) return true;
  return false;
}

}  // namespace

void RegisterCopiedRelationsRequest(bool install) {
  if (!install) {
    ui::UnregisterStoredRequest(kCopiedRelationsRequest);
    return;
  }
  if (ui::IsStoredRequestRegistered(kCopiedRelationsRequest)) return;
  ui::RegisterStoredRequest(kCopiedRelationsRequest, std::string(snA_RELAT),
                            {{"СтароеСоб", "LARGEINT", "OLD"}, {"НовоеСобыт", "LARGEINT", "NEW"}}, CopiedRelations);
}

void CopyRelations(ui::TDravoConnection& connection, const core::Variant& sentEvent, const core::Variant& newEvent) {
  std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(connection, kCopiedRelationsRequest);
  request->SetParam("СтароеСоб", sentEvent);
  request->SetParam("НовоеСобыт", newEvent);
  std::unique_ptr<ui::TDataSet> chosen = connection.CreateDataSet();
  chosen->SetRequest(request->TakeQuery());
  chosen->Open();
  std::vector<core::Variant> ids;
  for (chosen->First(); !chosen->Eof(); chosen->Next()) ids.push_back(chosen->Fields(0).get_Value());
  chosen.reset();
  for (const core::Variant& id : ids) {
    std::unique_ptr<ui::TDataSet> source = decisions::OpenRows(
        connection, snA_RELAT, Compare(QRName("t", fRelationId), coEqual, Value(id, "LARGEINT")));
    if (source->IsEmpty()) continue;
    const bool outgoing = source->FieldByName(fFrom).get_Value() == sentEvent;
    std::unique_ptr<ui::TDataSet> copy = decisions::EmptyTable(connection, snA_RELAT);
    copy->AddAttr(kAttrRelationsChangeable, core::Variant(true));
    copy->Insert();
    for (int i = 0; i < source->FieldCount(); ++i) {
      const ui::TField& field = source->Fields(i);
      if (IsNotCopied(field.FieldName()) || field.IsNull()) continue;
      if (ui::TField* target = copy->FindField(field.FieldName())) target->set_Value(field.get_Value());
    }
    copy->FieldByName(fFrom).set_Value(outgoing ? newEvent : source->FieldByName(fFrom).get_Value());
    copy->FieldByName(fTo).set_Value(outgoing ? source->FieldByName(fTo).get_Value() : newEvent);
    copy->Post();
  }
}

void DeleteRelations(ui::TDravoConnection& connection, const core::Variant& event) {
  // One at a time, read again: deleting a relation also deletes its mirror.
  for (;;) {
    std::unique_ptr<ui::TDataSet> rows = decisions::OpenRows(
        connection, snA_RELAT,
        Or({Compare(QRName("t", fFrom), coEqual, Value(event, "LARGEINT")),
            Compare(QRName("t", fTo), coEqual, Value(event, "LARGEINT"))}));
    if (rows->IsEmpty()) return;
    rows->AddAttr(kAttrRelationsChangeable, core::Variant(true));
    rows->Delete();
  }
}

}  // namespace qel::acceptance
