#include "platform/LogCategories.h"

Q_LOGGING_CATEGORY(lcSerial, "station.serial")
Q_LOGGING_CATEGORY(lcRequests, "station.requests")
Q_LOGGING_CATEGORY(lcProNetwork, "station.pronet")
