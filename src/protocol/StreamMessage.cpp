// Both format versions share the 16-byte header; version 2 appends the area's
// id and names channels of the area instead of lights.
#include "protocol/StreamMessage.h"

#include <cstring>
#include <utility>

namespace {

constexpr char kProtocolName[] = "HueStream";
constexpr size_t kProtocolNameSize = sizeof(kProtocolName) - 1;
constexpr uint8_t kLightDevice = 0x00;

uint8_t* PutUint16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value & 0xff);
  return out + 2;
}

uint16_t GetUint16(const uint8_t* in) {
  return static_cast<uint16_t>((static_cast<unsigned>(in[0]) << 8) | in[1]);
}

uint8_t* PutValues(uint8_t* out, const StreamChannel& channel) {
  for (uint16_t value : channel.values) out = PutUint16(out, value);
  return out;
}

uint8_t* PutHeader(uint8_t* out, uint8_t version, uint8_t sequence, StreamColourSpace space) {
  std::memcpy(out, kProtocolName, kProtocolNameSize);
  out += kProtocolNameSize;
  *out++ = version;
  *out++ = 0x00;  // minor version
  *out++ = sequence;
  *out++ = 0x00;
  *out++ = 0x00;
  *out++ = static_cast<uint8_t>(space);
  *out++ = 0x00;
  return out;
}

}  // namespace

size_t EncodeStreamMessageV1(uint8_t sequence, StreamColourSpace space, const StreamChannel* lights,
                             size_t count, uint8_t* out, size_t capacity) {
  const size_t size = kStreamHeaderSize + count * kStreamLightSize;
  if (size > capacity) return 0;
  uint8_t* next = PutHeader(out, 0x01, sequence, space);
  for (size_t i = 0; i < count; ++i) {
    *next++ = kLightDevice;
    next = PutUint16(next, lights[i].id);
    next = PutValues(next, lights[i]);
  }
  return size;
}

size_t EncodeStreamMessageV2(uint8_t sequence, StreamColourSpace space, const std::string& areaId,
                             const StreamChannel* channels, size_t count, uint8_t* out,
                             size_t capacity) {
  const size_t size = kStreamV2HeaderSize + count * kStreamV2ChannelSize;
  if (size > capacity || areaId.size() != kStreamAreaIdSize) return 0;
  for (size_t i = 0; i < count; ++i) {
    if (channels[i].id > 0xff) return 0;
  }
  uint8_t* next = PutHeader(out, 0x02, sequence, space);
  std::memcpy(next, areaId.data(), kStreamAreaIdSize);
  next += kStreamAreaIdSize;
  for (size_t i = 0; i < count; ++i) {
    *next++ = static_cast<uint8_t>(channels[i].id);
    next = PutValues(next, channels[i]);
  }
  return size;
}

bool DecodeStreamMessage(const uint8_t* data, size_t size, DecodedStreamMessage* message) {
  if (size < kStreamHeaderSize || std::memcmp(data, kProtocolName, kProtocolNameSize) != 0) {
    return false;
  }
  const uint8_t version = data[9];
  const uint8_t space = data[14];
  if (data[10] != 0x00 || space > static_cast<uint8_t>(StreamColourSpace::kXyBrightness)) {
    return false;
  }
  DecodedStreamMessage decoded;
  decoded.version = version;
  decoded.sequence = data[11];
  decoded.space = static_cast<StreamColourSpace>(space);
  const uint8_t* next = data + kStreamHeaderSize;
  size_t entrySize = 0;
  if (version == 1) {
    entrySize = kStreamLightSize;
  } else if (version == 2) {
    if (size < kStreamV2HeaderSize) return false;
    decoded.areaId.assign(reinterpret_cast<const char*>(next), kStreamAreaIdSize);
    next += kStreamAreaIdSize;
    entrySize = kStreamV2ChannelSize;
  } else {
    return false;
  }
  const size_t body = size - static_cast<size_t>(next - data);
  if (body % entrySize != 0) return false;
  for (size_t i = 0; i < body / entrySize; ++i, next += entrySize) {
    StreamChannel channel;
    const uint8_t* values = next;
    if (version == 1) {
      if (next[0] != kLightDevice) return false;
      channel.id = GetUint16(next + 1);
      values = next + 3;
    } else {
      channel.id = next[0];
      values = next + 1;
    }
    for (int v = 0; v < 3; ++v) channel.values[v] = GetUint16(values + 2 * v);
    decoded.channels.push_back(channel);
  }
  *message = std::move(decoded);
  return true;
}
