// The numbering of the answers taken and the doubts stray frames put on them.

#include "modbus/AnswerDoubts.h"

#include <gtest/gtest.h>

using vantrel::modbus::AnswerDoubts;

TEST(AnswerDoubts, AStrayFrameDoubtsTheOpenAnswerOnlyAndAnOpeningForgetsTheDoubts) {
    AnswerDoubts answers;
    answers.DoubtOpen(); // nothing taken yet: nothing to doubt
    EXPECT_FALSE(answers.Doubted(0, 100));
    EXPECT_FALSE(answers.TakenSinceOpening());

    EXPECT_EQ(answers.Take(7), 1u);
    EXPECT_EQ(answers.Take(9), 2u);
    EXPECT_EQ(answers.Open(), 2u);
    EXPECT_EQ(answers.LastLength(), 9u);
    answers.DoubtOpen();
    answers.DoubtOpen(); // twice in a row is one doubt
    EXPECT_EQ(answers.Take(5), 3u);
    struct Range {
        unsigned long long first, last;
        bool doubted;
    };
    for (const Range& r : {Range{1, 1, false}, Range{2, 2, true}, Range{3, 3, false},
                           Range{1, 3, true}, Range{3, 9, false}})
        EXPECT_EQ(answers.Doubted(r.first, r.last), r.doubted) << r.first << "-" << r.last;
    EXPECT_TRUE(answers.TakenSinceOpening());

    // A port opened: the numbers go on, nothing is open, the old doubts are gone.
    answers.Opened();
    EXPECT_FALSE(answers.TakenSinceOpening());
    EXPECT_EQ(answers.Open(), 0u);
    answers.DoubtOpen();
    EXPECT_FALSE(answers.Doubted(1, 3));
    EXPECT_EQ(answers.Take(4), 4u);
    EXPECT_TRUE(answers.TakenSinceOpening());

    // Confirmed once listened after; a later answer is not.
    answers.Confirm(4);
    EXPECT_TRUE(answers.Confirmed(4));
    answers.Take(4);
    EXPECT_FALSE(answers.Confirmed(answers.Last()));
}
