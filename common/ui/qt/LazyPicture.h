#pragma once
// A skin picture held by its id and decoded when it is first drawn. A window the host never shows
// (ShowUI false) is still made, and would otherwise hold every one of its pictures decoded; this way
// it holds none. The size is read from the picture's header, without decoding it.

#include <QPixmap>
#include <QSize>
#include <optional>

namespace k470::ui {

class LazyPicture {
public:
    LazyPicture() = default;
    explicit LazyPicture(int id) : id_(id) {}

    int id() const { return id_; }
    // The picture's size, or an invalid size when the bundle holds no readable picture of that id.
    QSize size() const;
    // The decoded picture (a null pixmap for an id no bundle holds), decoded at the first call.
    const QPixmap& pixmap() const;
    bool decoded() const { return pixmap_.has_value(); }

private:
    int id_ = 0;
    mutable std::optional<QPixmap> pixmap_;
};

}  // namespace k470::ui
