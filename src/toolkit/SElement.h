#pragma once

#include "toolkit/SEvent.h"
#include "toolkit/SLayout.h"
#include "toolkit/SLog.h"

#include <optional>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace toolkit {

class SHostWnd;
class SSkinObj;
struct SAttrCall;
template <class T> class SAttrTable;
class SXmlNode;

// What every element of a form is, whatever Qt widget draws it: a kind with
// its base kinds, a name and id, layout parameters for its parent's layout,
// colours, skins and fonts from attributes, and event subscriptions.
class SElement
{
public:
    explicit SElement(QWidget* self);
    virtual ~SElement();
    SElement(const SElement&) = delete;
    SElement& operator=(const SElement&) = delete;

    QWidget* Widget() const { return m_self; }
    // The XML kind and the kinds it extends, set by the factory.
    void SetClassChain(const QStringList& chain) { m_chain = chain; }
    QString GetClassName() const { return m_chain.isEmpty() ? QString() : m_chain.first(); }
    bool IsClass(QStringView kind) const;

    QString GetName() const { return m_self->objectName(); }
    int GetID() const { return m_id; }
    void SetID(int id) { m_id = id; }
    quintptr GetUserData() const { return m_userData; }
    void SetUserData(quintptr data) { m_userData = data; }

    // Applies an attribute of the form language. False when the attribute is
    // unknown to the element or its value is malformed (the loader logs it).
    virtual bool SetAttribute(const QString& name, const QString& value, bool loading = false);
    // Called by the loader: children from the form (default: each child element
    // into this widget), then once everything is built, then creation proper.
    virtual bool CreateChildren(const SXmlNode& node);
    // Takes a child made by the loader (default: into this element's layout).
    virtual void AddChildWidget(QWidget* child) { ChildLayout()->addWidget(child); }
    virtual void OnInitFinished() {}
    // Nonzero makes the loader drop the element (logged).
    virtual int OnCreate() { return 0; }

    // A text attribute as shown: a string-table reference resolved, or the
    // literal translated in the window's context.
    QString Text(const QString& value) const;
    // Text of text-bearing elements.
    virtual QString GetWindowText() const { return m_text; }
    virtual void SetWindowText(const QString& text);

    // --- layout ---
    const SLayoutParams& LayoutParams() const { return m_params; }
    SLayoutParams& LayoutParams() { return m_params; }
    // This widget's own child layout (created on first use).
    SLayout* ChildLayout();
    void RequestRelayout();
    // Shows or hides; the parent's layout gives the space away only with display="0".
    void SetVisible(bool visible, bool update = true);
    bool IsVisible(bool checkParents = false) const;
    bool IsDisplay() const { return m_params.display; }

    // --- events ---
    int Subscribe(const QString& event, SEventHandler handler);
    void Unsubscribe(int cookie);
    void UnsubscribeAll(const QString& event);
    // Calls this element's handlers, then the host window's by-name ones.
    void FireEvent(SEvent& event);
    SEvent MakeEvent(const QString& name) const;

    // --- finding ---
    SHostWnd* GetHostWnd() const;
    // A descendant by name and optional kind; null and a logged warning when missing.
    SElement* FindChildByName(const QString& name, const QString& kind = {}) const;
    template <class T> T* FindChildByName2(const QString& name) const
    {
        SElement* e = FindChildByName(name);
        T* typed = dynamic_cast<T*>(e);
        if (e && !typed)
            qCWarning(lcToolkit).noquote()
                << "element" << name << "is a" << e->GetClassName() << ", not of the kind asked for";
        return typed;
    }

    // --- look ---
    QColor TextColor(int state) const;
    void SetTextColor(const QColor& color, int state = 0);
    SSkinObj* Skin() const { return m_skin; }
    SSkinObj* NcSkin() const { return m_ncSkin; }
    void SetSkin(SSkinObj* skin);
    const QColor& BackgroundColor() const { return m_bkgnd; }
    // Paints background colour, non-client skin and skin (state from CurrentState).
    void PaintBackground(QPainter& painter) const;
    // Element state: 0 normal, 1 hover, 2 pushed, 3 disabled (+4 when checked).
    virtual int CurrentState() const;
    int TextFlags() const { return m_textFlags; }
    Qt::Alignment TextAlignment() const;

protected:
    // Hooks for SElementT.
    void HandleQtEvent(QEvent* event);
    // Makes a widget draw its text in the current element colours and font.
    virtual void ApplyLook();
    bool m_hasFontHover = false;
    QFont m_fontHover;
    QString m_text;

private:
    // The attributes every element understands.
    static const SAttrTable<SElement>& Attributes();
    bool ApplyStyleClass(const SAttrCall& c);
    bool ApplyAlignment(const SAttrCall& c);
    // Relayouts after a layout attribute, unless the form is still loading.
    void Relayout(const SAttrCall& c);
    std::optional<QColor> Color(const QString& value, const QString& attrName);
    struct Subscription
    {
        int cookie;
        QString event;
        SEventHandler handler;
    };

    QWidget* m_self;
    QStringList m_chain;
    int m_id = 0;
    quintptr m_userData = 0;
    SLayoutParams m_params;
    QList<Subscription> m_subscriptions;
    int m_nextCookie = 1;
    QColor m_textColors[4];
    QColor m_bkgnd;
    QColor m_border;
    SSkinObj* m_skin = nullptr;
    SSkinObj* m_ncSkin = nullptr;
    int m_textFlags = -1;
    bool m_inFire = false;
};

// Glue between a Qt widget class and SElement: geometry, hover and paint hooks.
template <class Base, bool kPaintBackground = true> class SElementT : public Base, public SElement
{
public:
    SElementT() : Base(static_cast<QWidget*>(nullptr)), SElement(this)
    {
        this->setAttribute(Qt::WA_Hover, true);
    }
    ~SElementT() override
    {
        // The element part is gone before the Qt part: nothing may raise events now.
        this->blockSignals(true);
        for (QObject* child : this->template findChildren<QObject*>())
            child->blockSignals(true);
    }

protected:
    bool event(QEvent* e) override
    {
        HandleQtEvent(e);
        return Base::event(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        if constexpr (kPaintBackground) {
            QPainter painter(this);
            PaintBackground(painter);
        }
        Base::paintEvent(e);
    }
};

} // namespace toolkit
