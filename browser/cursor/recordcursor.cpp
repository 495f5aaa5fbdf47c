#include "recordcursor.h"

#include "recordview.h"

#include "osfile.h"
#include "services.h"
#include "textops.h"

#include <string_view>

namespace zrv {

namespace {

template <std::size_t W>
std::u16string_view fieldView(const std::array<char16_t, W> &field)
{
    return {field.data(), field.size()};
}

} // namespace

RecordCursor::RecordCursor(RecordView &view, PlatformServices &platform, FileSystem &fs, std::string fileName)
    : m_view(view)
    , m_platform(platform)
    , m_fs(fs)
    , m_fileName(std::move(fileName))
{
}

RecordCursor::~RecordCursor() = default;

bool RecordCursor::startUp()
{
    try {
        auto file = std::make_unique<RecordFile>(m_fs, m_fileName);
        const std::int64_t count = RecordFile::recordCount(file->length());
        if (count > MaxRecord) {
            throw FileError(FileAction::Open, m_fileName,
                            "It holds " + std::to_string(count) + " records, more than the "
                                + std::to_string(MaxRecord) + " the program can number.");
        }
        m_buffer = file->read(1);
        m_file = std::move(file);
        CurrentRecord = 1;
        LastRecord = std::int32_t(count);
    } catch (const FileError &e) {
        tellUser(e.what());
        return false;
    }
    ShowCurrentRecord();
    if (const auto &found = m_file->foundJournal(); found && !found->setAsideAs.empty())
        tellUser(setAsideNotice(m_fileName, *found));
    return true;
}

std::optional<std::string> RecordCursor::WriteCurrentRecord()
{
    assignFixed(m_buffer.Ime, m_view.fieldText(Field::Ime));
    assignFixed(m_buffer.Adresa, m_view.fieldText(Field::Adresa));
    assignFixed(m_buffer.Telefon, m_view.fieldText(Field::Telefon));
    assignFixed(m_buffer.Komentar, m_view.fieldText(Field::Komentar));
    try {
        m_file->write(CurrentRecord, m_buffer);
    } catch (const FileError &e) {
        return e.what();
    }
    return std::nullopt;
}

bool RecordCursor::SaveCurrentRecord()
{
    if (const auto failure = WriteCurrentRecord()) {
        tellUser(*failure);
        return false;
    }
    return true;
}

bool RecordCursor::ShowRecord(std::int32_t n)
{
    try {
        m_buffer = m_file->read(n);
    } catch (const FileError &e) {
        tellUser(e.what());
        return false;
    }
    CurrentRecord = n;
    ShowCurrentRecord();
    return true;
}

void RecordCursor::ShowCurrentRecord()
{
    m_view.setFieldText(Field::Ime, trimBlanks(fieldView(m_buffer.Ime)));
    m_view.setFieldText(Field::Adresa, trimBlanks(fieldView(m_buffer.Adresa)));
    m_view.setFieldText(Field::Telefon, trimBlanks(fieldView(m_buffer.Telefon)));
    m_view.setFieldText(Field::Komentar, trimBlanks(fieldView(m_buffer.Komentar)));
    // Built in one buffer with room for any two record numbers.
    std::u16string caption;
    caption.reserve(32);
    caption += u"Game ";
    appendNumberText(caption, CurrentRecord);
    caption += u"of";
    appendNumberText(caption, LastRecord);
    m_view.setCounter(caption);
}

void RecordCursor::newRecord()
{
    if (!m_file)
        return;
    if (LastRecord == MaxRecord) {
        tellUser("No new game can be added: the data file already holds " + std::to_string(MaxRecord)
                      + " games, the most the program can number.");
    } else if (SaveCurrentRecord()) {
        Zapis blank;
        bool appended = true;
        try {
            m_file->write(LastRecord + 1, blank);
        } catch (const FileError &e) {
            tellUser(e.what());
            appended = false;
        }
        if (appended) {
            LastRecord = LastRecord + 1;
            ShowRecord(LastRecord);
        }
    }
    m_view.focusName();
}

void RecordCursor::nextRecord()
{
    if (!m_file)
        return;
    if (CurrentRecord == LastRecord)
        tellUser("End of Database");
    else if (SaveCurrentRecord())
        ShowRecord(CurrentRecord + 1);
    m_view.focusName();
}

void RecordCursor::previousRecord()
{
    if (!m_file)
        return;
    if (CurrentRecord == 1)
        tellUser("Start of Database");
    else if (SaveCurrentRecord())
        ShowRecord(CurrentRecord - 1);
    m_view.focusName();
}

void RecordCursor::exitProgram()
{
    if (!m_file) {
        // Already saved and closed by an earlier exit.
        m_platform.endProgram();
        return;
    }
    if (!SaveCurrentRecord())
        return;
    try {
        m_file->close();
    } catch (const FileError &e) {
        // The record is already on the medium; only the handle could not be released.
        tellUser(e.what());
    }
    m_file.reset();
    m_platform.endProgram();
}

std::optional<std::string> RecordCursor::saveWithoutAsking(bool close)
{
    if (!m_file)
        return std::nullopt;
    auto failure = WriteCurrentRecord();
    if (!close)
        return failure;
    // The program ends whether or not the save went through; a failed one
    // has left the file as it was.
    try {
        m_file->close();
    } catch (const FileError &e) {
        if (!failure)
            failure = e.what();
    }
    m_file.reset();
    return failure;
}

void RecordCursor::tellUser(const std::string &message)
{
    m_platform.beep();
    m_platform.messageBox(message);
}

} // namespace zrv
