#pragma once

#include <memory>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

namespace toolkit {

// Element states a skin draws; a skin maps them onto its own state images.
enum SkinState : int
{
    kStateNormal = 0,
    kStateHover = 1,
    kStatePushDown = 2,
    kStateDisabled = 3,
};

// Base of every skin: named, configured by attributes from a skin table, drawn
// into a rectangle with a state index.
class SSkinObj
{
public:
    virtual ~SSkinObj() = default;

    // The skin kind ("imglist", "vscrollbar", ...) and the kinds it derives from.
    QString GetClassName() const { return m_kind; }
    bool IsClass(QStringView kind) const;
    void SetClassChain(const QStringList& chain); // own kind first, then its bases

    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }

    // Applies one attribute; false when the attribute is unknown or its value is unusable.
    virtual bool SetAttribute(const QString& name, const QString& value);
    virtual void OnInitFinished() {}

    virtual QSize GetSkinSize() const { return {}; }
    virtual int GetStates() const { return 1; }
    virtual void Draw(QPainter& painter, const QRect& rect, int state, qreal alpha = 1.0) const = 0;

    // A copy for another display scale (percent); null when the kind cannot be made again.
    std::unique_ptr<SSkinObj> Scale(int percent) const;
    int GetScale() const { return m_scale; }

protected:
    // Copies what this class owns into copy, scaled to percent.
    virtual void ScaleInto(SSkinObj& copy, int percent) const;

    int m_scale = 100;

private:
    QString m_name;
    QString m_kind;
    QStringList m_chain;
};

// Draws src of image into dst as a nine-grid with the given margins (logical
// pixels), stretching or tiling the middle.
void DrawNineGrid(QPainter& painter, const QImage& image, const QRectF& src, const QRect& dst,
                  const QMargins& margins, bool tile, qreal alpha);

// "imglist": one image holding its states side by side (or stacked with vertical=1).
class SSkinImgList : public SSkinObj
{
public:
    bool SetAttribute(const QString& name, const QString& value) override;
    QSize GetSkinSize() const override;
    int GetStates() const override { return m_states; }
    void Draw(QPainter& painter, const QRect& rect, int state, qreal alpha = 1.0) const override;

    // The image in logical pixels (device pixels divided by its pixel ratio).
    QSize ImageSize() const;
    const QImage& Image() const { return m_image; }
    bool SetImage(const QString& resourceName); // false (image unchanged) when it does not load
    void SetImage(const QImage& image) { m_image = image; }
    void SetStates(int states) { m_states = states > 0 ? states : 1; }
    bool IsTile() const { return m_tile; }
    bool IsVertical() const { return m_vertical; }
    // The source rectangle of a state in logical pixels.
    QRect StateRect(int state) const;
    // Element state → index of the state image, for skins of 1, 2, 3, 4, 6 and 8 states.
    int MapState(int state) const;

protected:
    void ScaleInto(SSkinObj& copy, int percent) const override;
    virtual void DrawState(QPainter& painter, const QRect& rect, const QRect& src, qreal alpha) const;

    QImage m_image;
    int m_states = 1;
    bool m_tile = false;
    bool m_vertical = false;
    bool m_autoFit = true;
    qreal m_alpha = 1.0;
};

// "imgframe": an image list drawn as a nine-grid.
class SSkinImgFrame : public SSkinImgList
{
public:
    bool SetAttribute(const QString& name, const QString& value) override;
    const QMargins& Margins() const { return m_margins; }

protected:
    void ScaleInto(SSkinObj& copy, int percent) const override;
    void DrawState(QPainter& painter, const QRect& rect, const QRect& src, qreal alpha) const override;
    QMargins m_margins;
};

// "imgcenter": an image list drawn centred at its own size.
class SSkinImgCenter : public SSkinImgList
{
protected:
    void DrawState(QPainter& painter, const QRect& rect, const QRect& src, qreal alpha) const override;
};

// "button": a flat button face drawn from colours.
class SSkinButton : public SSkinObj
{
public:
    bool SetAttribute(const QString& name, const QString& value) override;
    int GetStates() const override { return 4; }
    void Draw(QPainter& painter, const QRect& rect, int state, qreal alpha = 1.0) const override;

private:
    QColor m_face[4] = {QColor(0xE7, 0xE7, 0xE7), QColor(0xEC, 0xF5, 0xFF), QColor(0xB9, 0xDD, 0xFF),
                        QColor(0xEE, 0xEE, 0xEE)};
    QColor m_border[4] = {QColor(0xAD, 0xAD, 0xAD), QColor(0x00, 0x78, 0xD7), QColor(0x00, 0x54, 0x99),
                          QColor(0x18, 0x90, 0xFF, 0x66)};
    int m_corner = 0;
};

// "scrollbar": the scroll-bar skin. Parts 0/1 arrows, 2/3 rail, 4/5 thumb, 10 corner,
// 11 gripper; states 0 normal, 1 hover, 2 pushed, 3 disabled, 4 inactive. The image
// holds one row per part kind and one column per state.
class SSkinScrollbar : public SSkinImgList
{
public:
    enum Part
    {
        kLineUp = 0,
        kLineDown = 1,
        kPageUp = 2,
        kPageDown = 3,
        kThumb = 4,
        kThumbAlt = 5,
        kCorner = 10,
        kGripper = 11
    };
    static constexpr quint32 Pack(int part, int state, bool vertical)
    {
        return (static_cast<quint32>(part) & 0xFFFF) | ((static_cast<quint32>(state) & 0xFF) << 16) |
               (vertical ? 0x01000000u : 0u);
    }

    SSkinScrollbar() { m_states = 5; }
    bool SetAttribute(const QString& name, const QString& value) override;

    virtual QRect GetPartRect(int part, int state, bool vertical) const;
    virtual bool HasArrow() const { return true; }
    virtual int GetIdealSize() const;
    // Draws a packed part/state/orientation request.
    virtual void DrawPart(QPainter& painter, const QRect& rect, quint32 packed, qreal alpha = 1.0) const;
    void Draw(QPainter& painter, const QRect& rect, int state, qreal alpha = 1.0) const override;

    int Margin() const { return m_margin; }
    bool HasGripper() const { return m_hasGripper; }
    bool HasInactive() const { return m_hasInactive; }

protected:
    void ScaleInto(SSkinObj& copy, int percent) const override;
    int m_margin = 0;
    bool m_hasGripper = false;
    bool m_hasInactive = false;
};

// Named skins of the value tables, with fallbacks reported once.
class SSkinPool
{
public:
    void Add(const QString& name, std::shared_ptr<SSkinObj> skin) { m_skins.insert(name, std::move(skin)); }
    // The skin or null; a missing name is logged.
    SSkinObj* Get(const QString& name) const;
    bool Contains(const QString& name) const { return m_skins.contains(name); }
    QStringList Names() const { return m_skins.keys(); }
    void Clear() { m_skins.clear(); }

private:
    QHash<QString, std::shared_ptr<SSkinObj>> m_skins;
};

} // namespace toolkit
