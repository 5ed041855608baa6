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

TEST(EndToEnd, TheProgramsDocumentsArriveAndPassTheChecks) {
  std::ostringstream lines;
  Server server(lines);
  int port = server.Bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.Serve(); });

  // The program writes its log files into its working directory.
  std::string dir = (std::filesystem::temp_directory_path() / "kelvardo-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string command = "cd '" + dir + "' && exec '" KELVARDO_BINARY "' >out.txt 2>&1";
  FILE* shell = popen(command.c_str(), "w");
  ASSERT_NE(shell, nullptr);
  std::fprintf(shell, "set-ip smartcity 127.0.0.1:%d\nstart -i 1 smartcity\n", port);
  std::fflush(shell);
  // The interval is whole seconds: two ticks fall due in this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  std::fputs("stop smartcity\nexit\n", shell);
  int status = pclose(shell);

  server.Stop();
  serving.join();
  std::filesystem::remove_all(dir);

  EXPECT_EQ(status, 0);
  std::istringstream in(lines.str());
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
  std::ostringstream lines;
  Server server(lines);
  int port = server.Bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.Serve(); });

  std::string dir = (std::filesystem::temp_directory_path() / "kelvardo-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string command = "cd '" + dir + "' && exec '" KELVARDO_BINARY "' --first-device 1001 >out.txt 2>&1";
  FILE* shell = popen(command.c_str(), "w");
  ASSERT_NE(shell, nullptr);
  std::fprintf(shell, "set-ip smartcity 127.0.0.1:%d\nstart -i 1 -n 300 smartcity\n", port);
  std::fflush(shell);
  // Every device's first tick falls due within two seconds of the start.
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  std::fputs("stop smartcity\nexit\n", shell);
  int status = pclose(shell);

  server.Stop();
  serving.join();
  std::filesystem::remove_all(dir);

  EXPECT_EQ(status, 0);
  std::set<std::string> devices;
  std::istringstream in(lines.str());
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
