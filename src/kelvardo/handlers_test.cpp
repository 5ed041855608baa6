#include "kelvardo/handlers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "framework/engine.h"
#include "framework/identity.h"
#include "kelvardo/commands.h"
#include "shell/shell.h"
#include "shell/split.h"
#include "smartcity/smartcity.h"

namespace kelvardo {
namespace {

/// Runs until stopped, like a send loop that never ticks. A Stop that comes
/// before the run is set up returns at once, as the real loop's does.
class FakeGenerator : public framework::DataGenerator {
 public:
  explicit FakeGenerator(std::chrono::milliseconds enter_delay = {}) : enter_delay_(enter_delay) {}

  void SetDestinationIP(const std::string& address) override {
    std::lock_guard<std::mutex> lock(mu_);
    destinations.push_back(address);
  }
  void Start(int32_t interval) override {
    std::this_thread::sleep_for(enter_delay_);
    std::unique_lock<std::mutex> lock(mu_);
    intervals.push_back(interval);
    active_ = true;
    cv_.wait(lock, [&] { return stop_; });
    active_ = stop_ = false;
    cv_.notify_all();
  }
  void Stop() override {
    std::unique_lock<std::mutex> lock(mu_);
    if (!active_) return;
    stop_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !active_; });
  }

  std::vector<int32_t> intervals;
  std::vector<std::string> destinations;

 private:
  std::chrono::milliseconds enter_delay_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool active_ = false;
  bool stop_ = false;
};

/// The operator's commands over a registry of two fakes.
struct Session {
  Session() : shell(ShellConfig(), out, out) {
    auto lab = std::make_unique<FakeGenerator>();
    auto city = std::make_unique<FakeGenerator>();
    researchlab = lab.get();
    smartcity = city.get();
    registry.Add("researchlab", std::move(lab));
    registry.Add("smartcity", std::move(city));
    for (shell::Command& command : Commands(handlers)) shell.AddCommand(std::move(command));
    shell.Prepare(true);
  }

  /// Runs one typed line and returns what it printed.
  std::string Type(const std::string& line) {
    out.str("");
    shell::Failure failure = shell.RunLine(shell::Split(line).words);
    if (failure) out << "error: " << *failure << '\n';
    return out.str();
  }

  std::ostringstream out;
  Registry registry;
  Handlers handlers{registry, out};
  shell::Shell shell;
  FakeGenerator* researchlab = nullptr;
  FakeGenerator* smartcity = nullptr;
};

TEST(HandlersTest, Messages) {
  Session s;
  const std::pair<std::string, std::string> steps[] = {
      {"list-simulators", "Available Simulators:\n- researchlab (stopped)\n- smartcity (stopped)\n"},
      {"start smartcity", "smartcity generator started with interval 10 seconds\n"},
      {"start -i 5 smartcity", "Generator is already running.\n"},
      {"list-simulators", "Available Simulators:\n- researchlab (stopped)\n- smartcity (running)\n"},
      {"stop smartcity", "smartcity generator stopped\n"},
      {"stop smartcity", "Generator is not running.\n"},
      {"start SmartCity", "Generator not found.\n"},
      {"stop nosuch", "Generator not found.\n"},
      {"set-ip nosuch 127.0.0.1", "Generator not found.\n"},
      {"set-ip smartcity 127.0.0.1:9000", ""},
      {"set-ip smartcity ''", ""},
      {"set-header smartcity Authorization 'Bearer t0k'", ""},
      {"set-header smartcity X-API-Key ''", ""},
      {"set-header nosuch Authorization 'Bearer t0k'", "Generator not found.\n"},
      {"set-header smartcity 'Bad Name' 'Bearer t0k'", "error: a header name is one word of letters, digits and "
                                                        "!#$%&'*+-.^_`|~\n"},
      {"set-header smartcity content-length 1", "error: the header Content-Length is set by the program itself\n"},
      {"start -i 007 researchlab", "researchlab generator started with interval 7 seconds\n"},
      {"set-ip researchlab localhost", ""},
      {"start -i 0 smartcity", "Interval must be at least 1 second.\n"},
      {"start -i -5 smartcity", "Interval must be at least 1 second.\n"},
      {"start -i 0 researchlab", "Generator is already running.\n"},
      {"list-simulators", "Available Simulators:\n- researchlab (running)\n- smartcity (stopped)\n"},
      {"stop researchlab", "researchlab generator stopped\n"},
      {"start -i 2 smartcity", "smartcity generator started with interval 2 seconds\n"},
      {"start -i 2147483647 researchlab", "researchlab generator started with interval 2147483647 seconds\n"},
  };
  for (const auto& [line, output] : steps) {
    EXPECT_EQ(s.Type(line), output) << line;
    // What a run file stops on: the refusals, and nothing else.
    const bool refused = output.starts_with("Generator ") || output.starts_with("Interval ");
    const std::optional<std::string> refusal =
        refused ? std::optional(output.substr(0, output.size() - 1)) : std::nullopt;
    EXPECT_EQ(s.handlers.TakeRefusal(), refusal) << line;
  }
  s.handlers.StopAll();
  EXPECT_EQ(s.smartcity->intervals, (std::vector<int32_t>{10, 2}));
  EXPECT_EQ(s.researchlab->intervals, (std::vector<int32_t>{7, 2147483647}));
  EXPECT_EQ(s.smartcity->destinations, (std::vector<std::string>{"127.0.0.1:9000", ""}));
  EXPECT_FALSE(s.handlers.AnyRunning());
}

TEST(HandlersTest, StopRightAfterStart) {
  // A thread that is slow to enter Start.
  {
    Registry registry;
    registry.Add("slow", std::make_unique<FakeGenerator>(std::chrono::milliseconds(20)));
    std::ostringstream out;
    Handlers handlers(registry, out);
    handlers.Start("slow", 1);
    handlers.Stop("slow");
    EXPECT_EQ(out.str(), "slow generator started with interval 1 seconds\nslow generator stopped\n");
    EXPECT_FALSE(registry.running["slow"]);
  }
  // The real send loop, whatever the timing.
  Registry registry;
  auto city = std::make_unique<smartcity::SmartCity>();
  int deliveries = 0;
  city->loop().SetDeliverForTesting([&](const std::string&, std::string_view) { ++deliveries; });
  registry.Add("smartcity", std::move(city));
  std::ostringstream out;
  Handlers handlers(registry, out);
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    handlers.Start("smartcity", 1);
    handlers.Stop("smartcity");
    expected += "smartcity generator started with interval 1 seconds\nsmartcity generator stopped\n";
  }
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(deliveries, 0);
}

TEST(HandlersTest, FleetsAreCheckedBeforeTheyStart) {
  Registry registry;
  auto city = std::make_unique<smartcity::SmartCity>();
  framework::SendLoop& loop = city->loop();
  loop.SetDeliverForTesting([](const std::string&, std::string_view) {});
  registry.Add("smartcity", std::move(city));
  std::ostringstream out;
  Handlers handlers(registry, out);
  const uint64_t limit = framework::DescriptorLimit();
  const int32_t too_many = static_cast<int32_t>(std::min<uint64_t>(limit, framework::kMaxDeviceNumber));
  struct Step {
    uint32_t first;
    int32_t devices;
    bool own;
    std::string output;
  };
  const Step steps[] = {
      {1, 0, false, "Devices must be at least 1.\n"},
      {1, -3, false, "Devices must be at least 1.\n"},
      {1048574, 3, false, "Device numbers 1048574 to 1048576 pass the highest device number, 1048575.\n"},
      {1, too_many, true,
       "Not enough file descriptors for " + std::to_string(too_many) + " devices with connections of their own: " +
           std::to_string(too_many + framework::kDescriptorMargin) + " needed, the limit is " +
           std::to_string(limit) + ".\n"},
      {1048574, 2, true, "smartcity generator started with interval 3600 seconds and 2 devices\n"},
  };
  for (const Step& step : steps) {
    out.str("");
    handlers.SetFirstDevice(step.first);
    handlers.Start("smartcity", 3600, step.devices, step.own);
    EXPECT_EQ(out.str(), step.output) << step.devices;
  }
  EXPECT_EQ(loop.Plan().devices, 2u);
  EXPECT_EQ(loop.Plan().first_device, 1048574u);
  EXPECT_TRUE(loop.Plan().own_connections);
  handlers.Stop("smartcity");
  // One device is the simulator itself, whatever the first device number.
  out.str("");
  handlers.Start("smartcity", 3600);
  EXPECT_EQ(out.str(), "smartcity generator started with interval 3600 seconds\n");
  EXPECT_EQ(loop.Plan().devices, 1u);
  handlers.StopAll();
}

}  // namespace
}  // namespace kelvardo
