// Files and folders: temporary files, the local data folder, line I/O on streams.
#pragma once

#include <memory>
#include <string>

#include "core/streams.h"

namespace core {

// The program's internal name (default "nax"); names the local data folder.
std::string ProjectName();
void SetProjectName(const std::string& name);

// This process's private temporary folder (mode 0700, created on first use).
std::string GetPrivateTempDir();
// Path of a new empty file in this process's private temporary folder (mode 0700,
// created on first use); the file is created exclusively (mode 0600).
std::string GetTempFileName(const std::string& prefix = "tmp", const std::string& extension = "");
// Path of a new empty file created exclusively (mode 0600) in folder, named prefix,
// a number and extension; never an existing file nor a symbolic link. Raises EError
// when the folder cannot take it.
std::string CreateExclusiveFileIn(const std::string& folder, const std::string& prefix = "tmp",
                                  const std::string& extension = "");
// A read/write stream on a new temporary file, deleted when the stream is freed.
std::unique_ptr<TFileStream> CreateTempFileStream();

// Deletes a file; raises EError (naming the file and the reason) on failure.
void DeleteFileE(const std::string& path);

// Application event sent by GetLocalDirName for a named folder; payload TLocalDirNameEvent.
// A handler that answers sets Answer and marks the event handled (a background executor
// answers "APPDATA" with its customer's folder).
extern const char* const evGetLocalDirName;  // "CXX3ZFJKE"
struct TLocalDirNameEvent {
  std::string Name;
  std::string Answer;
};

// The local folder name under the data folder ($XDG_DATA_HOME/<project> or
// ~/.local/share/<project>), without creating it. name must be a plain folder name
// (no '/', not "." or ".."); an empty name gives the data folder itself.
std::string GetLocalDirName(const std::string& name = "");
// As GetLocalDirName, and creates the folder (mode 0700) when missing.
std::string GetLocalDir(const std::string& name = "");
// Tests: use root instead of the XDG data folder (empty: back to the default).
void SetLocalDirRoot(const std::string& root);

// Creates all missing folders of path (mode 0700); raises EError on failure.
void ForceDirectories(const std::string& path);
bool FileExists(const std::string& path);

std::unique_ptr<TFileStream> CreateFileStream(const std::string& path, FileMode mode);

// Reads one line (without "\n" or "\r\n") from the stream's position; false at the end.
bool ReadLine(TStream& stream, std::string& line);
// Writes text followed by "\n".
void WriteLine(TStream& stream, const std::string& text);

}  // namespace core
