/*
 * Renders two kinds of finished check report, one of address lines with the bytes at them and one
 * of address lines resolved against an image, as plain text, JSON or a one-line summary. The
 * functions keep no state between calls and only read the report, so they can be called in any
 * order. Both JSON writers lay out the array by hand, one object per line with the keys in a fixed
 * order, and pass each value through the same escaping helper. Both summaries count the lines that
 * succeeded and share the wording for lines left out.
 */
#include "check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace zrv::tool {

void writeCheckText(const CheckReport &report, std::ostream &out)
{
    for (const LineCheck &c : report.lines)
        out << lineText(c) << '\n';
}

namespace {

using nlohmann::json;

// The C1 controls and DEL go as \u escapes, as the text form escapes them;
// the dump leaves them as they are.
std::string dumped(const json &value)
{
    // An indent of -1 keeps the value on one line, and the replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw.
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Zero past the end fails the range test below, so the lookahead never reads beyond the
        // text.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c == 0x7F) {
            escaped += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
            static const char digits[] = "0123456789abcdef";
            escaped += "\\u00";
            escaped += {digits[next >> 4], digits[next & 15]};
            // The second byte is already part of the escape; without this step it would be written
            // again as a stray byte.
            ++i;
        } else {
            escaped += char(c);
        }
    }
    return escaped;
}

// Brings its own leading separator and is empty for zero, so callers append it unconditionally.
std::string leftOutText(std::size_t leftOut)
{
    if (leftOut == 0)
        return {};
    return "; " + std::to_string(leftOut) + (leftOut == 1 ? " line" : " lines") + " without an address left out";
}

} // namespace

void writeCheckJson(const CheckReport &report, std::ostream &out)
{
    if (report.lines.empty()) {
        out << "[]\n";
        return;
    }
    out << "[\n";
    for (std::size_t i = 0; i < report.lines.size(); ++i) {
        const LineCheck &c = report.lines[i];
        // A json value starts as null, so whatever is not set below is still written, as null.
        json address, bytes, int32, number, error, patternAt, leadsTo;
        if (c.signature && c.signature->patternAt) {
            patternAt = moduleOffsetText(c.signature->module, *c.signature->patternAt);
            if (c.signature->leadsTo)
                leadsTo = moduleOffsetText(c.signature->module, *c.signature->leadsTo);
        }
        // A line with bytes must also have an address, and one without bytes must have an error,
        // since both are dereferenced unchecked.
        if (c.bytes) {
            address = addressText(*c.address);
            bytes = bytesText(*c.bytes);
            int32 = int32Of(*c.bytes);
            // The float's shortest text read as a double, so that JSON shows
            // 1.4e-43 and not the double nearest to the float.
            if (const auto f = floatText(*c.bytes))
                number = std::strtod(f->c_str(), nullptr);
        } else {
            error = describe(*c.error);
        }
        out << "  {\"line\": " << c.line << ", \"text\": " << dumped(c.text) << ", \"address\": " << dumped(address)
            << ", \"bytes\": " << dumped(bytes) << ", \"int32\": " << dumped(int32) << ", \"float\": " << dumped(number)
            << ", \"error\": " << dumped(error);
        // Only a signature line has a pattern to tell of.
        if (c.signature)
            out << ", \"pattern_at\": " << dumped(patternAt) << ", \"leads_to\": " << dumped(leadsTo);
        out << '}' << (i + 1 < report.lines.size() ? ",\n" : "\n");
    }
    out << "]\n";
}

std::string checkSummary(const CheckReport &report)
{
    // A line counts as read when it has bytes, so 3 such lines among 5 give "3 of 5 address lines
    // read".
    const auto read = std::size_t(std::count_if(report.lines.begin(), report.lines.end(), [](const LineCheck &c) { return c.bytes.has_value(); }));
    std::string summary = std::to_string(read) + " of " + std::to_string(report.lines.size())
                          + (report.lines.size() == 1 ? " address line read" : " address lines read");
    summary += leftOutText(report.leftOut);
    if (report.refused)
        summary += "; " + report.refusal;
    return summary;
}

void writeImageCheckText(const ImageCheckReport &report, std::ostream &out)
{
    for (const ImageLineCheck &c : report.lines)
        out << imageLineText(c) << '\n';
}

void writeImageCheckJson(const ImageCheckReport &report, std::ostream &out)
{
    if (report.lines.empty()) {
        out << "[]\n";
        return;
    }
    out << "[\n";
    for (std::size_t i = 0; i < report.lines.size(); ++i) {
        const ImageLineCheck &c = report.lines[i];
        json patternAt, leadsTo, inImage, error;
        // A destination implies a pattern position and not the reverse: a pattern found without a
        // destination leaves both null here.
        if (c.leadsTo) {
            patternAt = moduleOffsetText(c.module, *c.patternAt);
            leadsTo = moduleOffsetText(c.module, *c.leadsTo);
        }
        // Three outcomes: null when no place is known, false for Outside, true for any other
        // place.
        if (c.place)
            inImage = *c.place != ImagePlace::Outside;
        if (c.error)
            error = describe(*c.error);
        out << "  {\"line\": " << c.line << ", \"text\": " << dumped(c.text) << ", \"pattern_at\": " << dumped(patternAt)
            << ", \"leads_to\": " << dumped(leadsTo) << ", \"in_image\": " << dumped(inImage)
            << ", \"error\": " << dumped(error) << '}' << (i + 1 < report.lines.size() ? ",\n" : "\n");
    }
    out << "]\n";
}

std::string imageCheckSummary(const ImageCheckReport &report)
{
    const auto resolved = std::size_t(std::count_if(report.lines.begin(), report.lines.end(),
                                                    [](const ImageLineCheck &c) { return c.resolved(); }));
    return std::to_string(resolved) + " of " + std::to_string(report.lines.size())
           + (report.lines.size() == 1 ? " address line resolved" : " address lines resolved") + leftOutText(report.leftOut);
}

} // namespace zrv::tool
