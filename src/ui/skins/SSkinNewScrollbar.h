#pragma once

#include "toolkit/SSkin.h"

#include <QImage>

// "newScrollbar": scroll bars without arrow buttons drawn from two images,
// srcVert (a column per state) for vertical bars and srcHorz (a row per
// state) for horizontal ones; the thumb takes the first half of a state's
// strip, the rail the second.
class SSkinNewScrollbar : public toolkit::SSkinScrollbar
{
public:
    SSkinNewScrollbar() { m_states = 4; }

    bool SetAttribute(const QString& name, const QString& value) override;
    bool HasArrow() const override { return false; }
    int GetIdealSize() const override;
    QRect GetPartRect(int part, int state, bool vertical) const override;
    void DrawPart(QPainter& painter, const QRect& rect, quint32 packed, qreal alpha = 1.0) const override;

    const QImage& VerticalImage() const { return m_vertical; }
    const QImage& HorizontalImage() const { return m_horizontal; }
    // Sets an image directly, as the srcVert/srcHorz attributes do after loading.
    void SetTestImage(bool vertical, const QImage& image) { (vertical ? m_vertical : m_horizontal) = image; }

protected:
    void ScaleInto(toolkit::SSkinObj& copy, int percent) const override;

private:
    static QSize LogicalSize(const QImage& image);
    static bool LoadInto(const QString& resourceName, QImage& target);

    QImage m_vertical;
    QImage m_horizontal;
};
