#include "sim/SimSlave.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace sim {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;

std::string Hex(unsigned value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

int HexValue(const std::string& text)
{
    if (text.empty()) return -1;
    int value = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return -1;
        value = value * 16 + d;
    }
    return value;
}

// Type characters of extension places: "1" a Varix 200, "2" a Varix 300.
int TypeOfChar(char c)
{
    if (c == '1') return 2;
    if (c == '2') return 3;
    return 0;
}

const std::set<std::string> kAtThree = {"GET", "PNG", "CFG", "VER", "GCD", "GMD", "RST", "SMD", "IMC", "SET"};
const std::set<std::string> kAtSix = {"SET", "SCD", "SLC", "CHC", "CFS", "ICD", "VRS", "SLR"};

// The radio's channel plan: the first frequency (Hz) and the channel count
// of bands 1 to 8, channels 25 kHz apart.
constexpr struct {
    long first;
    int count;
} kRadioBands[8] = {{868012500, 24}, {868612500, 4}, {868712500, 20}, {869262500, 2},
                    {0, 0},          {869412500, 10}, {869662500, 2}, {869712500, 12}};

// The MHz text ("869.4125") of a CHC channel text (band hex digit, channel
// two hex digits); empty for a channel the plan does not have.
std::string FrequencyOfChannel(const std::string& code)
{
    const int band = code.size() == 3 ? HexValue(code.substr(0, 1)) : -1;
    const int channel = code.size() == 3 ? HexValue(code.substr(1, 2)) : -1;
    if (band < 1 || band > 8 || channel < 1 || channel > kRadioBands[band - 1].count) return std::string();
    const long hz = kRadioBands[band - 1].first + static_cast<long>(channel - 1) * 25000;
    const std::string digits = std::to_string(hz / 100);
    return digits.substr(0, 3) + "." + digits.substr(3);
}

}  // namespace

std::string FrameCrc(const std::string& text)
{
    // CRC-16/X-25: reflected polynomial 0x8408, start 0xFFFF, final XOR 0xFFFF.
    std::uint16_t crc = 0xFFFF;
    for (const char c : text) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : (crc >> 1);
    }
    return Hex(static_cast<std::uint16_t>(crc ^ 0xFFFF), 4);
}

std::string WithCrc(const std::string& text)
{
    return text + FrameCrc(text);
}

std::size_t BlockLength(int deviceType)
{
    switch (deviceType) {
    case 1:
    case 2: return 7;
    case 3: return 2;
    case 4: return 18;
    case 5: return 9;
    default: return 0;
    }
}

SimSlave::SimSlave()
{
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    char name[128] = {};
    if (::openpty(&masterFd_, &slaveFd_, name, &raw, nullptr) != 0)
        throw std::runtime_error("SimSlave: openpty failed");
    devicePath_ = name;
    linePath_ = name;
    ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(masterFd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slaveFd_, F_SETFD, FD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

SimSlave::~SimSlave()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    WakeThread();
    thread_.join();
    if (masterFd_ >= 0) ::close(masterFd_);
    if (slaveFd_ >= 0) ::close(slaveFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void SimSlave::WakeThread()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
}

SimSlave::Slave* SimSlave::FindSlave(int address)
{
    auto it = slaves_.find(address);
    return it == slaves_.end() ? nullptr : &it->second;
}

const SimSlave::Slave* SimSlave::FindSlave(int address) const
{
    auto it = slaves_.find(address);
    return it == slaves_.end() ? nullptr : &it->second;
}

void SimSlave::AddSlave(int address, int deviceType, const std::string& extensions)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Slave slave;
    slave.address = address;
    slave.extensions = extensions.size() == 3 ? extensions : std::string("FFF");
    slave.blocks[0].type = deviceType;
    for (int i = 1; i <= 3; ++i) slave.blocks[i].type = TypeOfChar(slave.extensions[static_cast<std::size_t>(i - 1)]);
    for (Block& block : slave.blocks) {
        block.inputs.assign(BlockLength(block.type), '0');
        block.outputs.assign(BlockLength(block.type), '0');
    }
    slaves_[address] = std::move(slave);
}

void SimSlave::SetBehaviour(int address, Reply reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) s->behaviour = reply;
}

void SimSlave::ScriptNext(int address, Reply reply, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) {
        for (int i = 0; i < count; ++i) s->script.push_back(reply);
    }
}

std::uint64_t SimSlave::HeardOf(int address, const std::string& mnemonic) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = slaves_.find(address);
    if (it == slaves_.end()) return 0;
    const auto n = it->second.heardOf.find(mnemonic);
    return n == it->second.heardOf.end() ? 0 : n->second;
}

void SimSlave::SetBehaviourFor(int address, const std::string& mnemonic, Reply reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) s->behaviourFor[mnemonic] = reply;
}

void SimSlave::ScriptNextFor(int address, const std::string& mnemonic, Reply reply, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) {
        for (int i = 0; i < count; ++i) s->scriptFor[mnemonic].push_back(reply);
    }
}

void SimSlave::ClearScript(int address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) {
        s->script.clear();
        s->scriptFor.clear();
    }
}

void SimSlave::SetLateDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lateDelay_ = delay;
}

void SimSlave::SetSplitGap(std::chrono::milliseconds gap)
{
    std::lock_guard<std::mutex> lock(mutex_);
    splitGap_ = gap;
}

void SimSlave::SetOverdueDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(mutex_);
    overdueDelay_ = delay;
}

void SimSlave::SetLoopback(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loopback_ = on;
}

void SimSlave::SetVarying(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    varying_ = on;
}

void SimSlave::SetInputData(int address, int block, const std::string& data)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address); s && block >= 0 && block <= 3) s->blocks[block].inputs = data;
}

std::string SimSlave::OutputData(int address, int block) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slave* s = FindSlave(address);
    return (s && block >= 0 && block <= 3) ? s->blocks[block].outputs : std::string();
}

void SimSlave::SetVersion(int address, const std::string& version)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) s->version = version;
}

std::string SimSlave::SafeMode(int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slave* s = FindSlave(address);
    return s ? s->safeMode : std::string();
}

std::string SimSlave::Channel(int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slave* s = FindSlave(address);
    return s ? s->channel : std::string();
}

void SimSlave::SetSafeMode(int address, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) s->safeMode = text;
}

std::string SimSlave::SafeStates(int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slave* s = FindSlave(address);
    return s ? s->safeStates : std::string();
}

void SimSlave::SetSafeStates(int address, const std::string& states)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) s->safeStates = states;
}

int SimSlave::CounterResets(int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slave* s = FindSlave(address);
    return s ? s->counterResets : 0;
}

void SimSlave::SetModemFrequency(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    modemFrequency_ = text;
    modemSavedFrequency_ = text;
}

std::string SimSlave::ModemSavedFrequency() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return modemSavedFrequency_;
}

void SimSlave::SetChannelRssi(const std::string& frequency, int rssi)
{
    std::lock_guard<std::mutex> lock(mutex_);
    channelRssi_[frequency] = rssi;
}

void SimSlave::SilenceModem(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    modemSilent_ = count;
}

void SimSlave::SetSlaveFrequency(int address, const std::string& frequency)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (Slave* s = FindSlave(address)) s->radioFrequency = s->savedFrequency = frequency;
}

std::string SimSlave::SlaveFrequency(int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slave* s = FindSlave(address);
    return s ? s->radioFrequency : std::string();
}

std::string SimSlave::SlaveSavedFrequency(int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slave* s = FindSlave(address);
    return s ? s->savedFrequency : std::string();
}

void SimSlave::PowerCycle()
{
    std::lock_guard<std::mutex> lock(mutex_);
    modemFrequency_ = modemSavedFrequency_;
    for (auto& [address, slave] : slaves_) slave.radioFrequency = slave.savedFrequency;
}

std::string SimSlave::ModemFrequency() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return modemFrequency_;
}

void SimSlave::SetRssi(int rssi)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rssi_ = rssi;
}

void SimSlave::KeepFrames(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    keepFrames_ = on;
}

std::vector<ReceivedFrame> SimSlave::Frames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::size_t SimSlave::FrameCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

std::vector<std::string> SimSlave::ModemCommands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return modemCommands_;
}

bool SimSlave::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

void SimSlave::Send(const std::string& bytes)
{
    Stream(bytes, 1);
}

void SimSlave::Stream(const std::string& bytes, int times)
{
    if (bytes.empty() || times <= 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        outgoing_.push_back({std::chrono::steady_clock::now(), bytes, times});
    }
    WakeThread();
}

bool SimSlave::WaitUntilSent(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return outgoing_.empty(); });
}

std::uint64_t SimSlave::BytesSent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesSent_;
}

void SimSlave::HangUp()
{
    std::unique_lock<std::mutex> lock(mutex_);
    hungUp_ = true;
    lock.unlock();
    WakeThread();
    lock.lock();
    changed_.wait(lock, [&] { return masterFd_ < 0; });
}

std::string SimSlave::LinePath() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return linePath_;
}

int SimSlave::Reopens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reopens_;
}

AnswerCounts SimSlave::Counts(int address) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Slave* s = FindSlave(address);
    return s ? s->counts : AnswerCounts{};
}

std::uint64_t SimSlave::BytesDroppedAtHangUp() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesDroppedAtHangUp_;
}

int SimSlave::HangUpsWithUnreadBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hangUpsWithUnreadBytes_;
}

void SimSlave::ReopenLine()
{
    // The new pair first, so that no descriptor number of the old one is
    // reused while the thread may still hold it.
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    char name[128] = {};
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) return;  // the old line stays
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    for (const Outgoing& item : outgoing_) bytesDroppedAtHangUp_ += item.bytes.size() - item.offset;
    outgoing_.clear();
    // Bytes written that the station has not read yet go with the old line.
    int unread = 0;
    if (::ioctl(slaveFd_, FIONREAD, &unread) == 0 && unread > 0) ++hangUpsWithUnreadBytes_;
    ::close(masterFd_);
    ::close(slaveFd_);
    masterFd_ = master;
    slaveFd_ = slave;
    linePath_ = name;
    ++reopens_;
    inFrame_ = false;
    frame_.clear();
    line_.clear();
    changed_.notify_all();
}

void SimSlave::Run()
{
    char buffer[4096];
    for (;;) {
        int timeout = -1;
        bool wantWrite = false;
        int master = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            if (reopenPending_ && !hungUp_ && masterFd_ >= 0) ReopenLine();
            reopenPending_ = false;
            if (hungUp_ && masterFd_ >= 0) {
                ::close(masterFd_);
                ::close(slaveFd_);
                masterFd_ = slaveFd_ = -1;
                outgoing_.clear();
                changed_.notify_all();
            }
            master = masterFd_;
            if (!outgoing_.empty() && master >= 0) {
                const auto now = std::chrono::steady_clock::now();
                const auto due = outgoing_.front().due;
                if (due <= now) {
                    wantWrite = true;
                } else {
                    timeout = static_cast<int>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
                }
            }
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {master, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0}};
        const int ready = ::poll(fds, master >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof(value));
        }
        if (master >= 0 && (fds[1].revents & POLLIN)) {
            for (;;) {
                {
                    // After a HangUp reply the rest of the old line is not read.
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (reopenPending_) break;
                }
                const ssize_t n = ::read(master, buffer, sizeof(buffer));
                if (n <= 0) break;
                OnBytes(buffer, static_cast<std::size_t>(n));
            }
        }
        if (master >= 0) WriteDue();
    }
}

void SimSlave::WriteDue()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    while (!outgoing_.empty() && outgoing_.front().due <= now && masterFd_ >= 0) {
        Outgoing& item = outgoing_.front();
        const ssize_t n = ::write(masterFd_, item.bytes.data() + item.offset, item.bytes.size() - item.offset);
        if (n <= 0) break;  // the line is full: wait for room
        bytesSent_ += static_cast<std::uint64_t>(n);
        item.offset += static_cast<std::size_t>(n);
        if (item.offset < item.bytes.size()) break;
        item.offset = 0;
        if (item.strayOf >= 0) {
            if (Slave* slave = FindSlave(item.strayOf)) ++slave->counts.strayFrames;
        }
        if (--item.repeat <= 0) outgoing_.pop_front();
    }
    if (outgoing_.empty()) changed_.notify_all();
}

void SimSlave::OnBytes(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == kStx) {
            inFrame_ = true;
            frame_.clear();
        } else if (inFrame_) {
            if (c == kEtx) {
                inFrame_ = false;
                OnFrame(frame_);
            } else if (frame_.size() < 4096) {
                frame_ += c;
            } else {
                inFrame_ = false;
            }
        } else if (c == '\r' || c == '\n') {
            if (!line_.empty()) OnModemCommand(line_);
            line_.clear();
        } else if (line_.size() < 256) {
            line_ += c;
        }
    }
}

void SimSlave::OnModemCommand(const std::string& line)
{
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        modemCommands_.push_back(line);
        changed_.notify_all();
        if (modemSilent_ > 0) {
            --modemSilent_;
            return;
        }
        if (line == "SL&F?") {
            answer = "SL:" + modemFrequency_ + " MHz";
        } else if (line.rfind("SL&F=", 0) == 0 && line.size() > 5) {
            modemFrequency_ = line.substr(5);
            answer = "SL:OK";
        } else if (line == "SL**>") {
            modemSavedFrequency_ = modemFrequency_;
            answer = "SL:OK";
        } else if (line == "SL@F?") {
            const auto it = channelRssi_.find(modemFrequency_);
            answer = "SL:-" + std::to_string(it != channelRssi_.end() ? it->second : rssi_) + " dBm";
        } else if (line == "SL@R?") {
            answer = "SL:-" + std::to_string(rssi_) + " dBm";
        } else {
            answer = "SL:ERROR";
        }
        outgoing_.push_back({std::chrono::steady_clock::now(), std::string(1, kStx) + answer + kEtx, 1});
    }
}

void SimSlave::OnFrame(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReceivedFrame record;
    record.text = text;
    if (text.size() >= 4) {
        record.slaveAddress = HexValue(text.substr(0, 2));
        record.masterAddress = HexValue(text.substr(2, 2));
    }
    std::string body;
    if (text.size() >= 8) {
        record.crcOk = FrameCrc(text.substr(0, text.size() - 4)) == text.substr(text.size() - 4);
        body = text.substr(4, text.size() - 8);
        const std::string at3 = body.size() >= 5 ? body.substr(2, 3) : std::string();
        const std::string at6 = body.size() >= 8 ? body.substr(5, 3) : std::string();
        if (kAtThree.count(at3)) record.mnemonic = at3;
        else if (kAtSix.count(at6)) record.mnemonic = at6;
    }
    if (keepFrames_) frames_.push_back(record);
    changed_.notify_all();

    if (!record.crcOk || record.slaveAddress < 0 || record.masterAddress < 0) return;
    Slave* slave = FindSlave(record.slaveAddress);
    if (!slave) return;
    // A slave on another channel than the modem does not hear the frame.
    if (!slave->radioFrequency.empty() && slave->radioFrequency != modemFrequency_) return;

    Reply reply = slave->behaviour;
    if (const auto it = slave->behaviourFor.find(record.mnemonic); it != slave->behaviourFor.end()) reply = it->second;
    if (auto it = slave->scriptFor.find(record.mnemonic); it != slave->scriptFor.end() && !it->second.empty()) {
        reply = it->second.front();
        it->second.pop_front();
    } else if (!slave->script.empty()) {
        reply = slave->script.front();
        slave->script.pop_front();
    }
    const bool repeated = slave->lastFrame == text;
    slave->lastFrame = text;
    ++slave->counts.heard;
    if (!record.mnemonic.empty()) ++slave->heardOf[record.mnemonic];
    if (reply == Reply::HangUp) {
        ++slave->counts.hungUp;
        reopenPending_ = true;
        return;
    }
    if (reply == Reply::Silent || (reply == Reply::OnlyResend && !repeated)) {
        ++slave->counts.silent;
        return;
    }

    const std::string master = text.substr(2, 2);
    if (reply == Reply::Foreign || reply == Reply::ForeignFirst) {
        // Another master's exchange with a slave of the same address: its
        // frames name that master (and change nothing here).
        const int masterValue = static_cast<int>(std::strtol(master.c_str(), nullptr, 16));
        const std::string other = Hex(static_cast<unsigned>(masterValue + 1) & 0xFF, 2);
        QueueFrames(Answer(*slave, record.mnemonic, body, other, false), Reply::Normal, std::string());
        if (reply == Reply::Foreign) {
            ++slave->counts.other;
            return;
        }
        ++slave->counts.complete;
        QueueFrames(Answer(*slave, record.mnemonic, body, master, true), Reply::Late, std::string());
        return;
    }
    std::vector<std::string> answers;
    if (reply == Reply::Refuse) {
        answers.push_back(Hex(static_cast<unsigned>(slave->address), 2) + master + "F");
    } else {
        answers = Answer(*slave, record.mnemonic, body, master, true);
    }
    // A data request the slave itself refuses ("F") counts as refused too.
    const bool refusedData = (record.mnemonic == "SET" || record.mnemonic == "SCD") && answers.size() == 1 &&
                             answers[0].size() == 5 && answers[0].back() == 'F';
    if (reply == Reply::Refuse || refusedData) {
        ++slave->counts.refused;
    } else if (reply == Reply::WrongAddress) {
        ++slave->counts.other;
    } else if (reply == Reply::Overdue) {
        ++slave->counts.overdue;
    } else if (reply == Reply::BadCrc &&
               std::any_of(answers.begin(), answers.end(), [](const std::string& a) { return a.size() > 5; })) {
        ++slave->counts.corrupt;
    } else {
        ++slave->counts.complete;
    }
    QueueFrames(answers, reply, Hex(static_cast<unsigned>(slave->address + 1) & 0xFF, 2));
    // The copy follows the answer as one burst, as a repeating radio gives it.
    if (reply == Reply::Twice) QueueFrames(answers, Reply::Normal, std::string());
}

std::vector<std::string> SimSlave::Answer(Slave& slave, const std::string& mnemonic, const std::string& body,
                                          const std::string& master, bool apply)
{
    const std::string head = Hex(static_cast<unsigned>(slave.address), 2) + master;
    const std::string ack = head + "6";
    auto inputData = [&] {
        std::string data = slave.blocks[0].inputs;
        for (int i = 1; i <= 3; ++i) {
            if (slave.blocks[i].type != 0) data += slave.blocks[i].inputs;
        }
        return data;
    };
    auto outputStates = [&] {
        std::string data = slave.blocks[0].outputs;
        for (int i = 1; i <= 3; ++i) {
            if (slave.blocks[i].type != 0) data += slave.blocks[i].outputs;
        }
        return data;
    };
    // Splits request data over the blocks: block 0 by the base unit's type,
    // blocks 1 to 3 by the type characters the request carries.
    auto storeOutputs = [&](std::string data, const std::string& types) {
        if (!apply) return;
        for (int i = 0; i <= 3 && !data.empty(); ++i) {
            const int type = i == 0 ? slave.blocks[0].type
                                    : (types.size() == 3 ? TypeOfChar(types[static_cast<std::size_t>(i - 1)])
                                                         : slave.blocks[i].type);
            const std::size_t n = std::min(BlockLength(type), data.size());
            if (n == 0) continue;
            Block& block = slave.blocks[i];
            block.outputs = data.substr(0, n);
            data.erase(0, n);
            if (loopback_ && block.type == type) {
                // Digital (and for types 1 and 2 analog) inputs follow.
                const std::size_t mirrored = (type == 1 || type == 2) ? 7 : (type == 3 ? 2 : 1);
                block.inputs.replace(0, std::min(mirrored, block.outputs.size()), block.outputs, 0,
                                     std::min(mirrored, block.outputs.size()));
            }
        }
    };
    const std::string types = body.size() >= 3 ? body.substr(0, 3) : std::string();
    const std::size_t dataLength = inputData().size();
    if (apply && varying_ && (mnemonic == "GET" || mnemonic == "GCD") &&
        (slave.blocks[0].type == 1 || slave.blocks[0].type == 2) && slave.blocks[0].inputs.size() >= 4) {
        slave.blocks[0].inputs.replace(1, 3, Hex(700 + slave.varyStep++ % 2600, 3));
    }

    if (mnemonic == "GET") return {ack, WithCrc(head + slave.extensions + Hex(3 + dataLength, 2) + "SET" + inputData())};
    if (mnemonic == "GCD") return {ack, WithCrc(head + slave.extensions + Hex(3 + dataLength, 2) + "SCD" + inputData())};
    if (mnemonic == "GMD") return {ack, WithCrc(head + "0C" + "SMD" + slave.blocks[0].inputs)};
    if (mnemonic == "SET" && body.size() >= 5 && body.substr(2, 3) == "SET") {
        storeOutputs(body.substr(5), std::string());  // older layout: block 0 only
        return {ack};
    }
    if (mnemonic == "SET" || mnemonic == "SCD") {
        // Data for a place where the slave has no unit are refused whole.
        for (int i = 1; i <= 3 && types.size() == 3; ++i) {
            if (TypeOfChar(types[static_cast<std::size_t>(i - 1)]) != 0 && slave.blocks[i].type == 0) {
                return {head + "F"};
            }
        }
        storeOutputs(body.size() > 8 ? body.substr(8) : std::string(), types);
        return {ack};
    }
    if (mnemonic == "SMD") {
        storeOutputs(body.size() > 5 ? body.substr(5) : std::string(), "FFF");
        return {ack};
    }
    if (mnemonic == "VER") return {ack, WithCrc(head + slave.extensions + "08" + "VRS" + slave.version)};
    if (mnemonic == "RST") {
        if (apply) ++slave.counterResets;
        return {ack};
    }
    if (mnemonic == "CFG") {
        const std::string states = slave.safeStates.empty() ? outputStates() : slave.safeStates;
        return {ack, WithCrc(head + slave.extensions + Hex(8 + states.size(), 2) + "CFS" + slave.safeMode + states)};
    }
    if (mnemonic == "CFS") {
        // Safe states for a place where the slave has no unit are refused.
        for (int i = 1; i <= 3 && types.size() == 3; ++i) {
            if (TypeOfChar(types[static_cast<std::size_t>(i - 1)]) != 0 && slave.blocks[i].type == 0) {
                return {head + "F"};
            }
        }
        if (apply && body.size() >= 13) {
            slave.safeMode = body.substr(8, 5);
            slave.safeStates = body.substr(13);
        }
        return {ack};
    }
    if (mnemonic == "PNG") return {ack};
    if (mnemonic == "CHC") {
        if (apply && body.size() >= 11) {
            slave.channel = body.substr(8, 3);
            if (!slave.radioFrequency.empty()) slave.radioFrequency = FrequencyOfChannel(slave.channel);
        }
        return {ack};
    }
    if (mnemonic == "SLC") {
        if (apply && body.find("SL**>") != std::string::npos) slave.savedFrequency = slave.radioFrequency;
        return {ack, WithCrc(head + slave.extensions + "00" + "SLR" + "02OK")};
    }
    return {head + "F"};
}

void SimSlave::QueueFrames(const std::vector<std::string>& frames, Reply reply, const std::string& wrongAddress)
{
    auto due = std::chrono::steady_clock::now();
    if (reply == Reply::Late) due += lateDelay_;
    if (reply == Reply::Overdue) due += overdueDelay_;
    for (std::string frame : frames) {
        const bool hasCrc = frame.size() > 5;
        if (reply == Reply::WrongAddress) {
            frame.replace(0, 2, wrongAddress);
            if (hasCrc) frame = WithCrc(frame.substr(0, frame.size() - 4));
        }
        if (reply == Reply::BadCrc && hasCrc) {
            char& last = frame.back();
            last = last == '0' ? '1' : '0';
        }
        const bool stray = reply == Reply::Overdue || (reply == Reply::BadCrc && hasCrc);
        const int strayOf = stray ? static_cast<int>(std::strtol(frame.substr(0, 2).c_str(), nullptr, 16)) : -1;
        std::string bytes = std::string(1, kStx) + frame + kEtx;
        if (reply == Reply::Noise) bytes = std::string("\x55\xAA\x00\xFF\x03\x13\x11\x02\x7E\x80", 10) + bytes;
        if (reply == Reply::Split && bytes.size() >= 3) {
            const std::size_t third = bytes.size() / 3;
            outgoing_.push_back({due, bytes.substr(0, third), 1});
            due += splitGap_;
            outgoing_.push_back({due, bytes.substr(third, third), 1});
            due += splitGap_;
            outgoing_.push_back({due, bytes.substr(2 * third), 1, 0, strayOf});
            due += splitGap_;
        } else {
            outgoing_.push_back({due, bytes, 1, 0, strayOf});
        }
    }
}

}  // namespace sim
