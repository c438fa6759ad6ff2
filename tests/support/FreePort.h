#pragma once
#include <cstdint>

namespace testsupport {

// A TCP port for a test to listen on later, free on 127.0.0.1 to 127.0.0.3
// (stations of one test bind 127.0.0.x with one port number).
//
// Tests run in parallel processes, and a port found free may be taken by
// another before the test listens on it: by another test's pick, or by an
// outgoing connection the system gives an ephemeral port. So the port is
// taken below the system's ephemeral range, and each pick is reserved for the
// life of the process by a lock file that every test process respects.
// 0 when none could be found.
std::uint16_t FreePort();

}  // namespace testsupport
