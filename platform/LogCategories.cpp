#include "platform/LogCategories.h"

Q_LOGGING_CATEGORY(lcSerial, "station.serial")
Q_LOGGING_CATEGORY(lcRequests, "station.requests")
Q_LOGGING_CATEGORY(lcProNetwork, "station.pronet")

#include <exception>

namespace platform {

std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of no standard type";
    }
}

}  // namespace platform
