// The engine's tweens of object fields: shortest turns, unscaled fades, and tweens that
// end with their object.
#include "EngineFixture.h"
#include "engine/Tweens.h"

namespace engine::testing {
namespace {

class Box : public Graphic {
public:
    void Draw(DrawContext&) override {}
};

class TweenWrapperTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        root = LoadEmptyScene();
        object = GameObject::Create("box", root);
        box = object->AddComponent<Box>();
    }
    GameObject* root = nullptr;
    GameObject* object = nullptr;
    Box* box = nullptr;
};

TEST_F(TweenWrapperTest, RotationTakesTheShortWayUnlessAskedForTheExactAngle) {
    Frames(1);  // the very first frame has no time step
    object->rect().rotation = 350.f;
    RotateTo(&object->rect(), 10.f, 1.f)->SetEase(Ease::Linear);
    Frames(30);  // half way: each frame plays its own sixtieth of a second
    EXPECT_NEAR(std::fmod(object->rect().rotation + 360.f, 360.f), 0.f, 0.01f);
    Frames(40);
    EXPECT_NEAR(std::fmod(object->rect().rotation + 360.f, 360.f), 10.f, 1e-3f);

    object->rect().rotation = 0.f;
    RotateTo(&object->rect(), 360.f, 1.f, RotateMode::Exact)->SetEase(Ease::Linear);
    Frames(30);
    EXPECT_NEAR(object->rect().rotation, 180.f, 0.01f);
}

TEST_F(TweenWrapperTest, UnscaledFadeRunsWhileTimeStandsStillAndScaledOneWaits) {
    auto* group = object->AddComponent<CanvasGroup>();
    group->alpha = 0.f;
    box->color.a = 0.f;
    Time::setTimeScale(0.f);
    FadeTo(group, 1.f, 0.15f)->SetTimeMode(TimeMode::Unscaled);
    FadeTo(box, 1.f, 0.15f);
    Frames(12);
    EXPECT_FLOAT_EQ(group->alpha, 1.f);
    EXPECT_FLOAT_EQ(box->color.a, 0.f);
    Time::setTimeScale(1.f);
}

TEST_F(TweenWrapperTest, TweensEndWithTheirObjectAndCanBeKilledByIt) {
    bool completed = false;
    AnchorPosTo(&object->rect(), {100, 0}, 1.f)->OnComplete([&] { completed = true; });
    ColorTo(box, Color{1, 0, 0, 1}, 1.f);
    Frames(10);
    EXPECT_EQ(engine.world().tweens().ActiveCount(), 2u);
    EXPECT_EQ(KillTweens(object), 2);
    EXPECT_EQ(engine.world().tweens().ActiveCount(), 0u);

    ScaleTo(&object->rect(), 2.f, 1.f);
    Frames(2);
    GameObject::Destroy(object);
    Frames(2);  // the setter must never touch the freed rectangle
    EXPECT_EQ(engine.world().tweens().ActiveCount(), 0u);
    EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace engine::testing
