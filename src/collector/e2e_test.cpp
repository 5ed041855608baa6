// The real program delivering to the collector over loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "collector/server.h"

namespace collector {
namespace {

/// What the collector saw of one session of the real program.
struct Session {
  int status = -1;    // the program's exit status
  std::string lines;  // the collector's line per document
};

/// Runs the program with `options`, starts smart city with `start` aimed at a
/// collector on loopback, stops it after `run` and ends the program.
Session RunSmartCity(const std::string& options, const std::string& start, std::chrono::milliseconds run) {
  std::ostringstream lines;
  Server server(lines);
  int port = server.Bind("127.0.0.1", 0);
  EXPECT_GT(port, 0);
  std::thread serving([&server] { server.Serve(); });

  // The program writes its log files into its working directory.
  std::string dir = (std::filesystem::temp_directory_path() / "kelvardo-e2e-XXXXXX").string();
  Session session;
  if (mkdtemp(dir.data()) != nullptr) {
    std::string command = "cd '" + dir + "' && exec '" KELVARDO_BINARY "' " + options + " >out.txt 2>&1";
    if (FILE* shell = popen(command.c_str(), "w")) {
      std::fprintf(shell, "set-ip smartcity 127.0.0.1:%d\nstart %s smartcity\n", port, start.c_str());
      std::fflush(shell);
      std::this_thread::sleep_for(run);
      std::fputs("stop smartcity\nexit\n", shell);
      session.status = pclose(shell);
    }
    std::filesystem::remove_all(dir);
  }
  server.Stop();
  serving.join();
  session.lines = lines.str();
  return session;
}

TEST(EndToEnd, TheProgramsDocumentsArriveAndPassTheChecks) {
  // The interval is whole seconds: two ticks fall due in this time.
  const Session session = RunSmartCity("", "-i 1", std::chrono::milliseconds(2500));
  EXPECT_EQ(session.status, 0);
  std::istringstream in(session.lines);
  int documents = 0;
  for (std::string line; std::getline(in, line);) {
    EXPECT_NE(line.find(" SmartCity "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ok") << line;
    ++documents;
  }
  // Two on an idle machine; a loaded one may push the second past the stop.
  EXPECT_GE(documents, 1);
  EXPECT_LE(documents, 3);
}

TEST(EndToEnd, AFleetsDevicesAllArriveUnderTheirOwnIdentities) {
  // Every device's first tick falls due within two seconds of the start; the
  // rest of the time is room for a slow start under sanitizers and load.
  const Session session = RunSmartCity("--first-device 1001", "-i 1 -n 300", std::chrono::milliseconds(10000));
  EXPECT_EQ(session.status, 0);
  std::set<std::string> devices;
  std::istringstream in(session.lines);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.substr(line.size() - 3), " ok") << line;
    std::istringstream words(line);
    std::string date, time, target;
    words >> date >> time >> target;
    devices.insert(target);
  }
  EXPECT_EQ(devices.size(), 300u);
  EXPECT_EQ(devices.count("SmartCity-1001"), 1u);
  EXPECT_EQ(devices.count("SmartCity-1300"), 1u);
}

}  // namespace
}  // namespace collector
