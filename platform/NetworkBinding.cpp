#include "platform/NetworkBinding.h"

#include <cstdlib>

namespace platform {

std::string NetworkBindAddress()
{
    const char* value = std::getenv(BindAddressVariable);
    return value ? std::string(value) : std::string();
}

}  // namespace platform
