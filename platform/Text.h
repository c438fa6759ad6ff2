#pragma once
// Byte-string conventions at the widget edge.
//
// Protocol, file and display texts are std::string holding 8-bit bytes; they
// become QString only where a widget shows them, always through Latin-1, so
// no byte is ever reinterpreted as UTF-8.
#include <QString>
#include <string>

namespace platform {

inline QString FromBytes(const std::string& bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Characters beyond Latin-1 become '?'.
inline std::string ToBytes(const QString& text)
{
    const QByteArray latin1 = text.toLatin1();
    return std::string(latin1.constData(), static_cast<std::size_t>(latin1.size()));
}

}  // namespace platform
