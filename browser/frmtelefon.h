// The main window: one game's entry on screen (its name and its addresses),
// the position counter, the NEW / NEXT / BACK / EXIT buttons that move through
// the data file, the Font and About buttons, and the status bar.
#pragma once

#include "programend.h"
#include "recordcursor.h"
#include "recordview.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

namespace zrv {

class CheckWindow;
class FileSystem;
class FindWindow;
class GameCheckOpener;
class Form2;
class GoToWindow;
class GraphicalButton;
class MemoBox;
class PlatformServices;
class StatusBar;
class TextBox;

class frmTelefon : public QWidget, private RecordView {
    Q_OBJECT

public:
    // games reads the running games for the Check in game window; the
    // system's processes when none is given.
    frmTelefon(PlatformServices &services, FileSystem &fs, const std::string &fileName = kDataFileName,
               GameCheckOpener *games = nullptr);
    ~frmTelefon() override;

    // Opens the data file and shows its first record; to be called before the
    // first show. False when the file could not be used: the failure has been
    // reported and the program is to end.
    bool Form_Load();

    const RecordCursor &cursor() const { return m_cursor; }

    // For an end from outside the window: the record on screen saved (and,
    // with close, the file closed) without a message box; the failure's text
    // if it could not be, and where the games went after a lost name.
    ProgramEnd::Saved saveWithoutAsking(bool close)
    {
        auto saved = m_cursor.saveWithoutAsking(close);
        return {std::move(saved.failure), std::move(saved.notice)};
    }

    // The Find and Go to windows, once made (on the first Ctrl+F or Ctrl+G).
    FindWindow *findWindow() const { return m_findWindow.get(); }
    GoToWindow *goToWindow() const { return m_goToWindow.get(); }
    // The Check in game window, once made (on the first Ctrl+K).
    CheckWindow *checkWindow() const { return m_checkWindow.get(); }
    // The Font dialog, once made (on the first click on Font).
    Form2 *fontDialog() const { return m_fontDialog.get(); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cmdNov_Click();
    void cmdNareden_Click();
    void cmdPrethoden_Click();
    void cmdIzlez_Click();
    void Command1_Click();
    void Command2_Click();
    // Lets through Backspace and the digits; anything else becomes 0 and beeps.
    void txtTelefon_KeyPress(qint16 &KeyAscii);

    void openFindWindow();
    // Finds the next game holding text, from the Find window or (F3) the main window.
    void findText(const QString &text, bool fromFindWindow);
    void openGoToWindow();
    void goToNumber(qint64 number);
    void openCheckWindow();
    // Puts signedLine in place of line number line of the Addresses box, when
    // the box still holds was there.
    void replaceAddressLine(int line, const QString &was, const QString &signedLine);
    // The Find, Go to and Check in game windows go where the main window goes.
    void hideSearchWindows();

    std::u16string_view fieldText(Field field) const override;
    void setFieldText(Field field, std::u16string_view text) override;
    void setCounter(std::u16string_view caption) override;
    void focusName() override;

    PlatformServices &m_services;

    TextBox *txtAdresa;
    TextBox *txtTelefon;
    MemoBox *txtKomentar;
    GraphicalButton *cmdNov;
    GraphicalButton *cmdNareden;
    GraphicalButton *cmdPrethoden;
    GraphicalButton *cmdIzlez;
    TextBox *txtIme;
    QLabel *lblIme;
    QLabel *lblAdresa;
    QLabel *lblTelefon;
    QLabel *lblKomentar;
    GraphicalButton *Command1;
    QLabel *Label1;
    StatusBar *StatusBar1;
    GraphicalButton *Command2;

    // Each box's text as fieldText last gave it, held while the cursor reads it.
    mutable std::array<QString, kFields.size()> m_fieldTexts;

    RecordCursor m_cursor;

    std::unique_ptr<FindWindow> m_findWindow;
    std::unique_ptr<GoToWindow> m_goToWindow;
    GameCheckOpener *m_games;
    std::unique_ptr<GameCheckOpener> m_systemGames;
    std::unique_ptr<CheckWindow> m_checkWindow;
    std::unique_ptr<Form2> m_fontDialog;
    QString m_lastFind; // for F3
};

} // namespace zrv
