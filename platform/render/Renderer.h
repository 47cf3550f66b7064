#pragma once
// The drawing surface under the engine: an SDL2 window (or an in-memory software target for tests and
// automation) that draws each frame as a list of tinted, optionally textured quads, plus the window's
// input events converted into engine terms. Not thread-safe: use from the thread that created it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Image.h"
#include "platform/Types.h"
#include "platform/render/SoftwareRaster.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

// --- Types -------------------------------------------------------------------

using TextureId = uint32_t;  // 0 means "no texture": a plain coloured quad

// Sizes are window units, which are pixels unless the desktop scales windows for high DPI.
struct WindowOptions {
    std::string title = "Quillet";
    int width = 450;
    int height = 800;
    bool vsync = true;
};

// --- Renderer ----------------------------------------------------------------

// Frames are drawn off-screen and kept until the next frame finishes, so the last finished frame can be
// read back at any time, in window and headless mode alike. Headless frames are drawn by our own CPU
// rasteriser (SoftwareRaster.h): SDL's software renderer blends tinted and translucent quads several
// times too slowly for the frame budget.
class Renderer {
public:
    // Opens an SDL window with an accelerated renderer, falling back to software. Returns nullptr and
    // sets *error (when given) with SDL's message if there is no display or SDL fails to start.
    static std::unique_ptr<Renderer> CreateWindowed(const WindowOptions& options, std::string* error);
    // Draws into memory on the CPU; needs no display and no SDL video. Returns nullptr and sets *error
    // for a size outside 1..16384.
    static std::unique_ptr<Renderer> CreateHeadless(int width, int height, std::string* error);

    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Drawable width in pixels.
    int Width() const;
    // Drawable height in pixels.
    int Height() const;
    // True for the in-memory renderer from CreateHeadless.
    bool IsHeadless() const { return window_ == nullptr; }

    // --- Frame ---

    // Starts a frame filled with `clear`; resets the clip stack.
    void BeginFrame(Color clear);
    // Draws a quad given by its corners in pixels: top-left, top-right, bottom-right, bottom-left of the
    // (possibly rotated or scaled) rectangle. `tint` multiplies the colour, its alpha is the opacity.
    // `uv` is the part of the texture to show, in 0..1. Ignored outside BeginFrame/EndFrame.
    void DrawQuad(const std::array<Vec2, 4>& corners, Color tint, TextureId texture = 0,
                  RectF uv = {0.f, 0.f, 1.f, 1.f});
    // Restricts drawing to screenRect intersected with the current clip.
    void PushClip(RectF screenRect);
    // Returns to the clip that was current before the matching PushClip.
    void PopClip();
    // Finishes the frame; in window mode shows it.
    void EndFrame();

    // --- Textures ---

    // Uploads a straight-alpha RGBA image. Returns 0 if the image is empty or SDL refuses it.
    TextureId CreateTexture(const Image& image);
    // Replaces the texture's pixels; the size may change. Empty images and unknown ids are ignored.
    void UpdateTexture(TextureId texture, const Image& image);
    // Frees the texture; its id is never handed out again.
    void DestroyTexture(TextureId texture);
    // Size in pixels, or {0, 0} for an unknown id.
    Vec2 TextureSize(TextureId texture) const;

    // --- Read-back ---

    // Copies the last finished frame into *out. False before the first EndFrame or if SDL fails.
    bool ReadPixels(Image* out) const;
    // Writes the last finished frame as a PNG. Returns false and sets *error (when given) on failure.
    bool SaveScreenshot(const std::string& pngPath, std::string* error) const;

    // --- Window ---

    // Window mode: resizes the window (window units). Headless: resizes the drawing surface (pixels).
    // Takes effect for frames begun afterwards.
    void SetWindowSize(int width, int height);
    // Window caption; ignored headless.
    void SetWindowTitle(const std::string& title);

private:
    // A texture lives in the SDL renderer (window mode) or as pixels in memory (headless).
    struct TextureEntry {
        SDL_Texture* texture = nullptr;
        std::vector<raster::Pixel> pixels;
        int width = 0;
        int height = 0;
        bool opaque = false;  // every pixel has alpha 255, so it may be copied without blending
    };
    // A headless frame.
    struct SoftwareFrame {
        int width = 0;
        int height = 0;
        std::vector<raster::Pixel> pixels;
    };
    enum class Blend { None, Alpha };

    Renderer() = default;
    bool PrepareBackFrame(int width, int height);
    void DrawWithSdl(const std::array<Vec2, 4>& corners, raster::Tint tint, const TextureEntry* entry, RectF uv);
    void DrawInMemory(const std::array<Vec2, 4>& corners, raster::Tint tint, const TextureEntry* entry, RectF uv);
    void ApplyClip();
    void SendClipToSdl() const;
    void SetDrawBlend(Blend blend);
    bool Upload(TextureEntry* entry, const Image& image);
    bool ReadSdlFrame(SDL_Texture* frame, Image* out) const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;  // window mode only
    bool ownsVideo_ = false;            // balanced SDL_InitSubSystem(SDL_INIT_VIDEO)
    int headlessWidth_ = 0;             // size of headless frames begun from now on
    int headlessHeight_ = 0;

    // Two frames each: one being drawn, one holding the last finished frame.
    std::array<SDL_Texture*, 2> sdlFrames_ = {nullptr, nullptr};
    std::array<SoftwareFrame, 2> softwareFrames_;
    int backFrame_ = 0;
    bool hasFinishedFrame_ = false;
    bool inFrame_ = false;
    RectF frameBounds_;  // the frame being drawn, in pixels

    std::vector<RectF> clipStack_;  // each entry already intersected with the one below
    raster::PixelRect clipPixels_;  // the effective clip snapped to pixels
    bool clipEmpty_ = false;
    Blend drawBlend_ = Blend::Alpha;

    std::unordered_map<TextureId, TextureEntry> textures_;
    TextureId nextTextureId_ = 1;
    std::vector<uint8_t> uploadScratch_;  // pixels converted to the SDL texture format, reused
};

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
    };
    Type type = Type::Quit;
    Vec2 position;      // pointer events, in window pixels
    int pointerId = 0;  // 0 for the mouse, 1 and up for touch fingers
    std::string text;   // TextInput: committed UTF-8; TextEditing: the composition in progress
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
