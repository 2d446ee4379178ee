// The messages of the bridge's entertainment stream ("HueStream"), written
// into the caller's buffer so that the frame streamer never allocates, and read
// back by the stream double and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class StreamColourSpace : uint8_t { kRgb = 0x00, kXyBrightness = 0x01 };

// One light (format version 1) or one channel (version 2): three 16-bit
// values, R G B or x y brightness, each 0 to 0xffff.
struct StreamChannel {
  uint16_t id = 0;  // the light id, or the channel id (0 to 255) in version 2
  uint16_t values[3] = {0, 0, 0};
};

constexpr size_t kStreamHeaderSize = 16;
constexpr size_t kStreamLightSize = 9;
constexpr size_t kStreamAreaIdSize = 36;
constexpr size_t kStreamV2HeaderSize = kStreamHeaderSize + kStreamAreaIdSize;
constexpr size_t kStreamV2ChannelSize = 7;
// An entertainment area holds at most 20 channels; version 1 areas fewer.
constexpr size_t kStreamMaxChannels = 20;
constexpr size_t kStreamMaxMessageSize = kStreamHeaderSize + kStreamMaxChannels * kStreamLightSize;

// Each returns the message's size, or 0 (nothing usable written) when it does
// not fit in `capacity`, a version 2 channel id exceeds one byte or the area id
// is not 36 characters long.
size_t EncodeStreamMessageV1(uint8_t sequence, StreamColourSpace space, const StreamChannel* lights,
                             size_t count, uint8_t* out, size_t capacity);
size_t EncodeStreamMessageV2(uint8_t sequence, StreamColourSpace space, const std::string& areaId,
                             const StreamChannel* channels, size_t count, uint8_t* out,
                             size_t capacity);

struct DecodedStreamMessage {
  int version = 0;
  uint8_t sequence = 0;
  StreamColourSpace space = StreamColourSpace::kRgb;
  std::string areaId;  // version 2 only
  std::vector<StreamChannel> channels;
};

// False for anything that is not one whole message of version 1 or 2.
bool DecodeStreamMessage(const uint8_t* data, size_t size, DecodedStreamMessage* message);
