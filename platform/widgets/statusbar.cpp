/*
 * Paints a row of equally wide panels and keeps them current by polling. A timer calls refresh,
 * which reads the clock and the lock source and hands each result to setPanel; that stores it in
 * m_panels and asks for a repaint only where something changed. paintEvent and the panel getters
 * take texts and dimming from m_panels alone, so what is drawn and what a screen reader is told
 * come from the same state.
 */
#include "statusbar.h"

#include "accessibility.h"
#include "colours.h"
#include "controls.h"
#include "twips.h"

#include <QAccessible>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zrv {

namespace {

// Comes to (1440 + 7) / 15 = 96 pixels, so panel 2 starts at x = 192.
constexpr int kPanelWidthTwips = 1440;
constexpr std::uint32_t kFaceColour = 0x00C0C0C0;
constexpr int kTextMarginPixels = 3;

// Often enough that a lock key seems to light its panel at once, and the clock
// turns over well within a second of the real minute.
constexpr int kPollMilliseconds = 250;

bool isPanel(int panel)
{
    return panel >= 0 && panel < StatusBar::PanelCount;
}

} // namespace

StatusBar::StatusBar(QWidget *parent, Clock clock, LockSource lockSource)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_clock(clock ? std::move(clock) : Clock(&QDateTime::currentDateTime))
    , m_lockSource(lockSource ? std::move(lockSource) : LockSource(&systemLockStates))
{
    // It only shows state: Tab passes it by and a click on it goes nowhere.
    setFocusPolicy(Qt::NoFocus);
    installAccessibleInterfaces();
    // The face is painted whole, in its own colours, whatever the theme.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Fills the panels before the first tick, which comes only 250 ms after the start.
    refresh();
    m_timer->setInterval(kPollMilliseconds);

    connect(m_timer, &QTimer::timeout, this, &StatusBar::refresh);

    m_timer->start();
}

QString StatusBar::panelText(int panel) const
{
    return isPanel(panel) ? m_panels[std::size_t(panel)].text : QString();
}

bool StatusBar::panelDimmed(int panel) const
{
    return isPanel(panel) && m_panels[std::size_t(panel)].dimmed;
}

QRect StatusBar::panelRect(int panel) const
{
    if (!isPanel(panel))
        return QRect();
    const int width = twipsToPixels(kPanelWidthTwips);
    return QRect(panel * width, 0, width, height());
}

// Dimming cannot be heard, so it is put into words: a dimmed CAPS reads "CAPS off".
QString StatusBar::panelAccessibleText(int panel) const
{
    if (panel == CapsPanel || panel == NumPanel)
        return panelText(panel) + (panelDimmed(panel) ? QStringLiteral(" off") : QStringLiteral(" on"));
    return panelText(panel);
}

void StatusBar::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Qt does not erase the background of an opaque widget, so the exposed area is filled before
    // anything else is drawn.
    painter.fillRect(event->rect(), resolveColour(kFaceColour));
    painter.setFont(font());

    const QColor shadow = resolveColour(colour::Grey);
    const QColor light = resolveColour(colour::White);
    for (int i = 0; i < PanelCount; ++i) {
        const QRect r = panelRect(i);
        if (!r.intersects(event->rect()))
            continue;

        drawEdge(painter, r, shadow, light);

        const QRect inside = r.adjusted(1, 1, -1, -1);
        const PanelState &state = m_panels[std::size_t(i)];
        // The clip is undone after each panel; left in place, it would cut off the next panel's
        // edge.
        painter.save();
        painter.setClipRect(inside);
        painter.setPen(resolveColour(state.dimmed ? colour::Grey : colour::Black));
        painter.drawText(inside.adjusted(kTextMarginPixels, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, state.text);
        painter.restore();
    }
}

void StatusBar::refresh()
{
    // One reading serves both time and date, so the two agree even across midnight.
    const QDateTime now = m_clock();
    const LockStates locks = m_lockSource();
    const QLocale locale = QLocale::system();
    setPanel(TimePanel, locale.toString(now.time(), QLocale::ShortFormat), false);
    setPanel(DatePanel, locale.toString(now.date(), QLocale::ShortFormat), false);
    setPanel(CapsPanel, QStringLiteral("CAPS"), !locks.capsLock);
    setPanel(NumPanel, QStringLiteral("NUM"), !locks.numLock);
}

// The index is not checked here; refresh passes only the enum's values.
void StatusBar::setPanel(int panel, const QString &text, bool dimmed)
{
    PanelState &state = m_panels[std::size_t(panel)];
    // Without this return every poll would repaint all four panels and, with accessibility active,
    // announce four name changes.
    if (state.text == text && state.dimmed == dimmed)
        return;
    state.text = text;
    state.dimmed = dimmed;
    update(panelRect(panel));
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        changed.setChild(panel);
        QAccessible::updateAccessibility(&changed);
    }
}

} // namespace zrv
