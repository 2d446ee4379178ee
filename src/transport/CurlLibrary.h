// libcurl, loaded for good and initialised while an owner lives.
#pragma once

class CurlLibrary {
 public:
  // The first owner also pins libcurl in memory for the rest of the process:
  // a name look-up abandoned at a deadline finishes on a resolver thread of
  // libcurl's own, which must find libcurl's code still there even after the
  // host has unloaded this module.
  CurlLibrary();
  // libcurl counts inits and cleanups, so a host that uses libcurl itself
  // keeps its own.
  ~CurlLibrary();
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;
};
