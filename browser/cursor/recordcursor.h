// The record cursor behind the main window: keeps one record of the data file
// on screen, writes it back whenever the user moves away or leaves, appends
// blank records, and shows where it stands ("Game  3of 12"). Every failure of
// the data file is reported and leaves the position, the boxes and the file as
// they were.
//
// Two styles side by side, on purpose: the design names the record steps and
// the position (SaveCurrentRecord, ShowRecord, CurrentRecord, LastRecord), so
// those keep its names; what it does not name is Qt's camelCase (nextRecord).
#pragma once

#include "recordfile.h"
#include "textops.h"
#include "zapis.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zrv {

class FileSystem;
class PlatformServices;
class RecordView;

class RecordCursor {
public:
    static constexpr std::int32_t MaxRecord = RecordFile::MaxRecordNumber;

    RecordCursor(RecordView &view, PlatformServices &platform, FileSystem &fs,
                 std::string fileName = kDataFileName);
    ~RecordCursor();

    // Opens the file and shows record 1. On failure reports it and returns
    // false; the program is then to end without touching the file.
    bool startUp();

    void newRecord();
    void nextRecord();
    void previousRecord();
    // Saves, closes and ends the program; a failed save stops here instead,
    // unless it failed for want of the copy of a file whose name was lost:
    // the user is then asked where to keep it, and the program saves the
    // notebook there and ends.
    void exitProgram();

    enum class FindResult {
        Shown,         // another game holds the text: the one on screen saved, that one shown
        ShownPastLast, // as Shown, for a game at or before the one on screen, reached past the last
        OnlyOnScreen,  // only the game on screen holds it, as the boxes stand: saved, nothing moved
        NoMatch,       // no game holds it: nothing saved, nothing moved
        Failed         // the file failed, and the user was told: nothing moved
    };
    // Looks for text from the game after the one on screen to the last, then
    // from game 1, and the game on screen last, as it stands in the boxes
    // (recordsearch.h says how texts match). A match elsewhere is reached as
    // NEXT reaches a game. slow is called once the search has taken 100 ms.
    // The focus stays where it is.
    FindResult findNext(std::u16string_view text, const std::function<void()> &slow = {});

    enum class GoToResult { Shown, OutOfRange, Failed };
    // Saves the game on screen and shows game n, as NEXT does; nothing is
    // done for a number outside 1 to lastRecord().
    GoToResult goToRecord(std::int64_t n);

    struct EndingSave {
        // The failure's text; nothing when done, or when the file was already closed.
        std::optional<std::string> failure;
        // With close, once the file's name was lost: where the games are
        // (lostNameNotice), which the next start in the folder tells too.
        std::optional<std::string> notice;
    };
    // For an end the user did not ask for in the window (a signal, the end of
    // the session, the display gone), when nobody may be there to answer a
    // message box: saves the record on screen as EXIT does and, with close,
    // closes the file, all without a word (a failed save leaves the file as
    // it was; with close it is closed all the same, as the program is
    // ending). After a lost name, the end also leaves the note of where the
    // copy is (leaveKeptNote).
    EndingSave saveWithoutAsking(bool close);

    std::int32_t currentRecord() const { return CurrentRecord; }
    std::int32_t lastRecord() const { return LastRecord; }
    bool isOpen() const { return m_file != nullptr; }

private:
    // The game on screen as the file would hold it once saved.
    std::array<std::byte, Zapis::Size> screenBytes() const;
    bool SaveCurrentRecord();
    // Reads record n and, only if that worked, makes it the current one and shows it.
    bool ShowRecord(std::int32_t n);
    void ShowCurrentRecord();
    // The beep, then the message box: the one way the cursor tells the user anything.
    void tellUser(const std::string &message);
    // After a save: tells the user, the first time only and again whenever
    // the copy moves to another name, that the file's name was lost and
    // where the games are kept instead.
    void tellOfLostName();
    bool lostNameUntold() const;
    // Whether the last save failed for want of the copy of a lost name.
    bool copyRefused() const;
    // EXIT after that: the copy kept where the user chooses, then saved.
    bool saveCopyElsewhere();

    RecordView &m_view;
    PlatformServices &m_platform;
    FileSystem &m_fs;
    std::string m_fileName;

    std::unique_ptr<RecordFile> m_file;
    Zapis m_buffer;
    // The counter's "of" and last record number, made again only when the
    // number of records changes, which is seldom against the moves.
    std::array<char16_t, 2 + kNumberTextMax> m_ofLast{};
    std::size_t m_ofLastSize = 0;
    std::int32_t m_ofLastFor = 0;
    std::int32_t CurrentRecord = 1;
    std::int32_t LastRecord = 1;
    std::string m_toldSavedAs; // the copy's name the user was last told of
};

} // namespace zrv
