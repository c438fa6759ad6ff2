#pragma once
// Block model view: a panel that shows models (rows of blocks) as a
// drill-down chain. Clicking a block whose reference names another model
// shows that model as the next row, joined to the block by two reference
// lines; clicking higher up cuts the chain back. The view owns all its
// models, keeps the chain of shown models (top row first) and frames the
// one active model.
//
// The view draws its plane, frame and lines into a back image of its own
// (Paint, callable without a screen) and copies it when Qt paints; the
// blocks are child controls drawn over it. Models are destroyed before the
// view's own widget, so no block outlives its model. Main thread only.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "components/BlockModel.h"
#include "core/DynamicList.h"
#include "platform/WindowColors.h"

class QMenu;

using TDynamicModelList = TDynamicList<TModel>;

class TBlockModelView : public QWidget {
public:
    // A white 400 x 100 panel; its parent is the owner.
    explicit TBlockModelView(QWidget* owner = nullptr);
    ~TBlockModelView() override;

    std::function<void(TBlockModelView* sender)> OnModelListChange;
    std::function<void(TModel* model)> OnModelClick;  // never raised by the view
    std::function<void(TModel* model)> OnModelChange;
    std::function<void(TModel* model, TModelBlock* block)> OnBlockClick;
    std::function<void(TModel* model, TModelBlock* block)> OnBlockChange;

    // Popped up where the right mouse button is released over the view.
    QMenu* PopupMenu = nullptr;
    // Popped up instead where the right mouse button is released over a
    // block; the block is clicked first, so the menu's commands find it as
    // the active block of the active model.
    QMenu* BlockPopupMenu = nullptr;

    // False when a model of that name exists.
    bool CreateModel(const std::string& name);
    // Takes a model made elsewhere (owned by the view from now on).
    void AddModel(const std::string& name, TModel* model);
    bool DeleteModel(const std::string& name);
    // Renames a model, its item in the models list and every block
    // reference that named it; false when no model has the old name or a
    // model already has the new one.
    bool RenameModel(const std::string& oldName, const std::string& newName);
    bool CreateBlockToModel(const std::string& modelName, const std::string& blockName);
    bool DeleteBlockFromModel(const std::string& modelName, const std::string& blockName);
    bool DeleteBlock(const std::string& blockName);
    bool DeleteActiveModel();
    bool DeleteActiveBlock();
    // The first model (in list order) with a block of that name.
    TModel* pGetModel(const std::string& blockName) const;
    TModel* FindModel(const std::string& name) const { return Models_.Find(name); }
    std::uint32_t u32GetModelWidth(const std::string& modelName) const;
    std::uint32_t u32GetModelIndex(const std::string& modelName) const;
    bool SetActiveModel(const std::string& name);
    TModel* GetActiveModel() const { return ActiveModel_; }
    TModelBlock* GetActiveBlock() const;
    TBlockRect tdGetActiveModelsRect() const;
    void Clear();

    const TDynamicModelList& Models() const { return Models_; }
    const TDynamicModelList& ActiveModels() const { return ActiveModels_; }

    void vSetBlockColor(platform::WindowColor color);
    void vSetActiveBlockColor(platform::WindowColor color);
    void vSetReferenceBlockColor(platform::WindowColor color);
    void vSetReferenceLineColor(platform::WindowColor color);
    void vSetActiveModelColor(platform::WindowColor color);
    void vSetModelHeight(std::uint32_t height);
    void vSetModelSpace(std::uint32_t space);
    void vSetViewMinWidth(std::uint32_t width) { ViewMinWidth_ = width; }
    void vSetViewMinHeight(std::uint32_t height) { ViewMinHeight_ = height; }
    void vSetAutoSize(bool autoSize);
    // The panel's colour (0x00BBGGRR).
    void vSetColor(platform::WindowColor color);

    platform::WindowColor BlockColor() const { return BlockColor_; }
    platform::WindowColor ActiveBlockColor() const { return ActiveBlockColor_; }
    platform::WindowColor ReferenceBlockColor() const { return ReferenceBlockColor_; }
    platform::WindowColor ReferenceLineColor() const { return ReferenceLineColor_; }
    platform::WindowColor ActiveModelColor() const { return ActiveModelColor_; }
    platform::WindowColor Color() const { return Color_; }
    std::uint32_t ModelHeight() const { return ModelHeight_; }
    std::uint32_t ModelSpace() const { return ModelSpace_; }
    std::uint32_t ViewMinWidth() const { return ViewMinWidth_; }
    std::uint32_t ViewMinHeight() const { return ViewMinHeight_; }
    bool AutoSize() const { return AutoSize_ != 0; }

    // Lays out the chain, sizes the view (AutoSize), draws the back image
    // and has the widget show it.
    void Paint();
    const QImage& Bitmap() const { return Bitmap_; }
    // The size AutoSize last gave the view (its size hint).
    QSize sizeHint() const override;

    // The right-button release at a point of the view: pops the menu up at
    // that point on the screen.
    void MouseUp(Qt::MouseButton button, const QPoint& clientPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void TakeModel(const std::string& name, TModel* model);
    void vSetActiveModel(const std::string& name);
    void vDoModelBlockClick(TModel* model, TModelBlock* block);
    // Removes every chain model after model (all of them when it is not in
    // the chain), hiding and deactivating each.
    void CutOffAfter(const TModel* model);
    void RemoveFromChain(TModel* model);
    void vAutoSize();
    void vDrawModelView();
    void ModelListChanged();

    TDynamicModelList Models_;
    TDynamicModelList ActiveModels_;
    TModel* ActiveModel_ = nullptr;
    platform::WindowColor BlockColor_ = platform::clGreen;
    platform::WindowColor ActiveBlockColor_ = platform::clLime;
    platform::WindowColor ReferenceBlockColor_ = platform::clYellow;
    platform::WindowColor ReferenceLineColor_ = platform::clBlue;
    platform::WindowColor ActiveModelColor_ = platform::clRed;
    platform::WindowColor Color_ = platform::clWhite;
    std::uint32_t ModelSpace_ = 30;
    std::uint32_t ModelHeight_ = 20;
    std::uint32_t ViewMinWidth_ = 400;
    std::uint32_t ViewMinHeight_ = 100;
    std::uint8_t AutoSize_ = 0;
    QSize Hint_{400, 100};
    QImage Bitmap_;
    bool Painting_ = false;
};
