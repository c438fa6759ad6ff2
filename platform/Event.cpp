#include "platform/Event.h"

#include <QDebug>

#include "platform/LogCategories.h"

namespace platform::detail {

void ReportListenerFailure()
{
    qWarning() << "a listener of an event failed:" << CurrentExceptionText().c_str();
}

}  // namespace platform::detail
