// TStream: a seekable byte stream, with memory and file implementations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "core/variant.h"

namespace core {

class EStreamError : public EWException {
 public:
  using EWException::EWException;
  const char* ClassName() const override { return "EStreamError"; }
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const override { return "EReadError"; }
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const override { return "EWriteError"; }
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  const char* ClassName() const override { return "EFOpenError"; }
};

enum class SeekOrigin { Begin, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Read and Write move up to count bytes and return how many were moved.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Returns the new position; a position before 0 raises EStreamError.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t size);  // default raises EStreamError

  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t pos) { Seek(pos, SeekOrigin::Begin); }

  // Exactly count bytes or EReadError / EWriteError.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), bytes.size()); }
  // Copies count bytes from source's position (count 0: the whole source from its start).
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
  // The bytes from the current position to the end.
  Bytes ReadToEnd();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(Bytes data) : data_(std::move(data)) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t size) override;
  void Clear() {
    data_.clear();
    pos_ = 0;
  }
  const Bytes& Data() const { return data_; }
  Bytes& Data() { return data_; }

 private:
  Bytes data_;
  std::size_t pos_ = 0;
};

enum class FileMode {
  Create,     // create or truncate, read/write
  OpenRead,   // existing file, read only
  OpenWrite,  // existing file, write only
  OpenReadWrite
};

class TFileStream : public TStream {
 public:
  // Raises EFOpenError (message names the file) when the file cannot be opened.
  TFileStream(const std::string& path, FileMode mode);
  ~TFileStream() override;
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;
  const std::string& FileName() const { return path_; }
  // Delete the file when the stream is closed (temporary files).
  void SetDeleteOnClose(bool on) { deleteOnClose_ = on; }

 private:
  std::string path_;
  int fd_ = -1;
  bool deleteOnClose_ = false;
};

// A read-only window [offset, offset + size) of another stream, positioned from 0.
// The base stream must outlive the window; its position is moved by reads.
class TPartStream : public TStream {
 public:
  TPartStream(TStream& base, std::int64_t offset, std::int64_t size);
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;  // raises EWriteError
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override { return size_; }

 private:
  TStream& base_;
  std::int64_t offset_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
};

}  // namespace core
