// Where the bytes go: the bridge's address as the "hueBridgeIP" setting holds
// it, checked before it may become a URL's authority or a socket's peer. This
// is transport's, not the bridge's vocabulary: what it guards against is how
// resolvers and libcurl read a host name.
#pragma once

#include <string>

// A host name, dotted IPv4 address or bracketed IPv6 address, optionally
// followed by ":" and a port. Nothing else may become a URL's authority.
bool IsValidBridgeAddress(const std::string& address);

// The plain http URL of `path` on the bridge at `address`; the REST interface
// has no other scheme.
std::string BridgeUrl(const std::string& address, const std::string& path);

// The host part of a bridge address: without ":port" and without the brackets
// of an IPv6 address.
std::string HostOfBridgeAddress(const std::string& address);
