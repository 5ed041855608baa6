#include "framework/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "framework/json.h"
#include "framework/mask.h"
#include "framework/timestamp.h"

namespace framework {

namespace {

std::atomic<Recorder*> active_recorder{nullptr};

void AppendMember(std::string& out, std::string_view key, std::string_view text) {
  out += out.empty() ? '{' : ',';
  AppendJsonText(out, key);
  out += ':';
  AppendJsonText(out, text);
}

}  // namespace

std::string RecordLine(const Attempt& attempt) {
  std::string line;
  line.reserve(attempt.document.size() + attempt.document.size() / 4 + 192);
  AppendMember(line, "time", UtcMillis(attempt.time));
  AppendMember(line, "simulator", attempt.simulator);
  AppendMember(line, "device", attempt.device);
  AppendMember(line, "destination", MaskPassword(attempt.destination));
  AppendMember(line, "document", attempt.document);
  if (attempt.error.empty()) {
    line += ",\"status\":" + std::to_string(attempt.status);
  } else {
    AppendMember(line, "error", attempt.error);
  }
  line += "}\n";
  return line;
}

std::optional<Attempt> ParseRecordLine(std::string_view line) {
  const nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  auto text = [&value](const char* key) -> const std::string* {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* time = text("time");
  const std::string* simulator = text("simulator");
  const std::string* device = text("device");
  const std::string* destination = text("destination");
  const std::string* document = text("document");
  if (!time || !simulator || !device || !destination || !document) return std::nullopt;
  std::optional<std::chrono::system_clock::time_point> at = ParseUtcMillis(*time);
  if (!at) return std::nullopt;

  Attempt attempt{*at, *simulator, *device, *destination, *document, 0, ""};
  if (const std::string* error = text("error"); error && !error->empty()) {
    attempt.error = *error;
  } else if (auto status = value.find("status");
             status != value.end() && status->is_number_integer() && *status >= 0 && *status <= 999) {
    attempt.status = status->get<int>();
  } else {
    return std::nullopt;
  }
  return attempt;
}

Recorder::Recorder(std::string path, std::ostream& err, std::size_t queue_bytes)
    : path_(std::move(path)), err_(err), queue_bytes_(queue_bytes) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) ReportOnce("cannot open", errno);
  writer_ = std::thread([this] { WriteLoop(); });
}

Recorder::~Recorder() {
  Recorder* self = this;
  active_recorder.compare_exchange_strong(self, nullptr);  // no delivery reaches it any more
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  wake_.notify_one();
  writer_.join();
  if (fd_ >= 0) ::close(fd_);
}

void Recorder::Add(const Attempt& attempt) {
  std::string line = RecordLine(attempt);
  {
    std::lock_guard lock(mu_);
    ++added_;
    if (queued_bytes_ + line.size() > queue_bytes_) {
      ++dropped_;
      ++done_;
      return;
    }
    queued_bytes_ += line.size();
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void Recorder::Flush() {
  std::unique_lock lock(mu_);
  const uint64_t target = added_;
  written_.wait(lock, [&] { return done_ >= target; });
}

uint64_t Recorder::Dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

void Recorder::WriteLoop() {
  std::deque<std::string> batch;
  std::string bytes;
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and everything is written
    batch.swap(queue_);
    queued_bytes_ = 0;
    lock.unlock();

    bytes.clear();
    for (const std::string& line : batch) bytes += line;
    const bool written = Append(bytes);

    lock.lock();
    done_ += batch.size();
    if (!written) dropped_ += batch.size();
    batch.clear();
    written_.notify_all();
  }
}

bool Recorder::Append(const std::string& bytes) {
  if (fd_ < 0) return false;
  // Where the file ended, to take back a write that did not fit whole; -1
  // for a pipe or a terminal, which cannot be taken back.
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error_number = n < 0 ? errno : ENOSPC;
    if (before >= 0 && done > 0) {
      // Should the cut fail, the partial line stays; readers of a record skip it.
      [[maybe_unused]] const int cut = ::ftruncate(fd_, before);
    }
    ReportOnce("cannot write", error_number);
    return false;
  }
  return true;
}

void Recorder::ReportOnce(const std::string& what, int error_number) {
  if (reported_) return;
  reported_ = true;
  err_ << ("error: " + what + " the record file " + path_ + ": " + std::strerror(error_number) +
           "; delivery goes on\n")
       << std::flush;
}

void SetRecorder(Recorder* recorder) { active_recorder.store(recorder); }

Recorder* ActiveRecorder() { return active_recorder.load(); }

}  // namespace framework
