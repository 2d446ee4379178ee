// Name look-ups that hang: getaddrinfo() of this program answers one reserved
// name only when released, and passes every other name to the C library. It
// stands for a resolver that does not answer, without a packet leaving.
#pragma once

namespace stalled_resolver {

// A name under the reserved ".invalid" domain that the look-up holds.
constexpr const char* kStalledName = "stalled-resolver.invalid";

// Whether libcurl's look-ups reach the getaddrinfo() of this program; when
// they do not, a test must not try the name at all.
bool Interposed();
// Lets every held look-up fail at once, now and from now on.
void Release();

}  // namespace stalled_resolver
