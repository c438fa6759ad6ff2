#include "components/BlockModelView.h"

#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>

#include "components/ControlImage.h"

using platform::ToQColor;

TBlockModelView::TBlockModelView(QWidget* owner) : QWidget(owner)
{
    ActiveModels_.DeleteData = false;
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(400, 100);
    ViewMinWidth_ = static_cast<std::uint32_t>(width());
    ViewMinHeight_ = static_cast<std::uint32_t>(height());
    Paint();
}

TBlockModelView::~TBlockModelView()
{
    ActiveModel_ = nullptr;
    Models_.Notify = false;
    ActiveModels_.Notify = false;
    ActiveModels_.Clear();
    Models_.Clear();
}

// ---------------------------------------------------------------------------
// Models

void TBlockModelView::TakeModel(const std::string& name, TModel* model)
{
    model->vSetHeight(ModelHeight_);
    model->vSetBlockColor(BlockColor_);
    model->vSetActiveBlockColor(ActiveBlockColor_);
    model->vSetRefBlockColor(ReferenceBlockColor_);
    model->OnChange = [this](TModel* changed) {
        Paint();
        if (OnModelChange) OnModelChange(changed);
    };
    model->OnBlockClick = [this](TModel* clicked, TModelBlock* block) { vDoModelBlockClick(clicked, block); };
    model->OnBlockChange = [this](TModel* changed, TModelBlock* block) {
        Paint();
        if (OnBlockChange) OnBlockChange(changed, block);
    };
    model->OnActivate = [](TModel*) {};
    model->OnDeactivate = [](TModel*) {};
    Models_.Add(model, name);
    Paint();
    ModelListChanged();
}

bool TBlockModelView::CreateModel(const std::string& name)
{
    if (Models_.Exists(name)) return false;
    TakeModel(name, new TModel(this, name));
    return true;
}

void TBlockModelView::AddModel(const std::string& name, TModel* model)
{
    if (model) TakeModel(name, model);
}

void TBlockModelView::ModelListChanged()
{
    if (OnModelListChange) OnModelListChange(this);
}

void TBlockModelView::RemoveFromChain(TModel* model)
{
    const std::int32_t index = ActiveModels_.FindDataIndex(model);
    if (index >= 0) ActiveModels_.Delete(static_cast<std::uint32_t>(index));
}

bool TBlockModelView::DeleteModel(const std::string& name)
{
    TModel* model = Models_.Find(name);
    if (!model) return false;
    ActiveModel_ = nullptr;
    RemoveFromChain(model);
    Models_.DeleteByName(name);
    Paint();
    ModelListChanged();
    return true;
}

bool TBlockModelView::RenameModel(const std::string& oldName, const std::string& newName)
{
    const std::int32_t index = Models_.FindItemIndex(oldName);
    if (index < 0 || Models_.Exists(newName)) return false;
    TModel* model = Models_.GetData(static_cast<std::uint32_t>(index));
    Models_.GetItem(static_cast<std::uint32_t>(index))->SetName(newName);
    model->vSetName(newName);
    const std::int32_t chainIndex = ActiveModels_.FindDataIndex(model);
    if (chainIndex >= 0) ActiveModels_.GetItem(static_cast<std::uint32_t>(chainIndex))->SetName(newName);
    for (std::uint32_t m = 0; m < Models_.GetCount(); ++m) {
        TModelBlockList& blocks = Models_.GetData(m)->Blocks();
        for (std::uint32_t b = 0; b < blocks.GetCount(); ++b)
            if (blocks.GetData(b)->strGetReference() == oldName) blocks.GetData(b)->vSetReference(newName);
    }
    Paint();
    return true;
}

bool TBlockModelView::CreateBlockToModel(const std::string& modelName, const std::string& blockName)
{
    TModel* model = Models_.Find(modelName);
    return model && model->bCreateBlock(blockName);
}

bool TBlockModelView::DeleteBlockFromModel(const std::string& modelName, const std::string& blockName)
{
    bool result = false;
    TModel* model = Models_.Find(modelName);
    TModelBlock* block = model ? model->Blocks().Find(blockName) : nullptr;
    if (block) {
        const std::string reference = block->strGetReference();
        TModel* referenced = reference == "0" ? nullptr : Models_.Find(reference);
        if (referenced) {
            referenced->vSetVisible(false);
            RemoveFromChain(referenced);
        }
        result = model->bDeleteBlock(blockName);
    }
    Paint();
    return result;
}

bool TBlockModelView::DeleteBlock(const std::string& blockName)
{
    for (std::uint32_t i = 0; i < Models_.GetCount(); ++i)
        if (Models_.GetData(i)->Blocks().Exists(blockName))
            return DeleteBlockFromModel(Models_.GetItem(i)->GetName(), blockName);
    return false;
}

bool TBlockModelView::DeleteActiveModel()
{
    bool result = false;
    if (ActiveModel_) {
        const std::int32_t index = Models_.FindDataIndex(ActiveModel_);
        if (index >= 0) result = DeleteModel(Models_.GetItem(static_cast<std::uint32_t>(index))->GetName());
        if (TModel* last = ActiveModels_.GetLast()) {
            ActiveModel_ = last;
            last->vSetActive(true);
        }
    }
    Paint();
    return result;
}

bool TBlockModelView::DeleteActiveBlock()
{
    const TModelBlock* block = GetActiveBlock();
    return block && DeleteBlock(block->LedText());
}

TModel* TBlockModelView::pGetModel(const std::string& blockName) const
{
    for (std::uint32_t i = 0; i < Models_.GetCount(); ++i)
        if (Models_.GetData(i)->Blocks().Exists(blockName)) return Models_.GetData(i);
    return nullptr;
}

std::uint32_t TBlockModelView::u32GetModelWidth(const std::string& modelName) const
{
    const TModel* model = Models_.Find(modelName);
    if (!model) return 0;
    std::uint32_t width = 0;
    for (std::uint32_t i = 0; i < model->Blocks().GetCount(); ++i)
        width += static_cast<std::uint32_t>(model->Blocks().GetData(i)->width());
    return width;
}

std::uint32_t TBlockModelView::u32GetModelIndex(const std::string& modelName) const
{
    for (std::uint32_t i = 0; i < Models_.GetCount(); ++i)
        if (Models_.GetData(i)->strGetName() == modelName) return i;
    return 0;
}

TModelBlock* TBlockModelView::GetActiveBlock() const
{
    return ActiveModel_ ? ActiveModel_->GetActiveBlock() : nullptr;
}

void TBlockModelView::Clear()
{
    if (Models_.GetCount() > 0) {
        ActiveModels_.Clear();
        ActiveModel_ = nullptr;
        Models_.Clear();
        Paint();
        ModelListChanged();
    }
    Paint();
}

// ---------------------------------------------------------------------------
// The chain

void TBlockModelView::vSetActiveModel(const std::string& name)
{
    if (ActiveModel_) ActiveModel_->vSetActive(false);
    ActiveModel_ = Models_.Find(name);
    if (ActiveModel_) ActiveModel_->vSetActive(true);
}

bool TBlockModelView::SetActiveModel(const std::string& name)
{
    if (!Models_.Exists(name)) {
        Paint();
        return false;
    }
    for (std::uint32_t i = 0; i < ActiveModels_.GetCount(); ++i) {
        TModel* model = ActiveModels_.GetData(i);
        model->vSetVisible(false);
        model->vSetTop(0);
        model->vSetActive(false);
    }
    ActiveModels_.Clear();
    vSetActiveModel(name);
    ActiveModels_.Add(ActiveModel_, name);
    Paint();
    return true;
}

void TBlockModelView::CutOffAfter(const TModel* model)
{
    const auto keep = static_cast<std::uint32_t>(ActiveModels_.FindDataIndex(model) + 1);
    while (ActiveModels_.GetCount() > keep) {
        TModel* last = ActiveModels_.GetLast();
        last->vSetVisible(false);
        last->vSetTop(0);
        last->vSetActive(false);
        ActiveModels_.Delete(ActiveModels_.GetCount() - 1);
    }
}

void TBlockModelView::vDoModelBlockClick(TModel* model, TModelBlock* block)
{
    const auto activate = [this](TModel* target) {
        if (ActiveModel_) ActiveModel_->vSetActive(false);
        ActiveModel_ = target;
        ActiveModel_->vSetActive(true);
    };
    if (!ActiveModel_ || ActiveModel_->strGetName() != model->strGetName()) activate(model);
    const std::string reference = block ? block->strGetReference() : std::string("0");
    const bool multiple = ActiveModels_.GetCount() > 1;
    if (reference != "0") {
        const std::int32_t inChain = ActiveModels_.FindItemIndex(reference);
        if (inChain < 0) {
            if (multiple) CutOffAfter(model);
            if (TModel* next = Models_.Find(reference)) ActiveModels_.Add(next, reference);
        } else if (multiple) {
            CutOffAfter(ActiveModels_.GetData(static_cast<std::uint32_t>(inChain)));
        }
    } else if (multiple) {
        CutOffAfter(model);
    }
    if (ActiveModel_ && ActiveModel_->strGetName() != model->strGetName()) activate(model);
    Paint();
    if (OnBlockClick) OnBlockClick(model, model->GetActiveBlock());
}

TBlockRect TBlockModelView::tdGetActiveModelsRect() const
{
    if (ActiveModels_.GetCount() == 0) return TBlockRect{8, 8, 16, static_cast<int>(ModelHeight_)};
    TBlockRect rect = ActiveModels_.GetFirst()->tdGetRect();
    rect.Bottom = ActiveModels_.GetLast()->tdGetRect().Bottom;
    for (std::uint32_t i = 0; i < ActiveModels_.GetCount(); ++i)
        rect.Right = std::max(rect.Right, ActiveModels_.GetData(i)->tdGetRect().Right);
    return rect;
}

// ---------------------------------------------------------------------------
// Properties

void TBlockModelView::vSetBlockColor(platform::WindowColor color)
{
    BlockColor_ = color;
    for (std::uint32_t i = 0; i < Models_.GetCount(); ++i) Models_.GetData(i)->vSetBlockColor(color);
    Paint();
}

void TBlockModelView::vSetActiveBlockColor(platform::WindowColor color)
{
    ActiveBlockColor_ = color;
    for (std::uint32_t i = 0; i < Models_.GetCount(); ++i) Models_.GetData(i)->vSetActiveBlockColor(color);
    Paint();
}

void TBlockModelView::vSetReferenceBlockColor(platform::WindowColor color)
{
    ReferenceBlockColor_ = color;
    for (std::uint32_t i = 0; i < Models_.GetCount(); ++i) Models_.GetData(i)->vSetRefBlockColor(color);
    Paint();
}

void TBlockModelView::vSetReferenceLineColor(platform::WindowColor color)
{
    ReferenceLineColor_ = color;
    Paint();
}

void TBlockModelView::vSetActiveModelColor(platform::WindowColor color)
{
    ActiveModelColor_ = color;
    Paint();
}

void TBlockModelView::vSetModelHeight(std::uint32_t height)
{
    ModelHeight_ = height;
    for (std::uint32_t i = 0; i < Models_.GetCount(); ++i) Models_.GetData(i)->vSetHeight(height);
    Paint();
}

void TBlockModelView::vSetModelSpace(std::uint32_t space)
{
    ModelSpace_ = space;
    Paint();
}

void TBlockModelView::vSetAutoSize(bool autoSize)
{
    AutoSize_ = autoSize ? 1 : 0;
    Paint();
}

void TBlockModelView::vSetColor(platform::WindowColor color)
{
    Color_ = color;
    Paint();
}

// ---------------------------------------------------------------------------
// Painting

void TBlockModelView::vAutoSize()
{
    if (!AutoSize_) return;
    int newWidth = static_cast<int>(ViewMinWidth_);
    int newHeight = static_cast<int>(ViewMinHeight_);
    if (ActiveModels_.GetCount() > 0) {
        const TBlockRect rect = tdGetActiveModelsRect();
        if (rect.Width() > width() || rect.Width() > static_cast<int>(ViewMinWidth_))
            newWidth = rect.Width() + 16;
        if (rect.Height() > height() || rect.Height() > static_cast<int>(ViewMinHeight_))
            newHeight = rect.Height() + 16;
    }
    if (Hint_ != QSize(newWidth, newHeight)) {
        Hint_ = QSize(newWidth, newHeight);
        updateGeometry();
    }
    // A view placed in a layout gets its size from the layout, through the hint.
    const QWidget* parent = parentWidget();
    const bool laidOut = parent && parent->layout() && parent->layout()->indexOf(this) >= 0;
    if (!laidOut && size() != Hint_) resize(Hint_);
}

QSize TBlockModelView::sizeHint() const
{
    return AutoSize_ ? Hint_ : QWidget::sizeHint();
}

void TBlockModelView::vDrawModelView()
{
    if (!FitControlImage(Bitmap_, width(), height())) return;
    QPainter painter(&Bitmap_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A rectangle from (left, top) to (right, bottom), the right and bottom
    // edges outside, as outline with the current pen.
    const auto outline = [&painter](int left, int top, int right, int bottom) {
        painter.drawRect(left, top, right - left - 1, bottom - top - 1);
    };
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(ToQColor(Color_));
    outline(0, 0, width(), height());

    if (ActiveModel_) {
        const TBlockRect r = ActiveModel_->tdGetRect();
        painter.setPen(QPen(ToQColor(ActiveModelColor_), 1));
        painter.setBrush(Qt::NoBrush);
        outline(r.Left - 4, r.Top - 4, r.Right + 4, r.Bottom + 4);
    }

    if (ActiveModels_.GetCount() >= 2) {
        painter.setPen(QPen(ToQColor(ReferenceLineColor_), 1));
        for (std::uint32_t i = 0; i + 1 < ActiveModels_.GetCount(); ++i) {
            const TModel* upper = ActiveModels_.GetData(i);
            const TModel* lower = ActiveModels_.GetData(i + 1);
            const TModelBlock* block = upper->pGetRefBlock(lower->strGetName());
            if (!block) continue;
            const TBlockRect b = block->tdGetRect();
            const TBlockRect l = lower->tdGetRect();
            painter.drawLine(b.Left, b.Bottom, l.Left, l.Top);
            painter.drawLine(b.Right - 1, b.Bottom, l.Right - 1, l.Top);
        }
    }
}

void TBlockModelView::Paint()
{
    if (Painting_) return;
    Painting_ = true;
    for (std::uint32_t i = 0; i < ActiveModels_.GetCount(); ++i) {
        TModel* model = ActiveModels_.GetData(i);
        model->vSetTop((ModelHeight_ + ModelSpace_) * i);
        model->vSetVisible(true);
    }
    vAutoSize();
    vDrawModelView();
    Painting_ = false;
    update();
}

void TBlockModelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Bitmap_);
}

void TBlockModelView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Paint();
}

void TBlockModelView::MouseUp(Qt::MouseButton button, const QPoint& clientPoint)
{
    if (button != Qt::RightButton) return;
    if (auto* block = dynamic_cast<TModelBlock*>(childAt(clientPoint)); block && BlockPopupMenu) {
        block->Click();
        BlockPopupMenu->popup(mapToGlobal(clientPoint));
        return;
    }
    if (PopupMenu) PopupMenu->popup(mapToGlobal(clientPoint));
}

void TBlockModelView::mouseReleaseEvent(QMouseEvent* event)
{
    MouseUp(event->button(), event->position().toPoint());
    event->accept();
}
