// The one-instance rule over local sockets: a second start finds the first and asks it forward.
#include "singleinstance.h"

#include "uitestsupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <unistd.h>

namespace {

// Runs `ask` on another thread (as another process would) while this one answers.
bool askFromAnotherStart(bool (*ask)(const std::string&), const std::string& key) {
    auto answer = std::async(std::launch::async, ask, key);
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return answer.get();
}

TEST(SingleInstance, ASecondStartAsksTheFirstForward) {
    const std::string key = "\"/opt/chengyue/chengyue\" --instance-test " + std::to_string(::getpid());
    SingleInstance first;
    int cameForward = 0;
    ASSERT_TRUE(first.listen(key, [&] { ++cameForward; }));

    EXPECT_TRUE(askFromAnotherStart(SingleInstance::isRunning, key));
    settle();
    EXPECT_EQ(cameForward, 0);  // only asked whether it runs

    EXPECT_TRUE(askFromAnotherStart(SingleInstance::askToComeForward, key));
    settle();
    EXPECT_EQ(cameForward, 1);

    // Other arguments: another key, nobody there.
    EXPECT_FALSE(SingleInstance::askToComeForward(key + " other"));
    EXPECT_FALSE(SingleInstance::askToComeForward(""));
}

TEST(SingleInstance, NamesAreShortAndDifferPerKey) {
    const QString a = SingleInstance::serverName(std::string(500, 'a'));
    EXPECT_LT(a.size(), 64);
    EXPECT_NE(a, SingleInstance::serverName("vodirivor"));
    EXPECT_EQ(SingleInstance::serverName("vodirivor"), SingleInstance::serverName("vodirivor"));
}

}  // namespace
