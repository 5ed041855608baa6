/*
 * Tests CheckTlsSettings against real files in a temporary directory named per process: a
 * non-empty file, an empty one, a missing one and the directory itself. It checks that each
 * refusal names the option and the reason on one line. It also tests that SetTlsSettings changes
 * the generation and the stored settings, then restores the earlier ones.
 */
#include "framework/tls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace framework {
namespace {

namespace fs = std::filesystem;

TEST(CheckTlsSettings, RefusesFilesThatCannotBeReadAndAKeyAlone) {
  // The process id keeps the directories of concurrent test runs apart.
  const fs::path dir = fs::temp_directory_path() / ("kelvardo-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string pem = (dir / "ok.pem").string();
  // The content only has to be non-empty: the check reads one byte and never parses the
  // certificate.
  std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\n";
  const std::string empty = (dir / "empty.pem").string();
  // The temporary stream creates the file with zero length and closes it at once.
  std::ofstream{empty};
  const std::string missing = (dir / "missing.pem").string();

  struct Case {
    TlsSettings settings;
    std::string refusal;  // part of the line; empty: accepted
  };
  const Case cases[] = {
      {{}, ""},
      {{pem, true, pem, pem}, ""},
      {{"", false, pem, ""}, ""},  // the key in the certificate's file
      {{missing, false, "", ""}, "--ca-file: cannot read " + missing + ": No such file or directory"},
      {{"", false, dir.string(), ""}, "--client-cert: cannot read " + dir.string() + ": Is a directory"},
      {{"", false, pem, empty}, "--client-key: cannot read " + empty + ": the file is empty"},
      {{"", false, "", pem}, "--client-key needs --client-cert"},
  };
  for (const Case& c : cases) {
    auto why = CheckTlsSettings(c.settings);
    if (c.refusal.empty()) {
      // gtest evaluates the streamed *why only when the expectation fails, that is, when why holds
      // a value.
      EXPECT_FALSE(why.has_value()) << *why;
    } else {
      ASSERT_TRUE(why.has_value()) << c.refusal;
      EXPECT_NE(why->find(c.refusal), std::string::npos) << *why;
      EXPECT_EQ(why->find('\n'), std::string::npos) << *why;
    }
  }
  fs::remove_all(dir);
}

TEST(SetTlsSettings, ChangesTheGenerationSoReusedHandlesTakeThemAgain) {
  const CurrentTls before = GetTlsSettings();
  TlsSettings next = *before.settings;
  next.insecure = !next.insecure;
  SetTlsSettings(next);
  const CurrentTls after = GetTlsSettings();
  EXPECT_NE(after.generation, before.generation);
  EXPECT_EQ(*after.settings, next);
  // Puts the earlier settings back, since they are shared by the whole process and other tests see
  // them.
  SetTlsSettings(*before.settings);
}

}  // namespace
}  // namespace framework
