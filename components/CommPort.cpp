#include "components/CommPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "components/CommPortSetupDialog.h"
#include "components/CommPortTermios2.h"
#include "core/DovraBase.h"
#include "platform/Files.h"
#include "platform/MainThread.h"
#include "platform/LogCategories.h"

// Notifications queued for the main thread reach the port only through the
// gate, which the destructor shuts (waiting for one that is running).
struct TCommPort::NotifyGate {
    std::recursive_mutex mutex;
    TCommPort* port = nullptr;
};

namespace {

constexpr auto kWriteTimeout = std::chrono::milliseconds(10000);
// Device numbers of the pseudo-terminals' terminal ends (/dev/pts/N).
constexpr unsigned kPseudoTerminalMajorFirst = 136;
constexpr unsigned kPseudoTerminalMajorLast = 143;

// The termios speed constant of a standard rate, 0 for the others.
speed_t StandardSpeed(std::uint32_t bitsPerSecond)
{
    switch (bitsPerSecond) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

// Every serial port of this process, so that a device one of them holds can
// be told apart from one held by another program.
std::mutex livePortsMutex;
std::vector<TCommPort*>& LivePorts()
{
    static std::vector<TCommPort*> ports;
    return ports;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::string TCommPort::HolderOf(const std::string& path) const
{
    std::lock_guard<std::mutex> registry(livePortsMutex);
    for (TCommPort* port : LivePorts()) {
        if (port == this || !port->bGetConnected()) continue;
        std::string held;
        {
            std::lock_guard<std::mutex> lock(port->pathMutex_);
            held = port->openedPath_;
            if (held.empty() || !SameFile(held, path)) continue;
        }
        const std::string owner = port->strGetOwnerName();
        return owner.empty() ? port->PortName() : owner;
    }
    return {};
}

void TCommPort::vSetOwnerName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(pathMutex_);
    ownerName_ = name;
}

std::string TCommPort::strGetOwnerName() const
{
    std::lock_guard<std::mutex> lock(pathMutex_);
    return ownerName_;
}

TCommPort::TCommPort() : gate_(std::make_shared<NotifyGate>())
{
    {
        std::lock_guard<std::mutex> registry(livePortsMutex);
        LivePorts().push_back(this);
    }
    gate_->port = this;
    abortFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::make_unique<TPacketThread>(
        &handOver_, [this](unsigned count) { PostNotification(true, count); },
        [this] { PostNotification(false, 1); }, [this](std::uint64_t openCount) { PostHangUp(openCount); });
}

TCommPort::~TCommPort()
{
    {
        std::lock_guard<std::mutex> registry(livePortsMutex);
        std::erase(LivePorts(), this);
    }
    handOver_.EventsEnabled = false;
    {
        // Waits for a notification that is running on the main thread.
        std::lock_guard<std::recursive_mutex> lock(gate_->mutex);
        gate_->port = nullptr;
    }
    thread_.reset();
    Close();
    if (abortFd_ >= 0) ::close(abortFd_);
}

std::string TCommPort::PortName() const
{
    return strGetComPortName(comPort_);
}

bool TCommPort::bGetConnected() const
{
    std::lock_guard<std::mutex> lock(handOver_.Lock);
    return handOver_.Connected;
}

std::string TCommPort::strGetDevicePath() const
{
    {
        std::lock_guard<std::mutex> lock(pathMutex_);
        if (!devicePathOverride_.empty()) return devicePathOverride_;
    }
    const std::uint32_t number = u32ComPortToNumber(comPort_);
    const std::filesystem::path link =
        std::filesystem::path(platform::ProgramDirectory()) / "ports" / ("COM" + std::to_string(number));
    std::error_code ec;
    if (std::filesystem::is_symlink(link, ec) || std::filesystem::exists(link, ec)) return link.string();
    return "/dev/ttyS" + std::to_string(number - 1);
}

void TCommPort::vSetDevicePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(pathMutex_);
    devicePathOverride_ = path;
}

void TCommPort::Open() { OpenPort(false); }

bool TCommPort::OpenQuietly()
{
    if (bGetConnected()) return true;
    if (!lost_) {
        OpenPort(true);
        return bGetConnected();
    }
    std::string path;
    timespec lostAt{};
    {
        std::lock_guard<std::mutex> lock(pathMutex_);
        path = lostPath_;
        lostAt = lostAt_;
    }
    if (path.empty() || !LostDeviceIsBack(path, lostAt)) return false;
    OpenPort(true, path);
    return bGetConnected();
}

bool TCommPort::LostDeviceIsBack(const std::string& name, const timespec& lostAt)
{
    auto notOlder = [&lostAt](const timespec& t) {
        return t.tv_sec > lostAt.tv_sec || (t.tv_sec == lostAt.tv_sec && t.tv_nsec >= lostAt.tv_nsec);
    };
    bool relinked = false;
    std::filesystem::path current(name);
    // A chain longer than the kernel follows does not open either.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) return false;
        if (!S_ISLNK(st.st_mode)) {
            const unsigned type = major(st.st_rdev);
            const bool pseudoTerminal = S_ISCHR(st.st_mode) && type >= kPseudoTerminalMajorFirst &&
                                        type <= kPseudoTerminalMajorLast;
            return !pseudoTerminal || relinked;
        }
        if (notOlder(st.st_ctim)) relinked = true;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) return false;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return false;
}

void TCommPort::OpenPort(bool quiet, const std::string& devicePath)
{
    auto error = [quiet](const std::string& text) {
        if (!quiet) DovraBase::ShowErrorMessage(text);
    };
    std::unique_lock<std::recursive_mutex> openClose(openCloseMutex_);
    const std::string name = PortName();
    if (bGetConnected()) {
        error("ComPort " + name + " is already open!");
        return;
    }
    int handle = -1;
    bool opened = false;
    try {
        const std::string path = devicePath.empty() ? strGetDevicePath() : devicePath;
        handle = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // Exclusive use: the lock keeps out every other opener (also one of
        // this program), TIOCEXCL the openers that do not lock.
        if (handle >= 0 && ::flock(handle, LOCK_EX | LOCK_NB) != 0) {
            ::close(handle);
            handle = -1;
        }
        if (handle < 0) {
            // A device that another port of this station holds is named as such.
            const std::string holder = HolderOf(path);
            error(holder.empty() ? "ComPort [" + name +
                                       "] doesn't exist on this machine or is already in use by another software!"
                                 : "ComPort [" + name + "] is already in use by this station's " + holder + "!");
        } else {
            ::ioctl(handle, TIOCEXCL);
            // The receive and transmit queue sizes and the event mask have no
            // counterpart here: they are kept as settings only.
            termios current{};
            if (::tcgetattr(handle, &current) != 0) {
                error("GetCommState error on ComPort " + name + "!");
                ::ioctl(handle, TIOCNXCL);
                ::close(handle);
                handle = -1;
            } else {
                // Flow control decides the RTS control and the flow flags
                // afresh at every open, as setting it does.
                SetFlowFields(flowControl_);
                if (!ApplySettings(handle)) error("SetCommState error on ComPort " + name + "!");
                // The line commands first, then the control fields have the
                // last word, as a device control block applied after them.
                SetLine(handle, TIOCM_DTR, dtrLine_);
                SetLine(handle, TIOCM_RTS, rtsLine_);
                if (dtrControl_ == dtrEnable || dtrControl_ == dtrDisable)
                    SetLine(handle, TIOCM_DTR, dtrControl_ == dtrEnable);
                if (rtsControl_ == rtsEnable || rtsControl_ == rtsDisable)
                    SetLine(handle, TIOCM_RTS, rtsControl_ == rtsEnable);
                if (::tcflush(handle, TCIFLUSH) != 0)
                    error("PurgeComm Error( RX )on ComPort " + name + "!");
                if (::tcflush(handle, TCOFLUSH) != 0)
                    error("PurgeComm Error( TX )on ComPort " + name + "!");
                // Handle and connected flag become visible together, after
                // the setup: the reader never sees a half-made port.
                {
                    std::lock_guard<std::mutex> lock(handOver_.Lock);
                    handOver_.Handle = handle;
                    handOver_.Connected = true;
                    handOver_.HungUp = false;
                    ++handOver_.OpenCount;
                }
                {
                    std::lock_guard<std::mutex> lock(pathMutex_);
                    openedPath_ = path;
                }
                lost_ = false;
                opened = true;
                thread_->Wake();
            }
        }
    } catch (...) {
        const std::string errorText = strGetLastErrorText();
        error("Error on " + name + ":\r\n\r\n" + errorText + "'");
        if (!quiet) DovraBase::ShowInformationMessage("Closing ComPort!! " + name + "!");
        if (opened) {
            openClose.unlock();
            const bool wasReopening = reopening_.exchange(true);
            Close();
            reopening_ = wasReopening;
        } else if (handle >= 0) {
            ::ioctl(handle, TIOCNXCL);
            ::close(handle);
        }
        opened = false;
    }
    if (openClose.owns_lock()) openClose.unlock();
    if (opened) {
        if (!reopening_ && handOver_.EventsEnabled) OnAfterOpen(this);
    } else if (!quiet) {
        // Whatever step failed, the owner learns that the port is closed
        // (a quiet retry of a port that is closed already changes nothing).
        FireAfterClose(true);
    }
}

void TCommPort::Close()
{
    int handle = -1;
    {
        std::lock_guard<std::recursive_mutex> openClose(openCloseMutex_);
        {
            std::lock_guard<std::mutex> lock(handOver_.Lock);
            if (!handOver_.Connected) return;
            handOver_.Connected = false;
            handle = handOver_.Handle;
            handOver_.Handle = -1;
        }
        // Wake the reader out of its wait and make a blocked write give up,
        // then wait until no read or write uses the handle any more.
        if (thread_) thread_->Wake();
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(abortFd_, &one, sizeof(one));
        {
            std::unique_lock<std::mutex> lock(handOver_.Lock);
            handOver_.Signal.wait(lock, [this] { return handOver_.DeviceUsers == 0; });
        }
        std::uint64_t value = 0;
        n = ::read(abortFd_, &value, sizeof(value));

        // The next open sends the line command.
        if (dtrControl_ == dtrEnable && dtrLine_) dtrLine_ = false;
        ::ioctl(handle, TIOCNXCL);
        ::close(handle);
    }
    FireAfterClose(false);
}

void TCommPort::FireAfterClose(bool evenWhileReopening)
{
    if ((evenWhileReopening || !reopening_) && handOver_.EventsEnabled) OnAfterClose(this);
}

bool TCommPort::OpenDialog()
{
    if (!bGetConnected() && OpenSetupDialog()) Open();
    return bGetConnected();
}

TCommPortSetup TCommPort::GetSetup() const
{
    TCommPortSetup setup;
    setup.ParityBits = parityBits_;
    setup.StopBits = stopBits_;
    setup.BaudRate = baudRate_;
    setup.FlowControl = flowControl_;
    setup.ByteSize = byteSize_;
    setup.ComPort = comPort_;
    return setup;
}

bool TCommPort::OpenSetupDialog()
{
    TCommPortSetupDialog* dialog = setupDialog_;
    if (!dialog) return false;
    TCommPortSetup setup = GetSetup();
    const TdSetupDialogItemSet items = setupDialogItems_;
    const TdBaudRateSet rates = validBaudRates_;
    dialog->Setup = &setup;
    dialog->SetupDialogItems = &items;
    dialog->ValidBaudRates = &rates;
    // One dialog serves every port of a manager: it says which one it sets.
    dialog->PortTitle = strGetOwnerName();
    const bool result = dialog->Execute();
    dialog->PortTitle.clear();
    dialog->Setup = nullptr;
    dialog->SetupDialogItems = nullptr;
    dialog->ValidBaudRates = nullptr;
    if (result) {
        vSetParityBits(setup.ParityBits);
        vSetStopBits(setup.StopBits);
        vSetBaudRate(setup.BaudRate);
        vSetFlowControl(setup.FlowControl);
        vSetByteSize(setup.ByteSize);
        vSetComPort(setup.ComPort);
    }
    return result;
}

unsigned TCommPort::u32GetInputCount()
{
    return thread_->u32GetWaitingCount();
}

void TCommPort::FlushRx()
{
    TDeviceUse use(handOver_);
    if (use.Handle() >= 0 && ::tcflush(use.Handle(), TCIFLUSH) != 0)
        DovraBase::ShowErrorMessage("PurgeComm Error( RX )on ComPort " + PortName() + "!");
}

void TCommPort::FlushTx()
{
    TDeviceUse use(handOver_);
    if (use.Handle() >= 0 && ::tcflush(use.Handle(), TCOFLUSH) != 0)
        DovraBase::ShowErrorMessage("PurgeComm Error( TX )on ComPort " + PortName() + "!");
}

// --- Terminal settings ---

bool TCommPort::ApplySettings(int handle) const
{
    termios t{};
    if (::tcgetattr(handle, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Reads return at once with what is waiting.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    switch (byteSize_.load()) {
    case bs5: t.c_cflag = (t.c_cflag & ~CSIZE) | CS5; break;
    case bs6: t.c_cflag = (t.c_cflag & ~CSIZE) | CS6; break;
    case bs7: t.c_cflag = (t.c_cflag & ~CSIZE) | CS7; break;
    case bs8: t.c_cflag = (t.c_cflag & ~CSIZE) | CS8; break;
    default: break;  // 4 data bits: no such setting here
    }
    switch (stopBits_.load()) {
    case sbOne: t.c_cflag &= ~CSTOPB; break;
    case sbTwo: t.c_cflag |= CSTOPB; break;
    default: break;  // one and a half: no such setting here
    }
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (parityBits_.load()) {
    case pbOdd: t.c_cflag |= PARENB | PARODD; break;
    case pbEven: t.c_cflag |= PARENB; break;
    case pbMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case pbSpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (parity_) t.c_iflag |= INPCK;
    else t.c_iflag &= ~INPCK;

    if (outCTSFlow_ || rtsControl_ == rtsHandshake) t.c_cflag |= CRTSCTS;
    else t.c_cflag &= ~CRTSCTS;
    if (outXonXoff_) t.c_iflag |= IXON;
    else t.c_iflag &= ~IXON;
    if (inXonXoff_) t.c_iflag |= IXOFF;
    else t.c_iflag &= ~IXOFF;
    t.c_cc[VSTART] = xonChar_;
    t.c_cc[VSTOP] = xoffChar_;

    const std::uint32_t rate = u32BaudRateToValue(baudRate_);
    const speed_t speed = StandardSpeed(rate);
    ::cfsetispeed(&t, speed ? speed : B38400);
    ::cfsetospeed(&t, speed ? speed : B38400);
    if (::tcsetattr(handle, TCSANOW, &t) != 0) return false;
    if (!speed && !CommPortSetCustomRate(handle, rate)) return false;

    if (dtrControl_ == dtrEnable || dtrControl_ == dtrDisable) SetLine(handle, TIOCM_DTR, dtrControl_ == dtrEnable);
    if (rtsControl_ == rtsEnable || rtsControl_ == rtsDisable) SetLine(handle, TIOCM_RTS, rtsControl_ == rtsEnable);
    return true;
}

void TCommPort::SetLine(int handle, int line, bool on) const
{
    // A pseudo-terminal has no modem lines: failures are of no interest.
    int bits = line;
    ::ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void TCommPort::ApplyWhenOpen()
{
    TDeviceUse use(handOver_);
    if (use.Handle() >= 0) ApplySettings(use.Handle());
}

void TCommPort::vSetDCB()
{
    TDeviceUse use(handOver_);
    if (use.Handle() >= 0 && !ApplySettings(use.Handle()))
        DovraBase::ShowErrorMessage("SetCommState error on ComPort " + PortName() + "!");
}

// --- Writing ---

bool TCommPort::WriteAll(int handle, const std::string& data, std::chrono::milliseconds timeout,
                         const std::function<void()>& onWait)
{
    bool waited = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(handle, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!waited && onWait) onWait();
        waited = true;
        pollfd fds[2] = {{handle, POLLOUT, 0}, {abortFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (fds[1].revents & POLLIN) return false;  // the port is closing
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return true;
}

void TCommPort::WriteString(const std::string& text, const std::function<void()>& onWait)
{
    if (!bGetConnected()) return;
    std::string s = text;
    if (handOver_.PacketMode && packetSentData_) {
        const auto start = static_cast<char>(handOver_.PacketStartChar.load());
        if (handOver_.PacketModeType == pmtDOVRA_NMS) {
            // Start byte, 16-bit length (high byte first), payload, and the
            // CRC-16/MCRF4XX of the payload (high byte first).
            const auto n = static_cast<std::uint16_t>(s.size() & 0xFFFF);
            const std::uint16_t crc = DovraBase::CountCRC16(reinterpret_cast<const std::uint8_t*>(s.data()), n,
                                                            0xFFFF, 0x1021, 1, 1, 0);
            std::string framed;
            framed += start;
            framed += static_cast<char>(n >> 8);
            framed += static_cast<char>(n & 0xFF);
            framed.append(s, 0, n);
            framed += static_cast<char>(crc >> 8);
            framed += static_cast<char>(crc & 0xFF);
            s = std::move(framed);
        } else {
            if (useCRC_) s += DovraBase::StringCRC16(s);
            s = start + s + static_cast<char>(handOver_.PacketEndChar.load());
        }
    } else if (useCRC_) {
        s += DovraBase::StringCRC16(s);
    }
    if (handOver_.EventsEnabled) OnBeforeSend(s);
    thread_->vAddTrafficLine("TX: " + DovraBase::EscapeString(s, 4));
    {
        TDeviceUse use(handOver_);
        // The outcome of the write is not reported (as on every line).
        if (use.Handle() >= 0) WriteAll(use.Handle(), s, kWriteTimeout, onWait);
    }
    thread_->vAddDebugWriteText(s);
}

void TCommPort::WriteChar(unsigned char c)
{
    TDeviceUse use(handOver_);
    if (use.Handle() < 0) return;
    if (!WriteAll(use.Handle(), std::string(1, static_cast<char>(c)), kWriteTimeout))
        DovraBase::ShowErrorMessage("Cannot write to ComPort " + PortName() + "!");
}

// --- Reading ---

unsigned TCommPort::u32GetPacketCount() const
{
    std::lock_guard<std::mutex> lock(handOver_.Lock);
    return handOver_.Connected ? static_cast<unsigned>(handOver_.Packets.size()) : 0u;
}

std::string TCommPort::GetPacket(unsigned index)
{
    return thread_->strGetPacket(index);
}

void TCommPort::ClearPacketBuffers()
{
    thread_->vClearPacketBuffers();
}

std::string TCommPort::ReadString(unsigned)
{
    return thread_->strReadString();
}

std::string TCommPort::strGetReadBuffer() const
{
    return thread_->strGetPendingText();
}

bool TCommPort::WaitForPacket(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(handOver_.Lock);
    return handOver_.Signal.wait_for(lock, timeout,
                                     [this] { return handOver_.Connected && !handOver_.Packets.empty(); });
}

void TCommPort::SetPacketArrivedHook(std::function<void()> hook)
{
    packetArrivedHook_ = std::move(hook);
}

void TCommPort::PostNotification(bool packet, unsigned count)
{
    // Runs on the reader thread, outside the port lock.
    if (packet) packetArrivedHook_();
    if (!handOver_.EventsEnabled) return;
    if (packet ? !OnPacketReceived : !OnDataReceived) return;
    std::shared_ptr<NotifyGate> gate = gate_;
    for (unsigned i = 0; i < count; ++i) {
        platform::PostToMain([gate, packet] {
            std::lock_guard<std::recursive_mutex> lock(gate->mutex);
            if (!gate->port) return;
            if (packet) gate->port->vDoPacketReceived();
            else gate->port->vDoDataReceived();
        });
    }
}

void TCommPort::PostHangUp(std::uint64_t openCount)
{
    // Runs on the reader thread, which must not close the port itself: the
    // close waits for the reader to leave the device.
    // The loss is timed when it is seen, in the clock and the steps of the
    // file system's change times: a link made again after it is not older.
    timespec lostAt{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &lostAt);
    std::shared_ptr<NotifyGate> gate = gate_;
    platform::PostToMain([gate, openCount, lostAt] {
        std::lock_guard<std::recursive_mutex> lock(gate->mutex);
        if (gate->port) gate->port->CloseAfterHangUp(openCount, lostAt);
    });
}

void TCommPort::CloseAfterHangUp(std::uint64_t openCount, const timespec& lostAt)
{
    {
        std::lock_guard<std::mutex> lock(handOver_.Lock);
        // Only the open that hung up: the operator may have closed and
        // opened the port again meanwhile.
        if (!handOver_.Connected || !handOver_.HungUp || handOver_.OpenCount != openCount) return;
    }
    // Set before the close event, whose handlers ask for it. The name the
    // port was open by, not the one it would take now: a link that went
    // away must not make it open another device.
    {
        std::lock_guard<std::mutex> lock(pathMutex_);
        lostPath_ = openedPath_;
        lostAt_ = lostAt;
    }
    lost_ = true;
    Close();
}

void TCommPort::vDoPacketReceived()
{
    if (!handOver_.EventsEnabled) return;
    try {
        OnPacketReceived(this);
    } catch (...) {
        // A handler's failure must not reach the event loop from here.
        qCWarning(lcSerial) << "packet handler failed:" << platform::CurrentExceptionText().c_str();
    }
}

void TCommPort::vDoDataReceived()
{
    if (!handOver_.EventsEnabled) return;
    try {
        OnDataReceived(this);
    } catch (...) {
        qCWarning(lcSerial) << "data handler failed:" << platform::CurrentExceptionText().c_str();
    }
}

// --- Traffic and debug texts ---

std::vector<std::string> TCommPort::pGetCommunicationBuffer() const
{
    return thread_->GetCommunicationBuffer();
}

std::string TCommPort::GetDebugReadBuffer()
{
    return thread_->strGetDebugReadBuffer();
}

std::string TCommPort::GetDebugWriteBuffer()
{
    return thread_->strGetDebugWriteBuffer();
}

std::vector<TDebugPiece> TCommPort::TakeDebugReadPieces() { return thread_->TakeDebugReadPieces(); }

std::vector<TDebugPiece> TCommPort::TakeDebugWritePieces() { return thread_->TakeDebugWritePieces(); }

void TCommPort::ClearDebugBuffers()
{
    thread_->vClearDebugBuffers();
}

// --- Events ---

void TCommPort::EnableEvents()
{
    handOver_.EventsEnabled = true;
}

void TCommPort::DisableEvents()
{
    handOver_.EventsEnabled = false;
}

bool TCommPort::bGetEventsEnabled() const
{
    return handOver_.EventsEnabled;
}

// --- Settings ---

void TCommPort::vSetComPort(TdComPort value)
{
    if (bGetConnected() && value != comPort_) {
        // Reopen on the new port without telling the owner about the cycle.
        reopening_ = true;
        Close();
        comPort_ = value;
        Open();
        reopening_ = false;
        return;
    }
    comPort_ = value;
}

void TCommPort::vSetBaudRate(TdBaudRate value)
{
    if (!validBaudRates_.load().Contains(value)) return;
    baudRate_ = value;
    ApplyWhenOpen();
}

void TCommPort::vSetByteSize(TdByteSize value)
{
    byteSize_ = value;
    ApplyWhenOpen();
}

void TCommPort::vSetStopBits(TdStopBits value)
{
    stopBits_ = value;
    ApplyWhenOpen();
}

void TCommPort::vSetParityBits(TdParityBits value)
{
    parityBits_ = value;
    vSetParity(value != pbNoParity);
}

void TCommPort::vSetParity(bool value)
{
    parity_ = value;
    ApplyWhenOpen();
}

void TCommPort::SetFlowFields(TdFlowControl value)
{
    rtsControl_ = rtsDisable;
    outCTSFlow_ = false;
    inXonXoff_ = false;
    outXonXoff_ = false;
    if (value == fcHardware) {
        rtsControl_ = rtsHandshake;
        outCTSFlow_ = true;
    } else if (value == fcSoftware) {
        inXonXoff_ = true;
        outXonXoff_ = true;
    } else {
        value = fcNone;
    }
    flowControl_ = value;
}

void TCommPort::vSetFlowControl(TdFlowControl value)
{
    SetFlowFields(value);
    vSetDCB();
}

void TCommPort::vSetDTRControl(TdDTRControl value)
{
    dtrControl_ = value;
    ApplyWhenOpen();
}

void TCommPort::vSetRTSControl(TdRTSControl value)
{
    rtsControl_ = value;
    ApplyWhenOpen();
}

void TCommPort::vSetDTRLine(bool value)
{
    dtrLine_ = value;
    TDeviceUse use(handOver_);
    if (use.Handle() >= 0) SetLine(use.Handle(), TIOCM_DTR, value);
}

void TCommPort::vSetRTSLine(bool value)
{
    rtsLine_ = value;
    TDeviceUse use(handOver_);
    if (use.Handle() >= 0) SetLine(use.Handle(), TIOCM_RTS, value);
}

void TCommPort::vSetBinary(bool value)
{
    binary_ = value;  // the line is always binary here
}

void TCommPort::vSetNull(bool value)
{
    nullStripping_ = value;  // no counterpart here: kept only
}

void TCommPort::vSetOutCTSFlow(bool value)
{
    outCTSFlow_ = value;
    ApplyWhenOpen();
}

void TCommPort::vSetOutDSRFlow(bool value)
{
    outDSRFlow_ = value;  // no counterpart here: kept only
}

void TCommPort::vSetXonChar(unsigned char value)
{
    xonChar_ = value;
    ApplyWhenOpen();
}

void TCommPort::vSetXoffChar(unsigned char value)
{
    xoffChar_ = value;
    ApplyWhenOpen();
}

void TCommPort::vSetEventChar(unsigned char value)
{
    eventChar_ = value;
}

void TCommPort::vSetErrorChar(unsigned char value)
{
    errorChar_ = value;
}

void TCommPort::vSetEofChar(unsigned char value)
{
    eofChar_ = value;
}

// The driver has no event mask: the events are kept as a setting.
void TCommPort::vSetEvents(TdCommEventSet events)
{
    events_ = events;
}

void TCommPort::ActivateEvent(TdCommEvent event)
{
    events_ = events_.load().Include(event);
}

void TCommPort::DeactivateEvent(TdCommEvent event)
{
    events_ = events_.load().Exclude(event);
}

void TCommPort::vSetSetupDialogItems(TdSetupDialogItemSet items)
{
    // A set holding sdiALL adds the six items to the current set.
    if (items.Contains(sdiALL)) {
        ActivateSetupDialogItem(sdiALL);
        return;
    }
    setupDialogItems_ = items;
}

void TCommPort::ActivateSetupDialogItem(TdSetupDialogItem item)
{
    TdSetupDialogItemSet current = setupDialogItems_;
    if (item == sdiALL) {
        for (int i = sdiCOMPORT; i < sdiALL; ++i) current.Include(static_cast<TdSetupDialogItem>(i));
    } else {
        current.Include(item);
    }
    setupDialogItems_ = current;
}

void TCommPort::DeactivateSetupDialogItem(TdSetupDialogItem item)
{
    TdSetupDialogItemSet current = setupDialogItems_;
    if (item == sdiALL) current.Clear();
    else current.Exclude(item);
    setupDialogItems_ = current;
}

void TCommPort::vSetPacketMode(bool value)
{
    handOver_.PacketMode = value;
    if (bGetConnected()) ClearPacketBuffers();
}

void TCommPort::vSetPacketModeType(TdPacketModeType value)
{
    handOver_.PacketModeType = value;
}

void TCommPort::vSetPacketStartChar(unsigned char value)
{
    handOver_.PacketStartChar = value;
}

void TCommPort::vSetPacketEndChar(unsigned char value)
{
    handOver_.PacketEndChar = value;
}

void TCommPort::vSetMaxPacketLen(std::uint16_t value)
{
    handOver_.MaxPacketLen = value;
}
