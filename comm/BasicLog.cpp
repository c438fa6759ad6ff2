#include "comm/BasicLog.h"

#include <QDateTime>
#include <QLocale>

#include "platform/Text.h"

TBasicLogItem::TBasicLogItem(const std::string& text)
    : Text(text)
{
    const QDateTime now = QDateTime::currentDateTime();
    Date = platform::ToBytes(QLocale::system().toString(now.date(), QLocale::ShortFormat));
    Time = platform::ToBytes(now.time().toString(QStringLiteral("HH:mm:ss")));
}

TBasicLog::TBasicLog(const std::string& name, std::uint32_t itemLimit)
    : Items(new TLogItemList), Name(name), ItemLimit(itemLimit)
{
}

TBasicLog::~TBasicLog() { delete Items; }

void TBasicLog::Trim()
{
    if (TrimCount == 0) TrimCount = 1;
    if (ItemLimit < TrimCount) ItemLimit = TrimCount + 1;
    const std::uint32_t keep = ItemLimit - TrimCount;
    while (Items->GetCount() > keep) Items->Delete(0);
}

void TBasicLog::AddLine(const std::string& text)
{
    auto* item = new TBasicLogItem(text);
    Trim();
    Items->Add(item, "");
}

TBasicLogItem* TBasicLog::GetItem(std::uint32_t index) const { return Items->GetData(index); }

std::uint32_t TBasicLog::GetCount() const { return Items->GetCount(); }

TBasicLogCollection::TBasicLogCollection()
    : Logs(new TBasicLogList)
{
}

TBasicLogCollection::~TBasicLogCollection() { delete Logs; }

TBasicLog* TBasicLogCollection::FindLog(const std::string& name) const { return Logs->Find(name); }

void TBasicLogCollection::AddLog(const std::string& name)
{
    if (Logs->Find(name)) return;
    Logs->Add(new TBasicLog(name, 100), name);
}
