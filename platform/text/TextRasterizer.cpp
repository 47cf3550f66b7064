/*
 * Loads a regular and a bold font, breaks styled text into lines and draws those lines into an
 * RGBA image. A successful load has to come first: without fonts, layout yields no lines, so
 * measuring reports zeros and rendering returns a transparent image. Measuring and rendering run
 * the same layout builder, which resolves a font for each run, cuts the text into words, spaces
 * and newlines, and places them greedily; rendering then aligns the lines, rasterizes each segment
 * through SDL_ttf and blends it in. Layouts borrow font pointers from the font set, so fonts must
 * not be reloaded while one is in use. One scratch string is shared by measuring and drawing, so a
 * rasterizer cannot serve two threads at once.
 */
#include "platform/text/TextRasterizer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/Files.h"

namespace platform {

// --- FontSet -------------------------------------------------------------------

FontSet::~FontSet() {
    // Fonts have to be closed while SDL_ttf is still initialised, so this comes before TTF_Quit.
    CloseAll();
    if (ownsTtfInit_) TTF_Quit();
}

std::string FontSet::DefaultRegularPath() { return "/usr/share/fonts/truetype/nanum/NanumGothic.ttf"; }

std::string FontSet::DefaultBoldPath() { return "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf"; }

// Closes each font before releasing the file bytes it reads from. Pointers handed out by Get are
// dangling afterwards. SDL_ttf itself stays initialised, so Load can run again.
void FontSet::CloseAll() {
    for (Face& face : faces_) {
        for (SizedFont& sized : face.bySize) {
            if (sized.font) TTF_CloseFont(sized.font);
        }
        face.bySize.clear();
        face.fileData.clear();
    }
    loaded_ = false;
}

// The stream reads data in place without copying, so the string must stay put and unchanged until
// the font is closed. The argument 1 gives the stream to SDL_ttf, which closes it with the font,
// or at once if opening fails.
TTF_Font* FontSet::Open(const std::string& data, int pixelSize) {
    SDL_RWops* stream = SDL_RWFromConstMem(data.data(), static_cast<int>(data.size()));
    if (!stream) return nullptr;
    // At SDL_ttf's default 72 dpi a point is a pixel, so the point size is the pixel size.
    return TTF_OpenFontRW(stream, 1, pixelSize);
}

namespace {

void FillMetrics(TTF_Font* font, SizedFont* sized) {
    sized->font = font;
    sized->ascent = TTF_FontAscent(font);
    sized->height = TTF_FontHeight(font);
    int height = 0;
    if (TTF_SizeUTF8(font, " ", &sized->spaceWidth, &height) != 0) sized->spaceWidth = 0;
}

}  // namespace

// Replaces both faces or leaves none: the old fonts are closed first, and a failure on either path
// closes whatever was opened, so a failed reload does not bring the previous fonts back.
bool FontSet::Load(const std::string& regularPath, const std::string& boldPath, std::string* error) {
    CloseAll();
    // The flag survives CloseAll, so repeated loads initialise SDL_ttf once, matching the single
    // TTF_Quit in the destructor.
    if (!ownsTtfInit_) {
        if (TTF_Init() != 0) {
            if (error) *error = std::string("cannot initialise SDL_ttf: ") + TTF_GetError();
            return false;
        }
        ownsTtfInit_ = true;
    }
    const std::string* paths[2] = {&regularPath, &boldPath};
    constexpr int probeSize = TextStyle{}.fontSize;
    for (int index = 0; index < 2; ++index) {
        Face& face = faces_[index];
        const std::string& path = *paths[index];
        std::string reason;
        auto data = ReadFile(path, &reason);
        if (!data || data->empty()) {
            if (error) *error = "cannot read font file: " + path + (data ? std::string(": empty file") : ": " + reason);
            CloseAll();
            return false;
        }
        // The bytes must reach their final home before Open, because the font keeps reading from
        // that address.
        face.fileData = std::move(*data);
        // One slot per pixel size, indexed directly by the size. The vector is not resized until
        // the next load or close, so the slot addresses returned by Get stay valid until then.
        face.bySize.assign(kMaxPixelSize + 1, SizedFont{});
        // Open one size now so a file that is not a font fails here rather than at the first label.
        TTF_Font* probe = Open(face.fileData, probeSize);
        if (!probe) {
            if (error) *error = "not a usable font file: " + path + " (" + TTF_GetError() + ")";
            CloseAll();
            return false;
        }
        FillMetrics(probe, &face.bySize[probeSize]);
    }
    loaded_ = true;
    return true;
}

// Opens a size on first use and caches it. Sizes outside the allowed range are clamped, so a huge
// request yields the largest font instead of an error. Null means that nothing is loaded or that
// opening failed; a failure is not remembered, so the next call tries again.
const SizedFont* FontSet::Get(FontStyle style, int pixelSize) {
    if (!loaded_) return nullptr;
    Face& face = faces_[style == FontStyle::Bold ? 1 : 0];
    const int size = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    SizedFont& sized = face.bySize[size];
    if (!sized.font) {
        TTF_Font* font = Open(face.fileData, size);
        if (!font) return nullptr;
        FillMetrics(font, &sized);
    }
    return &sized;
}

// --- Layout --------------------------------------------------------------------

namespace {

// A byte range of one run's text.
struct Piece {
    size_t run = 0;
    size_t begin = 0;
    size_t end = 0;
};

enum class TokenKind { Word, Space, Newline };

// A space token covers a whole stretch of spaces, a newline token exactly one character. A token
// never crosses a run, so a word whose style changes midway is several word tokens in a row.
struct Token {
    TokenKind kind = TokenKind::Word;
    Piece piece;
};

struct Segment {
    Piece piece;
    int x = 0;  // from the line's left edge
    int width = 0;
};

// Ascent and descent are both distances from a shared baseline, each the maximum over the line's
// fonts. Fonts of 15+5 and 30+10 give 30 and 10, so a height of 40.
struct Line {
    std::vector<Segment> segments;
    int width = 0;
    int ascent = 0;
    int descent = 0;
    int Height() const { return ascent + descent; }
};

// The font is borrowed from the FontSet and not released here.
struct RunStyle {
    const SizedFont* font = nullptr;
    Color color;
};

// Pieces inside the lines hold run indices and byte offsets, so lines have a meaning only together
// with these runs and styles.
struct Layout {
    std::vector<TextRun> runs;
    std::vector<RunStyle> styles;  // parallel to runs
    std::vector<Line> lines;
    float lineSpacing = 1.f;

    int Width() const {
        int widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        return widest;
    }
    float Height() const {
        float total = 0.f;
        for (size_t i = 0; i < lines.size(); ++i) {
            const float height = static_cast<float>(lines[i].Height());
            // Spacing stretches the step from one line to the next, not the last line: three lines
            // of 20 at spacing 1.5 take 30 + 30 + 20 = 80.
            total += i + 1 < lines.size() ? height * lineSpacing : height;
        }
        return total;
    }
};

// UTF-8 bytes after the first of a character have the form 10xxxxxx.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Greedy line breaker. Widths come from TTF_SizeUTF8 per word; sums of word widths can differ from the
// width of the joined text by kerning, so candidates close to the limit are re-measured as a whole.
class LayoutBuilder {
public:
    // Keeps references to the font set, scratch string and style, so they must outlive the
    // builder. It serves one Build, which moves the layout out. A maxWidth of zero or less turns
    // wrapping off, leaving newlines as the only breaks.
    LayoutBuilder(FontSet& fonts, std::string& scratch, const TextStyle& style, float maxWidth)
        : fonts_(fonts), scratch_(scratch), style_(style), maxWidth_(maxWidth), wrapping_(maxWidth > 0.f) {}

    Layout Build(std::string_view text) {
        layout_.lineSpacing = std::max(0.f, style_.lineSpacing);
        layout_.runs = ParseRichText(text, style_.richText);
        // If a font cannot be resolved, the result has runs but no lines, which callers treat as
        // nothing to draw.
        if (layout_.runs.empty() || !ResolveStyles()) return std::move(layout_);
        Tokenize();
        size_t index = 0;
        while (index < tokens_.size()) {
            const Token& token = tokens_[index];
            if (token.kind == TokenKind::Newline) {
                FinishLine(token.piece.run);
                paragraphStart_ = true;
                ++index;
            } else if (token.kind == TokenKind::Space) {
                AddSpace(token.piece);
                ++index;
            } else {
                size_t end = index;
                while (end < tokens_.size() && tokens_[end].kind == TokenKind::Word) ++end;
                PlaceWord(index, end);
                index = end;
            }
        }
        // Closes the line still open after the last token; for text ending in a newline this is an
        // extra empty line, so "a\n" has two. Runs hold no empty text, so tokens_ has a last
        // element here.
        FinishLine(tokens_.back().piece.run);
        return std::move(layout_);
    }

private:
    // Picks font and colour per run; must precede any measuring. The style's bold and the run's
    // bold add up, while a run's own size or colour replaces the default. Scale applies to both
    // sizes, so size 20 at scale 1.5 opens 30 pixels.
    bool ResolveStyles() {
        const float scale = style_.scale > 0.f ? style_.scale : 1.f;
        layout_.styles.reserve(layout_.runs.size());
        for (const TextRun& run : layout_.runs) {
            const int size = run.size.value_or(style_.fontSize);
            const int pixels = static_cast<int>(std::lround(static_cast<float>(size) * scale));
            RunStyle resolved;
            resolved.font = fonts_.Get(style_.bold || run.bold ? FontStyle::Bold : FontStyle::Regular, pixels);
            if (!resolved.font) return false;
            resolved.color = run.color.value_or(style_.color);
            // The tolerance for summed widths follows the tallest font used: half its height plus
            // 2, so 12 for a height of 20.
            slack_ = std::max(slack_, resolved.font->height / 2 + 2);
            layout_.styles.push_back(resolved);
        }
        return true;
    }

    // Comparing single bytes is enough, since UTF-8 never uses the codes of a space or newline
    // inside a longer character.
    void Tokenize() {
        for (size_t run = 0; run < layout_.runs.size(); ++run) {
            const std::string& text = layout_.runs[run].text;
            size_t position = 0;
            while (position < text.size()) {
                Token token;
                token.piece.run = run;
                token.piece.begin = position;
                if (text[position] == '\n') {
                    token.kind = TokenKind::Newline;
                    ++position;
                } else if (text[position] == ' ') {
                    token.kind = TokenKind::Space;
                    while (position < text.size() && text[position] == ' ') ++position;
                } else {
                    token.kind = TokenKind::Word;
                    while (position < text.size() && text[position] != ' ' && text[position] != '\n') ++position;
                }
                token.piece.end = position;
                tokens_.push_back(token);
            }
        }
    }

    int Measure(const Piece& piece) {
        if (piece.end <= piece.begin) return 0;
        // SDL_ttf needs a terminated string, so the range is copied out; reusing scratch_ avoids
        // an allocation per word. A failed measurement counts as zero width.
        scratch_.assign(layout_.runs[piece.run].text, piece.begin, piece.end - piece.begin);
        int width = 0;
        int height = 0;
        if (TTF_SizeUTF8(layout_.styles[piece.run].font->font, scratch_.c_str(), &width, &height) != 0) return 0;
        return width;
    }

    // Joins ranges that touch within one run, so that they are later measured and drawn as one
    // string with the kerning between them.
    static void AppendMerged(std::vector<Piece>& pieces, const Piece& piece) {
        if (!pieces.empty() && pieces.back().run == piece.run && pieces.back().end == piece.begin) {
            pieces.back().end = piece.end;
        } else {
            pieces.push_back(piece);
        }
    }

    int MeasureExact(const std::vector<Piece>& pieces) {
        int total = 0;
        for (const Piece& piece : pieces) total += Measure(piece);
        return total;
    }

    bool Fits(float width) const { return width <= maxWidth_; }

    void Commit(const Piece& piece, int width) {
        AppendMerged(linePieces_, piece);
        lineEstimate_ += width;
    }

    // Must run before the next word is appended, so that the spaces land between the two words and
    // their ranges can merge.
    void CommitPending() {
        for (const Piece& piece : pendingSpaces_) AppendMerged(linePieces_, piece);
        lineEstimate_ += pendingWidth_;
        pendingSpaces_.clear();
        pendingWidth_ = 0;
    }

    // Spaces are estimated by count times the width of one space. With "a  b", the two spaces wait
    // until b is placed: if b fits they join the line, and if it wraps FinishLine discards them.
    void AddSpace(const Piece& piece) {
        const int width = static_cast<int>(piece.end - piece.begin) * layout_.styles[piece.run].font->spaceWidth;
        if (lineHasWord_) {
            // Held back: spaces before a break vanish, and trailing spaces never count for alignment.
            pendingSpaces_.push_back(piece);
            pendingWidth_ += width;
        } else if (paragraphStart_) {
            Commit(piece, width);  // deliberate indentation at the start of a paragraph
        }
        // Spaces at the start of a wrapped line are dropped.
    }

    // Places the word made of tokens [first, end) (several runs when the style changes mid-word).
    void PlaceWord(size_t first, size_t end) {
        int wordWidth = 0;
        for (size_t i = first; i < end; ++i) wordWidth += Measure(tokens_[i].piece);
        // Runs at most twice: a word that does not fit closes the line, which clears lineHasWord_,
        // and is tried once more on an empty line. If it still fails, or only indentation precedes
        // it, the word is broken up.
        while (true) {
            if (!wrapping_ || WordFits(first, end, wordWidth)) {
                CommitPending();
                for (size_t i = first; i < end; ++i) AppendMerged(linePieces_, tokens_[i].piece);
                lineEstimate_ += wordWidth;
                lineHasWord_ = true;
                paragraphStart_ = false;
                return;
            }
            if (!lineHasWord_) break;
            FinishLine(tokens_[first].piece.run);
        }
        BreakWord(first, end);
    }

    // Avoids measuring the whole line for most words. With a limit of 200 and a slack of 12, an
    // estimate up to 188 is accepted and one above 212 refused; only between them is the joined
    // line measured, on a copy so that a refusal leaves the line untouched.
    bool WordFits(size_t first, size_t end, int wordWidth) {
        const int estimate = lineEstimate_ + pendingWidth_ + wordWidth;
        if (Fits(static_cast<float>(estimate + slack_))) return true;
        if (!Fits(static_cast<float>(estimate - slack_))) return false;
        std::vector<Piece> candidate = linePieces_;
        for (const Piece& piece : pendingSpaces_) AppendMerged(candidate, piece);
        for (size_t i = first; i < end; ++i) AppendMerged(candidate, tokens_[i].piece);
        return Fits(static_cast<float>(MeasureExact(candidate)));
    }

    // A word wider than a whole line: fill lines code point by code point.
    void BreakWord(size_t first, size_t end) {
        paragraphStart_ = false;
        for (size_t i = first; i < end; ++i) {
            Piece rest = tokens_[i].piece;
            while (rest.begin < rest.end) {
                // Measured afresh rather than taken from lineEstimate_, since the split point has
                // to match the real width of what is already on the line.
                const int used = MeasureExact(linePieces_);
                const int whole = Measure(rest);
                if (Fits(static_cast<float>(used + whole))) {
                    Commit(rest, whole);
                    lineHasWord_ = true;
                    break;
                }
                const size_t split = LongestFittingPrefix(rest, used);
                // Nothing fits in the remaining space. If the line already holds something, such
                // as indentation, it is closed below and the same text is tried on an empty line;
                // otherwise one character is forced in.
                if (split == rest.begin) {
                    if (linePieces_.empty()) {
                        // Not even one character fits: put one anyway so the text always advances.
                        Piece single = rest;
                        single.end = NextBoundary(rest, rest.begin);
                        Commit(single, Measure(single));
                        rest.begin = single.end;
                    }
                } else {
                    Piece head = rest;
                    head.end = split;
                    Commit(head, Measure(head));
                    rest.begin = split;
                }
                // Set before FinishLine, which would otherwise treat the line as empty and drop
                // its pieces.
                lineHasWord_ = true;
                // Only a line with text left over is closed. The tail of the word stays on an open
                // line, so following words can continue there.
                if (rest.begin < rest.end) FinishLine(rest.run);
            }
        }
    }

    size_t NextBoundary(const Piece& piece, size_t position) const {
        const std::string& text = layout_.runs[piece.run].text;
        // Steps past the lead byte first, so position must be below piece.end on entry and the
        // result is always larger.
        ++position;
        while (position < piece.end && IsContinuationByte(text[position])) ++position;
        return position;
    }

    // Largest code-point boundary b in (begin, end) such that [begin, b) fits after `used` pixels; begin if none.
    size_t LongestFittingPrefix(const Piece& piece, int used) {
        // The end of the piece is left out, because the caller has already found that the whole
        // does not fit.
        std::vector<size_t> boundaries;
        for (size_t position = NextBoundary(piece, piece.begin); position < piece.end;
             position = NextBoundary(piece, position)) {
            boundaries.push_back(position);
        }
        size_t low = 0;
        size_t high = boundaries.size();  // answer is the count of boundaries that fit
        while (low < high) {
            // Rounding up keeps the search moving: with low 2 and high 3 it tests 3, where
            // rounding down would test 2 forever. The search relies on longer prefixes not being
            // narrower.
            const size_t middle = (low + high + 1) / 2;
            Piece prefix = piece;
            prefix.end = boundaries[middle - 1];
            if (Fits(static_cast<float>(used + Measure(prefix)))) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low == 0 ? piece.begin : boundaries[low - 1];
    }

    // Closes the current line; an empty line takes its height from referenceRun's font.
    void FinishLine(size_t referenceRun) {
        Line line;
        // Without a word the line keeps only a height, so a line of nothing but spaces comes out
        // with width 0 and no segments.
        if (lineHasWord_) {
            int x = 0;
            for (const Piece& piece : linePieces_) {
                Segment segment;
                segment.piece = piece;
                segment.x = x;
                // Final positions come from fresh measurements of the merged pieces, not from the
                // running estimate.
                segment.width = Measure(piece);
                x += segment.width;
                const SizedFont& font = *layout_.styles[piece.run].font;
                line.ascent = std::max(line.ascent, font.ascent);
                line.descent = std::max(line.descent, font.height - font.ascent);
                line.segments.push_back(segment);
            }
            line.width = x;
        } else {
            const SizedFont& font = *layout_.styles[referenceRun].font;
            line.ascent = font.ascent;
            line.descent = font.height - font.ascent;
        }
        layout_.lines.push_back(std::move(line));
        linePieces_.clear();
        lineEstimate_ = 0;
        // Spaces still pending here stood before a break or at the end, and this is where they
        // vanish.
        pendingSpaces_.clear();
        pendingWidth_ = 0;
        lineHasWord_ = false;
    }

    FontSet& fonts_;
    std::string& scratch_;
    const TextStyle& style_;
    const float maxWidth_;
    const bool wrapping_;
    int slack_ = 0;
    Layout layout_;
    std::vector<Token> tokens_;
    std::vector<Piece> linePieces_;
    // Sum of separately measured widths on the current line; good enough to choose a path in
    // WordFits, not to position text.
    int lineEstimate_ = 0;
    std::vector<Piece> pendingSpaces_;
    int pendingWidth_ = 0;
    bool lineHasWord_ = false;
    // Cleared by the first word and set again only by a newline, so indentation survives after a
    // newline but not after a wrap.
    bool paragraphStart_ = true;
};

// Clamps first, so out-of-range components cannot wrap around; 0.5 becomes 128.
uint8_t ToByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.f, 1.f) * 255.f)); }

// Source-over blend of a TTF_RenderUTF8_Blended surface (colour in RGB, coverage in alpha) into image.
void BlendSurface(SDL_Surface* surface, const Color& color, int left, int top, Image& image) {
    const int alphaScale = ToByte(color.a);
    if (alphaScale == 0) return;
    const uint8_t red = ToByte(color.r);
    const uint8_t green = ToByte(color.g);
    const uint8_t blue = ToByte(color.b);
    // Clips the surface to the image: with left at -5, the first five columns are skipped. Text
    // larger than its box depends on this to stay inside the buffer.
    const int firstX = std::max(0, -left);
    const int lastX = std::min(surface->w, image.width - left);
    const int firstY = std::max(0, -top);
    const int lastY = std::min(surface->h, image.height - top);
    if (firstX >= lastX || firstY >= lastY) return;
    const bool locked = SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) == 0;
    for (int y = firstY; y < lastY; ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                               static_cast<size_t>(y) * surface->pitch);
        uint8_t* row = image.rgba.data() + (static_cast<size_t>(top + y) * image.width + left) * 4;
        for (int x = firstX; x < lastX; ++x) {
            // ARGB8888 keeps alpha in the top byte of the 32-bit value; only this coverage is
            // read, as the colour comes from the parameter.
            int sourceAlpha = static_cast<int>(source[x] >> 24);
            if (sourceAlpha == 0) continue;
            sourceAlpha = (sourceAlpha * alphaScale + 127) / 255;
            uint8_t* target = row + static_cast<size_t>(x) * 4;
            const int targetAlpha = target[3];
            // With nothing behind, or an opaque front, the mix reduces to the front colour, so it
            // is stored directly.
            if (targetAlpha == 0 || sourceAlpha == 255) {
                target[0] = red;
                target[1] = green;
                target[2] = blue;
                target[3] = static_cast<uint8_t>(sourceAlpha);
                continue;
            }
            const int behind = targetAlpha * (255 - sourceAlpha);  // scaled by 255
            // Colours are stored unmultiplied, so the mix divides by the combined alpha. Front 255
            // at alpha 128 over opaque 0 gives behind = 255 * 127 = 32385 and a total of 65025,
            // hence a colour of 128 and an alpha of 255. The total is above zero, since both
            // alphas are nonzero here.
            const int outAlpha255 = sourceAlpha * 255 + behind;
            const auto mix = [&](int front, int back) {
                return static_cast<uint8_t>((front * sourceAlpha * 255 + back * behind + outAlpha255 / 2) / outAlpha255);
            };
            target[0] = mix(red, target[0]);
            target[1] = mix(green, target[1]);
            target[2] = mix(blue, target[2]);
            target[3] = static_cast<uint8_t>((outAlpha255 + 127) / 255);
        }
    }
    if (locked) SDL_UnlockSurface(surface);
}

bool AllSpaces(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Keeps a garbage box size from turning into a giant allocation.
constexpr float kMaxImageSide = 16384.f;

}  // namespace

// --- TextRasterizer ----------------------------------------------------------------

TextMetrics TextRasterizer::Measure(std::string_view text, const TextStyle& style, float maxWidth) {
    // Zero tells the builder not to wrap, so a missing width limit and a style without wrapping
    // take the same path.
    const float wrapWidth = style.wrap == WrapMode::Wrap && maxWidth > 0.f ? maxWidth : 0.f;
    const Layout layout = LayoutBuilder(fonts_, scratch_, style, wrapWidth).Build(text);
    TextMetrics metrics;
    metrics.width = static_cast<float>(layout.Width());
    metrics.height = layout.Height();
    metrics.lineCount = static_cast<int>(layout.lines.size());
    return metrics;
}

Image TextRasterizer::Render(std::string_view text, const TextStyle& style, float boxWidth, float boxHeight) {
    Image image;
    // Written as negated comparisons so that NaN is turned away too, before it could reach the
    // integer casts.
    if (!(boxWidth > 0.f) || !(boxHeight > 0.f)) return image;
    image.width = static_cast<int>(std::ceil(std::min(boxWidth, kMaxImageSide)));
    image.height = static_cast<int>(std::ceil(std::min(boxHeight, kMaxImageSide)));
    image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    if (text.empty()) return image;

    const float wrapWidth = style.wrap == WrapMode::Wrap ? boxWidth : 0.f;
    const Layout layout = LayoutBuilder(fonts_, scratch_, style, wrapWidth).Build(text);
    if (layout.lines.empty()) return image;

    const float textHeight = layout.Height();
    float lineTop = 0.f;
    // Text taller than the box gives a negative start: 80 in a box of 50 starts at -15 when
    // centred, cutting both ends, and at -30 when bottom-aligned.
    switch (style.vertical) {
        case VerticalAlign::Top: break;
        case VerticalAlign::Middle: lineTop = (boxHeight - textHeight) * 0.5f; break;
        case VerticalAlign::Bottom: lineTop = boxHeight - textHeight; break;
    }
    for (const Line& line : layout.lines) {
        float lineLeft = 0.f;
        switch (style.horizontal) {
            case HorizontalAlign::Left: break;
            case HorizontalAlign::Center: lineLeft = (boxWidth - static_cast<float>(line.width)) * 0.5f; break;
            case HorizontalAlign::Right: lineLeft = boxWidth - static_cast<float>(line.width); break;
        }
        // Only the drawing position is rounded. lineTop itself stays fractional, so rounding
        // errors do not add up from line to line.
        const int top = static_cast<int>(std::floor(lineTop));
        const int left = static_cast<int>(std::floor(lineLeft));
        for (const Segment& segment : line.segments) {
            const std::string& runText = layout.runs[segment.piece.run].text;
            const std::string_view piece(runText.data() + segment.piece.begin, segment.piece.end - segment.piece.begin);
            // Spaces leave no pixels, and their width is already part of the next segment's x.
            if (segment.width <= 0 || AllSpaces(piece)) continue;
            const RunStyle& runStyle = layout.styles[segment.piece.run];
            scratch_.assign(piece);
            // Opaque here: the colour's own alpha is applied while blending, on top of the glyph coverage.
            const SDL_Color colour{ToByte(runStyle.color.r), ToByte(runStyle.color.g), ToByte(runStyle.color.b), 255};
            SDL_Surface* rendered = TTF_RenderUTF8_Blended(runStyle.font->font, scratch_.c_str(), colour);
            if (!rendered) continue;
            SDL_Surface* surface = rendered;
            // BlendSurface reads pixels as 32-bit ARGB, so other formats are converted first. The
            // original is freed either way, and a failed conversion skips just this segment.
            if (rendered->format->format != SDL_PIXELFORMAT_ARGB8888) {
                surface = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
                SDL_FreeSurface(rendered);
                if (!surface) continue;
            }
            // Stacked marks can make the surface taller than the font; SDL_ttf then grows it upwards.
            const int overhang = std::max(0, surface->h - runStyle.font->height);
            // Puts each font on the line's common baseline: with a line ascent of 30, a font of
            // ascent 15 starts 15 pixels lower.
            const int glyphTop = top + line.ascent - runStyle.font->ascent - overhang;
            BlendSurface(surface, runStyle.color, left + segment.x, glyphTop, image);
            SDL_FreeSurface(surface);
        }
        // Uses the same step as Layout::Height, so the vertical alignment computed above matches
        // where the lines land.
        lineTop += static_cast<float>(line.Height()) * layout.lineSpacing;
    }
    return image;
}

}  // namespace platform
