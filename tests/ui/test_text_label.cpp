// Text labels on the real fonts and the headless renderer: the picture of the text is
// made only when the text or its look changes, and a fitted label grows with its text.
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/ui/Build.h"

namespace engine {
namespace {

class TextLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetConsoleEnabled(false);
        EngineOptions options;
        options.display = DisplayMode::Headless;
        std::string error;
        ASSERT_TRUE(engine.Init(options, &error)) << error;
        SceneManager::Register("Labels", [](Scene&) { ui::CanvasRoot("Canvas"); });
        engine.world().LoadNow("Labels", LoadSceneMode::Single);
        canvas = SceneManager::ActiveScene()->rootObjects().front().get();
    }
    void DrawnFrame() {
        clock.Advance(1.0 / 60.0);
        engine.RunFrame(true);
    }
    ManualClock clock;
    Engine engine{clock};
    GameObject* canvas = nullptr;
};

TEST_F(TextLabelTest, PictureIsMadeAgainOnlyWhenTextOrLookChanges) {
    Text* label = ui::Label(canvas, "label", "안녕하세요 <b>퀼렛</b>", 30, Color::Black(), {0.5f, 0.5f}, {0, 0}, {400, 80});
    DrawnFrame();
    DrawnFrame();
    EXPECT_EQ(label->rasterizeCount(), 1);
    label->color.a = 0.4f;  // fading is done when drawing
    label->rect().anchoredPosition = {30, 40};
    DrawnFrame();
    EXPECT_EQ(label->rasterizeCount(), 1);
    label->setText("바뀐 글");
    DrawnFrame();
    EXPECT_EQ(label->rasterizeCount(), 2);
    label->rect().sizeDelta = {300, 80};
    DrawnFrame();
    EXPECT_EQ(label->rasterizeCount(), 3);
    label->color = Color{1, 0, 0, 0.4f};
    DrawnFrame();
    EXPECT_EQ(label->rasterizeCount(), 4);
}

TEST_F(TextLabelTest, FittedLabelIsAsTallAsItsWrappedText) {
    Text* label = ui::Label(canvas, "long", "", 30, Color::Black(), {0.5f, 0.f}, {0, 0}, {300, 10});
    label->rect().pivot = {0.5f, 0.f};
    label->setFitHeight(true);
    label->setText("짧은 글");
    DrawnFrame();
    const float oneLine = label->rect().size().y;
    EXPECT_GT(oneLine, 25.f);
    label->setText(std::string(200, 'x') + " 과학 실험 영상 목록과 검색 기능을 확인합니다.");
    DrawnFrame();
    EXPECT_GT(label->rect().size().y, oneLine * 3) << "several lines at 300 units wide";
}

// A one-line label with a smallest size shrinks a text that is too wide until it fits, and
// keeps its own size for a text that fits.
TEST_F(TextLabelTest, BestFitShrinksAWideOneLineTextDownToItsSmallestSize) {
    Text* label = ui::Label(canvas, "title", "짧은 제목", 30, Color::Black(), {0.5f, 0.5f}, {0, 0}, {360, 44});
    label->wrap = TextWrap::Overflow;
    label->minFontSize = 20;
    DrawnFrame();
    EXPECT_EQ(label->drawnFontSize(), 30);
    label->setText("높은 산에서 부푸는 과자 봉지의 부피 변화");
    DrawnFrame();
    EXPECT_LT(label->drawnFontSize(), 30);
    EXPECT_GE(label->drawnFontSize(), 20);
    label->setText(std::string(80, 'W'));
    DrawnFrame();
    EXPECT_EQ(label->drawnFontSize(), 20) << "no smaller than its smallest size, clipped there";
    label->minFontSize = 0;
    DrawnFrame();
    EXPECT_EQ(label->drawnFontSize(), 30) << "best fit off";
}

}  // namespace
}  // namespace engine
