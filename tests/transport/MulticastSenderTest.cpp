// The discovery's sockets stay on the interface they were given: bound to its
// address, their multicasts leaving by it alone, nothing routed past the link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "MulticastLoopback.h"
#include "transport/BridgeDiscovery.h"
#include "transport/LocalInterface.h"

namespace {

class MulticastSender : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = PrepareMulticastLoopback();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(MulticastSender, IsBoundToLoopbackAndMulticastsByItAlone) {
  LocalInterface lo;
  std::string error;
  ASSERT_TRUE(FindLocalInterface("lo", &lo, &error)) << error;
  EXPECT_EQ(lo.index, if_nametoindex("lo"));
  int fd = OpenMulticastSender(lo, &error);
  ASSERT_GE(fd, 0) << error;

  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size), 0);
  EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  in_addr via{};
  size = sizeof via;
  ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &via, &size), 0);
  EXPECT_EQ(via.s_addr, htonl(INADDR_LOOPBACK));  // the address of lo's index
  unsigned char hops = 0;
  size = sizeof hops;
  ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hops, &size), 0);
  EXPECT_EQ(hops, 1);
  close(fd);
}

TEST_F(MulticastSender, OnlyLoopbackAddressesAreOnLoopbacksNetwork) {
  LocalInterface lo;
  std::string error;
  ASSERT_TRUE(FindLocalInterface("lo", &lo, &error)) << error;
  struct Case {
    const char* address;
    bool onLink;
  };
  for (const Case& c :
       {Case{"127.0.0.1", true}, Case{"127.1.2.3", true}, Case{"192.168.1.20", false},
        Case{"10.0.0.1", false}, Case{"239.255.255.250", false}}) {
    in_addr host{};
    ASSERT_EQ(inet_pton(AF_INET, c.address, &host), 1);
    EXPECT_EQ(lo.OnLink(host), c.onLink) << c.address;
  }
}

TEST_F(MulticastSender, AnInterfaceThatIsNotThereSendsNothing) {
  DiscoveryOptions options;
  options.interfaceName = "nosuch0";
  options.ssdpSearch = "M-SEARCH * HTTP/1.1\r\n\r\n";
  std::vector<DiscoveredHost> hosts;
  std::string error;
  EXPECT_FALSE(DiscoverHosts(options, &hosts, &error));
  EXPECT_NE(error.find("nosuch0"), std::string::npos) << error;
  EXPECT_TRUE(hosts.empty());
}

}  // namespace
