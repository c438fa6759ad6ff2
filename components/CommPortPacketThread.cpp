#include "components/CommPortPacketThread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/DovraBase.h"
#include "platform/LogCategories.h"

TDeviceUse::TDeviceUse(TPacketHandOver& handOver, bool forReading) : handOver_(handOver)
{
    std::lock_guard<std::mutex> lock(handOver_.Lock);
    if (handOver_.Connected && handOver_.Handle >= 0 && !(forReading && handOver_.HungUp)) {
        handle_ = handOver_.Handle;
        ++handOver_.DeviceUsers;
    }
}

TDeviceUse::~TDeviceUse()
{
    if (handle_ < 0) return;
    std::lock_guard<std::mutex> lock(handOver_.Lock);
    if (--handOver_.DeviceUsers == 0) handOver_.Signal.notify_all();
}

TPacketThread::TPacketThread(TPacketHandOver* handOver, std::function<void(unsigned)> packetsArrived,
                             std::function<void()> dataArrived, std::function<void(std::uint64_t)> hungUp)
    : handOver_(handOver),
      packetsArrived_(std::move(packetsArrived)),
      dataArrived_(std::move(dataArrived)),
      hungUp_(std::move(hungUp))
{
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Execute(); });
}

TPacketThread::~TPacketThread()
{
    terminate_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TPacketThread::Wake()
{
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
}

void TPacketThread::Execute()
{
    // Named so that profilers and tests can tell the port's threads apart.
    pthread_setname_np(pthread_self(), "port reader");
    while (!terminate_) {
        RoundResult result;
        {
            // Wait for input, or for an open, a close or the end of the
            // thread, which wake the wait. Nothing else is due, so the wait
            // has no time limit: an open line that stays quiet costs no
            // wake-up. Without a wake-up descriptor the reader falls back to
            // rounds of kRoundMilliseconds.
            TDeviceUse use(*handOver_, true);
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {use.Handle(), POLLIN, 0}};
            const nfds_t count = use.Handle() >= 0 ? 2 : 1;
            const int ready = ::poll(fds, count, wakeFd_ < 0 ? kRoundMilliseconds : -1);
            if (ready < 0) {
                // A signal: wait again. Anything else is reported once per
                // run of failures, and the next try waits a round.
                if (errno == EINTR) continue;
                if (!pollFailing_)
                    qCWarning(lcSerial) << "reader: poll failed:" << std::strerror(errno) << "; retrying every"
                                        << kRoundMilliseconds << "ms";
                pollFailing_ = true;
                ::poll(nullptr, 0, kRoundMilliseconds);
                continue;
            }
            pollFailing_ = false;
            if (fds[0].revents & POLLIN) {
                std::uint64_t value = 0;
                [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof(value));
            }
            if (terminate_) break;
            if (count == 2 && fds[1].revents != 0) {
                inputSeen_ = true;
                // A failure inside a round must not end the reader.
                try {
                    result = Round(use.Handle(), (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
                } catch (...) {
                    qCWarning(lcSerial) << "reader: round dropped:" << platform::CurrentExceptionText().c_str();
                }
            }
        }
        // Told with the device released, so that a handler may close the port.
        if (result.finished && packetsArrived_) packetsArrived_(result.finished);
        if (result.raw && dataArrived_) dataArrived_();
        if (result.hungUp && hungUp_) hungUp_(result.openCount);
    }
}

std::string TPacketThread::ReadAvailable(int handle, unsigned limit, bool& failed)
{
    std::string data;
    char buffer[1024];
    // One round takes at most 64 KiB; the rest waits for the next round.
    const std::size_t cap = limit ? limit : 65536;
    while (data.size() < cap) {
        const std::size_t want = std::min(sizeof(buffer), cap - data.size());
        const ssize_t n = ::read(handle, buffer, want);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
            // A short read took all that was waiting: no second read to learn
            // that nothing is left (more arriving meanwhile wakes the next round).
            if (static_cast<std::size_t>(n) < want) break;
            continue;
        }
        // 0: nothing waiting. Another thread (a buffer clear) may have taken
        // the bytes this round was woken for; that is no hang-up.
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) failed = true;  // EIO and the like
        }
        break;
    }
    return data;
}

TPacketThread::RoundResult TPacketThread::Round(int handle, bool lineTrouble)
{
    std::lock_guard<std::mutex> receive(receiveLock_);
    // Cleared before the read: bytes arriving after it wake the next round.
    inputSeen_ = false;
    bool failed = false;
    const std::string data = ReadAvailable(handle, 0, failed);
    RoundResult result;
    {
        std::lock_guard<std::mutex> lock(handOver_->Lock);
        if (data.empty()) {
            // A hang-up or an error reported by the device with nothing left
            // to read, or a failed read: the line is dead. Stop watching the
            // device until the next open, so the reader does not spin on it,
            // and let the port close itself. Data still waiting is delivered
            // first: the next round decides.
            if ((failed || lineTrouble) && !handOver_->HungUp) {
                handOver_->HungUp = true;
                result.hungUp = true;
                result.openCount = handOver_->OpenCount;
            }
            return result;
        }
        AddDebugRead(data);
        if (handOver_->PacketMode) {
            result.finished = Assemble(data);
        } else {
            pendingText_ += data;
            if (pendingText_.size() > kMaxRawText) pendingText_.erase(0, pendingText_.size() - kMaxRawText);
            result.raw = true;
        }
    }
    if (result.finished) handOver_->Signal.notify_all();
    return result;
}

void TDebugText::CutTo(std::size_t size)
{
    while (size_ > size && !pieces_.empty()) {
        TDebugPiece& front = pieces_.front();
        const std::size_t excess = size_ - size;
        if (front.Text.size() <= excess) {
            size_ -= front.Text.size();
            pieces_.pop_front();
        } else {
            front.Text.erase(0, excess);
            size_ -= excess;
        }
    }
}

void TDebugText::Add(const std::string& text, platform::Clock::TimePoint at)
{
    if (text.empty()) return;
    if (size_ > 1000) CutTo(900);
    // Pieces of the same moment are one piece.
    if (!pieces_.empty() && pieces_.back().At == at)
        pieces_.back().Text += text;
    else
        pieces_.push_back({at, text});
    size_ += text.size();
}

std::string TDebugText::TakeText()
{
    std::string text;
    text.reserve(size_);
    for (const TDebugPiece& piece : pieces_) text += piece.Text;
    Clear();
    return text;
}

std::vector<TDebugPiece> TDebugText::TakePieces()
{
    std::vector<TDebugPiece> pieces(std::make_move_iterator(pieces_.begin()), std::make_move_iterator(pieces_.end()));
    Clear();
    return pieces;
}

void TDebugText::Clear()
{
    pieces_.clear();
    size_ = 0;
}

void TPacketThread::AddDebugRead(const std::string& data)
{
    // The text keeps about its last 1000 characters: each block of up to
    // 1000 bytes is appended after cutting the text back to 900 when it
    // passed 1000.
    const platform::Clock::TimePoint now = platform::ProgramClock().Now();
    for (std::size_t pos = 0; pos < data.size(); pos += 1000) debugReadText_.Add(data.substr(pos, 1000), now);
}

void TPacketThread::AddTrafficLineLocked(const std::string& line)
{
    while (communicationBuffer_.size() >= kMaxTrafficLines) communicationBuffer_.pop_front();
    communicationBuffer_.push_back(line);
}

void TPacketThread::StartPacket(bool lengthFramed)
{
    pendingText_.clear();
    rawFrameText_.clear();
    if (lengthFramed) {
        lengthKnown_ = false;
        expectedLength_ = 0;
    }
    inPacket_ = true;
}

void TPacketThread::FinishPacket()
{
    AddTrafficLineLocked("RX: " + DovraBase::EscapeString(rawFrameText_, 4));
    inPacket_ = false;
    if (handOver_->Packets.size() >= kMaxPackets) handOver_->Packets.pop_front();
    handOver_->Packets.push_back(std::move(pendingText_));
    pendingText_.clear();
}

unsigned TPacketThread::Assemble(const std::string& data)
{
    const TdPacketModeType mode = handOver_->PacketModeType;
    const unsigned char start = handOver_->PacketStartChar;
    const unsigned char end = handOver_->PacketEndChar;
    unsigned finished = 0;
    for (const char c : data) {
        const auto b = static_cast<unsigned char>(c);
        if (mode == pmtDOVRA_NMS) {
            // Length framing: start, two length bytes (high first), payload,
            // two CRC bytes. The start byte inside a frame is payload.
            if (!inPacket_) {
                if (b == start) {
                    StartPacket(true);
                    rawFrameText_ += c;
                }
                continue;
            }
            pendingText_ += c;
            rawFrameText_ += c;
            if (lengthKnown_) {
                if (pendingText_.size() == static_cast<std::size_t>(expectedLength_) + 2) {
                    FinishPacket();
                    ++finished;
                    lengthKnown_ = false;
                    expectedLength_ = 0;
                }
            } else if (pendingText_.size() == 2) {
                expectedLength_ = static_cast<std::uint16_t>(
                    (static_cast<unsigned char>(pendingText_[0]) << 8) | static_cast<unsigned char>(pendingText_[1]));
                if (handOver_->MaxPacketLen >= expectedLength_) {
                    lengthKnown_ = true;
                    pendingText_.clear();
                } else {
                    inPacket_ = false;  // announced length too long: hunt again
                }
            }
            continue;
        }
        // Delimiter framing.
        if (!inPacket_) {
            if (b == start) {
                StartPacket(false);
                rawFrameText_ += c;
            }
            continue;
        }
        if (b == start) {
            StartPacket(false);  // restart: the unfinished packet is dropped
            rawFrameText_ += c;
        } else if (b == end) {
            rawFrameText_ += c;
            FinishPacket();
            ++finished;
        } else if (pendingText_.size() >= kMaxPendingText) {
            // No end byte in sight: drop the text and hunt for the next start.
            inPacket_ = false;
            pendingText_.clear();
            rawFrameText_.clear();
        } else {
            pendingText_ += c;
            rawFrameText_ += c;
        }
    }
    return finished;
}

unsigned TPacketThread::u32GetWaitingCount()
{
    TDeviceUse use(*handOver_);
    if (use.Handle() < 0) return 0;
    int waiting = 0;
    if (::ioctl(use.Handle(), FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<unsigned>(waiting);
}

std::string TPacketThread::strReadData(unsigned n)
{
    std::lock_guard<std::mutex> receive(receiveLock_);
    std::string data;
    {
        TDeviceUse use(*handOver_);
        if (use.Handle() < 0) return {};
        bool hungUp = false;
        data = ReadAvailable(use.Handle(), n, hungUp);
    }
    if (!data.empty()) {
        std::lock_guard<std::mutex> lock(handOver_->Lock);
        AddDebugRead(data);
    }
    return data;
}

bool TPacketThread::ReaderStoppedWatching() const
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    return handOver_->HungUp;
}

unsigned TPacketThread::u32GetPacketCount() const
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    return static_cast<unsigned>(handOver_->Packets.size());
}

std::string TPacketThread::strGetPacket(unsigned index)
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    auto& packets = handOver_->Packets;
    if (index >= packets.size()) return "0";
    std::string packet = std::move(packets[index]);
    packets.erase(packets.begin() + index);
    return packet;
}

void TPacketThread::vClearPacketBuffers()
{
    // Holding the receive lock, no round can hand on bytes it read before
    // the clear once the clear is done.
    std::lock_guard<std::mutex> receive(receiveLock_);
    std::string dropped;
    {
        // The reader drains the device whenever it reports input, so bytes
        // wait in the driver only when the reader has seen input that no
        // read took yet, or when the reader no longer watches the device
        // (hung up). Otherwise the read would find nothing: it is skipped.
        TDeviceUse use(*handOver_);
        if (use.Handle() >= 0 && (inputSeen_.exchange(false) || ReaderStoppedWatching())) {
            bool hungUp = false;
            dropped = ReadAvailable(use.Handle(), 0, hungUp);
        }
    }
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    if (!dropped.empty()) AddDebugRead(dropped);
    pendingText_.clear();
    inPacket_ = false;
    lengthKnown_ = false;
    handOver_->Packets.clear();
}

std::string TPacketThread::strGetDebugReadBuffer()
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    return debugReadText_.TakeText();
}

std::string TPacketThread::strGetDebugWriteBuffer()
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    return debugWriteText_.TakeText();
}

std::vector<TDebugPiece> TPacketThread::TakeDebugReadPieces()
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    return debugReadText_.TakePieces();
}

std::vector<TDebugPiece> TPacketThread::TakeDebugWritePieces()
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    return debugWriteText_.TakePieces();
}

void TPacketThread::vClearDebugBuffers()
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    debugReadText_.Clear();
    debugWriteText_.Clear();
}

void TPacketThread::vAddDebugWriteText(const std::string& text)
{
    const platform::Clock::TimePoint now = platform::ProgramClock().Now();
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    debugWriteText_.Add(text, now);
}

void TPacketThread::vAddTrafficLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    AddTrafficLineLocked(line);
}

std::vector<std::string> TPacketThread::GetCommunicationBuffer() const
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    return {communicationBuffer_.begin(), communicationBuffer_.end()};
}

std::string TPacketThread::strGetPendingText() const
{
    std::lock_guard<std::mutex> lock(handOver_->Lock);
    return pendingText_;
}
