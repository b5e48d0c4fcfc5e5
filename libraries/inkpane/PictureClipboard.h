#pragma once
// Where Cut, Copy and Paste of the sketch canvas keep a picture: the desktop
// clipboard in the program (QtPictureClipboard), a plain holder in tests.

#include "sync/records/picture/Picture.h"

#include <optional>

namespace inkpane {

class PictureClipboard {
public:
    virtual ~PictureClipboard() = default;
    virtual void setPicture(const picture::Picture& picture) = 0;
    // nullopt when the clipboard holds no picture.
    virtual std::optional<picture::Picture> picture() const = 0;
};

} // namespace inkpane
