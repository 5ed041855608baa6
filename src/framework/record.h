#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

namespace framework {

/// One delivery attempt as a record keeps it.
struct Attempt {
  /// When the document was handed to the client.
  std::chrono::system_clock::time_point time;
  /// The simulator's registry name.
  std::string simulator;
  /// The target id of the device that sent it.
  std::string device;
  /// The destination text, password masked as "***".
  std::string destination;
  /// The document exactly as sent.
  std::string document;
  /// The answer's status code, or 0 when no answer came.
  int status = 0;
  /// Why no answer came (empty when one did).
  std::string error;

  bool operator==(const Attempt&) const = default;
};

/// One line of a record file, line feed included:
/// {"time":"2026-12-16T09:00:00.123Z","simulator":"smartcity","device":"SmartCity",
/// "destination":"localhost:8100","document":"{\"context\":...}","status":204}
/// with "error":"..." in place of "status" when no answer came. The document
/// is a JSON text value, so its bytes come back exactly (documents are always
/// valid UTF-8). The destination is masked here whatever the caller passed.
std::string RecordLine(const Attempt& attempt);

/// Reads one line (without its line feed) as RecordLine writes it; none for
/// anything else, such as a line cut short by a full disk.
std::optional<Attempt> ParseRecordLine(std::string_view line);

/// Appends one line per delivery attempt to a record file. Add never blocks
/// on the file: lines wait in a bounded queue for one writer thread, and when
/// the queue is full a line is dropped and counted. A file that cannot be
/// opened or written is reported once on `err`; recording then goes on as
/// well as it can (a full disk that frees up is written to again), and a line
/// that did not fit whole is taken back so the file holds only whole lines.
class Recorder {
 public:
  /// Most bytes waiting for the writer before lines are dropped.
  static constexpr std::size_t kDefaultQueueBytes = std::size_t{4} << 20;

  Recorder(std::string path, std::ostream& err, std::size_t queue_bytes = kDefaultQueueBytes);
  /// Writes what is queued, then ends the writer.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  /// Queues one attempt; safe from any thread.
  void Add(const Attempt& attempt);
  /// Returns once every line queued so far has been written or given up.
  void Flush();
  /// Lines dropped because the queue was full or the file failed them.
  uint64_t Dropped() const;

 private:
  void WriteLoop();
  /// Appends `bytes` whole or not at all; false when the file failed them.
  bool Append(const std::string& bytes);
  void ReportOnce(const std::string& what, int error_number);

  std::string path_;
  std::ostream& err_;
  std::size_t queue_bytes_;
  int fd_ = -1;

  mutable std::mutex mu_;
  std::condition_variable wake_;     // the writer: lines queued or closing
  std::condition_variable written_;  // Flush: the writer caught up
  std::deque<std::string> queue_;    // guarded by mu_
  std::size_t queued_bytes_ = 0;     // guarded by mu_
  uint64_t added_ = 0;               // guarded by mu_; lines queued so far
  uint64_t done_ = 0;                // guarded by mu_; lines written or given up
  uint64_t dropped_ = 0;             // guarded by mu_
  bool closing_ = false;             // guarded by mu_
  bool reported_ = false;            // the writer's own
  std::thread writer_;
};

/// Makes `recorder` the one every delivery attempt of the process goes to
/// (the --record option), or none; set before any simulator starts.
void SetRecorder(Recorder* recorder);

/// The process's recorder, or null when attempts are not recorded.
Recorder* ActiveRecorder();

}  // namespace framework
