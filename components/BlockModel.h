#pragma once
// Block models: a model (TModel) is one named row of blocks; a block
// (TModelBlock) is a rectangular LED with a text that can refer by name to
// another model. The block model view shows models one below the other and
// lets the operator click their blocks.
//
// A model is a plain object; its blocks are LED controls created with the
// model's owner widget as their parent. The model's block list owns and
// destroys the blocks, so a model must be destroyed before its owner widget
// (the block model view destroys its models first). Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "components/Led.h"
#include "core/DynamicList.h"
#include "platform/WindowColors.h"

// A rectangle as left, top, right and bottom (right and bottom lie just
// outside: the width is right - left).
struct TBlockRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TBlockRect&) const = default;
};

class TModelBlock : public TLed {
public:
    // A hidden rectangle LED that sizes itself to its text, referring to "0".
    explicit TModelBlock(QWidget* owner);

    std::function<void(TModelBlock* block)> OnBlockClick;
    std::function<void(TModelBlock* block)> OnReferenceChange;

    // Stores the reference; the off colour becomes the reference colour for
    // a non-empty text, the block colour for an empty one; then the
    // reference-change event.
    void vSetReference(const std::string& reference);
    const std::string& strGetReference() const { return Reference_; }
    void vSetActive(bool active);
    bool bGetActive() const { return Active_ != 0; }
    // Left, top, left + width, top + height.
    TBlockRect tdGetRect() const;
    void vSetBlockColor(platform::WindowColor color);
    void vSetActiveColor(platform::WindowColor color);
    // Stored only: it shows from the next vSetReference on.
    void vSetRefColor(platform::WindowColor color);
    platform::WindowColor BlockColor() const { return BlockColor_; }
    platform::WindowColor ActiveColor() const { return ActiveColor_; }
    platform::WindowColor RefColor() const { return RefColor_; }

private:
    platform::WindowColor BlockColor_ = platform::clGreen;
    platform::WindowColor ActiveColor_ = platform::clLime;
    platform::WindowColor RefColor_ = platform::clYellow;
    std::string Reference_ = "0";
    std::uint8_t Active_ = 0;
};

using TModelBlockList = TDynamicList<TModelBlock>;

class TModel {
public:
    TModel(QWidget* owner, const std::string& name);
    ~TModel();
    TModel(const TModel&) = delete;
    TModel& operator=(const TModel&) = delete;

    std::function<void(TModel* model)> OnChange;
    std::function<void(TModel* model)> OnActivate;
    std::function<void(TModel* model)> OnDeactivate;
    std::function<void(TModel* model, TModelBlock* block)> OnBlockClick;
    std::function<void(TModel* model, TModelBlock* block)> OnBlockChange;

    const std::string& strGetName() const { return Name_; }
    void vSetName(const std::string& name) { Name_ = name; }

    // False when a block of that name exists.
    bool bCreateBlock(const std::string& name);
    // False when no block has that name.
    bool bDeleteBlock(const std::string& name);
    // Switches the active block off; the block of that name (if any) becomes
    // the active block and is switched on.
    void vSetActiveBlock(const std::string& name);
    TModelBlock* GetActiveBlock() const { return ActiveBlock_; }
    void vSetActive(bool active);
    bool bGetActive() const { return Active_ != 0; }
    void vSetVisible(bool visible);
    bool bGetVisible() const { return Visible_ != 0; }
    // Every block's top becomes top + 8.
    void vSetTop(std::uint32_t top);
    std::uint32_t u32GetTop() const { return Top_; }
    void vSetHeight(std::uint32_t height);
    std::uint32_t u32GetHeight() const { return Height_; }
    void vSetBlockColor(platform::WindowColor color);
    void vSetActiveBlockColor(platform::WindowColor color);
    void vSetRefBlockColor(platform::WindowColor color);
    // The first block whose reference equals the text, null when none.
    TModelBlock* pGetRefBlock(const std::string& modelName) const;
    // Left and top of the first block, right of the last, bottom of the
    // first. A model without blocks gives the empty rectangle where its
    // first block would stand: (8, top + 8, 8, top + 8 + height).
    TBlockRect tdGetRect() const;
    // First block at left 8, each next one at the previous left + width - 1.
    void vArrangeBlocks();

    TModelBlockList& Blocks() { return Blocks_; }
    const TModelBlockList& Blocks() const { return Blocks_; }

private:
    void BlockClicked(TModelBlock* block);

    TModelBlockList Blocks_;
    TModelBlock* ActiveBlock_ = nullptr;
    QWidget* Owner_;
    platform::WindowColor BlockColor_ = platform::clGreen;
    platform::WindowColor ActiveBlockColor_ = platform::clLime;
    platform::WindowColor RefBlockColor_ = platform::clYellow;
    std::string Name_;
    std::uint32_t Top_ = 8;
    std::uint32_t Height_ = 20;
    std::uint8_t Active_ = 0;
    std::uint8_t Visible_ = 0;
};
