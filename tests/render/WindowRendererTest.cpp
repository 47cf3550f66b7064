// The windowed renderer and event conversion, run on SDL's dummy video driver (no display needed).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/render/Renderer.h"
#include "tests/render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::PlatformEvent;
using platform::Renderer;
using platform::WindowOptions;
using Type = PlatformEvent::Type;

// The two sizes differ on purpose in these tests: a swapped width and height, or a resize that did
// nothing, cannot pass unnoticed.
constexpr int kWindowWidth = 80;
constexpr int kWindowHeight = 60;

// Asks for a driver name SDL does not have, so opening the window must fail with a null renderer
// and a filled error text, not a crash or an exception.
TEST(WindowRendererCreate, FailsCleanlyWithoutADisplay) {
    // Override priority makes the hint win even over an SDL_VIDEODRIVER environment variable,
    // which would otherwise pick a working driver.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "no-such-video-driver", SDL_HINT_OVERRIDE);
    std::string error;
    const auto renderer = Renderer::CreateWindowed(WindowOptions{}, &error);
    // Takes the bad name back before anything else, because hints are global to the process and
    // the later tests open windows of their own.
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    EXPECT_EQ(renderer, nullptr);
    EXPECT_FALSE(error.empty());
}

// Gives each test its own freshly opened window and an emptied event queue. GoogleTest builds a
// new fixture object per test, so no renderer is carried over from one test to the next.
class WindowRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the window is created, since SDL settles on a video driver when its
        // video part starts.
        UseDummyVideoUnlessChosen();
        std::string error;
        renderer = Renderer::CreateWindowed(WindowOptions{"render test", kWindowWidth, kWindowHeight, false}, &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, which is why the tests use
        // the renderer without a null check.
        ASSERT_NE(renderer, nullptr) << error;
        Drain();
    }

    // SDL ends each polling round once with "nothing left" even if events were pushed meanwhile;
    // a second poll starts the next round.
    static bool NextEvent(PlatformEvent* event) { return platform::PollEvent(event) || platform::PollEvent(event); }

    // Discards whatever SDL queued while the window opened.
    static void Drain() {
        PlatformEvent ignored;
        // Stops only when two polls in a row bring nothing, so a single "nothing left" between two
        // rounds does not leave events behind.
        while (NextEvent(&ignored)) {
        }
    }

    std::unique_ptr<Renderer> renderer;
};

// Draws one frame, opens a second and reads back the first. The 2 by 1 texture is stretched over a
// quad 20 wide and 10 high, so red covers x 0 to 9 and green x 10 to 19; the rest keeps the blue
// clear colour.
TEST_F(WindowRendererTest, DrawsPresentsAndReadsBackTheFrame) {
    EXPECT_FALSE(renderer->IsHeadless());
    EXPECT_EQ(renderer->Width(), kWindowWidth);
    EXPECT_EQ(renderer->Height(), kWindowHeight);

    const platform::TextureId texture = renderer->CreateTexture(MakeImage(2, 1, {kRed, kGreen}));
    renderer->BeginFrame(Color{0.f, 0.f, 1.f, 1.f});
    renderer->DrawQuad(RectCorners(0, 0, 20, 10), Color::White(), texture);
    renderer->EndFrame();
    // A second frame in progress must not show through.
    renderer->BeginFrame(Color::White());

    Image image;
    // The white frame is still open here. Had its clear reached the picture read back, all three
    // pixel checks below would see white.
    ASSERT_TRUE(renderer->ReadPixels(&image));
    renderer->EndFrame();
    ASSERT_EQ(image.width, kWindowWidth);
    ASSERT_EQ(image.height, kWindowHeight);
    EXPECT_EQ(PixelAt(image, 2, 2), kRed);
    // At x 15 the pixel centre falls at 15.5 / 20 = 0.775 of the texture, past the green texel's
    // centre at 0.75, so even linear filtering would mix in no red.
    EXPECT_EQ(PixelAt(image, 15, 2), kGreen);
    EXPECT_EQ(PixelAt(image, 50, 40), kBlue);
}

TEST_F(WindowRendererTest, SetWindowSizeResizesAndReportsIt) {
    renderer->SetWindowSize(kWindowHeight, kWindowWidth);  // turned to landscape... and back to portrait
    // The new size must be known right after the call, before any event has been polled.
    EXPECT_EQ(renderer->Width(), kWindowHeight);
    EXPECT_EQ(renderer->Height(), kWindowWidth);

    PlatformEvent event;
    bool resized = false;
    // Runs through the whole queue, because other window events may come with the resize. Each
    // Resized event must carry the new size, and the flag catches the case where none came, which
    // the loop alone would let pass.
    while (NextEvent(&event)) {
        if (event.type != Type::Resized) continue;
        resized = true;
        EXPECT_EQ(event.width, kWindowHeight);
        EXPECT_EQ(event.height, kWindowWidth);
    }
    EXPECT_TRUE(resized);

    // Draws and ends a frame at the new size first, so that the picture read back is 60 by 80 and
    // not one from before the resize.
    renderer->BeginFrame(Color::Black());
    renderer->EndFrame();
    Image image;
    ASSERT_TRUE(renderer->ReadPixels(&image));
    EXPECT_EQ(image.width, kWindowHeight);
    EXPECT_EQ(image.height, kWindowWidth);
}

// --- Event conversion ---

SDL_Event MouseButton(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0) {
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    // SDL_TOUCH_MOUSEID here marks a mouse event that SDL made up from a touch. The finger event
    // already reports that touch, so converting both would count one press twice.
    event.button.which = which;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event MouseMotion(Uint32 state, int x, int y, Uint32 which = 0) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    // A mask of the buttons held during the move, unlike the single button number in a button
    // event; 0 is a plain hover.
    event.motion.state = state;
    event.motion.which = which;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event Key(SDL_Keycode key, Uint8 repeat = 0) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    // Nonzero marks a key press repeated by holding the key down.
    event.key.repeat = repeat;
    return event;
}

SDL_Event Text(Uint32 type, const char* text) {
    SDL_Event event{};
    event.type = type;
    // The two event types keep their text in different members, both 32 bytes long. At most 31
    // bytes are copied, and strncpy pads shorter text with zeros, which ends the string.
    std::strncpy(type == SDL_TEXTINPUT ? event.text.text : event.edit.text, text, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
    return event;
}

// SDL reports window changes under one event type, with the actual change in a second field.
SDL_Event Window(Uint8 windowEvent) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = windowEvent;
    return event;
}

SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y) {
    SDL_Event event{};
    event.type = type;
    event.tfinger.fingerId = finger;
    // Touch positions are fractions of the window, not pixels: 0.5 and 0.25 in the 80 by 60 window
    // are expected to come out as 40 and 15.
    event.tfinger.x = x;
    event.tfinger.y = y;
    return event;
}

SDL_Event Quit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

// One row of the conversion table. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores; `expected` is not looked at when `converted` is
// false.
struct EventCase {
    const char* name;
    SDL_Event input;
    bool converted;  // false: the engine never sees it
    PlatformEvent expected;
};

// Fills just the fields that ConvertsOrSkips compares. The default pointer id 0 is what the mouse
// cases expect, while fingers count from 1.
PlatformEvent Expect(Type type, Vec2 position = {}, int pointerId = 0, std::string text = {}) {
    PlatformEvent event;
    event.type = type;
    event.position = position;
    event.pointerId = pointerId;
    event.text = std::move(text);
    return event;
}

// Joins the open window of the fixture with one table row per test, read through GetParam.
class EventConversionTest : public WindowRendererTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventConversionTest, ConvertsOrSkips) {
    const EventCase& c = GetParam();
    // SDL_PushEvent takes a non-const pointer and stamps the time into the event, so it gets a
    // copy of the constant parameter.
    SDL_Event input = c.input;
    // A skipped event leaves nothing to wait for, so a quit event is queued behind it. If the
    // first event to come out is the quit, the input was passed over; if it is anything else, the
    // input was converted.
    SDL_Event sentinel = Quit();
    ASSERT_EQ(SDL_PushEvent(&input), 1);
    ASSERT_EQ(SDL_PushEvent(&sentinel), 1);

    PlatformEvent event;
    ASSERT_TRUE(NextEvent(&event));
    const PlatformEvent expected = c.converted ? c.expected : Expect(Type::Quit);
    EXPECT_EQ(event.type, expected.type);
    EXPECT_EQ(event.position, expected.position);
    EXPECT_EQ(event.pointerId, expected.pointerId);
    EXPECT_EQ(event.text, expected.text);
    // After a converted input the sentinel is still in the queue.
    Drain();
}

// The rows come in pairs that mark the borders of the conversion: left button against right, drag
// against hover, first press against repeat, known finger against unknown. Keypad digits must give
// the same text as the main row, so "7" for SDLK_KP_7.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventConversionTest,
    ::testing::Values(
        EventCase{"left_down", MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 12, 34), true, Expect(Type::PointerDown, {12, 34})},
        EventCase{"left_up", MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 6), true, Expect(Type::PointerUp, {5, 6})},
        EventCase{"right_button", MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1), false, {}},
        EventCase{"mouse_copy_of_touch", MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1, SDL_TOUCH_MOUSEID), false, {}},
        EventCase{"drag", MouseMotion(SDL_BUTTON_LMASK, 7, 8), true, Expect(Type::PointerMove, {7, 8})},
        EventCase{"hover", MouseMotion(0, 7, 8), false, {}},
        EventCase{"finger_down", Finger(SDL_FINGERDOWN, 77, 0.5f, 0.25f), true,
                  Expect(Type::PointerDown, {kWindowWidth * 0.5f, kWindowHeight * 0.25f}, 1)},
        EventCase{"move_of_unknown_finger", Finger(SDL_FINGERMOTION, 78, 0.5f, 0.5f), false, {}},
        EventCase{"escape", Key(SDLK_ESCAPE), true, Expect(Type::BackKey)},
        EventCase{"android_back", Key(SDLK_AC_BACK), true, Expect(Type::BackKey)},
        EventCase{"held_escape_repeat", Key(SDLK_ESCAPE, 1), false, {}},
        EventCase{"other_key", Key(SDLK_F5), false, {}},
        EventCase{"digit_key", Key(SDLK_3), true, Expect(Type::KeyDown, {}, 0, "3")},
        EventCase{"letter_key", Key(SDLK_r), true, Expect(Type::KeyDown, {}, 0, "r")},
        EventCase{"keypad_digit", Key(SDLK_KP_7), true, Expect(Type::KeyDown, {}, 0, "7")},
        EventCase{"keypad_zero", Key(SDLK_KP_0), true, Expect(Type::KeyDown, {}, 0, "0")},
        EventCase{"held_digit_repeat", Key(SDLK_3, 1), false, {}},
        EventCase{"right_drag", MouseMotion(SDL_BUTTON_RMASK, 7, 8), true, Expect(Type::SecondaryMove, {7, 8})},
        EventCase{"text_input", Text(SDL_TEXTINPUT, "\xED\x95\x9C"), true, Expect(Type::TextInput, {}, 0, "\xED\x95\x9C")},
        EventCase{"composition", Text(SDL_TEXTEDITING, "\xE3\x85\x8E"), true, Expect(Type::TextEditing, {}, 0, "\xE3\x85\x8E")},
        EventCase{"focus_gained", Window(SDL_WINDOWEVENT_FOCUS_GAINED), true, Expect(Type::FocusGained)},
        EventCase{"focus_lost", Window(SDL_WINDOWEVENT_FOCUS_LOST), true, Expect(Type::FocusLost)},
        EventCase{"window_moved", Window(SDL_WINDOWEVENT_MOVED), false, {}},
        EventCase{"quit", Quit(), true, Expect(Type::Quit)}),
    [](const auto& info) { return std::string(info.param.name); });

// SDL's finger ids can be any number, while the engine is to get the smallest free id from 1 up.
// Once 1001 lifts, id 1 is free and goes to 3003, while 2002 keeps 2 until its own lift.
TEST_F(WindowRendererTest, FingersGetSmallReusedPointerIds) {
    const std::vector<std::pair<SDL_Event, std::pair<Type, int>>> steps = {
        {Finger(SDL_FINGERDOWN, 1001, 0.1f, 0.1f), {Type::PointerDown, 1}},
        {Finger(SDL_FINGERDOWN, 2002, 0.2f, 0.2f), {Type::PointerDown, 2}},
        {Finger(SDL_FINGERMOTION, 2002, 0.3f, 0.3f), {Type::PointerMove, 2}},
        {Finger(SDL_FINGERUP, 1001, 0.1f, 0.1f), {Type::PointerUp, 1}},
        {Finger(SDL_FINGERDOWN, 3003, 0.4f, 0.4f), {Type::PointerDown, 1}},
        {Finger(SDL_FINGERUP, 2002, 0.3f, 0.3f), {Type::PointerUp, 2}},
        {Finger(SDL_FINGERUP, 3003, 0.4f, 0.4f), {Type::PointerUp, 1}},
        // Losing focus forgets fingers whose lifts will not come.
        {Finger(SDL_FINGERDOWN, 4004, 0.4f, 0.4f), {Type::PointerDown, 1}},
        {Window(SDL_WINDOWEVENT_FOCUS_LOST), {Type::FocusLost, 0}},
        {Finger(SDL_FINGERDOWN, 5005, 0.4f, 0.4f), {Type::PointerDown, 1}},
    };
    // Pushes and polls one event at a time, in order, since every step builds on the fingers left
    // down by the ones before it.
    for (size_t i = 0; i < steps.size(); ++i) {
        SDL_Event input = steps[i].first;
        ASSERT_EQ(SDL_PushEvent(&input), 1);
        // A fresh event for each step, so an id left from the step before cannot satisfy the
        // check.
        PlatformEvent event;
        ASSERT_TRUE(NextEvent(&event)) << "step " << i;
        EXPECT_EQ(event.type, steps[i].second.first) << "step " << i;
        EXPECT_EQ(event.pointerId, steps[i].second.second) << "step " << i;
    }
}

TEST_F(WindowRendererTest, LongCompositionArrivesWhole) {
    // Compositions longer than SDL's fixed buffer come as the extended event with heap text.
    const std::string composition = "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4\xEB\x9D\xBC\xEB\xA7\x88\xEB\xB0\x94"
                                    "\xEC\x82\xAC\xEC\x95\x84\xEC\x9E\x90\xEC\xB0\xA8\xEC\xB9\xB4";
    // The text is 33 bytes long, two more than the 31 that fit with a terminator into the 32 byte
    // buffer of the plain editing event.
    SDL_Event input{};
    input.type = SDL_TEXTEDITING_EXT;
    // The receiver of this event frees the text with SDL_free, so it has to come from SDL's own
    // allocator.
    input.editExt.text = SDL_strdup(composition.c_str());
    ASSERT_EQ(SDL_PushEvent(&input), 1);
    PlatformEvent event;
    ASSERT_TRUE(NextEvent(&event));
    EXPECT_EQ(event.type, Type::TextEditing);
    EXPECT_EQ(event.text, composition);
}

TEST_F(WindowRendererTest, WheelStepsRightDragsAndDroppedFilesReachTheEngine) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // The precise value and the whole step differ, so the 1.5 expected below shows that the
    // fraction is kept and not rounded to 1.
    wheel.wheel.preciseY = 1.5f;
    wheel.wheel.y = 1;
    SDL_Event flipped = wheel;
    flipped.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_Event drag{};
    drag.type = SDL_MOUSEMOTION;
    drag.motion.state = SDL_BUTTON_RMASK;
    drag.motion.x = 40;
    drag.motion.y = 50;
    drag.motion.xrel = 6;
    drag.motion.yrel = -4;
    const std::string path = "/tmp/a page.png";
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    drop.drop.file = SDL_strdup(path.c_str());  // PollEvent frees it, as SDL's own drops
    // The queue hands events out in the order they went in, and the checks below rely on it.
    for (SDL_Event* input : {&wheel, &flipped, &drag, &drop}) ASSERT_EQ(SDL_PushEvent(input), 1);
    PlatformEvent event;
    ASSERT_TRUE(NextEvent(&event));
    EXPECT_EQ(event.type, Type::Wheel);
    EXPECT_FLOAT_EQ(event.wheel, 1.5f);
    ASSERT_TRUE(NextEvent(&event));
    EXPECT_FLOAT_EQ(event.wheel, -1.5f) << "natural scrolling still means the same way";
    ASSERT_TRUE(NextEvent(&event));
    EXPECT_EQ(event.type, Type::SecondaryMove);
    // The movement comes from the relative fields, not from the position 40, 50.
    EXPECT_EQ(event.delta, (Vec2{6, -4}));
    ASSERT_TRUE(NextEvent(&event));
    EXPECT_EQ(event.type, Type::FileDropped);
    EXPECT_EQ(event.text, path);
}

// SDL 2 may switch text input on by itself when video starts, so the first check also covers that
// opening the window leaves it off.
TEST_F(WindowRendererTest, TextInputCanBeSwitchedOnAndOff) {
    EXPECT_FALSE(SDL_IsTextInputActive());  // keys stay keys until a field asks
    platform::StartTextInput(platform::RectF{10, 20, 2, 30});
    EXPECT_TRUE(SDL_IsTextInputActive());
    platform::StopTextInput();
    EXPECT_FALSE(SDL_IsTextInputActive());
}

}  // namespace
