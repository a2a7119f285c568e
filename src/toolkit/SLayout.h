#pragma once

#include <functional>
#include <QLayout>
#include <QList>
#include <QMargins>
#include <QPointF>
#include <QRect>
#include <QWidget>

namespace toolkit {

// One coordinate of a `pos` expression.
struct SPosCoord
{
    enum Ref : quint8
    {
        Start,     // n: from the left/top
        End,       // -n: from the right/bottom ("-0" is the edge)
        Center,    // |n: from the centre
        Percent,   // %n: percent of the width/height
        PrevEnd,   // [n: from the previous sibling's right/bottom
        PrevStart, // {n: from the previous sibling's left/top
        Size,      // @n: a width/height (third and fourth coordinate only)
    };
    Ref ref = Start;
    double value = 0;
};

struct SSizeSpec
{
    enum Mode : quint8
    {
        Fixed,
        Content,
        Fill
    };
    Mode mode = Content;
    int value = 0;
};

enum SGravity : int
{
    kGravityStart = 0,
    kGravityCenter = 1,
    kGravityEnd = 2,
    kGravityNone = -1
};

// What a child tells its parent's layout about itself.
struct SLayoutParams
{
    QList<SPosCoord> pos; // empty, 2 or 4 coordinates
    SSizeSpec width;
    SSizeSpec height;
    double weight = 0;
    QPointF offset; // shift by a fraction of the own size ("-1,0": one width to the left)
    int layoutGravity = kGravityNone;
    QMargins extend;     // outer spacing in a box
    bool display = true; // keeps its place in a box while hidden

    static bool ParsePos(QStringView text, QList<SPosCoord>& out);
    static bool ParseSizeSpec(QStringView text, SSizeSpec& out);
    // "w,h": each side as ParseSizeSpec (width is set even when height is malformed).
    static bool ParseSizePair(QStringView text, SSizeSpec& width, SSizeSpec& height);
    static bool ParseGravity(QStringView text, int& out);
};

enum class SLayoutKind
{
    Pos,
    VBox,
    HBox
};

// The one layout of the forms: children placed by `pos` expressions or in a
// vertical/horizontal box with weights, intervals and gravity. Padding is the
// layout's contents margins.
class SLayout : public QLayout
{
public:
    explicit SLayout(QWidget* parent);
    ~SLayout() override;

    void SetKind(SLayoutKind kind);
    SLayoutKind Kind() const { return m_kind; }
    void SetInterval(int interval);
    int Interval() const { return m_interval; }
    // Alignment of children across the box; along it when there is space left.
    void SetGravity(int cross, int along = kGravityNone);
    int CrossGravity() const { return m_crossGravity; }

    // Everything the engine needs of one child.
    struct Child
    {
        SLayoutParams params;
        QSize hint;
        std::function<int(int)> heightForWidth; // may be empty
        bool skip = false;                      // hidden and not keeping its place
    };
    // The rectangles of the children inside area (padding already removed).
    static QList<QRect> Arrange(SLayoutKind kind, const QRect& area, int interval, int crossGravity,
                                int alongGravity, const QList<Child>& children);
    // The size the children need (without padding).
    static QSize ContentSize(SLayoutKind kind, int interval, const QList<Child>& children);

    // QLayout
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override { return {0, 0}; }
    QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    void setGeometry(const QRect& rect) override;

private:
    QList<Child> Children() const;

    QList<QLayoutItem*> m_items;
    SLayoutKind m_kind = SLayoutKind::Pos;
    int m_interval = 0;
    int m_crossGravity = kGravityStart;
    int m_alongGravity = kGravityNone;
};

} // namespace toolkit
