/*
 * Supplies Qt's accessibility layer with interfaces for the status bar and for windows given a
 * role, through a factory installed once per process. Qt calls the factory with a widget's class
 * name. The status bar gets an interface whose panel children are created on first request, and a
 * window carrying the role property gets a plain widget interface with that role. Panel interfaces
 * are registered with Qt and remembered by id in the bar's interface, which deletes them when it
 * goes.
 */
#include "accessibility.h"

#include "statusbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <array>

namespace zrv {

namespace {

// Set on a window by setAccessibleRole, read by the factory.
constexpr const char *kRoleProperty = "zrvAccessibleRole";

// One panel of the status bar, read as a line of text. Panels are painted, not
// widgets, so they are children of the bar's interface only.
class StatusPanelInterface : public QAccessibleInterface {
public:
    StatusPanelInterface(StatusBar *bar, int panel) : m_bar(bar), m_panel(panel) {}

    // The QPointer turns null when the bar is destroyed, so a panel interface that outlives it
    // reports itself invalid instead of reaching a dead widget.
    bool isValid() const override { return !m_bar.isNull(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QVector<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation) const override
    {
        return {};
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !m_bar)
            return QString();
        return m_bar->panelAccessibleText(m_panel);
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!m_bar)
            return QRect();
        const QRect r = m_bar->panelRect(m_panel);
        // Only the corner is mapped, as moving to screen coordinates leaves the size alone. With
        // the bar at (100, 700), a panel at (50, 2) starts at (150, 702).
        return QRect(m_bar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_bar || !m_bar->isVisible();
        s.readOnly = true;
        return s;
    }

private:
    QPointer<StatusBar> m_bar;
    int m_panel;
};

class StatusBarInterface : public QAccessibleWidget {
public:
    explicit StatusBarInterface(StatusBar *bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}
    ~StatusBarInterface() override
    {
        // An id of 0 marks a panel that was never asked for, so there is nothing to delete.
        for (QAccessible::Id id : m_panelIds) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return StatusBar::PanelCount; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= StatusBar::PanelCount)
            return nullptr;
        // Created on first request and then reused, so a panel keeps one identity for its clients.
        // Registering hands the object to Qt, and from then on it is reached and deleted through
        // its id. The bounds check above must come first, because index selects the array slot.
        QAccessible::Id &id = m_panelIds[std::size_t(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new StatusPanelInterface(static_cast<StatusBar *>(widget()), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Looks only at panels already created: one without an id has no interface that child
        // could be equal to.
        for (int i = 0; i < StatusBar::PanelCount; ++i) {
            if (m_panelIds[std::size_t(i)] && QAccessible::accessibleInterface(m_panelIds[std::size_t(i)]) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // x and y are screen coordinates, as rect() returns. Going through child() creates the
        // panels tried on the way to the hit; a point in none of them yields null.
        for (int i = 0; i < StatusBar::PanelCount; ++i) {
            QAccessibleInterface *panel = child(i);
            if (panel && panel->rect().contains(x, y))
                return panel;
        }
        return nullptr;
    }

private:
    // Mutable because the const child() fills it in. The braces zero the ids, which is what marks
    // a panel as not yet created.
    mutable std::array<QAccessible::Id, StatusBar::PanelCount> m_panelIds{};
};

// Qt tries an object's class names from the most derived upwards; returning null lets it go on to
// the next factory or base class.
QAccessibleInterface *createInterface(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String(StatusBar::staticMetaObject.className()))
        return new StatusBarInterface(static_cast<StatusBar *>(widget));
    // Only for the window's own class, so the controls it derives from keep
    // theirs.
    if (className == QLatin1String(object->metaObject()->className())) {
        const QVariant role = widget->property(kRoleProperty);
        // A widget that setAccessibleRole never marked has an invalid property and falls through
        // to Qt's own choice.
        if (role.isValid())
            return new QAccessibleWidget(widget, role.toInt() == int(WindowRole::Dialog) ? QAccessible::Dialog
                                                                                        : QAccessible::Window);
    }
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    // The initialiser of a static local runs once, so repeated calls leave a single factory
    // installed.
    static const bool installed = [] {
        QAccessible::installFactory(createInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

// Call this before the window's interface is first requested: the role is read when the interface
// is created, and Qt keeps that interface afterwards.
void setAccessibleRole(QWidget *window, WindowRole role)
{
    installAccessibleInterfaces();
    window->setProperty(kRoleProperty, int(role));
}

void nameAfterLabel(QLabel *label, QWidget *box)
{
    label->setBuddy(box);
    QString name = label->text();
    // Takes off one colon at most: "Name:" gives "Name", and a caption without one is used as it
    // is.
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    box->setAccessibleName(name);
}

} // namespace zrv
