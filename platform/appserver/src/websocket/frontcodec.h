// The websocket front's own reading and writing of the link's messages: a three-byte
// prefix ("mpc" plain, "mpg" gzip, window bits 31) and a body of plain MessagePack values.
//
// `OpenFrontBody` checks the prefix (nullopt: the message is ignored) and inflates a gzip
// body up to a cap; `TFrontReader` reads one value at a time from the body, refusing
// every value of another kind than asked for with EFrontBadMessage (a bool is never a
// variant); `TFrontWriter` appends values and completes the message with its prefix.
// Variant values are written as nil, integer, float 64, str or bin, never as a bool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/exceptions.h"
#include "core/variant.h"

namespace appserver::wsfront {

// A received message that cannot be read.
class EFrontBadMessage : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EFrontBadMessage"; }
};

// A gzip body that inflates past the cap.
class EFrontMessageTooBig : public EFrontBadMessage {
 public:
  using EFrontBadMessage::EFrontBadMessage;
  const char* ClassName() const override { return "EFrontMessageTooBig"; }
};

struct TFrontBody {
  std::string Bytes;  // the MessagePack values
  bool Compressed = false;
};

// nullopt for a message shorter than 3 bytes or of another prefix.
std::optional<TFrontBody> OpenFrontBody(std::string_view message, std::size_t maxInflated);

// The first bytes of a message's body, at most maxBytes of it (a gzip body is inflated only
// that far): enough to read its name and counter. nullopt as OpenFrontBody; a corrupt gzip
// start raises EFrontBadMessage.
std::optional<TFrontBody> PeekFrontBody(std::string_view message, std::size_t maxBytes);

std::string GzipBytes(std::string_view plain);

class TFrontReader {
 public:
  explicit TFrontReader(std::string_view body) : body_(body) {}
  bool AtEnd() const { return offset_ >= body_.size(); }
  // Whether the next value is a str (false at the end).
  bool NextIsString() const;
  std::string ReadString();
  std::int64_t ReadInt();
  bool ReadBool();
  // nil, integer, float, str or bin.
  core::Variant ReadValue();

 private:
  struct TValue;
  TValue Next();
  std::string_view body_;
  std::size_t offset_ = 0;
};

class TFrontWriter {
 public:
  TFrontWriter();
  ~TFrontWriter();
  TFrontWriter(const TFrontWriter&) = delete;
  TFrontWriter& operator=(const TFrontWriter&) = delete;

  TFrontWriter& String(std::string_view value);
  TFrontWriter& Int(std::int64_t value);
  TFrontWriter& Bool(bool value);
  TFrontWriter& Double(double value);
  TFrontWriter& Nil();
  TFrontWriter& Bin(std::string_view bytes);
  // Null/Empty: nil; Boolean: integer 1 or 0; DateTime: float 64 of its days; an array
  // or object fails the contract.
  TFrontWriter& Value(const core::Variant& value);
  // Values another writer made, appended as they are.
  TFrontWriter& Raw(std::string_view values);
  // The values written so far.
  std::string_view Body() const;
  // The whole message: "mpc" and the body, or "mpg" and the gzip of the body.
  std::string Finish(bool compressed) const;

 private:
  struct TImpl;
  TImpl* impl_;
};

}  // namespace appserver::wsfront
