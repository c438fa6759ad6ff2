// The e-mail window against a real SMTP server on loopback: what arrives
// (envelope, headers, CR LF body, encoded subject, a line of a single dot),
// refused line breaks in subject and addresses, two sends in order with
// their console lines together, a server that answers 451 for a while, one
// that refuses for good, one that is absent and comes back, a silent server
// that neither freezes the main thread nor holds up closing, the bounded
// queue and console, showing and hiding, and tolerant reading of the settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "alarms/Form_SendEMail.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "platform/Clock.h"
#include "support/FreePort.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using testsupport::ReadFileBytes;
using testsupport::TestDirectory;
using testsupport::WaitFor;

namespace {

// An SMTP server on a free loopback port that writes each mail it takes to
// NNN.eml in a directory: "MAIL FROM:" and "RCPT TO:" lines, an empty line,
// then the data exactly as received.
// Each DATA is counted in the file "attempts"; while the file "reply" holds
// a reply, the mail is refused with it.
const char* const kServerScript = R"PY(
import os, socket, sys
from aiosmtpd.controller import Controller

out = sys.argv[1]
wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 0

class Handler:
    def __init__(self):
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        try:
            with open(os.path.join(out, "..", "rcpt")) as f:
                reply = f.read().strip()
        except OSError:
            reply = ""
        if reply:
            return reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with open(os.path.join(out, "..", "attempts"), "a") as f:
            f.write("x\n")
        try:
            with open(os.path.join(out, "..", "reply")) as f:
                reply = f.read().strip()
        except OSError:
            reply = ""
        if reply:
            return reply
        self.count += 1
        path = os.path.join(out, "%03d.eml" % self.count)
        with open(path + ".tmp", "wb") as f:
            f.write(b"MAIL FROM:" + envelope.mail_from.encode() + b"\n")
            for r in envelope.rcpt_tos:
                f.write(b"RCPT TO:" + r.encode() + b"\n")
            f.write(b"\n")
            f.write(envelope.original_content)
        os.rename(path + ".tmp", path)
        return "250 OK"

port = wanted
if not port:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
controller = Controller(Handler(), hostname="127.0.0.1", port=port)
controller.start()
print("READY", port, flush=True)
sys.stdin.read()
controller.stop()
)PY";

class SmtpServer {
public:
    // On the given loopback port, else on a free one.
    explicit SmtpServer(int port = 0) : dir_("smtp")
    {
        std::ofstream(dir_.File("server.py")) << kServerScript;
        std::filesystem::create_directory(dir_.Path() / "mail");
        process_.setProgram("/usr/bin/python3");
        process_.setArguments({QString::fromStdString(dir_.File("server.py")),
                               QString::fromStdString((dir_.Path() / "mail").string()), QString::number(port)});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) return;
        std::string output;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && output.find('\n') == std::string::npos) {
            process_.waitForReadyRead(200);
            output += process_.readAllStandardOutput().toStdString();
        }
        if (output.rfind("READY ", 0) == 0) port_ = std::stoi(output.substr(6));
    }
    ~SmtpServer()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    int Port() const { return port_; }
    // The reply to every DATA from now on; empty: take the mails.
    void Refuse(const std::string& reply) { std::ofstream(dir_.File("reply")) << reply << "\n"; }
    // The reply to every RCPT TO from now on; empty: take the receivers.
    void RefuseReceiver(const std::string& reply) { std::ofstream(dir_.File("rcpt")) << reply << "\n"; }
    // The DATA commands received, taken or refused.
    std::size_t Attempts() const
    {
        const std::string text = ReadFileBytes(dir_.File("attempts"));
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The mails received so far, in the order they arrived.
    std::vector<std::string> Mails() const
    {
        std::vector<std::string> result;
        for (int i = 1;; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%03d.eml", i);
            const auto path = dir_.Path() / "mail" / name;
            if (!std::filesystem::exists(path)) break;
            result.push_back(ReadFileBytes(path.string()));
        }
        return result;
    }

private:
    TestDirectory dir_;
    QProcess process_;
    int port_ = 0;
};

// A loopback port where nothing listens (reserved: no other test listens there).
int ClosedPort()
{
    return testsupport::FreePort();
}

// Settings as EMAIL and LAYOUT nodes; an empty value leaves the key out.
struct Settings {
    std::string server;
    std::string sender = "station@plant.test";
    std::string show = "0";
    std::string autoHide = "0";
};

void FillSettings(TXMLFile& file, const Settings& s)
{
    TXMLNode* email = file.AddNode("EMAIL");
    if (!s.server.empty()) email->AddAttribute("SMTP_SERVER_ADDR", s.server);
    email->AddAttribute("USER_ID", "operator");
    if (!s.sender.empty()) email->AddAttribute("SENDER_ADDRESS", s.sender);
    TXMLNode* layout = file.AddNode("LAYOUT");
    if (!s.show.empty()) layout->AddAttribute("SHOW_EMAIL_CONSOLE", s.show);
    if (!s.autoHide.empty()) layout->AddAttribute("AUTO_HIDE_EMAIL_CONSOLE", s.autoHide);
}

std::vector<std::string> ConsoleLines(TSendEMailForm& form)
{
    std::vector<std::string> lines;
    const std::string text = form.findChild<QPlainTextEdit*>("Console")->toPlainText().toStdString();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> Session(const std::string& outcome)
{
    return {"-- Start Session --------------------", "Sending mail...", outcome, "-- End Session --------------------",
            "", ""};
}

// A failed attempt: its reason and what comes next.
std::vector<std::string> Failure(const std::string& reason, const std::string& next)
{
    return {"-- Start Session --------------------", "Sending mail...", "Error During send!", reason, next,
            "-- End Session --------------------", "", ""};
}

std::vector<std::string> Join(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::string> result = a;
    result.insert(result.end(), b.begin(), b.end());
    return result;
}

// The header block of a received mail (after the envelope lines).
std::string Headers(const std::string& mail)
{
    const std::size_t start = mail.find("\n\n") + 2;
    return mail.substr(start, mail.find("\r\n\r\n", start) + 2 - start);
}
std::string Body(const std::string& mail) { return mail.substr(mail.find("\r\n\r\n") + 4); }

class SendEMailTest : public ::testing::Test {
protected:
    // What the window reports to the station's log is kept in reports.
    SendEMailTest()
    {
        form_.ReportLine = [this](const std::string& line) { reports.push_back(line); };
    }
    void Configure(const Settings& s)
    {
        FillSettings(settings_, s);
        form_.SetSettingsNode(&settings_);
        form_.ReadSettingsXML();
    }
    bool WaitUntilDone(std::chrono::milliseconds timeout = 40s)
    {
        return WaitFor([this] { return !form_.bIsSending(); }, timeout);
    }

    TXMLFile settings_;
    TSendEMailForm form_;
    std::vector<std::string> reports;
};

TEST_F(SendEMailTest, PlainMailArrivesWithHeadersAndCrLfBody)
{
    SmtpServer server;
    ASSERT_NE(server.Port(), 0) << "the loopback SMTP server did not start";
    Configure({server.Address()});

    form_.SendEMail("Pump 3 alarm", "Level high\nat 12:00:01\n.\nend", "operator@plant.test");
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(ConsoleLines(form_), Session("Mail sent OK!"));

    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].rfind("MAIL FROM:station@plant.test\nRCPT TO:operator@plant.test\n\n", 0), 0u) << mails[0];
    const std::string headers = Headers(mails[0]);
    EXPECT_NE(headers.find("\r\nFrom: station@plant.test\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("\r\nTo: operator@plant.test\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("\r\nSubject: Pump 3 alarm\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("\r\nMessage-ID: <"), std::string::npos) << headers;
    EXPECT_NE(headers.find("@plant.test>\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.rfind("Date: ", 0), 0u) << headers;
    // The body's line ends are CR LF and a line of a single dot is kept.
    EXPECT_EQ(Body(mails[0]).substr(0, 35), "Level high\r\nat 12:00:01\r\n.\r\nend\r\n");
}

TEST_F(SendEMailTest, NonAsciiTextsAreEncoded)
{
    SmtpServer server;
    ASSERT_NE(server.Port(), 0);
    Configure({server.Address()});

    // Latin-1 bytes: "Kühlung fällt aus" and a body "Temperatur 40 °C".
    form_.SendEMail("K\xFChlung f\xE4llt aus", "Temperatur 40 \xB0" "C", "operator@plant.test");
    ASSERT_TRUE(WaitUntilDone());
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    // base64 of the UTF-8 text "Kühlung fällt aus".
    EXPECT_NE(Headers(mails[0]).find("\r\nSubject: =?UTF-8?B?S8O8aGx1bmcgZsOkbGx0IGF1cw==?=\r\n"), std::string::npos)
        << Headers(mails[0]);
    EXPECT_EQ(Body(mails[0]).substr(0, 17), "Temperatur 40 \xC2\xB0" "C");
}

struct InjectionCase {
    std::string name;
    std::string subject;
    std::string receiver;
    std::string sender;
};
void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.name; }

class SendEMailInjection : public SendEMailTest, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(SendEMailInjection, RefusedWithErrorAndNothingSent)
{
    SmtpServer server;
    ASSERT_NE(server.Port(), 0);
    Settings s{server.Address()};
    s.sender = GetParam().sender;
    Configure(s);

    form_.SendEMail(GetParam().subject, "body", GetParam().receiver);
    // A good mail after it shows that the refused one never reached the server.
    form_.SenderAddress = "station@plant.test";
    form_.SendEMail("after", "body", "operator@plant.test");
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(ConsoleLines(form_),
              Join(Failure("Refused: a line break in the subject or an address", "Not tried again"),
                   Session("Mail sent OK!")));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].find("\r\nSubject: after\r\n"), std::string::npos);
    EXPECT_EQ(mails[0].find("Bcc"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    LineBreaks, SendEMailInjection,
    ::testing::Values(InjectionCase{"CrLfInSubject", "Alarm\r\nBcc: other@plant.test", "operator@plant.test",
                                    "station@plant.test"},
                      InjectionCase{"LfInSubject", "Alarm\nBcc: other@plant.test", "operator@plant.test",
                                    "station@plant.test"},
                      InjectionCase{"CrInReceiver", "Alarm", "operator@plant.test\rBcc: other@plant.test",
                                    "station@plant.test"},
                      InjectionCase{"LfInSender", "Alarm", "operator@plant.test",
                                    "station@plant.test\nBcc: other@plant.test"}),
    [](const ::testing::TestParamInfo<InjectionCase>& info) { return info.param.name; });

TEST_F(SendEMailTest, TwoSendsStayInOrderWithTheirLinesTogether)
{
    SmtpServer server;
    ASSERT_NE(server.Port(), 0);
    Configure({server.Address()});

    form_.SendEMail("first", "one", "a@plant.test");
    form_.SendEMail("second", "two", "b@plant.test");
    EXPECT_TRUE(form_.bIsSending());
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(ConsoleLines(form_), Join(Session("Mail sent OK!"), Session("Mail sent OK!")));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_NE(mails[0].find("RCPT TO:a@plant.test\n"), std::string::npos);
    EXPECT_NE(mails[0].find("\r\nSubject: first\r\n"), std::string::npos);
    EXPECT_NE(mails[1].find("RCPT TO:b@plant.test\n"), std::string::npos);
    EXPECT_NE(mails[1].find("\r\nSubject: second\r\n"), std::string::npos);
}

struct FailureCase {
    std::string name;
    std::string server;  // "CLOSED" stands for a loopback port where nothing listens
    std::string receiver;
    std::string reason;  // the start of the line after "Error During send!"
    std::string next;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class SendEMailFailure : public SendEMailTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SendEMailFailure, ReportsErrorWithoutBlocking)
{
    std::string server = GetParam().server;
    if (server == "CLOSED") server = "127.0.0.1:" + std::to_string(ClosedPort());
    Configure({server});
    // A passing failure is given up at once here.
    form_.SetRetryRule({10ms, 10ms, 0ms});

    form_.SendEMail("Alarm", "body", GetParam().receiver);
    // The call only queues the mail: the outcome comes later, from the
    // worker through the event loop.
    EXPECT_TRUE(form_.bIsSending());
    EXPECT_EQ(ConsoleLines(form_), std::vector<std::string>{""});
    ASSERT_TRUE(WaitUntilDone(35s));
    std::vector<std::string> lines = ConsoleLines(form_);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3].rfind(GetParam().reason, 0), 0u) << lines[3];
    lines[3] = GetParam().reason;
    EXPECT_EQ(lines, Failure(GetParam().reason, GetParam().next));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Mail to " + GetParam().receiver + " 'Alarm': Error During send! " + GetParam().reason, 0),
              0u)
        << reports[0];
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SendEMailFailure,
    ::testing::Values(FailureCase{"ClosedPort", "CLOSED", "operator@plant.test", "Connection error: ",
                                  "Not sent: still failing after 0 s"},
                      FailureCase{"EmptyServer", "", "operator@plant.test", "No valid SMTP server address: ''",
                                  "Not tried again"},
                      FailureCase{"EmptyReceiver", "CLOSED", "", "No receiver address", "Not tried again"},
                      FailureCase{"PortNotANumber", "127.0.0.1:smtp", "operator@plant.test",
                                  "No valid SMTP server address: '127.0.0.1:smtp'", "Not tried again"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The console lines holding a text.
std::size_t CountLines(TSendEMailForm& form, const std::string& text)
{
    const auto lines = ConsoleLines(form);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The subjects of the mails received, in order.
std::vector<std::string> Subjects(const SmtpServer& server)
{
    std::vector<std::string> subjects;
    for (const std::string& mail : server.Mails()) {
        const std::size_t at = mail.find("\r\nSubject: ") + 11;
        subjects.push_back(mail.substr(at, mail.find("\r\n", at) - at));
    }
    return subjects;
}

TEST_F(SendEMailTest, TemporaryRefusalIsTriedAgainUntilTakenOnce)
{
    SmtpServer server;
    ASSERT_NE(server.Port(), 0);
    server.Refuse("451 4.3.0 Try again later");
    Configure({server.Address()});
    form_.SetRetryRule({50ms, 200ms, 60s});

    // Alarms keep coming while the server refuses.
    // The waits count refusals the form has shown, not DATA commands the server has seen: a DATA in
    // flight when the server starts taking mails again is taken, not refused.
    const auto refusalsShown = [&] { return CountLines(form_, "Server reply: 451 4.3.0 Try again later"); };
    form_.SendEMail("first", "one", "operator@plant.test");
    ASSERT_TRUE(WaitFor([&] { return refusalsShown() >= 3; }, 30s));
    form_.SendEMail("second", "two", "operator@plant.test");
    ASSERT_TRUE(WaitFor([&] { return refusalsShown() >= 5; }, 30s));
    form_.SendEMail("third", "three", "operator@plant.test");
    EXPECT_TRUE(form_.bIsSending());
    EXPECT_TRUE(server.Mails().empty());
    server.Refuse("");
    ASSERT_TRUE(WaitUntilDone());

    // Each arrived exactly once, in the order raised.
    EXPECT_EQ(Subjects(server), (std::vector<std::string>{"first", "second", "third"}));
    const std::size_t refused = server.Attempts() - 3;
    EXPECT_GE(refused, 5u);
    EXPECT_EQ(CountLines(form_, "Server reply: 451 4.3.0 Try again later"), refused);
    EXPECT_EQ(CountLines(form_, "Mail sent OK!"), 3u);
    EXPECT_EQ(CountLines(form_, "Trying again in 1 s"), refused);
    ASSERT_EQ(reports.size(), refused + 3);
    EXPECT_EQ(reports[0], "Mail to operator@plant.test 'first': Error During send! Server reply: 451 4.3.0 Try again "
                          "later Trying again in 1 s");
    EXPECT_EQ(reports.back(), "Mail to operator@plant.test 'third': Mail sent OK!");
}

struct PermanentCase {
    std::string name;
    std::string reply;
};
void PrintTo(const PermanentCase& c, std::ostream* os) { *os << c.name; }

class SendEMailPermanent : public SendEMailTest, public ::testing::WithParamInterface<PermanentCase> {};

TEST_P(SendEMailPermanent, NotTriedAgainAndReplyShown)
{
    SmtpServer server;
    ASSERT_NE(server.Port(), 0);
    server.Refuse(GetParam().reply);
    Configure({server.Address()});
    form_.SetRetryRule({10ms, 10ms, 60s});

    form_.SendEMail("Alarm", "body", "operator@plant.test");
    form_.SendEMail("after", "body", "operator@plant.test");
    ASSERT_TRUE(WaitUntilDone());
    // Many pauses later, still one attempt each.
    testsupport::ProcessEventsFor(300ms);
    EXPECT_EQ(server.Attempts(), 2u);
    const auto refused = Failure("Server reply: " + GetParam().reply, "Not tried again");
    EXPECT_EQ(ConsoleLines(form_), Join(refused, refused));
    EXPECT_FALSE(form_.bIsSending());
}

TEST(SendEMailOutage, MailsHeldByAnOutageKeepTheTimeTheirAlarmsFired)
{
    // The pauses run on a driven clock: the form takes it when made.
    platform::DrivenClock clock;
    platform::ScopedClock scoped(clock);
    TXMLFile settings;
    TSendEMailForm form;
    SmtpServer server;
    ASSERT_NE(server.Port(), 0);
    server.Refuse("451 4.3.0 Try again later");
    FillSettings(settings, {server.Address()});
    form.SetSettingsNode(&settings);
    form.ReadSettingsXML();
    form.SetRetryRule({15s, 2min, 1h});
    const std::time_t fired = 1796000000;  // two alarms a minute apart, six minutes before the server is back
    std::time_t wall = fired;
    form.WallClock = [&] { return wall; };

    form.SendEMail("first", "one", "operator@plant.test");
    wall += 60;
    form.SendEMail("second", "two", "operator@plant.test");
    ASSERT_TRUE(WaitFor([&] { return CountLines(form, "Trying again in 15 s") == 1; }, 30s));
    // The pause is the clock's: standing still, nothing is tried again.
    testsupport::ProcessEventsFor(300ms);
    EXPECT_EQ(server.Attempts(), 1u);
    clock.Advance(15s);
    ASSERT_TRUE(WaitFor([&] { return CountLines(form, "Trying again in 30 s") == 1; }, 30s));
    EXPECT_EQ(server.Attempts(), 2u);

    wall += 6 * 60;
    server.Refuse("");
    clock.Advance(30s);
    ASSERT_TRUE(WaitFor([&] { return !form.bIsSending(); }, 30s));
    const auto mails = server.Mails();
    ASSERT_EQ(mails.size(), 2u);
    const std::string first = TSendEMailForm::MailDateText(fired);
    const std::string second = TSendEMailForm::MailDateText(fired + 60);
    ASSERT_NE(first, TSendEMailForm::MailDateText(wall));
    EXPECT_EQ(Headers(mails[0]).rfind("Date: " + first + "\r\n", 0), 0u) << Headers(mails[0]);
    EXPECT_EQ(Headers(mails[1]).rfind("Date: " + second + "\r\n", 0), 0u) << Headers(mails[1]);
}

TEST_F(SendEMailTest, AReceiverRefusedShowsTheRefusalNotTheGoodbye)
{
    // The server refuses the receiver; the session then ends with QUIT,
    // whose "221" reply must not stand in for the refusal.
    SmtpServer server;
    ASSERT_NE(server.Port(), 0);
    server.RefuseReceiver("550 5.1.1 mailbox unavailable");
    Configure({server.Address()});
    form_.SetRetryRule({10ms, 10ms, 60s});

    form_.SendEMail("Alarm", "body", "nobody@plant.test");
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(ConsoleLines(form_), Failure("Server reply: 550 5.1.1 mailbox unavailable", "Not tried again"));
    EXPECT_EQ(reports, (std::vector<std::string>{"Mail to nobody@plant.test 'Alarm': Error During send! Server reply: "
                                                 "550 5.1.1 mailbox unavailable Not tried again"}));
    EXPECT_EQ(server.Attempts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Replies, SendEMailPermanent,
                         ::testing::Values(PermanentCase{"Refused550", "550 5.7.1 Refused by policy"},
                                           PermanentCase{"AuthenticationRequired530", "530 5.7.0 Authentication required"},
                                           PermanentCase{"Rejected554", "554 5.6.0 Message rejected"}),
                         [](const ::testing::TestParamInfo<PermanentCase>& info) { return info.param.name; });

TEST_F(SendEMailTest, AbsentServerThatComesBackGetsTheMails)
{
    const int port = ClosedPort();
    Configure({"127.0.0.1:" + std::to_string(port)});
    form_.SetRetryRule({50ms, 200ms, 60s});

    form_.SendEMail("first", "one", "operator@plant.test");
    form_.SendEMail("second", "two", "operator@plant.test");
    ASSERT_TRUE(WaitFor([&] { return CountLines(form_, "Connection error: ") >= 3; }, 30s));
    EXPECT_GE(CountLines(form_, "Trying again in 1 s"), 3u);
    SmtpServer server(port);
    ASSERT_EQ(server.Port(), port);
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(Subjects(server), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(CountLines(form_, "Mail sent OK!"), 2u);
}

// A mail is tried again after each pause until it has waited its time, then
// given up. The pauses and the mail's time run on a driven clock, so the
// tries are counted exactly, however long each takes on this machine.
TEST(SendEMailGivingUp, MailStillFailingAfterItsTimeIsGivenUp)
{
    platform::DrivenClock clock;
    platform::ScopedClock scoped(clock);
    TXMLFile settings;
    TSendEMailForm form;
    FillSettings(settings, {"127.0.0.1:" + std::to_string(ClosedPort())});
    form.SetSettingsNode(&settings);
    form.ReadSettingsXML();
    form.SetRetryRule({20ms, 40ms, 500ms});
    form.SendEMail("Alarm", "body", "operator@plant.test");
    // Each failure shows its pause once the pause runs; the clock then moves
    // on by that pause and the next try starts.
    std::size_t pauses = 0;
    while (pauses < 100) {
        ASSERT_TRUE(WaitFor([&] { return CountLines(form, "Trying again in") > pauses || !form.bIsSending(); }));
        if (!form.bIsSending()) break;
        clock.Advance(pauses++ == 0 ? 20ms : 40ms);
    }
    // Tries at 0 and 20 ms, then every 40 ms to 500 ms, where the last one
    // finds its time up.
    EXPECT_EQ(CountLines(form, "Connection error: "), 14u);
    EXPECT_EQ(pauses, 13u);
    EXPECT_EQ(CountLines(form, "Not sent: still failing after 1 s"), 1u);
    EXPECT_EQ(ConsoleLines(form).rbegin()[3], "Not sent: still failing after 1 s");
}

TEST(SendEMailSilentServer, MainThreadRunsAndClosingCutsTheSendShort)
{
    // A server that takes the connection but never greets: the send waits,
    // the main thread goes on (it accepts the connection), and destroying
    // the window ends the send at once instead of after the whole timeout.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* accepted = nullptr;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted = silent.nextPendingConnection(); });

    TXMLFile settings;
    FillSettings(settings, {"127.0.0.1:" + std::to_string(silent.serverPort())});
    auto form = std::make_unique<TSendEMailForm>();
    form->SetSettingsNode(&settings);
    form->ReadSettingsXML();
    form->SendEMail("Alarm", "body", "operator@plant.test");
    ASSERT_TRUE(WaitFor([&] { return accepted != nullptr; }, 30s));
    EXPECT_TRUE(form->bIsSending());
    EXPECT_EQ(ConsoleLines(*form), (std::vector<std::string>{"-- Start Session --------------------",
                                                              "Sending mail..."}));

    // Ended by the cut after the shutdown's wait (2 s), not by the transfer's
    // own 30 s time-out: under half of that.
    const auto start = std::chrono::steady_clock::now();
    form.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    // The send's end, posted to a window that is gone, is dropped.
    testsupport::ProcessEventsFor(100ms);
}

// A server that never answers: the queue holds the 100 newest mails and
// drops the oldest, saying how many once per burst; a failed send meeting a
// full queue is the oldest and goes; shutdown waits up to 2 s for the send in
// progress, then cuts it and logs what was still queued.
TEST(SendEMailSilentServer, QueueKeepsTheNewestHundredAndShutdownLogsTheRest)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted.push_back(silent.nextPendingConnection()); });
    TXMLFile settings;
    FillSettings(settings, {"127.0.0.1:" + std::to_string(silent.serverPort())});
    TSendEMailForm form;
    form.SetSettingsNode(&settings);
    form.ReadSettingsXML();
    std::vector<std::string> reports;
    form.ReportLine = [&](const std::string& line) { reports.push_back(line); };

    form.SendEMail("Alarm", "first", "operator@plant.test");
    ASSERT_TRUE(WaitFor([&] { return accepted.size() == 1 && form.QueuedCount() == 0; }, 30s));
    for (int i = 0; i < 149; ++i) form.SendEMail("Alarm " + std::to_string(i), "more", "operator@plant.test");
    EXPECT_EQ(form.QueuedCount(), TSendEMailForm::MaxQueuedMails);
    testsupport::ProcessEventsFor(50ms);
    std::vector<std::string> expected{"-- Start Session --------------------", "Sending mail...",
                                      "Mail queue full: the 49 oldest mails dropped"};
    EXPECT_EQ(ConsoleLines(form), expected);
    EXPECT_EQ(reports, std::vector<std::string>{"Mail queue full: the 49 oldest mails dropped"});

    // The server drops the first connection: that mail, the oldest, would
    // wait again in a full queue and goes; the next one is tried at once.
    // (The new connection may come before the console has shown the lines
    // of the failure and of the next attempt: both are waited for.)
    accepted.front()->abort();
    ASSERT_TRUE(WaitFor([&] { return accepted.size() == 2 && ConsoleLines(form).size() >= expected.size() + 8u; }, 30s))
        << ConsoleLines(form).size() << " lines";
    std::vector<std::string> lines = ConsoleLines(form);
    ASSERT_EQ(lines.size(), expected.size() + 8u) << lines.back();
    EXPECT_EQ(lines[3], "Error During send!");
    EXPECT_EQ(lines[4].rfind("Connection error: ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "Mail queue full: the oldest mail dropped");
    expected = lines;
    EXPECT_EQ(form.QueuedCount(), 99u);
    form.SendEMail("Alarm", "late", "operator@plant.test");
    form.SendEMail("Alarm", "pushes one out", "operator@plant.test");

    const auto start = std::chrono::steady_clock::now();
    form.Shutdown();
    const auto took = std::chrono::steady_clock::now() - start;
    // It waited for the send in progress (ShutdownWait), then cut it rather
    // than wait out the transfer's 30 s time-out: under half of that.
    EXPECT_GE(took, TSendEMailForm::ShutdownWait - 100ms);
    EXPECT_LT(took, 15s);
    expected.push_back("Mail queue full: the oldest mail dropped");
    expected.push_back("Shutdown: 100 queued mails not sent");
    EXPECT_EQ(ConsoleLines(form), expected);
    // Nothing is taken after the shutdown.
    form.SendEMail("Alarm", "after", "operator@plant.test");
    EXPECT_EQ(form.QueuedCount(), 0u);
}

TEST(SendEMailConsole, KeepsTheLastLinesOnly)
{
    TSendEMailForm form;
    const int total = TSendEMailForm::MaxConsoleLines + 500;
    for (int i = 0; i < total; ++i) form.LogLine("line " + std::to_string(i));
    const auto lines = ConsoleLines(form);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(TSendEMailForm::MaxConsoleLines));
    EXPECT_EQ(lines.front(), "line 500");
    EXPECT_EQ(lines.back(), "line " + std::to_string(total - 1));
}

// Counts the times the window is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

struct VisibilityCase {
    std::string name;
    std::string show;
    std::string autoHide;
    bool shownForSend;
    bool visibleAfter;
};
void PrintTo(const VisibilityCase& c, std::ostream* os) { *os << c.name; }

class SendEMailVisibility : public SendEMailTest, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(SendEMailVisibility, ShowsAndHidesAsSet)
{
    Settings s{"127.0.0.1:" + std::to_string(ClosedPort())};
    s.show = GetParam().show;
    s.autoHide = GetParam().autoHide;
    Configure(s);
    form_.SetRetryRule({10ms, 10ms, 0ms});
    ShowCounter counter;
    form_.installEventFilter(&counter);

    form_.SendEMail("Alarm", "body", "operator@plant.test");
    ASSERT_TRUE(WaitUntilDone());
    EXPECT_EQ(counter.shows > 0, GetParam().shownForSend);
    EXPECT_EQ(form_.isVisible(), GetParam().visibleAfter);
    EXPECT_TRUE(form_.findChild<QToolButton*>("CloseButton")->isEnabled());
    form_.removeEventFilter(&counter);
}

INSTANTIATE_TEST_SUITE_P(Console, SendEMailVisibility,
                         ::testing::Values(VisibilityCase{"ShowAndAutoHide", "1", "1", true, false},
                                           VisibilityCase{"ShowOnly", "1", "0", true, true},
                                           VisibilityCase{"AutoHideWithoutShow", "0", "1", false, false},
                                           VisibilityCase{"Neither", "0", "0", false, false}),
                         [](const ::testing::TestParamInfo<VisibilityCase>& info) { return info.param.name; });

TEST_F(SendEMailTest, ButtonsCloseAndClear)
{
    form_.show();
    form_.findChild<QPlainTextEdit*>("Console")->appendPlainText("line");
    form_.findChild<QToolButton*>("ClearButton")->click();
    EXPECT_TRUE(form_.findChild<QPlainTextEdit*>("Console")->toPlainText().isEmpty());
    form_.findChild<QToolButton*>("CloseButton")->click();
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(form_.windowTitle(), "Send E-Mail Message");
    EXPECT_TRUE(form_.windowFlags() & Qt::WindowStaysOnTopHint);
}

// ---- settings ----

struct Entry {
    std::string node;
    std::string key;
    std::string value;
};

struct SettingsCase {
    std::string name;
    std::vector<Entry> entries;
    std::string server;
    std::string sender;
    std::string userId;
    bool show;
    bool autoHide;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SendEMailSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SendEMailSettings, ReadTolerantly)
{
    TXMLFile settings;
    for (const Entry& e : GetParam().entries) settings.GetNode(e.node, true)->AddAttribute(e.key, e.value);
    TSendEMailForm form;
    form.SetSettingsNode(&settings);
    form.show();
    form.ReadSettingsXML();
    EXPECT_EQ(form.SMTPServerAddress, GetParam().server);
    EXPECT_EQ(form.SenderAddress, GetParam().sender);
    EXPECT_EQ(form.UserID, GetParam().userId);
    EXPECT_EQ(form.ShowConsole, GetParam().show);
    EXPECT_EQ(form.AutoHideConsole, GetParam().autoHide);
    // Not to be shown: hidden at once; to be shown: left as it was.
    EXPECT_EQ(form.isVisible(), GetParam().show);
    // The nodes are looked up, not created.
    EXPECT_EQ(settings.GetNode("EMAIL", false) != nullptr,
              std::any_of(GetParam().entries.begin(), GetParam().entries.end(),
                          [](const Entry& e) { return e.node == "EMAIL"; }));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SendEMailSettings,
    ::testing::Values(
        SettingsCase{"AllKeys",
                     {{"EMAIL", "SMTP_SERVER_ADDR", "mail.plant.test:2525"},
                      {"EMAIL", "USER_ID", "op"},
                      {"EMAIL", "SENDER_ADDRESS", "st@plant.test"},
                      {"LAYOUT", "SHOW_EMAIL_CONSOLE", "1"},
                      {"LAYOUT", "AUTO_HIDE_EMAIL_CONSOLE", "1"}},
                     "mail.plant.test:2525", "st@plant.test", "op", true, true},
        SettingsCase{"ConsoleKeysMissing",
                     {{"EMAIL", "SMTP_SERVER_ADDR", "mail.plant.test"}, {"LAYOUT", "OTHER", "1"}},
                     "mail.plant.test", "", "", false, false},
        SettingsCase{"ConsoleKeysEmptyOrNotNumbers",
                     {{"LAYOUT", "SHOW_EMAIL_CONSOLE", ""}, {"LAYOUT", "AUTO_HIDE_EMAIL_CONSOLE", "yes"}},
                     "", "", "", false, false},
        SettingsCase{"AnyNumberButZeroIsTrue",
                     {{"LAYOUT", "SHOW_EMAIL_CONSOLE", "2"}, {"LAYOUT", "AUTO_HIDE_EMAIL_CONSOLE", "0"}},
                     "", "", "", true, false},
        SettingsCase{"NoNodes", {{"OTHER", "A", "1"}}, "", "", "", false, false}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

}  // namespace
