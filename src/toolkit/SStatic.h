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
    int maxWidth_ = 0;
};

// "link": a text that opens its `href` and raises on_command when clicked.
class SLink : public SStatic
{
public:
    SLink();
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    const QString& Href() const { return href_; }

protected:
    bool event(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetHot(bool hot);
    QString href_;
    QFont normalFont_;
    bool hot_ = false;
};

// "img": one state image of its skin (SetIcon picks it) or an image resource (`src`).
class SImageWnd : public SElementT<QWidget, false>
{
public:
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    void SetIcon(int index);
    int GetIcon() const { return icon_; }
    void SetImage(const QImage& image);
    SSkinObj* ImageSkin() const { return imageSkin_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SSkinObj* imageSkin_ = nullptr;
    QImage image_;
    int icon_ = 0;
};

// "icon": an icon resource such as "ICON_LOGO:24", drawn centred.
class SIconWnd : public SElementT<QWidget, false>
{
public:
    bool SetAttribute(const QString& name, const QString& value, bool loading = false) override;
    void SetIcon(const QIcon& icon, int size);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon icon_;
    int size_ = 16;
};

} // namespace toolkit
