// Draw plus encode per simulator, float formatting, one log line and the
// counting of one delivery.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "framework/json.h"
#include "framework/log.h"
#include "framework/random.h"
#include "framework/record.h"
#include "framework/stats.h"

namespace {

void DrawEncode(benchmark::State& state, const bench::Entry* entry) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string body = entry->draw();
    bytes += body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

/// The kinds of value documents carry: drawn fractions, offsets, large
/// figures, integral values and the research lab's tiny negatives.
std::vector<double> FloatMix() {
  std::vector<double> mix;
  for (int i = 0; i < 1024; ++i) {
    double u = framework::U();
    switch (i % 6) {
      case 0: mix.push_back(u); break;
      case 1: mix.push_back(50 + 200 * u); break;
      case 2: mix.push_back(1000000 + 500000 * u); break;
      case 3: mix.push_back(std::floor(2000 * u)); break;
      case 4: mix.push_back(-5.9e-9 * u); break;
      default: mix.push_back(100000 * u); break;
    }
  }
  return mix;
}

void AppendJsonFloat(benchmark::State& state) {
  std::vector<double> mix = FloatMix();
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    out.clear();
    framework::AppendJsonFloat(out, mix[i++ & 1023]);
    benchmark::DoNotOptimize(out.data());
  }
}

void FormatLogLine(benchmark::State& state) {
  for (auto _ : state) {
    std::string line = framework::FormatLogLine(
        1765812000, 123456789, 3600, "Error sending data to VARN:",
        "Post \"http://localhost:8100/v1/data/vq\": dial tcp 127.0.0.1:8100: connect: connection refused");
    benchmark::DoNotOptimize(line.data());
  }
}

/// Counting one answered delivery, by one thread or by several engine
/// threads at once into the same simulator's figures.
void CountAnswer(benchmark::State& state) {
  static framework::SimulatorStats stats;
  const auto now = framework::SimulatorStats::Clock::now();
  int64_t i = 0;
  for (auto _ : state) {
    stats.Answered("127.0.0.1:8100", 200, std::chrono::microseconds(300 + (i & 1023)),
                   std::chrono::microseconds(i & 255), now);
    ++i;
  }
}

/// What --record adds to one delivery: the record line made and queued for
/// the writer thread (which writes to /dev/null here).
void RecordAttempt(benchmark::State& state) {
  static framework::Recorder recorder("/dev/null", std::cerr);
  framework::Attempt attempt;
  attempt.time = std::chrono::system_clock::now();
  attempt.simulator = "smartcity";
  attempt.device = "SmartCity-17";
  attempt.destination = "127.0.0.1:8100";
  attempt.document = bench::kCatalogue[6].draw();
  attempt.status = 204;
  for (auto _ : state) recorder.Add(attempt);
  recorder.Flush();
  state.counters["dropped"] = static_cast<double>(recorder.Dropped());
}

/// One u from a device's own seeded stream, against the process-wide source.
void SeededDraw(benchmark::State& state) {
  framework::DrawStream stream(1, 7, 1);
  framework::ScopedDrawStream scope(stream);
  for (auto _ : state) benchmark::DoNotOptimize(framework::U());
}

void SharedDraw(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(framework::U());
}

void Register() {
  for (const bench::Entry& entry : bench::kCatalogue) {
    benchmark::RegisterBenchmark((std::string("DrawEncode/") + entry.target_id).c_str(), DrawEncode, &entry);
  }
  benchmark::RegisterBenchmark("AppendJsonFloat/mix", AppendJsonFloat);
  benchmark::RegisterBenchmark("FormatLogLine", FormatLogLine);
  benchmark::RegisterBenchmark("CountAnswer", CountAnswer)->ThreadRange(1, 4);
  benchmark::RegisterBenchmark("RecordAttempt", RecordAttempt);
  benchmark::RegisterBenchmark("Draw/seeded", SeededDraw);
  benchmark::RegisterBenchmark("Draw/shared", SharedDraw);
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
