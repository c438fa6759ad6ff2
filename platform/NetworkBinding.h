#pragma once
// The local IPv4 address that the station's TCP side binds to: its server
// listens there and its outgoing links leave from there. The environment
// variable STATION_BIND_ADDRESS sets it (for example "127.0.0.2"); unset or
// empty means every local address. A host that runs several stations gives
// each its own address, since they all use the same port number.
#include <string>

namespace platform {

inline constexpr const char* BindAddressVariable = "STATION_BIND_ADDRESS";

// The setting's value, or the empty text for "all addresses".
std::string NetworkBindAddress();

}  // namespace platform
