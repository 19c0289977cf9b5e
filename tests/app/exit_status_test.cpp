// The exit code's priority rule and the report texts.
#include <gtest/gtest.h>

#include "app/exit_status.h"
#include "support/scripted_front_end.h"
#include "ui/common/texts.h"

namespace vok {
namespace {

// Codes are set in order: codes other than 1, 2 and 255 always replace the current one ({9, 3}
// gives 3), while 1, 2 and 255 replace no other code, except 2 over 1 ({1, 2} gives 2).
TEST(ExitStatus, PriorityRule) {
    struct Case {
        std::vector<int> codes;
        int expected;
    };
    const Case cases[] = {
        {{9, 3}, 3},       {{3, 9}, 9},       {{3, 1}, 3},     {{1, 2}, 2},   {{3, 2}, 3},
        {{1, 255}, 1},     {{255, 1}, 255},   {{255, 3}, 3},   {{2, 1}, 2},   {{0}, 0},
        {{8, 5, 6}, 6},    {{255, 2}, 255},   {{1, 1}, 1},     {{2, 255}, 2},
    };
    for (const Case& c : cases) {
        ExitStatus s;
        for (int code : c.codes) s.set_code(code);
        EXPECT_EQ(s.code(), c.expected) << ::testing::PrintToString(c.codes);
    }
}

// After request_stop, show_error adds no line while append_error_line still does; a null line adds
// none, an empty one changes nothing, and the count ends at 3.
TEST(InfoPane, ErrorsAreSilentOnceAStopWasRequested) {
    test::ScriptedFrontEnd ui;
    RunContext& run = ui.run;
    run.show_error(load_text(TextId::crc_failed), "a");
    run.request_stop();
    run.show_error(load_text(TextId::crc_failed), "b");
    run.append_error_line(load_text(TextId::out_of_memory));  // still shown
    run.append_error_line(nullptr);                           // only counted
    run.append_error_line("");                                // nothing
    EXPECT_EQ(ui.all(), "E: CRC failed in a\nE: Not enough memory\n");
    EXPECT_EQ(run.ui.error_count, 3);
}

// The total comes first: 3e9 of 4e9 is 75, a done beyond the total stops at 100, a zero done gives
// 0.
TEST(InfoPane, ProgressPercentages) {
    EXPECT_EQ(progress_percent(0, 5), 0u);
    EXPECT_EQ(progress_percent(4000000000ull, 3000000000ull), 75u);
    EXPECT_EQ(progress_percent(100, 150), 100u);
    EXPECT_EQ(progress_percent(200, 50), 25u);
}

// Ids without text give an empty string, not a failure.
TEST(Texts, IdsWithoutTextAreEmpty) {
    for (int id : {122, 516, 835, 996, 1030, 1135, 1136, 1137}) EXPECT_STREQ(load_text(id), "") << id;
    EXPECT_STREQ(load_text(125), "Close");
}

}  // namespace
}  // namespace vok
