#include "findwindows.h"

#include "textbox.h"

#include "accessibility.h"
#include "controls.h"
#include "zapis.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

namespace zrv {

SearchWindow::SearchWindow(const QString &title, const QString &boxName, const QString &buttonCaption,
                           const QString &buttonName, int maxLength, PlatformServices &services,
                           std::function<void()> action, bool withCaption)
    : BesideWindow()
{
    setWindowTitle(title);
    // Every property from the system's dialog font, none from the program's
    // font that the application and the main window's boxes are set to.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setResolveMask(QFont::AllPropertiesResolved);
    setFont(font);

    m_box = new TextBox(maxLength, services, this);
    m_button = new QPushButton(buttonCaption, this);
    m_answer = makeLabel(QString(), this);
    m_box->setObjectName(QStringLiteral("box"));
    m_button->setObjectName(QStringLiteral("button"));
    m_answer->setObjectName(QStringLiteral("answer"));
    // Enter on the button presses it, as in a dialog.
    m_button->setAutoDefault(true);
    m_box->setMinimumWidth(m_box->fontMetrics().averageCharWidth() * 30);
    // The box and the button set the window's width; the answer takes what
    // they leave it, or a long one would widen the window past the screen.
    m_answer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_answer->setMinimumHeight(m_answer->fontMetrics().height());
    m_answer->installEventFilter(this);

    auto *layout = new QGridLayout(this);
    const int boxRow = withCaption ? 1 : 0;
    if (withCaption) {
        m_caption = makeLabel(QString(), this);
        m_caption->setObjectName(QStringLiteral("caption"));
        layout->addWidget(m_caption, 0, 0, 1, 2);
    }
    layout->addWidget(m_box, boxRow, 0);
    layout->addWidget(m_button, boxRow, 1);
    layout->addWidget(m_answer, boxRow + 1, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setAccessibleRole(this, WindowRole::Dialog);
    if (!m_caption)
        m_box->setAccessibleName(boxName);
    m_button->setAccessibleName(buttonName);
    chainTabOrder({m_box, m_button});

    connect(m_box, &QLineEdit::returnPressed, this, action);
    connect(m_button, &QPushButton::clicked, this, std::move(action));
}

namespace {

// The frame rectangle beside the main window's frame, of the given size or,
// where that does not fit, as much of it as the room there leaves down to
// least: the first of below, right, above and left where it lies on the
// screen whole and clear of the main window; else, of the least size, the one
// kept on the screen that covers least of it.
QRect besideMainWindow(const QRect &main, QSize size, QSize least, const QRect &screen)
{
    const auto onScreen = [&](int x, int y, QSize sized) {
        x = std::max(screen.left(), std::min(x, screen.right() + 1 - sized.width()));
        y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - sized.height()));
        return QRect(QPoint(x, y), sized);
    };
    // The room on each side, the whole screen along the main window.
    const QSize rooms[] = {
        {screen.width(), screen.bottom() - main.bottom()},
        {screen.right() - main.right(), screen.height()},
        {screen.width(), main.top() - screen.top()},
        {main.left() - screen.left(), screen.height()},
    };
    const auto side = [&](int which, QSize sized) {
        switch (which) {
        case 0:
            return onScreen(main.left(), main.bottom() + 1, sized);
        case 1:
            return onScreen(main.right() + 1, main.top(), sized);
        case 2:
            return onScreen(main.left(), main.top() - sized.height(), sized);
        default:
            return onScreen(main.left() - sized.width(), main.top(), sized);
        }
    };
    for (int which = 0; which < 4; ++which) {
        const QSize sized = size.boundedTo(rooms[which]);
        if (sized.width() < least.width() || sized.height() < least.height())
            continue;
        const QRect placed = side(which, sized);
        if (screen.contains(placed) && !placed.intersects(main))
            return placed;
    }
    const auto covered = [&](const QRect &placed) {
        const QRect both = placed.intersected(main);
        return qint64(both.width()) * both.height();
    };
    QRect best = side(0, least);
    for (int which = 1; which < 4; ++which) {
        if (covered(side(which, least)) < covered(best))
            best = side(which, least);
    }
    return best;
}

} // namespace

void BesidePlacement::place(QWidget *window, QWidget *mainWindow)
{
    window->adjustSize();
    if (m_placedAt && window->pos() != *m_placedAt)
        m_placedByUser = true;
    if (m_placedByUser)
        return;
    // Before the window is first shown its frame is not known; the main
    // window's is as near as can be told.
    QSize frame = window->frameGeometry().size();
    if (frame == window->size())
        frame += mainWindow->frameGeometry().size() - mainWindow->size();
    const QSize border = frame - window->size();
    const QRect screen = mainWindow->screen()->availableGeometry();
    const QRect placed = besideMainWindow(mainWindow->frameGeometry(), frame,
                                          window->minimumSizeHint().expandedTo(window->minimumSize()) + border, screen);
    if (placed.size() != frame)
        window->resize(placed.size() - border);
    m_placedAt = placed.topLeft();
    window->move(*m_placedAt);
}

BesideWindow::BesideWindow()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
}

void BesideWindow::showBeside(QWidget *mainWindow)
{
    m_over = mainWindow;
    if (!isVisible())
        m_placement.place(this, mainWindow);
    show();
    raise();
    activateWindow();
}

void BesideWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        putAway();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window is made once and kept: its close box only puts it away.
void BesideWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
    putAway();
}

void BesideWindow::putAway()
{
    hide();
    if (m_over && m_over->isVisible())
        m_over->activateWindow();
}

void SearchWindow::openOver(QWidget *mainWindow)
{
    showBeside(mainWindow);
    m_box->setFocus(Qt::OtherFocusReason);
    m_box->selectAll();
}

void SearchWindow::setAnswer(const QString &answer)
{
    m_answerText = answer;
    showAnswer();
}

QString SearchWindow::answer() const
{
    return m_answerText;
}

void SearchWindow::showAnswer()
{
    QString line = m_answerText;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString shown = m_answer->fontMetrics().elidedText(line, Qt::ElideRight, m_answer->contentsRect().width());
    m_answer->setText(shown);
    m_answer->setToolTip(shown == m_answerText ? QString() : m_answerText);
    m_answer->setAccessibleName(m_answerText);
}

// The answer is cut again to the width the layout gives its line.
bool SearchWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_answer && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        showAnswer();
    return QWidget::eventFilter(watched, event);
}

QString SearchWindow::text() const
{
    return m_box->text();
}

// The longest text a game can hold is its addresses.
FindWindow::FindWindow(PlatformServices &services, std::function<void(const QString &)> find)
    : SearchWindow(QStringLiteral("Find"), QStringLiteral("Text to find"), QStringLiteral("Find next"),
                   QStringLiteral("Find next"), int(fieldInfo(Field::Komentar).width), services,
                   [this, find] { find(text()); })
{
    // A shortcut works within its own window, so the main window's F3 is not heard while this one
    // is active.
    auto *again = new QShortcut(QKeySequence(Qt::Key_F3), this);
    connect(again, &QShortcut::activated, this, [this, find] { find(text()); });
}

// Game numbers are the cursor's, 32-bit; ten digits hold the largest, and in
// 64 bits no ten digits overflow.
constexpr int kGameNumberDigits = std::numeric_limits<std::int32_t>::digits10 + 1;

GoToWindow::GoToWindow(PlatformServices &services, std::function<void(qint64)> goTo)
    : SearchWindow(QStringLiteral("Go to"), QString(), QStringLiteral("OK"), QStringLiteral("Go to"),
                   kGameNumberDigits, services, [this, goTo] { goTo(text().isEmpty() ? 0 : text().toLongLong()); },
                   true)
{
    m_box->setDigitsOnly(true);
}

void GoToWindow::setLastGame(std::int32_t last)
{
    m_caption->setText(QStringLiteral("Game number (1 to %1):").arg(last));
    nameAfterLabel(m_caption, m_box);
}

} // namespace zrv
