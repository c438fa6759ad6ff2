#include "alarms/ActionMessages.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <algorithm>

#include "platform/OperatorDialogs.h"
#include "platform/Text.h"

namespace {

QMessageBox* NewBox(QMessageBox::Icon icon, const std::string& text)
{
    auto* box = new QMessageBox(icon, QCoreApplication::applicationName(), QString(), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Texts are bytes of the station: never taken for rich text or UTF-8.
    box->setTextFormat(Qt::PlainText);
    box->setText(platform::FromBytes(text));
    // In front of every station window, the stay-on-top ones included.
    platform::PlaceDialog(*box);
    return box;
}

// Shown, raised and activated, and drawn at once: a box that blocks the
// station must never stand on the screen as an empty frame nobody can read.
void ShowInFront(QMessageBox& box)
{
    box.show();
    box.raise();
    box.activateWindow();
    box.repaint();
}

void CloseAll(const std::vector<QPointer<QMessageBox>>& boxes)
{
    for (const QPointer<QMessageBox>& box : boxes)
        if (box) delete box.data();
}

}  // namespace

// ---------------------------------------------------------------- pop-ups

TActionPopups::~TActionPopups()
{
    std::vector<QPointer<QMessageBox>> boxes;
    for (const TOpenPopup& popup : open_) boxes.push_back(popup.box);
    open_.clear();
    CloseAll(boxes);
}

void TActionPopups::Prune()
{
    std::erase_if(open_, [](const TOpenPopup& popup) { return popup.box.isNull() || !popup.box->isVisible(); });
}

const TActionPopups::TOpenPopup* TActionPopups::Find(const void* key) const
{
    for (const TOpenPopup& popup : open_)
        if (key && popup.key == key && popup.box && popup.box->isVisible()) return &popup;
    return nullptr;
}

std::string TActionPopups::FireCountText(std::uint32_t count)
{
    return "Fired " + std::to_string(count) + " times since this message opened.";
}

void TActionPopups::Show(const void* key, std::uint8_t type, const std::string& text)
{
    Prune();
    for (TOpenPopup& popup : open_) {
        if (popup.key != key || !key) continue;
        ++popup.fired;
        popup.box->setInformativeText(platform::FromBytes(FireCountText(popup.fired)));
        return;
    }
    QMessageBox::Icon icon = QMessageBox::Information;
    if (type == 1) icon = QMessageBox::Critical;
    if (type == 2) icon = QMessageBox::Warning;
    QMessageBox* box = NewBox(icon, text);
    // No box that opens later hides it.
    platform::KeepInFrontOfBoxes(*box);
    // Blocks the station's windows, not its timers: shown, not executed.
    box->setWindowModality(Qt::ApplicationModal);
    ShowInFront(*box);
    open_.push_back({key, box, 1});
}

void TActionPopups::Release(const void* key)
{
    for (TOpenPopup& popup : open_)
        if (popup.key == key) popup.key = nullptr;
}

std::size_t TActionPopups::OpenCount() const
{
    return static_cast<std::size_t>(std::count_if(open_.begin(), open_.end(), [](const TOpenPopup& popup) {
        return popup.box && popup.box->isVisible();
    }));
}

QMessageBox* TActionPopups::Box(const void* key) const
{
    const TOpenPopup* popup = Find(key);
    return popup ? popup->box.data() : nullptr;
}

std::uint32_t TActionPopups::FireCount(const void* key) const
{
    const TOpenPopup* popup = Find(key);
    return popup ? popup->fired : 0;
}

// ---------------------------------------------------------------- error box

TActionErrorBox::~TActionErrorBox() { CloseAll({box_}); }

void TActionErrorBox::Add(const std::string& text)
{
    // Bounded while nobody looks: the texts beyond the box's lines are only counted.
    if (pending_.size() < MaxLines && std::find(pending_.begin(), pending_.end(), text) == pending_.end())
        pending_.push_back(text);
    else if (std::find(pending_.begin(), pending_.end(), text) == pending_.end())
        ++pendingMore_;
    if (flushPosted_) return;
    flushPosted_ = true;
    QMetaObject::invokeMethod(&anchor_, [this] { Flush(); }, Qt::QueuedConnection);
}

std::string TActionErrorBox::Text() const
{
    std::string text;
    for (const std::string& line : lines_) text += (text.empty() ? "" : "\n") + line;
    if (more_ > 0) text += "\n(" + std::to_string(more_) + " more)";
    return text;
}

void TActionErrorBox::Flush()
{
    flushPosted_ = false;
    if (pending_.empty() && pendingMore_ == 0) return;
    if (!box_ || !box_->isVisible()) {
        // A new box starts with the texts of its own time.
        if (box_) delete box_.data();
        lines_.clear();
        more_ = 0;
    }
    more_ += pendingMore_;
    pendingMore_ = 0;
    for (const std::string& text : pending_) {
        if (std::find(lines_.begin(), lines_.end(), text) != lines_.end()) continue;
        if (lines_.size() < MaxLines)
            lines_.push_back(text);
        else
            ++more_;
    }
    pending_.clear();
    if (box_) {
        box_->setText(platform::FromBytes(Text()));
        return;
    }
    box_ = NewBox(QMessageBox::Critical, Text());
    box_->setWindowModality(Qt::NonModal);
    ShowInFront(*box_);
}
