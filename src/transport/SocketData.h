// One HTTP request to the bridge. A plain value: every queued request carries
// its own copies, so the worker never reads the light model.
#pragma once

#include <string>

struct SocketData {
  std::string protocol = "http";  // never read: the URL is always plain http
  std::string host;               // the bridge address, "hueBridgeIP"
  std::string port = "80";        // never read: the port comes from `host`
  std::string path;               // "/api/<user>/..."
  std::string method = "PUT";
  std::string body;
};
