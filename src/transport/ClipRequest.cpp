#include "transport/ClipRequest.h"

BridgeRequest ClipRequest(const std::string& host, const std::string& user,
                          const std::string& method, const std::string& path,
                          const std::string& body) {
  BridgeRequest request;
  request.host = host;
  request.path = path;
  request.method = method;
  request.body = body;
  request.applicationKey = user;
  return request;
}

BridgeIdentity ClipIdentity(BridgeIdentity identity) {
  identity.https = true;
  return identity;
}
