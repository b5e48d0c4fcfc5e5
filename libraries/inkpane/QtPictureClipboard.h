#pragma once
// The desktop clipboard as the sketch canvas's picture clipboard. Needs a
// QGuiApplication.

#include "libraries/inkpane/PictureClipboard.h"

namespace inkpane {

class QtPictureClipboard : public PictureClipboard {
public:
    void setPicture(const picture::Picture& picture) override;
    std::optional<picture::Picture> picture() const override;
};

} // namespace inkpane
