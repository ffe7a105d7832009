// Tests of event dispatch: broadcasts up the type tree, direct events, the immediate and delayed
// queues, reposts, the duplicate rule, the common senders, type registration and posts from
// other threads.
#include "core/event_dispatcher.h"

#include "core/event.h"
#include "core/event_sink.h"
#include "core/event_type.h"
#include "core/expression.h"
#include "core/frame_clock.h"
#include "core/process_pointers.h"
#include "platform/system.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qelt
{
namespace
{

using Log = std::vector<std::string>;

// Writes "sink:event name" for every event and answers as told.
class cRecordingSink final : public cEventSink
{
  public:
    // The log is held by reference, so it must outlive the sink. The default answer,
    // eEventContinue, lets a walk go on past this sink.
    cRecordingSink(std::string name, Log& log, int answer = eEventContinue)
        : name_(std::move(name)), log_(log), answer(answer)
    {
    }
    int handle(cEvent& event) override
    {
        log_.push_back(name_ + ":" + event.getName());
        if (onHandle)
            onHandle(event);
        return answer;
    }

    // Optional. When empty it is skipped, so a sink without a hook only records.
    std::function<void(cEvent&)> onHandle;

  private:
    std::string name_;
    // Shared with the fixture, so every sink in a test appends to one ordered log.
    Log& log_;

  public:
    // Public so that a hook can switch the answer between deliveries.
    int answer;
};

// An event that reports its destruction.
class cMortalEvent final : public cEvent
{
  public:
    // The counter is held by reference, so tests can read it after the event is gone.
    cMortalEvent(const cEventType& type, uint32_t due, int& destroyed)
        : cEvent(type, due), destroyed_(destroyed)
    {
    }
    // Counting destructions lets a test see that a discarded or finished event was freed, without
    // keeping a pointer to it.
    ~cMortalEvent() override { ++destroyed_; }

  private:
    int& destroyed_;
};

// A dispatcher of its own on a clock the test moves, with a few of the mouse and shell types.
class Dispatch : public ::testing::Test
{
  protected:
    // Tests expect clock.now() to read 1000 from here on. Due times of 1000 or less are then
    // already due, and posts are stamped with 1000.
    Dispatch() { clock.tick(1000); }

    // Due time 0 is always in the past, so such an event goes straight to the immediate queue.
    std::unique_ptr<cEvent> event(const cEventType& type, uint32_t due = 0)
    {
        return std::make_unique<cEvent>(type, due);
    }
    std::unique_ptr<cEvent> command(const std::string& text, uint32_t due = 0)
    {
        // Shell events render their text as an argument, e.g. command("a") logs as Shell("a").
        return std::make_unique<cEventShell>(shell, text, due);
    }

    // Members are built in declaration order, so the clock exists before the dispatcher that reads
    // it. The dispatcher exists before the types that register with it, and the types are
    // destroyed before it.
    cFrameClock clock;
    cEventDispatcher dispatcher{clock};
    cEventType mouse{nullptr, "Mouse", dispatcher};
    // Parents are named by full name, e.g. "Mouse.Down" for L. Each parent is declared above its
    // child.
    cEventType down{"Mouse", "Down", dispatcher};
    cEventType downLeft{"Mouse.Down", "L", dispatcher};
    cEventType shell{nullptr, "Shell", dispatcher};
    Log log;
};

// ---------------------------------------------------------------------------------------------
// Broadcasts and direct events
// ---------------------------------------------------------------------------------------------

TEST_F(Dispatch, BroadcastWalksFromTheTypeUpToItsAncestors)
{
    // Two sinks on one type show the order within a type: the order in which they were added.
    cRecordingSink onMouse("mouse", log), onDown("down", log), onLeft("left", log),
        onLeft2("left2", log);
    mouse.addSink(&onMouse);
    down.addSink(&onDown);
    downLeft.addSink(&onLeft);
    downLeft.addSink(&onLeft2);
    // A broadcast visits the type's own sinks and then those of each ancestor in turn. For
    // Mouse.Down.L that gives left, left2, down, mouse.
    dispatcher.send(event(downLeft), nullptr);
    EXPECT_EQ(log, (Log{"left:Mouse.Down.L()", "left2:Mouse.Down.L()", "down:Mouse.Down.L()",
                        "mouse:Mouse.Down.L()"}));
    log.clear();
    dispatcher.send(event(down), nullptr);
    EXPECT_EQ(log, (Log{"down:Mouse.Down()", "mouse:Mouse.Down()"}));
}

TEST_F(Dispatch, TakenStopsTheWalk)
{
    // Down answers eEventTaken, so Mouse's sink never sees the event, even though it is an
    // ancestor.
    cRecordingSink onMouse("mouse", log), onDown("down", log, eEventTaken);
    mouse.addSink(&onMouse);
    down.addSink(&onDown);
    dispatcher.send(event(downLeft), nullptr);
    EXPECT_EQ(log, Log{"down:Mouse.Down.L()"});
}

TEST_F(Dispatch, TheRootSeesEveryBroadcast)
{
    cRecordingSink onRoot("root", log);
    // The root is process-wide, so the stack sink is removed right after the send and no later
    // test reaches a dead pointer.
    cEventType::root().addSink(&onRoot);
    dispatcher.send(event(shell), nullptr);
    cEventType::root().removeSink(&onRoot);
    EXPECT_EQ(log, Log{"root:Shell()"});
    // A type built with a null parent name hangs under the root, and the root itself has no
    // parent.
    EXPECT_EQ(mouse.parent(), &cEventType::root());
    EXPECT_EQ(cEventType::root().parent(), nullptr);
}

TEST_F(Dispatch, DirectEventReachesOnlyItsTarget)
{
    cRecordingSink onDown("down", log), target("target", log, eEventTaken);
    down.addSink(&onDown);
    // With a target, only the target is called. Down's sink stays silent even though the event's
    // type lies below Down.
    dispatcher.send(event(downLeft), &target);
    EXPECT_EQ(log, Log{"target:Mouse.Down.L()"});
}

TEST_F(Dispatch, DirectEventAnsweredRepostComesBackAsABroadcast)
{
    cRecordingSink onDown("down", log), target("target", log, eEventRepost);
    down.addSink(&onDown);
    dispatcher.post(event(downLeft), &target);
    // The first pass delivers only to the target. Because the target answers eEventRepost, the
    // event stays queued.
    EXPECT_EQ(dispatcher.process(clock.now()), 1);
    EXPECT_EQ(log, Log{"target:Mouse.Down.L()"});
    // The second pass delivers it as a broadcast: down's sink sees it now and the target does not.
    EXPECT_EQ(dispatcher.process(clock.now()), 1);
    EXPECT_EQ(log, (Log{"target:Mouse.Down.L()", "down:Mouse.Down.L()"}));
}

TEST_F(Dispatch, RepostFromSendWaitsInTheQueue)
{
    int answered = 0;
    cRecordingSink onDown("down", log);
    // The first answer is eEventRepost (answered is 0), and every later one is eEventTaken.
    onDown.onHandle = [&](cEvent&) { onDown.answer = answered++ ? eEventTaken : eEventRepost; };
    down.addSink(&onDown);
    dispatcher.send(event(down), nullptr);
    // A repost during send is not retried at once. It waits in the queue until the next process
    // call.
    EXPECT_EQ(dispatcher.waitingCount(), 1u);
    EXPECT_EQ(dispatcher.process(clock.now()), 1);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(dispatcher.waitingCount(), 0u);
}

// Each process call hands a reposted event over once and keeps it for the next call. Three frames
// give three log lines, each call returns 1, and one event still waits.
TEST_F(Dispatch, SinkThatAlwaysRepostsCannotHoldUpProcessing)
{
    cRecordingSink stubborn("stubborn", log, eEventRepost);
    down.addSink(&stubborn);
    dispatcher.post(event(down), nullptr);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(dispatcher.process(clock.now()), 1) << "frame " << frame;
    EXPECT_EQ(dispatcher.waitingCount(), 1u);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(Dispatch, SinkMemberCallsItsMemberAndLetsDispatchGoOn)
{
    struct cViewer
    {
        int restored = 0;
        void restore() { ++restored; }
    } viewer;
    // A member sink calls viewer.restore() and lets the walk continue, so the recording sink added
    // after it still logs.
    cEventSinkMember<cViewer> member(viewer, &cViewer::restore);
    cRecordingSink after("after", log);
    down.addSink(&member);
    down.addSink(&after);
    dispatcher.send(event(down), nullptr);
    EXPECT_EQ(viewer.restored, 1);
    EXPECT_EQ(log, Log{"after:Mouse.Down()"});
}

TEST_F(Dispatch, SinksMayAttachAndDetachWhileHandling)
{
    cRecordingSink late("late", log), first("first", log), second("second", log);
    // The handler removes itself and adds late during the walk.
    first.onHandle = [&](cEvent&)
    {
        down.removeSink(&first);
        down.addSink(&late);
    };
    down.addSink(&first);
    down.addSink(&second);
    dispatcher.send(event(down), nullptr);
    // The expected log has second skipped for this event and late reached within the same walk.
    // Afterwards the list holds second and then late.
    EXPECT_EQ(log, (Log{"first:Mouse.Down()", "late:Mouse.Down()"}));
    EXPECT_EQ(down.sinks(), (std::vector<cEventSink*>{&second, &late}));
}

TEST_F(Dispatch, SendStampsTargetAndTime)
{
    cRecordingSink target("target", log, eEventTaken);
    target.onHandle = [&](cEvent& e)
    {
        EXPECT_EQ(e.target(), &target);
        // The posted time comes from the clock (1000), not from the due time of 5 passed in.
        EXPECT_EQ(e.postedTime(), 1000u);
    };
    dispatcher.send(event(down, 5), &target);
    EXPECT_EQ(log.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Queues
// ---------------------------------------------------------------------------------------------

TEST_F(Dispatch, ImmediateEventsFirstInFirstOut)
{
    cRecordingSink onShell("shell", log);
    shell.addSink(&onShell);
    dispatcher.post(command("a"), nullptr);
    // Due times 999 and 1000 are not after now (1000), so they queue as immediate in posting
    // order, like the due-0 post.
    dispatcher.post(command("b", 999), nullptr);
    dispatcher.post(command("c", 1000), nullptr);
    EXPECT_EQ(log, Log{}) << "nothing runs before processing";
    EXPECT_EQ(dispatcher.process(clock.now()), 3);
    EXPECT_EQ(log, (Log{"shell:Shell(\"a\")", "shell:Shell(\"b\")", "shell:Shell(\"c\")"}));
}

TEST_F(Dispatch, DelayedEventsByDueTimeThenPostingOrder)
{
    cRecordingSink onShell("shell", log);
    shell.addSink(&onShell);
    dispatcher.post(command("late", 1500), nullptr);
    dispatcher.post(command("1200", 1200), nullptr);
    dispatcher.post(command("1100", 1100), nullptr);
    dispatcher.post(command("1200 again", 1200), nullptr);
    dispatcher.post(command("now"), nullptr);
    // At 1000 only "now" is due; 1100, 1200 and 1500 wait in the delayed queue.
    EXPECT_EQ(dispatcher.process(1000), 1);
    // At 1499 the events due at 1100 and 1200 run by due time. The two posted for 1200 run in
    // posting order, and both run, since delayed posts are not deduplicated.
    EXPECT_EQ(dispatcher.process(1499), 3);
    EXPECT_EQ(log, (Log{"shell:Shell(\"now\")", "shell:Shell(\"1100\")", "shell:Shell(\"1200\")",
                        "shell:Shell(\"1200 again\")"}));
    // A second call at the same time finds nothing new, and 1500 still waits.
    EXPECT_EQ(dispatcher.process(1499), 0);
    EXPECT_EQ(dispatcher.process(1500), 1);
    EXPECT_EQ(log.back(), "shell:Shell(\"late\")");
}

TEST_F(Dispatch, EventsPostedWhileProcessingRunInTheSameCallWhenDue)
{
    cRecordingSink onShell("shell", log);
    onShell.onHandle = [&](cEvent& e)
    {
        if (e.getName() == "Shell(\"first\")")
        {
            dispatcher.post(command("follow-up"), nullptr);
            dispatcher.post(command("later", 2000), nullptr);
        }
    };
    shell.addSink(&onShell);
    dispatcher.post(command("first"), nullptr);
    // The follow-up is due at once and runs within this same call, so the count is 2. The one due
    // at 2000 stays waiting.
    EXPECT_EQ(dispatcher.process(clock.now()), 2);
    EXPECT_EQ(log, (Log{"shell:Shell(\"first\")", "shell:Shell(\"follow-up\")"}));
    EXPECT_EQ(dispatcher.waitingCount(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The duplicate rule
// ---------------------------------------------------------------------------------------------

TEST_F(Dispatch, SecondPostOfTheSameTypeTargetAndDueTimeIsDiscarded)
{
    cRecordingSink onShell("shell", log);
    shell.addSink(&onShell);
    int destroyed = 0;
    dispatcher.post(command("print 1", 1000), nullptr);
    // Due 1000 is already due at now 1000, and the key is type, target and due time. The text is
    // not part of the key, so this post is dropped.
    dispatcher.post(command("print 2", 1000), nullptr); // other payload, same key
    dispatcher.post(std::make_unique<cMortalEvent>(shell, 1000, destroyed), nullptr);
    // The duplicate is destroyed inside post, not kept until processing.
    EXPECT_EQ(destroyed, 1) << "discarded at once";
    EXPECT_EQ(dispatcher.waitingCount(), 1u);
    dispatcher.process(clock.now());
    EXPECT_EQ(log, Log{"shell:Shell(\"print 1\")"});

    // Once taken it is no longer waiting: the same post is accepted again.
    dispatcher.post(command("print 3", 1000), nullptr);
    dispatcher.process(clock.now());
    EXPECT_EQ(log.back(), "shell:Shell(\"print 3\")");
}

// One row of the duplicate table: which target and due time the second post uses, and how many
// events should then wait.
struct KeyCase
{
    const char* name;
    bool otherTarget;
    uint32_t secondDue;
    size_t waiting;
};

// Makes gtest print the row name instead of the raw bytes of the struct.
void PrintTo(const KeyCase& row, std::ostream* out)
{
    *out << row.name;
}

class DuplicateKey : public Dispatch, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(DuplicateKey, OnlyAllThreeFieldsEqualDiscard)
{
    const KeyCase& row = GetParam();
    cRecordingSink a("a", log), b("b", log);
    // Due 900 is before now (1000), so this post is immediate.
    dispatcher.post(command("one", 900), &a);
    dispatcher.post(command("two", row.secondDue), row.otherTarget ? &b : &a);
    // Only the row that repeats target a and due 900 leaves a single waiting event. A different
    // target, 901, or 5000 leaves two.
    EXPECT_EQ(dispatcher.waitingCount(), row.waiting);
}

// The generator names each instance after its row, e.g.
// Keys/DuplicateKey.OnlyAllThreeFieldsEqualDiscard/same_key.
INSTANTIATE_TEST_SUITE_P(Keys, DuplicateKey,
                         ::testing::Values(KeyCase{"same_key", false, 900, 1},
                                           KeyCase{"other_target", true, 900, 2},
                                           KeyCase{"other_due_time", false, 901, 2},
                                           KeyCase{"delayed_never_discarded", false, 5000, 2}),
                         [](const ::testing::TestParamInfo<KeyCase>& info)
                         { return std::string(info.param.name); });

TEST_F(Dispatch, DelayedEventsWithOneKeyAreAllDelivered)
{
    cRecordingSink onShell("shell", log);
    shell.addSink(&onShell);
    dispatcher.post(command("a", 1200), nullptr);
    dispatcher.post(command("b", 1200), nullptr);
    // Both posts for 1200 are delayed, so the duplicate rule passes them by and both are delivered
    // at 1200.
    EXPECT_EQ(dispatcher.process(1200), 2);
}

TEST_F(Dispatch, WaitingEventsDieWithTheDispatcher)
{
    int destroyed = 0;
    {
        cEventDispatcher local(clock);
        // Declared after local, so the type is destroyed before its dispatcher.
        const cEventType type(nullptr, "Local", local);
        // One event goes to the immediate queue (due 0) and one to the delayed queue (due 5000).
        // Both must be freed with the dispatcher.
        local.post(std::make_unique<cMortalEvent>(type, 0, destroyed), nullptr);
        local.post(std::make_unique<cMortalEvent>(type, 5000, destroyed), nullptr);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST_F(Dispatch, EventsNobodyTakesAreDestroyed)
{
    int destroyed = 0;
    cRecordingSink onDown("down", log);
    down.addSink(&onDown);
    // The Down event is handled and continues, while the Mouse event has no sink at all. Either
    // way, each event is destroyed once processing ends.
    dispatcher.post(std::make_unique<cMortalEvent>(down, 0, destroyed), nullptr);
    dispatcher.post(std::make_unique<cMortalEvent>(mouse, 0, destroyed), nullptr);
    EXPECT_EQ(dispatcher.process(clock.now()), 2);
    EXPECT_EQ(destroyed, 2);
}

// ---------------------------------------------------------------------------------------------
// The common senders
// ---------------------------------------------------------------------------------------------

TEST_F(Dispatch, SendersMakeEventsOnlyForTypesWithSinks)
{
    cEventType renderer(nullptr, "Renderer", dispatcher);
    cEventType load("Renderer", "Load", dispatcher);
    cEventType scene(nullptr, "Scene", dispatcher);
    cEventType updateBegin("Scene", "UpdateBegin", dispatcher);

    // Neither type nor any ancestor has a sink yet, so no event is made and postCommand queues
    // nothing.
    dispatcher.sendRenderer(load);
    dispatcher.sendScene(updateBegin, 12, 0);
    dispatcher.postCommand(shell, "print 1", 0);
    EXPECT_EQ(dispatcher.waitingCount(), 0u) << "no sinks: nothing made";
    EXPECT_TRUE(log.empty());

    cRecordingSink onRenderer("renderer", log), onScene("scene", log), onShell("shell", log);
    renderer.addSink(&onRenderer); // the parent's sink counts
    scene.addSink(&onScene);
    shell.addSink(&onShell);
    // A sink on the parent Renderer is enough for Load to report sinks.
    EXPECT_TRUE(load.hasSinks());
    // The send helpers dispatch at once, so their lines appear before process is called.
    // sendScene's 12 shows as the argument.
    dispatcher.sendRenderer(load);
    dispatcher.sendScene(updateBegin, 12, 0);
    dispatcher.postCommand(shell, "print 1", 0);
    EXPECT_EQ(log, (Log{"renderer:Renderer.Load()", "scene:Scene.UpdateBegin(12)"}));
    // postCommand only queues; its line appears once the queue is processed.
    dispatcher.process(clock.now());
    EXPECT_EQ(log.back(), "shell:Shell(\"print 1\")");
}

// Another module's copy of a renderer type, registered second, sends to the copy registered first,
// where the sinks are.
TEST_F(Dispatch, RendererEventsOfASecondCopyReachTheRegisteredType)
{
    cEventType renderer(nullptr, "Renderer", dispatcher);
    cEventType invalidate("Renderer", "Invalidate", dispatcher);
    cRecordingSink onInvalidate("mesh", log);
    invalidate.addSink(&onInvalidate);
    // Registered second under the same full name, so lookups keep returning invalidate.
    cEventType copy("Renderer", "Invalidate", dispatcher);
    ASSERT_EQ(dispatcher.findType("Renderer.Invalidate"), &invalidate);
    ASSERT_FALSE(copy.hasSinks());
    // The copy has no sinks of its own, yet the event reaches the sinks of the type registered
    // first.
    dispatcher.sendRenderer(copy);
    EXPECT_EQ(log, (Log{"mesh:Renderer.Invalidate()"}));
}

TEST_F(Dispatch, PlainEventsHaveNoArguments)
{
    const std::unique_ptr<cEvent> e = event(down);
    EXPECT_EQ(e->argumentCount(), 0);
    // Any out-of-range index, negative ones included, yields the shared void expression rather
    // than null.
    EXPECT_EQ(e->argument(0), &voidExpression());
    EXPECT_EQ(e->argument(-1), &voidExpression());
    EXPECT_EQ(e->target(), nullptr);
    EXPECT_EQ(e->dueTime(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------------------------

TEST_F(Dispatch, TypesRegisterUnderTheirFullNames)
{
    EXPECT_EQ(downLeft.fullName(), "Mouse.Down.L");
    EXPECT_EQ(dispatcher.findType("Mouse.Down.L"), &downLeft);
    EXPECT_EQ(dispatcher.findType("Mouse.Down.R"), nullptr);
    EXPECT_EQ(downLeft.parent(), &down);
    {
        cEventType again(nullptr, "Shell", dispatcher);
        // A second type with a taken full name does not replace the first.
        EXPECT_EQ(dispatcher.findType("Shell"), &shell) << "the first registered stays";
    }
    // Destroying the duplicate leaves the first registration in place.
    EXPECT_EQ(dispatcher.findType("Shell"), &shell);
    {
        cEventType temporary(nullptr, "Temporary", dispatcher);
        EXPECT_EQ(dispatcher.findType("Temporary"), &temporary);
    }
    // Destroying a registered type removes it from the lookup.
    EXPECT_EQ(dispatcher.findType("Temporary"), nullptr);
    std::vector<std::string> names;
    for (const cEventType* type : dispatcher.types())
        names.push_back(type->fullName());
    // This order is both the registration order and the name order of the fixture's types.
    EXPECT_EQ(names, (std::vector<std::string>{"Mouse", "Mouse.Down", "Mouse.Down.L", "Shell"}));
}

TEST_F(Dispatch, UnknownParentEndsTheChainWithADebugLine)
{
    testing::cLogCapture capture;
    // Debug output is switched on for the capture and restored afterwards, so other tests see the
    // setting they had.
    const bool before = platform::debugOutputEnabled();
    platform::setDebugOutputEnabled(true);
    cEventType orphan("Nowhere", "Child", dispatcher);
    cRecordingSink onOrphan("orphan", log), onRoot("root", log);
    orphan.addSink(&onOrphan);
    cEventType::root().addSink(&onRoot);
    // With an unknown parent name the chain ends at null rather than at the root, so the root sink
    // below never sees the broadcast.
    EXPECT_EQ(orphan.parent(), nullptr);
    EXPECT_EQ(orphan.parent(), nullptr);
    dispatcher.send(event(orphan), nullptr);
    cEventType::root().removeSink(&onRoot);
    platform::setDebugOutputEnabled(before);
    // Exactly one debug line across the construction, both parent() calls and the send.
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Event Type Nowhere not found\n"});
    EXPECT_EQ(log, Log{"orphan:Nowhere.Child()"});
}

TEST_F(Dispatch, TraceWritesEveryDispatch)
{
    testing::cLogCapture capture;
    const bool before = platform::debugOutputEnabled();
    platform::setDebugOutputEnabled(true);
    // While tracing is on, each dispatch writes one line. The send after setTrace(false) adds
    // nothing, which gives two lines in all.
    dispatcher.setTrace(true);
    cRecordingSink target("target", log, eEventTaken);
    dispatcher.send(event(down), nullptr);
    dispatcher.send(event(down), &target);
    dispatcher.setTrace(false);
    dispatcher.send(event(down), nullptr);
    platform::setDebugOutputEnabled(before);
    const std::vector<std::string> texts = capture.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Broadcast Event: Mouse.Down()\n");
    char direct[64];
    // The target's address is printed as hex, padded to at least eight digits.
    std::snprintf(direct, sizeof direct, "Direct Event to %08lx: Mouse.Down()\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&target)));
    EXPECT_EQ(texts[1], direct);
}

TEST(EventTypes, ProcessTypesMeetInTheSharedDispatcher)
{
    // Built without a dispatcher, the type registers with the process-wide one. Its name, dot
    // included, is passed whole with a null parent.
    const cEventType type(nullptr, "ProcessWide.Probe");
    EXPECT_EQ(eventDispatcher().findType("ProcessWide.Probe"), &type);
    // The shared dispatcher is also published under the key "EventDispatcher".
    EXPECT_EQ(processPointers()->get("EventDispatcher"), &eventDispatcher());
}

// ---------------------------------------------------------------------------------------------
// Other threads
// ---------------------------------------------------------------------------------------------

TEST_F(Dispatch, PostsFromOtherThreadsRunOnTheProcessingThread)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    // Moves now far past every due time used below, so each post is immediate.
    clock.tick(1000000);
    std::atomic<int> delivered{0};
    std::atomic<int> elsewhere{0};
    // Every delivery is checked against this thread id.
    const std::thread::id processing = std::this_thread::get_id();
    cRecordingSink onShell("shell", log);
    onShell.onHandle = [&](cEvent&)
    {
        ++delivered;
        if (std::this_thread::get_id() != processing)
            ++elsewhere;
    };
    shell.addSink(&onShell);

    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back(
            [&, t]
            {
                // Distinct due times in the past, so none is a duplicate of another.
                for (int i = 0; i < kPerThread; ++i)
                    dispatcher.post(command("x", static_cast<uint32_t>(t * 1000 + i + 1)), nullptr);
                ++finished;
            });
    // The main thread processes while the posters are still running, so posts race with
    // processing.
    while (finished < kThreads)
    {
        dispatcher.process(clock.now());
        std::this_thread::yield();
    }
    for (std::thread& poster : posters)
        poster.join();
    // One last pass, after every poster has joined, picks up posts made after the final loop pass.
    dispatcher.process(clock.now());
    EXPECT_EQ(delivered, kThreads * kPerThread);
    // Handlers run only on the thread that calls process, never on a posting thread.
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(dispatcher.waitingCount(), 0u);
}

// A sink may wait for another thread that posts (the shell runs commands under its own lock, and
// other threads post while holding it): the dispatcher holds no lock while a sink handles.
TEST_F(Dispatch, PostsFromOtherThreadsGoThroughWhileASinkHandles)
{
    cRecordingSink onMouse("mouse", log);
    bool postedWhileHandling = false;
    std::future<void> poster; // outlives the handler, so a blocked post fails instead of hanging
    onMouse.onHandle = [&](cEvent&)
    {
        // The post runs on another thread while this handler is still inside dispatch.
        poster = std::async(std::launch::async, [&] { dispatcher.post(command("later"), nullptr); });
        // If the dispatcher held its lock during the handler, the post would block and the wait
        // would time out, leaving the flag false.
        postedWhileHandling =
            poster.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    };
    mouse.addSink(&onMouse);
    dispatcher.post(event(mouse), nullptr);
    dispatcher.process(clock.now());
    // Makes sure the background post has finished before the fixture and dispatcher are torn down.
    poster.wait();
    EXPECT_TRUE(postedWhileHandling);
}

} // namespace
} // namespace qelt
