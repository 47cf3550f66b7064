#include "app/demo/DemoScene.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Tweens.h"
#include "engine/ui/Build.h"

namespace quillet::demo {
namespace {

using engine::Color;
using engine::GameObject;
using engine::TextAnchor;
using engine::Image;
using engine::Text;
using engine::Vec2;
using namespace engine::ui;

// Counts presses of the demo button.
class DemoCounter : public engine::Component {
public:
    engine::Ref<engine::Text> label;   // the count is still kept and logged without it
    int presses = 0;
    void Click_OK() {
        ++presses;
        if (label) label->setText("눌린 횟수: " + std::to_string(presses));
        engine::Log::Info("Click_OK " + std::to_string(presses));
    }
};

void BuildDemo(engine::Scene&) {
    GameObject* canvas = CanvasRoot("Canvas");
    Image* background = ImageAt(canvas, "background", Rgb(0xf4f1ea), {0, 0}, {0, 0}, {0, 0});
    background->rect().Stretch();

    Label(canvas, "textTitle", "<b>퀼렛</b> 엔진 데모", 56, Rgb(0x1d3557), {0.5f, 0.f}, {0, 90}, {700, 90});
    Label(canvas, "textKorean", "과학 교과서 실험 영상을 카메라로 찾아보세요. 한글 글꼴과 줄바꿈을 확인합니다.", 30,
          Rgb(0x333333), {0.5f, 0.f}, {0, 200}, {660, 100});
    Label(canvas, "textRich",
          "<b>굵게</b> 보통 <color=#e63946>빨강</color> <color=#1d3557ff><size=44>크게 파랑</size></color> "
          "<color=#2a9d8f><b>굵은 초록</b></color> <i>모르는 태그</i>",
          32, Rgb(0x222222), {0.5f, 0.f}, {0, 300}, {680, 110});

    // Opacity: the same colour fully opaque and at half opacity over a stripe.
    ImageAt(canvas, "stripe", Rgb(0x222222), {0.5f, 0.f}, {0, 430}, {660, 40});
    ImageAt(canvas, "opaque", Rgb(0xe9c46a), {0.5f, 0.f}, {-170, 430}, {260, 80});
    ImageAt(canvas, "halfOpaque", Rgb(0xe9c46a, 0.5f), {0.5f, 0.f}, {170, 430}, {260, 80});

    // Rotation: a square turned by 30 degrees and one that keeps turning.
    Image* tilted = ImageAt(canvas, "tilted", Rgb(0x457b9d), {0.5f, 0.f}, {-170, 590}, {140, 140});
    tilted->rect().rotation = 30.f;
    Label(tilted->gameObject(), "textTilted", "30°", 34, Color::White(), {0.5f, 0.5f}, {0, 0}, {140, 140});
    Image* spinner = ImageAt(canvas, "spinner", Rgb(0xf4a261), {0.5f, 0.f}, {170, 590}, {140, 140});
    engine::RotateTo(&spinner->rect(), 180.f, 1.5f)->SetLoops(-1, engine::LoopType::Yoyo).SetEase(engine::Ease::InOutCubic);

    // A button bound by name, and a label it updates.
    auto* counterObject = GameObject::Create("counter", canvas);
    auto* counter = counterObject->AddComponent<DemoCounter>();
    counter->label = Label(canvas, "textCount", "눌린 횟수: 0", 32, Rgb(0x333333), {0.5f, 0.f}, {0, 760}, {600, 50});
    ButtonAt(canvas, "btnOK", "확인", Rgb(0x1d3557), {0.5f, 0.f}, {0, 850}, {300, 90}, "Click_OK",
             CallWhileAlive(counter, &DemoCounter::Click_OK));

    // A pulsing label: an endless yoyo fade.
    Text* pulse = Label(canvas, "textPulse", "화면을 눌러 보세요", 28, Rgb(0x6c757d), {0.5f, 1.f}, {0, -60}, {600, 50});
    engine::FadeTo(pulse, 0.2f, 0.8f)->SetLoops(-1, engine::LoopType::Yoyo).SetEase(engine::Ease::OutSine);
}

}  // namespace

void RegisterDemoScene() { engine::SceneManager::Register(kDemoSceneName, BuildDemo); }

}  // namespace quillet::demo
