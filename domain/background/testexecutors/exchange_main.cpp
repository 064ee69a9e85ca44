// A stand-in executor for the protocol tests. It says ready, then expects SETCUSTOMER,
// PARAMS, PROCESS, EXECUTE, GETRESULT and CLOSE in that order; a message out of that order
// is answered 2 after an error text naming it. The result it sends back tells what it read:
// "<params class>/<DBC parameters class>/<process title>". Before answering EXECUTE it sends
// a log line holding a line break. A copy-data code other than 1, 2 and 11 is answered 0; 11 (an answer
// to a question nobody asked here) is answered 1.
#include <string>
#include <vector>

#include "dataschema/component_stream.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgcomponents.h"

int main() {
  qel::RegisterBkgComponentClasses(true);
  qel::RegisterBkgExecutorComponentClasses(true);
  std::unique_ptr<os::TChannel> customer = os::TakeInheritedChannel();
  if (!customer) return 2;
  qel::SayBkgExecutorReady(*customer);
  const std::vector<std::uint32_t> expected = {qel::WM_BKG_SETCUSTOMER, qel::WM_COPYDATA, qel::WM_COPYDATA,
                                               qel::WM_BKG_EXECUTE,     qel::WM_BKG_GETRESULT, qel::WM_CLOSE};
  std::size_t step = 0;
  std::string seen;
  try {
    for (;;) {
      std::optional<os::TFrame> frame = customer->Receive(-1);
      if (!frame || frame->Kind == os::TFrameKind::Reply) continue;
      if (frame->Message == qel::WM_COPYDATA && frame->CopyDataCode != qel::BKG_CD_PARAMS &&
          frame->CopyDataCode != qel::BKG_CD_PROCESS) {
        qel::AnswerBkgMessage(*customer, *frame, frame->CopyDataCode == qel::BKG_CD_ANSWER ? 1 : 0);
        continue;
      }
      if (step >= expected.size() || frame->Message != expected[step]) {
        qel::SendBkgCopyDataText(*customer, qel::BKG_CD_ERROR, "не по порядку: " + std::to_string(frame->Message));
        qel::AnswerBkgMessage(*customer, *frame, 2);
        continue;
      }
      ++step;
      if (frame->Message == qel::WM_COPYDATA) {
        std::unique_ptr<dataschema::TPersistentComponent> read = qel::GetComponentFromBkgCopyDataMessage(*frame);
        if (read && read->InheritsFrom(qel::TBkgParams::StaticClass())) {
          auto* params = static_cast<qel::TBkgParams*>(read.get());
          seen = std::string(params->ClassName()) + "/" + (params->DBCParams() ? params->DBCParams()->ClassName() : "");
        } else if (read && read->InheritsFrom(qel::TABkgProcess::StaticClass())) {
          seen += "/" + static_cast<qel::TABkgProcess*>(read.get())->BkgProcTitle;
        }
        qel::AnswerBkgMessage(*customer, *frame, read ? 1 : 2);
      } else if (frame->Message == qel::WM_BKG_EXECUTE) {
        qel::SendBkgCopyDataText(*customer, qel::BKG_CD_LOGLINE, "строка\r\nподложная");
        qel::AnswerBkgMessage(*customer, *frame, 1);
      } else if (frame->Message == qel::WM_BKG_GETRESULT) {
        qel::TABkgResult result;
        result.BkgResultTextInfo = seen;
        qel::SendBkgCopyDataText(*customer, qel::BKG_CD_RESULT, qel::GetBinaryFormOfComponent(&result));
        qel::AnswerBkgMessage(*customer, *frame, 1);
      } else if (frame->Message == qel::WM_CLOSE) {
        qel::AnswerBkgMessage(*customer, *frame, 1);
        return 0;
      } else {
        qel::AnswerBkgMessage(*customer, *frame, 1);
      }
    }
  } catch (const os::EChannelClosed&) {
    return 0;
  }
}
