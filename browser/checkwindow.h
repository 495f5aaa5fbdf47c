// The Check in game window of the main window (Ctrl+K): the address lines of
// the game on screen, read in the running game twice a second, each with its
// value or where its chain broke, as zrvtool check tells them. The game's
// process is found by the name of the first line's module, or typed as a
// pid. Each tick starts a check and takes its rows when its reads end, on
// the check's own worker, so that a game that does not answer never holds up
// the notebook. Sign makes the chosen module line a signature line, on a
// thread of its own, for the main window to put in the Addresses box. Escape
// and the close box put it away.
#pragma once

#include "findwindows.h"
#include "gamecheck.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTimer;
QT_END_NAMESPACE

namespace zrv {

class CheckWindow : public BesideWindow {
    Q_OBJECT

public:
    explicit CheckWindow(GameCheckOpener &games);
    ~CheckWindow() override;

    // Shows the window beside the main window as Find and Go to are, the
    // address lines focused.
    void openOver(QWidget *mainWindow);
    // The addresses on screen, as the Addresses box holds them, saved or not.
    void setAddresses(const QString &addresses);
    QSize sizeHint() const override;

    // Whether a check, of any window, is still running: then the program
    // ends without the work done at exit, which would wait for it.
    static bool checksLeftRunning();

signals:
    // Line number line (from 1) of the addresses, was, signed: signedLine is
    // to take its place, and the addresses with it fit the box.
    void lineSigned(int line, const QString &was, const QString &signedLine);
    // A check's rows are on screen.
    void rowsRead();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Relay;

    // Looks for the processes named after the game's first module.
    void lookAgain();
    void choose(std::uint32_t pid, const std::string &commandLine);
    void chooseTyped();
    void chooseListed(QListWidgetItem *item);
    void stopReading();
    // Starts a check unless one is running or there is no game to read.
    void refresh();
    // Takes the rows of the check under way when they are there, or waits
    // for them, in the event loop, till its ended call or its next deadline.
    void collect();
    void awaitRows();
    void cannotCheck(const std::exception &error);
    void showChecked(CheckRows rows, const std::string &addresses);
    void showRows();
    // Sets item's texts, when they are not these already.
    static void setRow(QListWidgetItem *item, const CheckRow *row, std::size_t number, const std::string &line);
    void setState(const QString &state);
    // Every row's text as shown, a line each, onto the clipboard (Ctrl+C in the list).
    void copyRows();
    // The line of row index when it is a module line whose chain led to a
    // value at the last check: what Sign signs.
    std::optional<std::string> signableLine(int index) const;
    void updateSign();
    // Signs the current row's line on a thread of its own.
    void signCurrentLine();
    void showSigned(const std::weak_ptr<GameCheck> &check, std::size_t line, const std::string &was, Signing signing);

    GameCheckOpener &m_games;

    QLabel *m_processCaption;
    QLineEdit *m_process;
    QPushButton *m_lookAgain;
    QLabel *m_state;
    QListWidget *m_choices;
    QPlainTextEdit *m_refusal;
    QLabel *m_linesCaption;
    QListWidget *m_lines;
    QPushButton *m_sign;
    QTimer *m_timer;
    QTimer *m_pollTimer; // at the deadline of the read under way

    std::string m_addresses; // UTF-8
    std::optional<std::string> m_module;
    // The process chosen for each name, kept while the program runs.
    std::map<std::string, std::uint32_t> m_chosen;
    std::shared_ptr<GameCheck> m_check;
    std::optional<std::string> m_preparedAddresses; // what m_check's checks read
    std::uint32_t m_pid = 0;
    bool m_inFlight = false;
    // The last rows read and the addresses they were read from.
    CheckRows m_checked;
    std::string m_checkedAddresses;
    bool m_signing = false; // a line is being signed
    std::shared_ptr<Relay> m_relay;
};

} // namespace zrv
