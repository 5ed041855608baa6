#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "framework/envelope.h"

namespace framework {

/// Appends the JSON number form of `x` (shortest round-trip digits,
/// positional between 1e-6 and 1e21, exponent form otherwise). Returns false
/// and appends nothing when `x` is NaN or infinite.
bool AppendJsonFloat(std::string& out, double x);

/// Appends `text` as a JSON string, quotes included, with the HTML-safe and
/// line-separator escapes and U+FFFD for bytes that are not valid UTF-8.
void AppendJsonText(std::string& out, std::string_view text);

/// The outcome of encoding one envelope: the document, or the error text
/// ("json: unsupported value: NaN", "+Inf" or "-Inf").
struct Encoded {
  std::string body;
  std::string error;
  bool ok() const { return error.empty(); }
};

/// Writes the members of one record as a JSON object, in the order they are
/// handed to it. Records describe themselves through
/// `template <class F> void Fields(F&& field) const`, calling field(key, value)
/// once per member in declaration order.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  void operator()(std::string_view key, double value);
  void operator()(std::string_view key, int32_t value);
  void operator()(std::string_view key, uint64_t value);
  void operator()(std::string_view key, bool value);
  void operator()(std::string_view key, const std::string& value);
  void operator()(std::string_view key, const std::map<std::string, double>& map);
  template <class Record>
  auto operator()(std::string_view key, const Record& record)
      -> decltype(record.Fields(*this), void()) {
    Key(key);
    ObjectWriter inner(out_);
    record.Fields(inner);
    inner.Close();
    if (error_.empty()) error_ = inner.error_;
  }
  /// Closes the object; call once after the last member.
  void Close() { out_ += '}'; }
  /// The first encoding failure met, or empty.
  const std::string& error() const { return error_; }

 private:
  void Key(std::string_view key);
  std::string& out_;
  bool first_ = true;
  std::string error_;
};

/// Encodes an envelope compactly: {"context":{...},"data":{...}}.
template <class Record>
Encoded Encode(const Envelope<Record>& envelope) {
  Encoded result;
  result.body.reserve(512);
  ObjectWriter writer(result.body);
  writer("context", envelope.Context);
  writer("data", envelope.Data);
  writer.Close();
  if (!writer.error().empty()) {
    result.body.clear();
    result.error = writer.error();
  }
  return result;
}

/// One tick of a simulator whose record needs no completion: draw an
/// envelope, stamp the device's identity on it and encode it.
template <auto Generate>
Encoded DrawAndEncode(const Identity& identity) {
  auto envelope = Generate();
  SetIdentity(envelope, identity);
  return Encode(envelope);
}

/// The same for the simulator's own identity.
template <auto Generate, const Identity& identity>
Encoded DrawAndEncode() {
  return DrawAndEncode<Generate>(identity);
}

}  // namespace framework
