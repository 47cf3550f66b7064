// Sequences: waits under time scales, nesting, and the three ways a sequence ends early.
#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace engine::testing {
namespace {

// Starts coroutines on a component, advances the engine frame by frame and checks what they left
// behind. The tasks append labels, some with the frame number, to the fixture's steps vector by
// reference, so its contents show both order and timing. StartCoroutine runs a task at once up to
// its first real wait, so a label written before that wait carries the frame of the call, and
// later ones appear only while Frames runs. The expected numbers rest on 60 frames to a second: a
// 0.5 s wait takes 30 frames.
class Owner : public Component {};

// Sets a flag when the coroutine frame holding it is destroyed.
struct Guard {
    // Shared with the test, so the flag can still be read after the coroutine that held the guard
    // is gone.
    std::shared_ptr<bool> destroyed;
    // As a local of a coroutine, the guard goes both when the body finishes and when a suspended
    // frame is destroyed.
    ~Guard() {
        if (destroyed) *destroyed = true;
    }
};

class SequenceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        root = LoadEmptyScene();
        owner = GameObject::Create("owner", root)->AddComponent<Owner>();
    }
    GameObject* root = nullptr;
    Owner* owner = nullptr;
    std::vector<std::string> steps;
};

Task WaitScaled(std::vector<std::string>& steps, float seconds) {
    steps.push_back("start");
    co_await WaitSeconds(seconds);
    steps.push_back("scaled:" + std::to_string(Time::frameCount()));
}

Task WaitReal(std::vector<std::string>& steps, float seconds) {
    co_await WaitRealSeconds(seconds);
    steps.push_back("real:" + std::to_string(Time::frameCount()));
}

TEST_F(SequenceTest, ScaledWaitFollowsTimeScaleAndRealWaitIgnoresIt) {
    struct Case {
        float scale;
        // Counts the starting frame as 1, so the label to look for is start + scaledFrame - 1: 61
        // gives start + 60, and 31 at double speed gives start + 30.
        long scaledFrame;  // frame in which the scaled 1 s wait resumes; -1 never
    };
    for (Case c : {Case{1.f, 61}, Case{2.f, 31}, Case{0.f, -1}}) {
        SCOPED_TRACE(c.scale);
        steps.clear();
        Frames(1);
        const long start = Time::frameCount();
        Time::setTimeScale(c.scale);
        owner->StartCoroutine(WaitScaled(steps, 1.f), "scaled");
        owner->StartCoroutine(WaitReal(steps, 1.f), "real");
        Frames(130);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), "start");
        if (c.scaledFrame < 0) {
            // The scaled wait is stuck at scale 0, so the whole list is known and an unexpected
            // "scaled" label would fail the comparison.
            EXPECT_EQ(steps, (std::vector<std::string>{"start", "real:" + std::to_string(start + 60)}));
        } else {
            // At scale 1 both waits end in frame start + 60, so each label is searched for without
            // fixing which comes first.
            EXPECT_NE(std::find(steps.begin(), steps.end(), "scaled:" + std::to_string(start + c.scaledFrame - 1)),
                      steps.end());
            EXPECT_NE(std::find(steps.begin(), steps.end(), "real:" + std::to_string(start + 60)), steps.end());
        }
        // Ends the wait still pending at scale 0 before the scale returns to 1, when it could run
        // on and write to steps.
        owner->StopAllCoroutines();
        Time::setTimeScale(1.f);
    }
}

Task FrameSteps(std::vector<std::string>& steps, bool& flag) {
    steps.push_back("a" + std::to_string(Time::frameCount()));
    co_await NextFrame();
    steps.push_back("b" + std::to_string(Time::frameCount()));
    co_await EndOfFrame();
    steps.push_back("eof" + std::to_string(Time::frameCount()));
    co_await WaitUntil([] { return true; });  // already true: no wait
    steps.push_back("c" + std::to_string(Time::frameCount()));
    // The capture is by reference, so the predicate owns nothing, and the caller's flag has to
    // outlive the sequence.
    co_await WaitUntil([&] { return flag; });
    steps.push_back("d" + std::to_string(Time::frameCount()));
    co_await WaitWhile([&] { return flag; });
    steps.push_back("e" + std::to_string(Time::frameCount()));
}

// Frame 1 logs a1. Frames 2 to 4 log b2, eof2 and c2, then the sequence waits for the flag.
// Setting it gives d5 in frame 5, where WaitWhile suspends because the flag is still true;
// clearing it gives e6.
TEST_F(SequenceTest, FrameWaitsAndPredicatesResumeWhenDue) {
    Frames(1);
    bool flag = false;
    owner->StartCoroutine(FrameSteps(steps, flag), "steps");
    Frames(3);
    flag = true;
    Frames(1);
    flag = false;
    Frames(1);
    EXPECT_EQ(steps, (std::vector<std::string>{"a1", "b2", "eof2", "c2", "d5", "e6"}));
}

Task Child(std::vector<std::string>& steps, std::shared_ptr<bool> destroyed) {
    Guard guard{std::move(destroyed)};
    steps.push_back("child-start");
    co_await WaitSeconds(0.5f);
    steps.push_back("child-end");
}

Task Parent(std::vector<std::string>& steps, std::shared_ptr<bool> parentGone, std::shared_ptr<bool> childGone) {
    Guard guard{std::move(parentGone)};
    steps.push_back("parent-start");
    // The Task returned by Child is a temporary kept in this coroutine's frame until the await
    // completes, which ties the child's lifetime to the parent's.
    co_await Child(steps, std::move(childGone));
    steps.push_back("parent-after-child:" + std::to_string(Time::frameCount()));
    co_await NextFrame();
    steps.push_back("parent-end");
}

TEST_F(SequenceTest, NestedSequenceResumesParentWhenItEnds) {
    Frames(1);
    auto parentGone = std::make_shared<bool>(false);
    auto childGone = std::make_shared<bool>(false);
    auto handle = owner->StartCoroutine(Parent(steps, parentGone, childGone), "parent");
    EXPECT_TRUE(owner->IsRunning(handle));
    Frames(40);
    // The child starts in frame 1 and its 30 frames end in frame 31. The parent goes on in that
    // same frame, then needs one more for NextFrame, well within the 40 run here.
    EXPECT_EQ(steps, (std::vector<std::string>{"parent-start", "child-start", "child-end", "parent-after-child:31",
                                               "parent-end"}));
    EXPECT_TRUE(*parentGone);
    EXPECT_TRUE(*childGone);
    EXPECT_FALSE(owner->IsRunning(handle));
}

enum class Ending { StopByHandle, DestroyOwner, DeactivateOwner };

TEST_F(SequenceTest, StoppedSequencesEndCleanlyWithTheirNestedFrames) {
    for (Ending ending : {Ending::StopByHandle, Ending::DestroyOwner, Ending::DeactivateOwner}) {
        // The trace prints the enum's number: 0 is the handle, 1 the destroyed object, 2 the
        // deactivated one.
        SCOPED_TRACE(static_cast<int>(ending));
        steps.clear();
        auto* host = GameObject::Create("host", root)->AddComponent<Owner>();
        Frames(1);
        auto parentGone = std::make_shared<bool>(false);
        auto childGone = std::make_shared<bool>(false);
        auto handle = host->StartCoroutine(Parent(steps, parentGone, childGone), "parent");
        // Only 5 of the child's 30 frames pass, so both coroutines are suspended when the ending
        // strikes.
        Frames(5);
        switch (ending) {
            case Ending::StopByHandle: host->StopCoroutine(handle); break;
            case Ending::DestroyOwner: GameObject::Destroy(host->gameObject()); break;
            case Ending::DeactivateOwner: host->gameObject()->SetActive(false); break;
        }
        // Runs past the moment the child's wait would have ended, so a sequence that survived
        // would have added labels.
        Frames(60);
        EXPECT_TRUE(*parentGone);
        EXPECT_TRUE(*childGone);
        EXPECT_EQ(steps, (std::vector<std::string>{"parent-start", "child-start"}));
        // Only this ending and the stop by handle leave host alive; after DestroyOwner the pointer
        // must not be used.
        if (ending == Ending::DeactivateOwner) {
            // Coming back does not bring an ended sequence back.
            host->gameObject()->SetActive(true);
            Frames(60);
            EXPECT_EQ(steps.size(), 2u);
        }
        EXPECT_EQ(engine.world().coroutines().Count(), 0u);
    }
}

// A predicate that owns something may only reach a wait by name (g++ 12 frees a lambda written
// inside co_await twice); one that owns nothing may be written in place.
TEST_F(SequenceTest, OwningPredicatesAreNamedAndKeepTheirOwnerCountRight) {
    auto shared = std::make_shared<int>(0);
    auto owning = [shared] { return *shared > 0; };
    static_assert(!detail::kSafeInCoAwait<decltype(owning)>, "an owning lambda written in place is refused");
    static_assert(detail::kSafeInCoAwait<decltype(owning)&>, "a named one is taken");
    static_assert(detail::kSafeInCoAwait<decltype([] { return true; })>, "one that owns nothing is taken");
    // The lambda captures nothing and takes the pointer as a parameter, because parameters are
    // copied into the coroutine frame while captures would stay in the lambda object.
    auto waits = [](std::shared_ptr<int> value, std::vector<std::string>& out) -> Task {
        auto ready = [value] { return *value > 0; };
        co_await WaitUntil(ready);
        out.push_back("ready");
    };
    owner->StartCoroutine(waits(shared, steps), "waits");
    // The value is still 0, so these frames leave the sequence waiting on its predicate.
    Frames(2);
    *shared = 1;
    Frames(2);
    EXPECT_EQ(steps, std::vector<std::string>{"ready"});
    // A lower count would mean a copy was released twice, a higher one that a copy was leaked.
    EXPECT_EQ(shared.use_count(), 2) << "the test's and owning's; the sequence's copies went once each";
}

// Only the object going inactive (or the component going away) ends a sequence: disabling
// the component alone does not.
TEST_F(SequenceTest, DisablingOnlyTheComponentLetsItsSequencesGoOn) {
    auto handle = owner->StartCoroutine(WaitScaled(steps, 0.5f), "wait");
    owner->setEnabled(false);
    Frames(40);
    EXPECT_EQ(steps.size(), 2u) << "the wait ran to its end while the component was disabled";
    EXPECT_FALSE(owner->IsRunning(handle));

    steps.clear();
    // The component is still disabled here, yet the sequence starts and logs "start".
    handle = owner->StartCoroutine(WaitScaled(steps, 0.5f), "wait");
    GameObject::DestroyComponent(owner);
    Frames(40);
    EXPECT_EQ(steps, std::vector<std::string>{"start"});
    EXPECT_EQ(engine.world().coroutines().Count(), 0u);
}

Task StopsItself(Owner* owner, CoroutineHandle* self, std::vector<std::string>& steps) {
    // This wait lets StartCoroutine return and the test store the handle before it is read through
    // self.
    co_await NextFrame();
    // The stop comes while this coroutine is executing, so its frame has to stay valid until the
    // next suspension.
    owner->StopCoroutine(*self);
    steps.push_back("after-stop");  // runs to the next suspension, then never resumes
    co_await NextFrame();
    steps.push_back("never");
}

TEST_F(SequenceTest, SequenceMayStopItself) {
    Frames(1);
    CoroutineHandle handle;
    handle = owner->StartCoroutine(StopsItself(owner, &handle, steps), "self");
    Frames(3);
    EXPECT_EQ(steps, (std::vector<std::string>{"after-stop"}));
}

Task Throws() {
    // Waiting first makes the exception arise inside Frames, not inside the StartCoroutine call.
    co_await NextFrame();
    throw std::runtime_error("boom");
}

TEST_F(SequenceTest, FailingSequenceIsLoggedNotThrown) {
    Frames(1);
    owner->StartCoroutine(Throws(), "Throws");
    Frames(2);
    const auto& lines = Log::AllLines();
    // One log line must hold both the name given to StartCoroutine and the exception's text, so a
    // failure can be traced to its sequence.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("Throws") != std::string::npos &&
                                                                line.find("boom") != std::string::npos; }),
              lines.end());
    EXPECT_EQ(engine.world().coroutines().Count(), 0u);
}

}  // namespace
}  // namespace engine::testing
