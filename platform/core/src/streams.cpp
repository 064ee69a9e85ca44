/*
 * Implements byte streams over memory, files and a read-only window of another stream. Read and
 * Write may move fewer bytes than asked; ReadBuffer and WriteBuffer loop over them until the count
 * is complete or throw. CopyFrom and ReadToEnd build on these calls, so they work for any stream
 * kind. Each stream has a current position that reads and writes advance and Seek changes.
 */
#include "core/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace core {

// --- TStream ---

std::int64_t TStream::Size() {
  // Measures by seeking to the end, so the old position is saved and put back.
  const std::int64_t pos = Position();
  const std::int64_t size = Seek(0, SeekOrigin::End);
  Seek(pos, SeekOrigin::Begin);
  return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Поток не поддерживает изменение размера"); }

// A short read is continued, and zero bytes mean the end of data. When this throws, the bytes read
// so far are already in buffer and the position has moved.
void TStream::ReadBuffer(void* buffer, std::size_t count) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = Read(p + done, count - done);
    if (n == 0) throw EReadError("Ошибка чтения потока: неожиданный конец данных");
    done += n;
  }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = Write(p + done, count - done);
    if (n == 0) throw EWriteError("Ошибка записи в поток");
    done += n;
  }
}

// A count of 0 means the whole source from its start; another count copies from the source's
// current position. 150000 bytes go in chunks of 65536, 65536 and 18928. A source that ends early
// makes ReadBuffer throw, with the earlier chunks already written.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::uint8_t buf[64 * 1024];
  std::int64_t left = count;
  while (left > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof buf));
    source.ReadBuffer(buf, chunk);
    WriteBuffer(buf, chunk);
    left -= static_cast<std::int64_t>(chunk);
  }
  return count;
}

// Starts at the current position, not at the beginning of the stream.
Bytes TStream::ReadToEnd() {
  Bytes out;
  std::uint8_t buf[64 * 1024];
  while (true) {
    const std::size_t n = Read(buf, sizeof buf);
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

namespace {

std::int64_t NewPosition(std::int64_t current, std::int64_t size, std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? current : size;
  // Only positions before the start are refused; past the end is allowed. With size 10, End and -3
  // give 7, End and +5 give 15.
  const std::int64_t pos = base + offset;
  if (pos < 0) throw EStreamError("Неверная позиция в потоке");
  return pos;
}

}  // namespace

// --- TMemoryStream ---

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  // Seek may have left pos_ past the end, where the subtraction below would wrap around.
  if (pos_ >= data_.size()) return 0;
  const std::size_t n = std::min(count, data_.size() - pos_);
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // Appended without zero-filling the new room first: a large stream is written once.
  const std::size_t overwritten = pos_ < data_.size() ? std::min(count, data_.size() - pos_) : 0;
  // A write after a seek past the end first fills the gap with zeros, which also makes the insert
  // below land exactly at pos_.
  if (pos_ > data_.size()) data_.resize(pos_);
  if (overwritten > 0) std::memcpy(data_.data() + pos_, bytes, overwritten);
  // With 10 bytes stored and pos_ 8, writing 5 overwrites 2 and appends 3, giving size 13.
  data_.insert(data_.end(), bytes + overwritten, bytes + count);
  pos_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  pos_ = static_cast<std::size_t>(
      NewPosition(static_cast<std::int64_t>(pos_), static_cast<std::int64_t>(data_.size()), offset, origin));
  return static_cast<std::int64_t>(pos_);
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EStreamError("Неверный размер потока");
  data_.resize(static_cast<std::size_t>(size));
  // Shrinking pulls the position back to the new end; growing leaves it in place and adds zeros.
  pos_ = std::min(pos_, data_.size());
}

// --- TFileStream ---

TFileStream::TFileStream(const std::string& path, FileMode mode) : path_(path) {
  // Keeps the descriptor from being inherited by programs started through exec.
  int flags = O_CLOEXEC;
  switch (mode) {
    // Empties an existing file. The other modes keep the content and fail when the file is
    // missing.
    case FileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileMode::OpenRead: flags |= O_RDONLY; break;
    case FileMode::OpenWrite: flags |= O_WRONLY; break;
    case FileMode::OpenReadWrite: flags |= O_RDWR; break;
  }
  // The permission bits apply only when the call creates the file: read and write for the owner.
  fd_ = ::open(path.c_str(), flags, 0600);
  if (fd_ < 0) {
    throw EFOpenError("Не удается открыть файл \"" + path + "\": " + std::strerror(errno));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
  // Not reached when opening failed, since a constructor that throws runs no destructor.
  if (deleteOnClose_) ::unlink(path_.c_str());
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that arrives before any data moved gives EINTR, and the call is simply repeated;
    // other errors throw.
    if (errno != EINTR) throw EReadError("Ошибка чтения файла \"" + path_ + "\": " + std::strerror(errno));
  }
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  while (true) {
    const ssize_t n = ::write(fd_, buffer, count);
    // May be less than count; WriteBuffer carries on with the rest.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw EWriteError("Ошибка записи файла \"" + path_ + "\": " + std::strerror(errno));
  }
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) throw EStreamError("Неверная позиция в файле \"" + path_ + "\"");
  return pos;
}

std::int64_t TFileStream::Size() {
  // Asks the system for the size and so leaves the file position alone, unlike TStream::Size.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EStreamError("Ошибка файла \"" + path_ + "\"");
  return st.st_size;
}

void TFileStream::SetSize(std::int64_t size) {
  // ftruncate doesn't move the file position, so after shrinking it can lie past the end.
  if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw EStreamError("Не удается изменить размер файла \"" + path_ + "\"");
}

// --- TPartStream ---

TPartStream::TPartStream(TStream& base, std::int64_t offset, std::int64_t size)
    : base_(base), offset_(offset), size_(size) {
  // The window is checked against the base's size once, here; a base that shrinks later just gives
  // shorter reads.
  if (offset < 0 || size < 0 || offset + size > base.Size()) throw EStreamError("Окно потока выходит за его границы");
}

std::size_t TPartStream::Read(void* buffer, std::size_t count) {
  if (pos_ >= size_) return 0;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size_ - pos_));
  // Set before each read because other users of the base may have moved it. With offset_ 100 and
  // pos_ 20 the read starts at 120, and the base is left after the bytes read.
  base_.SetPosition(offset_ + pos_);
  const std::size_t got = base_.Read(buffer, n);
  pos_ += static_cast<std::int64_t>(got);
  return got;
}

std::size_t TPartStream::Write(const void*, std::size_t) {
  throw EWriteError("Окно потока доступно только для чтения");
}

std::int64_t TPartStream::Seek(std::int64_t offset, SeekOrigin origin) {
  // Positions are relative to the window: End with offset 0 gives size_, not the end of the base.
  pos_ = NewPosition(pos_, size_, offset, origin);
  return pos_;
}

}  // namespace core
