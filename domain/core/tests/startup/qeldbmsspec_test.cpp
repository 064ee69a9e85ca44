// The database-specific operations: each one unanswered raises its own text (never a
// default answer); answered, it returns what the answering unit gave.
#include "qel/core/qeldbmsspec.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "qel_session.h"
#include "ui/dataset.h"

namespace {

using QelDBMSSpec = qel_test::QelSession;

// Checks how the operations behave with and without an answer from the application's event chain.
// An operation sends its event, a handler may fill in the event's data and set Answered, and the
// caller gets that result or an exception with the operation's own text. The first test blocks the
// chains and runs seven operations from a table of calls and expected texts. The second installs
// handlers that do answer and checks that their values come back unchanged.
TEST_F(QelDBMSSpec, EachUnansweredOperationRaisesItsOwnText) {
  // A handler that ends each chain without answering keeps the library's own answers away.
  for (const char* id : {qel::evQelDBMSSpec_GetActualPersonReq, qel::evQelDBMSSpec_TryGetRelatedSamePersons,
                         qel::evQelDBMSSpec_IsMainDataBase, qel::evQelDBMSSpec_BuildSearchTreeCycleReq,
                         qel::evQelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes,
                         qel::evQelDBMSSpec_GetTownCodeByFIASTownCode, qel::evQelDBMSSpec_GetNextEventRegNumber})
    OnApp(id, [](core::TComEvent& event) { event.Handled = true; });
  ui::TDravoConnection& c = Connection();
  std::unique_ptr<ui::TDataSet> persons = c.CreateDataSet();
  // One dummy code serves the calls that need one; its value does not matter, because no handler
  // reads it.
  const dataschema::TFieldValue code("INTEGER", core::Variant(7));
  struct TCase {
    std::function<void()> Call;
    const char* Text;
  };
  // The calls capture by reference, so the connection, the dataset and the code above must outlive
  // this table. Nothing runs until the loop below invokes Call.
  const std::vector<TCase> cases = {
      {[&] { qel::GetActualPersonReq(c, code); },
       "Получение актуальной записи для лица, изменившего паспортные данные. Функция не поддерживается."},
      {[&] {
         std::unique_ptr<ui::TDataSet> out;
         qel::TryGetRelatedSamePersons(*persons, out);
       },
       "Получение списка лиц, связанных с данным связью \"ОН ЖЕ\". Функция не поддерживается."},
      {[&] { qel::IsMainDataBase(c); }, "Определение, является ли данная БД основной. Функция не поддерживается."},
      {[&] { qel::BuildSearchTreeCycleReq(c, "R", code, code, "КодВышПодр", "КодОтдПодр", "SO_OTDEL"); },
       "Построение запроса, осуществляющего поиск петель в родителях узла. Функция не поддерживается."},
      {[&] { qel::GetOldAddrObjCodesByFIASAddrObjCodes(c, "a", "b", "c"); },
       "Получение старых адресных объектов по адресным объектам ФИАС. Функция не поддерживается."},
      {[&] { qel::GetTownCodeByFIASTownCode(c, "a"); },
       "Получение записи списка населённых пунктов по населённому пункту ФИАС. Функция не поддерживается."},
      {[&] { qel::GetNextEventRegNumber(c, code, code, 46000); },
       "Получение следующего номера регистрации события для заданного журнала в заданном КодОМ на заданную дату. "
       "Функция не поддерживается."},
  };
  for (const TCase& testCase : cases) {
    try {
      testCase.Call();
      // A call that returns normally is recorded as a failure under its expected text, and the
      // loop goes on to the remaining operations.
      ADD_FAILURE() << "no exception: " << testCase.Text;
    } catch (const core::EWException& e) {
      // The whole text is compared, so an operation that raised a neighbour's message would fail
      // here.
      EXPECT_STREQ(e.what(), testCase.Text);
    }
  }
}

// Answered is kept apart from Result, so an answer of false can be told from no answer. A caller
// that looked at Result alone would raise here instead of returning false.
TEST_F(QelDBMSSpec, AnAnsweredOperationReturnsTheAnswerEvenWhenItIsFalse) {
  OnApp(qel::evQelDBMSSpec_IsMainDataBase, [](core::TComEvent& event) {
    auto* data = event.DataAs<qel::TEvent_QelDBMSSpec_IsMainDataBase>();
    data->Result = false;
    data->Answered = true;
    event.Handled = true;
  });
  OnApp(qel::evQelDBMSSpec_GetNextEventRegNumber, [](core::TComEvent& event) {
    auto* data = event.DataAs<qel::TEvent_QelDBMSSpec_GetNextEventRegNumber>();
    // The number is built from the journal code to show that the caller's argument reaches the
    // handler: code 3 gives 3 * 100 + 1 = 301.
    data->Number = data->JournalCode.AsInt64() * 100 + 1;
    data->Answered = true;
    event.Handled = true;
  });
  // This handler leaves Handled unset, unlike the two above; the answer is expected to come back
  // all the same.
  OnApp(qel::evQelDBMSSpec_TryGetRelatedSamePersons, [this](core::TComEvent& event) {
    auto* data = event.DataAs<qel::TEvent_QelDBMSSpec_TryGetRelatedSamePersons>();
    data->OutDataSet = Connection().CreateDataSet();
    data->Result = true;
    data->Answered = true;
  });
  EXPECT_FALSE(qel::IsMainDataBase(Connection()));
  EXPECT_EQ(qel::GetNextEventRegNumber(Connection(), dataschema::TFieldValue("INTEGER", core::Variant(3)),
                                       dataschema::TFieldValue("CODE", core::Variant("0101")), 46000),
            301);
  std::unique_ptr<ui::TDataSet> persons = Connection().CreateDataSet();
  std::unique_ptr<ui::TDataSet> same;
  EXPECT_TRUE(qel::TryGetRelatedSamePersons(*persons, same));
  // The dataset made inside the handler has to arrive in the caller's pointer, along with the true
  // result.
  EXPECT_NE(same, nullptr);
}

}  // namespace
