/*
 * Provides the --seed and --record process options and the replay command. TakeTrafficOptions
 * turns a seed's text into a number with ParseSeed and passes it to framework::SetDrawSeed. It
 * also opens a Recorder whose owner is the caller and registers only its raw pointer. The replay
 * handler reads a record file into a framework::Recording and builds a framework::Replay that
 * hands each attempt to hooks.send. It runs the replay under a StopSignalWatch, so SIGINT or
 * SIGTERM stops the replay instead of the process, and then prints the skip counts and the
 * summary.
 */
#include "kelvardo/traffic.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <thread>

#include "framework/random.h"

namespace kelvardo {

namespace {

/// While it lives, SIGINT and SIGTERM sent to the process call `on_signal`
/// (on a thread of its own) instead of ending the process. The calling
/// thread holds them back meanwhile, as every thread of a one-shot run does.
class StopSignalWatch {
 public:
  explicit StopSignalWatch(std::function<void()> on_signal) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // The mask is set before the thread starts, so the watcher inherits it and sigwait can take
    // the signals; previous_ keeps the caller's old mask for the destructor.
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    // The lambda keeps `this`, so the object must stay where it is; copying is deleted for that
    // reason.
    thread_ = std::thread([this, on_signal = std::move(on_signal)] {
      int number = 0;
      sigwait(&signals_, &number);
      // The destructor sets ending_ before it sends its own wake-up signal, so that signal never
      // runs on_signal; only a real SIGINT or SIGTERM during the watch does.
      if (!ending_.load()) on_signal();
    });
  }

  ~StopSignalWatch() {
    ending_.store(true);
    // Wakes the watcher unless a signal already did; a signal sent to one
    // thread ends that thread's wait, and is dropped once it has ended.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    // The old mask comes back only after join, once the watcher thread has ended.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

 private:
  sigset_t signals_{};
  sigset_t previous_{};
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

// Each option built here is string-valued; callers parse the text themselves, as ParseSeed and
// ParseSpeed do.
shell::Option TextOption(const char* name, const char* help, char short_name = 0) {
  shell::Option option;
  option.short_name = short_name;
  option.long_name = name;
  option.help = help;
  option.kind = shell::Option::Kind::kString;
  return option;
}

}  // namespace

std::vector<shell::Option> TrafficOptions() {
  return {TextOption("seed", "draw every device's values from a stream derived from this number (0 to 2^64-1)"),
          TextOption("record", "append one JSON line per delivery attempt to this file")};
}

std::optional<uint64_t> ParseSeed(const std::string& text) {
  uint64_t seed = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, seed);
  // from_chars for an unsigned type takes no sign, blank or "0x" prefix, and stop != end rejects
  // trailing text. For example, "12x" stops at 'x', and "18446744073709551616" gives
  // result_out_of_range.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return seed;
}

shell::Failure TakeTrafficOptions(const shell::Values& process, std::unique_ptr<framework::Recorder>& recorder,
                                   std::ostream& err) {
  // An empty --seed leaves the draw seed as it was; an empty --record likewise opens nothing.
  if (const std::string seed = process.Text("seed"); !seed.empty()) {
    std::optional<uint64_t> value = ParseSeed(seed);
    if (!value) return "invalid seed value for flag: --seed";
    framework::SetDrawSeed(*value);
  }
  if (const std::string path = process.Text("record"); !path.empty()) {
    // The caller's unique_ptr owns the Recorder and SetRecorder receives only the raw pointer, so
    // `recorder` must outlive every delivery that may be recorded.
    recorder = std::make_unique<framework::Recorder>(path, err);
    framework::SetRecorder(recorder.get());
  }
  return std::nullopt;
}

shell::Command ReplayCommand(ReplayHooks hooks, std::ostream& out) {
  shell::Option speed = TextOption("speed", "send this many times as fast as recorded (0.5: half as fast)");
  // The default of 1 keeps the recorded spacing.
  speed.default_text = "1";
  speed.show_default = true;
  shell::Option loop;
  loop.long_name = "loop";
  loop.help = "start over after the last attempt, until SIGINT or SIGTERM";
  shell::Option to = TextOption("to", "send every document to this address instead of its recorded one");

  shell::Argument file;
  file.name = "file";
  file.help = "Record file written with --record";

  shell::Command replay;
  replay.name = "replay";
  replay.help = "Sends a recorded run again with its original spacing";
  replay.options = {speed, loop, to};
  replay.arguments = {file};
  // `out` is captured by reference, so it must outlive the returned command.
  replay.handler = [hooks = std::move(hooks), &out](const shell::Values& values) -> shell::Failure {
    // The speed is checked before the file is opened, so a bad --speed fails even when the file is
    // missing.
    std::optional<double> factor = framework::ParseSpeed(values.Text("speed"));
    if (!factor) return "invalid speed value for flag: --speed";
    const std::string path = values.Arg("file");
    std::ifstream in(path);
    // errno is read right after the failed open, before any other call can change it.
    if (!in) return "cannot read the record file " + path + ": " + std::strerror(errno);
    const framework::Recording recording = framework::ReadRecording(in);
    if (recording.skipped > 0) {
      out << "Skipped " << recording.skipped << " lines that are not whole delivery attempts.\n";
    }
    out << "Replaying " << recording.attempts.size() << " delivery attempts from " << path << "\n" << std::flush;

    // This counts the attempts whose send hook returned false, that is, attempts whose simulator
    // the program lacks.
    uint64_t unknown = 0;
    framework::Replay replay(recording, {*factor, values.On("loop"), values.Text("to")},
                             [&](const framework::Attempt& attempt, const std::string& destination) {
                               if (!hooks.send(attempt, destination)) ++unknown;
                             });
    {
      // Stop is called from the watcher thread while Run blocks on this one. The inner block ends
      // the watch before the counts are printed.
      StopSignalWatch watch([&replay] { replay.Stop(); });
      replay.Run();
    }
    if (unknown > 0) out << "Skipped " << unknown << " attempts of simulators this program does not have.\n";
    if (hooks.summary) hooks.summary(out);
    return std::nullopt;
  };
  return replay;
}

}  // namespace kelvardo
