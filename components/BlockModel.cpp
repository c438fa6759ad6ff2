#include "components/BlockModel.h"

// ---------------------------------------------------------------------------
// TModelBlock

TModelBlock::TModelBlock(QWidget* owner) : TLed(owner)
{
    setVisible(false);
    ChangeStateOnClick = false;
    vSetLedShape(lsRectangle);
    vSetLedTextEnabled(true);
    vSetAutoSize(true);
    OnLedClick = [this](TLed*) {
        if (OnBlockClick) OnBlockClick(this);
    };
}

void TModelBlock::vSetReference(const std::string& reference)
{
    Reference_ = reference;
    vSetOFFColor(reference.empty() ? BlockColor_ : RefColor_);
    if (OnReferenceChange) OnReferenceChange(this);
}

void TModelBlock::vSetActive(bool active)
{
    Active_ = active ? 1 : 0;
    vSetLedState(active);
}

TBlockRect TModelBlock::tdGetRect() const
{
    return TBlockRect{x(), y(), x() + width(), y() + height()};
}

void TModelBlock::vSetBlockColor(platform::WindowColor color)
{
    BlockColor_ = color;
    vSetOFFColor(color);
}

void TModelBlock::vSetActiveColor(platform::WindowColor color)
{
    ActiveColor_ = color;
    vSetONColor(color);
}

void TModelBlock::vSetRefColor(platform::WindowColor color)
{
    RefColor_ = color;
}

// ---------------------------------------------------------------------------
// TModel

TModel::TModel(QWidget* owner, const std::string& name) : Owner_(owner), Name_(name) {}

TModel::~TModel()
{
    ActiveBlock_ = nullptr;
    Blocks_.Notify = false;
    Blocks_.Clear();
}

bool TModel::bCreateBlock(const std::string& name)
{
    if (Blocks_.FindItemIndex(name) >= 0) return false;
    auto* block = new TModelBlock(Owner_);
    const TModelBlock* last = Blocks_.GetLast();
    const int left = last ? last->x() + last->width() - 1 : 8;
    block->vSetLedText(name);
    block->setGeometry(left, static_cast<int>(Top_) + 8, block->width(), static_cast<int>(Height_));
    block->vSetBlockColor(BlockColor_);
    block->vSetActiveColor(ActiveBlockColor_);
    block->vSetRefColor(RefBlockColor_);
    block->OnBlockClick = [this](TModelBlock* clicked) { BlockClicked(clicked); };
    block->OnReferenceChange = [this](TModelBlock* changed) {
        if (OnBlockChange) OnBlockChange(this, changed);
    };
    block->setVisible(Visible_ != 0);
    Blocks_.Add(block, block->LedText());
    if (OnChange) OnChange(this);
    return true;
}

bool TModel::bDeleteBlock(const std::string& name)
{
    if (Blocks_.FindItemIndex(name) < 0) return false;
    vSetActiveBlock(std::string());
    Blocks_.DeleteByName(name);
    vArrangeBlocks();
    if (OnChange) OnChange(this);
    return true;
}

void TModel::vSetActiveBlock(const std::string& name)
{
    if (ActiveBlock_) ActiveBlock_->vSetActive(false);
    ActiveBlock_ = Blocks_.Find(name);
    if (ActiveBlock_) ActiveBlock_->vSetActive(true);
}

void TModel::BlockClicked(TModelBlock* block)
{
    if (!ActiveBlock_ || ActiveBlock_->LedText() != block->LedText()) vSetActiveBlock(block->LedText());
    if (OnBlockClick) OnBlockClick(this, ActiveBlock_);
}

void TModel::vSetActive(bool active)
{
    if (active) {
        Active_ = 1;
        vSetVisible(true);
        if (OnActivate) OnActivate(this);
        return;
    }
    Active_ = 0;
    if (ActiveBlock_) ActiveBlock_->vSetActive(false);
    ActiveBlock_ = nullptr;
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) Blocks_.GetData(i)->vSetActive(false);
    if (OnDeactivate) OnDeactivate(this);
}

void TModel::vSetVisible(bool visible)
{
    Visible_ = visible ? 1 : 0;
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) Blocks_.GetData(i)->setVisible(visible);
}

void TModel::vSetTop(std::uint32_t top)
{
    Top_ = top;
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) {
        TModelBlock* block = Blocks_.GetData(i);
        block->move(block->x(), static_cast<int>(top) + 8);
    }
}

void TModel::vSetHeight(std::uint32_t height)
{
    Height_ = height;
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) {
        TModelBlock* block = Blocks_.GetData(i);
        block->resize(block->width(), static_cast<int>(height));
    }
}

void TModel::vSetBlockColor(platform::WindowColor color)
{
    BlockColor_ = color;
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) Blocks_.GetData(i)->vSetBlockColor(color);
}

void TModel::vSetActiveBlockColor(platform::WindowColor color)
{
    ActiveBlockColor_ = color;
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) Blocks_.GetData(i)->vSetActiveColor(color);
}

void TModel::vSetRefBlockColor(platform::WindowColor color)
{
    RefBlockColor_ = color;
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) Blocks_.GetData(i)->vSetRefColor(color);
}

TModelBlock* TModel::pGetRefBlock(const std::string& modelName) const
{
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) {
        TModelBlock* block = Blocks_.GetData(i);
        if (block->strGetReference() == modelName) return block;
    }
    return nullptr;
}

TBlockRect TModel::tdGetRect() const
{
    const TModelBlock* first = Blocks_.GetFirst();
    const TModelBlock* last = Blocks_.GetLast();
    if (!first || !last) {
        const int top = static_cast<int>(Top_) + 8;
        return TBlockRect{8, top, 8, top + static_cast<int>(Height_)};
    }
    const TBlockRect head = first->tdGetRect();
    return TBlockRect{head.Left, head.Top, last->tdGetRect().Right, head.Bottom};
}

void TModel::vArrangeBlocks()
{
    int left = 8;
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) {
        TModelBlock* block = Blocks_.GetData(i);
        block->move(left, block->y());
        left = left + block->width() - 1;
    }
}
