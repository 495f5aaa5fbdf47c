#include "testnames.h"

#include "escaping.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EscapeCase {
    const char *label;
    std::string text;
    std::string escaped;
    friend std::ostream &operator<<(std::ostream &os, const EscapeCase &c) { return os << c.label; }
};

class EscapedText : public testing::TestWithParam<EscapeCase> {};

// A list escapes the text's backslashes, a message does not; the controls
// are escaped the same in both.
TEST_P(EscapedText, EscapesWhatReordersTheLineAndNothingBeside)
{
    const std::string text = "a" + GetParam().text + "b";
    const std::string escaped = "a" + GetParam().escaped + "b";
    EXPECT_EQ(zrv::escapedText(text, false), escaped);
    EXPECT_EQ(zrv::escapedText(text, true), escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Bidirectional, EscapedText,
    testing::Values(EscapeCase{"ALM_061C", "\u061C", "\\u{061C}"},
                    EscapeCase{"LRM_200E", "\u200E", "\\u{200E}"},
                    EscapeCase{"RLM_200F", "\u200F", "\\u{200F}"},
                    EscapeCase{"LS_2028", "\u2028", "\\u{2028}"},
                    EscapeCase{"PS_2029", "\u2029", "\\u{2029}"},
                    EscapeCase{"LRE_202A", "\u202A", "\\u{202A}"},
                    EscapeCase{"RLE_202B", "\u202B", "\\u{202B}"},
                    EscapeCase{"PDF_202C", "\u202C", "\\u{202C}"},
                    EscapeCase{"LRO_202D", "\u202D", "\\u{202D}"},
                    EscapeCase{"RLO_202E", "\u202E", "\\u{202E}"},
                    EscapeCase{"LRI_2066", "\u2066", "\\u{2066}"},
                    EscapeCase{"RLI_2067", "\u2067", "\\u{2067}"},
                    EscapeCase{"FSI_2068", "\u2068", "\\u{2068}"},
                    EscapeCase{"PDI_2069", "\u2069", "\\u{2069}"},
                    EscapeCase{"RLO_after_ESC_and_CSI", "\x1B[31m\u202E\u009B2J", "\\x1B[31m\\u{202E}\\x9B2J"},
                    EscapeCase{"each_of_a_run", "\u202E\u2066\u202E", "\\u{202E}\\u{2066}\\u{202E}"}),
    zrvtest::labelOf<EscapeCase>);

// The characters on either side of each range are text, and stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Neighbours, EscapedText,
    testing::Values(EscapeCase{"ARABIC_SEMICOLON_061B", "\u061B", "\u061B"},
                    EscapeCase{"ARABIC_TRIPLE_DOT_061D", "\u061D", "\u061D"},
                    EscapeCase{"ZWJ_200D", "\u200D", "\u200D"},
                    EscapeCase{"HYPHEN_2010", "\u2010", "\u2010"},
                    EscapeCase{"HYPHENATION_POINT_2027", "\u2027", "\u2027"},
                    EscapeCase{"NARROW_NBSP_202F", "\u202F", "\u202F"},
                    EscapeCase{"UNASSIGNED_2065", "\u2065", "\u2065"},
                    EscapeCase{"ISS_206A", "\u206A", "\u206A"},
                    EscapeCase{"NBSP_00A0", "\u00A0", "\u00A0"},
                    EscapeCase{"E_ACUTE", "\u00E9", "\u00E9"}),
    zrvtest::labelOf<EscapeCase>);

} // namespace
