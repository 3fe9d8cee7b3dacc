#pragma once
// What a picture control holds: nothing, a bitmap, or another decoded graphic.
#include "imaging/Bitmap.h"
#include "platform/TGraphic.h"

#include <functional>
#include <memory>
#include <variant>

class TPicture {
public:
    // The picture's bitmap, to read or write its pixels or size. Content that
    // is not a bitmap (or no content at all) is discarded first and a new empty
    // bitmap takes its place.
    ::Bitmap& Bitmap();
    // True when, after bitmap access, the bitmap holds no pixels.
    bool IsEmpty();

    // Replaces the content with a copy of another picture's content.
    void Assign(const TPicture& other);
    void Clear();
    void SetBitmap(const ::Bitmap& bitmap);
    void SetGraphic(std::shared_ptr<const TGraphic> graphic);

    // The content as it is, without bitmap access (which would discard a graphic).
    bool HoldsBitmap() const { return std::holds_alternative<::Bitmap>(content_); }
    bool HoldsGraphic() const { return std::holds_alternative<std::shared_ptr<const TGraphic>>(content_); }
    const ::Bitmap* PeekBitmap() const { return std::get_if<::Bitmap>(&content_); }
    const TGraphic* PeekGraphic() const;
    int Width() const;
    int Height() const;
    // Draws the content at (x, y) on a bitmap at its own size; nothing for no content.
    void DrawOn(::Bitmap& target, int x, int y) const;

    // Tells the owner (the picture control) that the content changed, so that
    // it resizes and repaints. Content setters call it; code that writes
    // pixels directly calls it once when done.
    void Changed();
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    std::variant<std::monostate, ::Bitmap, std::shared_ptr<const TGraphic>> content_;
    std::function<void()> onChange_;
};
