#include "vision/VisCallback.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
class RecordingHandler : public IVisCallbackHandler_cl
{
public:
    RecordingHandler(int64_t key, int id, std::vector<int>& log) : m_iKey(key), m_iId(id), m_Log(log) {}
    void OnHandleCallback(IVisCallbackDataObject_cl*) override
    {
        m_Log.push_back(m_iId);
        if (m_OnCall)
            m_OnCall();
    }
    int64_t GetCallbackSortingKey(VisCallback_cl*) override { return m_iKey; }

    int64_t m_iKey;
    int m_iId;
    std::vector<int>& m_Log;
    std::function<void()> m_OnCall;
};
} // namespace

TEST(CallbackTest, HandlersRunInKeyOrderAndEqualKeysInRegistrationOrder)
{
    VisCallback_cl callback;
    std::vector<int> log;
    // Registered out of order; ids name the expected position.
    RecordingHandler h200(200, 6, log), h0a(0, 3, log), hm6000(-6000, 1, log), h100(100, 5, log), h0b(0, 4, log),
        hm5000(-5000, 2, log);
    for (RecordingHandler* h : {&h200, &h0a, &hm6000, &h100, &h0b, &hm5000})
        callback.RegisterCallback(h);
    callback.RegisterCallback(&h0a); // a second registration changes nothing
    callback.TriggerCallbacks();
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), log);
    EXPECT_EQ(6, callback.GetCallbackCount());
}

TEST(CallbackTest, LeavingAndJoiningDuringATrigger)
{
    VisCallback_cl callback;
    std::vector<int> log;
    RecordingHandler first(0, 1, log), second(1, 2, log), third(2, 3, log), late(-1, 4, log);
    callback.RegisterCallback(&first);
    callback.RegisterCallback(&second);
    callback.RegisterCallback(&third);
    // The first leaves itself, removes the third and brings in a new one, all mid-trigger.
    first.m_OnCall = [&] {
        callback.DeregisterCallback(&first);
        callback.DeregisterCallback(&third);
        callback.RegisterCallback(&late);
    };
    callback.TriggerCallbacks();
    EXPECT_EQ((std::vector<int>{1, 2}), log);

    log.clear();
    callback.TriggerCallbacks();
    EXPECT_EQ((std::vector<int>{4, 2}), log); // the newcomer runs from the next trigger, in key order
}

TEST(CallbackTest, ADestroyedHandlerLeavesItsCallbacks)
{
    VisCallback_cl one, two;
    std::vector<int> log;
    {
        RecordingHandler h(0, 1, log);
        one.RegisterCallback(&h);
        two.RegisterCallback(&h);
        EXPECT_TRUE(one.IsRegistered(&h));
    }
    one.TriggerCallbacks();
    two.TriggerCallbacks();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(0, one.GetCallbackCount());
}

TEST(CallbackTest, NestedTriggerOfTheSameCallback)
{
    VisCallback_cl callback;
    std::vector<int> log;
    RecordingHandler outer(0, 1, log), inner(1, 2, log);
    int depth = 0;
    outer.m_OnCall = [&] {
        if (depth++ == 0)
            callback.TriggerCallbacks();
    };
    callback.RegisterCallback(&outer);
    callback.RegisterCallback(&inner);
    callback.TriggerCallbacks();
    EXPECT_EQ((std::vector<int>{1, 1, 2, 2}), log);
}

// Handlers leaving one by one leave holes that later joins and triggers must step over: the
// order by key and then by joining stays whole however many have left.
TEST(CallbackTest, OrderKeptWhileHandlersLeaveAndJoin)
{
    VisCallback_cl callback;
    std::vector<int> log;
    std::vector<std::unique_ptr<RecordingHandler>> handlers;
    // Ids 0..11: keys 0, 1, 2 in turn, so equal keys are found by their joining order.
    for (int i = 0; i < 12; ++i)
        handlers.push_back(std::make_unique<RecordingHandler>(i % 3, i, log));
    for (auto& h : handlers)
        callback.RegisterCallback(h.get());
    // Fewer than half leave (holes stay), then more (the list is compacted), one leaves twice.
    for (int id : {3, 4, 9, 4})
        callback.DeregisterCallback(handlers[id].get());
    EXPECT_FALSE(callback.IsRegistered(handlers[4].get()));
    EXPECT_EQ(9, callback.GetCallbackCount());
    RecordingHandler late(1, 12, log);
    callback.RegisterCallback(&late);
    callback.TriggerCallbacks();
    EXPECT_EQ((std::vector<int>{0, 6, 1, 7, 10, 12, 2, 5, 8, 11}), log);

    for (int id : {0, 1, 2, 5, 6, 7})
        callback.DeregisterCallback(handlers[id].get());
    callback.RegisterCallback(handlers[3].get()); // back, last of key 0
    handlers[8].reset();                          // a destroyed handler leaves too
    log.clear();
    callback.TriggerCallbacks();
    EXPECT_EQ((std::vector<int>{3, 10, 12, 11}), log);
    EXPECT_EQ(4, callback.GetCallbackCount());
}
