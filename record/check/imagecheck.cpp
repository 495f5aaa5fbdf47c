/*
 * Turns each address line into a result that holds either a place in the image or an error, and
 * then into words. checkImage splits and parses the text and hands each parsed line to resolve,
 * which fills in one ImageLineCheck according to the kind of base the line has. imageLineText
 * reads that result later and needs neither the image nor the parsed line. Both sides rely on the
 * same rule: patternAt and leadsTo are set together, as are offset and place, and a line with an
 * error has none of them.
 */
#include "imagecheck.h"

#include "escaping.h"
#include "signature.h"

#include <algorithm>
#include <variant>

namespace zrv {

namespace {

// Folds A to Z only and whatever the locale; the bytes of other UTF-8 letters pass through
// unchanged.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// With withoutCase, "Game.EXE" matches "game.exe", but letters outside ASCII must still agree byte
// for byte.
bool sameModule(std::string_view line, std::string_view file, bool withoutCase)
{
    if (!withoutCase)
        return line == file;
    // Given both ends, std::equal finds names of different lengths unequal instead of reading past
    // the shorter one.
    return std::equal(line.begin(), line.end(), file.begin(), file.end(),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

ImagePlace placeOf(const ExecutableImage &image, std::uint64_t offset)
{
    // Asked before holds, so that an offset with bytes behind it is not reported as zeros.
    if (image.holdsData(offset))
        return ImagePlace::Data;
    return image.holds(offset) ? ImagePlace::Zeros : ImagePlace::Outside;
}

CheckError error(CheckError::Kind kind, std::string module = {})
{
    CheckError e{kind};
    e.module = std::move(module);
    return e;
}

void resolve(ImageLineCheck &check, const AddressLine &entry, const ExecutableImage &image,
             std::span<const ImagePart> parts, std::string_view fileName)
{
    // Set before any return, so it is known for failed lines too.
    check.chained = !entry.steps.empty();
    const bool windowsNames = image.format == ImageFormat::Pe;
    // Records the module before comparing it, so that a line of another module still names it; on
    // a mismatch the error is already set and the caller only has to stop.
    auto ofThisFile = [&](const std::string &module) {
        check.module = module;
        if (sameModule(module, fileName, windowsNames))
            return true;
        check.error = error(CheckError::Kind::OtherModule, module);
        return false;
    };
    if (const auto *m = std::get_if<ModuleBase>(&entry.base)) {
        if (ofThisFile(m->module)) {
            check.offset = m->offset;
            // An offset outside the image is a place and not an error: the line gets
            // ImagePlace::Outside, and resolved() is false for it.
            check.place = placeOf(image, m->offset);
        }
    } else if (const auto *s = std::get_if<SignatureBase>(&entry.base)) {
        if (!ofThisFile(s->module))
            return;
        const SignatureResolution found = resolveSignature(parts, image.size, *s);
        if (const auto *f = std::get_if<SignatureFound>(&found)) {
            check.patternAt = f->match;
            check.leadsTo = f->offset;
        } else if (std::holds_alternative<SignatureNotFound>(found)) {
            check.error = error(CheckError::Kind::PatternNotFound, s->module);
        } else if (const auto *a = std::get_if<SignatureAmbiguous>(&found)) {
            check.error = error(CheckError::Kind::PatternAmbiguous, s->module);
            check.error->matches = a->matches;
            check.error->more = a->more;
        } else {
            // SignatureOutside is the one result left here; std::get would throw for any other.
            check.error = error(CheckError::Kind::SignatureOutsideFile, s->module);
            check.error->match = std::get<SignatureOutside>(found).match;
        }
    } else if (const auto *b = std::get_if<BadSignature>(&entry.base)) {
        // The module is not compared with the file here: a signature that cannot be used is
        // reported as such whichever module it names.
        check.module = b->module;
        check.error = error(CheckError::Kind::BadSignature, b->module);
        check.error->fault = b->fault;
    } else if (const auto *t = std::get_if<OffsetTooLarge>(&entry.base)) {
        check.module = t->module;
        check.error = error(CheckError::Kind::OffsetTooLarge, t->module);
        check.error->offset = t->offset;
    } else if (std::holds_alternative<AbsoluteBase>(entry.base)) {
        check.error = error(CheckError::Kind::NeedsRunningGame);
    } else {
        check.error = error(CheckError::Kind::NotResolvable);
    }
}

} // namespace

ImageCheckReport checkImage(std::string_view addresses, const ExecutableImage &image, std::string_view fileName)
{
    std::vector<ImagePart> parts;
    parts.reserve(image.segments.size());
    for (const ImageSegment &s : image.segments)
        parts.push_back(ImagePart{s.offset, s.bytes, s.code});

    ImageCheckReport report;
    std::size_t number = 0;
    for (const std::string &text : addressLines(addresses)) {
        // Counts left-out lines too: if the second of three lines is a plain note, the results are
        // numbered 1 and 3 and leftOut is 1.
        ++number;
        const auto entry = parseAddressLine(text);
        if (!entry) {
            if (startsWithAddress(text))
                report.lines.push_back(ImageLineCheck{number, text, {}, {}, {}, {}, {}, false, CheckError{CheckError::Kind::NotAnAddressLine}});
            else
                ++report.leftOut;
            continue;
        }
        ImageLineCheck check{number, entry->text};
        resolve(check, *entry, image, parts, fileName);
        report.lines.push_back(std::move(check));
    }
    return report;
}

std::string imagePlaceText(const ImageLineCheck &line)
{
    // patternAt is read unchecked, as resolve sets it whenever it sets leadsTo.
    if (line.leadsTo)
        return signatureWhere(line.module, *line.patternAt, *line.leadsTo);
    if (!line.place || !line.offset)
        return {};
    const std::string where = moduleOffsetText(line.module, *line.offset);
    switch (*line.place) {
    case ImagePlace::Data:
        return where + " lies in the image's data";
    case ImagePlace::Zeros:
        return where + " lies in the image, in data its file leaves as zeros";
    case ImagePlace::Outside:
        return where + " is outside the image";
    }
    return {};
}

std::string imageLineText(const ImageLineCheck &line)
{
    std::string text = "line " + std::to_string(line.line) + ": " + escapedText(line.text, true) + ": ";
    if (line.error) {
        // An error takes the place of both the position and the remark on the chain.
        text += escapedText(describe(*line.error), true);
        return text;
    }
    text += escapedText(imagePlaceText(line), true);
    if (line.chained)
        text += "; the chain needs the running game";
    return text;
}

} // namespace zrv
