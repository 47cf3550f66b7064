#include "platform/render/Renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/render/RenderInternal.h"

namespace platform {

namespace {

// Every SDL renderer supports ARGB8888 natively, so uploads never go through a second conversion.
constexpr Uint32 kFrameFormat = SDL_PIXELFORMAT_ARGB8888;
constexpr Uint32 kTextureFormat = SDL_PIXELFORMAT_ARGB8888;
// Our images are R,G,B,A bytes in memory whatever the byte order; SDL's RGBA32 alias means exactly that.
constexpr Uint32 kImageFormat = SDL_PIXELFORMAT_RGBA32;

constexpr float kAxisTolerance = 1e-3f;  // corners closer than this count as lined up
constexpr float kScaleTolerance = 1e-3f;  // relative size difference still drawn texel for texel
constexpr int kMaxHeadlessSide = 16384;

void SetError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

std::string SdlError(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// 0..1 to 0..255; out-of-range and not-a-number values end up at the nearest bound (NaN at 0).
Uint8 ToByte(float value) {
    if (!(value > 0.f)) return 0;
    if (value >= 1.f) return 255;
    return static_cast<Uint8>(std::lround(value * 255.f));
}

bool Near(float a, float b) { return std::fabs(a - b) <= kAxisTolerance; }

// SDL_image loads its codecs lazily, but asking up front makes a missing codec fail early and once.
void EnsureImageCodecs() {
    static const bool initialised = [] {
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        return true;
    }();
    (void)initialised;
}

bool AllOpaque(const Image& image) {
    const size_t count = static_cast<size_t>(image.width) * image.height;
    const uint8_t* alpha = image.rgba.data() + 3;
    for (size_t i = 0; i < count; ++i) {
        if (alpha[i * 4] != 255) return false;
    }
    return true;
}

bool ImageIsConsistent(const Image& image) {
    return !image.Empty() && image.rgba.size() >= static_cast<size_t>(image.width) * image.height * 4;
}

// Pixel edges for a span: a pixel is covered when its centre is inside, which is what rounding gives.
// Far-off (or not-a-number) values are pinned so the conversion stays defined.
int SnapEdge(float value) {
    constexpr float kLimit = 1 << 24;
    if (!(value > -kLimit)) return -static_cast<int>(kLimit);
    if (!(value < kLimit)) return static_cast<int>(kLimit);
    return static_cast<int>(std::lround(value));
}

RectF Intersect(const RectF& a, const RectF& b) {
    const float left = std::max(a.x, b.x);
    const float top = std::max(a.y, b.y);
    const float right = std::min(a.x + a.w, b.x + b.w);
    const float bottom = std::min(a.y + a.h, b.y + b.h);
    return {left, top, std::max(0.f, right - left), std::max(0.f, bottom - top)};
}

raster::PixelRect SnapRect(const RectF& rect) {
    return {SnapEdge(rect.x), SnapEdge(rect.y), SnapEdge(rect.x + rect.w), SnapEdge(rect.y + rect.h)};
}

// An unrotated, unmirrored rectangle: corners in the order top-left, top-right, bottom-right, bottom-left.
bool IsAxisAligned(const std::array<Vec2, 4>& c) {
    return Near(c[0].y, c[1].y) && Near(c[3].y, c[2].y) && Near(c[0].x, c[3].x) && Near(c[1].x, c[2].x) &&
           c[1].x > c[0].x && c[3].y > c[0].y;
}

// Texel for texel only for an unrotated picture at its own size, which stays exact (and cheapest);
// anything rotated or scaled is filtered, as the GPU does in window mode.
raster::Filter ChooseFilter(const std::array<Vec2, 4>& corners, RectF uv, int width, int height) {
    if (!IsAxisAligned(corners)) return raster::Filter::Linear;
    auto sameSize = [](float texels, float pixels) { return std::fabs(texels - pixels) <= kScaleTolerance * pixels; };
    const bool native = sameSize(std::fabs(uv.w) * width, corners[1].x - corners[0].x) &&
                        sameSize(std::fabs(uv.h) * height, corners[3].y - corners[0].y);
    return native ? raster::Filter::Nearest : raster::Filter::Linear;
}

// The texels uv selects, or an empty rectangle when it is mirrored or thinner than a texel.
raster::PixelRect SourceTexels(RectF uv, int width, int height) {
    const raster::PixelRect texels = {std::clamp(SnapEdge(uv.x * width), 0, width),
                                      std::clamp(SnapEdge(uv.y * height), 0, height),
                                      std::clamp(SnapEdge((uv.x + uv.w) * width), 0, width),
                                      std::clamp(SnapEdge((uv.y + uv.h) * height), 0, height)};
    return texels.Empty() ? raster::PixelRect{} : texels;
}

}  // namespace

// --- Creation ----------------------------------------------------------------

std::unique_ptr<Renderer> Renderer::CreateWindowed(const WindowOptions& options, std::string* error) {
    if (options.width <= 0 || options.height <= 0) {
        SetError(error, "window size must be positive");
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError(error, SdlError("SDL video init failed"));
        return nullptr;
    }
    std::unique_ptr<Renderer> result(new Renderer());
    result->ownsVideo_ = true;

    // Long input method compositions would otherwise be cut at 32 bytes.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    result->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       options.width, options.height,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!result->window_) {
        SetError(error, SdlError("SDL_CreateWindow failed"));
        return nullptr;
    }
    const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    result->renderer_ =
        SDL_CreateRenderer(result->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync);
    if (!result->renderer_) {
        result->renderer_ = SDL_CreateRenderer(result->window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    if (!result->renderer_) {
        SetError(error, SdlError("SDL_CreateRenderer failed"));
        return nullptr;
    }
    SDL_SetRenderDrawBlendMode(result->renderer_, SDL_BLENDMODE_BLEND);
    // SDL turns text input on with the video subsystem on desktops; keys should stay keys until a
    // text field asks for input.
    SDL_StopTextInput();
    render_internal::SetPrimaryWindow(result->window_);
    return result;
}

std::unique_ptr<Renderer> Renderer::CreateHeadless(int width, int height, std::string* error) {
    if (width <= 0 || height <= 0 || width > kMaxHeadlessSide || height > kMaxHeadlessSide) {
        SetError(error, "headless size must be between 1 and " + std::to_string(kMaxHeadlessSide) + " pixels");
        return nullptr;
    }
    std::unique_ptr<Renderer> result(new Renderer());
    result->headlessWidth_ = width;
    result->headlessHeight_ = height;
    return result;
}

Renderer::~Renderer() {
    for (auto& [id, entry] : textures_) {
        if (entry.texture) SDL_DestroyTexture(entry.texture);
    }
    for (SDL_Texture* frame : sdlFrames_) {
        if (frame) SDL_DestroyTexture(frame);
    }
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
        if (render_internal::PrimaryWindow() == window_) render_internal::SetPrimaryWindow(nullptr);
        SDL_DestroyWindow(window_);
    }
    if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int Renderer::Width() const {
    if (!window_) return headlessWidth_;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return width;
}

int Renderer::Height() const {
    if (!window_) return headlessHeight_;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return height;
}

// --- Frame -------------------------------------------------------------------

bool Renderer::PrepareBackFrame(int width, int height) {
    if (!window_) {
        SoftwareFrame& frame = softwareFrames_[backFrame_];
        frame.width = width;
        frame.height = height;
        frame.pixels.resize(static_cast<size_t>(width) * height);  // no reallocation once sized
        return true;
    }
    SDL_Texture*& frame = sdlFrames_[backFrame_];
    if (frame) {
        int currentWidth = 0;
        int currentHeight = 0;
        SDL_QueryTexture(frame, nullptr, nullptr, &currentWidth, &currentHeight);
        if (currentWidth != width || currentHeight != height) {
            SDL_DestroyTexture(frame);
            frame = nullptr;
        }
    }
    if (!frame) {
        frame = SDL_CreateTexture(renderer_, kFrameFormat, SDL_TEXTUREACCESS_TARGET, width, height);
        if (!frame) return false;
        SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
    }
    return SDL_SetRenderTarget(renderer_, frame) == 0;
}

void Renderer::BeginFrame(Color clear) {
    const int width = std::max(1, Width());
    const int height = std::max(1, Height());
    inFrame_ = false;
    if (!PrepareBackFrame(width, height)) return;
    frameBounds_ = {0.f, 0.f, static_cast<float>(width), static_cast<float>(height)};
    clipStack_.clear();
    ApplyClip();
    const Uint8 r = ToByte(clear.r), g = ToByte(clear.g), b = ToByte(clear.b), a = ToByte(clear.a);
    if (window_) {
        SDL_SetRenderDrawColor(renderer_, r, g, b, a);
        SDL_RenderClear(renderer_);
    } else {
        SoftwareFrame& frame = softwareFrames_[backFrame_];
        raster::Fill({frame.pixels.data(), frame.width, frame.height}, {0, 0, frame.width, frame.height},
                     raster::Pack(r, g, b, a));
    }
    inFrame_ = true;
}

void Renderer::SetDrawBlend(Blend blend) {
    if (blend == drawBlend_) return;
    drawBlend_ = blend;
    SDL_SetRenderDrawBlendMode(renderer_, blend == Blend::None ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
}

void Renderer::DrawQuad(const std::array<Vec2, 4>& corners, Color tint, TextureId texture, RectF uv) {
    if (!inFrame_ || clipEmpty_) return;
    const raster::Tint bytes = {ToByte(tint.r), ToByte(tint.g), ToByte(tint.b), ToByte(tint.a)};
    if (bytes.a == 0) return;

    const TextureEntry* entry = nullptr;
    if (texture != 0) {
        const auto found = textures_.find(texture);
        if (found == textures_.end()) return;
        entry = &found->second;
    }

    // Cheap rejection of quads entirely outside the visible area (and of non-finite ones).
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& corner : corners) {
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return;
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y);
        maxY = std::max(maxY, corner.y);
    }
    const RectF& visible = clipStack_.empty() ? frameBounds_ : clipStack_.back();
    if (maxX <= visible.x || minX >= visible.x + visible.w || maxY <= visible.y || minY >= visible.y + visible.h) {
        return;
    }

    if (window_) {
        DrawWithSdl(corners, bytes, entry, uv);
    } else {
        DrawInMemory(corners, bytes, entry, uv);
    }
}

void Renderer::DrawInMemory(const std::array<Vec2, 4>& corners, raster::Tint tint, const TextureEntry* entry,
                            RectF uv) {
    SoftwareFrame& frame = softwareFrames_[backFrame_];
    const raster::Target target = {frame.pixels.data(), frame.width, frame.height};
    const raster::Source source =
        entry ? raster::Source{entry->pixels.data(), entry->width, entry->height, entry->opaque} : raster::Source{};
    const raster::Filter filter =
        entry ? ChooseFilter(corners, uv, entry->width, entry->height) : raster::Filter::Nearest;
    if (IsAxisAligned(corners)) {
        // Snapping to whole pixels keeps neighbouring quads seamless; the SDL path does the same.
        const raster::PixelRect destination = {SnapEdge(corners[0].x), SnapEdge(corners[0].y), SnapEdge(corners[2].x),
                                               SnapEdge(corners[2].y)};
        if (!entry) {
            raster::FillRect(target, destination, clipPixels_, tint);
            return;
        }
        const raster::PixelRect texels = SourceTexels(uv, entry->width, entry->height);
        if (!texels.Empty()) {
            raster::DrawImage(target, destination, clipPixels_, source, texels, tint, filter);
            return;
        }
    }
    raster::DrawQuad(target, corners, clipPixels_, entry ? &source : nullptr, uv, tint, filter);
}

void Renderer::DrawWithSdl(const std::array<Vec2, 4>& corners, raster::Tint tint, const TextureEntry* entry,
                           RectF uv) {
    if (IsAxisAligned(corners)) {
        const raster::PixelRect snapped = {SnapEdge(corners[0].x), SnapEdge(corners[0].y), SnapEdge(corners[2].x),
                                           SnapEdge(corners[2].y)};
        if (snapped.Empty()) return;
        const SDL_FRect destination = {static_cast<float>(snapped.left), static_cast<float>(snapped.top),
                                       static_cast<float>(snapped.right - snapped.left),
                                       static_cast<float>(snapped.bottom - snapped.top)};
        if (!entry) {
            SetDrawBlend(tint.a == 255 ? Blend::None : Blend::Alpha);
            SDL_SetRenderDrawColor(renderer_, tint.r, tint.g, tint.b, tint.a);
            SDL_RenderFillRectF(renderer_, &destination);
            return;
        }
        const raster::PixelRect texels = SourceTexels(uv, entry->width, entry->height);
        if (!texels.Empty()) {
            const SDL_Rect source = {texels.left, texels.top, texels.right - texels.left, texels.bottom - texels.top};
            const bool copyWithoutBlending = entry->opaque && tint.a == 255;
            SDL_SetTextureBlendMode(entry->texture, copyWithoutBlending ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_SetTextureColorMod(entry->texture, tint.r, tint.g, tint.b);
            SDL_SetTextureAlphaMod(entry->texture, tint.a);
            SDL_RenderCopyF(renderer_, entry->texture, &source, &destination);
            return;
        }
    }

    // Rotated, sheared or mirrored: two triangles. Vertex colours do the tinting here.
    const SDL_Color color = {tint.r, tint.g, tint.b, tint.a};
    const float u0 = uv.x, v0 = uv.y, u1 = uv.x + uv.w, v1 = uv.y + uv.h;
    const std::array<SDL_Vertex, 4> vertices = {{
        {{corners[0].x, corners[0].y}, color, {u0, v0}},
        {{corners[1].x, corners[1].y}, color, {u1, v0}},
        {{corners[2].x, corners[2].y}, color, {u1, v1}},
        {{corners[3].x, corners[3].y}, color, {u0, v1}},
    }};
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    if (entry) {
        SDL_SetTextureBlendMode(entry->texture, SDL_BLENDMODE_BLEND);
    } else {
        SetDrawBlend(Blend::Alpha);
    }
    SDL_RenderGeometry(renderer_, entry ? entry->texture : nullptr, vertices.data(), 4, kIndices, 6);
}

void Renderer::ApplyClip() {
    const raster::PixelRect frame = SnapRect(frameBounds_);
    clipPixels_ = clipStack_.empty() ? frame : raster::Intersect(SnapRect(clipStack_.back()), frame);
    // Nothing shows through an empty clip, so DrawQuad can return before doing any work.
    clipEmpty_ = clipPixels_.Empty();
    if (window_) SendClipToSdl();
}

void Renderer::SendClipToSdl() const {
    if (clipStack_.empty()) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    const SDL_Rect clip = {clipPixels_.left, clipPixels_.top, clipPixels_.right - clipPixels_.left,
                           clipPixels_.bottom - clipPixels_.top};
    SDL_RenderSetClipRect(renderer_, &clip);
}

void Renderer::PushClip(RectF screenRect) {
    const RectF& current = clipStack_.empty() ? frameBounds_ : clipStack_.back();
    clipStack_.push_back(Intersect(current, screenRect));
    if (inFrame_) ApplyClip();
}

void Renderer::PopClip() {
    if (clipStack_.empty()) return;
    clipStack_.pop_back();
    if (inFrame_) ApplyClip();
}

void Renderer::EndFrame() {
    if (!inFrame_) return;
    inFrame_ = false;
    const int finished = backFrame_;
    backFrame_ ^= 1;
    hasFinishedFrame_ = true;
    if (!window_) return;
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderCopy(renderer_, sdlFrames_[finished], nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

// --- Textures ----------------------------------------------------------------

bool Renderer::Upload(TextureEntry* entry, const Image& image) {
    const size_t pixelCount = static_cast<size_t>(image.width) * image.height;
    if (!window_) {
        entry->pixels.resize(pixelCount);
        std::memcpy(entry->pixels.data(), image.rgba.data(), pixelCount * 4);  // same byte layout
    } else {
        if (!entry->texture || entry->width != image.width || entry->height != image.height) {
            SDL_Texture* created =
                SDL_CreateTexture(renderer_, kTextureFormat, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
            if (!created) return false;
            SDL_SetTextureBlendMode(created, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(created, SDL_ScaleModeLinear);
            if (entry->texture) SDL_DestroyTexture(entry->texture);
            entry->texture = created;
        }
        const int pitch = image.width * 4;
        uploadScratch_.resize(pixelCount * 4);
        if (SDL_ConvertPixels(image.width, image.height, kImageFormat, image.rgba.data(), pitch, kTextureFormat,
                              uploadScratch_.data(), pitch) != 0 ||
            SDL_UpdateTexture(entry->texture, nullptr, uploadScratch_.data(), pitch) != 0) {
            return false;
        }
    }
    entry->width = image.width;
    entry->height = image.height;
    entry->opaque = AllOpaque(image);
    return true;
}

TextureId Renderer::CreateTexture(const Image& image) {
    if (!ImageIsConsistent(image)) return 0;
    TextureEntry entry;
    if (!Upload(&entry, image)) {
        if (entry.texture) SDL_DestroyTexture(entry.texture);
        return 0;
    }
    if (nextTextureId_ == 0) nextTextureId_ = 1;  // 0 is reserved for "no texture"
    const TextureId id = nextTextureId_++;
    textures_.emplace(id, std::move(entry));
    return id;
}

void Renderer::UpdateTexture(TextureId texture, const Image& image) {
    if (!ImageIsConsistent(image)) return;
    const auto found = textures_.find(texture);
    if (found == textures_.end()) return;
    Upload(&found->second, image);
}

void Renderer::DestroyTexture(TextureId texture) {
    const auto found = textures_.find(texture);
    if (found == textures_.end()) return;
    if (found->second.texture) SDL_DestroyTexture(found->second.texture);
    textures_.erase(found);
}

Vec2 Renderer::TextureSize(TextureId texture) const {
    const auto found = textures_.find(texture);
    if (found == textures_.end()) return {};
    return {static_cast<float>(found->second.width), static_cast<float>(found->second.height)};
}

// --- Read-back ---------------------------------------------------------------

bool Renderer::ReadSdlFrame(SDL_Texture* frame, Image* out) const {
    int width = 0;
    int height = 0;
    if (SDL_QueryTexture(frame, nullptr, nullptr, &width, &height) != 0) return false;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    if (SDL_SetRenderTarget(renderer_, frame) != 0) return false;
    out->width = width;
    out->height = height;
    out->rgba.resize(static_cast<size_t>(width) * height * 4);
    const bool ok = SDL_RenderReadPixels(renderer_, nullptr, kImageFormat, out->rgba.data(), width * 4) == 0;
    SDL_SetRenderTarget(renderer_, previous);
    // Switching targets drops the clip; put back the one the frame in progress was using.
    if (previous) SendClipToSdl();
    return ok;
}

bool Renderer::ReadPixels(Image* out) const {
    if (!out || !hasFinishedFrame_) return false;
    const int finished = backFrame_ ^ 1;
    if (window_) return sdlFrames_[finished] && ReadSdlFrame(sdlFrames_[finished], out);
    const SoftwareFrame& frame = softwareFrames_[finished];
    out->width = frame.width;
    out->height = frame.height;
    out->rgba.resize(frame.pixels.size() * 4);
    std::memcpy(out->rgba.data(), frame.pixels.data(), out->rgba.size());
    return true;
}

bool Renderer::SaveScreenshot(const std::string& pngPath, std::string* error) const {
    Image image;
    if (!ReadPixels(&image)) {
        SetError(error, hasFinishedFrame_ ? SdlError("reading the frame failed") : "no finished frame yet");
        return false;
    }
    EnsureImageCodecs();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image.rgba.data(), image.width, image.height, 32,
                                                              image.width * 4, kImageFormat);
    if (!surface) {
        SetError(error, SdlError("SDL_CreateRGBSurfaceWithFormatFrom failed"));
        return false;
    }
    const bool ok = IMG_SavePNG(surface, pngPath.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!ok) SetError(error, "saving " + pngPath + " failed: " + IMG_GetError());
    return ok;
}

// --- Window ------------------------------------------------------------------

void Renderer::SetWindowSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    if (window_) {
        SDL_SetWindowSize(window_, width, height);
        return;
    }
    headlessWidth_ = std::min(width, kMaxHeadlessSide);
    headlessHeight_ = std::min(height, kMaxHeadlessSide);
}

void Renderer::SetWindowTitle(const std::string& title) {
    if (window_) SDL_SetWindowTitle(window_, title.c_str());
}

// --- Image files -------------------------------------------------------------

bool LoadImageFile(const std::string& path, Image* out, std::string* error) {
    if (!out) return false;
    EnsureImageCodecs();
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        SetError(error, "cannot load " + path + ": " + IMG_GetError());
        return false;
    }
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, kImageFormat, 0);
    SDL_FreeSurface(loaded);
    if (!converted) {
        SetError(error, "cannot convert " + path + ": " + SDL_GetError());
        return false;
    }
    const bool mustLock = SDL_MUSTLOCK(converted);
    if (mustLock) SDL_LockSurface(converted);
    out->width = converted->w;
    out->height = converted->h;
    const size_t rowBytes = static_cast<size_t>(converted->w) * 4;
    out->rgba.resize(rowBytes * converted->h);
    const auto* source = static_cast<const uint8_t*>(converted->pixels);
    for (int row = 0; row < converted->h; ++row) {
        std::memcpy(out->rgba.data() + row * rowBytes, source + static_cast<size_t>(row) * converted->pitch, rowBytes);
    }
    if (mustLock) SDL_UnlockSurface(converted);
    SDL_FreeSurface(converted);
    return true;
}

}  // namespace platform
