/*
 * Checks that Destination::Make parses good addresses into targets with the right Host value, bare
 * host and effective port, and that it masks passwords in the texts it shows. It also checks that
 * bad addresses are refused with the message of the step that fails, and that DestinationSlot
 * swaps whole destinations.
 */
#include "framework/destination.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(DestinationTest, ParsedOnceWithWhatEveryDeliveryNeeds) {
  struct Case {
    const char* address;
    const char* host_header;
    const char* host;
    long port;
  };
  // "Collector.Example" has no port, so the default 80 appears while the Host value stays
  // portless; user information never reaches the Host value.
  const Case cases[] = {
      {"localhost:8100", "localhost:8100", "localhost", 8100},
      {"Collector.Example", "Collector.Example", "Collector.Example", 80},
      {"[::1]:9000", "[::1]:9000", "::1", 9000},
      {"user:pass@127.0.0.1:8100", "127.0.0.1:8100", "127.0.0.1", 8100},
  };
  for (const Case& c : cases) {
    auto d = Destination::Make(c.address);
    ASSERT_FALSE(d->refusal()) << c.address << ": " << d->refusal()->error;
    EXPECT_EQ(d->address(), c.address);
    EXPECT_EQ(d->target().host_header, c.host_header) << c.address;
    EXPECT_EQ(d->target().host, c.host) << c.address;
    EXPECT_EQ(d->target().port, c.port) << c.address;
    EXPECT_NE(d->target().post_headers, nullptr);
  }
  EXPECT_EQ(Destination::Make("user:pass@h:1")->shown_address(), "user:***@h:1");
  EXPECT_EQ(Destination::Make("user:pass@h:1")->shown_url(), "http://user:***@h:1/v1/data/vq");
}

TEST(DestinationTest, RefusalsNameTheStepThatFailed) {
  struct Case {
    const char* address;
    const char* message;
    const char* error;
  };
  // The first three fail CheckAddress and are parse refusals; the last two fail HostMissing.
  const Case cases[] = {
      {"127.0.0.1:99999", kCreatingRequest, "parse \"http://127.0.0.1:99999/v1/data/vq\": invalid port \":99999\" after host"},
      {"a b", kCreatingRequest, "parse \"http://a b/v1/data/vq\": invalid character \" \" in host name"},
      {"u:secret@h:70000", kCreatingRequest, "parse \"http://u:***@h:70000/v1/data/vq\": invalid port after host"},
      {"", kSendingData, "Post \"http:///v1/data/vq\": no Host in request URL"},
      {":8100", kSendingData, "Post \"http://:8100/v1/data/vq\": no Host in request URL"},
  };
  for (const Case& c : cases) {
    auto d = Destination::Make(c.address);
    ASSERT_TRUE(d->refusal()) << c.address;
    EXPECT_STREQ(d->refusal()->message, c.message) << c.address;
    EXPECT_EQ(d->refusal()->error, c.error) << c.address;
  }
}

TEST(DestinationTest, SlotSwapsWholeDestinations) {
  DestinationSlot slot("localhost:8100");
  // `before` holds its own reference, so it stays valid and unchanged after Set.
  auto before = slot.Get();
  slot.Set("127.0.0.1:9000");
  EXPECT_EQ(before->address(), "localhost:8100");  // a delivery under way keeps its own
  EXPECT_EQ(slot.Get()->address(), "127.0.0.1:9000");
}

}  // namespace
}  // namespace framework
