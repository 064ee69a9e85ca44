// A question the background executor puts to the person at its customer's screen (it has
// none of its own), carried as a JSON text in copy-data code 10, and its answer in code 11:
//
//   {"kind":"confirm","text":"Продолжить?"}        answer {"answer":6}   (mrYes or mrNo)
//   {"kind":"limit","count":1200,"limit":500}      answer {"answer":500} (the limit kept,
//                                                   0 for all objects, -1 for cancel)
//
// When nobody can answer (no customer, a detached one, one freed with the question open)
// the executor takes the policy answer: No, and cancel for the limit question.
#pragma once

#include <string>

namespace qel {

extern const char* const kBkgQuestionConfirm;  // "confirm"
extern const char* const kBkgQuestionLimit;    // "limit"

struct TBkgQuestion {
  std::string Kind;
  std::string Text;  // confirm
  int Count = 0;     // limit: how many objects were found
  int Limit = 0;     // limit: the limit set
};

inline constexpr int kBkgLimitCancelled = -1;

std::string BkgQuestionToJson(const TBkgQuestion& question);
// Raises EError "Неверный вопрос фонового исполнителя" for a text that is no question.
TBkgQuestion BkgQuestionFromJson(const std::string& json);
std::string BkgAnswerToJson(int answer);
// Raises EError for a text that is no answer.
int BkgAnswerFromJson(const std::string& json);

// The answer nobody gave: No for a confirmation, cancel for the limit, and for a kind
// this program does not know, No.
int BkgQuestionPolicyAnswer(const TBkgQuestion& question);

// The customer's side: asks the person through the interaction port. A confirmation is a
// Yes/No box; the limit question offers all objects, the limit, or cancel.
int AskBkgQuestion(const TBkgQuestion& question);

}  // namespace qel
