#include "kelvardo/handlers.h"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "framework/header.h"
#include "framework/engine.h"
#include "framework/identity.h"
#include "kelvardo/status.h"
#include "kelvardo/watch.h"

namespace kelvardo {

namespace {

/// Runs `simulator` on a new `thread` that sets `done` when its run has
/// ended; why the thread could not be made, or nothing.
std::optional<std::string> Launch(std::thread& thread, std::shared_ptr<std::atomic<bool>>& done,
                                  framework::DataGenerator& simulator, int32_t interval) {
  try {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread = std::thread([&simulator, interval, ended] {
      simulator.Start(interval);
      ended->store(true);
    });
    done = std::move(ended);
  } catch (const std::system_error& e) {
    return e.code().message();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

/// Why a run of `devices` devices numbered from `first` cannot start, in one
/// line, or nothing when it can.
std::optional<std::string> FleetRefusal(uint32_t first, int32_t devices, bool own_connections) {
  const uint64_t last = uint64_t{first} + static_cast<uint64_t>(devices) - 1;
  if (devices > 1 && last > framework::kMaxDeviceNumber) {
    return "Device numbers " + std::to_string(first) + " to " + std::to_string(last) +
           " pass the highest device number, " + std::to_string(framework::kMaxDeviceNumber) + ".";
  }
  if (own_connections) {
    const uint64_t needed = static_cast<uint64_t>(devices) + framework::kDescriptorMargin;
    const uint64_t limit = framework::DescriptorLimit();
    if (needed > limit) {
      return "Not enough file descriptors for " + std::to_string(devices) +
             " devices with connections of their own: " + std::to_string(needed) + " needed, the limit is " +
             std::to_string(limit) + ".";
    }
  }
  return std::nullopt;
}

}  // namespace

Handlers::~Handlers() {
  for (auto& [name, generator] : registry_.generators) {
    bool* running = registry_.running.Find(name);
    if (running && *running) {
      EndRun(name, *generator);
      *running = false;
    }
  }
}

void Handlers::Start(const std::string& name, int32_t interval, int32_t devices, bool own_connections,
                     bool stamp) {
  std::unique_ptr<framework::DataGenerator>* generator = registry_.generators.Find(name);
  if (!generator) {
    Refuse("Generator not found.");
    return;
  }
  bool& running = registry_.running[name];
  if (running) {
    Refuse("Generator is already running.");
    return;
  }
  if (interval < 1) {
    // The send loop cannot run without a positive period.
    Refuse("Interval must be at least 1 second.");
    return;
  }
  if (devices < 1) {
    Refuse("Devices must be at least 1.");
    return;
  }
  framework::SendLoop** loop = registry_.loops.Find(name);
  if (loop != nullptr && *loop != nullptr) {
    if (std::optional<std::string> refusal = FleetRefusal(first_device_, devices, own_connections)) {
      Refuse(*refusal);
      return;
    }
    // The delivery engine's threads start with the first run.
    if (std::optional<std::string> failure = framework::Engine::Get().Ready()) {
      Refuse(name + " generator could not be started: " + *failure);
      return;
    }
    (*loop)->SetRun({static_cast<uint32_t>(devices), first_device_, own_connections, stamp});
  }
  Run& run = runs_[name];
  if (std::optional<std::string> failure = Launch(run.thread, run.done, **generator, interval)) {
    // No thread (a process or memory limit): the simulator stays stopped.
    runs_.erase(name);
    Refuse(name + " generator could not be started: " + *failure);
    return;
  }
  running = true;
  out_ << name << " generator started with interval " << interval << " seconds";
  if (devices > 1) out_ << " and " << devices << " devices";
  out_ << "\n";
}

void Handlers::Refuse(const std::string& text) {
  out_ << text << "\n";
  refusal_ = text;
}

std::optional<std::string> Handlers::TakeRefusal() {
  return std::exchange(refusal_, std::nullopt);
}

void Handlers::Stop(const std::string& name) {
  std::unique_ptr<framework::DataGenerator>* generator = registry_.generators.Find(name);
  if (!generator) {
    Refuse("Generator not found.");
    return;
  }
  bool& running = registry_.running[name];
  if (!running) {
    Refuse("Generator is not running.");
    return;
  }
  EndRun(name, **generator);
  running = false;
  out_ << name << " generator stopped\n";
}

void Handlers::EndRun(const std::string& name, framework::DataGenerator& generator) {
  auto it = runs_.find(name);
  if (it == runs_.end()) return;
  Run& run = it->second;
  // Stop returns at once when the thread has not set its run up yet; ask
  // again until that run has ended.
  generator.Stop();
  while (!run.done->load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    generator.Stop();
  }
  run.thread.join();
  runs_.erase(it);
}

void Handlers::SetIP(const std::string& name, const std::string& ip) {
  std::unique_ptr<framework::DataGenerator>* generator = registry_.generators.Find(name);
  if (!generator) {
    Refuse("Generator not found.");
    return;
  }
  (*generator)->SetDestinationIP(ip);
}

std::optional<std::string> Handlers::SetHeader(const std::string& name, const std::string& header,
                                               const std::string& value) {
  std::unique_ptr<framework::DataGenerator>* generator = registry_.generators.Find(name);
  if (!generator) {
    Refuse("Generator not found.");
    return std::nullopt;
  }
  if (std::optional<std::string> refusal = framework::CheckHeader(header, value)) return refusal;
  // Headers belong to the run loop, beside the destination.
  if (framework::SendLoop** loop = registry_.loops.Find(name); loop && *loop) (*loop)->SetHeader(header, value);
  return std::nullopt;
}

void Handlers::ListSimulators() {
  out_ << "Available Simulators:\n";
  for (const auto& [name, generator] : registry_.generators) {
    const bool* running = registry_.running.Find(name);
    out_ << "- " << name << " (" << (running && *running ? "running" : "stopped") << ")\n";
  }
}

bool Handlers::AnyRunning() const {
  for (const auto& [name, running] : registry_.running) {
    if (running) return true;
  }
  return false;
}

void Handlers::StopAll() {
  for (auto& [name, running] : registry_.running) {
    if (running) Stop(name);
  }
}

void Handlers::Status(const std::string& name, bool watch) {
  const auto draw = [this, &name] {
    std::vector<framework::NamedSnapshot> figures = Figures(registry_);
    for (framework::NamedSnapshot& simulator : figures) {
      // The shell's own view of what runs, as list-simulators shows it.
      const bool* running = registry_.running.Find(simulator.simulator);
      simulator.snapshot.running = running && *running;
    }
    return StatusReport(figures, name, colour_());
  };
  const bool known = name.empty() || registry_.generators.Find(name);
  if (watch && known && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
    WatchUntilKey(STDIN_FILENO, out_, draw);
    return;
  }
  out_ << draw();
}

bool Handlers::SendRecorded(const framework::Attempt& attempt, const std::string& destination) {
  framework::SendLoop** loop = registry_.loops.Find(attempt.simulator);
  if (loop == nullptr || *loop == nullptr) return false;
  (*loop)->SendOnce(destination, attempt.document, {attempt.simulator, attempt.device, attempt.time});
  return true;
}

void Handlers::Summary(std::ostream& out) {
  std::vector<framework::NamedSnapshot> ran;
  for (framework::NamedSnapshot& simulator : Figures(registry_)) {
    const framework::StatsSnapshot& s = simulator.snapshot;
    if (s.devices > 0 || s.total.sent > 0 || s.dropped > 0) ran.push_back(std::move(simulator));
  }
  out << StatusTable(ran, false);
}

}  // namespace kelvardo
