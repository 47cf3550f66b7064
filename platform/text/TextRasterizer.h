#pragma once
// Text layout and rasterisation on SDL2_ttf: fonts cached by style and pixel size, word wrapping,
// alignment, and rich-text runs rendered into a CPU image that the renderer uploads as a texture.
// Not thread-safe: one FontSet and its rasterisers belong to one thread.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Image.h"
#include "platform/Types.h"
#include "platform/text/RichText.h"

typedef struct _TTF_Font TTF_Font;

namespace platform {

// --- Fonts -------------------------------------------------------------------

enum class FontStyle { Regular, Bold };

// One opened font face at one pixel size, with the metrics layout needs.
struct SizedFont {
    TTF_Font* font = nullptr;
    int ascent = 0;      // pixels above the baseline
    int height = 0;      // ascent + descent, the height of a rendered line
    int spaceWidth = 0;  // advance of ' '
};

// Owns the TTF_Font objects, opened lazily per (style, pixel size) from font files read once into memory.
class FontSet {
public:
    static constexpr int kMinPixelSize = 1;
    static constexpr int kMaxPixelSize = 1024;  // larger requests are clamped

    FontSet() = default;
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // Loads regular and bold font files. Returns false and sets *error (naming the missing file) on failure.
    // Initialises SDL_ttf if needed (balanced in the destructor). Replaces previously loaded fonts.
    bool Load(const std::string& regularPath, const std::string& boldPath, std::string* error);
    // True once Load has succeeded.
    bool IsLoaded() const { return loaded_; }
    // Font for style at pixelSize (clamped to [kMinPixelSize, kMaxPixelSize]); nullptr if not loaded or unusable.
    const SizedFont* Get(FontStyle style, int pixelSize);
    // Regular system font used when the app is not told otherwise.
    static std::string DefaultRegularPath();
    // Bold companion of DefaultRegularPath.
    static std::string DefaultBoldPath();

private:
    struct Face {
        std::string fileData;           // TTF_Font reads from this, so it outlives the fonts
        std::vector<SizedFont> bySize;  // index = pixel size
    };
    void CloseAll();
    static TTF_Font* Open(const std::string& data, int pixelSize);

    Face faces_[2];
    bool loaded_ = false;
    bool ownsTtfInit_ = false;
};

// --- Layout options ----------------------------------------------------------

enum class HorizontalAlign { Left, Center, Right };
enum class VerticalAlign { Top, Middle, Bottom };
enum class WrapMode { Wrap, NoWrap };

struct TextStyle {
    int fontSize = 30;             // pixels, for runs without <size>
    Color color = Color::White();  // for runs without <color>
    bool bold = false;             // whole label bold
    HorizontalAlign horizontal = HorizontalAlign::Left;
    VerticalAlign vertical = VerticalAlign::Top;
    WrapMode wrap = WrapMode::Wrap;
    float lineSpacing = 1.0f;  // multiplier of the line height
    RichTextMode richText = RichTextMode::Rich;
    float scale = 1.0f;  // multiplies every size (the canvas scale from reference to screen pixels)
};

struct TextMetrics {
    float width = 0.f;   // widest line, trailing spaces excluded
    float height = 0.f;  // all lines including line spacing
    int lineCount = 0;
};

// --- Rasteriser --------------------------------------------------------------

class TextRasterizer {
public:
    explicit TextRasterizer(FontSet& fonts) : fonts_(fonts) {}

    // Lays text out in a box of boxWidth x boxHeight screen pixels (wrapping at boxWidth when WrapMode::Wrap)
    // and renders it into an image of exactly ceil(boxWidth) x ceil(boxHeight), aligned as the style says;
    // whatever overflows the box is clipped. Empty text gives a transparent image; a zero-sized box an empty one.
    Image Render(std::string_view text, const TextStyle& style, float boxWidth, float boxHeight);
    // Size of the laid-out text (for preferred sizes), wrapping at maxWidth when > 0 and the style wraps.
    TextMetrics Measure(std::string_view text, const TextStyle& style, float maxWidth);

private:
    FontSet& fonts_;
    std::string scratch_;  // NUL-terminated copy of a text piece for SDL_ttf calls
};

}  // namespace platform
