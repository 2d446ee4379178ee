// A name server that stops answering: getaddrinfo() of this program answers
// one reserved name with a loopback address for the first look-ups it is
// allowed, then holds every later one until released, as a resolver that has
// gone quiet does; every other name goes to the C library. No packet leaves.
#pragma once

#include <string>

namespace fading_resolver {

// A name under the reserved ".invalid" domain that the look-ups ask for.
constexpr const char* kFadingName = "fading-resolver.invalid";

// Whether libcurl's look-ups reach the getaddrinfo() of this program; when
// they do not, a test must not use the name.
bool Interposed();
// From now on the name stands for `address` for `answers` more look-ups;
// the look-ups after them are held. Counts the look-ups from zero again.
void AnswerWith(const std::string& address, int answers);
// The look-ups of the name since AnswerWith, answered or held.
int LookUps();
// Lets every held look-up fail at once, and every later one until the next
// AnswerWith.
void Release();

}  // namespace fading_resolver
