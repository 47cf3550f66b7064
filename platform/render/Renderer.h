#pragma once
// The drawing surface under the engine. A frame is a list of tinted, optionally textured quads drawn
// off-screen and kept until the next frame finishes, so the last finished frame can be read back at any
// time. One interface, two back-ends, each its own class:
//
//   WindowRenderer    an SDL window drawn by SDL's accelerated renderer, or SDL's software one when
//                     there is no GPU (WindowRenderer.h)
//   HeadlessRenderer  memory only, drawn by our own CPU rasteriser (SoftwareRaster.h); needs no display
//                     and no SDL video. SDL's software renderer blends tinted and translucent quads
//                     several times too slowly for the frame budget, hence our own (HeadlessRenderer.h).
//
//   std::unique_ptr<platform::Renderer> renderer = platform::Renderer::CreateHeadless(750, 1334, &error);
//   platform::TextureId logo = renderer->CreateTexture(logoImage);       // drawn as is, rarely changed
//   platform::TextureId video = renderer->CreateStreamingTexture(640, 360);  // a new picture every frame
//   ... every frame:
//   renderer->UpdateTexture(video, newestVideoFrame);
//   renderer->BeginFrame(platform::Color::Black());
//   renderer->DrawQuad(corners, platform::Color::White(), logo);
//   renderer->PushClip(viewport);  ... quads cut to the viewport ...  renderer->PopClip();
//   renderer->DrawOutline(pageCorners, 6.f, platform::Color{0.5f, 0.95f, 0.6f, 1.f});  // a page's edges
//   renderer->EndFrame();
//   renderer->SaveScreenshot("shot.png", &error);
//
// Both back-ends draw the same pictures, to within rounding: an unrotated quad covers the pixels whose
// centres are inside it; a picture at its own size is copied texel for texel, a scaled or rotated one is
// filtered bilinearly; blending is straight-alpha "over", and the frame keeps its alpha. Outlines are
// cut into the same quads by both (RenderInternal.h), so they cover the same band.
//
// Units: pixels of the drawable, y down. Window sizes given to SetWindowSize and WindowOptions are window
// units, which are pixels unless the desktop scales windows for high DPI.
//
// Textures: straight-alpha RGBA (platform/Image.h). An id belongs to the renderer that made it and dies
// with it; ids are never reused, so a stale id draws nothing rather than the wrong picture.
//
// Threads: not thread-safe; use a renderer from the thread that created it.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/Image.h"
#include "platform/Types.h"

namespace platform {

// --- Types -------------------------------------------------------------------

using TextureId = uint32_t;  // 0 means "no texture": a plain coloured quad

struct WindowOptions {
    std::string title = "Quillet";
    int width = 450;  // window units
    int height = 800;
    bool vsync = true;  // EndFrame waits for the display's refresh
};

// --- Renderer ----------------------------------------------------------------

class Renderer {
public:
    // --- Creation ---

    // Opens an SDL window with an accelerated renderer, falling back to software. Returns nullptr and
    // sets *error (when given) with SDL's message if there is no display or SDL fails to start.
    static std::unique_ptr<Renderer> CreateWindowed(const WindowOptions& options, std::string* error);
    // Draws into memory on the CPU. Returns nullptr and sets *error for a size outside 1..16384.
    static std::unique_ptr<Renderer> CreateHeadless(int width, int height, std::string* error);

    virtual ~Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // --- Size and kind ---

    // Drawable width in pixels.
    virtual int Width() const = 0;
    // Drawable height in pixels.
    virtual int Height() const = 0;
    // True for the in-memory renderer from CreateHeadless.
    virtual bool IsHeadless() const = 0;

    // --- Frame ---

    // Starts a frame filled with `clear` (alpha included) at the current size; resets the clip stack.
    virtual void BeginFrame(Color clear) = 0;
    // Finishes the frame, which becomes the one ReadPixels returns; in a window, shows it.
    virtual void EndFrame() = 0;

    // --- Drawing (between BeginFrame and EndFrame; ignored outside) ---

    // Draws a quad given by its corners in pixels: top-left, top-right, bottom-right, bottom-left of the
    // (possibly rotated or scaled) rectangle. `tint` multiplies the colour, its alpha is the opacity.
    // `uv` is the part of the texture to show, in 0..1 (a negative width or height mirrors it).
    virtual void DrawQuad(const std::array<Vec2, 4>& corners, Color tint, TextureId texture = 0,
                          RectF uv = {0.f, 0.f, 1.f, 1.f}) = 0;
    // Draws the outline of a closed polygon (points in order, either way round; the last joins the
    // first) in one colour: a band `width` pixels wide centred on the edges, mitred at the corners
    // (a corner sharper than about 30 degrees is cut short rather than drawn as a long spike). Fewer
    // than three distinct points, a point that is not finite or a width not above 0 draw nothing.
    virtual void DrawOutline(std::span<const Vec2> points, float width, Color colour) = 0;
    // Restricts drawing to screenRect intersected with the current clip.
    virtual void PushClip(RectF screenRect) = 0;
    // Returns to the clip that was current before the matching PushClip; ignored when none is pushed.
    virtual void PopClip() = 0;

    // --- Textures ---

    // Uploads a picture that is drawn as is or changes now and then. Returns 0 if the image is empty or
    // holds fewer bytes than its size says, or the back-end refuses it.
    virtual TextureId CreateTexture(const Image& image) = 0;
    // Makes a texture for a picture that changes every frame (video, camera), width x height and
    // transparent until the first UpdateTexture. Updating it costs one copy of the pixels and never
    // re-creates it at an unchanged size. Returns 0 for a size outside 1..16384 or if the back-end refuses.
    virtual TextureId CreateStreamingTexture(int width, int height) = 0;
    // Replaces the texture's pixels; the size may change (a streaming texture stays one). Bad images and
    // unknown ids are ignored; should the back-end fail, the texture keeps its old size.
    virtual void UpdateTexture(TextureId texture, const Image& image) = 0;
    // Frees the texture; its id is never handed out again. Unknown ids are ignored.
    virtual void DestroyTexture(TextureId texture) = 0;
    // Size in pixels, or {0, 0} for an unknown id.
    virtual Vec2 TextureSize(TextureId texture) const = 0;

    // --- Read-back ---

    // Copies the last finished frame into *out (even while the next is being drawn). False before the
    // first EndFrame or if the back-end fails.
    virtual bool ReadPixels(Image* out) const = 0;
    // Writes the last finished frame as a PNG. Returns false and sets *error (when given) on failure.
    virtual bool SaveScreenshot(const std::string& pngPath, std::string* error) const = 0;

    // --- Window ---

    // Window: resizes the window (window units). Headless: resizes the drawing surface (pixels, at most
    // 16384). Takes effect for frames begun afterwards; sizes below 1 are ignored.
    virtual void SetWindowSize(int width, int height) = 0;
    // Window caption; ignored headless.
    virtual void SetWindowTitle(const std::string& title) = 0;

protected:
    Renderer() = default;
};

// --- Image files -------------------------------------------------------------

// Decodes a PNG or JPEG file into a straight-alpha RGBA image. Returns false and sets *error on failure.
bool LoadImageFile(const std::string& path, Image* out, std::string* error);

// --- Events ------------------------------------------------------------------

// A window event already converted for the engine (window mode only).
struct PlatformEvent {
    enum class Type {
        Quit,
        PointerDown,
        PointerMove,
        PointerUp,
        BackKey,
        TextInput,
        TextEditing,
        FocusGained,
        FocusLost,
        Resized,
        Backspace,
        Wheel,          // `wheel` steps, positive away from the user
        KeyDown,        // `text`: a digit ("1") or a lower-case letter ("r")
        FileDropped,    // `text`: the file's path
        SecondaryMove,  // the mouse moved with its right button held, by `delta`
    };
    Type type = Type::Quit;
    Vec2 position;      // pointer events, in window pixels
    int pointerId = 0;  // 0 for the mouse, 1 and up for touch fingers
    std::string text;   // TextInput: committed UTF-8; TextEditing: the composition in progress
    Vec2 delta;         // SecondaryMove: movement in window pixels
    float wheel = 0.f;  // Wheel
    int width = 0;      // Resized: new drawable size in pixels
    int height = 0;
};

// Takes the next event the engine cares about from SDL's queue; false when none is left for this frame
// (like SDL_PollEvent, events queued while draining wait for the next round). Mouse (left button only)
// and touch fingers become pointers, Escape and Android Back become BackKey.
bool PollEvent(PlatformEvent* out);
// Turns on text input (and the input method) with its candidate window near caretArea (window pixels).
void StartTextInput(RectF caretArea);
// Turns off text input and closes the input method.
void StopTextInput();

}  // namespace platform
