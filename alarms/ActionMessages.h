#pragma once
// The message windows of the alarm actions: the pop-up of each action item
// and the one box that shows the errors of the action list's ticks.
//
// Neither runs an event loop of its own: a window is shown and the caller
// goes on, so the action list's timer keeps firing while they are on
// screen. Both carry the station's title (the application name) as caption
// and show their texts as plain Latin-1 text. Main thread only.
#include <QObject>
#include <QMessageBox>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>


class TActionPopups {
public:
    TActionPopups() = default;
    // Closes the pop-ups still open.
    ~TActionPopups();
    TActionPopups(const TActionPopups&) = delete;
    TActionPopups& operator=(const TActionPopups&) = delete;

    // type: 0 information, 1 error, 2 warning.
    // Opens the pop-up of the item (key), application-modal but without a
    // loop of its own. While the item's pop-up is still open a repeat opens
    // no other: the open one counts it and shows how many times the item
    // fired since it opened.
    void Show(const void* key, std::uint8_t type, const std::string& text);
    // The item goes: its pop-up stays open, but a new item is never taken
    // for it.
    void Release(const void* key);

    // Pop-ups open now, of every item.
    std::size_t OpenCount() const;
    // The open pop-up of an item, or null.
    QMessageBox* Box(const void* key) const;
    // How many times the item fired since its open pop-up opened (0 when none is open).
    std::uint32_t FireCount(const void* key) const;

    // The line a pop-up adds for a count of firings above one.
    static std::string FireCountText(std::uint32_t count);

private:
    struct TOpenPopup {
        const void* key;
        QPointer<QMessageBox> box;
        std::uint32_t fired;
    };
    void Prune();
    const TOpenPopup* Find(const void* key) const;

    std::vector<TOpenPopup> open_;
};

// One non-modal error box for the errors of the ticks. Add keeps the text
// and opens the box, or brings the text into the box already open, only
// once control is back in the event loop, so the handler that met the
// error never waits in it. At most one box is open at a time; it lists up
// to MaxLines distinct texts and counts the ones beyond.
class TActionErrorBox {
public:
    static constexpr std::size_t MaxLines = 10;

    TActionErrorBox() = default;
    ~TActionErrorBox();
    TActionErrorBox(const TActionErrorBox&) = delete;
    TActionErrorBox& operator=(const TActionErrorBox&) = delete;

    void Add(const std::string& text);
    // The box on screen, or null.
    QMessageBox* Box() const { return box_; }
    bool IsOpen() const { return !box_.isNull(); }

private:
    void Flush();
    std::string Text() const;

    // Context of the posted Flush: it goes with this object.
    QObject anchor_;
    QPointer<QMessageBox> box_;
    std::vector<std::string> pending_;
    std::vector<std::string> lines_;
    std::uint32_t pendingMore_ = 0;
    std::uint32_t more_ = 0;
    bool flushPosted_ = false;
};
