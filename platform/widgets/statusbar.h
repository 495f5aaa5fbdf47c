// The main window's status bar: it shows the time, the date and the Caps Lock
// and Num Lock states, and keeps them up to date by itself, so the window only
// has to create and place it.
#pragma once

#include "lockstates.h"

#include <QDateTime>
#include <QWidget>

#include <array>
#include <functional>

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

namespace zrv {

class StatusBar : public QWidget {
    Q_OBJECT

public:
    enum Panel { TimePanel, DatePanel, CapsPanel, NumPanel };
    static constexpr int PanelCount = 4;

    using Clock = std::function<QDateTime()>;
    using LockSource = std::function<LockStates()>;

    // An empty clock or lock source stands for the real one; tests pass their own.
    explicit StatusBar(QWidget *parent = nullptr, Clock clock = {}, LockSource lockSource = {});

    // What panel shows, whether it is greyed out and where it lies; an empty
    // string, false and a null rect for an index that is not a panel.
    QString panelText(int panel) const;
    bool panelDimmed(int panel) const;
    QRect panelRect(int panel) const;
    // The panel as a screen reader reads it: its text, and for a lock key
    // whether it is on.
    QString panelAccessibleText(int panel) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct PanelState {
        QString text;
        bool dimmed = false;
    };

    void refresh();
    void setPanel(int panel, const QString &text, bool dimmed);

    QTimer *m_timer;
    Clock m_clock;
    LockSource m_lockSource;
    std::array<PanelState, PanelCount> m_panels;
};

} // namespace zrv
