// The signature of the local database-description cache file ("dbd_cache.db"): the
// program keeps the description it read from the database in that file beside the
// signature it computed, and on the next start "K9FJOCHQO" asks whether the file still
// has that signature.
//
//   qel::InstallDBDSignSupport(true);
//   std::string sign = qel::GetDBDFileSign("/home/u/.cache/nax/dbd_cache.db");
//
// The signature: the file's plain MD5 as 32 lower-case hexadecimal characters (H); then
// one MD5 over the file read in blocks of kDBDSignReadSize bytes, each block fed to it as
// H followed by the next kDBDSignReadSize - 32 bytes of the file (the last block: what is
// left); the result as 32 lower-case hexadecimal characters. An empty file has no block,
// so its signature is the MD5 of nothing. The read size is fixed here: the program that
// writes the cache and the one that checks it must use the same.
#pragma once

#include <cstddef>
#include <string>

namespace qel {

// Application event: does the cache file carry the signature; payload TEvent_CheckDBDCacheSign*.
extern const char* const evCheckDBDCacheSign;  // "K9FJOCHQO"
extern const char* const kDBDCacheFileName;    // "dbd_cache.db"
inline constexpr std::size_t kDBDSignReadSize = 65536;

struct TEvent_CheckDBDCacheSign {
  std::string FileName;
  std::string ExpectedSign;
  bool Result = false;
};

// A file that cannot be read raises core::EWException naming it.
std::string GetDBDFileSign(const std::string& fileName);

// Installs (true) or removes (false) the handler of "K9FJOCHQO": for a file whose name
// part is exactly kDBDCacheFileName it answers whether the expected signature is the
// file's (handled); other files are left to other handlers.
void InstallDBDSignSupport(bool install);

}  // namespace qel
