#pragma once
// Drawing pieces shared by the indicator controls (LED, value bar): each
// draws its whole face into an image of its own size, which paintEvent
// copies to the screen.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <string>

#include "platform/FontStyles.h"

// Fits a control's image to width x height, making a new one only when the
// size changed. False, with an empty image, for a control without area:
// there is nothing to draw.
bool FitControlImage(QImage& image, int width, int height);

// A one-line text centred on a width x height face.
struct TCentredText {
    QString Text;
    QRect Box;      // the text's extent: its advance by the font's height
    QPoint Origin;  // where drawText puts it (left end of the baseline)
    // The text laid out once in the font it was placed with.
    const QStaticText* Laid = nullptr;
    QPointF LaidAt;  // where drawStaticText puts it to stand on Origin
};

// Draws a placed text with the painter's pen.
void DrawCentredText(QPainter& painter, const TCentredText& placed);

// The font of a control's own text (platform::ControlTextFont) made for the
// resolution of the controls' images, so that measuring and drawing agree.
// One font per size and style is kept for every control (renewed when the
// application font changes): a redraw resolves no font and loads no font
// engine.
const QFont& ControlImageFont(int size, platform::FontStyles styles);

// Selects the control image font of that size and style on painter and
// places text centred on the face: the box's corner lies half the text's
// extent (rounded toward zero) before the face's middle (rounded the same
// way), so the text keeps its place pixel for pixel at every size. The
// extents of the texts last placed are remembered (the few texts the
// indicators show), so a redraw does not lay the text out to measure it.
TCentredText PlaceCentredText(QPainter& painter, int fontSize, platform::FontStyles fontStyles,
                              const std::string& text, int width, int height);
