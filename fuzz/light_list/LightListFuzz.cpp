// The bridge's light list and its answers to changes, read with the light
// list's bounds in place: whatever a bridge sends within the reply cap, the
// plug-in keeps at most kMaxLights lights with ids of at most kMaxIdLength
// characters, none twice, and reads every answer without throwing; the newer
// API's answers about entertainment configurations never give more channels
// than a stream message holds.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "protocol/BridgeAnswer.h"
#include "protocol/EntertainmentConfiguration.h"
#include "protocol/LightList.h"
#include "protocol/StreamMessage.h"
#include "transport/CurlExchange.h"

namespace {

// The members of the reply as a JSON reader of its own sees them, or -1 when
// it reads no object (also for leading white space it does not skip, where
// the plug-in's reader strips more).
long MembersOf(const std::string& reply) {
  Json::Value root;
  Json::Reader reader;
  try {
    if (!reader.parse(reply, root, false) || !root.isObject()) return -1;
  } catch (const std::exception&) {
    return -1;
  }
  return static_cast<long>(root.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nothing past the cap reaches a parser: the exchange abandons it.
  if (size > CurlExchange::kLightListReplyCap) return 0;
  const std::string reply(reinterpret_cast<const char*>(data), size);

  const LightList list = ParseLightList(reply);
  FUZZ_CHECK(list.entries.size() <= LightList::kMaxLights, "no more lights than a bridge holds");
  if (!list.parsed || list.errorAnswer || !list.listed) {
    FUZZ_CHECK(list.entries.empty() && list.overLimit == 0, "no lights from what is not a list");
    FUZZ_CHECK(!list.Whole(), "only a list is whole");
  }
  // Every member is an entry or counted as left out, so a whole list has
  // them all.
  const long members = MembersOf(reply);
  if (list.listed && members >= 0) {
    FUZZ_CHECK(static_cast<long>(list.entries.size() + list.overLimit) == members,
               "every member is kept or counted as left out");
  }
  std::set<std::string> ids;
  for (const LightListEntry& entry : list.entries) {
    FUZZ_CHECK(entry.id.size() <= LightList::kMaxIdLength, "no id longer than a bridge's");
    FUZZ_CHECK(ids.insert(entry.id).second, "each member once");
  }

  // The same bytes as an answer to a change: read, never thrown on.
  for (const BridgeError& error : BridgeErrors(reply)) {
    FUZZ_CHECK(error.address.size() <= reply.size() && error.description.size() <= reply.size(),
               "an error's texts come from the answer");
  }
  // And as an answer about an entertainment area.
  const GroupAnswer group = ReadGroupAnswer(reply);
  FUZZ_CHECK(group.json || (!group.refused && group.lights.empty() && group.type.empty()),
             "text that is not JSON says nothing");

  // And as the newer API's answers: configurations, services and lights.
  const ConfigurationList configurations = ReadEntertainmentConfigurations(reply);
  const std::map<std::string, std::string> serviceLights = ReadServiceLights(reply);
  const std::map<std::string, std::string> olderIds = ReadOlderLightIds(reply);
  for (const EntertainmentConfiguration& configuration : configurations.configurations) {
    FUZZ_CHECK(IsClipResourceId(configuration.id), "a configuration has a resource id");
    FUZZ_CHECK(configuration.channels.size() <= kStreamMaxChannels,
               "no more channels than a message holds");
    FUZZ_CHECK(ChannelLights(configuration, serviceLights, olderIds).size() <=
                   configuration.channels.size(),
               "no channel gives two lights");
  }
  for (const auto& older : olderIds) {
    FUZZ_CHECK(!older.second.empty() && older.second.find('/') == std::string::npos,
               "an older light id is one path segment");
  }
  return 0;
}
