// The application trigger of the relation table A_RELAT. One row relates the object in
// "Связь от" to the object in "Связь к" by a relation type of SPR045. Every write of a row
// runs five rules, in this order:
//
// - declarer relations (types of group 222 in GR_RELAT) belong to the event card: by hand
//   they are neither inserted nor edited, and deleted only once the event names another
//   declarer; a row the event trigger writes carries "K08TMQNJ1" and passes;
// - the type must join the two objects' categories (SPR045 "Откуда" and "Куда");
// - a type with "ЕдинствОт" or "ЕдинствК" allows one relation in force per object on that
//   side (refused as a compound-key duplicate, so PostWithNoCompoundError drops it);
// - a relation between two objects of one category keeps a mirror row with the ends
//   exchanged (the mirror carries "1GC5TNTFW" and makes no mirror of its own);
// - a person related to an event by a type that is not negative takes the event's
//   colourings that persons may carry.
//
// Before the rules the row is normalised: an object related to itself is refused, both
// categories must be known (A_OBJEKT), and the ends are exchanged so that "Связь от"
// holds the smaller category. Refusals raise before anything is written; the rules that
// write run in one transaction with the row's own write.
//
//   registry.RegisterTableTrigger(std::string(snA_RELAT), core::ProcToEventHandler(&Trigger_A_RELAT));
#pragma once

#include <set>

#include "core/events.h"
#include "core/wbase.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

// Dataset attributes the relation trigger reads or sets.
inline constexpr const char* kAttrRelationByEventTrigger = "K08TMQNJ1";  // a declarer row the event trigger writes
inline constexpr const char* kAttrMirrorRelation = "1GC5TNTFW";          // the row is another row's mirror
inline constexpr const char* kAttrSystemWrite = "5H1V820TP";             // a write the system makes on its own

// Relation types the rules name.
inline constexpr int kRelTypeDeclarerPerson = 5326;        // declaring person to the event
inline constexpr int kRelTypeDeclarerOrganisation = 5327;  // declaring organisation to the event
inline constexpr int kDeclarerRelationGroup = 222;         // GR_RELAT "ГрСвязей" of the declarer types

// Categories of S_KT_OBJ the rules name.
inline constexpr int kCategoryPerson = 1;
inline constexpr int kCategoryEvent = 2;

// Messages of the refusals.
extern const char* const SRelationToItself;  // "Нельзя связывать объект учёта "сам с собой""
extern const char* const SRelationCategoryUnknown;  // "... Код объекта: %s."
extern const char* const SDeclarerInsertRefused;  // "Заявителя можно указать только в карточке события (КУСП)"
extern const char* const SDeclarerEditRefused;  // "Редактирование связей типа "ЗАЯВИТЕЛЬ" запрещается. ..."
extern const char* const SDeclarerDeleteRefused;  // "Удаление связей типа "ЗАЯВИТЕЛЬ" запрещается. ..."
extern const char* const SDeclarerTypeUnknown;  // "Неизвестный тип связи "%d" для связи типа "заявитель"."
extern const char* const SRelationTypeMismatch;  // "Тип связи "%s" не соответствует категориям объектов ..."
extern const char* const SRelationSingleViolated;  // "Объект учета "%s" уже имеет связи типа "%s" ..."
extern const char* const SRelationIntegrityViolated;  // "Целостность данных в подсхеме "Связи" нарушена. "

// The relation types that link a declarer to an event: "ТипСвязи" of the GR_RELAT rows of
// group 222, read once per connection and kept as the connection's owned attribute object
// "2JIHW9BA5" (later changes of GR_RELAT are not seen by that connection).
class TDeclarerRelations : public core::TWBaseClass {
 public:
  explicit TDeclarerRelations(ui::TDravoConnection& connection);
  const char* ClassName() const override { return "TDeclarerRelations"; }
  bool Contains(int relationType) const { return types_.count(relationType) > 0; }

 private:
  std::set<int> types_;
};

inline constexpr const char* kAttrDeclarerRelations = "2JIHW9BA5";
// The connection's set, made on first use.
TDeclarerRelations& GetDeclarerRelations(ui::TDravoConnection& connection);

// The trigger of A_RELAT (a core::TEventProcedure; the data pointer is not used).
void Trigger_A_RELAT(void* data, core::TComEvent& event);

}  // namespace qel
