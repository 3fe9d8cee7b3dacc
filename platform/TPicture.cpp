/*
 * Holds nothing, a bitmap or a shared graphic in one variant. Each setter replaces the content and
 * calls Changed, which forwards to the owner's callback.
 */
#include "platform/TPicture.h"

#include "imaging/BitmapOps.h"

::Bitmap& TPicture::Bitmap() {
    // Other content is replaced without calling Changed, so IsEmpty discards a held graphic.
    if (!HoldsBitmap()) content_ = ::Bitmap();
    return std::get<::Bitmap>(content_);
}

bool TPicture::IsEmpty() { return Bitmap().Empty(); }

void TPicture::Assign(const TPicture& other) {
    // Self-assignment returns early and sends no change notice.
    if (&other == this) return;
    content_ = other.content_;
    Changed();
}

void TPicture::Clear() {
    content_ = std::monostate{};
    Changed();
}

void TPicture::SetBitmap(const ::Bitmap& bitmap) {
    content_ = bitmap;
    Changed();
}

void TPicture::SetGraphic(std::shared_ptr<const TGraphic> graphic) {
    if (graphic)
        content_ = std::move(graphic);
    else
        content_ = std::monostate{};
    Changed();
}

const TGraphic* TPicture::PeekGraphic() const {
    auto* g = std::get_if<std::shared_ptr<const TGraphic>>(&content_);
    return g ? g->get() : nullptr;
}

int TPicture::Width() const {
    if (auto* b = PeekBitmap()) return b->Width();
    if (auto* g = PeekGraphic()) return g->Width();
    return 0;
}

int TPicture::Height() const {
    if (auto* b = PeekBitmap()) return b->Height();
    if (auto* g = PeekGraphic()) return g->Height();
    return 0;
}

void TPicture::DrawOn(::Bitmap& target, int x, int y) const {
    if (auto* b = PeekBitmap())
        DrawBitmap(target, *b, x, y);
    else if (auto* g = PeekGraphic())
        g->Draw(target, x, y);
}

void TPicture::Changed() {
    if (onChange_) onChange_();
}
