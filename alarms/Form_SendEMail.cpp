#include "alarms/Form_SendEMail.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFont>
#include <QFrame>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/Text.h"

namespace {

constexpr const char* kStartLine = "-- Start Session --------------------";
constexpr const char* kEndLine = "-- End Session --------------------";
constexpr long kDefaultSMTPPort = 25;
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kWholeTimeoutSeconds = 30;

// A text that could end a header line or an SMTP command early.
bool HasLineBreak(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Latin-1 bytes as UTF-8.
std::string Utf8FromLatin1(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (const unsigned char c : text) {
        if (c < 0x80) {
            result += static_cast<char>(c);
        } else {
            result += static_cast<char>(0xC0 | (c >> 6));
            result += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return result;
}

std::string Base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        result += kAlphabet[(v >> 18) & 63];
        result += kAlphabet[(v >> 12) & 63];
        result += kAlphabet[(v >> 6) & 63];
        result += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        result += kAlphabet[(v >> 18) & 63];
        result += kAlphabet[(v >> 12) & 63];
        result += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        result += '=';
    }
    return result;
}

// The subject as it goes into the header: plain when it is printable ASCII,
// otherwise UTF-8 encoded words of at most 75 characters, folded, each one
// ending at a character boundary.
std::string EncodeSubject(const std::string& subject)
{
    const bool plain = std::all_of(subject.begin(), subject.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7F;
    });
    if (plain) return subject;
    const std::string utf8 = Utf8FromLatin1(subject);
    constexpr std::size_t kBytesPerWord = 45;  // 60 base64 characters
    std::string result;
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t end = std::min(start + kBytesPerWord, utf8.size());
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        if (!result.empty()) result += "\r\n ";
        result += "=?UTF-8?B?" + Base64(utf8.substr(start, end - start)) + "?=";
        start = end;
    }
    return result;
}

// Line ends as CR LF: lone CRs and lone LFs become CR LF.
std::string WithCrLf(const std::string& text)
{
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            result += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

bool IsHostCharacter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '-' || c == '_';
}

// The URL of the server text: "host" (port 25), "host:port", an IPv6 address
// bare or in brackets, "[address]:port". Empty when the text names no host.
std::string ServerUrl(const std::string& server)
{
    std::string host = server;
    long port = kDefaultSMTPPort;
    bool ipv6 = false;
    auto readPort = [&port](const std::string& digits) {
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        port = std::stol(digits);
        return port > 0 && port <= 65535;
    };
    if (!server.empty() && server.front() == '[') {
        const std::size_t close = server.find(']');
        if (close == std::string::npos) return {};
        host = server.substr(1, close - 1);
        const std::string rest = server.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !readPort(rest.substr(1)))) return {};
        ipv6 = true;
    } else if (std::count(server.begin(), server.end(), ':') == 1) {
        const std::size_t colon = server.find(':');
        host = server.substr(0, colon);
        if (!readPort(server.substr(colon + 1))) return {};
    } else if (server.find(':') != std::string::npos) {
        ipv6 = true;
    }
    if (host.empty()) return {};
    for (const char c : host)
        if (!IsHostCharacter(c) && !(ipv6 && c == ':')) return {};
    return "smtp://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

struct TUpload {
    const std::string* data;
    std::size_t position;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* upload = static_cast<TUpload*>(user);
    const std::size_t n = std::min(size * count, upload->data->size() - upload->position);
    std::memcpy(buffer, upload->data->data() + upload->position, n);
    upload->position += n;
    return n;
}

int AbortWhenCut(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TMailSendCut*>(user)->cut.load() ? 1 : 0;
}

// The transfer's socket is kept where a cut can shut it down.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto* cut = static_cast<TMailSendCut*>(user);
    std::lock_guard<std::mutex> lock(cut->mutex);
    if (cut->cut) return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd >= 0) cut->socket = fd;
    return fd >= 0 ? fd : CURL_SOCKET_BAD;
}

int CloseSocket(void* user, curl_socket_t fd)
{
    auto* cut = static_cast<TMailSendCut*>(user);
    // Closed under the lock: a cut never shuts down a number reused meanwhile.
    std::lock_guard<std::mutex> lock(cut->mutex);
    if (cut->socket == fd) cut->socket = -1;
    return ::close(fd);
}

struct TCurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct TSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void TMailSendCut::Cut()
{
    std::lock_guard<std::mutex> lock(mutex);
    cut = true;
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

TSendEMailForm::TSendEMailForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ToolBar1_(new QToolBar(this)),
      CloseButton_(new QToolButton(ToolBar1_)),
      Splitter1_(new QFrame(ToolBar1_)),
      ClearButton_(new QToolButton(ToolBar1_)),
      Console_(new QPlainTextEdit(this))
{
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    setObjectName("SendEMailForm");
    setWindowTitle("Send E-Mail Message");
    setFixedSize(520, 320);

    ToolBar1_->setObjectName("ToolBar1");
    ToolBar1_->setMovable(false);
    CloseButton_->setObjectName("CloseButton");
    CloseButton_->setText("Close");
    ClearButton_->setObjectName("ClearButton");
    ClearButton_->setText("Clear Console");
    Splitter1_->setObjectName("Splitter1");
    Splitter1_->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    ToolBar1_->addWidget(CloseButton_);
    ToolBar1_->addWidget(Splitter1_);
    ToolBar1_->addWidget(ClearButton_);

    Console_->setObjectName("Console");
    Console_->setReadOnly(true);
    Console_->setLineWrapMode(QPlainTextEdit::NoWrap);
    Console_->setMaximumBlockCount(MaxConsoleLines);
    QFont font("Fixedsys");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    Console_->setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1_);
    layout->addWidget(Console_, 1);

    QObject::connect(CloseButton_, &QToolButton::clicked, this, [this] { CloseButtonClick(); });
    QObject::connect(ClearButton_, &QToolButton::clicked, this, [this] { ClearButtonClick(); });

    retryTimer_.OnTimeout = [this] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    };
    worker_ = std::thread([this] { WorkerLoop(); });
}

TSendEMailForm::~TSendEMailForm() { Shutdown(); }

void TSendEMailForm::Shutdown()
{
    if (shutDown_) return;
    shutDown_ = true;
    std::size_t queued = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        queued = queue_.size();
        queue_.clear();
        wake_.notify_all();
        const bool ended = idle_.wait_for(lock, ShutdownWait, [this] { return !sending_; });
        lock.unlock();
        if (!ended) cut_.Cut();
    }
    worker_.join();
    if (dropped_ > 0) ShutdownLine(DroppedText(dropped_));
    dropped_ = 0;
    if (queued > 0) ShutdownLine("Shutdown: " + std::to_string(queued) + " queued mails not sent");
}

void TSendEMailForm::ShutdownLine(const std::string& line)
{
    AddConsoleLine(line);
    std::fprintf(stderr, "%s: %s\n", "Send E-Mail Message", line.c_str());
}

std::string TSendEMailForm::DroppedText(std::uint32_t count)
{
    return count == 1 ? std::string("Mail queue full: the oldest mail dropped")
                      : "Mail queue full: the " + std::to_string(count) + " oldest mails dropped";
}

std::string TSendEMailForm::MailDateText(std::time_t time)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    localtime_r(&time, &local);
    const long offset = local.tm_gmtoff / 60;
    const long absOffset = offset < 0 ? -offset : offset;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                  local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
    return buffer;
}

void TSendEMailForm::SetRetryRule(const TMailRetryRule& rule)
{
    std::lock_guard<std::mutex> lock(mutex_);
    retryRule_ = rule;
}

void TSendEMailForm::SetSettingsNode(TXMLFile* settings) { Settings_ = settings; }

void TSendEMailForm::ReadSettingsXML()
{
    if (!Settings_) return;
    const TXMLNode* email = Settings_->GetNode("EMAIL", false);
    SMTPServerAddress = email ? email->strGetAttributeValue("SMTP_SERVER_ADDR", "") : std::string();
    UserID = email ? email->strGetAttributeValue("USER_ID", "") : std::string();
    SenderAddress = email ? email->strGetAttributeValue("SENDER_ADDRESS", "") : std::string();
    const TXMLNode* layout = Settings_->GetNode("LAYOUT", false);
    ShowConsole = layout && layout->i32GetAttributeValue("SHOW_EMAIL_CONSOLE", "0") != 0;
    AutoHideConsole = layout && layout->i32GetAttributeValue("AUTO_HIDE_EMAIL_CONSOLE", "0") != 0;
    if (!ShowConsole) hide();
}

void TSendEMailForm::SendEMail(const std::string& subject, const std::string& message,
                               const std::string& receiverAddress)
{
    TMailJob job;
    job.server = SMTPServerAddress;
    job.sender = SenderAddress;
    job.receiver = receiverAddress;
    job.subject = subject;
    job.message = message;
    const std::size_t at = SenderAddress.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : SenderAddress.substr(at + 1);
    if (domain.empty() || !std::all_of(domain.begin(), domain.end(), IsHostCharacter)) domain = "localhost";
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    job.messageId = "<" + std::to_string(micros) + "." + std::to_string(getpid()) + "." +
                    std::to_string(++messageCounter_) + "@" + domain + ">";
    job.queuedAt = platform::ProgramClock().Now();
    job.firedAt = WallClock ? WallClock() : std::time(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        // A storm of alarms must not queue hours of mail: the newest alarms
        // matter most.
        if (queue_.size() >= MaxQueuedMails) {
            queue_.pop_front();
            if (pending_ > 0) --pending_;
            MailsDropped(1);
        }
        queue_.push_back(std::move(job));
    }
    ++pending_;
    wake_.notify_one();
}

void TSendEMailForm::MailsDropped(std::uint32_t count)
{
    // The drops of one burst (one tick's alarms) make one line.
    if (dropped_ == 0)
        platform::PostToMain(this, [this] {
            if (dropped_ == 0) return;
            const std::string line = DroppedText(dropped_);
            dropped_ = 0;
            AddConsoleLine(line);
            if (ReportLine) ReportLine(line);
        });
    dropped_ += count;
}

bool TSendEMailForm::bIsSending() const { return pending_ > 0; }

std::size_t TSendEMailForm::QueuedCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void TSendEMailForm::LogLine(const std::string& line) { AddConsoleLine(line); }

void TSendEMailForm::AddConsoleLine(const std::string& line) { Console_->appendPlainText(platform::FromBytes(line)); }

void TSendEMailForm::SendStarted()
{
    AddConsoleLine(kStartLine);
    if (ShowConsole) show();
    CloseButton_->setEnabled(false);
    AddConsoleLine("Sending mail...");
}

void TSendEMailForm::SendEnded(const std::vector<std::string>& lines, bool final, const std::string& report)
{
    for (const std::string& line : lines) AddConsoleLine(line);
    if (ReportLine) ReportLine(report);
    if (AutoHideConsole && ShowConsole) hide();
    // Close is enabled again also when the window hides: the menu can show
    // it later, and it has no other way to close.
    CloseButton_->setEnabled(true);
    AddConsoleLine(kEndLine);
    AddConsoleLine("");
    AddConsoleLine("");
    if (final && pending_ > 0) --pending_;
}

namespace {

std::string DurationText(std::chrono::milliseconds span)
{
    if (span.count() >= 60000 && span.count() % 60000 == 0) return std::to_string(span.count() / 60000) + " min";
    return std::to_string((span.count() + 999) / 1000) + " s";
}

// Printable bytes of a server's line, bounded.
std::string ShownReply(const char* data, std::size_t size)
{
    constexpr std::size_t kLongest = 200;
    std::string line;
    for (std::size_t i = 0; i < size && line.size() < kLongest; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '\r' || c == '\n') break;
        line += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return line;
}

// The server's lines of one session: the last, and the last refusal (a
// 4xx or 5xx reply), which later lines (the reply to QUIT) do not replace.
struct TServerLines {
    std::string last;
    std::string refusal;
    // The line that answered the step which failed with that code.
    std::string ReplyTo(long code) const
    {
        const std::string digits = std::to_string(code);
        if (refusal.rfind(digits, 0) == 0) return refusal;
        if (last.rfind(digits, 0) == 0) return last;
        return digits;
    }
};

int KeepServerLine(CURL*, curl_infotype type, char* data, std::size_t size, void* user)
{
    if (type != CURLINFO_HEADER_IN) return 0;
    auto* lines = static_cast<TServerLines*>(user);
    lines->last = ShownReply(data, size);
    if (lines->last.size() >= 3 && (lines->last[0] == '4' || lines->last[0] == '5') &&
        std::isdigit(static_cast<unsigned char>(lines->last[1])) &&
        std::isdigit(static_cast<unsigned char>(lines->last[2])))
        lines->refusal = lines->last;
    return 0;
}

}  // namespace

TSendEMailForm::TAttempt TSendEMailForm::Attempt(const TMailJob& job, TMailSendCut& cut)
{
    if (HasLineBreak(job.subject) || HasLineBreak(job.receiver) || HasLineBreak(job.sender))
        return {TAttempt::Failed, "Refused: a line break in the subject or an address"};
    const std::string url = ServerUrl(job.server);
    if (url.empty()) return {TAttempt::Failed, "No valid SMTP server address: '" + job.server + "'"};
    if (job.receiver.empty()) return {TAttempt::Failed, "No receiver address"};
    // Dated when the mail was queued, the moment its alarm fired, whichever
    // attempt takes it.
    const std::string mailText = "Date: " + MailDateText(job.firedAt) + "\r\nFrom: " + job.sender + "\r\nTo: " + job.receiver +
                                 "\r\nSubject: " + EncodeSubject(job.subject) + "\r\nMessage-ID: " + job.messageId +
                                 "\r\nMIME-Version: 1.0"
                                 "\r\nContent-Type: text/plain; charset=UTF-8"
                                 "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                                 WithCrLf(Utf8FromLatin1(job.message));
    std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
    if (!curl) return {TAttempt::TryAgain, "Connection error: no transfer could be set up"};
    std::unique_ptr<curl_slist, TSlistDeleter> recipients(curl_slist_append(nullptr, job.receiver.c_str()));
    if (!recipients) return {TAttempt::TryAgain, "Connection error: no transfer could be set up"};
    TUpload upload{&mailText, 0};
    TServerLines serverLines;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, job.sender.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kWholeTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &AbortWhenCut);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cut);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &cut);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &cut);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // The server's lines reach the debug callback only.
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &KeepServerLine);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &serverLines);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK) return {TAttempt::Sent, {}};
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 400 && code < 600)
        return {code < 500 ? TAttempt::TryAgain : TAttempt::Failed,
                "Server reply: " + serverLines.ReplyTo(code)};
    return {TAttempt::TryAgain, std::string("Connection error: ") + (error[0] ? error : curl_easy_strerror(result))};
}

void TSendEMailForm::WorkerLoop()
{
    for (;;) {
        TMailJob job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                if (stopping_) return;
                if (!queue_.empty() && !held_) break;
                wake_.wait(lock);
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            sending_ = true;
        }
        platform::PostToMain(this, [this] { SendStarted(); });
        TAttempt attempt;
        try {
            attempt = Attempt(job, cut_);
        } catch (const std::exception& e) {
            attempt = {TAttempt::TryAgain, std::string("Connection error: ") + e.what()};
        }
        std::vector<std::string> lines;
        bool final = true;
        std::string mail = "Mail to " + job.receiver + " '" + job.subject + "': ";
        std::replace_if(mail.begin(), mail.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto now = platform::ProgramClock().Now();
            if (attempt.outcome == TAttempt::Sent) {
                lines = {"Mail sent OK!"};
                pause_ = std::chrono::milliseconds(0);
            } else {
                lines = {"Error During send!", attempt.reason};
                if (attempt.outcome == TAttempt::Failed || stopping_) {
                    lines.push_back("Not tried again");
                    if (attempt.outcome == TAttempt::Failed) pause_ = std::chrono::milliseconds(0);
                } else if (now - job.queuedAt >= retryRule_.KeepTrying) {
                    // The mails behind it are tried at once, each for its own time.
                    lines.push_back("Not sent: still failing after " + DurationText(retryRule_.KeepTrying));
                } else if (queue_.size() >= MaxQueuedMails) {
                    lines.push_back(DroppedText(1));
                } else {
                    // The server is not reached or not ready: the whole queue waits.
                    pause_ = pause_.count() == 0 ? retryRule_.FirstPause : std::min(2 * pause_, retryRule_.LongestPause);
                    held_ = true;
                    // The pause runs on the program's clock, on the main thread.
                    platform::PostToMain(this, [this, pause = pause_] { retryTimer_.Start(pause); });
                    lines.push_back("Trying again in " + DurationText(pause_));
                    queue_.push_front(std::move(job));
                    final = false;
                }
            }
            sending_ = false;
        }
        std::string report = mail;
        for (std::size_t i = 0; i < lines.size(); ++i) report += (i == 0 ? "" : " ") + lines[i];
        platform::PostToMain(this, [this, lines, final, report] { SendEnded(lines, final, report); });
        idle_.notify_all();
    }
}

void TSendEMailForm::FormShow()
{
    // Centred on the main window the first time it is shown.
    if (Centred_) return;
    Centred_ = true;
    if (QWidget* owner = MainWindow_ ? MainWindow_.data() : parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TSendEMailForm::CloseButtonClick() { hide(); }

void TSendEMailForm::ClearButtonClick() { Console_->clear(); }

void TSendEMailForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}
