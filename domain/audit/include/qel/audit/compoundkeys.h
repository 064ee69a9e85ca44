// The domain's compound keys: the duplicate-search rules of the accounting objects and
// of the directories and registers that must not hold the same record twice. Each link
// a connection opens gets its own thirty-two keys (client and server-side alike), before
// any card can post:
//
//   qel::SetAddCompoundKeysHandler(qel::AddCompoundKeys);   // at the library's start-up
//
// Registration order is the catalogue's (kCompoundKeyCount keys): the accounting objects
// under their database-object names (OBJECT_PERSON ...), the other tables under their
// table names; several keys share a rule name in that order. A few keys carry handlers of
// their own, installed before the key is added to the cache:
// - skip rules (the check is not made): a person's or an organisation's ИНН, a detention's
//   bringing-in, a budget level, a punishment cell placement, an outside department code
//   that is empty, a decision's unified criminal case number that is empty; a weapon with
//   neither number nor mark; a control card of a kind other than 1;
// - the phone rule: a number of ten or more characters is matched by its last ten, as the
//   end of the stored number with its trailing blanks cut (a bound, literal comparison);
//   a shorter number is compared whole;
// - the thing rule: a thing of colouring 16.13.00 is told apart also by its Примечание, and
//   the message names the note only for such a thing; a thing without a number is never
//   searched;
// - the relation rule: a duplicate relation names its type, read from SPR045 (empty when the
//   type has no row there).
// The criminal police's three keys (its accounting objects OBJECT_OPF, OBJECT_OPERINFO and
// OBJECT_DOU) follow the catalogue and reach only the links its database edition gives them
// (AddCrimePoliceCompoundKeys, numbered on from the catalogue's).
// Four keys name the unique constraint that enforces them on the server (attribute
// "1GC43Q3DR"): the event number "ADSH9K371", the unified criminal case number "FSIOL800V",
// the control card number "AGZ36VT0F" and the operative information's number
// "O_INFO_NUMBER_UK".
//
// A key whose message or handler cannot be set is freed and the error reaches the caller;
// the keys registered before it stay with the link.
#pragma once

#include <cstddef>
#include <functional>

namespace ui {
class TDBLink;
class TCompoundKey;
}  // namespace ui

namespace qel {

inline constexpr std::size_t kCompoundKeyCount = 32;
inline constexpr std::size_t kCrimePoliceCompoundKeyCount = 3;

// Builds the catalogue's keys in order and adds each to the link's compound-key cache.
void AddCompoundKeys(ui::TDBLink& link);
// The criminal police's keys, in order, the same way.
void AddCrimePoliceCompoundKeys(ui::TDBLink& link);

// Called for each key (its number from 1, in registration order) once its message and
// options are set, before its handlers are installed: an exception raised here is a
// failure of that key's construction. Empty by default (an empty function clears it).
using TCompoundKeyBuildObserver = std::function<void(std::size_t number, ui::TCompoundKey& key)>;
void SetCompoundKeyBuildObserver(TCompoundKeyBuildObserver observer);

}  // namespace qel
