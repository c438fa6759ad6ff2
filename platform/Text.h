#pragma once
// Byte-string conventions at the widget edge.
//
// Protocol, file and display texts are std::string holding 8-bit bytes; they
// become QString only where a widget shows them, always through Latin-1, so
// no byte is ever reinterpreted as UTF-8.
//
// File names are different: on Linux a file name is a string of bytes in the
// file system's own encoding (UTF-8), and Qt's file dialogs speak QString. A
// path goes to and from Qt only through FromFileName/ToFileName, so that
// "Süd Ωmega.vwp" chosen in a dialog names that very file; the Latin-1
// helpers would turn it into "S\xfcd ?mega.vwp".
#include <QFile>
#include <QString>
#include <cstddef>
#include <string>

namespace platform {

// Texts that come from a peer or a file (slave names, port labels, units)
// may be of any length; what is measured, laid out or drawn of them is cut
// to this many characters first. The data keeps the text as received.
inline constexpr std::size_t kMaxShownText = 255;

// The text cut to the bound (one byte is one character: see FromBytes).
inline std::string ShownText(const std::string& text, std::size_t bound = kMaxShownText)
{
    return text.size() <= bound ? text : text.substr(0, bound);
}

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

// A path (bytes of the file system) as Qt names it.
inline QString FromFileName(const std::string& path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

// The bytes of the file system for a path that Qt named (a dialog's choice).
inline std::string ToFileName(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

}  // namespace platform
