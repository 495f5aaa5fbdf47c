// The ways the program is ended from outside its windows, each made to save
// the record on screen first, as EXIT does: SIGTERM, SIGHUP, SIGINT and SIGQUIT
// (their handler only writes to a pipe; the event loop reads it), the session
// manager's request to save and the end of the session, and the loss of the
// display (the platform plugin then calls exit()). Nobody may be there to
// answer a message box, so a save that fails is reported on standard error and
// in the exit status, and so is where the games went when the data file's name
// was lost.
#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>

QT_BEGIN_NAMESPACE
class QSessionManager;
class QSocketNotifier;
QT_END_NAMESPACE

namespace zrv {

// The program's exit status when the record on screen could not be saved on
// the way out.
inline constexpr int kSaveFailedStatus = 2;

class ProgramEnd : public QObject {
    Q_OBJECT

public:
    struct Saved {
        std::optional<std::string> failure; // nothing when done
        std::optional<std::string> notice;  // for standard error even when done
    };
    // save(close) saves the record on screen and, with close, closes the file.
    using Save = std::function<Saved(bool close)>;

    explicit ProgramEnd(Save save, QObject *parent = nullptr);
    ~ProgramEnd() override;

    // Whether an end from outside has been carried out; the event loop has
    // been told to stop, and a loop started after it must not be.
    bool ended() const { return m_ended; }
    // 0, or kSaveFailedStatus once a save on the way out failed.
    int status() const { return m_status; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readSignals();
    void commitData(QSessionManager &manager);
    // Saves and closes; false (and reported) when the save failed.
    bool saveAndClose(const std::string &cause);
    void report(const std::string &cause, const std::string &failure);
    static void atExit();

    Save m_save;
    QSocketNotifier *m_notifier = nullptr;
    bool m_ended = false;
    int m_status = 0;
};

} // namespace zrv
