// nax_test_bkg_customer: a small ordering program for test builds. It orders the test job
// (N steps of M ms) from Nax_Bkg beside it, shows what happens at its terminal, opens the
// result message when it comes and ends when its customer has freed itself. The suite
// starts it when the customer must be killed; a person runs it to watch the executor's
// progress lines:
//
//   nax_test_bkg_customer <steps> <step ms> [alone|-] [log file]
//
// alone: the job may run without its customer; the log file is the executor's
// (BkgLogFileName).
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "bkgtestprocess.h"
#include "core/idle.h"
#include "core/saferef.h"
#include "qel/background/bkgcomponents.h"
#include "qel/background/bkgcustomer.h"
#include "ui/messageservice.h"
#include "ui/terminalinteraction.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "nax_test_bkg_customer <шагов> <мс на шаг> [alone|-] [журнал]" << std::endl;
    return 2;
  }
  qel::RegisterBkgComponentClasses(true);
  bkgexec::InstallBkgTestJobs(true);
  ui::SetInteractionPort(std::make_shared<ui::TTerminalInteraction>());

  auto params = std::make_unique<qel::TBkgParams>();
  params->ExeName = "Nax_Bkg";
  if (argc > 3 && std::string(argv[3]) == "alone") params->Flags = qel::BkgFlag(qel::bpfCanExecuteWithoutCustomer);
  if (argc > 4) params->BkgLogFileName = argv[4];
  auto process = std::make_unique<bkgexec::TBkgTestSleepProcess>();
  process->BkgProcTypeName = "Проверка";
  process->BkgProcTitle = "Задание из терминала";
  process->Steps = std::stoi(argv[1]);
  process->StepMs = std::stoi(argv[2]);

  core::TSafeRef<qel::TBkgProcCustomer> customer =
      qel::CreateBkgOrder(nullptr, std::make_shared<qel::TABkgProcessTicket>(), std::move(params), std::move(process));
  std::cout << "Задание передано фоновому исполнителю" << std::endl;
  bool opened = false;
  while (qel::TBkgProcCustomer* alive = customer.Get()) {
    core::IdlePump();
    // The success message waits for a click: this program opens it at once.
    if (!opened && alive->MessageId()) opened = ui::ClickServiceMessage(*alive->MessageId());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bkgexec::InstallBkgTestJobs(false);
  qel::RegisterBkgComponentClasses(false);
  return 0;
}
