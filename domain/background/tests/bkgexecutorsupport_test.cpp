/*
 * Checks that PerformBkgProcess passes a process to the application's event handlers and returns
 * the result that one of them stores in the event data, or null when none takes the job.
 */
#include "qel/background/bkgexecutorsupport.h"

#include <gtest/gtest.h>

#include "core/events.h"

namespace {

// A process class of a job and a handler that answers only its exact class.
class TTestProcess : public qel::TABkgProcess {
 public:
  // The function-local static gives the class a single descriptor object, so comparing addresses
  // is enough to compare classes.
  static const dataschema::TComponentClass& StaticClass() {
    static const dataschema::TComponentClass cls("TTestProcess", &qel::TABkgProcess::StaticClass(),
                                                 &dataschema::TComponentClass::Make<TTestProcess>);
    return cls;
  }
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
};

TEST(PerformBkgProcessTest, HandlerOfTheExactProcessClassRunsTheJob) {
  std::vector<std::string> ran;
  const core::TEventHandler handler([&ran](core::TComEvent& event) {
    auto* data = event.DataAs<qel::TBkgProcessEventData>();
    // A process of another class is passed on, leaving Result unset; that is how the base process
    // below ends in null.
    if (&data->Process->ClassInfo() != &TTestProcess::StaticClass()) return core::PassEvent(event);
    ran.push_back(data->Process->BkgProcTitle);
    data->Result = std::make_unique<qel::TABkgResult>();
    data->Result->BkgResultTextInfo = "готово";
    event.Handled = true;
  });
  core::InstallAppEventHandler(qel::evPerformBkgProcess, handler);
  TTestProcess mine;
  mine.BkgProcTitle = "мой";
  std::unique_ptr<qel::TABkgResult> result = qel::PerformBkgProcess(nullptr, nullptr, nullptr, nullptr, &mine);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->BkgResultTextInfo, "готово");
  std::unique_ptr<qel::TABkgProcess> base = qel::TABkgProcess::Create("Тип", "базовый");
  EXPECT_EQ(qel::PerformBkgProcess(nullptr, nullptr, nullptr, nullptr, base.get()), nullptr)
      << "a base process is no handler's job";
  // The handler holds a reference to the local vector, so it must not stay installed after the
  // test.
  core::RemoveAppEventHandler(qel::evPerformBkgProcess, handler);
  EXPECT_EQ(ran, std::vector<std::string>{"мой"});
}

}  // namespace
