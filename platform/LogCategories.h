#pragma once
// The station's logging categories, for what a component drops or cannot
// do and has nobody to tell: "station.serial" (the serial ports and their
// reader threads), "station.requests" (the stack, its packets and their
// completions), "station.pronet" (the TCP links between stations). Turn one
// up with QT_LOGGING_RULES, e.g. "station.requests.debug=true".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerial)
Q_DECLARE_LOGGING_CATEGORY(lcRequests)
Q_DECLARE_LOGGING_CATEGORY(lcProNetwork)

#include <string>

namespace platform {
// The text of the exception being handled; call it inside a catch block.
std::string CurrentExceptionText();
}  // namespace platform
