#include "transport/MdnsBrowser.h"

#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-core/core.h>
#include <avahi-core/log.h>
#include <avahi-core/lookup.h>

#include <cctype>
#include <vector>

struct MdnsBrowser::State {
  LocalInterface interface;
  Found found;
  AvahiThreadedPoll* poll = nullptr;
  AvahiServer* server = nullptr;
  AvahiSServiceBrowser* browser = nullptr;
  // Touched only on the poll's thread while it runs, and after it stopped.
  std::vector<AvahiSServiceResolver*> resolvers;

  static void Browsed(AvahiSServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                      AvahiBrowserEvent event, const char* name, const char* type,
                      const char* domain, AvahiLookupResultFlags, void* self) {
    auto* state = static_cast<State*>(self);
    if (event != AVAHI_BROWSER_NEW) return;
    // A bound on what a crowded network can make us hold.
    if (state->resolvers.size() >= 64) return;
    AvahiSServiceResolver* resolver = avahi_s_service_resolver_new(
        state->server, interface, protocol, name, type, domain, AVAHI_PROTO_INET,
        static_cast<AvahiLookupFlags>(0), &State::Resolved, self);
    if (resolver) state->resolvers.push_back(resolver);
  }

  static void Resolved(AvahiSServiceResolver*, AvahiIfIndex, AvahiProtocol,
                       AvahiResolverEvent event, const char* name, const char*, const char*,
                       const char*, const AvahiAddress* address, uint16_t port,
                       AvahiStringList* txt, AvahiLookupResultFlags, void* self) {
    auto* state = static_cast<State*>(self);
    if (event != AVAHI_RESOLVER_FOUND || !address || address->proto != AVAHI_PROTO_INET) return;
    MdnsService service;
    service.name = name ? name : "";
    service.address.s_addr = address->data.ipv4.address;
    service.port = port;
    for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
      char* key = nullptr;
      char* value = nullptr;
      size_t size = 0;
      if (avahi_string_list_get_pair(item, &key, &value, &size) != 0) continue;
      std::string lower = key;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (value) service.txt.emplace(lower, std::string(value, size));
      avahi_free(key);
      avahi_free(value);
    }
    state->found(service);
  }
};

MdnsBrowser::MdnsBrowser() = default;

MdnsBrowser::~MdnsBrowser() { Stop(); }

namespace {

void Silent(AvahiLogLevel, const char*) {}

}  // namespace

bool MdnsBrowser::Start(const LocalInterface& interface, const std::string& type, Found found,
                        std::string* error) {
  Stop();
  // Avahi writes its own lines to stderr, which is the host's or the user's.
  avahi_set_log_function(&Silent);
  auto state = std::make_unique<State>();
  state->interface = interface;
  state->found = std::move(found);
  state->poll = avahi_threaded_poll_new();
  if (!state->poll) {
    *error = "cannot start the mDNS browser";
    return false;
  }
  AvahiServerConfig config;
  avahi_server_config_init(&config);
  // A browser only listens and asks: it claims no name and publishes nothing,
  // so it never contends with the host's own responder.
  config.use_ipv6 = 0;
  config.publish_hinfo = 0;
  config.publish_addresses = 0;
  config.publish_workstation = 0;
  config.publish_domain = 0;
  config.disable_publishing = 1;
  config.enable_wide_area = 0;
  config.allow_interfaces = avahi_string_list_new(interface.name.c_str(), nullptr);
  int code = 0;
  state->server =
      avahi_server_new(avahi_threaded_poll_get(state->poll), &config, nullptr, nullptr, &code);
  avahi_server_config_free(&config);
  if (!state->server) {
    *error = std::string("cannot start the mDNS browser: ") + avahi_strerror(code);
    avahi_threaded_poll_free(state->poll);
    return false;
  }
  state->browser = avahi_s_service_browser_new(
      state->server, static_cast<AvahiIfIndex>(interface.index), AVAHI_PROTO_INET, type.c_str(),
      nullptr, static_cast<AvahiLookupFlags>(0), &State::Browsed, state.get());
  if (!state->browser || avahi_threaded_poll_start(state->poll) != 0) {
    *error =
        std::string("cannot browse mDNS: ") + avahi_strerror(avahi_server_errno(state->server));
    if (state->browser) avahi_s_service_browser_free(state->browser);
    avahi_server_free(state->server);
    avahi_threaded_poll_free(state->poll);
    return false;
  }
  m_state = std::move(state);
  return true;
}

void MdnsBrowser::Stop() {
  if (!m_state) return;
  avahi_threaded_poll_stop(m_state->poll);
  for (AvahiSServiceResolver* resolver : m_state->resolvers)
    avahi_s_service_resolver_free(resolver);
  avahi_s_service_browser_free(m_state->browser);
  avahi_server_free(m_state->server);
  avahi_threaded_poll_free(m_state->poll);
  m_state.reset();
}
