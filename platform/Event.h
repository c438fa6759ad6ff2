#pragma once
// An event with any number of listeners, each held by a scoped connection.
//
//   platform::Event<TVarixPort*> OnValueSet;              // in the sender
//   platform::Connection ValueSet_ =                       // in the listener
//       port->OnValueSet.Connect([this](TVarixPort*) { ValueUpdate(); });
//   OnValueSet(this);                                      // the sender fires it
//
// Every listener of an event is found by searching for "OnX.Connect(". A
// listener is called as long as its connection lives: the connection
// disconnects when it is destroyed (with the listener that owns it), so no
// listener outlives what it calls and no listener replaces another.
//
// Listeners are called in the order they connected. What happens while an
// event fires is fixed, so a listener may do anything to the event:
//   - a listener connected during a firing is first called by the next one;
//   - a listener disconnected during a firing is not called after that, and
//     its function is kept until the firing ends (it may be the one running);
//   - a listener may fire the same event again (the inner firing calls the
//     listeners connected when it starts);
//   - a listener may destroy the event (and its owner): the firing calls no
//     further listener and touches neither again.
// A listener that throws is logged and the next one is called: the sender
// never sees a listener's failure, as the stack's completions do not.
// Main thread only, like the objects that fire events.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

namespace detail {
// What a connection reaches of its event: the removal of its listener.
class EventCore {
public:
    virtual ~EventCore() = default;
    virtual void Disconnect(std::uint64_t id) = 0;
};
// Logs the exception being handled as a listener's failure (inside a catch).
void ReportListenerFailure();
}  // namespace detail

// A listener's hold on its event; disconnects it when destroyed. Moving it
// moves the hold; an empty connection (default made) holds nothing.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& other) noexcept : Core_(std::move(other.Core_)), Id_(std::exchange(other.Id_, 0)) {}
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            Disconnect();
            Core_ = std::move(other.Core_);
            Id_ = std::exchange(other.Id_, 0);
        }
        return *this;
    }
    ~Connection() { Disconnect(); }

    // Removes the listener (nothing if it is gone already, or its event is).
    void Disconnect()
    {
        if (auto core = Core_.lock()) core->Disconnect(Id_);
        Core_.reset();
        Id_ = 0;
    }
    // Whether the listener is still connected to a live event.
    bool Connected() const { return Id_ != 0 && !Core_.expired(); }

private:
    template <typename...>
    friend class Event;
    Connection(std::weak_ptr<detail::EventCore> core, std::uint64_t id) : Core_(std::move(core)), Id_(id) {}

    std::weak_ptr<detail::EventCore> Core_;
    std::uint64_t Id_ = 0;
};

template <typename... Args>
class Event {
public:
    using Function = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event()
    {
        // A firing under way stops after the listener that destroyed us.
        if (Core_) Core_->Alive = false;
    }

    // Connects a listener; it stays connected while the connection lives.
    [[nodiscard]] Connection Connect(Function listener)
    {
        if (!listener) return {};
        if (!Core_) Core_ = std::make_shared<Core>();
        const std::uint64_t id = Core_->NextId++;
        Core_->Listeners.push_back(std::make_unique<Listener>(Listener{id, std::move(listener)}));
        return Connection(Core_, id);
    }

    // Fires the event: calls each listener connected now, in order.
    void operator()(Args... args) const
    {
        if (!Core_) return;
        std::shared_ptr<Core> core = Core_;  // outlives an event a listener destroys
        ++core->Firing;
        const std::size_t count = core->Listeners.size();
        for (std::size_t i = 0; i < count && core->Alive; ++i) {
            Listener& listener = *core->Listeners[i];
            if (listener.Id == 0) continue;
            try {
                listener.Call(args...);
            } catch (...) {
                detail::ReportListenerFailure();
            }
        }
        if (--core->Firing == 0 && core->Removed) core->Compact();
    }

    // The number of connected listeners.
    std::size_t ListenerCount() const
    {
        if (!Core_) return 0;
        return static_cast<std::size_t>(std::count_if(Core_->Listeners.begin(), Core_->Listeners.end(),
                                                      [](const auto& l) { return l->Id != 0; }));
    }
    explicit operator bool() const { return ListenerCount() != 0; }

private:
    struct Listener {
        std::uint64_t Id;  // 0 once disconnected
        Function Call;
    };
    struct Core final : detail::EventCore {
        // Each listener in a block of its own: a connection made while one
        // runs moves the pointers, not the function that runs.
        std::vector<std::unique_ptr<Listener>> Listeners;  // in order of connection
        std::uint64_t NextId = 1;
        int Firing = 0;
        bool Removed = false;
        bool Alive = true;

        void Disconnect(std::uint64_t id) override
        {
            if (id == 0) return;
            auto at = std::find_if(Listeners.begin(), Listeners.end(), [id](const auto& l) { return l->Id == id; });
            if (at == Listeners.end() || (*at)->Id != id) return;
            if (Firing > 0) {
                (*at)->Id = 0;  // kept until the firing ends: it may be running
                Removed = true;
            } else {
                Listeners.erase(at);
            }
        }
        void Compact()
        {
            Listeners.erase(std::remove_if(Listeners.begin(), Listeners.end(), [](const auto& l) { return l->Id == 0; }),
                            Listeners.end());
            Removed = false;
        }
    };

    std::shared_ptr<Core> Core_;  // made at the first connection
};

}  // namespace platform
