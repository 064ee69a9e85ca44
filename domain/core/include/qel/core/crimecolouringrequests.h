// The request files the crime-colouring conditions form offers: asked of the connection's DB
// link with its object event "3AFLGRV5T", whose handlers extend the list (an edition adds
// its own files there).
//
//   const std::vector<std::string> files = qel::GetCrimeColouringRequestFiles(link);
#pragma once

#include <string>
#include <vector>

namespace ui {
class TDBLink;
}

namespace qel {

extern const char* const evGetCrimeColouringRequestFiles;  // "3AFLGRV5T" (object event of a DB link)

struct TGetCrimeColouringRequestFilesEvent {
  std::vector<std::string> Files;
};

std::vector<std::string> GetCrimeColouringRequestFiles(ui::TDBLink& link);

}  // namespace qel
