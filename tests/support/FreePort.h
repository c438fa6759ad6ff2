#pragma once
// A TCP port for the stations of a test to listen on.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A port number free at the moment on each of the loopback addresses given.
// It is taken below the kernel's range of ephemeral ports where there is room,
// so that no outgoing connection of a test running beside this one takes it
// as its own end before the station binds it (as a port the kernel chose for
// a listener, and freed again, may be); each process starts its search at
// another place. 0 if none was found.
std::uint16_t FreeLoopbackPort(const std::vector<std::string>& addresses = {"127.0.0.1", "127.0.0.2", "127.0.0.3"});

}  // namespace testsupport
