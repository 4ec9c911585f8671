/*
 * With no panel set up, both link calls must return -1.
 */
#include <gtest/gtest.h>

#include "link/vantor.h"

TEST(LinkWithoutPanel, EveryCallAnswersMinusOne) {
    EXPECT_EQ(Init4Win(), -1);
    EXPECT_EQ(CheckInput(), -1);
}
