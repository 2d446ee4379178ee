// The SSDP half of a bridge search in the bridge's own words (the protocol's
// search datagram and answer reader): where the datagram goes and what an
// answer says. Discovery itself only moves the datagrams; the add-on's search
// and the tools' both ask through this.
#pragma once

#include "transport/BridgeDiscovery.h"

// Sets `options` to search by SSDP for bridges and to read their answers.
void AskBridgesBySsdp(DiscoveryOptions* options);
