#include "MdnsResponder.h"

#include <arpa/inet.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-core/core.h>
#include <avahi-core/log.h>
#include <avahi-core/publish.h>
#include <net/if.h>

#include <condition_variable>
#include <mutex>

struct MdnsResponder::State {
  Service service;
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  AvahiThreadedPoll* poll = nullptr;
  AvahiServer* server = nullptr;
  AvahiSEntryGroup* group = nullptr;
  mutable std::mutex lock;
  mutable std::condition_variable changed;
  bool announced = false;

  // Runs on the poll's thread (and once inside avahi_server_new).
  static void ServerChanged(AvahiServer* server, AvahiServerState state, void* self) {
    auto* me = static_cast<State*>(self);
    if (state != AVAHI_SERVER_RUNNING || me->group) return;
    me->group = avahi_s_entry_group_new(server, &State::GroupChanged, self);
    if (!me->group) return;
    AvahiAddress address{};
    address.proto = AVAHI_PROTO_INET;
    inet_pton(AF_INET, me->service.address.c_str(), &address.data.ipv4.address);
    std::string host = me->service.hostName + ".local";
    AvahiStringList* txt = nullptr;
    for (auto it = me->service.txt.rbegin(); it != me->service.txt.rend(); ++it)
      txt = avahi_string_list_add(txt, it->c_str());
    // No reverse record: several responders share the address 127.0.0.1.
    avahi_server_add_address(server, me->group, me->interface, AVAHI_PROTO_INET,
                             AVAHI_PUBLISH_NO_REVERSE, host.c_str(), &address);
    avahi_server_add_service_strlst(server, me->group, me->interface, AVAHI_PROTO_INET,
                                    static_cast<AvahiPublishFlags>(0), me->service.instance.c_str(),
                                    me->service.type.c_str(), nullptr, host.c_str(),
                                    static_cast<uint16_t>(me->service.port), txt);
    avahi_string_list_free(txt);
    avahi_s_entry_group_commit(me->group);
  }

  static void GroupChanged(AvahiServer*, AvahiSEntryGroup*, AvahiEntryGroupState state,
                           void* self) {
    auto* me = static_cast<State*>(self);
    if (state != AVAHI_ENTRY_GROUP_ESTABLISHED) return;
    {
      std::lock_guard<std::mutex> guard(me->lock);
      me->announced = true;
    }
    me->changed.notify_all();
  }
};

MdnsResponder::MdnsResponder() = default;

MdnsResponder::~MdnsResponder() { Stop(); }

namespace {

void Silent(AvahiLogLevel, const char*) {}

}  // namespace

bool MdnsResponder::Start(const Service& service, std::string* error) {
  Stop();
  // Avahi writes its own lines to stderr, which is the host's or the user's.
  avahi_set_log_function(&Silent);
  auto state = std::make_unique<State>();
  state->service = service;
  state->interface = static_cast<AvahiIfIndex>(if_nametoindex(service.interfaceName.c_str()));
  if (state->interface == 0) {
    *error = "no interface " + service.interfaceName;
    return false;
  }
  state->poll = avahi_threaded_poll_new();
  if (!state->poll) {
    *error = "cannot start the mDNS responder";
    return false;
  }
  AvahiServerConfig config;
  avahi_server_config_init(&config);
  config.host_name = avahi_strdup(service.hostName.c_str());
  config.use_ipv6 = 0;
  config.publish_hinfo = 0;
  config.publish_addresses = 0;  // the service's own address record instead, without reverse
  config.publish_workstation = 0;
  config.publish_domain = 0;
  config.enable_wide_area = 0;
  config.allow_interfaces = avahi_string_list_new(service.interfaceName.c_str(), nullptr);
  int code = 0;
  state->server = avahi_server_new(avahi_threaded_poll_get(state->poll), &config,
                                   &State::ServerChanged, state.get(), &code);
  avahi_server_config_free(&config);
  if (!state->server || avahi_threaded_poll_start(state->poll) != 0) {
    *error = std::string("cannot start the mDNS responder: ") + avahi_strerror(code);
    if (state->server) avahi_server_free(state->server);
    avahi_threaded_poll_free(state->poll);
    return false;
  }
  m_state = std::move(state);
  return true;
}

void MdnsResponder::Stop() {
  if (!m_state) return;
  avahi_threaded_poll_stop(m_state->poll);
  avahi_server_free(m_state->server);  // frees the entry group too
  avahi_threaded_poll_free(m_state->poll);
  m_state.reset();
}

bool MdnsResponder::WaitUntilAnnounced(std::chrono::milliseconds timeout) const {
  if (!m_state) return false;
  std::unique_lock<std::mutex> guard(m_state->lock);
  return m_state->changed.wait_for(guard, timeout, [this] { return m_state->announced; });
}
