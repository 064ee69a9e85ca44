#include "qel/core/dbdsign.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/hex.h"
#include "core/format.h"

namespace qel {

const char* const evCheckDBDCacheSign = "K9FJOCHQO";
const char* const kDBDCacheFileName = "dbd_cache.db";

namespace {

constexpr std::size_t kHexLength = 32;

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

struct TDigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// MD5 fed piece by piece, finished as lower-case hexadecimal text.
class TMD5 {
 public:
  TMD5() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1)
      throw core::EWException("MD5 недоступен");
  }
  void Update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) throw core::EWException("Ошибка вычисления MD5");
  }
  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) throw core::EWException("Ошибка вычисления MD5");
    return core::HexEncode(std::span<const std::uint8_t>(digest, length), core::THexCase::Lower);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, TDigestFree> context_;
};

TFilePtr OpenForReading(const std::string& fileName) {
  TFilePtr file(std::fopen(fileName.c_str(), "rb"));
  if (!file)
    throw core::EWException(core::Format("Не удалось открыть файл \"%s\": %s", {fileName, std::strerror(errno)}));
  return file;
}

// Reads up to size bytes; raises on a read error.
std::size_t ReadBlock(std::FILE* file, const std::string& fileName, char* buffer, std::size_t size) {
  const std::size_t read = std::fread(buffer, 1, size, file);
  if (read < size && std::ferror(file))
    throw core::EWException(core::Format("Не удалось прочитать файл \"%s\"", {fileName}));
  return read;
}

std::string PlainFileMD5(const std::string& fileName) {
  TFilePtr file = OpenForReading(fileName);
  std::vector<char> buffer(kDBDSignReadSize);
  TMD5 md5;
  for (std::size_t read; (read = ReadBlock(file.get(), fileName, buffer.data(), buffer.size())) > 0;)
    md5.Update(buffer.data(), read);
  return md5.HexDigest();
}

void OnCheckDBDCacheSign(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_CheckDBDCacheSign>();
  if (!data || std::filesystem::path(data->FileName).filename() != kDBDCacheFileName) return;
  data->Result = data->ExpectedSign == GetDBDFileSign(data->FileName);
  event.Handled = true;
}

}  // namespace

std::string GetDBDFileSign(const std::string& fileName) {
  const std::string plain = PlainFileMD5(fileName);
  TFilePtr file = OpenForReading(fileName);
  // Each block: the plain digest, then the next part of the file.
  std::vector<char> block(kDBDSignReadSize);
  std::memcpy(block.data(), plain.data(), kHexLength);
  TMD5 md5;
  for (std::size_t read;
       (read = ReadBlock(file.get(), fileName, block.data() + kHexLength, kDBDSignReadSize - kHexLength)) > 0;)
    md5.Update(block.data(), kHexLength + read);
  return md5.HexDigest();
}

void InstallDBDSignSupport(bool install) {
  core::SetupAppEventHandler(evCheckDBDCacheSign, core::ProcToEventHandler(OnCheckDBDCacheSign), install);
}

}  // namespace qel
