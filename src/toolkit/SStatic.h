#pragma once

#include "toolkit/SElement.h"

#include <QIcon>
#include <QImage>
#include <QLabel>

namespace toolkit {

// "text": a label; `multiLines` wraps, `maxWidth` caps the width and wraps beyond it.
class SStatic : public SElementT<QLabel>
{
public:
    SStatic();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    QString GetWindowText() const override { return text(); }
    void SetWindowText(const QString& text) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return wordWrap(); }
    int heightForWidth(int width) const override;

protected:
    void ApplyLook() override;
    int m_maxWidth = 0;
};

// "link": a text that opens its `href` and raises on_command when clicked.
class SLink : public SStatic
{
public:
    SLink();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    const QString& Href() const { return m_href; }

protected:
    bool event(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetHot(bool hot);
    QString m_href;
    QFont m_normalFont;
    bool m_hot = false;
};

// "img": one state image of its skin (SetIcon picks it) or an image resource (`src`).
class SImageWnd : public SElementT<QWidget, false>
{
public:
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    void SetIcon(int index);
    int GetIcon() const { return m_icon; }
    void SetImage(const QImage& image);
    SSkinObj* ImageSkin() const { return m_imageSkin; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SSkinObj* m_imageSkin = nullptr;
    QImage m_image;
    int m_icon = 0;
};

// "icon": an icon resource such as "ICON_LOGO:24", drawn centred.
class SIconWnd : public SElementT<QWidget, false>
{
public:
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    void SetIcon(const QIcon& icon, int size);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    int m_size = 16;
};

} // namespace toolkit
